// The options panel: the panel toggles, the folder choice, the shrink tool with a stub
// compressor and the CD tool's list file with a stub packager.
#include "viewer_fixture.h"

#include "shell/shell.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace pavolin::testing {
namespace {

using lumeret::testing::makePicture;
using lumeret::testing::readFile;
using lumeret::testing::writeFile;

// Drives the options panel's tools by clicking buttons, with shell scripts standing in for the
// compressor and the packager, and checks files, captions, message boxes and the scripts' logs.
// startOn() comes first in the tool tests: it starts the viewer and moves it to the test's folder
// through the folder dialog. The shrink tool passes messages while a compressor runs, and the
// eachPump hook uses those passes to record captions or to act in the middle of a compression.
// Scripts and prompt answers must be set up before the click that needs them.
class ToolsTest : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        // Has to follow the base SetUp, which provides root.
        log = root + "/starts.log";
    }
    // The viewer started on its own pictures and then on `dir` (chosen through the folder
    // dialog), its panel open.
    void startOn(const std::string& dir)
    {
        // Skipped when the folder is already there, because a test may call startOn() several
        // times, once for each of its cases.
        if (!fs::exists(program + "/images"))
            pictureFolder(program + "/images", {"own1.jpg", "own2.jpg"}, 16, 12);
        start();
        // The answer is queued ahead of the clicks: Command9 opens the panel and Command14 then
        // asks for the folder.
        h->prompts.answerFolder(dir);
        ASSERT_TRUE(h->driver.click(*form, "Command9"));
        ASSERT_TRUE(h->driver.click(*form, "Command14"));
        ASSERT_EQ(text("searchpath"), dir);
    }
    // A compressor that records its starts and writes a small picture over the file it is given.
    void shrinkingCompressor(const std::string& extra = "")
    {
        makePicture(root + "/small.jpg", 32, 24);
        recordingStub("Halvex", log, extra + "f=${1%%\\**}\ncp '" + root + "/small.jpg' \"$f\"");
    }
    // Clicks the shrink button, recording the captions of Command8 at every message pass.
    void shrink()
    {
        // A caption is stored just when it differs from the last one stored, so the list shows the
        // sequence of captions however many message passes each of them lasts.
        h->driver.eachPump([this](std::int64_t) {
            const std::string caption = text("Command8");
            if (captions.empty() || captions.back() != caption)
                captions.push_back(caption);
        });
        ASSERT_TRUE(h->driver.click(*form, "Command10"));
        // The hook is removed before the final caption is added by hand, which records the state
        // after the click even if no message pass saw it.
        h->driver.eachPump(nullptr);
        captions.push_back(text("Command8"));
    }
    // A compressor that first empties its file, then waits (5 s at most) to be let go on.
    void slowCompressor()
    {
        // Emptying the file gives duringCompression() a state it can recognise. The loop makes at
        // most 500 waits of 0.01 s, so a test that never writes the release file still ends. The
        // copying step of shrinkingCompressor() follows the loop.
        shrinkingCompressor("f=${1%%\\**}\n: > \"$f\"\ni=0\nwhile [ ! -f '" + root +
                            "/release' ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done\n");
    }
    // Runs `during` once, at a message pass while the slow compressor is writing `file` (emptied,
    // not written yet), then lets the compressor go on; `ran` tells whether it came to that.
    void duringCompression(const std::string& file, std::function<void()> during)
    {
        ran = false;
        // The file name and the function are captured by value, because the hook runs later,
        // during a click, when this call and its arguments are gone.
        h->driver.eachPump([this, file, during](std::int64_t) {
            // The existence test must come before file_size, which throws for a missing file. A
            // copy that is not yet emptied has a size above zero and is passed over.
            if (ran || !fs::exists(file) || fs::file_size(file) != 0)
                return;
            // Set before the call, since what runs inside may pass messages itself and would
            // otherwise enter this block again.
            ran = true;
            during();
            // Written last, so the file stays empty for as long as the function runs.
            writeFile(root + "/release", "go");
        });
    }
    bool ran = false;
    std::vector<std::string> messages()
    {
        // Keeps message boxes alone, so the folder dialog that startOn() goes through does not
        // appear in the expected lists.
        std::vector<std::string> out;
        for (const ui::PromptRecord& r : h->prompts.transcript())
            if (r.kind == ui::PromptRecord::Message)
                out.push_back(r.text);
        return out;
    }
    static bool waitFor(const std::string& path)
    {
        // Waits up to 500 times 10 ms, about 5 s, for a program whose start is not bound to the
        // end of the click.
        for (int i = 0; i < 500 && !fs::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fs::exists(path);
    }

    // Gets a line for each compressor start, holding its working folder and arguments. The file is
    // absent until the first start, so its absence proves that none took place.
    std::string log;
    std::vector<std::string> captions;
};

