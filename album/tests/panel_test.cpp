// The album panel: its controls and size options, album creation, the file list for the CD
// packager, the shell buttons, the outside programs and the help window's tools.
#include "panel_fixture.h"

#include "AheadOfTime.h"
#include "AlbumPanel.h"
#include "Form2.h"
#include "programs.h"

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace lumeret {
namespace {

using testing::Kind;
using testing::PanelTest;

// ---- the size table --------------------------------------------------------------------------

struct SizeCase {
    // Index of the size choice, handed to albumSizesFor as it stands. The row with -1 has no
    // button behind it and still yields a size, 1024 wide for a landscape picture.
    int option;
    int width, height;
    int newWidth, newHeight;
};

// A failed ASSERT_TRUE ends the whole test at that row, since w and h then hold no result worth
// comparing. The two EXPECT_EQ checks let the loop go on, so one run shows each wrong row with its
// option and source size.
TEST(AlbumSizes, EachOptionGivesTheTableSizesRoundedHalfToEven)
{
    // Landscape pictures fix the width and portraits the height, and the other side follows in
    // proportion. With option 1, 1200x1600 becomes 480 high and 1200 * 480 / 1600 = 360 wide. A
    // square takes the landscape rule, so 500x500 grows to 640x640 and is higher than a portrait
    // may get.
    const SizeCase cases[] = {
        {1, 1600, 1200, 640, 480},  // landscape to the width
        {1, 1200, 1600, 360, 480},  // portrait to the height
        {1, 400, 300, 640, 480},    // small pictures are enlarged
        {1, 500, 500, 640, 640},    // square counts as landscape
        {1, 1000, 999, 640, 639},   // 639.36
        {1, 1280, 961, 640, 480},   // 480.5: the even neighbour
        {1, 1280, 963, 640, 482},   // 481.5: the even neighbour
        {3, 1600, 1200, 268, 201},
        {3, 1200, 1600, 171, 228},
        {0, 1600, 1200, 800, 600},
        {2, 1200, 1600, 128, 171},  // 228 x 0.75 = 171
        {-1, 1600, 1200, 1024, 768},
    };
    for (const SizeCase& k : cases) {
        int w = 0;
        int h = 0;
        ASSERT_TRUE(albumPictureSize(k.width, k.height, albumSizesFor(k.option), w, h)) << k.width << "x" << k.height;
        EXPECT_EQ(w, k.newWidth) << "option " << k.option << ", " << k.width << "x" << k.height;
        EXPECT_EQ(h, k.newHeight) << "option " << k.option << ", " << k.width << "x" << k.height;
    }
    // Option 4 has no table row above because it asks for a plain copy. The flag is checked on
    // both sides of the border, with option 3 as the last one that resizes.
    EXPECT_TRUE(albumSizesFor(4).copyUnchanged);
    EXPECT_FALSE(albumSizesFor(3).copyUnchanged);
    int w = 0;
    int h = 0;
    EXPECT_FALSE(albumPictureSize(0, 0, albumSizesFor(1), w, h));
    EXPECT_FALSE(albumPictureSize(10, 40000, albumSizesFor(1), w, h)) << "taller than 16 bits";
    // With option 1 the portrait 1x1000 would be 480 high and 1 * 480 / 1000 = 0.48 wide. That
    // rounds to 0, and a picture without width can't be written, so the size is refused.
    EXPECT_FALSE(albumPictureSize(1, 1000, albumSizesFor(1), w, h)) << "a side that rounds to nothing";
}

// ---- the panel -------------------------------------------------------------------------------

TEST_F(PanelTest, ThePanelHoldsItsControlsAndMakeAlbumShowsAndHidesIt)
{
    // The folder gets pictures because a start where none are found shows a message first, and
    // that would need an answer queued before startOn.
    pictureFolder(work + "/photos", {"a.jpg", "b.jpg"});
    startOn(work + "/photos");
    EXPECT_FALSE(c("menuFrame").visible());
    EXPECT_EQ(text("Label2"), " Quorvane Morvane");
    EXPECT_EQ(text("Command10"), "create album");
    EXPECT_EQ(c("Command10").tooltip(), "resample graphics to 50% quality for distribution");
    EXPECT_EQ(c("Command17").tooltip(), "make html based album for mac / win / linux or web");
    EXPECT_EQ(c("Command16").tooltip(), "close menu");
    EXPECT_EQ(text("Option1", 3), "228x268 landscape pocket pc/palm");
    // Option 1 is chosen at the start. Tests that click no size rely on this when they expect 640
    // wide landscapes and 480 high portraits.
    EXPECT_EQ(form->get<ui::CheckBox>("Option1", 1).check(), 1);
    EXPECT_FALSE(c("albumName").visible());
    EXPECT_EQ(text("albumName"), "my album");

    ASSERT_TRUE(h->driver.click(*form, "Command23"));
    EXPECT_TRUE(c("menuFrame").visible());
    ASSERT_TRUE(h->driver.click(*form, "Command23"));
    EXPECT_FALSE(c("menuFrame").visible());
    // Command23 switches the panel over on each click, while Command16 is the close button. The
    // panel was just hidden, so it has to be opened again before Command16 has something to close.
    ASSERT_TRUE(h->driver.click(*form, "Command23"));
    ASSERT_TRUE(h->driver.click(*form, "Command16"));
    EXPECT_FALSE(c("menuFrame").visible());
}

TEST_F(PanelTest, OriginalSizeDisablesBothExportsAndAnotherSizeEnablesThem)
{
    pictureFolder(work + "/photos", {"a.jpg", "b.jpg"});
    startOn(work + "/photos");
    // panelClick opens the hidden panel before it clicks. At the second call the panel is already
    // visible, so it leaves Command23 alone; another click there would hide the panel again.
    ASSERT_TRUE(panelClick("Option1", 4));
    EXPECT_FALSE(c("Command13").enabled());
    EXPECT_FALSE(c("Command17").enabled());
    EXPECT_TRUE(c("Command18").enabled());
    ASSERT_TRUE(panelClick("Option1", 0));
    EXPECT_TRUE(c("Command13").enabled());
    EXPECT_TRUE(c("Command17").enabled());
}

// ---- album creation --------------------------------------------------------------------------

class CreateTest : public PanelTest {
protected:
    // Starts on a folder of the given pictures with all of them chosen.
    void startChosen(const std::string& dir)
    {
        // The form doesn't exist until startOn returns, so Command9, which chooses all listed
        // pictures, has to come after it.
        startOn(dir);
        h->driver.click(*form, "Command9");
    }
    // Runs "create album" answering the name prompt, then the messages with OK.
    void create(const std::string& name, int messages = 1)
    {
        // Answers are queued before the click because the whole creation, prompts included, runs
        // inside it. They are queued in the order the prompts appear, first the name and then the
        // messages. The parameter hides the fixture's messages() in this method.
        h->prompts.answerText(name);
        for (int k = 0; k < messages; ++k)
            h->prompts.answer(ui::IDOK);
        // A failed ASSERT in a helper returns from the helper alone, and the calling test carries
        // on with its own checks.
        ASSERT_TRUE(panelClick("Command10"));
    }
    // Returns false without a size failure when the picture can't be read. When it can, the
    // EXPECT_EQ lines report the actual sides and the result says whether both matched, so callers
    // wrap the call in EXPECT_TRUE to catch the unreadable case too.
    bool sizeOf(const std::string& path, int w, int h)
    {
        int aw = 0;
        int ah = 0;
        if (!testing::pictureSize(path, aw, ah))
            return false;
        EXPECT_EQ(aw, w) << path;
        EXPECT_EQ(ah, h) << path;
        return aw == w && ah == h;
    }
};

TEST_F(CreateTest, ChosenPicturesAreResizedOrCopiedAndTheWindowShowsTheAlbum)
{
    const std::string src = work + "/photos";
    fs::create_directories(src);
    testing::makePicture(src + "/big.jpg", 1600, 1200);
    testing::makePicture(src + "/tall.jpg", 1200, 1600);
    testing::makePicture(src + "/small.jpg", 400, 300);
    testing::makePicture(src + "/square.bmp", 500, 500, Kind::Bmp);
    testing::makePicture(src + "/UP.JPEG", 1000, 999);
    // A GIF is copied as it is whatever size is chosen. At 64x48 it would come out at 640x480 if
    // it were resized, so the byte comparison further down tells the two paths apart.
    testing::makePicture(src + "/anim.gif", 64, 48, Kind::Gif);
    startChosen(src);

    std::set<std::string> captions;
    // The progress captions exist only while the click is running, and by its return the button
    // reads "create album" again. The hook therefore collects them from inside, at each pump, and
    // the set drops repeats. It must be installed before create.
    h->driver.eachPump([&](std::int64_t) { captions.insert(text("Command10")); });
    create("holiday");

    const std::string album = albumFolder("holiday");
    EXPECT_TRUE(sizeOf(album + "/big.jpg", 640, 480));
    EXPECT_TRUE(sizeOf(album + "/tall.jpg", 360, 480));
    EXPECT_TRUE(sizeOf(album + "/small.jpg", 640, 480));
    EXPECT_TRUE(sizeOf(album + "/square.bmp", 640, 640));
    // The ending is matched without regard to case, so UP.JPEG is resized like the others: 999 *
    // 640 / 1000 = 639.36, which rounds to 639.
    EXPECT_TRUE(sizeOf(album + "/UP.JPEG", 640, 639));
    EXPECT_EQ(testing::readFile(album + "/anim.gif"), testing::readFile(src + "/anim.gif"));

    // The input box and the closing message.
    const auto& t = h->prompts.transcript();
    // Stops the test before t[0] is read from a transcript that may be empty.
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[0].kind, ui::PromptRecord::Input);
    EXPECT_EQ(t[0].text, "Please provide a name for your album");
    EXPECT_EQ(t[0].caption, "Name your album");
    EXPECT_EQ(t[0].initial, "my album");
    EXPECT_EQ(h->prompts.last().text, "album files have been created, now you can export a windows or web album");

    // Progress, then the panel back as it was.
    for (int i = 1; i <= 6; ++i)
        EXPECT_TRUE(captions.count("working: " + std::to_string(i) + " of 6")) << i;
    EXPECT_EQ(text("Command10"), "create album");
    EXPECT_TRUE(c("Command10").enabled());
    EXPECT_TRUE(c("menuFrame").enabled());

    // The main window now shows the album.
    EXPECT_EQ(text("albumName"), "holiday");
    EXPECT_EQ(text("albumpath"), album);
    EXPECT_EQ(text("searchpath"), album);
    EXPECT_EQ(form->Dir1->path(), album);
    // The list is sorted without regard to case. A plain byte order would put UP.JPEG first, as
    // capitals come before small letters.
    EXPECT_EQ(entries("List1"), (std::vector<std::string>{"anim.gif", "big.jpg", "small.jpg", "square.bmp", "tall.jpg", "UP.JPEG"}));
}

TEST_F(CreateTest, OnlyChosenPicturesGoAndOriginalSizeCopiesThemUnchanged)
{
    const std::string src = work + "/photos";
    fs::create_directories(src);
    testing::makePicture(src + "/a.jpg", 1600, 1200);
    testing::makePicture(src + "/b.jpg", 1600, 1200);
    testing::makePicture(src + "/c.jpg", 1600, 1200);
    startOn(src);
    // The selectimage index follows the order of the list, so 0 and 2 choose a.jpg and c.jpg and
    // leave b.jpg out.
    h->driver.click(*form, "selectimage", 0);
    h->driver.click(*form, "selectimage", 2);
    ASSERT_TRUE(panelClick("Option1", 4));
    create("originals");
    const std::string album = albumFolder("originals");
    // At 1600x1200 these pictures would shrink under the size chosen at the start, so equal bytes
    // prove that option 4 took the copying path.
    EXPECT_EQ(testing::readFile(album + "/a.jpg"), testing::readFile(src + "/a.jpg"));
    EXPECT_EQ(testing::readFile(album + "/c.jpg"), testing::readFile(src + "/c.jpg"));
    EXPECT_FALSE(fs::exists(album + "/b.jpg"));
}

TEST_F(CreateTest, AnExistingAlbumIsReusedAndItsOtherFilesStay)
{
    const std::string src = work + "/photos";
    pictureFolder(src, {"a.jpg", "b.jpg"}, 1600, 1200);
    const std::string album = albumFolder("holiday");
    fs::create_directories(album);
    testing::writeFile(album + "/notes.txt", "mine");
    // The album already holds a picture with the same name but another size. Finding 640x480
    // afterwards shows that it was replaced, not kept or skipped.
    testing::makePicture(album + "/a.jpg", 50, 50);
    startChosen(src);
    create("holiday");
    EXPECT_TRUE(sizeOf(album + "/a.jpg", 640, 480));
    EXPECT_EQ(testing::readFile(album + "/notes.txt"), "mine");
    EXPECT_EQ(messages().back(), "album files have been created, now you can export a windows or web album");
}

TEST_F(CreateTest, NoChosenPictureMakesAnEmptyAlbumAndTheWindowMovesToIt)
{
    pictureFolder(work + "/photos", {"a.jpg", "b.jpg"});
    // Uses startOn and not startChosen, so that nothing is chosen when the album is made.
    startOn(work + "/photos");
    // The empty album has no pictures, so the listing says so before the closing message.
    create("empty", 2);
    EXPECT_TRUE(fs::is_directory(albumFolder("empty")));
    EXPECT_TRUE(fs::is_empty(albumFolder("empty")));
    EXPECT_EQ(form->Dir1->path(), albumFolder("empty"));
    const auto said = messages();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0], "No graphic files found in " + program + "/images");
    EXPECT_EQ(said[1], "album files have been created, now you can export a windows or web album");
}

