// Multi-page GIF files: adding, inserting, deleting, moving, loading and counting pages, and the
// refusals that keep FreeImage from aborting the process.
#include "TestPictures.h"

#include <gtest/gtest.h>

using namespace testpics;

namespace {

// Each test gets its own fixture object, so each one starts from a new directory and four new page
// images, and no test depends on what another left behind.
class MultiPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every page is a single colour, so one pixel is enough to tell which page stands at a
        // given position.
        for (Rgb c : {kRed, kGreen, kBlue, kWhite})
            pages.push_back(makePaletteImage(16, 12, {c}));
        // Only the path is built here. The file does not exist until a test adds a page, which
        // MissingFiles relies on.
        file = dir.file("pages.gif");
    }
    void TearDown() override
    {
        // TearDown also runs after a fatal ASSERT, so the pages are released here and the tests
        // need no cleanup of their own.
        for (ImageHandle &page : pages)
            lib.IO_DestroyImage(page);
    }
    // The colour of each page of the file, in page order.
    std::vector<Rgb> pageColours(const std::string &path)
    {
        std::vector<ImageHandle> loaded;
        // The start value of -1 can't pass for a real count: cast to size_t it becomes a huge
        // number, so the comparison with the list size fails if Load leaves it untouched.
        int32_t count = -1;
        EXPECT_TRUE(lib.MultiPage_Load(path, loaded, count)) << lib.Error_GetLast();
        EXPECT_EQ(static_cast<size_t>(count), loaded.size());
        std::vector<Rgb> colours;
        for (ImageHandle &page : loaded) {
            // A null page still adds an entry. Skipping it would move the later colours forward
            // and hide which position was wrong.
            colours.push_back(page ? pixelAt(page, 3, 3) : Rgb{});
            // The loaded images belong to the caller and are not in the fixture's list, so they
            // have to be destroyed here.
            lib.IO_DestroyImage(page);
        }
        return colours;
    }
    // A file of red, green and blue pages.
    void makeThreePages()
    {
        // Pages are added to whatever the file already holds; a test that needs exactly three must
        // start without a file. A failing ASSERT leaves only this helper, and the calling test
        // carries on.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(lib.MultiPage_Add1(file, pages[i])) << lib.Error_GetLast();
    }
    int32_t pageCount()
    {
        int32_t count = -1;
        EXPECT_TRUE(lib.MultiPage_PageCount(file, count)) << lib.Error_GetLast();
        return count;
    }

    cVeldora lib;
    TempDir dir;
    std::vector<ImageHandle> pages; // red, green, blue, white
    std::string file;
};

TEST_F(MultiPage, AddingToAMissingFileCreatesIt)
{
    ASSERT_TRUE(lib.MultiPage_Add1(file, pages[0])) << lib.Error_GetLast();
    EXPECT_EQ(pageCount(), 1);
    EXPECT_EQ(lib.IO_GetFileFormatEx(file), FIF_GIF);
    // The file already has its red page, so the three added pages follow it and red comes twice.
    makeThreePages();
    EXPECT_EQ(pageColours(file), (std::vector<Rgb>{kRed, kRed, kGreen, kBlue}));
}

TEST_F(MultiPage, PlacementOfAddedPages)
{
    // The file has pages 0 to 2 before white is added. Number 1 puts white in front of green, but
    // 2, the last page, puts it after blue and not before it, the same as -1.
    struct Case {
        int32_t pageNumber;
        std::vector<Rgb> expected;
    } cases[] = {
        {-1, {kRed, kGreen, kBlue, kWhite}},
        {2, {kRed, kGreen, kBlue, kWhite}}, // at or after the last page: appended
        {1, {kRed, kWhite, kGreen, kBlue}},
        {0, {kWhite, kRed, kGreen, kBlue}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pageNumber);
        // Without this the pages of the previous case would still be there. On the first round
        // there is no file, and remove then just returns false.
        std::filesystem::remove(file);
        makeThreePages();
        ASSERT_TRUE(lib.MultiPage_Add1(file, pages[3], c.pageNumber)) << lib.Error_GetLast();
        EXPECT_EQ(pageColours(file), c.expected);
    }
}