TEST_F(ToolsTest, ThePanelButtonsShowAndHideThePanel)
{
    pictureFolder(program, {"a.jpg", "b.jpg"});
    start();
    // The steps build on each other: Command9 flips the panel, while Command12 and Command16 are
    // tried on an open panel and must close it.
    const struct {
        const char* button;
        bool visible;
    } steps[] = {{"Command9", true}, {"Command9", false}, {"Command9", true}, {"Command12", false},
                 {"Command9", true}, {"Command16", false}};
    for (const auto& s : steps) {
        ASSERT_TRUE(h->driver.click(*form, s.button));
        EXPECT_EQ(c("menuFrame").visible(), s.visible) << s.button;
    }
}

TEST_F(ToolsTest, CancellingTheFolderChoiceChangesNothing)
{
    pictureFolder(program, names(10), 16, 12);
    start();
    ASSERT_TRUE(h->driver.click(*form, "Command7"));
    // Page 7 and entry 8 differ from the start-up state, so a cancelled choice that reloads the
    // list would show up in the checks below.
    selectEntry(8);
    const gdi::PicturePtr shown = form->get<ui::PictureBox>("Picture2").picture();
    for (const char* button : {"Command8", "Command14"}) {
        h->prompts.answerCancel();
        // Command14 is used with the panel open, so Command9 is clicked first for that round.
        if (std::string(button) == "Command14") {
            ASSERT_TRUE(h->driver.click(*form, "Command9"));
        }
        ASSERT_TRUE(h->driver.click(*form, button));
        EXPECT_EQ(h->prompts.last().kind, ui::PromptRecord::Folder);
        EXPECT_EQ(h->prompts.last().caption, "Select A Directory");
        EXPECT_EQ(h->prompts.last().text, program);
        EXPECT_EQ(text("searchpath"), program);
        EXPECT_EQ(entries(), names(10));
        EXPECT_EQ(list().getCurSel(), 8);
        EXPECT_EQ(text("page"), "7");
        EXPECT_EQ(tip(0), "p07.jpg");
        // Compares the picture objects and not their contents: loading the same file again would
        // fail here.
        EXPECT_EQ(form->get<ui::PictureBox>("Picture2").picture(), shown);
    }
}

TEST_F(ToolsTest, AChosenFolderIsListedAndShownFromItsFirstPicture)
{
    pictureFolder(program, names(10), 16, 12);
    const std::string dir = folder("holiday");
    pictureFolder(dir, {"sea.jpg", "hill.gif"});
    start();
    // Leaves page 0 first, so that the "0" expected below proves a reset.
    ASSERT_TRUE(h->driver.click(*form, "Command7"));
    h->prompts.answerFolder(dir);
    ASSERT_TRUE(h->driver.click(*form, "Command8"));
    EXPECT_EQ(text("searchpath"), dir);
    EXPECT_EQ(entries(), (std::vector<std::string>{"hill.gif", "sea.jpg"}));
    EXPECT_EQ(list().getCurSel(), 0);
    EXPECT_EQ(pictureSize("Picture2"), (ui::Size{800, 600}));
    EXPECT_EQ(text("page"), "0");
    EXPECT_EQ(shownSlots(), 2);
    EXPECT_EQ(tip(1), "sea.jpg");
    EXPECT_FALSE(c("menuFrame").visible()) << "the panel keeps its visibility";
}