TEST_F(CreateTest, PicturesThatCannotBeWrittenAreCountedInTheClosingMessage)
{
    const std::string src = work + "/photos";
    pictureFolder(src, {"a.jpg", "c.jpg"});
    // The ending gets this file listed and chosen, but its content can't be read as a picture. It
    // therefore counts among the 3 chosen and is the 1 that fails, without stopping the run or
    // dropping the usual closing text.
    testing::writeFile(src + "/b.jpg", "not a picture");
    startChosen(src);
    create("mixed");
    EXPECT_TRUE(fs::exists(albumFolder("mixed") + "/a.jpg"));
    EXPECT_FALSE(fs::exists(albumFolder("mixed") + "/b.jpg"));
    EXPECT_EQ(messages().back(), "album files have been created, now you can export a windows or web album\n"
                                 "1 of the 3 chosen pictures could not be written.");
}

TEST_F(CreateTest, PicturesWithNamesAsLongAsTheFolderAllowsGoIntoTheAlbumLikeAnyOther)
{
    // 255 bytes is the longest name the folder takes: the album's working files must fit
    // whatever the picture is called. One resized JPEG and bitmap, one copied GIF, and a JPEG
    // whose name ends in two-byte characters where a cut would fall.
    const std::string src = work + "/photos";
    // Lengths are in bytes. The first name is 251 times j plus the 4 bytes of ".jpg". In the last,
    // 250 - 4 = 246 bytes are filled exactly by 123 two-byte characters, so no x is added and the
    // character borders run right up to the ending.
    const std::vector<std::string> names = {named(255, "j", ".jpg"), named(255, "b", ".bmp"),
                                            named(255, "g", ".gif"), named(250, "\xC3\xA9", ".jpg")};
    pictureFolder(src, names, 800, 600);
    startChosen(src);
    create("long names");
    EXPECT_EQ(messages().back(), "album files have been created, now you can export a windows or web album");
    const std::string album = albumFolder("long names");
    EXPECT_TRUE(sizeOf(album + "/" + names[0], 640, 480));
    EXPECT_TRUE(sizeOf(album + "/" + names[1], 640, 480));
    EXPECT_EQ(testing::readFile(album + "/" + names[2]), testing::readFile(src + "/" + names[2]));
    EXPECT_TRUE(sizeOf(album + "/" + names[3], 640, 480));
    // Working files are recognised by a leading dot. None may remain once the album is finished,
    // neither after a resize nor after a copy.
    for (const auto& entry : fs::directory_iterator(album)) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(name[0], '.') << "a working file is left: " << name;
    }
}