TEST_F(MultiPage, AddingAPictureFile)
{
    makeThreePages();
    const std::string single = dir.file("white.gif");
    ASSERT_TRUE(lib.IO_SaveImage(pages[3], single, FIF_GIF));
    ASSERT_TRUE(lib.MultiPage_Add2(file, single, 0, 1)) << lib.Error_GetLast();
    EXPECT_EQ(pageColours(file), (std::vector<Rgb>{kRed, kWhite, kGreen, kBlue}));
    // The inserted file is only read: it must still have its one page afterwards.
    int32_t singleCount = 0;
    ASSERT_TRUE(lib.MultiPage_PageCount(single, singleCount));
    EXPECT_EQ(singleCount, 1);
}

TEST_F(MultiPage, DeleteAndItsRefusals)
{
    makeThreePages();
    ASSERT_TRUE(lib.MultiPage_Delete(file, 1)) << lib.Error_GetLast();
    EXPECT_EQ(pageColours(file), (std::vector<Rgb>{kRed, kBlue}));

    const std::string before = readBytes(file);
    // Two pages are left, so 1 is the last valid index and 2, equal to the count, is the first one
    // refused.
    for (int32_t index : {2, 3, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(lib.MultiPage_Delete(file, index));
        EXPECT_EQ(lib.Error_GetLast(),
                  "[Image_MultiPage_Delete] The page index is greater than the total number of pages in the "
                  "specified file");
        // Comparing bytes is stricter than comparing colours: it also catches a refusal that
        // rewrites the file with the same pages.
        EXPECT_EQ(readBytes(file), before);
    }

    ASSERT_TRUE(lib.MultiPage_Delete(file, 0));
    EXPECT_EQ(pageColours(file), (std::vector<Rgb>{kBlue}));
    // Index 0 is in range here, so this refusal comes from the page count and has its own message.
    EXPECT_FALSE(lib.MultiPage_Delete(file, 0)); // the only page stays
    EXPECT_EQ(lib.Error_GetLast(), "[Image_MultiPage_Delete] The only page of the specified file cannot be deleted");
    EXPECT_EQ(pageCount(), 1);
}

// Every source and destination on a three-page file, in both multi-page formats: the source page
// lands at the destination and the other two keep their order.
TEST_F(MultiPage, MovePutsThePageAtTheDestination)
{
    for (const char *name : {"pages.gif", "pages.tif"}) {
        // The helpers work on the member, so changing it sends makeThreePages and pageColours to
        // the other format.
        file = dir.file(name);
        for (int32_t source = 0; source < 3; ++source) {
            for (int32_t destination = 0; destination < 3; ++destination) {
                if (source == destination)
                    continue;
                SCOPED_TRACE(std::string(name) + " " + std::to_string(source) + " -> " +
                             std::to_string(destination));
                std::filesystem::remove(file);
                makeThreePages();
                std::vector<Rgb> expected{kRed, kGreen, kBlue};
                const Rgb moving = expected[static_cast<size_t>(source)];
                // The destination counts in the list after the source page has been taken out.
                // Moving 0 to 2: red is removed, leaving green and blue, and is inserted at 2,
                // which gives green, blue, red.
                expected.erase(expected.begin() + source);
                expected.insert(expected.begin() + destination, moving);
                ASSERT_TRUE(lib.MultiPage_Move(file, source, destination)) << lib.Error_GetLast();
                EXPECT_EQ(pageColours(file), expected);
            }
        }
    }
}

TEST_F(MultiPage, MovesInARowOnTwoPages)
{
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(lib.MultiPage_Add1(file, pages[i])) << lib.Error_GetLast();
    // The moves run on the same file without rebuilding it, so each starts from the result of the
    // one before. With two pages, every one of them is a swap.
    ASSERT_TRUE(lib.MultiPage_Move(file, 1, 0)) << lib.Error_GetLast();
    EXPECT_EQ(pageColours(file), (std::vector<Rgb>{kGreen, kRed}));
    ASSERT_TRUE(lib.MultiPage_Move(file, 1, 0)) << lib.Error_GetLast();
    EXPECT_EQ(pageColours(file), (std::vector<Rgb>{kRed, kGreen}));
    ASSERT_TRUE(lib.MultiPage_Move(file, 0, 1)) << lib.Error_GetLast();
    EXPECT_EQ(pageColours(file), (std::vector<Rgb>{kGreen, kRed}));
}

TEST_F(MultiPage, MoveRefusals)
{
    makeThreePages();
    const std::string before = readBytes(file);
    // With three pages, 3 is the first index out of range. The pairs try it as source and as
    // destination, then a source far beyond the end.
    const std::pair<int32_t, int32_t> refused[] = {{3, 0}, {0, 3}, {7, 1}};
    for (auto [source, destination] : refused) {
        SCOPED_TRACE(source * 10 + destination);
        EXPECT_FALSE(lib.MultiPage_Move(file, source, destination));
        EXPECT_EQ(lib.Error_GetLast(),
                  "[Image_MultiPage_Move] The page index is greater than the total number of pages in the "
                  "specified file");
        EXPECT_EQ(readBytes(file), before);
    }
    // Negative indexes are told apart from ones that are too large, and the message says which of
    // the two arguments was wrong.
    EXPECT_FALSE(lib.MultiPage_Move(file, -1, 0));
    EXPECT_EQ(lib.Error_GetLast(), "[Image_MultiPage_Move] Invalid source page index specified");
    EXPECT_FALSE(lib.MultiPage_Move(file, 0, -1));
    EXPECT_EQ(lib.Error_GetLast(), "[Image_MultiPage_Move] Invalid destination page index specified");
    EXPECT_FALSE(lib.MultiPage_Move(file, 1, 1)); // no move at all
    // One comparison covers the three calls above, as none of them may write to the file.
    EXPECT_EQ(readBytes(file), before);
    EXPECT_EQ(pageColours(file), (std::vector<Rgb>{kRed, kGreen, kBlue}));
}

TEST_F(MultiPage, CountingAndLoadingLeaveTheFileAlone)
{
    makeThreePages();
    const std::string before = readBytes(file);
    EXPECT_EQ(pageCount(), 3);
    EXPECT_EQ(pageColours(file), (std::vector<Rgb>{kRed, kGreen, kBlue}));
    EXPECT_EQ(readBytes(file), before);
    // The directory must hold nothing but the file itself, so counting and loading may not leave a
    // temporary file next to it.
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"pages.gif"});
}