TEST_F(ToolsTest, ShrinkCopiesEveryPictureAndCompressesTheJpegsByTheirLowerCaseNames)
{
    const std::string dir = folder("photos");
    pictureFolder(dir, {"a.JPG", "b.jpeg", "c.gif"});
    shrinkingCompressor();
    startOn(dir);
    h->prompts.answer(ui::IDOK);
    shrink();

    const std::string s = dir + "/LumeretShrink";
    EXPECT_EQ(text("searchpath"), s);
    // a.JPG is handed to the compressor as a.jpg, while b.jpeg already has a lower-case name. The
    // GIF does not appear, as it is copied without being compressed.
    EXPECT_EQ(lines(log, true), (std::vector<std::string>{"cwd=" + work + " args=" + s + "/a.jpg*" + s + "/a.jpg",
                                                          "cwd=" + work + " args=" + s + "/b.jpeg*" + s + "/b.jpeg"}));
    // The caption counts the JPEGs, here 1 and 2, with "..." before the first; the GIF adds no
    // number. "optimise" is the caption once the work is done.
    EXPECT_EQ(captions, (std::vector<std::string>{"...", "1", "2", "optimise"}));
    EXPECT_EQ(messages(), std::vector<std::string>{"shrink files have been created"});
    EXPECT_TRUE(c("Command10").enabled());

    // The copies keep the listed names; the JPEG copies are the compressor's, the GIF as it was.
    std::vector<std::string> copies;
    for (const auto& e : fs::directory_iterator(s))
        copies.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies, (std::vector<std::string>{"a.JPG", "b.jpeg", "c.gif"}));
    int w = 0, hgt = 0;
    // A width of 32 marks the compressor's output, since the source pictures are 64 wide.
    for (const char* jpeg : {"a.JPG", "b.jpeg"}) {
        ASSERT_TRUE(lumeret::testing::pictureSize(s + "/" + jpeg, w, hgt)) << jpeg;
        EXPECT_EQ(w, 32) << jpeg;
    }
    EXPECT_EQ(readFile(s + "/c.gif"), readFile(dir + "/c.gif"));
    ASSERT_TRUE(lumeret::testing::pictureSize(dir + "/a.JPG", w, hgt));
    EXPECT_EQ(w, 64) << "the original is left alone";

    // From now on the pictures come from the shrink folder.
    selectEntry(1);
    EXPECT_EQ(text("filename"), "b.jpeg");
    EXPECT_EQ(list().getCurSel(), 1);
    EXPECT_EQ(pictureSize("Picture2"), (ui::Size{800, 600}));
}

TEST_F(ToolsTest, NamesThatDifferOnlyInCaseAreBothShrunkUnderTheirOwnNames)
{
    const std::string dir = folder("photos");
    // This needs a file system that tells the two names apart; otherwise the second picture would
    // overwrite the first.
    pictureFolder(dir, {"a.JPG", "a.jpg"});
    shrinkingCompressor();
    startOn(dir);
    h->prompts.answer(ui::IDOK);
    shrink();
    const std::string s = dir + "/LumeretShrink";
    // a.jpg keeps the lower-case name for itself; a.JPG is handed over as it is.
    EXPECT_EQ(lines(log, true), (std::vector<std::string>{"cwd=" + work + " args=" + s + "/a.JPG*" + s + "/a.JPG",
                                                          "cwd=" + work + " args=" + s + "/a.jpg*" + s + "/a.jpg"}));
    int w = 0, hgt = 0;
    for (const char* name : {"a.JPG", "a.jpg"}) {
        ASSERT_TRUE(lumeret::testing::pictureSize(s + "/" + name, w, hgt)) << name;
        EXPECT_EQ(w, 32) << name;
    }
    EXPECT_EQ(messages(), std::vector<std::string>{"shrink files have been created"});
}

TEST_F(ToolsTest, AnExistingShrinkFolderIsSaidAndItsCopiesReplaced)
{
    const std::string dir = folder("photos");
    pictureFolder(dir, {"a.jpg", "b.gif"});
    folder("photos/LumeretShrink");
    // Its content differs from the real b.gif, so the comparison at the end shows that the copy
    // was replaced.
    writeFile(dir + "/LumeretShrink/b.gif", "old copy");
    shrinkingCompressor();
    startOn(dir);
    // One answer for each of the two boxes: the failed creation of the folder, then the closing
    // message.
    h->prompts.answer(ui::IDOK);
    h->prompts.answer(ui::IDOK);
    shrink();
    EXPECT_EQ(messages(), (std::vector<std::string>{"Error : Couldn't create directory !", "shrink files have been created"}));
    const auto& transcript = h->prompts.transcript();
    // Counted from the end: the closing message is last and the error comes just before it.
    EXPECT_EQ(transcript[transcript.size() - 2].icon, ui::Icon::Error);
    EXPECT_EQ(readFile(dir + "/LumeretShrink/b.gif"), readFile(dir + "/b.gif"));
    EXPECT_EQ(text("searchpath"), dir + "/LumeretShrink");
}

