// Ketra run as a program: its output pictures, exit status and messages.
#include "VeldoraTestSupport.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

// The calling process's environment, which runProgram copies for the child.
extern char **environ;

using namespace testpics;

namespace {

struct KetraRun {
    // Stays -1 when the program could not be started, a value no finished run produces.
    int exitCode = -1;
    std::string errors; // standard error
};

// Starts the program directly, without a shell, so blanks, asterisks and quotation marks in the
// words arrive unchanged. Standard error goes to a file in dir, which is read once the child has
// ended and then deleted.
KetraRun runProgram(const std::string &program, const std::vector<std::string> &words, const TempDir &dir,
                    const std::string &extraEnv = "")
{
    const std::string errorsFile = dir.file("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv and envp hold pointers into the strings of args and envText, so neither list may change
    // once its pointers have been taken.
    std::vector<std::string> args{program};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    // posix_spawn finds the end of both lists by a null pointer.
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char **e = environ; *e; ++e)
        envText.push_back(*e);
    if (!extraEnv.empty())
        envText.push_back(extraEnv);
    std::vector<char *> envp;
    for (std::string &e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    KetraRun run;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A run ended by a signal gives 128 plus its number, for example 139 for signal 11, so a
        // crash cannot pass for one of Ketra's own results 0, 1 and 2.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.errors = readBytes(errorsFile);
    std::filesystem::remove(errorsFile);
    return run;
}

KetraRun runKetra(const std::vector<std::string> &words, const TempDir &dir, const std::string &extraEnv = "")
{
    return runProgram(KETRA_PROGRAM, words, dir, extraEnv);
}

// The fixture's own library object makes the input pictures and examines the results; the
// conversion itself happens in the child process.
class Ketra : public ::testing::Test {
protected:
    // A grey JPEG of the given size with a red block over its top-left tenth.
    std::string makeInput(const std::string &name, int width, int height)
    {
        // The block is drawn as 4 x 3 pixels on 40 x 30 and then stretched, so it covers a tenth
        // of each side at any size: 400 x 300 pixels of a 4000 x 3000 picture.
        ImageHandle small = makeImage(40, 30, 24, kGrey);
        fillRect(small, 0, 0, 4, 3, kRed);
        ImageHandle big = stretchedCopy(small, width, height);
        const std::string path = dir.file(name);
        // EXPECT and not ASSERT, because ASSERT works only in functions that return nothing.
        EXPECT_TRUE(lib.IO_SaveImage(big, path, FIF_JPEG, JPEG_QUALITYSUPERB)) << lib.Error_GetLast();
        lib.IO_DestroyImage(small);
        lib.IO_DestroyImage(big);
        return path;
    }
    // The caller owns the returned image and must release it with IO_DestroyImage.
    ImageHandle load(const std::string &path)
    {
        ImageHandle image = 0;
        EXPECT_TRUE(lib.IO_LoadImage(path, image)) << lib.Error_GetLast();
        return image;
    }
    // The numbers are passed as text so that tests can also send fractions and words such as
    // "ten".
    static std::string job(const std::string &in, const std::string &out, const std::string &w, const std::string &h,
                           const std::string &angle)
    {
        return in + "*" + out + "*" + w + "*" + h + "*" + angle;
    }

    cVeldora lib;
    TempDir dir;
};

// The limits are wide because JPEG shifts colours. Grey can never pass, as its three equal parts
// cannot be above 150 and below 90 at once.
bool isRed(Rgb c) { return c.r > 150 && c.g < 90 && c.b < 90; }

TEST_F(Ketra, QuarterTurnOfALargePhoto)
{
    const std::string in = makeInput("in.jpg", 4000, 3000);
    const std::string out = dir.file("out.jpg");
    const KetraRun run = runKetra({job(in, out, "800", "600", "90")}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(lib.IO_GetFileFormatEx(out), FIF_JPEG);
    ImageHandle image = load(out);
    // The size in the command applies before the turn: 800 x 600 becomes 600 wide and 800 high.
    EXPECT_EQ(widthOf(image), 600u);
    EXPECT_EQ(heightOf(image), 800u);
    // After resizing the block is 80 x 60 pixels; the turn makes it 60 wide and 80 high, covering
    // y from 720 to 799 at the left edge, so (20, 780) lies well inside.
    EXPECT_TRUE(isRed(pixelAt(image, 20, 780))); // bottom-left after an anticlockwise quarter turn
    EXPECT_FALSE(isRed(pixelAt(image, 20, 20)));
    EXPECT_FALSE(isRed(pixelAt(image, 580, 780)));
    lib.IO_DestroyImage(image);
}

// The angles are chosen on both sides of each limit: 44 leaves the picture as it is and 45 turns
// it a quarter, with further changes between 105 and 106, 195 and 196, and 285 and 286.
TEST_F(Ketra, AngleTable)
{
    const std::string in = makeInput("in.jpg", 80, 60);
    enum Corner { TopLeft, BottomLeft, BottomRight, TopRight };
    const struct {
        const char *angle;
        bool turnedSideways;
        Corner block;
    } cases[] = {
        {"0", false, TopLeft},        {"44", false, TopLeft},      {"45", true, BottomLeft},
        {"105", true, BottomLeft},    {"106", false, BottomRight}, {"195", false, BottomRight},
        {"196", true, TopRight},      {"285", true, TopRight},     {"286", false, TopLeft},
        {"300", false, TopLeft},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.angle);
        // One output file per angle, so a picture from an earlier turn cannot be mistaken for this
        // one's.
        const std::string out = dir.file(std::string("turn") + c.angle + ".jpg");
        const KetraRun run = runKetra({job(in, out, "80", "60", c.angle)}, dir);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        ImageHandle image = load(out);
        const int w = static_cast<int>(widthOf(image)), h = static_cast<int>(heightOf(image));
        EXPECT_EQ(w, c.turnedSideways ? 60 : 80);
        EXPECT_EQ(h, c.turnedSideways ? 80 : 60);
        // Two pixels in from the corner on each axis. The block measures 8 x 6 pixels, or 6 x 8
        // when turned sideways, so the point is inside it either way.
        const int x = (c.block == TopLeft || c.block == BottomLeft) ? 2 : w - 3;
        const int y = (c.block == TopLeft || c.block == TopRight) ? 2 : h - 3;
        EXPECT_TRUE(isRed(pixelAt(image, x, y)));
        // The same point mirrored through the centre, which is the opposite corner and must be
        // grey.
        EXPECT_FALSE(isRed(pixelAt(image, w - 1 - x, h - 1 - y)));
        lib.IO_DestroyImage(image);
    }
}

TEST_F(Ketra, MissingInputLeavesTheOutputAlone)
{
    const std::string out = dir.file("out.jpg");
    // Recognisable text rather than a picture, so the comparison at the end notices if the failed
    // save so much as emptied the file.
    writeBytes(out, "an older output that must survive");
    const KetraRun run = runKetra({job(dir.file("missing.jpg"), out, "80", "60", "90")}, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("status:\r\nload image:False\r\nresize image:False\r\nrotate image:False\r\n"
                              "save image:False"),
              std::string::npos)
        << run.errors;
    // This text comes from firstError, which main prints after the status lines.
    EXPECT_NE(run.errors.find("File specified to load could not be found"), std::string::npos) << run.errors;
    EXPECT_EQ(readBytes(out), "an older output that must survive");
}

// Width 0 yields a picture one pixel wide, and 20.5 and 11.5 become 20 and 12 because halves go to
// the even number. The half turn in the extra fields case keeps width and height in place.
TEST_F(Ketra, OutputSizesFormatsAndFields)
{
    const std::string in = makeInput("in.jpg", 64, 48);
    const std::string existing = dir.file("existing.jpg");
    writeBytes(existing, "old");
    const struct {
        const char *name;
        std::vector<std::string> words;
        std::string output;
        unsigned width, height;
    } cases[] = {
        {"zero width", {job(in, dir.file("thin.jpg"), "0", "30", "0")}, dir.file("thin.jpg"), 1, 30},
        {"png name gets JPEG data", {job(in, dir.file("x.png"), "32", "24", "0")}, dir.file("x.png"), 32, 24},
        {"extra fields ignored", {job(in, dir.file("extra.jpg"), "20", "10", "180") + "*more*fields"},
         dir.file("extra.jpg"), 20, 10},
        {"fractions rounded", {job(in, dir.file("frac.jpg"), "20.5", "11.5", "0")}, dir.file("frac.jpg"), 20, 12},
        {"existing output replaced", {job(in, existing, "16", "8", "0")}, existing, 16, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const KetraRun run = runKetra(c.words, dir);
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        // For x.png this must still say JPEG, so the answer has to come from the file's data and
        // not from its name.
        EXPECT_EQ(lib.IO_GetFileFormatEx(c.output), FIF_JPEG);
        ImageHandle image = load(c.output);
        EXPECT_EQ(widthOf(image), c.width);
        EXPECT_EQ(heightOf(image), c.height);
        lib.IO_DestroyImage(image);
    }
}

TEST_F(Ketra, WordsFormOnePathWithBlanks)
{
    const std::string in = makeInput("my photo.jpg", 30, 20);
    const std::string out = dir.file("out.jpg");
    const std::string folder = dir.path().string() + "/my";
    // The path is cut at its blank: the first word ends in "/my" and the second begins with
    // "photo.jpg". Joined by one blank they name the input again.
    const KetraRun run = runKetra({folder, "photo.jpg*" + out + "*15*10*0"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(std::filesystem::exists(out));
}

TEST_F(Ketra, MissingImageLibraryIsReportedNotACrash)
{
    const std::string in = makeInput("in.jpg", 30, 20);
    const std::string out = dir.file("out.jpg");
    // The variable directs the child to a library file that does not exist. The test process has
    // its own library loaded already and is not affected.
    const KetraRun run = runKetra({job(in, out, "15", "10", "0")}, dir, "VELDORA_FREEIMAGE=/nonexistent/libnothing.so");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("load image:False"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("[Image] The library file /nonexistent/libnothing.so could not be loaded"),
              std::string::npos)
        << run.errors;
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A conversion loads the image library but not the window toolkit: the dynamic loader's own
// trace of the run names every library file the process opened.
TEST_F(Ketra, ConversionLoadsNoWindowToolkit)
{
    const std::string in = makeInput("in.jpg", 30, 20);
    const std::string out = dir.file("out.jpg");
    // The loader writes this trace to standard error, so it arrives in run.errors even though the
    // conversion succeeds.
    const KetraRun run = runKetra({job(in, out, "15", "10", "90")}, dir, "LD_DEBUG=files");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // Checked first because the two searches below would also find nothing if there were no trace
    // at all.
    EXPECT_NE(run.errors.find("libfreeimage"), std::string::npos) << "no loader trace:\n" << run.errors;
    EXPECT_EQ(run.errors.find("libQt"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("ketra-window"), std::string::npos) << run.errors;
}

// Without its window module beside it, the program says so instead of crashing; conversions
// still work.
TEST_F(Ketra, MissingWindowModuleIsReported)
{
    // The module is looked for relative to the running program file, so a copy in the test's
    // folder finds none, neither beside itself nor in ../lib/.
    const std::string copy = dir.file("Ketra");
    std::filesystem::copy_file(KETRA_PROGRAM, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    // No words make an empty command text, which sends main to the window and not to a conversion.
    const KetraRun windowRun = runProgram(copy, {}, dir);
    EXPECT_EQ(windowRun.exitCode, 1);
    EXPECT_NE(windowRun.errors.find("Ketra: the window cannot be shown ("), std::string::npos) << windowRun.errors;

    const std::string in = makeInput("in.jpg", 30, 20);
    const KetraRun conversion = runProgram(copy, {job(in, dir.file("out.jpg"), "15", "10", "0")}, dir);
    EXPECT_EQ(conversion.exitCode, 0) << conversion.errors;
}

TEST_F(Ketra, UnusableCommandTextsWriteNothing)
{
    // The input is a real picture, so only the command text can be the cause of a refusal.
    const std::string in = makeInput("in.jpg", 30, 20);
    const std::string out = dir.file("never.jpg");
    // (No command text at all shows the window: see the window's tests.)
    const std::vector<std::vector<std::string>> commands = {
        {in + "*" + out + "*10*10"},
        {job(in, out, "ten", "10", "0")},
        {job(in, out, "10", "10", "99999")},
        {job(in, out, "10", "3000000000", "0")},
    };
    for (const auto &words : commands) {
        SCOPED_TRACE(words.empty() ? std::string("(none)") : words[0]);
        const KetraRun run = runKetra(words, dir);
        EXPECT_EQ(run.exitCode, 2);
        // rfind with position 0 can match only at the start, so this asks whether the message
        // begins with the usage text.
        EXPECT_EQ(run.errors.rfind("usage: Ketra ", 0), 0u) << run.errors;
        // The usage and the reason in brackets share a single line, and no status lines follow.
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

} // namespace
