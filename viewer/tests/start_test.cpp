// The viewer's start-up, listing and eight-slot thumbnail pages on the headless window model.
#include "viewer_fixture.h"

#include "shell/shell.h"

namespace pavolin::testing {
namespace {

using lumeret::testing::makePicture;
using lumeret::testing::writeFile;

// Writes picture files into the program folder, its images folder or a mounted drive, starts the
// viewer without a display and reads the outcome back from its controls. Files, mounts and prompt
// answers must be in place before start(), because the search for a folder, the listing and the
// first page of thumbnails all happen inside that call. The page box links list and thumbnails:
// its number is the list index that slot 0 shows.
TEST_F(ViewerTest, ASinglePictureInTheProgramFolderGivesWayToItsImagesFolder)
{
    pictureFolder(program, {"lone.jpg"});
    // The names are given out of order so that the sorted list expected below cannot come from the
    // order of creation.
    pictureFolder(program + "/images", {"e.jpg", "a.jpg", "d.gif", "c.bmp", "b.jpeg"});
    start();
    EXPECT_EQ(text("searchpath"), program + "/images");
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.jpg", "b.jpeg", "c.bmp", "d.gif", "e.jpg"}));
    EXPECT_EQ(list().getCurSel(), 0);
    EXPECT_EQ(text("filename"), "a.jpg");
    EXPECT_EQ(pictureSize("Picture2"), (ui::Size{ViewerForm::kViewWidth, ViewerForm::kViewHeight}));
    EXPECT_EQ(shownSlots(), 5);
    EXPECT_EQ(text("page"), "0");
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(h->prompts.transcript().empty());
}

TEST_F(ViewerTest, TwoPicturesInTheProgramFolderAreItsOwn)
{
    pictureFolder(program, {"a.jpg", "b.jpg"});
    pictureFolder(program + "/images", {"c.jpg", "d.jpg"});
    start();
    EXPECT_EQ(text("searchpath"), program);
    EXPECT_EQ(entries(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST_F(ViewerTest, ADriveHoldingTheMarkerIsListedOnItsOwn)
{
    mounts({"/", "media/cd"});
    const std::string cd = root + "/media/cd";
    writeFile(cd + "/Lumeret.exe", "marker");
    pictureFolder(cd, {"x.jpg", "y.gif", "z.bmp"});
    pictureFolder(program + "/images", {"only.jpg"});
    start();
    EXPECT_EQ(text("searchpath"), cd);
    // The picture of the images folder is not mixed in with the drive's.
    EXPECT_EQ(entries(), (std::vector<std::string>{"x.jpg", "y.gif", "z.bmp"}));
    EXPECT_EQ(shownSlots(), 3);
}

TEST_F(ViewerTest, NoPicturesAnywhereNamesTheFolderLastTried)
{
    // The message box opens inside start(), so its answer has to be queued beforehand.
    h->prompts.answer(ui::IDOK);
    start();
    ASSERT_EQ(h->prompts.transcript().size(), 1u);
    EXPECT_EQ(h->prompts.last().text, "No graphic files found in " + program + "/images");
    EXPECT_EQ(list().count(), 0);
    EXPECT_EQ(shownSlots(), 0);
    EXPECT_EQ(pictureSize("Picture2"), (ui::Size{0, 0}));
    EXPECT_EQ(text("filename"), "");
}

TEST_F(ViewerTest, AFromPageSevenOfTenPicturesFillsThreeSlotsAndHiddenSlotsKeepTheirNames)
{
    pictureFolder(program, names(10), 16, 12);
    start();
    ASSERT_EQ(shownSlots(), 8);
    form->get<ui::Edit>("page").setText("7");
    form->makepagethumbs();
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(slotShown(k)) << k;
        EXPECT_EQ(tip(k), names(10)[7 + k]);
    }
    // Start-up filled slots 0 to 7 with entries 0 to 7. From entry 7 of ten, entries 7, 8 and 9
    // remain for slots 0 to 2, so slot 3 is hidden and still carries the name of entry 3.
    for (int k = 3; k < 8; ++k) {
        EXPECT_FALSE(slotShown(k)) << k;
        EXPECT_EQ(tip(k), names(10)[k]) << "a hidden slot keeps its earlier name";
    }
}

TEST_F(ViewerTest, ThumbnailsAre90By75WhateverThePicturesShape)
{
    makePicture(program + "/wide.jpg", 1600, 1200);
    makePicture(program + "/tall.jpg", 1200, 1600);
    start();
    ASSERT_EQ(entries(), (std::vector<std::string>{"tall.jpg", "wide.jpg"}));
    // One source is 4:3 and the other 3:4, yet both must fill 90 x 75, so neither the aspect ratio
    // nor the orientation is kept.
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(pictureSize("preview", k), (ui::Size{90, 75})) << k;
}

TEST_F(ViewerTest, TheOptionsPanelShowsTheToolsOnlyWhenTheCompressorIsThere)
{
    pictureFolder(program, {"a.jpg", "b.jpg"});
    struct Case {
        bool compressor;
        int height;
    };
    // The case without the compressor comes first, because the stub stays in the program folder
    // for the starts that follow.
    for (const Case& k : {Case{false, 2055}, Case{true, 5895}}) {
        if (k.compressor)
            stub("Halvex", "exit 0");
        start();
        EXPECT_EQ(c("menuFrame").rect().h, k.height) << "compressor " << k.compressor;
        EXPECT_FALSE(c("menuFrame").visible());
    }
}

}  // namespace
}  // namespace pavolin::testing