TEST_F(ToolsTest, WithoutAShrinkFolderTheToolStopsAndSaysNothingWasShrunk)
{
    const std::string dir = folder("photos");
    pictureFolder(dir, {"a.jpg", "b.jpg", "c.gif"});
    // A plain file under that name makes the creation fail and, unlike an existing folder, leaves
    // nowhere to put the copies.
    writeFile(dir + "/LumeretShrink", "a file in the way");
    shrinkingCompressor();
    startOn(dir);
    h->prompts.answer(ui::IDOK);
    h->prompts.answer(ui::IDOK);
    shrink();
    // The count is 3 and includes the GIF, because without a folder not even a plain copy can be
    // made.
    EXPECT_EQ(messages(), (std::vector<std::string>{"Error : Couldn't create directory !", "3 files could not be shrunk"}));
    EXPECT_EQ(text("searchpath"), dir);
    EXPECT_FALSE(fs::exists(log)) << "no compressor was started";
    EXPECT_TRUE(c("Command10").enabled());
    EXPECT_EQ(text("Command8"), "...");
}

TEST_F(ToolsTest, FilesTheCompressorCouldNotShrinkAreCounted)
{
    const std::string dir = folder("photos");
    pictureFolder(dir, {"a.jpg", "b.jpg", "c.jpg", "d.gif"});
    struct Case {
        const char* compressor;  // "" for none at all
        const char* message;
    };
    // A non-zero exit code counts as a failure, as does a compressor that cannot be started; exit
    // 0 counts as success even though this stub leaves the file as it was. The GIF needs no
    // compressor, so the highest count is 3 of 4 files.
    const Case cases[] = {
        {"case \"$1\" in *b.jpg*) exit 3;; esac\nexit 0", "1 file could not be shrunk"},
        {"exit 1", "3 files could not be shrunk"},
        {"", "3 files could not be shrunk"},
    };
    for (const Case& k : cases) {
        // Clears what the previous case left behind. A remaining shrink folder would bring up the
        // message about the directory as well, which has no answer queued.
        fs::remove(program + "/Halvex");
        fs::remove_all(dir + "/LumeretShrink");
        if (*k.compressor)
            stub("Halvex", k.compressor);
        startOn(dir);
        h->prompts.clearTranscript();
        h->prompts.answer(ui::IDOK);
        shrink();
        EXPECT_EQ(messages(), std::vector<std::string>{k.message}) << k.compressor;
        EXPECT_EQ(text("Command8"), "optimise");
    }
}

TEST_F(ToolsTest, ACopyIsNeverLoadedWhileItsCompressorIsWritingIt)
{
    const std::string dir = folder("photos");
    pictureFolder(dir, {"a.jpg", "b.jpg"});
    slowCompressor();
    startOn(dir);
    h->prompts.answer(ui::IDOK);
    // Entry 1 is b.jpg, whose copy has zero bytes at this moment, so a view filled from that copy
    // could not show a picture.
    duringCompression(dir + "/LumeretShrink/b.jpg", [&] {
        selectEntry(1);  // e.g. the slideshow's step while the tool waits
        EXPECT_EQ(list().getCurSel(), 1) << "the half-written copy was loaded and failed";
        EXPECT_EQ(pictureSize("Picture2"), (ui::Size{800, 600}));
    });
    // Clicked directly, because shrink() would install its own hook in place of the one set above.
    ASSERT_TRUE(h->driver.click(*form, "Command10"));
    h->driver.eachPump(nullptr);
    // The expectations inside the hook count for something only if the hook's moment really came.
    EXPECT_TRUE(ran);
    EXPECT_EQ(messages().back(), "shrink files have been created");
}