TEST_F(CreateTest, PicturesScaledAheadOnWorkersComeOutByteForByteAsInASequentialRun)
{
    const std::string src = work + "/photos";
    fs::create_directories(src);
    // Each picture gets its own size and colours, from 900x700 for k = 0 to 1085x585 for k = 5. If
    // results were swapped between workers, the bytes under a name would differ.
    for (int k = 0; k < 6; ++k)
        testing::makePicture(src + "/p" + std::to_string(k) + ".jpg", 900 + 37 * k, 700 - 23 * k, Kind::Jpeg,
                             testing::Paint{0x102030u * (k + 1), 0xF0E0D0u - 0x010203u * k});
    testing::makePicture(src + "/tall.JPEG", 300, 500);
    testing::makePicture(src + "/square.bmp", 120, 120, Kind::Bmp);
    testing::makePicture(src + "/still.gif", 64, 48, Kind::Gif);
    startChosen(src);

    AheadOfTime::instance().setEnabled(true);
    create("ahead");
    // The first run moved the window to the new album. Without going back and choosing again, the
    // second run would read the already resized pictures and not the sources.
    form->Dir1->setPath(src);
    h->driver.click(*form, "Command9");
    AheadOfTime::instance().setEnabled(false);
    create("sequential");
    // The switch belongs to a shared instance and outlives this test, so it is turned on again for
    // those that follow.
    AheadOfTime::instance().setEnabled(true);

    size_t compared = 0;
    for (const auto& entry : fs::directory_iterator(src)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".ptn" || entry.path().extension() == ".ppv")
            continue;
        const std::string ahead = testing::readFile(albumFolder("ahead") + "/" + name);
        // Two empty contents would compare as equal, so emptiness is ruled out first.
        EXPECT_FALSE(ahead.empty()) << name;
        // Compared inside EXPECT_TRUE so that a mismatch prints the name and not two whole binary
        // pictures.
        EXPECT_TRUE(ahead == testing::readFile(albumFolder("sequential") + "/" + name)) << name;
        ++compared;
    }
    // Six numbered pictures plus tall.JPEG, square.bmp and still.gif make 9. The count keeps the
    // test from passing when the loop skipped or missed some.
    EXPECT_EQ(compared, 9u);
}

