// The viewer's picture view and navigation: the fixed 800 x 600 view, page turns every 7 steps,
// thumbnail clicks, the layout and the drop handlers.
#include "viewer_fixture.h"

#include "AheadOfTime.h"
#include "gdi/gdi.h"
#include "gdi/pixel_budget.h"
#include "hostile_pictures.h"

#include <cmath>

namespace pavolin::testing {
namespace {

using lumeret::testing::makePicture;
using lumeret::testing::writeFile;

// Drives the viewer's buttons, thumbnails, mouse and timer, and checks which entry, picture, page
// and note result. Navigation runs through one shared state: the list's selection decides the file
// name and the view, while the page box decides which entries the eight slots show. Pages start
// seven apart, so the last slot of a page and the first slot of the next show the same entry.
// Files must be written before start(), which lists the folder and shows its first entry.
TEST_F(ViewerTest, EveryPictureIsShownAt800By600)
{
    makePicture(program + "/a-wide.jpg", 1600, 1200);
    makePicture(program + "/b-tall.jpg", 600, 800);
    makePicture(program + "/c-small.gif", 64, 48, Kind::Gif);
    makePicture(program + "/d-small.bmp", 40, 30, Kind::Bmp);
    start();
    for (int i = 0; i < 4; ++i) {
        selectEntry(i);
        EXPECT_EQ(text("filename"), entries()[i]);
        EXPECT_EQ(pictureSize("Picture2"), (ui::Size{800, 600})) << entries()[i];
        EXPECT_EQ(form->get<ui::PictureBox>("Picture2").pixelSize(), (ui::Size{800, 600})) << entries()[i];
    }
}

TEST_F(ViewerTest, PagesTurnEverySevenStepsBothWays)
{
    pictureFolder(program, names(20), 16, 12);
    start();
    struct Case {
        int from;
        const char* button;
        int to;
        const char* page;  // "-" when the page does not turn
    };
    // The page turns when a step leaves a multiple of 7. Going forward, the entry left becomes the
    // start of the page: 7 to 8 gives page 7, while 6 to 7 turns nothing. Going back, the page
    // starts 7 lower: 14 to 13 gives page 7. From 0 the step wraps to 19 and the page stays at 0
    // instead of going below it.
    const Case cases[] = {
        {6, "Command4", 7, "-"},    {7, "Command4", 8, "7"},   {14, "Command4", 15, "14"},
        {19, "Command4", 0, "-"},   {14, "Command5", 13, "7"}, {7, "Command5", 6, "0"},
        {13, "Command5", 12, "-"},  {0, "Command5", 19, "0"},
    };
    for (const Case& k : cases) {
        selectEntry(k.from);
        // 3 is no page start that the buttons produce, so finding it again proves that the step
        // left the page alone.
        form->get<ui::Edit>("page").setText("3");
        ASSERT_TRUE(h->driver.click(*form, k.button));
        EXPECT_EQ(list().getCurSel(), k.to) << k.from << " " << k.button;
        EXPECT_EQ(text("filename"), names(20)[k.to]) << k.from << " " << k.button;
        EXPECT_EQ(text("page"), std::string(k.page) == "-" ? "3" : k.page) << k.from << " " << k.button;
        // Pointer 0 is the default shape, which must be back once the step is over.
        EXPECT_EQ(form->mousePointer(), 0) << k.from << " " << k.button;
    }
}

TEST_F(ViewerTest, ThePageButtonsStepSeven)
{
    pictureFolder(program, names(20), 16, 12);
    start();
    // The third click changes nothing, because page 21 would lie beyond the 20 entries.
    const char* forward[] = {"7", "14", "14"};
    for (const char* page : forward) {
        ASSERT_TRUE(h->driver.click(*form, "Command7"));
        EXPECT_EQ(text("page"), page);
    }
    EXPECT_EQ(tip(0), "p14.jpg");
    // Entries 14 to 19 fill six of the eight slots.
    EXPECT_EQ(shownSlots(), 6);
    const char* back[] = {"7", "0", "0"};
    for (const char* page : back) {
        ASSERT_TRUE(h->driver.click(*form, "Command6"));
        EXPECT_EQ(text("page"), page);
    }
}

TEST_F(ViewerTest, ClickingSlotThreeOnPageSevenShowsEntryTen)
{
    pictureFolder(program, names(20), 16, 12);
    start();
    ASSERT_TRUE(h->driver.click(*form, "Command7"));
    ASSERT_EQ(text("page"), "7");
    ASSERT_TRUE(h->driver.click(*form, "preview", 3));
    // The entry is the page start plus the slot number: 7 + 3 = 10.
    EXPECT_EQ(list().getCurSel(), 10);
    EXPECT_EQ(text("filename"), "p10.jpg");
    EXPECT_EQ(form->mousePointer(), 0);
}

TEST_F(ViewerTest, AClickOnTheMainPictureChangesNothing)
{
    pictureFolder(program, names(3), 16, 12);
    start();
    selectEntry(1);
    const gdi::PicturePtr shown = form->get<ui::PictureBox>("Picture2").picture();
    // The results of these calls are not checked; what counts is that list, view and stored
    // position stay as they were.
    h->driver.click(*form, "Picture2");
    h->driver.mouseDown(*form, "Picture2", 150, 120);
    h->driver.mouseMove(*form, "Picture2", 160, 130);
    EXPECT_EQ(list().getCurSel(), 1);
    EXPECT_EQ(text("filename"), "p01.jpg");
    EXPECT_EQ(form->get<ui::PictureBox>("Picture2").picture(), shown);
    // The boxes still hold their initial text, so moving over the main picture stores no position,
    // unlike moving over Frame1.
    EXPECT_EQ(text("x1"), "Text1");
    EXPECT_EQ(text("y1"), "Text1");
}

TEST_F(ViewerTest, FilesThatHoldNoPictureKeepTheirPlaceInEveryWayOfSteppingAndTheViewSaysWhy)
{
    // 7 pictures first, so that the next-page button turns to pages of the mixed files.
    // Its 65000 x 65000 JPEG is over the budget too, but no budget would let its sides be shown.
    const std::vector<lumeret::testing::FolderEntry> entries = lumeret::testing::mixedFolder(
        program, 7, "The picture is too large: 65000 x 65000 pixels, more than 32767 pixels wide or high");
    asOrdinaryUser([&] {
        start();
        lumeret::testing::stepOverEveryEntry(*h, *form, entries);
    });
}

TEST_F(ViewerTest, APictureTooLargeToShowSaysWhichLimitItIsOver)
{
    // A panorama strip within the pixel budget but longer than a side may be, and a header
    // within the sides but over the budget: only the second is helped by a larger budget.
    makePicture(program + "/long strip.jpg", 40000, 8);
    // 20000 x 10000 is 200 million pixels, with both sides below 32767, so the budget is the limit
    // that applies.
    writeFile(program + "/over budget.jpg", hostile::jpegClaiming(20000, 10000));
    makePicture(program + "/small.jpg", 64, 48);
    start();
    ASSERT_EQ(entries(), (std::vector<std::string>{"long strip.jpg", "over budget.jpg", "small.jpg"}));
    const std::string notes[] = {
        "The picture is too large: 40000 x 8 pixels, more than 32767 pixels wide or high",
        "The picture is too large: 20000 x 10000 pixels, over the pixel budget of " + std::to_string(gdi::PixelBudget()) +
            " pixels (VELDORA_MAX_PIXELS raises it)",
        "",
    };
    // Starting with the good picture shows that the note of the first entry is cleared, and
    // returning to 0 after 1 shows that one limit's note replaces the other's.
    for (int i : {2, 0, 1, 0}) {
        selectEntry(i);
        EXPECT_EQ(form->viewNote(), notes[i]) << entries()[std::size_t(i)];
    }
}

TEST_F(ViewerTest, JpegsCutShortAreShownAndSteppedAcrossBothWays)
{
    // 4000 x 3000 pictures cut at 30% and 90% of their bytes (a copy stopped part-way) between
    // whole ones: each is shown, its missing rows grey, and stepping goes on past it.
    pictureFolder(program, {"a.jpg", "b.jpg", "e.jpg"});
    const lumeret::testing::Paint paint{0x3080C0, 0xFF0000};
    for (const auto& [name, percent] : {std::pair{"c.jpg", 30}, std::pair{"d.jpg", 90}}) {
        const std::string path = program + "/" + name;
        makePicture(path, 4000, 3000, Kind::Jpeg, paint);
        const std::string whole = lumeret::testing::readFile(path);
        // Keeps the first bytes of the file: the header and the upper rows survive while the end
        // of the data is missing.
        writeFile(path, whole.substr(0, whole.size() * std::size_t(percent) / 100));
    }
    const std::uint32_t corner = lumeret::testing::pixelAt(program + "/c.jpg", 10, 10);
    // pixelAt gives 0xRRGGBB, so this asks for a high red byte and low green and blue ones: the
    // painted corner was decoded from the part that is left.
    EXPECT_TRUE((corner >> 16) > 240 && ((corner >> 8) & 0xFF) < 16 && (corner & 0xFF) < 16) << std::hex << corner;
    EXPECT_EQ(lumeret::testing::pixelAt(program + "/c.jpg", 3990, 2990), 0x808080u);
    EXPECT_EQ(lumeret::testing::pixelAt(program + "/d.jpg", 3990, 2990), 0x808080u);
    start();
    ASSERT_EQ(entries(), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}));
    // The three checks belong together: a cut file that failed to load could leave the selection,
    // the name or the size of the view wrong.
    const auto step = [&](const char* button, int expected) {
        ASSERT_TRUE(h->driver.click(*form, button));
        EXPECT_EQ(list().getCurSel(), expected) << button;
        EXPECT_EQ(text("filename"), entries()[std::size_t(expected)]) << button;
        EXPECT_EQ(pictureSize("Picture2"), (ui::Size{800, 600})) << button;
    };
    selectEntry(1);
    for (int next : {2, 3, 4})
        step("Command4", next);
    for (int previous : {3, 2, 1})
        step("Command5", previous);
    // The steps run between entries 1 and 4 and leave no multiple of 7, so the page never turns.
    EXPECT_EQ(text("page"), "0");
}

