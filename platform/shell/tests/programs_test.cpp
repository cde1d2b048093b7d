// Starting outside programs with stub scripts that record what they were given: the lookup,
// the argument array, the working folder, collecting the children, and the opener.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "scratch.h"
#include "shell/programs.h"
#include "shell/settings.h"

namespace {

// How long a test waits for a child that should end at once before it calls that a failure
// (a guard against hanging, not a measure of speed).
constexpr int kEndsSoonMs = 60000;

// Adds a program folder, two PATH folders and a record file to the scratch folder. A test writes
// stub scripts, has the shell functions start them, and compares what they recorded; the children
// learn the record's path from STUB_OUT in the environment they inherit.
class Programs : public Scratch {
protected:
    void SetUp() override
    {
        // Has to come first: it makes root, and it saves PATH and LUMERET_PROGRAM_FOLDER before
        // they are overwritten below.
        Scratch::SetUp();
        prog = root + "/prog";
        std::filesystem::create_directories(prog);
        std::filesystem::create_directories(root + "/bin1");
        std::filesystem::create_directories(root + "/bin2");
        std::filesystem::create_directories(root + "/work dir");
        setEnv("LUMERET_PROGRAM_FOLDER", prog);
        // bin1 stands before bin2, which the lookup test relies on. The system folders stay at the
        // end because the stub scripts themselves need mv, sleep and readlink.
        setEnv("PATH", root + "/bin1:" + root + "/bin2:/usr/bin:/bin");
        // STUB_OUT is not among the variables Scratch saves, so TearDown has to unset it here.
        setEnv("STUB_OUT", root + "/record");
    }

    void TearDown() override
    {
        ::unsetenv("STUB_OUT");
        Scratch::TearDown();
    }

    // A program that writes its tag, $0, working folder and arguments to $STUB_OUT (made whole
    // by a rename, so a reader never sees half of it) and exits with status 3.
    static void makeStub(const std::string& path, const std::string& tag)
    {
        // The tag goes into the script unquoted, so it must be one plain word. "$@" keeps every
        // argument whole, even an empty one, and pwd -P prints the folder with links resolved,
        // which is why the tests compare it with canonical().
        write(path,
              "#!/bin/sh\n"
              "{ printf 'tag=%s\\n' " + tag + "; printf '0=%s\\n' \"$0\"; printf 'pwd=%s\\n' \"$(pwd -P)\"\n"
              "  for a in \"$@\"; do printf 'arg=[%s]\\n' \"$a\"; done; } > \"$STUB_OUT.part\"\n"
              "mv \"$STUB_OUT.part\" \"$STUB_OUT\"\n"
              "exit 3\n");
        ::chmod(path.c_str(), 0755);
    }

    // Waits for a stub's record (the opener's pid is not ours to wait for).
    std::string record()
    {
        std::string path = root + "/record";
        // Gives up after 2000 rounds of 10 ms, about 20 seconds. The read below then yields an
        // empty string, and the caller's comparison fails instead of the test hanging.
        for (int i = 0; i < 2000 && !std::filesystem::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string text = read(path);
        // Without this the next call would find the old record at once and return it.
        std::filesystem::remove(path);
        return text;
    }

    // Children of this process that have ended and not been collected.
    static int zombies()
    {
        int count = 0;
        // In /proc the folders whose names are all digits are the processes; the rest is skipped.
        for (auto& e : std::filesystem::directory_iterator("/proc")) {
            std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            // A process that ends while it is read fails the read (ESRCH): it is no zombie of ours.
            std::string stat;
            try {
                stat = read(e.path().string() + "/stat");
            } catch (const std::ios_base::failure&) {
                continue;
            }
            // The command name stands in parentheses and may itself contain spaces or ")", so the
            // fields are counted from the last one: "12 (a) b) Z 7" gives state Z and parent 7.
            size_t close = stat.rfind(')');
            // A process gone before its file could be opened reads as an empty string, which ends
            // here.
            if (close == std::string::npos) continue;
            char state = 0;
            int ppid = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid() &&
                state == 'Z')
                ++count;
        }
        return count;
    }