TEST_F(MultiPage, MissingFiles)
{
    // A start value other than 0 shows that the failing call itself resets the count.
    int32_t count = 5;
    EXPECT_FALSE(lib.MultiPage_PageCount(file, count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(lib.Error_GetLast(), "[Image_MultiPage_PageCount] File Not Found");
    // These numbers are not real images. They only show that a failing Load empties the list, and
    // must not be passed to IO_DestroyImage.
    std::vector<ImageHandle> loaded{1, 2};
    EXPECT_FALSE(lib.MultiPage_Load(file, loaded, count));
    EXPECT_TRUE(loaded.empty());
    EXPECT_EQ(lib.Error_GetLast(), "[Image_MultiPage_Load] File Not Found");
    // The indexes here would be fine for a real file, so the missing file is the only reason to
    // refuse.
    EXPECT_FALSE(lib.MultiPage_Delete(file, 0));
    EXPECT_EQ(lib.Error_GetLast(), "[Image_MultiPage_Delete] File Not Found");
    EXPECT_FALSE(lib.MultiPage_Move(file, 0, 1));
    EXPECT_EQ(lib.Error_GetLast(), "[Image_MultiPage_Move] File Not Found");
    // Both paths are missing, but the message names the picture to insert. A missing target alone
    // is no failure for Add1, which creates it.
    EXPECT_FALSE(lib.MultiPage_Add2(file, file));
    EXPECT_EQ(lib.Error_GetLast(), "[Image_MultiPage_Add2] Image to insert not found");
}

} // namespace
