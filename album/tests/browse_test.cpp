// The album window on the headless window model: start-up, folders and listing, the thumbnail
// page and its cache files, the picture view and stepping, rotation, slideshow and dragging.
#include "picture_test_support.h"

#include "AheadOfTime.h"
#include "Form1.h"
#include "JpegHeader.h"
#include "jpeg_samples.h"
#include "shell/shell.h"
#include "ui/gtest_support.h"
#include "ui/headless.h"
#include "gdi/gdi.h"
#include "gdi/pixel_budget.h"
#include "testsupport/OrdinaryUser.h"

#include <turbojpeg.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <filesystem>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tuple>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// FreeImage's JPEG writer loses its row buffer when a write fails part way (its library's
// error exit); what it allocates during such a save is not reported.
#define KELD_IGNORE_LEAKS_BEGIN() __lsan_disable()
#define KELD_IGNORE_LEAKS_END() __lsan_enable()
#else
// Without AddressSanitizer both macros expand to nothing, so the test that uses them reads the
// same in either build.
#define KELD_IGNORE_LEAKS_BEGIN()
#define KELD_IGNORE_LEAKS_END()
#endif

namespace fs = std::filesystem;

namespace lumeret {
namespace {

using testing::Kind;
using testing::Paint;

// Counts the page fills and keeps the window's steps reachable.
class CountingForm : public Form1 {
public:
    using Form1::Form1;
    // Counts before it passes the call on, so a fill that an exception cuts short is counted as
    // well.
    void makepagethumbs() override
    {
        ++fills;
        if (app().quitting())
            ++stepsAfterQuit;
        Form1::makepagethumbs();
    }
    void loadpic() override
    {
        if (app().quitting())
            ++stepsAfterQuit;
        Form1::loadpic();
    }
    int fills = 0;
    // Page fills and picture loads that began while the application was already quitting. It stays
    // 0 when a quit unwinds the running step instead of letting it go on to the next one.
    int stepsAfterQuit = 0;
};

// Gives each test the folders of testing::World, a headless application in h and, after start, one
// window in form. The window reads folders and settings while it loads, so a test writes its
// pictures, settings and expected prompt answers first and calls start or startOn afterwards.
class AlbumTest : public testing::World {
protected:
    void SetUp() override
    {
        World::SetUp();
        h = std::make_unique<ui::Headless>();
        ui::reportFailuresToGTest(h->app);
    }
    void TearDown() override
    {
        // The window was built on h->app, so it has to go before h does. World is taken down last,
        // when nothing is left that could still use its folders.
        form.reset();
        h.reset();
        World::TearDown();
    }

    // Starts the window (Form_Load) and lets the start-up finish.
    CountingForm& start()
    {
        // A test may start a second window: the new one is constructed first, the assignment then
        // destroys the old one, and after that the new one loads.
        form = std::make_unique<CountingForm>(h->app);
        form->load();
        return *form;
    }

    // An index picks one member of a control array such as "preview" or "selectimage"; -1 stands
    // for a control that is not part of an array.
    ui::Control& c(const std::string& name, int index = -1) { return h->driver.control(*form, name, index); }
    ui::ListBox& list(const std::string& name) { return form->get<ui::ListBox>(name); }
    std::vector<std::string> entries(const std::string& name)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list(name).count(); ++i)
            out.push_back(list(name).getText(i));
        return out;
    }
    std::string text(const std::string& name) { return c(name).text(); }
    bool slotShown(int k) { return c("preview", k).visible(); }
    // Counts visible slots among the indexes 0 to 21 without looking at their order. That the
    // shown slots are the first ones, with the right pictures, is checked by the tooltips in
    // AlbumPaging.
    int shownSlots()
    {
        int n = 0;
        for (int k = 0; k < 22; ++k)
            n += slotShown(k) ? 1 : 0;
        return n;
    }
    // The size of the view's drawing surface in pixels; the rectangles that the layout tests read
    // through rect() are in twips.
    ui::Size viewPixels() { return form->get<ui::PictureBox>("Picture2").pixelSize(); }
    static std::vector<std::string> names(int n) { return testing::pictureNames(n); }
    // A folder of n small pictures stored as the last folder, and the window started on it.
    CountingForm& startOn(const std::string& dir)
    {
        // Stores the path and nothing else. The window finds it in the settings while loading, so
        // the pictures must already lie in dir.
        shell::SaveSetting("Lumeret", "sourcedir", "path", dir);
        return start();
    }

    // Declared before form: members are destroyed in reverse order, so the window goes first even
    // where TearDown did not run.
    std::unique_ptr<ui::Headless> h;
    std::unique_ptr<CountingForm> form;
};

// The names in a folder that begin with a dot: working files a write left behind.
std::vector<std::string> hiddenNames(const std::string& dir)
{
    std::vector<std::string> out;
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // test for a leading dot. The iterator leaves out "." and "..", so an empty result means that
    // no working file stayed behind.
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind('.', 0) == 0)
            out.push_back(entry.path().filename().string());
    return out;
}

// ---- start-up ----------------------------------------------------------------------------

TEST_F(AlbumTest, FirstStartFallsBackToTheProgramsImagesFolderAndStoresNothing)
{
    // No folder has been stored yet, so the listing ends in the program's images folder. That
    // fallback is not a choice of the user: both settings must still be empty afterwards, and
    // nothing may have been asked.
    pictureFolder(program + "/images", {"one.jpg", "two.jpg"});
    start();
    EXPECT_EQ(text("searchpath"), program + "/images");
    EXPECT_EQ(entries("List1"), (std::vector<std::string>{"one.jpg", "two.jpg"}));
    EXPECT_EQ(list("List1").getCurSel(), 0);
    EXPECT_EQ(text("filename"), "one.jpg");
    EXPECT_EQ(form->showState(), ui::ShowState::Maximized);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(shell::GetSetting("Lumeret", "sourcedir", "path"), "");
    EXPECT_EQ(shell::GetSetting("Lumeret", "sourcedir", "drive"), "");
    EXPECT_TRUE(h->prompts.transcript().empty());
}

TEST_F(AlbumTest, WithoutPicturesADriveHoldingTheMarkerIsListed)
{
    // The test puts no picture into the program's images folder, so the mounted drive with the
    // marker file at its top is what start-up can find. The mount is named relative to root, hence
    // the full path in cd.
    mounts({"/", "media/cd"});
    const std::string cd = root + "/media/cd";
    testing::writeFile(cd + "/Lumeret.exe", "marker");
    pictureFolder(cd, {"x.jpg"});
    start();
    EXPECT_EQ(text("searchpath"), cd);
    EXPECT_EQ(entries("List1"), std::vector<std::string>{"x.jpg"});
    EXPECT_EQ(entries("List2"), std::vector<std::string>{"x.jpg"});
}

TEST_F(AlbumTest, NoPicturesAnywhereNamesTheFolderLastTried)
{
    // The message appears while start is still running, so its answer must be waiting beforehand.
    // Exactly one message is expected, and it names the last folder tried, not the first.
    h->prompts.answer(ui::IDOK);
    start();
    ASSERT_EQ(h->prompts.transcript().size(), 1u);
    EXPECT_EQ(h->prompts.last().text, "No graphic files found in " + program + "/images");
    EXPECT_EQ(list("List1").count(), 0);
    EXPECT_EQ(shownSlots(), 0);
}

TEST_F(AlbumTest, AStoredFolderIsListedTwiceAndWrittenBackOnceShown)
{
    const std::string dir = folder("photos");
    pictureFolder(dir, {"a.jpg", "b.jpg"});
    CountingForm& w = startOn(dir);
    EXPECT_EQ(text("searchpath"), dir);
    EXPECT_EQ(form->get<ui::FolderList>("Dir1").path(), dir);
    EXPECT_EQ(w.fills, 2);  // once from the folder list's change, once at the end of start-up
    EXPECT_EQ(shell::GetSetting("Lumeret", "sourcedir", "path"), dir);
    EXPECT_EQ(shownSlots(), 2);
}

TEST_F(AlbumTest, ADeletedStoredFolderFallsBackAndWritesNothing)
{
    // The two views of the folder part here: the pictures come from the images folder while the
    // folder list stands on the work folder. The stored path is left alone, so a folder that comes
    // back is found again by a later start.
    pictureFolder(program + "/images", {"one.jpg", "two.jpg"});
    startOn(root + "/gone");
    EXPECT_EQ(text("searchpath"), program + "/images");
    EXPECT_EQ(form->get<ui::FolderList>("Dir1").path(), work);
    EXPECT_EQ(shell::GetSetting("Lumeret", "sourcedir", "path"), root + "/gone");
}

// ---- listing and folders -------------------------------------------------------------------