    std::string prog;
};

TEST_F(Programs, LookupTakesTheProgramFolderFirstThenPath)
{
    makeStub(prog + "/lumeret-tool", "prog");
    makeStub(root + "/bin2/lumeret-tool", "bin2");
    // write sets no execute permission, so this file comes earlier on PATH than the one in bin2
    // and still has to be passed over.
    write(root + "/bin1/lumeret-tool", "not executable");
    EXPECT_EQ(shell::findProgram("lumeret-tool"), prog + "/lumeret-tool");
    std::filesystem::remove(prog + "/lumeret-tool");
    EXPECT_EQ(shell::findProgram("lumeret-tool"), root + "/bin2/lumeret-tool");
    // Folders normally carry execute permission too, so checking that permission alone would take
    // this one for a program.
    std::filesystem::create_directory(prog + "/lumeret-tool");   // a folder is no program
    EXPECT_EQ(shell::findProgram("lumeret-tool"), root + "/bin2/lumeret-tool");
    EXPECT_EQ(shell::findProgram("sh"), "/usr/bin/sh");
    EXPECT_EQ(shell::findProgram("no-such-program-here"), "");
    EXPECT_EQ(shell::findProgram(""), "");

    // a name with "/" is a path, made absolute so the child's working folder cannot change it
    EXPECT_EQ(shell::findProgram(root + "/bin2/lumeret-tool"), root + "/bin2/lumeret-tool");
    EXPECT_EQ(shell::findProgram(root + "/bin1/lumeret-tool"), "");
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(root.c_str()), 0);
    // The working folder is put in front and the "./" stays; the path is made absolute but not
    // tidied.
    EXPECT_EQ(shell::findProgram("./bin2/lumeret-tool"), root + "/./bin2/lumeret-tool");
    // The working folder belongs to the whole process, and TearDown is about to delete root.
    ASSERT_EQ(::chdir(old), 0);
}

TEST_F(Programs, ArgumentsArriveWholeAndNothingGoesThroughAShell)
{
    makeStub(prog + "/Rundleby", "packager");
    // A shell would alter each of these: split at the blank, strip quotes, expand $HOME and *,
    // lose the empty one. The one with ";" would create the file pwned, which the last check looks
    // for.
    std::vector<std::string> args = {"a b.jpg", "it's \"quoted\"", "$HOME", "; touch " + root + "/pwned",
                                     "*",       "",                "two\nlines"};
    std::string error;
    int pid = shell::startProgram("Rundleby", args, root + "/work dir", &error);
    ASSERT_GT(pid, 0) << error;
    ASSERT_TRUE(shell::waitProgram(pid, kEndsSoonMs));
    EXPECT_FALSE(shell::isRunning(pid));
    // Asked after the child has ended and been waited for, so its status must outlast the process.
    EXPECT_EQ(shell::exitStatus(pid), 3);
    EXPECT_EQ(read(root + "/record"),
              "tag=packager\n"
              "0=" + prog + "/Rundleby\n"
              "pwd=" + std::filesystem::canonical(root + "/work dir").string() + "\n"
              "arg=[a b.jpg]\n"
              "arg=[it's \"quoted\"]\n"
              "arg=[$HOME]\n"
              "arg=[; touch " + root + "/pwned]\n"
              "arg=[*]\n"
              "arg=[]\n"
              "arg=[two\nlines]\n");
    EXPECT_FALSE(std::filesystem::exists(root + "/pwned"));
}