TEST_F(CreateTest, QuittingDuringCreationEndsItWithoutTheClosingMessage)
{
    const std::string src = work + "/photos";
    pictureFolder(src, {"a.jpg", "b.jpg", "c.jpg"});
    startChosen(src);
    // Quits from inside the running creation. The caption reads "working: 2 of 3" once a.jpg is
    // done and before b.jpg is written, which is why the first exists afterwards and the second
    // doesn't.
    h->driver.eachPump([&](std::int64_t) {
        if (text("Command10") == "working: 2 of 3")
            h->driver.click(*form, "Command2");
    });
    // create isn't used here because it would also queue an OK for a closing message that doesn't
    // come after quitting.
    h->prompts.answerText("partial");
    ASSERT_TRUE(panelClick("Command10"));
    EXPECT_TRUE(h->app.quitting());
    EXPECT_TRUE(fs::exists(albumFolder("partial") + "/a.jpg"));
    EXPECT_FALSE(fs::exists(albumFolder("partial") + "/b.jpg"));
    EXPECT_EQ(messages().size(), 0u);
}

TEST_F(CreateTest, CancelOrAnEmptyNameChangesNothing)
{
    pictureFolder(work + "/photos", {"a.jpg", "b.jpg"});
    startChosen(work + "/photos");
    h->prompts.answerCancel();
    ASSERT_TRUE(panelClick("Command10"));
    h->prompts.answerText("");
    // The panel is still open from the first attempt, so the button can be clicked directly.
    ASSERT_TRUE(h->driver.click(*form, "Command10"));
    // Two input boxes and nothing else: neither cancelling nor an empty name brings up a message.
    EXPECT_EQ(h->prompts.transcript().size(), 2u);
    EXPECT_EQ(text("albumName"), "my album");
    EXPECT_EQ(text("searchpath"), work + "/photos");
    EXPECT_TRUE(fs::is_directory(pictures + "/Albums")) << "the album root is made first all the same";
    EXPECT_TRUE(fs::is_empty(pictures + "/Albums"));
}

