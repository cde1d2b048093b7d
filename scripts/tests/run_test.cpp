// scripts/run as a user calls it: from a folder of their own, with relative names. The script
// is given a built tree in RUN_TREE, so it neither installs packages nor builds: most cases use
// a scratch tree of stub programs that report the folder they were started in and the
// arguments they got; one case converts a picture with the Ketra of the tree under test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Starts scripts/run as a child process and compares its exit code, output and error text with
// what a caller should see. The fixture makes one scratch folder that holds the caller's folder,
// the stub tree and the captured output. Each call of run builds a fresh environment from this
// process's own, waits for the child and only then reads the two output files, which the next call
// overwrites. For the stubs, stubReport gives the exact text to expect.
extern char **environ;

namespace fs = std::filesystem;

namespace {

// Left out of the copied environment, so results do not depend on the desktop the tests run on.
const char *const kDisplayVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
const char *const kNoDisplayMessage = "no display was found";

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, closed at the end of the statement. A stub still open for writing
// could not be executed.
void writeFile(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// An exitCode of -1 means the script could not be started at all.
struct ScriptRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class RunScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so it needs a writable string.
        std::string tmpl = (fs::temp_directory_path() / "run-script-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        // The stubs print their folder with pwd -P, which resolves symbolic links, so the expected
        // path has to be resolved too.
        scratch = fs::canonical(tmpl);
        // Blanks in both folders catch a name the script splits.
        caller = scratch / "photo folder";
        fs::create_directory(caller);
        stubTree = scratch / "built tree";
        fs::create_directories(stubTree / "bin");
        for (const char *name : {"keldman", "Ketra", "Morvane", "Pavolin", "tvxcheck"}) {
            const fs::path stub = stubTree / "bin" / name;
            // The brackets make an empty argument visible as [], and printf prints an argument
            // such as -x as plain text.
            writeFile(stub, "#!/bin/sh\npwd -P\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
            fs::permissions(stub, fs::perms::owner_all);
        }
    }

    void TearDown() override
    {
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }

    // scripts/run ARGS started in the caller's folder with RUN_TREE = tree; the display
    // variables are dropped, then `extraEnv` ("NAME=value") added.
    ScriptRun run(const std::vector<std::string> &args, const fs::path &tree, const std::vector<std::string> &extraEnv = {})
    {
        std::vector<std::string> argv{std::string(KELD_SOURCE_ROOT) + "/scripts/run"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e) {
            const std::string entry = *e;
            // The inherited value goes, so the entry added below is the only RUN_TREE. Matching up
            // to the equals sign spares variables whose names merely begin alike.
            bool drop = entry.rfind("RUN_TREE=", 0) == 0;
            for (const char *v : kDisplayVariables)
                drop = drop || entry.rfind(std::string(v) + "=", 0) == 0;
            if (!drop)
                env.push_back(entry);
        }
        env.push_back("RUN_TREE=" + tree.string());
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());

        const fs::path outFile = scratch / "stdout.txt";
        const fs::path errFile = scratch / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Only the child changes folder; the test process stays where it is.
        posix_spawn_file_actions_addchdir_np(&actions, caller.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ScriptRun result;
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers(argv).data(), pointers(env).data()) == 0) {
            int status = 0;
            // The output files are complete only once the script has ended, so they are read after
            // this wait.
            waitpid(pid, &status, 0);
            // A child killed by a signal is reported as a shell does it: signal 9 gives 137.
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        result.out = readFile(outFile);
        result.err = readFile(errFile);
        return result;
    }

    // What a stub prints when it starts in the caller's folder with these arguments.
    std::string stubReport(const std::vector<std::string> &args) const
    {
        std::string report = caller.string() + "\n";
        for (const std::string &a : args)
            report += "[" + a + "]\n";
        return report;
    }

    // The pointers refer into the strings, so the vector must stay alive and unchanged while they
    // are used. The closing null ends the list for posix_spawn.
    static std::vector<char *> pointers(std::vector<std::string> &texts)
    {
        std::vector<char *> p;
        for (std::string &t : texts)
            p.push_back(t.data());
        p.push_back(nullptr);
        return p;
    }

    fs::path scratch;
    fs::path caller;
    fs::path stubTree;
};

TEST_F(RunScript, StartsEachProgramInTheCallersFolderWithItsArgumentsUntouched)
{
    // Each value would change if the script split words, expanded patterns or variables, dropped
    // empty words or took options for itself.
    const std::vector<std::string> args{"my photo.jpg*small.jpg*800*600*90", "", "*", "$HOME", "-x", "two\nlines"};
    for (const char *program : {"keldman", "Ketra", "Morvane", "Pavolin", "tvxcheck"}) {
        std::vector<std::string> words{program};
        words.insert(words.end(), args.begin(), args.end());
        const ScriptRun r = run(words, stubTree, {"DISPLAY=:0"});
        EXPECT_EQ(r.exitCode, 0) << program << ": " << r.err;
        EXPECT_EQ(r.out, stubReport(args)) << program;
    }
}

TEST_F(RunScript, WithoutArgumentsStartsKeldmanOnTheTreesDemoTable)
{
    const ScriptRun r = run({}, stubTree, {"DISPLAY=:0"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The stub tree has no data folder: the script passes the name on, and the stub merely prints
    // it.
    EXPECT_EQ(r.out, stubReport({(stubTree / "data" / "demo.tvx").string()}));
}

TEST_F(RunScript, SpeaksOfADisplayOnlyToProgramsThatOpenAWindow)
{
    struct Case {
        std::vector<std::string> words;
        bool opensWindow;
    };
    // Ketra counts as opening a window when its words hold no command text; a command spread over
    // two words still counts as one.
    const Case cases[] = {
        {{}, true},  // keldman on the demo table
        {{"keldman", "table.tvx"}, true},
        {{"Morvane"}, true},
        {{"Pavolin"}, true},
        {{"Ketra"}, true},
        {{"Ketra", ""}, true},  // an empty command text
        {{"Ketra", "in.jpg*out.jpg*80*60*0"}, false},
        {{"Ketra", "in.jpg*out.jpg", "*80*60*0"}, false},
        {{"tvxcheck", "table.tvx"}, false},
    };
    for (const Case &c : cases) {
        const std::string name = c.words.empty() ? "(none)" : c.words[0] + " with " + std::to_string(c.words.size() - 1);
        const ScriptRun bare = run(c.words, stubTree);
        // The missing display is only remarked on: the program is started all the same and its
        // exit code comes through.
        EXPECT_EQ(bare.exitCode, 0) << name << ": " << bare.err;
        EXPECT_EQ(bare.err.find(kNoDisplayMessage) != std::string::npos, c.opensWindow) << name << ": " << bare.err;
        // Any one of the three variables is enough to silence the message.
        for (const char *display : {"DISPLAY=:5", "WAYLAND_DISPLAY=wayland-0", "QT_QPA_PLATFORM=offscreen"}) {
            const ScriptRun shown = run(c.words, stubTree, {display});
            EXPECT_EQ(shown.err, "") << name << ", " << display;
        }
    }
}

TEST_F(RunScript, AProgramThatIsNotBuiltIsNamedAndNothingStarts)
{
    const ScriptRun r = run({"Nosuch", "x"}, stubTree, {"DISPLAY=:0"});
    EXPECT_EQ(r.exitCode, 2);
    // A started stub would have printed its folder, so empty output shows that none ran.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no program 'Nosuch' is built"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Morvane"), std::string::npos) << r.err;
}

// A 4 x 2 bitmap file (24 bits per pixel, rows of 12 bytes need no padding).
std::string smallBitmap()
{
    std::string bytes;
    // Writes the low byte first, as the format requires: 2835 is 0x0B13 and becomes 13 0B 00 00.
    const auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    const uint32_t pixels = 4 * 2 * 3;
    bytes += "BM";
    // The whole file is 14 + 40 + 24 = 78 bytes, and the pixels start at 54, after both headers.
    put(14 + 40 + pixels, 4);
    put(0, 4);
    put(14 + 40, 4);
    put(40, 4);
    put(4, 4);
    put(2, 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(pixels, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    // The largest value is 23 * 10 = 230, so every sample fits in a byte and differs from the
    // others.
    for (uint32_t i = 0; i < pixels; ++i)
        bytes += static_cast<char>(i * 10);
    return bytes;
}

TEST_F(RunScript, KetraOfThisTreeConvertsByRelativeNamesInTheCallersFolder)
{
    writeFile(caller / "in.bmp", smallBitmap());
    // The output name points into this folder, so it is made before the conversion.
    fs::create_directory(caller / "small");
    const ScriptRun r = run({"Ketra", "in.bmp*small/out.jpg*8*6*90"}, KELD_BINARY_DIR);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find(kNoDisplayMessage), std::string::npos) << r.err;
    const std::string jpeg = readFile(caller / "small" / "out.jpg");
    ASSERT_GE(jpeg.size(), 3u);
    // A JPEG file starts with the marker FF D8, and the next marker begins with FF.
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
}

}  // namespace