TEST_F(ViewerTest, AFirstEntryWithNoPictureShowsItsNoteAndAWalkNameTheFolderLacksFallsBack)
{
    // One picture in the program folder: the list is of its images folder, where the program
    // folder's walk names a picture that is not there.
    pictureFolder(program, {"only-here.jpg"});
    // Has the name of a JPEG and so is listed, first in order, but its content is plain text.
    writeFile(folder("program/images") + "/a.jpg", "no picture");
    pictureFolder(program + "/images", {"b.jpg", "c.jpg"});
    start();
    const auto expectFirst = [&](const char* how) {
        EXPECT_EQ(list().getCurSel(), 0) << how;
        EXPECT_EQ(text("filename"), "a.jpg") << how;
        EXPECT_EQ(form->viewNote(), "This file holds no picture this program can read") << how;
        EXPECT_EQ(text("page"), "0") << how;
    };
    expectFirst("start-up");
    EXPECT_EQ(shownSlots(), 3);
    // Moves to a readable picture first, so that the restart has to bring back both the entry and
    // its note.
    selectEntry(2);
    ASSERT_EQ(form->viewNote(), "");
    ASSERT_TRUE(h->driver.click(*form, "Command3"));  // restart: the walk again
    expectFirst("restart");
}

TEST_F(ViewerTest, SizeposCentresThePictureAndTheBottomPanel)
{
    pictureFolder(program, names(2), 16, 12);
    start();
    // The second size has odd numbers, so the halves below need rounding.
    for (const ui::Size client : {ui::Size{12900, 11700}, ui::Size{15001, 12345}}) {
        form->setClientSize(client);
        form->sizepos();
        const ui::Rect outer = form->windowRect();
        const ui::Rect view = c("Picture2").rect();
        const ui::Rect strip = c("Frame1").rect();
        // 12000 units are 800 pixels at 15 units to a pixel; half of that, 6000, is taken from the
        // middle of the window.
        EXPECT_EQ(view.w, 12000);
        EXPECT_EQ(view.x, std::lround(outer.w / 2.0 - 6000));
        EXPECT_EQ(view.y, 300);
        // The position comes from the outer window, not from the client size set above. The panel
        // is 12495 wide and 1935 high and keeps 200 units below it.
        EXPECT_EQ(strip.x, std::lround(outer.w / 2.0 - 12495 / 2.0));
        EXPECT_EQ(strip.y, outer.h - 1935 - 200);
    }
}