TEST_F(ToolsTest, EndingTheProgramDuringAShrinkGivesTheCopiesTheirNamesBack)
{
    const std::string dir = folder("photos");
    pictureFolder(dir, {"a.JPG", "b.gif"});
    slowCompressor();
    startOn(dir);
    const std::string s = dir + "/LumeretShrink";
    // The lower-case name exists just while the compressor works on a.JPG, so waiting for it
    // places the quit between the two renames.
    duringCompression(s + "/a.jpg", [&] { h->driver.click(*form, "Command2"); });  // quit meanwhile
    h->driver.click(*form, "Command10");
    h->driver.eachPump(nullptr);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(h->app.quitting());
    EXPECT_TRUE(fs::exists(s + "/a.JPG"));
    EXPECT_FALSE(fs::exists(s + "/a.jpg"));
    int w = 0, hgt = 0;
    ASSERT_TRUE(lumeret::testing::pictureSize(s + "/a.JPG", w, hgt));
    // The width of the stub's picture shows that the compressor's result was kept and carried over
    // to the restored name.
    EXPECT_EQ(w, 32);
}

TEST_F(ToolsTest, TheCdListNamesTheFolderAndItsPicturesAndStartsThePackager)
{
    const std::string dir = folder("Pics");
    pictureFolder(dir, {"two.jpg", "one.gif"});
    const std::string packagerLog = root + "/packager.log";
    recordingStub("Rundleby", packagerLog);
    startOn(dir);
    ASSERT_TRUE(h->driver.click(*form, "Command13"));
    // The folder comes first, then the pictures in list order, each line ended by a carriage
    // return and a line feed.
    EXPECT_EQ(readFile(work + "/file_list.txt"), dir + "\r\none.gif\r\ntwo.jpg\r\n");
    EXPECT_FALSE(c("menuFrame").visible());
    ASSERT_TRUE(waitFor(packagerLog));
    // The log file can exist a moment before its line is complete, so a short pause precedes
    // reading it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(lines(packagerLog), std::vector<std::string>{"cwd=" + work + " args="});
    EXPECT_TRUE(h->prompts.transcript().size() == 1) << "only the folder dialog";
}

TEST_F(ToolsTest, APictureWhoseNameHoldsALineBreakIsLeftOutOfTheCdListAndCounted)
{
    const std::string dir = folder("Pics");
    pictureFolder(dir, {"one.jpg", "two\nlines.jpg", "three.jpg"});
    const std::string packagerLog = root + "/packager.log";
    recordingStub("Rundleby", packagerLog);
    startOn(dir);
    h->prompts.answer(ui::IDOK);
    ASSERT_TRUE(h->driver.click(*form, "Command13"));
    // The list holds one line for each picture, so a name with a line break would read as two
    // entries.
    EXPECT_EQ(readFile(work + "/file_list.txt"), dir + "\r\none.jpg\r\nthree.jpg\r\n");
    EXPECT_EQ(messages(), std::vector<std::string>{"1 picture was left out of file_list.txt: its name holds a line break."});
    EXPECT_TRUE(waitFor(packagerLog)) << "the packager still starts";
}

TEST_F(ToolsTest, AListFileThatCannotBeWrittenIsSaidAndThePackagerNotStarted)
{
    const std::string dir = folder("Pics");
    pictureFolder(dir, {"one.jpg", "two.jpg"});
    // A folder at the list's path makes opening the file for writing fail.
    folder("work/file_list.txt");  // a folder in the way
    const std::string packagerLog = root + "/packager.log";
    recordingStub("Rundleby", packagerLog);
    startOn(dir);
    h->prompts.answer(ui::IDOK);
    ASSERT_TRUE(h->driver.click(*form, "Command13"));
    EXPECT_EQ(messages(), std::vector<std::string>{"Error : Couldn't write file_list.txt !"});
    // Gives a packager started by mistake time to create its log; without the pause the check
    // could pass too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(packagerLog));
}

TEST_F(ToolsTest, AMissingPackagerIsSaid)
{
    const std::string dir = folder("Pics");
    pictureFolder(dir, {"one.jpg", "two.jpg"});
    // The stored setting replaces the packager's program name and is saved before the viewer
    // starts.
    shell::SaveSetting("Lumeret", "programs", "Rundleby", "no-such-packager-here");
    startOn(dir);
    h->prompts.answer(ui::IDOK);
    ASSERT_TRUE(h->driver.click(*form, "Command13"));
    EXPECT_EQ(messages(), std::vector<std::string>{"Error : Couldn't start no-such-packager-here !"});
    // The list is written before the start is tried: one line for the folder and two for the
    // pictures.
    EXPECT_EQ(lines(work + "/file_list.txt").size(), 3u);
}

}  // namespace
}  // namespace pavolin::testing