TEST_F(AlbumTest, ListsBothListsInSortedOrderIncludingAFolderNamedLikeAPicture)
{
    // The files are made out of order to show the sorting. c.JPEG counts in spite of its capitals,
    // the folder trip.jpg is listed because its name alone decides, and notes.txt stays out.
    const std::string dir = folder("mixed");
    pictureFolder(dir, {"b.gif", "A.jpg", "c.JPEG"});
    fs::create_directories(dir + "/trip.jpg");
    testing::writeFile(dir + "/notes.txt", "x");
    startOn(dir);
    const std::vector<std::string> expected{"A.jpg", "b.gif", "c.JPEG", "trip.jpg"};
    EXPECT_EQ(entries("List1"), expected);
    EXPECT_EQ(entries("List2"), expected);
}

TEST_F(AlbumTest, OnePictureNeedsNoFallback)
{
    // One entry is the smallest list that counts as found. The images folder holds a picture as
    // well, so a needless fallback would show up as other.jpg.
    const std::string dir = folder("single");
    pictureFolder(dir, {"only.jpg"});
    pictureFolder(program + "/images", {"other.jpg"});
    startOn(dir);
    EXPECT_EQ(text("searchpath"), dir);
    EXPECT_EQ(entries("List1"), std::vector<std::string>{"only.jpg"});
}

TEST_F(AlbumTest, MoreAndLessToggleTheFolderListsWidth)
{
    pictureFolder(program + "/images", {"one.jpg", "two.jpg"});
    start();
    // The caption names what the next click will do: "Less <<" while both lists are 5000 wide,
    // "More >>" while they are 1575 wide. The second click must restore the first state exactly.
    ASSERT_TRUE(h->driver.click(*form, "Command22"));
    EXPECT_EQ(text("Command22"), "Less <<");
    EXPECT_EQ(c("Dir1").rect().w, 5000);
    EXPECT_EQ(c("Drive1").rect().w, 5000);
    ASSERT_TRUE(h->driver.click(*form, "Command22"));
    EXPECT_EQ(text("Command22"), "More >>");
    EXPECT_EQ(c("Dir1").rect().w, 1575);
    EXPECT_EQ(c("Drive1").rect().w, 1575);
}

TEST_F(AlbumTest, TheFolderDialogsCancelChangesNothingAndAChoiceIsShown)
{
    const std::string dir = folder("photos");
    pictureFolder(dir, {"a.jpg", "b.jpg"});
    const std::string other = folder("other");
    pictureFolder(other, {"x.jpg", "y.jpg", "z.jpg"});
    startOn(dir);
    // Cancel must leave path and list as they were. The checks of the prompt's kind and caption
    // show that the dialog really came up, so an unchanged list cannot come from a change() that
    // did nothing.
    h->prompts.answerCancel();
    form->change();
    EXPECT_EQ(h->prompts.last().kind, ui::PromptRecord::Folder);
    EXPECT_EQ(h->prompts.last().caption, "Select A Directory");
    EXPECT_EQ(text("searchpath"), dir);
    EXPECT_EQ(list("List1").count(), 2);

    h->prompts.answerFolder(other);
    form->change();
    EXPECT_EQ(text("searchpath"), other);
    EXPECT_EQ(entries("List1"), (std::vector<std::string>{"x.jpg", "y.jpg", "z.jpg"}));
    EXPECT_EQ(shell::GetSetting("Lumeret", "sourcedir", "path"), dir);  // the dialog stores nothing
}