TEST_F(ViewerTest, ADropMovesTheControlToThePointLessTheStoredPosition)
{
    pictureFolder(program, names(2), 16, 12);
    start();
    // The point where the mouse was last over the control is stored in x1 and y1 and serves as the
    // grip for the drops below.
    ASSERT_TRUE(h->driver.mouseMove(*form, "Frame1", 300, 200));
    ASSERT_EQ(text("x1"), "300");
    ASSERT_EQ(text("y1"), "200");
    const ui::Rect before = c("Frame1").rect();
    ASSERT_TRUE(h->driver.dragDrop(*form, "", "Frame1", 5000, 4000));
    // 5000 - 300 = 4700 and 4000 - 200 = 3800, so the gripped point lands under the mouse and the
    // size is unchanged.
    EXPECT_EQ(c("Frame1").rect(), (ui::Rect{4700, 3800, before.w, before.h}));
    // Dropped on the picture, the point is taken relative to the picture all the same.
    ASSERT_TRUE(h->driver.dragDrop(*form, "Picture2", "Frame1", 1000, 900));
    EXPECT_EQ(c("Frame1").rect(), (ui::Rect{700, 700, before.w, before.h}));
    // The main picture stays where the layout put it.
    const ui::Rect view = c("Picture2").rect();
    EXPECT_FALSE(h->driver.dragDrop(*form, "", "Picture2", 3000, 3000));
    EXPECT_EQ(c("Picture2").rect(), view);
}