TEST_F(CreateTest, ANameThatIsNotOneFolderIsRefusedWithAMessage)
{
    pictureFolder(work + "/photos", {"a.jpg", "b.jpg"});
    startChosen(work + "/photos");
    // One name would need a nested folder, and the other two point at the parent of the album root
    // and at the root itself. All are refused before a folder is made, so not even "trips" is left
    // behind.
    for (const std::string name : {"trips/2004", "..", "."}) {
        h->prompts.answerText(name);
        h->prompts.answer(ui::IDOK);
        ASSERT_TRUE(panelClick("Command10"));
        EXPECT_EQ(messages().back(), "The album folder can't be created: " + albumFolder(name)) << name;
        EXPECT_EQ(text("searchpath"), work + "/photos") << name;
    }
    EXPECT_TRUE(fs::is_empty(pictures + "/Albums"));
    EXPECT_EQ(text("Command10"), "create album");
}

// ---- the Windows album file list ---------------------------------------------------------------

TEST_F(PanelTest, APictureWhoseNameHoldsALineBreakIsLeftOutOfTheListAndCounted)
{
    // The list holds one name per line, ended by CR LF. A line feed or a carriage return inside a
    // name would split it into two false entries, so both kinds are tried and both are counted.
    const std::string src = work + "/photos";
    pictureFolder(src, {"a.jpg", "b\nc.jpg", "d\r.jpg", "e.jpg"});
    stub("Rundleby");
    startOn(src);
    h->prompts.answerText("holiday");
    h->prompts.answer(ui::IDOK);
    ASSERT_TRUE(panelClick("Command13"));
    EXPECT_EQ(testing::readFile(work + "/file_list.txt"), albumFolder("holiday") + "/\r\na.jpg\r\ne.jpg\r\n");
    EXPECT_EQ(messages(), std::vector<std::string>{"2 pictures were left out of file_list.txt: their names hold a line break."});
    EXPECT_EQ(stubs->waitFor(1).size(), 1u) << "the packager still starts";
}