TEST_F(AlbumTest, OpeningAFolderAndPickingADriveWriteTheSettings)
{
    // Picking a drive sets off a chain: the drive is stored, the folder list moves to the top of
    // the drive, and that move stores the path and lists the pictures. The checks after the
    // selection follow this chain link by link.
    mounts({"/", "media/usb"});
    const std::string usb = root + "/media/usb";
    pictureFolder(usb, {"u1.jpg", "u2.jpg"});
    const std::string dir = folder("photos");
    pictureFolder(dir, {"a.jpg", "b.jpg"});
    startOn(dir);
    auto& drives = form->get<ui::DriveList>("Drive1");
    ASSERT_EQ(drives.drives(), (std::vector<std::string>{"/", usb}));
    // The start folder does not lie under the mounted media/usb, so the drive list stands on "/"
    // and selecting entry 1 is a real change.
    EXPECT_EQ(drives.drive(), "/");
    ASSERT_TRUE(h->driver.select(*form, "Drive1", 1));
    EXPECT_EQ(shell::GetSetting("Lumeret", "sourcedir", "drive"), usb);
    EXPECT_EQ(form->get<ui::FolderList>("Dir1").path(), usb);
    EXPECT_EQ(shell::GetSetting("Lumeret", "sourcedir", "path"), usb);
    EXPECT_EQ(entries("List1"), (std::vector<std::string>{"u1.jpg", "u2.jpg"}));

    // Opening a folder in the folder list stores the path, unlike a choice in the folder dialog,
    // which the test before this one checks.
    ASSERT_TRUE(h->driver.openFolder(*form, "Dir1", dir));
    EXPECT_EQ(shell::GetSetting("Lumeret", "sourcedir", "path"), dir);
    EXPECT_EQ(entries("List1"), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST_F(AlbumTest, ShortcutButtonsLeadToThePicturesFolderAndTheAlbumRoot)
{
    pictureFolder(pictures, {"p1.jpg", "p2.jpg"});
    pictureFolder(program + "/images", {"one.jpg", "two.jpg"});
    start();
    ASSERT_TRUE(h->driver.click(*form, "Command20"));
    EXPECT_EQ(text("searchpath"), pictures);
    EXPECT_EQ(entries("List1"), (std::vector<std::string>{"p1.jpg", "p2.jpg"}));

    h->prompts.answer(ui::IDOK);  // the new album root holds no pictures yet
    ASSERT_TRUE(h->driver.click(*form, "Command21"));
    // The click leaves an Albums folder inside the pictures folder and moves the folder list into
    // it. Having no pictures there is no reason to stay away: the message comes, and the folder
    // remains the current one.
    EXPECT_TRUE(fs::is_directory(pictures + "/Albums"));
    EXPECT_EQ(form->get<ui::FolderList>("Dir1").path(), pictures + "/Albums");
}

TEST_F(AlbumTest, MyPicturesWithoutAPicturesFolderSaysSo)
{
    // The images folder is filled so that start-up itself asks nothing. The one queued answer
    // therefore belongs to the click, whose message names the removed pictures folder.
    pictureFolder(program + "/images", {"one.jpg", "two.jpg"});
    fs::remove_all(pictures);
    start();
    h->prompts.answer(ui::IDOK);
    ASSERT_TRUE(h->driver.click(*form, "Command20"));
    EXPECT_EQ(h->prompts.last().text, "No graphic files found in " + pictures + "/");
}

// ---- the thumbnail page --------------------------------------------------------------------

struct PagingCase {
    int pictures;
    int nextClicks;
    // The "page" label holds the list index of the picture in the first slot, not a running page
    // number.
    int expectedPage;
    int expectedShown;
};

class AlbumPaging : public AlbumTest, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(AlbumPaging, NextPageButton)
{
    const PagingCase& p = GetParam();
    const std::string dir = folder("many");
    pictureFolder(dir, names(p.pictures), 16, 12);
    if (p.pictures == 0) {
        h->prompts.answer(ui::IDOK);  // listed twice at start-up, so said twice
        h->prompts.answer(ui::IDOK);
    }
    // With no names given this adds no picture, so the case of 0 pictures has nothing to fall back
    // to and its list stays empty.
    pictureFolder(program + "/images", {});
    startOn(dir);
    for (int i = 0; i < p.nextClicks; ++i)
        h->driver.click(*form, "Command7");
    EXPECT_EQ(text("page"), std::to_string(p.expectedPage));
    EXPECT_EQ(shownSlots(), p.expectedShown);
    // Slot k shows entry page + k. On page 21 of 30 pictures slot 0 holds p21.jpg and slot 8 holds
    // p29.jpg, the last one.
    for (int k = 0; k < p.expectedShown; ++k)
        EXPECT_EQ(c("preview", k).tooltip(), names(p.pictures)[p.expectedPage + k]);
}

// A page has 22 slots but the button moves by 21, so the last picture of one page is the first of
// the next. With 30 pictures one click gives 30 - 21 = 9 slots, and a second click stays there
// because 42 is past the end. With 22 pictures page 21 holds a single picture; with 21 there is no
// entry 21, so the page stays 0.
INSTANTIATE_TEST_SUITE_P(Pages, AlbumPaging,
                         ::testing::Values(PagingCase{30, 0, 0, 22}, PagingCase{30, 1, 21, 9},
                                           PagingCase{30, 2, 21, 9}, PagingCase{22, 1, 21, 1},
                                           PagingCase{21, 1, 0, 21}, PagingCase{0, 1, 0, 0}));

TEST_F(AlbumTest, PreviousPageReturnsAndSelectionButtonsTickTheBoxes)
{
    const std::string dir = folder("many");
    pictureFolder(dir, names(30), 16, 12);
    startOn(dir);
    h->driver.click(*form, "Command7");
    // Ticking slot 3 on page 21 chooses entry 24.
    ASSERT_TRUE(h->driver.click(*form, "selectimage", 3));
    EXPECT_TRUE(list("List2").getSel(24));
    EXPECT_EQ(list("List2").getSelCount(), 1);
    ASSERT_TRUE(h->driver.click(*form, "Command6"));
    EXPECT_EQ(text("page"), "0");

    // Entries 24 and 0 are now chosen. Inverting leaves 30 - 2 = 28, and the boxes have to follow
    // the list: slot 0 loses its tick and slot 1 gets one.
    h->driver.click(*form, "selectimage", 0);
    h->driver.click(*form, "Command25");  // invert: 28 of 30
    EXPECT_EQ(list("List2").getSelCount(), 28);
    EXPECT_EQ(form->get<ui::CheckBox>("selectimage", 0).check(), 0);
    EXPECT_EQ(form->get<ui::CheckBox>("selectimage", 1).check(), 1);
    h->driver.click(*form, "Command24");  // none
    EXPECT_EQ(list("List2").getSelCount(), 0);
    for (int k = 0; k < 22; ++k)
        EXPECT_EQ(form->get<ui::CheckBox>("selectimage", k).check(), 0);
    h->driver.click(*form, "Command9");  // all
    EXPECT_EQ(list("List2").getSelCount(), 30);
    // Slot 21 is the last box of the page, so the ticks must have reached the end of the array,
    // not just the first slots.
    EXPECT_EQ(form->get<ui::CheckBox>("selectimage", 21).check(), 1);
}

TEST_F(AlbumTest, ASlotClickShowsItsPicture)
{
    const std::string dir = folder("many");
    pictureFolder(dir, names(30), 16, 12);
    startOn(dir);
    h->driver.click(*form, "Command7");
    // Page 21 plus slot 3 is entry 24. A click that forgot the page offset would show p03.jpg,
    // which a test on the first page could not tell apart.
    ASSERT_TRUE(h->driver.click(*form, "preview", 3));
    EXPECT_EQ(list("List1").getCurSel(), 24);
    EXPECT_EQ(text("filename"), "p24.jpg");
}

TEST_F(AlbumTest, AThumbnailIsWrittenOnceAndLoadedNextTime)
{
    const std::string dir = folder("cache");
    testing::makePicture(dir + "/a.jpg", 320, 240, Kind::Jpeg, Paint{0x0000FF, 0xFF0000});
    testing::makePicture(dir + "/b.gif", 320, 240, Kind::Gif, Paint{0x00FF00, 0x0000FF});
    startOn(dir);
    int w = 0, hgt = 0;
    ASSERT_TRUE(testing::pictureSize(dir + "/a.jpg.ptn", w, hgt));
    // The window makes its thumbnails 79 x 63 without keeping the aspect: 320 x 240 would give 79
    // x 59. The background builder's files are 90 x 75, so the size also tells who made a file.
    EXPECT_EQ(w, 79);
    EXPECT_EQ(hgt, 63);
    ASSERT_TRUE(testing::pictureSize(dir + "/b.gif.ptn", w, hgt));  // a JPEG for a GIF too
    // FF D8 is the marker that starts a JPEG file.
    EXPECT_EQ(testing::readFile(dir + "/b.gif.ptn").substr(0, 2), "\xFF\xD8");

    // A different (newer) thumbnail file is what the next fill shows.
    testing::makePicture(dir + "/a.jpg.ptn", 79, 63, Kind::Jpeg, Paint{0xFFFFFF, 0xFFFFFF});
    // The time is set ahead of the picture's, so that the file counts as fresh however quickly the
    // test wrote the two.
    testing::touch(dir + "/a.jpg.ptn", 10);
    // Choosing all pictures serves here as a way to have the page filled again; the selection
    // itself is not looked at.
    h->driver.click(*form, "Command9");
    auto& slot = form->get<ui::PictureBox>("preview", 0);
    ASSERT_TRUE(slot.picture());
    EXPECT_EQ(slot.picture()->WidthPixels(), 79);
    // The low byte of a COLORREF is red. At this point the picture is plain blue with a red value
    // of 0, whereas the white thumbnail has 255.
    const gdi::COLORREF centre = gdi::GetPixel(slot.hDC(), 60, 40);
    EXPECT_GT(centre & 0xFF, 240u);  // white, not the picture's blue
}

TEST_F(AlbumTest, AStaleOrUnreadableThumbnailIsMadeAgain)
{
    const std::string dir = folder("cache");
    pictureFolder(dir, {"a.jpg", "b.jpg"});
    // Each file has one reason of its own to be rejected: a.jpg.ptn is new enough but holds no
    // picture, b.jpg.ptn can be read but is older than b.jpg. A width of 79 afterwards shows that
    // both were replaced, since the old b.jpg.ptn was 10 wide.
    testing::writeFile(dir + "/a.jpg.ptn", "not a picture");
    testing::touch(dir + "/a.jpg.ptn", 10);
    testing::makePicture(dir + "/b.jpg.ptn", 10, 10);
    testing::touch(dir + "/b.jpg.ptn", -100);  // older than its picture
    startOn(dir);
    EXPECT_EQ(shownSlots(), 2);
    int w = 0, hgt = 0;
    ASSERT_TRUE(testing::pictureSize(dir + "/a.jpg.ptn", w, hgt));
    EXPECT_EQ(w, 79);
    ASSERT_TRUE(testing::pictureSize(dir + "/b.jpg.ptn", w, hgt));
    EXPECT_EQ(w, 79);
}

TEST_F(AlbumTest, ALargerThumbnailShowsItsTopLeft)
{
    const std::string dir = folder("cache");
    pictureFolder(dir, {"a.jpg", "b.jpg"});
    // A file of the size the background builder makes. It is used although the window's own
    // thumbnails are 79 x 63, and it is drawn from its top-left corner without being shrunk.
    testing::makePicture(dir + "/a.jpg.ptn", 90, 75, Kind::Jpeg, Paint{0x000000, 0xFFFFFF});
    testing::touch(dir + "/a.jpg.ptn", 10);
    startOn(dir);
    auto& slot = form->get<ui::PictureBox>("preview", 0);
    ASSERT_TRUE(slot.picture());
    EXPECT_EQ(slot.picture()->WidthPixels(), 90);
    EXPECT_GT(gdi::GetPixel(slot.hDC(), 2, 2) & 0xFF, 200u);  // the white corner of its top-left
    // This point lies in the black body of the thumbnail, so together with the white corner it
    // shows that the picture was drawn and the slot is not simply white.
    EXPECT_LT(gdi::GetPixel(slot.hDC(), 70, 55) & 0xFF, 50u);
}

// ---- the picture view and stepping -----------------------------------------------------------

struct ViewCase {
    // The size of the picture file, followed by the size in pixels that the view must have for it.
    int width, height;
    int shownWidth, shownHeight;
};

class AlbumView : public AlbumTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(AlbumView, ShowsSixHundredHighWithItsAspect)
{
    const ViewCase& v = GetParam();
    const std::string dir = folder("view");
    testing::makePicture(dir + "/a.jpg", v.width, v.height);
    testing::makePicture(dir + "/b.jpg", 8, 8);
    startOn(dir);
    EXPECT_EQ(viewPixels(), (ui::Size{v.shownWidth, v.shownHeight}));
}

// The width is 600 x width / height: 3000 x 4000 gives 450, and 80 x 60 is enlarged to 800. For 8
// x 40000 the result is 0.12, which must become 1, because a surface without width could show
// nothing.
INSTANTIATE_TEST_SUITE_P(Sizes, AlbumView,
                         ::testing::Values(ViewCase{4000, 3000, 800, 600}, ViewCase{3000, 4000, 450, 600},
                                           ViewCase{1000, 1000, 600, 600}, ViewCase{80, 60, 800, 600},
                                           ViewCase{8, 40000, 1, 600}));  // taller than 16 bits hold

TEST_F(AlbumTest, AFreshPreviewIsShownInsteadOfThePicture)
{
    // Both pictures are square and both previews are 800 x 600, so the size of the view alone
    // tells which file was shown: 800 wide means the preview, 600 wide the picture itself.
    const std::string dir = folder("view");
    testing::makePicture(dir + "/a.jpg", 100, 100);
    testing::makePicture(dir + "/b.jpg", 100, 100);
    testing::makePicture(dir + "/a.jpg.ppv", 800, 600);
    testing::touch(dir + "/a.jpg.ppv", 10);
    testing::makePicture(dir + "/b.jpg.ppv", 800, 600);
    testing::touch(dir + "/b.jpg.ppv", -100);  // older than b.jpg: not used
    startOn(dir);
    EXPECT_EQ(viewPixels(), (ui::Size{800, 600}));
    h->driver.click(*form, "Command4");
    EXPECT_EQ(text("filename"), "b.jpg");
    EXPECT_EQ(viewPixels(), (ui::Size{600, 600}));
}

TEST_F(AlbumTest, StepsWrapBothWaysAndTurnPagesAt21ForwardAnd7Back)
{
    const std::string dir = folder("many");
    pictureFolder(dir, names(30), 16, 12);
    startOn(dir);
    ui::ListBox& l = list("List1");

    // Page 0 shows entries 0 to 21, so the step to 21 stays on it. The step to 22 leaves it and
    // turns to page 21, where entry 21 stands in the first slot again.
    l.setCurSel(20);
    h->driver.click(*form, "Command4");
    EXPECT_EQ(l.getCurSel(), 21);
    EXPECT_EQ(text("page"), "0");
    h->driver.click(*form, "Command4");
    EXPECT_EQ(l.getCurSel(), 22);
    EXPECT_EQ(text("page"), "21");

    // Backward steps use another page distance than forward ones: the step to 13 leads to page 7,
    // and entry 12 still lies on that page, so the next step turns nothing.
    l.setCurSel(14);
    h->driver.click(*form, "Command5");
    EXPECT_EQ(l.getCurSel(), 13);
    EXPECT_EQ(text("page"), "7");
    h->driver.click(*form, "Command5");
    EXPECT_EQ(l.getCurSel(), 12);
    EXPECT_EQ(text("page"), "7");

    l.setCurSel(29);
    h->driver.click(*form, "Command4");
    EXPECT_EQ(l.getCurSel(), 0);
    EXPECT_EQ(text("filename"), "p00.jpg");
    EXPECT_EQ(text("page"), "7");  // a wrap turns no page

    // Wrapping backwards resets the page to 0 although entry 29 is not among its slots. The file
    // name follows the list selection and not the page.
    h->driver.click(*form, "Command5");
    EXPECT_EQ(l.getCurSel(), 29);
    EXPECT_EQ(text("page"), "0");
    EXPECT_EQ(text("filename"), "p29.jpg");
}

TEST_F(AlbumTest, AListOfOneKeepsItsEntryAndAnEmptyListDoesNothing)
{
    const std::string dir = folder("one");
    pictureFolder(dir, {"only.jpg"});
    startOn(dir);
    // In a list of one the next and the previous entry are the entry itself, so both steps wrap
    // onto index 0 and turn no page.
    h->driver.click(*form, "Command4");
    EXPECT_EQ(list("List1").getCurSel(), 0);
    h->driver.click(*form, "Command5");
    EXPECT_EQ(list("List1").getCurSel(), 0);
    EXPECT_EQ(text("page"), "0");

    // With the list emptied a step has no entry to go to. It must still restore the pointer and
    // hide the loading label, or the window would look busy for good.
    list("List1").resetContent();
    h->driver.click(*form, "Command5");
    h->driver.click(*form, "Command4");
    EXPECT_EQ(form->mousePointer(), kPointerDefault);
    EXPECT_FALSE(c("loading").visible());
}

TEST_F(AlbumTest, FilesThatHoldNoPictureKeepTheirPlaceInEveryWayOfSteppingAndTheViewSaysWhy)
{
    // 21 pictures first, so that the next-page button turns to a page of the mixed files.
    const std::string dir = folder("mixed");
    // The text for the picture that is too large is built from gdi::PixelBudget(), so it also
    // matches when the environment sets another limit.
    const std::vector<testing::FolderEntry> entries = testing::mixedFolder(
        dir, 21,
        "The picture is too large: 65000 x 65000 pixels, over the pixel budget of " +
            std::to_string(gdi::PixelBudget()) + " pixels (VELDORA_MAX_PIXELS raises it)");
    // Root opens files whatever their permission bits say. Under an ordinary user a file without
    // read permission really fails to open.
    asOrdinaryUser([&] {
        startOn(dir);
        testing::stepOverEveryEntry(*h, *form, entries);
    });
}

TEST_F(AlbumTest, AFirstEntryWithNoPictureShowsItsNoteAndAWalkNameTheFolderLacksFallsBack)
{
    const std::string dir = folder("photos");
    testing::writeFile(dir + "/a.jpg", "no picture");
    pictureFolder(dir, {"b.jpg", "c.jpg"});
    pictureFolder(program, {"only-here.jpg"});
    startOn(dir);  // the walk's first name, only-here.jpg, is not in the folder: the fallback
    // One set of checks for both ways that lead to the first entry; the argument names the way in
    // a failure message.
    const auto expectFirst = [&](const char* how) {
        EXPECT_EQ(list("List1").getCurSel(), 0) << how;
        EXPECT_EQ(text("filename"), "a.jpg") << how;
        EXPECT_EQ(form->viewNote(), "This file holds no picture this program can read") << how;
        EXPECT_EQ(text("page"), "0") << how;
    };
    expectFirst("start-up");
    // Moving to c.jpg empties the note first. The note found after the restart must therefore have
    // been set anew and cannot be left over from start-up.
    list("List1").setCurSel(2);
    ASSERT_EQ(form->viewNote(), "");
    ASSERT_TRUE(h->driver.click(*form, "Command3"));  // restart: the walk again
    expectFirst("restart");
}

TEST_F(AlbumTest, TheProgramFolderWalkHidesNextAtItsEndAndRestarts)
{
    const std::string dir = folder("photos");
    pictureFolder(dir, {"w1.jpg", "w2.jpg", "x.jpg"});
    // The walk takes its names from the program folder but shows the pictures of the same names in
    // the listed folder. x.jpg lies in the listed folder alone, so the walk must not come to it.
    pictureFolder(program, {"w1.jpg", "w2.jpg"});
    startOn(dir);
    std::vector<std::string> seen{text("filename")};
    // start-up selects entry 0 then begins the walk; the walk's first name is shown
    h->driver.click(*form, "Command1");
    seen.push_back(text("filename"));
    EXPECT_TRUE(c("Command1").visible());
    // Both names have been shown, so this click finds the walk at its end and hides the button.
    // The restart further down has to bring it back.
    h->driver.click(*form, "Command1");
    EXPECT_FALSE(c("Command1").visible());
    // Sorted because the order of the walk is not part of what is checked, just that each of the
    // two names came once.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"w1.jpg", "w2.jpg"}));
    h->driver.click(*form, "Command3");
    EXPECT_TRUE(c("Command1").visible());
}

TEST_F(AlbumTest, TheHighlightSurroundsTheCurrentSlot)
{
    const std::string dir = folder("many");
    pictureFolder(dir, names(5), 16, 12);
    startOn(dir);
    h->driver.click(*form, "preview", 3);
    const ui::Rect slot = c("preview", 3).rect();
    // The frame starts 52 before the slot on both axes and is 99 larger, so it reaches 47 past the
    // slot's right and lower edges.
    EXPECT_EQ(c("HighLightpic").rect(), (ui::Rect{slot.x - 52, slot.y - 52, slot.w + 99, slot.h + 99}));
}

TEST_F(AlbumTest, TheHourglassGoesAwayAlsoWhenTheSelectionStays)
{
    const std::string dir = folder("pointer");
    pictureFolder(dir, {"a.jpg", "b.jpg"});
    startOn(dir);
    list("List1").setCurSel(1);
    // Entry 1 is already selected, so this click brings no change of selection. Work that hangs on
    // such a change does not run, and the pointer has to return to its default without it.
    h->driver.click(*form, "preview", 1);  // the current picture's own slot
    EXPECT_EQ(form->mousePointer(), kPointerDefault);
    EXPECT_EQ(text("filename"), "b.jpg");

    const std::string one = folder("one");
    pictureFolder(one, {"only.jpg"});
    h->prompts.answerCancel();
    h->prompts.answerFolder(one);
    form->change();
    h->driver.click(*form, "Command5");
    EXPECT_EQ(form->mousePointer(), kPointerDefault);
    EXPECT_EQ(text("page"), "0");
}

TEST_F(AlbumTest, NamesAreBytesABackslashIncluded)
{
    const std::string dir = folder("bytes");
    pictureFolder(dir, {"x\\y.jpg", "caf\xe9.jpg"});  // not UTF-8 either
    fs::create_directories(dir + "/x");
    // A decoy: if the backslash were taken for a folder separator, x\y.jpg would lead to this
    // file. Its square shape would show in the view's width, and its thumbnail would appear in the
    // folder x.
    testing::makePicture(dir + "/x/y.jpg", 30, 30);
    startOn(dir);
    EXPECT_EQ(entries("List1"), (std::vector<std::string>{"caf\xe9.jpg", "x\\y.jpg"}));
    EXPECT_TRUE(fs::is_regular_file(dir + "/x\\y.jpg.ptn"));
    EXPECT_TRUE(fs::is_regular_file(dir + "/caf\xe9.jpg.ptn"));
    EXPECT_FALSE(fs::exists(dir + "/x/y.jpg.ptn"));
    list("List1").setCurSel(1);
    EXPECT_EQ(text("filename"), "x\\y.jpg");
    EXPECT_EQ(viewPixels(), (ui::Size{800, 600}));  // its own 64 x 48, not x/y.jpg's 30 x 30
}

TEST_F(AlbumTest, AFolderOfMoreThan16383PicturesIsListedWhole)
{
    // Empty files are enough, as the listing goes by name and does not need a readable picture.
    // 16400 is 17 more than the count in the test's name.
    const std::string dir = folder("huge");
    for (int i = 0; i < 16400; ++i)
        testing::writeFile(dir + "/" + std::to_string(100000 + i) + ".jpg", "");
    // Answers each prompt with OK as it comes, so the test does not depend on how many messages
    // the empty files bring.
    h->prompts.respond([](const ui::PromptRecord&) {
        return ui::ScriptedPrompts::Answer{ui::ScriptedPrompts::Answer::Button, ui::IDOK, {}, {}};
    });
    startOn(dir);
    EXPECT_EQ(text("searchpath"), dir);
    EXPECT_EQ(list("List1").count(), 16400);
    EXPECT_EQ(list("List2").count(), 16400);
}

TEST_F(AlbumTest, QuittingDuringAStepStopsTheStepAndWhatRanIt)
{
    const std::string dir = folder("quit");
    pictureFolder(dir, names(5), 16, 12);
    CountingForm& w = startOn(dir);
    // Quit at the first message pass inside the step (the highlight's, in the picture's loadpic).
    h->driver.atPump(1, [&] { h->driver.click(*form, "Command2"); });
    h->driver.click(*form, "Command5");  // from entry 0 to the last: selects, then loadpic and a page fill
    EXPECT_TRUE(h->app.quitting());
    // Neither a picture load nor a page fill may begin once the application is quitting. The quit
    // has to unwind the step and also the code that called it, which would otherwise go on to the
    // page fill.
    EXPECT_EQ(w.stepsAfterQuit, 0);
}

// ---- work ahead of the window ---------------------------------------------------------------

// What a page fill and a few steps leave: the thumbnail files' bytes, and the pixels of every
// slot and of the main view after each step.
struct Outcome {
    std::vector<std::string> thumbs;
    // The 22 slots come first, then the main view after four steps forward and one step back, 27
    // surfaces in all. In a failure message an index from 22 on therefore means the main view.
    std::vector<std::vector<gdi::COLORREF>> pixels;
    bool operator==(const Outcome&) const = default;
};

std::vector<gdi::COLORREF> surfacePixels(ui::PictureBox& box)
{
    std::vector<gdi::COLORREF> out;
    const ui::Size size = box.pixelSize();
    // Taking every third pixel in both directions keeps the comparison quick: a view of 800 x 600
    // gives 267 x 200 = 53400 samples. A surface of another size mostly shows up as another number
    // of samples.
    for (int y = 0; y < size.cy; y += 3)
        for (int x = 0; x < size.cx; x += 3)
            out.push_back(gdi::GetPixel(box.hDC(), x, y));
    return out;
}

TEST_F(AlbumTest, WorkersAheadLeaveTheSameFilesAndPixelsAsThePlainRun)
{
    // Makes the same pictures in a folder of its own, with or without the workers, and records
    // what the window leaves. The two runs must not share a folder, because the second would load
    // the thumbnails of the first instead of making them.
    const auto run = [&](const std::string& dir, bool ahead) {
        AheadOfTime::instance().setEnabled(ahead);
        h = std::make_unique<ui::Headless>();
        ui::reportFailuresToGTest(h->app);
        for (int i = 0; i < 24; ++i) {
            // Mostly JPEGs; a GIF, a bitmap and a broken file under JPEG names take the library's
            // other ways of loading, which only the window thread goes.
            const Kind kind = i == 3 ? Kind::Gif : i == 5 ? Kind::Bmp : Kind::Jpeg;
            // Each picture gets its own size and paint value, so a result that the workers made
            // for one picture and served for another would differ from the plain run.
            testing::makePicture(dir + "/" + names(24)[i], 300 + 7 * i, 200 + 5 * i, kind,
                                 Paint{0x102030u * (i + 1), 0xFF8000});
        }
        testing::writeFile(dir + "/" + names(24)[7], "broken");
        startOn(dir);
        Outcome o;
        for (int k = 0; k < 22; ++k)
            o.pixels.push_back(surfacePixels(form->get<ui::PictureBox>("preview", k)));
        // Shows entries 1 to 4, among them the GIF at 3, and the step back afterwards shows 3
        // again. Going back checks a picture that has been shown before.
        for (int step = 0; step < 4; ++step) {
            h->driver.click(*form, "Command4");
            o.pixels.push_back(surfacePixels(form->get<ui::PictureBox>("Picture2")));
        }
        h->driver.click(*form, "Command5");
        o.pixels.push_back(surfacePixels(form->get<ui::PictureBox>("Picture2")));
        // Page 0 holds 22 of the 24 pictures, so the thumbnails of these are compared.
        for (const std::string& n : names(22))
            o.thumbs.push_back(testing::readFile(dir + "/" + n + ".ptn"));
        // The next run replaces h, and this window was built on the application inside it, so the
        // window has to be gone by then.
        form.reset();
        return o;
    };
    const Outcome plain = run(folder("plain"), false);
    // The count runs on for as long as the process lives and may include earlier tests, so its
    // rise over the second run is what matters.
    const long servedBefore = AheadOfTime::instance().served();
    const Outcome ahead = run(folder("ahead"), true);
    AheadOfTime::instance().setEnabled(true);
    // Equal results would prove little if the window had made everything itself. The rise in the
    // count shows that prepared results were really taken.
    EXPECT_GT(AheadOfTime::instance().served() - servedBefore, 10) << "the workers' results were not used";
    ASSERT_EQ(plain.thumbs.size(), ahead.thumbs.size());
    for (size_t i = 0; i < plain.thumbs.size(); ++i) {
        // Entry 7 is the file with the text "broken". It must have no thumbnail bytes and the
        // other entries must have some; otherwise the comparison below could pass on empty
        // strings.
        EXPECT_EQ(plain.thumbs[i].empty(), i == 7) << i;
        EXPECT_TRUE(plain.thumbs[i] == ahead.thumbs[i]) << "thumbnail " << i << " differs";
    }
    ASSERT_EQ(plain.pixels.size(), ahead.pixels.size());
    for (size_t i = 0; i < plain.pixels.size(); ++i)
        EXPECT_TRUE(plain.pixels[i] == ahead.pixels[i]) << "surface " << i << " differs";
}

TEST_F(AlbumTest, APictureChangedAfterItWasPreparedIsShownAsItIsNow)
{
    const std::string dir = folder("changing");
    testing::makePicture(dir + "/a.jpg", 100, 100);
    testing::makePicture(dir + "/b.jpg", 100, 100);  // prepared ahead as a 600 x 600 view
    startOn(dir);
    // Wait until the neighbour has been prepared, then rewrite it in place, same size, same time.
    const std::string key = AheadOfTime::fileKey(dir + "/b.jpg", "album-view");
    const auto before = fs::last_write_time(dir + "/b.jpg");
    {
        const std::string old = testing::readFile(dir + "/b.jpg");
        std::string other;
        testing::makePicture(dir + "/other.jpeg", 100, 100, Kind::Jpeg, Paint{0xFFFFFF, 0x000000});
        other = testing::readFile(dir + "/other.jpeg");
        other.resize(old.size(), '\0');  // same size (bytes after the end marker are ignored)
        // Opening for both reading and writing keeps the existing file and its length instead of
        // emptying it first, so the new bytes go into the same file in place.
        std::ofstream out(dir + "/b.jpg", std::ios::binary | std::ios::in | std::ios::out);
        out.write(other.data(), static_cast<std::streamsize>(other.size()));
    }
    // The block above has closed the stream by now. Set any earlier, the time could be moved again
    // by the last bytes written at closing.
    fs::last_write_time(dir + "/b.jpg", before);
    // Size and modification time are the same as before, so the key must depend on something more.
    // A key made of those two alone would serve the view prepared from the old bytes.
    EXPECT_NE(AheadOfTime::fileKey(dir + "/b.jpg", "album-view"), key);
    h->driver.click(*form, "Command4");
    EXPECT_GT(gdi::GetPixel(form->get<ui::PictureBox>("Picture2").hDC(), 500, 400) & 0xFF, 200u);  // the new white
}

// ---- rotation, slideshow, dragging, keys, quitting -------------------------------------------

TEST_F(AlbumTest, RotationTurnsAJpegBothWaysAndLeavesOtherFormatsAlone)
{
    const std::string dir = folder("turn");
    testing::makePicture(dir + "/a.jpg", 400, 300, Kind::Jpeg, Paint{0x0000FF, 0xFF0000});
    testing::makePicture(dir + "/b.gif", 40, 30, Kind::Gif);
    testing::makePicture(dir + "/c.bmp", 40, 30, Kind::Bmp);
    ::chmod((dir + "/a.jpg").c_str(), 0640);
    // A FIFO, a folder and a link that leads nowhere, each under a JPEG name. They are made before
    // the window starts so that they are listed like pictures and can be selected later.
    ASSERT_EQ(::mkfifo((dir + "/d.jpg").c_str(), 0600), 0);
    fs::create_directory(dir + "/e.jpg");
    ASSERT_EQ(::symlink("gone.jpg", (dir + "/f.jpg").c_str()), 0);
    testing::makePicture(dir + "/g.jpg", 40, 30);
    startOn(dir);
    ASSERT_TRUE(h->driver.click(*form, "Command26"));  // cw
    int w = 0, hgt = 0;
    ASSERT_TRUE(testing::pictureSize(dir + "/a.jpg", w, hgt));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(hgt, 400);
    // pixelAt has red in bits 16 to 23, whereas the COLORREF that gdi::GetPixel gives has it in
    // the low byte.
    EXPECT_GT((testing::pixelAt(dir + "/a.jpg", 280, 20) >> 16) & 0xFF, 200u);  // red went top-right
    struct stat turned {};
    ASSERT_EQ(::stat((dir + "/a.jpg").c_str(), &turned), 0);
    EXPECT_EQ(turned.st_mode & 07777, 0640u) << "the turned picture lost its permission bits";
    EXPECT_TRUE(c("Command26").enabled());
    // One turn back and one more make a single anticlockwise turn of the original: 400 x 300
    // becomes 300 x 400, and the red corner moves from the top left to the bottom left.
    ASSERT_TRUE(h->driver.click(*form, "Command27"));  // ccw back
    ASSERT_TRUE(h->driver.click(*form, "Command27"));  // and once more
    ASSERT_TRUE(testing::pictureSize(dir + "/a.jpg", w, hgt));
    EXPECT_EQ(w, 300);
    EXPECT_GT((testing::pixelAt(dir + "/a.jpg", 20, 380) >> 16) & 0xFF, 200u);  // red bottom-left

    for (const char* other : {"b.gif", "c.bmp"}) {
        const std::string before = testing::readFile(dir + "/" + other);
        list("List1").setCurSel(list("List1").findStringExact(-1, other));
        // A refusal ends in a message, which needs an answer. The button has to be enabled again
        // afterwards, just as after a turn that worked.
        h->prompts.answer(ui::IDOK);
        ASSERT_TRUE(h->driver.click(*form, "Command26"));
        EXPECT_TRUE(testing::readFile(dir + "/" + other) == before) << other << " changed";
        EXPECT_EQ(h->prompts.last().text, "The picture could not be turned: " + std::string(other) +
                                              " is not a JPEG picture (only JPEG pictures are turned)");
        EXPECT_TRUE(c("Command26").enabled());
    }

    // Entries that cannot be read as a picture file say so, not that they are no JPEG: a FIFO
    // (never read: the turn comes back at once), a folder, a link to a file that is gone and a
    // picture removed since it was listed.
    fs::remove(dir + "/g.jpg");
    // The reasons for the FIFO and the folder name the resolved path, so they are compared with
    // the canonical folder. The broken link and the removed file lead to nothing that could be
    // resolved and are named as they are listed.
    const std::string real = fs::canonical(dir).string();
    const struct {
        const char* name;
        std::string reason;
    } unreadable[] = {
        {"d.jpg", real + "/d.jpg is not a file"},
        {"e.jpg", real + "/e.jpg is not a file"},
        {"f.jpg", dir + "/f.jpg cannot be found: No such file or directory"},
        {"g.jpg", dir + "/g.jpg cannot be found: No such file or directory"},
    };
    for (const auto& entry : unreadable) {
        // g.jpg is gone from the disk but still in the list, since nothing has listed the folder
        // again. That is how the window comes to turn a file that no longer exists.
        const int at = list("List1").findStringExact(-1, entry.name);
        ASSERT_GE(at, 0) << entry.name;
        list("List1").setCurSel(at);
        h->prompts.answer(ui::IDOK);
        ASSERT_TRUE(h->driver.click(*form, "Command26"));
        EXPECT_EQ(h->prompts.last().text, "The picture could not be turned: " + entry.reason);
        EXPECT_TRUE(c("Command26").enabled());
    }
}

TEST_F(AlbumTest, ATurnOfATwelveMegapixelPictureAndTheCasesThatLeaveAFileAlone)
{
    const std::string dir = folder("turn");
    testing::makePicture(dir + "/big.jpg", 4000, 3000, Kind::Jpeg, Paint{0x0000FF, 0xFF0000});
    testing::makePicture(dir + "/tall.jpg", 8, 40000);
    startOn(dir);
    ASSERT_TRUE(h->driver.click(*form, "Command26"));
    int w = 0, hgt = 0;
    ASSERT_TRUE(testing::pictureSize(dir + "/big.jpg", w, hgt));
    EXPECT_EQ(w, 3000);
    EXPECT_EQ(hgt, 4000);
    // The corner is looked for near the top right of the turned picture. The size alone would also
    // be right after a turn the wrong way.
    EXPECT_GT((testing::pixelAt(dir + "/big.jpg", 2900, 100) >> 16) & 0xFF, 200u);

    // A picture taller than 16 bits hold is left as it is, and the button comes back.
    list("List1").setCurSel(1);
    const std::string tall = testing::readFile(dir + "/tall.jpg");
    h->prompts.answer(ui::IDOK);
    ASSERT_TRUE(h->driver.click(*form, "Command27"));
    EXPECT_TRUE(testing::readFile(dir + "/tall.jpg") == tall);
    EXPECT_EQ(h->prompts.last().text, "The picture could not be turned: the picture is more than 32767 pixels wide or high");
    EXPECT_TRUE(c("Command27").enabled());

    // A save that fails (no room for the new file) leaves the picture whole, in either way of
    // turning, and says so: now 3000 x 4000 at 4:2:0, it turns clockwise losslessly and is
    // encoded once anticlockwise.
    list("List1").setCurSel(0);
    const std::string before = testing::readFile(dir + "/big.jpg");
    // Clockwise, the foot of the picture becomes its left edge, and 4000 = 250 x 16 fills whole
    // 4:2:0 blocks. Anticlockwise, the right edge becomes the top, and 3000 = 187 x 16 + 8 leaves
    // a part block there, which JPEG allows at the right and lower edges alone. So the two buttons
    // take the two ways of turning.
    for (const char* button : {"Command26", "Command27"}) {
        h->prompts.answer(ui::IDOK);
        // A write past the size limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored the write fails with EFBIG instead, the "File too large" of the expected
        // message.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        // Lowers the soft limit alone. A process without privileges may raise that again up to the
        // hard limit, but could never get a lowered hard limit back.
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
        KELD_IGNORE_LEAKS_BEGIN();
        h->driver.click(*form, button);
        KELD_IGNORE_LEAKS_END();
        // The limit holds for each file this process writes, the test's output included, so it is
        // lifted before any check. The signal gets its default action back after that, when a
        // write can no longer run into the small limit.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, SIG_DFL);
        EXPECT_TRUE(testing::readFile(dir + "/big.jpg") == before) << button << ": a failed turn damaged the picture";
        EXPECT_EQ(h->prompts.last().text, "The picture could not be turned: the new file cannot be written in " + dir +
                                              ": File too large");
        EXPECT_TRUE(c(button).enabled());
    }
    // Neither failed save may leave its half-written working file beside the picture.
    EXPECT_EQ(hiddenNames(dir), std::vector<std::string>{});
}

// ---- a turn keeps what the file is ----------------------------------------------------------

TEST_F(AlbumTest, ATurnOfALinkTurnsTheFileItLeadsToAndAFileKeepsItsOtherNames)
{
    // Photos arranged by links: a.jpg leads into another folder, b.jpg has a second name
    // elsewhere; a picture whose name is as long as names can be turns like any other.
    const std::string photos = folder("photos"), arranged = folder("arranged"), other = folder("other");
    // 251 + 4 makes 255 bytes, the longest name that common Linux file systems take. A working
    // file named by adding anything to the picture's name could not be created.
    const std::string longName = std::string(251, 'n') + ".jpg";
    testing::makePicture(photos + "/real.jpg", 400, 300, Kind::Jpeg, Paint{0x0000FF, 0xFF0000});
    // A relative link counts from the folder that holds the link. Resolved from the working folder
    // of the program, this target would not lead to the picture.
    ASSERT_EQ(::symlink("../photos/real.jpg", (arranged + "/a.jpg").c_str()), 0);
    testing::makePicture(arranged + "/b.jpg", 400, 300, Kind::Jpeg, Paint{0x0000FF, 0xFF0000});
    // A hard link: both names stand for one file, and neither of them is the original.
    ASSERT_EQ(::link((arranged + "/b.jpg").c_str(), (other + "/b again.jpg").c_str()), 0);
    testing::makePicture(arranged + "/" + longName, 400, 300, Kind::Jpeg, Paint{0x0000FF, 0xFF0000});
    startOn(arranged);
    for (const std::string& name : {std::string("a.jpg"), std::string("b.jpg"), longName}) {
        list("List1").setCurSel(list("List1").findStringExact(-1, name));
        ASSERT_TRUE(h->driver.click(*form, "Command26"));
        EXPECT_EQ(text("filename"), name);
    }
    EXPECT_TRUE(h->prompts.transcript().empty()) << h->prompts.last().text;

    // Checks size and corner together, because a turn the wrong way would give 300 x 400 as well.
    const auto turned = [](const std::string& path) {
        int w = 0, hgt = 0;
        return testing::pictureSize(path, w, hgt) && w == 300 && hgt == 400 &&
               ((testing::pixelAt(path, 280, 20) >> 16) & 0xFF) > 200;  // red went top-right
    };
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report the picture, so a link
    // replaced by a file would go unnoticed.
    ASSERT_EQ(::lstat((arranged + "/a.jpg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    EXPECT_EQ(fs::read_symlink(arranged + "/a.jpg"), fs::path("../photos/real.jpg"));
    EXPECT_TRUE(turned(photos + "/real.jpg"));

    struct stat first {}, second {};
    ASSERT_EQ(::stat((arranged + "/b.jpg").c_str(), &first), 0);
    ASSERT_EQ(::stat((other + "/b again.jpg").c_str(), &second), 0);
    // A new file renamed over b.jpg would have an inode of its own and leave the unturned picture
    // under the second name. The same inode with a link count of 2 shows that the existing file
    // was kept.
    EXPECT_EQ(first.st_ino, second.st_ino) << "the two names are no longer one file";
    EXPECT_EQ(first.st_nlink, 2u);
    EXPECT_TRUE(turned(other + "/b again.jpg"));
    EXPECT_TRUE(turned(arranged + "/" + longName));
    // All three folders are searched, since a working file may be made beside the file that a link
    // leads to and not beside the link.
    for (const std::string& dir : {photos, arranged, other})
        EXPECT_EQ(hiddenNames(dir), std::vector<std::string>{}) << dir;
}

TEST_F(AlbumTest, ATurnByRootLeavesAnotherUsersPictureThatUsersWithItsMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a picture to another user";
    const std::string dir = folder("theirs");
    const std::string picture = dir + "/a.jpg";
    testing::makePicture(picture, 400, 300);
    // chown takes plain numbers, so no such account has to exist. The two ids differ from each
    // other and from root's 0, so an owner that was lost or swapped shows.
    ASSERT_EQ(::chown(picture.c_str(), 1234, 2345), 0);
    ASSERT_EQ(::chmod(picture.c_str(), 0640), 0);
    startOn(dir);
    ASSERT_TRUE(h->driver.click(*form, "Command26"));
    // No message may have come up; the checks that follow would otherwise describe a file that was
    // never turned.
    EXPECT_TRUE(h->prompts.transcript().empty());
    struct stat st {};
    ASSERT_EQ(::stat(picture.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 2345u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    int w = 0, hgt = 0;
    ASSERT_TRUE(testing::pictureSize(picture, w, hgt));
    EXPECT_EQ(w, 300);
}

TEST_F(AlbumTest, ATurnTheUserMayNotMakeSaysWhyAndLeavesTheFileAsItWas)
{
    if (auto why = OrdinaryUser::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    // The ordinary user needs search permission on the test's root folder. Without it every case
    // would fail on the way to the picture and not for the reason it is made for.
    ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    // Folders and pictures of the ordinary user, or root's where the user may not write.
    const auto made = [&](const std::string& name, bool usersFolder, unsigned mode) {
        const std::string dir = folder(name);
        if (usersFolder)
            OrdinaryUser::HandOver(dir);
        // Root makes the picture, also in the folder the user may not write, and then gives it
        // away. The file belongs to the user in each case; the folder does so only where
        // usersFolder is set.
        testing::makePicture(dir + "/a.jpg", 400, 300);
        OrdinaryUser::HandOver(dir + "/a.jpg");
        // EXPECT and not ASSERT, because an ASSERT returns without a value and this lambda has to
        // return the folder.
        EXPECT_EQ(::chmod((dir + "/a.jpg").c_str(), mode), 0);
        return dir;
    };
    // One obstacle per folder: mode 0444 forbids writing the picture, 0200 forbids reading it, and
    // in the third case the picture may be read and written but the folder takes no new file.
    const std::string protectedOne = made("protected", true, 0444);
    const std::string writeOnly = made("write only", true, 0200);
    const std::string rootsFolder = made("roots folder", false, 0644);
    // A link in the user's folder to a picture in a folder the user may not write: the new
    // file would have to be made beside the picture, not beside the link.
    const std::string links = folder("links");
    OrdinaryUser::HandOver(links);
    ASSERT_EQ(::symlink((rootsFolder + "/a.jpg").c_str(), (links + "/a.jpg").c_str()), 0);

    // The last two cases expect the same reason: through the link, too, it is the folder of the
    // real picture that counts, although the user may write in the folder of the link.
    const struct {
        std::string folder;
        std::string reason;
    } cases[] = {
        {protectedOne, protectedOne + "/a.jpg cannot be written: Permission denied"},
        {writeOnly, writeOnly + "/a.jpg cannot be read: Permission denied"},
        {rootsFolder, "no new file can be made in " + rootsFolder + ": Permission denied"},
        {links, "no new file can be made in " + rootsFolder + ": Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        startOn(c.folder);
        const std::string before = testing::readFile(c.folder + "/a.jpg");
        h->prompts.answer(ui::IDOK);
        {
            // The click alone runs as the ordinary user. The reads before and after this block
            // stay outside it, because the user could not read the picture with mode 0200.
            OrdinaryUser user;
            ASSERT_TRUE(h->driver.click(*form, "Command26"));
        }
        EXPECT_TRUE(testing::readFile(c.folder + "/a.jpg") == before) << "turned all the same";
        ASSERT_FALSE(h->prompts.transcript().empty());
        EXPECT_EQ(h->prompts.last().text, "The picture could not be turned: " + c.reason);
        // The queued answer has been used up, so a message really came, and no answer is left that
        // a prompt of the next case could take.
        EXPECT_EQ(h->prompts.pending(), 0u);
        // Otherwise the check for a message would pass in the next case on the strength of this
        // one's.
        h->prompts.clearTranscript();
    }
    struct stat st {};
    ASSERT_EQ(::lstat((links + "/a.jpg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The quality (IJG estimate), size and metadata segments of a JPEG file.
struct JpegFacts {
    int quality = 0;
    std::size_t size = 0;
    std::vector<testing::Bytes> metadata;
};
// Takes the three values from one reading of the file, so they belong together. A file whose
// header cannot be read gets the quality 0.
JpegFacts jpegFacts(const std::string& path)
{
    const std::string text = testing::readFile(path);
    const testing::Bytes bytes(text.begin(), text.end());
    const std::optional<JpegHeader> header = readJpegHeader(bytes);
    return {header ? estimateJpegQuality(*header).quality : 0, bytes.size(), testing::metadataOf(bytes)};
}

TEST_F(AlbumTest, ATurnKeepsThePhotosQualityAndMetadataAndTurningBackItsPixels)
{
    const std::string dir = folder("photos");
    // A camera's photos at quality 88, 4:2:0, with EXIF: 1600 x 1200, which turns losslessly
    // clockwise and back, and 1601 x 1201, which no turn can keep whole.
    const testing::Bytes exif = testing::segment(0xE1, std::string_view("Exif\0\0MM\0*\0\0\0\x08\0\0", 16));
    // At 4:2:0 a JPEG is coded in blocks of 16 x 16 pixels. 1600 = 100 x 16 and 1200 = 75 x 16
    // fill whole blocks, which can be moved without decoding. 1601 and 1201 leave one column and
    // one row over, and their part blocks cannot stand at the left or upper edge after a turn.
    for (const auto& [name, width, height] : {std::tuple{"a.jpg", 1600, 1200}, std::tuple{"b.jpg", 1601, 1201}}) {
        const testing::Bytes photo = testing::withSegments(testing::makeJpeg({width, height, TJSAMP_420, 88}), {exif});
        testing::writeFile(dir + "/" + name, std::string(photo.begin(), photo.end()));
    }
    const JpegFacts a = jpegFacts(dir + "/a.jpg"), b = jpegFacts(dir + "/b.jpg");
    const std::string aBefore = testing::readFile(dir + "/a.jpg");
    startOn(dir);

    for (const char* picture : {"a.jpg", "b.jpg"}) {
        SCOPED_TRACE(picture);
        list("List1").setCurSel(list("List1").findStringExact(-1, picture));
        const JpegFacts before = jpegFacts(dir + "/" + picture);
        ASSERT_TRUE(h->driver.click(*form, "Command26"));
        const JpegFacts after = jpegFacts(dir + "/" + picture);
        // The quality may rise by up to 2 but must not fall. b.jpg has to be encoded anew, and a
        // lower value would add a visible loss with each further turn.
        EXPECT_GE(after.quality, before.quality);
        EXPECT_LE(after.quality, before.quality + 2);
        // A second look at the quality by another measure: a file clearly smaller than before
        // would have lost detail. The margin of 5 per cent leaves room for the different order of
        // the turned data.
        EXPECT_GE(after.size, before.size * 95 / 100);
        EXPECT_TRUE(after.metadata == before.metadata);
    }
    int w = 0, hgt = 0;
    ASSERT_TRUE(testing::pictureSize(dir + "/b.jpg", w, hgt));
    // The odd row and column are still there. A turn that cut the picture to whole blocks would
    // give 1200 x 1600.
    EXPECT_EQ(w, 1201);
    EXPECT_EQ(hgt, 1601);

    // Turned back, the lossless one has its pixels exactly as they were.
    list("List1").setCurSel(list("List1").findStringExact(-1, "a.jpg"));
    ASSERT_TRUE(h->driver.click(*form, "Command27"));
    const std::string aAfter = testing::readFile(dir + "/a.jpg");
    // Compares decoded pixels and not file bytes, because the same picture data can be written to
    // a file in more than one way.
    EXPECT_TRUE(testing::decodeJpeg(testing::Bytes(aAfter.begin(), aAfter.end()), TJPF_RGB).pixels ==
                testing::decodeJpeg(testing::Bytes(aBefore.begin(), aBefore.end()), TJPF_RGB).pixels);
    EXPECT_EQ(jpegFacts(dir + "/a.jpg").quality, a.quality);
    // b was read before any turn, so this checks the estimate itself on a file whose quality is
    // known. The comparisons above rest on it.
    EXPECT_EQ(b.quality, 88);
}

TEST_F(AlbumTest, TheSlideshowStepsEveryThreeSecondsAndWraps)
{
    const std::string dir = folder("show");
    pictureFolder(dir, {"a.jpg", "b.jpg", "c.jpg"});
    startOn(dir);
    // Starts at the last entry, so that the first step of the slideshow is already the wrap to
    // entry 0.
    list("List1").setCurSel(2);
    h->driver.advance(3000);
    EXPECT_EQ(list("List1").getCurSel(), 2);  // not ticked: no step
    form->get<ui::CheckBox>("Check1").setCheck(1);
    h->driver.advance(3000);
    EXPECT_EQ(list("List1").getCurSel(), 0);
    h->driver.advance(3000);
    EXPECT_EQ(list("List1").getCurSel(), 1);
    form->get<ui::CheckBox>("Check1").setCheck(0);
    // Two full intervals pass without a step, so clearing the box stops the slideshow at once and
    // not after one more picture.
    h->driver.advance(6000);
    EXPECT_EQ(list("List1").getCurSel(), 1);
}

// The strip is laid out for the client area: its bottom stays 50 twips above the client area's
// lower edge whatever the frame and caption, centred on the outer width; the view sits under the banner.
TEST_F(AlbumTest, SizeposPutsTheStripAtTheFootOfTheClientArea)
{
    pictureFolder(program + "/images", {"one.jpg", "two.jpg"});
    start();
    form->setClientSize({24000, 17715});
    form->sizepos();
    const ui::Rect strip = c("Frame1").rect();
    // The strip is 2055 high, so its upper edge lies at 17715 - 2055 - 50 = 15610.
    EXPECT_EQ(strip.y, 17715 - 2055 - 50);
    // The strip's width of 15015 is odd, so the position can end in a half, which lrint rounds to
    // the even neighbour: an outer width of 24000 would give 4492.5 and so 4492.
    EXPECT_EQ(strip.x, static_cast<int>(std::lrint(form->windowRect().w / 2.0 - 15015 / 2.0)));
    // The view starts 1 below the height of the banner, Picture6.
    EXPECT_EQ(c("Picture2").rect().y, c("Picture6").rect().h + 1);
}

TEST_F(AlbumTest, DropsMoveControlsByTheirArithmetic)
{
    pictureFolder(program + "/images", {"one.jpg", "two.jpg"});
    start();
    ui::Control& frame = c("Frame1");
    const ui::Rect before = frame.rect();
    // A drop of the frame on itself moves it by the drop position less the texts of x1 and y1: 500
    // - 100 = 400 across and 0 - 0 = 0 down.
    c("x1").setText("100");
    c("y1").setText("0");
    ASSERT_TRUE(h->driver.dragDrop(*form, "Frame1", "Frame1", 500, 0));
    EXPECT_EQ(frame.rect().x, before.x + 400);
    EXPECT_EQ(frame.rect().y, before.y);

    // The first name is the target, and an empty one means the form itself. There the control goes
    // exactly to the drop position; the 100 still standing in x1 is not taken off.
    ASSERT_TRUE(h->driver.dragDrop(*form, "", "Picture2", 1234, 567));
    EXPECT_EQ(c("Picture2").rect().x, 1234);
    EXPECT_EQ(c("Picture2").rect().y, 567);
    const ui::Rect view = c("Picture2").rect();
    ASSERT_TRUE(h->driver.dragDrop(*form, "Picture2", "Frame1", 10, 10));
    EXPECT_EQ(c("Picture2").rect(), view);  // a drop on the view does nothing

    // A mouse move over the view writes the position into x1 and y1, the same texts that the
    // frame's drop subtracts.
    ASSERT_TRUE(h->driver.mouseMove(*form, "Picture2", 75, 30));
    EXPECT_EQ(text("x1"), "75");
    EXPECT_EQ(text("y1"), "30");
}

TEST_F(AlbumTest, ShiftAndTabTogetherSayHello)
{
    pictureFolder(program + "/images", {"one.jpg", "two.jpg"});
    start();
    h->driver.keyDown(ui::KeyShift);
    // Time for one poll with Shift alone held down, which must not be enough.
    h->driver.advance(500);
    EXPECT_TRUE(h->prompts.transcript().empty());
    h->driver.keyDown(ui::KeyTab);
    // The keys are polled every 500 ms, so 1000 ms with both held down bring two messages, and
    // each needs its answer.
    h->prompts.answer(ui::IDOK);
    h->prompts.answer(ui::IDOK);
    h->driver.advance(1000);
    ASSERT_EQ(h->prompts.transcript().size(), 2u);
    EXPECT_EQ(h->prompts.last().text, "hello");
    h->driver.keyUp(ui::KeyShift);
    h->driver.keyUp(ui::KeyTab);
    h->driver.advance(500);  // released: no more hello
    EXPECT_EQ(h->prompts.transcript().size(), 2u);
    // Pressed and released between two polls: seen once.
    h->driver.keyDown(ui::KeyShift);
    h->driver.keyDown(ui::KeyTab);
    h->driver.keyUp(ui::KeyTab);
    h->driver.keyUp(ui::KeyShift);
    h->prompts.answer(ui::IDOK);
    // The first interval reports the short press and the second must not report it again, so the
    // count goes from 2 to 3 and a single answer is enough.
    h->driver.advance(500);
    h->driver.advance(500);
    EXPECT_EQ(h->prompts.transcript().size(), 3u);
}

TEST_F(AlbumTest, ArrowKeysOnTheFocusedListStepThePictures)
{
    const std::string dir = folder("keys");
    pictureFolder(dir, {"a.jpg", "b.jpg", "c.jpg"});
    startOn(dir);
    // Keys go to the control that has the focus, so the list must have it right after start-up,
    // without a click.
    ASSERT_EQ(form->focus(), &c("List1"));
    h->driver.key(*form, ui::KeyRight);
    EXPECT_EQ(text("filename"), "b.jpg");
    h->driver.key(*form, ui::KeyLeft);
    EXPECT_EQ(text("filename"), "a.jpg");
}

TEST_F(AlbumTest, QuittingDuringAPageFillEndsAtOnce)
{
    const std::string dir = folder("many");
    pictureFolder(dir, names(22), 16, 12);
    startOn(dir);
    // Start-up has already made these files. With them gone the next fill has to make each one
    // again, and their number then tells how far it came.
    for (const std::string& n : names(22))
        fs::remove(dir + "/" + n + ".ptn");
    // Plans the quit for the third message pass, so it falls into the fill that the next click
    // sets off.
    h->driver.atPump(3, [&] { h->driver.click(*form, "Command2"); });
    h->driver.click(*form, "Command9");
    EXPECT_TRUE(h->app.quitting());
    int made = 0;
    for (const std::string& n : names(22))
        made += fs::exists(dir + "/" + n + ".ptn") ? 1 : 0;
    // A fill that ignored the quit would leave 22 files; one that ends at the third pass has made
    // two at most.
    EXPECT_LE(made, 2);
}

}  // namespace
}  // namespace lumeret
