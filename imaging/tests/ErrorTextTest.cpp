// The texts the library leaves for each failure it checks, as Error_GetLast returns them.
#include "TestPictures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testpics;

namespace {

// Runs failing calls on the library and compares the text each leaves with the exact wording
// expected. The fixture prepares a 40 x 30 picture, a PNG of it on disk and a text file, and the
// table rows reach these through the fixture reference they are given. One test walks the table
// with a single fixture, so rows share the folder and the picture and depend on earlier calls
// having changed neither. The remaining tests cover the text store itself: the replaced library
// name, sharing between objects, and which calls clear an earlier text.
class ErrorTexts : public ::testing::Test {
public:
    void SetUp() override
    {
        // The size matters to later rows: the 10 x 10 mask is refused because it differs from 40 x
        // 30.
        image = makeImage(40, 30, 24, kGreen);
        existing = dir.file("existing.png");
        // A fatal failure here makes GoogleTest skip the test body, yet TearDown still runs. The
        // file has to exist for the "File already exists" row and for the page rows, which pass a
        // readable file so that the negative index is the reason for refusal.
        ASSERT_TRUE(fi::Save(FIF_PNG, fi::bitmap(image), existing, 0));
        textFile = dir.file("notes.txt");
        // An existing file with no picture signature gets past the check for a missing file and
        // fails at recognising the format.
        writeBytes(textFile, "just some words, no picture\n");
    }
    // The image is a handle and has no destructor of its own, so it has to be released by hand.
    void TearDown() override { lib.IO_DestroyImage(image); }