TEST_F(PanelTest, AnAlbumFolderWhoseNameHoldsALineBreakGivesNoList)
{
    pictureFolder(work + "/photos", {"a.jpg"});
    stub("Rundleby");
    startOn(work + "/photos");
    // The album folder is the first line of the list. If that line would break, no entry below it
    // could be placed, so the export gives up before writing the list or starting the packager.
    h->prompts.answerText("two\nlines");
    h->prompts.answer(ui::IDOK);
    ASSERT_TRUE(panelClick("Command13"));
    EXPECT_EQ(messages(), std::vector<std::string>{"The file list can't be written: file_list.txt"});
    EXPECT_FALSE(fs::exists(work + "/file_list.txt"));
    EXPECT_TRUE(stubs->calls().empty());
}

TEST_F(PanelTest, ExportWindowsAlbumWritesTheListAndStartsThePackagerInTheWorkingFolder)
{
    const std::string src = work + "/photos";
    // Made out of order on purpose: the list below comes out sorted by name. The entries are taken
    // from the folder shown in the window, as the album "holiday" was never created here.
    pictureFolder(src, {"c.jpg", "a.jpg", "b.gif"});
    stub("Rundleby");
    startOn(src);
    h->prompts.answerText("holiday");
    ASSERT_TRUE(panelClick("Command13"));
    EXPECT_EQ(h->prompts.last().text, "which album do you want to export");
    EXPECT_EQ(h->prompts.last().caption, "Name your album");
    EXPECT_EQ(testing::readFile(work + "/file_list.txt"), albumFolder("holiday") + "/\r\na.jpg\r\nb.gif\r\nc.jpg\r\n");
    // The packager runs as a program of its own, so its start may be logged after the click
    // returns. waitFor allows for that delay.
    const auto calls = stubs->waitFor(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, "Rundleby");
    // The packager gets no arguments. It can find file_list.txt only because it starts in the
    // folder where the list was written.
    EXPECT_EQ(calls[0].cwd, work);
    EXPECT_TRUE(calls[0].args.empty());
    EXPECT_EQ(text("searchpath"), src) << "the export leaves the current folder";
}