TEST_F(Programs, FailuresGiveMinusOneAndSayWhy)
{
    std::string error;
    // No such program exists yet, so the lookup fails, and the message has to name what was looked
    // for.
    EXPECT_EQ(shell::startProgram("Halvex", {"x"}, "/", &error), -1);
    EXPECT_NE(error.find("Halvex"), std::string::npos) << error;

    makeStub(prog + "/Halvex", "compressor");
    error.clear();
    // Now the program is found and the working folder is what fails. The message must name the
    // folder, and the missing record shows that the stub did not run elsewhere instead.
    EXPECT_EQ(shell::startProgram("Halvex", {}, root + "/no such folder", &error), -1);
    EXPECT_NE(error.find("no such folder"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(root + "/record"));

    EXPECT_EQ(shell::startProgram("Halvex", {}, root + "/no such folder"), -1);   // no error text wanted
    EXPECT_FALSE(shell::isRunning(-1));
    EXPECT_EQ(shell::exitStatus(-1), -1);
    EXPECT_FALSE(shell::waitProgram(-1, 0));
    // A live process, but not one that startProgram began, so there is nothing to wait for.
    EXPECT_FALSE(shell::waitProgram(::getpid(), 0));   // not a child of ours
    // Had a failed start already made a child, it would show here if nobody collected it.
    EXPECT_EQ(zombies(), 0);
}

TEST_F(Programs, ChildrenRunFreelyAndAreCollectedWhenTheyEnd)
{
    // Runs until the file named by its first argument exists, so the test itself decides when this
    // child ends.
    write(prog + "/waiter",
          "#!/bin/sh\n"
          "while [ ! -e \"$1\" ]; do sleep 0.01; done\n"
          "exit 7\n");
    // $$ is the script's own pid: it dies from a signal and has no exit code of its own.
    write(prog + "/killed", "#!/bin/sh\nkill -TERM $$\n");
    ::chmod((prog + "/waiter").c_str(), 0755);
    ::chmod((prog + "/killed").c_str(), 0755);

    std::string go = root + "/go";
    int waiter = shell::startProgram("waiter", {go}, "/");
    ASSERT_GT(waiter, 0);
    EXPECT_TRUE(shell::isRunning(waiter));
    // While the child runs there is no status yet, and the answer is the same -1 as for an unknown
    // pid.
    EXPECT_EQ(shell::exitStatus(waiter), -1);
    // The 20 ms run out and the answer is false; the child is left running.
    EXPECT_FALSE(shell::waitProgram(waiter, 20));   // still waiting for its file

    std::vector<int> pids;
    // These twenty end while the older waiter still runs, so collecting them must not depend on
    // the order in which they were started.
    for (int i = 0; i < 20; ++i) {
        int pid = shell::startProgram("killed", {}, "");
        ASSERT_GT(pid, 0);
        pids.push_back(pid);
    }
    for (int pid : pids) {
        ASSERT_TRUE(shell::waitProgram(pid, kEndsSoonMs));
        // Death by a signal is reported the way shells do it, as 128 plus the signal number:
        // SIGTERM is 15, giving 143.
        EXPECT_EQ(shell::exitStatus(pid), 128 + 15);
    }
    write(go, "");
    // -1 waits without a limit, so the file has to be written first or this would not return.
    ASSERT_TRUE(shell::waitProgram(waiter, -1));
    EXPECT_EQ(shell::exitStatus(waiter), 7);
    EXPECT_FALSE(shell::isRunning(waiter));
    EXPECT_EQ(zombies(), 0);
}

TEST_F(Programs, ShellopenHandsTheTargetToTheOpenerAsOneArgument)
{
    makeStub(root + "/opener", "opener");
    setEnv("LUMERET_OPENER", root + "/opener");
    // Without a working folder the opener runs in "/". The call returns no pid, so record() has to
    // watch for the file instead of waiting for the process.
    ASSERT_TRUE(shell::shellopen("/home/u/My Albums/CD_WEB"));
    EXPECT_EQ(record(), "tag=opener\n0=" + root + "/opener\npwd=/\narg=[/home/u/My Albums/CD_WEB]\n");

    ASSERT_TRUE(shell::shellopen("https://www.example.com/Lumeret/?a=1&b=2", root + "/work dir"));
    EXPECT_EQ(record(), "tag=opener\n0=" + root + "/opener\npwd=" +
                            std::filesystem::canonical(root + "/work dir").string() +
                            "\narg=[https://www.example.com/Lumeret/?a=1&b=2]\n");

    // a name starting with "-" is no option for the opener
    ASSERT_TRUE(shell::shellopen("--help"));
    EXPECT_EQ(record(), "tag=opener\n0=" + root + "/opener\npwd=/\narg=[./--help]\n");

    EXPECT_FALSE(shell::shellopen(""));
    setEnv("LUMERET_OPENER", root + "/no-opener");
    EXPECT_FALSE(shell::shellopen("/x"));

    // the default opener is xdg-open, looked up like any program
    ::unsetenv("LUMERET_OPENER");
    // bin1 is searched before /usr/bin, so this stub hides an installed xdg-open and the test
    // opens nothing on the desktop.
    makeStub(root + "/bin1/xdg-open", "xdg");
    ASSERT_TRUE(shell::shellopen("/pics/a.jpg"));
    EXPECT_EQ(record(), "tag=xdg\n0=" + root + "/bin1/xdg-open\npwd=/\narg=[/pics/a.jpg]\n");
}

TEST_F(Programs, EnvironmentEntriesReachTheChildOnlyAndItsInputCanBeNothing)
{
    // readlink inherits the script's standard input, so its own /proc/self/fd/0 names what the
    // child was given.
    write(prog + "/env-stub",
          "#!/bin/sh\n"
          "{ printf 'secret=[%s]\\n' \"$LUMERET_SECRET\"; printf 'new=[%s]\\n' \"$LUMERET_NEW\"\n"
          "  printf 'kept=[%s]\\n' \"$LUMERET_KEPT\"; printf 'input=%s\\n' \"$(readlink /proc/self/fd/0)\"\n"
          "  printf 'args=%s\\n' \"$#\"; } > \"$STUB_OUT.part\"\n"
          "mv \"$STUB_OUT.part\" \"$STUB_OUT\"\n");
    ::chmod((prog + "/env-stub").c_str(), 0755);
    setEnv("LUMERET_SECRET", "ours");
    setEnv("LUMERET_KEPT", "kept");
    shell::StartOptions options;
    // One entry replaces a variable we already have, the other adds one, and LUMERET_KEPT is not
    // listed and must pass through. The quote, the $( ) and the line break have to arrive as they
    // are.
    options.environment = {{"LUMERET_SECRET", "pa ss'$(x)\nline"}, {"LUMERET_NEW", "new"}};
    options.noInput = true;
    int pid = shell::startProgram("env-stub", {}, "", options);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(shell::waitProgram(pid, kEndsSoonMs));
    EXPECT_EQ(read(root + "/record"),
              "secret=[pa ss'$(x)\nline]\nnew=[new]\nkept=[kept]\ninput=/dev/null\nargs=0\n");
    EXPECT_STREQ(std::getenv("LUMERET_SECRET"), "ours") << "our own environment stays as it was";
    EXPECT_EQ(std::getenv("LUMERET_NEW"), nullptr);
    ::unsetenv("LUMERET_SECRET");
    ::unsetenv("LUMERET_KEPT");
}

TEST_F(Programs, TheLastErrorLineIsWhatTheChildWroteLastBeforeItEnded)
{
    // The formats are unescaped twice: \\n here is \n in the script and a line break once printf
    // has run, and %% prints as one %. Blank lines at the end are skipped, a carriage return ends
    // a line as well, so of the progress output just "no route to host" counts, and "done\r\n"
    // gives "done" without the \r.
    struct Case {
        const char* writes;   // printf format of what goes to standard error
        int code;
        const char* line;
    } cases[] = {
        {"first\\nsecond error\\n\\n  \\n", 5, "second error"},
        {"progress 10%%\\rprogress 50%%\\rno route to host", 1, "no route to host"},
        {"", 0, ""},
        {"done\\r\\n", 0, "done"},
    };
    shell::StartOptions options;
    options.keepErrors = true;
    for (const Case& c : cases) {
        // The same script is rewritten on each round; the child before has been waited for, so
        // none is still reading it.
        write(prog + "/errs", std::string("#!/bin/sh\nprintf '") + c.writes + "' >&2\nexit " +
                                  std::to_string(c.code) + "\n");
        ::chmod((prog + "/errs").c_str(), 0755);
        int pid = shell::startProgram("errs", {}, "", options);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(shell::waitProgram(pid, kEndsSoonMs));
        EXPECT_EQ(shell::exitStatus(pid), c.code) << c.writes;
        EXPECT_EQ(shell::lastErrorLine(pid), c.line) << c.writes;
    }

    // More than a pipe holds (read while it runs): the line at its end counts.
    write(prog + "/errs", "#!/bin/sh\ni=0\nwhile [ $i -lt 5000 ]; do echo \"line $i of the log\" >&2; i=$((i+1)); done\n"
                          "echo 'the last one' >&2\nexit 9\n");
    // The log comes to about 104,000 bytes, while a Linux pipe holds 65,536 by default. Unless the
    // pipe is emptied during the run, the child blocks in echo and the wait below runs into its
    // limit.
    int pid = shell::startProgram("errs", {}, "", options);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(shell::waitProgram(pid, kEndsSoonMs));
    EXPECT_EQ(shell::lastErrorLine(pid), "the last one");
    EXPECT_EQ(shell::lastErrorLine(-1), "");
}

TEST_F(Programs, AChildWhoseOwnChildKeepsItsErrorsOpenEndsWhenItEnds)
{
    // The grandchild (a browser, say) keeps the pipe until it is let go, then writes to it.
    std::string go = root + "/go";
    // The background subshell inherits standard error, so the pipe has a writer after the parent
    // has exited. End of file cannot come before the go file is written, and the end must be told
    // from the process itself.
    write(prog + "/parent",
          "#!/bin/sh\n"
          "( while [ ! -e '" + go + "' ]; do sleep 0.01; done; echo 'late' >&2 ) &\n"
          "echo 'mine' >&2\nexit 2\n");
    ::chmod((prog + "/parent").c_str(), 0755);
    shell::StartOptions options;
    options.keepErrors = true;
    int pid = shell::startProgram("parent", {}, "", options);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(shell::lastErrorLine(pid), "") << "nothing while it runs";
    ASSERT_TRUE(shell::waitProgram(pid, kEndsSoonMs)) << "the end does not wait for the grandchild";
    EXPECT_EQ(shell::exitStatus(pid), 2);
    EXPECT_EQ(shell::lastErrorLine(pid), "mine");
    write(go, "");
    // The grandchild looks for its file every 10 ms, so 100 ms leaves it time to write "late". The
    // answer already given for the ended child must stay.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(shell::lastErrorLine(pid), "mine");
}

TEST_F(Programs, ProgramNamesComeFromTheSettingsWhenStored)
{
    EXPECT_EQ(shell::programName("packager", "Rundleby"), "Rundleby");
    ASSERT_TRUE(shell::SaveSetting("Lumeret", "programs", "packager", "/opt/cd/burner"));
    EXPECT_EQ(shell::programName("packager", "Rundleby"), "/opt/cd/burner");
    // An empty stored name counts as none, so the default comes back.
    ASSERT_TRUE(shell::SaveSetting("Lumeret", "programs", "packager", ""));
    EXPECT_EQ(shell::programName("packager", "Rundleby"), "Rundleby");
    EXPECT_EQ(shell::programName("compressor", "Halvex"), "Halvex");
}

} // namespace