TEST_F(ViewerTest, TheSlideshowStepsEveryThreeSecondsWhileTicked)
{
    pictureFolder(program, names(9), 16, 12);
    start();
    // The timer's interval passes once with the box unticked, which shows that the tick and not
    // the time alone lets the show step.
    h->driver.advance(3000);
    EXPECT_EQ(list().getCurSel(), 0) << "not ticked";
    form->get<ui::CheckBox>("Check1").setCheck(1);
    h->driver.advance(3000);
    EXPECT_EQ(list().getCurSel(), 1);
    // Seven more intervals lead from entry 1 to entry 8, the last of the nine.
    for (int step = 2; step <= 8; ++step)
        h->driver.advance(3000);
    EXPECT_EQ(list().getCurSel(), 8);
    EXPECT_EQ(text("page"), "7") << "the step from 7 to 8 turned the page";
    EXPECT_EQ(tip(0), "p07.jpg");
    EXPECT_EQ(shownSlots(), 2);
}

// Every pixel of the slots and of the view (0xBBGGRR values, row by row).
std::vector<gdi::COLORREF> pixelsOf(ViewerForm& form)
{
    std::vector<gdi::COLORREF> out;
    const auto dump = [&](const gdi::PicturePtr& picture) {
        // A control without a picture adds no pixels, so the length of the result depends on how
        // many slots hold one.
        if (!picture)
            return;
        gdi::HDC dc = gdi::CreateCompatibleDC(0);
        gdi::HGDIOBJ old = gdi::SelectObject(dc, picture->Handle());
        for (int y = 0; y < picture->HeightPixels(); ++y)
            for (int x = 0; x < picture->WidthPixels(); ++x)
                out.push_back(gdi::GetPixel(dc, x, y));
        // The bitmap is released from the context but not deleted, as it belongs to the control's
        // picture.
        gdi::SelectObject(dc, old);
        gdi::DeleteDC(dc);
    };
    for (int k = 0; k < ViewerForm::kSlots; ++k)
        dump(form.get<ui::PictureBox>("preview", k).picture());
    dump(form.get<ui::PictureBox>("Picture2").picture());
    return out;
}

TEST_F(ViewerTest, DecodingAheadOnTheWorkersChangesNoPixel)
{
    // Sizes, formats and colours vary from file to file, so a picture decoded ahead and then put
    // in the wrong place changes the pixels. The ground for i = 1 is 0x204060, and the corner goes
    // through red, green and blue as i grows.
    for (int i = 0; i < 12; ++i)
        makePicture(program + "/" + names(12)[i], 120 + 7 * i, 90 + 5 * i, i % 3 ? Kind::Jpeg : Kind::Gif,
                    {0x102030u * unsigned(i + 1) & 0xFFFFFF, 0xFF0000u >> (i % 3 * 8)});
    std::vector<std::vector<gdi::COLORREF>> runs;
    for (bool aheadOn : {true, false}) {
        lumeret::AheadOfTime::instance().setEnabled(aheadOn);
        // The counter belongs to the shared instance and keeps running across starts, so it is the
        // growth during this run that counts.
        const long served = lumeret::AheadOfTime::instance().served();
        start();
        for (int step = 0; step < 8; ++step)  // through the page turn at 7
            ASSERT_TRUE(h->driver.click(*form, "Command4"));
        ASSERT_EQ(text("page"), "7");
        EXPECT_EQ(lumeret::AheadOfTime::instance().served() > served, aheadOn) << "the workers decoded";
        runs.push_back(pixelsOf(*form));
    }
    // The instance is shared by the tests of this process, so decoding ahead is turned on again.
    lumeret::AheadOfTime::instance().setEnabled(true);
    ASSERT_EQ(runs[0].size(), runs[1].size());
    // Five slots for entries 7 to 11 and the view make 33750 + 480000 = 513750 pixels; the bound
    // keeps two empty results from passing as equal.
    EXPECT_GT(runs[0].size(), 5u * 90 * 75 + 800 * 600);
    EXPECT_TRUE(runs[0] == runs[1]);
}

}  // namespace
}  // namespace pavolin::testing