TEST_F(PanelTest, AnEmptyListStillGivesTheFolderLineAndStartsTheConfiguredPackager)
{
    // Replaces the default packager, Rundleby. It is stored before the window starts, and only a
    // stub named cdmaker exists, so the logged name shows that the setting was used.
    shell::SaveSetting("Lumeret", "programs", "packager", "cdmaker");
    stub("cdmaker");
    h->prompts.answer(ui::IDOK);  // no pictures anywhere
    startOn(work);
    h->prompts.answerText("empty");
    ASSERT_TRUE(panelClick("Command13"));
    EXPECT_EQ(testing::readFile(work + "/file_list.txt"), albumFolder("empty") + "/\r\n");
    const auto calls = stubs->waitFor(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, "cdmaker");
}

TEST_F(PanelTest, AMissingPackagerIsNamedInAMessageAndAnUnwritableListIsReported)
{
    pictureFolder(work + "/photos", {"a.jpg", "b.jpg"});
    startOn(work + "/photos");
    h->prompts.answerText("holiday");
    h->prompts.answer(ui::IDOK);
    ASSERT_TRUE(panelClick("Command13"));
    EXPECT_EQ(messages().back(), "The program Rundleby can't be found.");

    // A working folder that cannot take the list: the old list stays and nothing starts.
    stub("Rundleby");
    // The list from an earlier export may stand here, and a folder can't be created where a file
    // already has the name.
    fs::remove(work + "/file_list.txt");
    fs::create_directories(work + "/file_list.txt");  // a folder in the way of the rename
    h->prompts.answerText("holiday");
    h->prompts.answer(ui::IDOK);
    ASSERT_TRUE(h->driver.click(*form, "Command13"));
    EXPECT_EQ(messages().back(), "The file list can't be written: file_list.txt");
    EXPECT_TRUE(stubs->calls().empty());
}

// ---- shell buttons and outside programs ----------------------------------------------------------

TEST_F(PanelTest, EachShellButtonHandsItsTargetToTheOpenerInTheRootFolder)
{
    // A name with a slash is used as a full path, so this stub lies outside the program folder.
    // LUMERET_OPENER must point to it before the first button is clicked.
    const std::string opener = stub(root + "/opener");
    ::setenv("LUMERET_OPENER", opener.c_str(), 1);
    shell::SaveSetting("Lumeret", "web", "makerSite", "https://maker.example.net");
    shell::SaveSetting("Lumeret", "web", "partnerSite", "https://partner.example.net");
    const std::string src = work + "/photos";
    pictureFolder(src, {"a.jpg", "b.jpg"});
    startOn(src);

    // Command11 hands over the folder being shown. The others build their address from the stored
    // site by adding a path, or just a slash for Picture3.
    const std::pair<const char*, std::string> cases[] = {
        {"Command11", src},
        {"Command12", "https://maker.example.net/Lumeret/"},
        {"Picture3", "https://partner.example.net/"},
        {"Picture5", "https://maker.example.net/Lumeret/"},
        {"Picture6", "https://maker.example.net/Lumeret/index.html"},
    };
    size_t n = 0;
    for (const auto& [button, target] : cases) {
        // Command11 sits on the album panel, which has to be open, while the others are clicked on
        // the window itself.
        ASSERT_TRUE(std::string(button) == "Command11" ? panelClick(button) : h->driver.click(*form, button)) << button;
        // The log grows over the whole loop, so the count waited for goes up by one per button and
        // the newest call is the last entry.
        const auto calls = stubs->waitFor(++n);
        ASSERT_EQ(calls.size(), n) << button;
        EXPECT_EQ(calls.back().args, std::vector<std::string>{target}) << button;
        EXPECT_EQ(calls.back().cwd, "/") << button;
    }
}