    cVeldora lib;
    TempDir dir;
    ImageHandle image = 0;
    std::string existing;
    std::string textFile;
};

// One row of the table. Rows that need an output handle declare it inside the lambda, so nothing a
// failing call writes there carries over to the next row.
struct ErrorCase {
    const char *name;
    // Takes the fixture as an argument because the table is a namespace-scope constant, built
    // before a fixture exists to capture. Return values are dropped; the text alone is judged.
    std::function<void(ErrorTexts &)> call;
    // Compared in full, spelling and double spaces included, so a reworded message in the library
    // has to be changed here too.
    const char *expected;
};

// Each call fails; the text after it is exactly the expected one.
const ErrorCase kCases[] = {
    {"load blank path", [](ErrorTexts &t) { ImageHandle h; t.lib.IO_LoadImage("   ", h); },
     "No file path specified to load from"},
    {"load missing file", [](ErrorTexts &t) { ImageHandle h; t.lib.IO_LoadImage(t.dir.file("none.jpg"), h); },
     "File specified to load could not be found"},
    {"load text file", [](ErrorTexts &t) { ImageHandle h; t.lib.IO_LoadImage(t.textFile, h); },
     "[Image_LoadEx] The image file format of the specified file was either unknown or unsupported"},
    {"load folder", [](ErrorTexts &t) { ImageHandle h; t.lib.IO_LoadImage(t.dir.path().string(), h); },
     "File specified to load could not be found"},
    {"save no image", [](ErrorTexts &t) { t.lib.IO_SaveImage(0, t.dir.file("a.png"), 13); },
     "Specified image is invalid"},
    {"save blank path", [](ErrorTexts &t) { t.lib.IO_SaveImage(t.image, "  ", 13); },
     "No file path specified to save to"},
    {"save no format", [](ErrorTexts &t) { t.lib.IO_SaveImage(t.image, t.dir.file("a.png"), -1); },
     "No file format specified to save with"},
    {"save over without overwrite", [](ErrorTexts &t) { t.lib.IO_SaveImage(t.image, t.existing, 13, 0, false); },
     "File already exists"},
    {"save unknown format", [](ErrorTexts &t) { t.lib.IO_SaveImage(t.image, t.dir.file("a.png"), -2); },
     "Failed to save specified image.  Error = -1 [IO_SaveImage >> Image_Save] "
     "(Failed to save the image to the specified location)"},
    {"save into missing folder", [](ErrorTexts &t) { t.lib.IO_SaveImage(t.image, t.dir.file("no/such/a.png"), 13); },
     "Failed to save specified image.  Error = -1 [IO_SaveImage >> Image_Save] "
     "(Failed to save the image to the specified location)"},
    {"save metafile into missing folder", [](ErrorTexts &t) { t.lib.IO_SaveImage(t.image, t.dir.file("no/a"), 99); },
     "Failed to save specified image.  Error = -1 [IO_SaveImage >> [MF_ConvertBmpToMetafile] CreateEnhMetaFile] "
     "(Failed to create the EMF)"},
    {"create zero width", [](ErrorTexts &t) { ImageHandle h; t.lib.IO_CreateNew(h, 0, 10); },
     "Invalid image dimentions specified"},
    {"create absurd size", [](ErrorTexts &t) { ImageHandle h; t.lib.IO_CreateNew(h, 2000000000, 2000000000); },
     "Invalid image dimentions specified"},
    {"create overflowing size", [](ErrorTexts &t) { ImageHandle h; t.lib.IO_CreateNew(h, 1 << 20, 1 << 20, 32); },
     "Invalid image dimentions specified"},
    {"create depth 2", [](ErrorTexts &t) { ImageHandle h; t.lib.IO_CreateNew(h, 1, 1, 2); },
     "Invalid color depth specified"},
    {"copy no image", [](ErrorTexts &t) { ImageHandle h; t.lib.IO_Copy(0, h); }, "Specified image is invalid"},
    {"format of blank path", [](ErrorTexts &t) { t.lib.IO_GetFileFormat(" "); }, "No file specified to load"},
    {"format of missing file", [](ErrorTexts &t) { t.lib.IO_GetFileFormatEx(t.dir.file("x.png")); },
     "File specified to load could not be found"},
    {"format of text file", [](ErrorTexts &t) { t.lib.IO_GetFileFormat(t.textFile); },
     "The image file format of the specified file was either unknown or unsupported"},
    {"32-bit copy of nothing", [](ErrorTexts &t) { ImageHandle h; t.lib.Convert_To32bit(0, h); },
     "Specified image is invalid"},
    {"palette copy of 24-bit", [](ErrorTexts &t) { ImageHandle h; t.lib.Convert_To08bit(t.image, h, 1); },
     "Only 8-bit images can be palletised.  The specified image was 24-bit"},
    {"8-bit copy option 9", [](ErrorTexts &t) { ImageHandle h; t.lib.Convert_To08bit(t.image, h, 9); },
     "Failed to successfully create the new 256 color image"},
    {"1-bit copy option 7", [](ErrorTexts &t) { ImageHandle h; t.lib.Convert_To01bit(t.image, h, 7); },
     "Failed to successfully create the new monochrome image"},
    {"turn nothing by 0", [](ErrorTexts &) { cVeldora l; ImageHandle h = 0; l.Effect_Rotate90(h, 0); },
     "Failed to successully convert the image to 32-bit"},
    {"turn nothing by 90", [](ErrorTexts &t) { ImageHandle h = 0; t.lib.Effect_Rotate90(h, 90); },
     "Specified image is invalid"},
    {"resize to absurd size", [](ErrorTexts &t) { t.lib.Effect_Resize(t.image, 1000000, 1000000); },
     "Invalid image dimentions specified"},
    {"alpha without mask", [](ErrorTexts &t) { t.lib.Effect_SetAlphaChannel(t.image, 0); },
     "Specified MASK image is invalid"},
    {"alpha with mask of other size",
     [](ErrorTexts &t) {
         // A mask that is valid in itself, so the size comparison is reached: 10 x 10 against 40 x
         // 30.
         ImageHandle mask = makeImage(10, 10, 24, kGrey);
         t.lib.Effect_SetAlphaChannel(t.image, mask);
         // Freed through FreeImage directly, so no further library method runs between the failure
         // and the reading of its text.
         fi::Unload(fi::bitmap(mask));
     },
     "The dimentions of the MASK image differ from those of the main image"},
    {"overlay without source", [](ErrorTexts &t) { t.lib.Effect_OverlayPicture(t.image, 0, 0, 0); },
     "Specified source image is invalid"},
    {"overlay without destination", [](ErrorTexts &t) { ImageHandle h = 0; t.lib.Effect_OverlayPicture(h, t.image, 0, 0); },
     "Specified destination image is invalid"},
    {"grey of nothing", [](ErrorTexts &t) { ImageHandle h = 0; t.lib.Effect_Grayscale(h); }, "Specified image is invalid"},
    {"page count of missing file", [](ErrorTexts &t) { int32_t n; t.lib.MultiPage_PageCount(t.dir.file("m.gif"), n); },
     "[Image_MultiPage_PageCount] File Not Found"},
    {"add no image", [](ErrorTexts &t) { t.lib.MultiPage_Add1(t.dir.file("m.gif"), 0); },
     "[Image_MultiPage_Add1] No Image BITMAP specified to add"},
    {"add to missing file without creating",
     [](ErrorTexts &t) { t.lib.MultiPage_Add1(t.dir.file("m.gif"), t.image, -1, 0, false); },
     "[Image_MultiPage_Add1] File Not Found"},
    {"add missing picture", [](ErrorTexts &t) { t.lib.MultiPage_Add2(t.dir.file("m.gif"), t.dir.file("none.gif")); },
     "[Image_MultiPage_Add2] Image to insert not found"},
    {"delete negative page", [](ErrorTexts &t) { t.lib.MultiPage_Delete(t.existing, -1); },
     "[Image_MultiPage_Delete] Invalid page index specified"},
    {"move negative source", [](ErrorTexts &t) { t.lib.MultiPage_Move(t.existing, -1, 0); },
     "[Image_MultiPage_Move] Invalid source page index specified"},
    {"move negative destination", [](ErrorTexts &t) { t.lib.MultiPage_Move(t.existing, 0, -3); },
     "[Image_MultiPage_Move] Invalid destination page index specified"},
    {"load pages of text file", [](ErrorTexts &t) { std::vector<ImageHandle> p; int32_t n; t.lib.MultiPage_Load(t.textFile, p, n); },
     "[Image_MultiPage_Load] The image file format was either unknown or unsupported"},
};

// Rows run in table order on one fixture. The rows naming m.gif rely on that file never having
// been created by the rows before them, and the mask row relies on the refused resize having left
// the picture at 40 x 30.
TEST_F(ErrorTexts, EachFailureLeavesItsText)
{
    for (const ErrorCase &c : kCases) {
        // Adds the row's name to failure messages, as the expectations below are shared by all
        // rows.
        SCOPED_TRACE(c.name);
        // Planted before each call so that a method which fails without setting a text shows up as
        // "an older text" and not as a leftover from the previous row that might happen to match.
        lib.Error_SetLast("an older text");
        c.call(*this);
        const std::string text = lib.Error_GetLast();
        EXPECT_EQ(text, c.expected);
        // Lower-casing first catches the library name in whatever case it was written.
        EXPECT_EQ(lower(text).find("freeimage"), std::string::npos);
    }
}

// Error_GetLast does the replacing when the text is read back, so a text set by hand is enough to
// test it.
TEST_F(ErrorTexts, GetLastReplacesTheLibraryNameInAnyCase)
{
    // Three spellings in one text show that the replacement ignores case and goes on after the
    // first hit. "Free Image" with a space does not match and stays whole.
    lib.Error_SetLast("[FreeImage_X] FREEIMAGE and freeImage, not Free Image");
    EXPECT_EQ(lib.Error_GetLast(), "[Image_X] Image and Image, not Free Image");
    // An empty text has to come back empty, with no default message put in its place.
    lib.Error_SetLast("");
    EXPECT_EQ(lib.Error_GetLast(), "");
}

// The text belongs to the class as a whole, not to one object. The row "turn nothing by 0" needs
// this: it fails on an object of its own while the loop reads the text through the fixture's.
TEST_F(ErrorTexts, ObjectsShareOneText)
{
    cVeldora other;
    other.Error_SetLast("set by the other object");
    EXPECT_EQ(lib.Error_GetLast(), "set by the other object");
}

// Order matters here: the format test must run while "earlier" is still stored, since the load
// that follows wipes it.
TEST_F(ErrorTexts, ClearingMethodsAndKeepingMethods)
{
    ImageHandle loaded = 0;
    lib.Error_SetLast("earlier");
    // Success leaves the stored text alone, so a caller must go by the returned format; a text
    // that is not empty does not prove that this call failed.
    EXPECT_TRUE(lib.IO_GetFileFormatEx(existing) == FIF_PNG);
    EXPECT_EQ(lib.Error_GetLast(), "earlier"); // the format test leaves an earlier text
    ASSERT_TRUE(lib.IO_LoadImage(existing, loaded));
    EXPECT_EQ(lib.Error_GetLast(), ""); // a successful load clears it
    // The load made a second image apart from the fixture's, and TearDown knows nothing of it.
    lib.IO_DestroyImage(loaded);
}

TEST_F(ErrorTexts, VersionTexts)
{
    EXPECT_EQ(lib.DLL_Version(), "1.4.0");
    EXPECT_FALSE(lib.DLL_Copyright().empty());
}

} // namespace