TEST_F(PanelTest, TheHelpProgramStartsFromTheHelpFolderInTheRootFolderOrIsNamedWhenMissing)
{
    pictureFolder(work + "/photos", {"a.jpg", "b.jpg"});
    startOn(work + "/photos");
    h->prompts.answer(ui::IDOK);
    ASSERT_TRUE(h->driver.click(*form, "Command19"));
    EXPECT_EQ(messages().back(), "The program " + program + "/help/Pemrik can't be found.");

    fs::create_directories(program + "/help");
    // The window stays open between the two clicks, which shows that the program is looked up at
    // each click and not once at the start.
    stub(program + "/help/Pemrik");
    ASSERT_TRUE(h->driver.click(*form, "Command19"));
    const auto calls = stubs->waitFor(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, "Pemrik");
    EXPECT_EQ(calls[0].cwd, "/");
}

// ---- the help window's tools -----------------------------------------------------------------------

TEST_F(PanelTest, ShrinkjpgsStartsTheCompressorForEachJpegWithThePathTwice)
{
    const std::string src = work + "/photos";
    pictureFolder(src, {"a.jpg", "b.JPEG", "c.gif"});
    stub("Halvex");
    startOn(src);
    // Refers to the main form, so it must go first. As a local it is destroyed when the test body
    // ends, before TearDown resets the form.
    Form2 help(h->app, *form);
    EXPECT_EQ(help.caption(), "Menu / Help");
    EXPECT_NE(help.Text1->text().find("* Step 1: locate image folder"), std::string::npos);
    EXPECT_NE(help.Text1->text().find("Step4: "), std::string::npos);

    h->prompts.answer(ui::IDNO);
    EXPECT_EQ(help.shrinkjpgs(), 0);
    EXPECT_EQ(h->prompts.last().text, "Compress your graphic (jpg) files and overwrite them with 50% size?");
    EXPECT_EQ(h->prompts.last().buttons, ui::Buttons::YesNo);

    h->prompts.answer(ui::IDYES);
    // The result is the number of compressors started: a.jpg and b.JPEG count, c.gif is passed
    // over. The "no" above gave 0.
    EXPECT_EQ(help.shrinkjpgs(), 2);
    auto calls = stubs->waitFor(2);
    ASSERT_EQ(calls.size(), 2u);
    // The two compressors run side by side and may log in either order, so their arguments are
    // compared as a set. Each gets a single argument, the path twice with a star between.
    std::set<std::vector<std::string>> args;
    for (const auto& call : calls) {
        EXPECT_EQ(call.program, "Halvex");
        args.insert(call.args);
    }
    EXPECT_EQ(args, (std::set<std::vector<std::string>>{{src + "/a.jpg*" + src + "/a.jpg"},
                                                        {src + "/b.JPEG*" + src + "/b.JPEG"}}));
}

TEST_F(PanelTest, ShrinkjpgsWithoutTheCompressorSaysSoOnceAndOpenexplorerOpensTheFolder)
{
    const std::string src = work + "/photos";
    pictureFolder(src, {"a.jpg", "b.jpg"});
    const std::string opener = stub(root + "/opener");
    ::setenv("LUMERET_OPENER", opener.c_str(), 1);
    startOn(src);
    Form2 help(h->app, *form);
    h->prompts.answer(ui::IDYES);
    // One OK is queued although the folder holds two JPEGs: the missing program is reported once
    // for the whole run, not once per picture.
    h->prompts.answer(ui::IDOK);
    EXPECT_EQ(help.shrinkjpgs(), 0);
    EXPECT_EQ(messages().back(), "The program Halvex can't be found.");

    help.openexplorer();
    const auto calls = stubs->waitFor(1);
    // A single call in the log, the opener's, also confirms that the failed compression started
    // nothing.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, std::vector<std::string>{src});
}

}  // namespace
}  // namespace lumeret
