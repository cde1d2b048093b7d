// Loading, saving, creating, copying and identifying pictures.
#include "TestPictures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace testpics;

namespace {

// Handles passed to keep() or returned by load() belong to the fixture, and TearDown destroys them
// even when an ASSERT ends the test early. GoogleTest builds a new fixture for each test, so
// library object, folder and handle list are not shared between tests.
class ImageIo : public ::testing::Test {
protected:
    ImageHandle load(const std::string &path)
    {
        ImageHandle image = 0;
        // EXPECT is needed here because ASSERT macros compile only in functions returning void.
        // After a failed load the handle is still stored and returned, so callers that depend on
        // it must check for 0 themselves.
        EXPECT_TRUE(lib.IO_LoadImage(path, image)) << lib.Error_GetLast();
        owned.push_back(image);
        return image;
    }
    ImageHandle keep(ImageHandle image)
    {
        owned.push_back(image);
        return image;
    }
    void TearDown() override
    {
        // The loop takes references because IO_DestroyImage receives the handle by reference and
        // sets it to 0 once the image is gone.
        for (ImageHandle &image : owned)
            lib.IO_DestroyImage(image);
    }
    std::vector<std::string> filesInDir() const
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        // A directory iterator promises no order, so the names are sorted before a test compares
        // them with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    cVeldora lib;
    TempDir dir;
    std::vector<ImageHandle> owned;
};

TEST_F(ImageIo, LoadsAJpegAndClearsTheText)
{
    ImageHandle source = keep(makeImage(64, 48, 24, kBlue));
    const std::string path = dir.file("photo.jpg");
    // The file is written through fi::Save and not through the library, so a fault in the
    // library's own saving cannot blur this loading test.
    ASSERT_TRUE(fi::Save(FIF_JPEG, fi::bitmap(source), path, JPEG_QUALITYSUPERB));
    // An old error text is planted first; without it the later check for an empty text would pass
    // even if loading left the text alone.
    lib.Error_SetLast("left over");
    ImageHandle image = load(path);
    ASSERT_NE(image, 0);
    EXPECT_EQ(lib.Error_GetLast(), "");
    EXPECT_EQ(widthOf(image), 64u);
    EXPECT_EQ(heightOf(image), 48u);
    EXPECT_TRUE(closeTo(pixelAt(image, 10, 10), kBlue));
}

TEST_F(ImageIo, WrongExplicitFormatFailsCleanly)
{
    ImageHandle source = keep(makeImage(8, 8, 24, kRed));
    const std::string path = dir.file("really.png");
    ASSERT_TRUE(fi::Save(FIF_PNG, fi::bitmap(source), path, 0));
    // The handle starts at a value other than 0 to prove that the failing load resets it.
    ImageHandle image = 123;
    EXPECT_FALSE(lib.IO_LoadImage(path, image, FIF_JPEG));
    EXPECT_EQ(image, 0);
    EXPECT_FALSE(lib.Error_GetLast().empty());
    // With detection the same file loads.
    EXPECT_NE(load(path), 0);
}

// Builds a 24-bit BMP whose header can claim more pixels than the file holds: 54 header bytes (14
// for the file, 40 for the picture) and just 64 bytes of pixel data.
std::string bmpHeader(int32_t width, int32_t height)
{
    std::string bytes(54, '\0');
    // Writes the lowest byte first, as BMP requires: 60000 is 0xEA60, so the width field at offset
    // 18 becomes 60 EA 00 00.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    // The stated file size is the true one, 118 bytes, so the claimed dimensions are what is out
    // of proportion.
    put32(2, 54 + 64);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    bytes[26] = 1;
    bytes[28] = 24;
    return bytes + std::string(64, '\x7f');
}

TEST_F(ImageIo, RefusesPicturesTooLargeToHold)
{
    const std::string path = dir.file("huge.bmp");
    // 60000 x 60000 is 3,600,000,000 pixels, twenty times the budget of 180,000,000 named in the
    // expected message.
    writeBytes(path, bmpHeader(60000, 60000));
    ImageHandle image = 0;
    EXPECT_FALSE(lib.IO_LoadImage(path, image));
    EXPECT_EQ(image, 0);
    EXPECT_EQ(lib.Error_GetLast(), "[BMP] The picture is too large: 60000 x 60000 pixels, over the pixel budget of "
                                   "180000000 pixels (VELDORA_MAX_PIXELS raises it)");
}

TEST_F(ImageIo, JpegOfA32BitImageIs24BitAndTheImageStays32Bit)
{
    ImageHandle image = keep(makeImage(20, 10, 32, kRed));
    const std::string path = dir.file("out.jpg");
    ASSERT_TRUE(lib.IO_SaveImage(image, path, FIF_JPEG, JPEG_QUALITYSUPERB)) << lib.Error_GetLast();
    // Saving has to reduce the depth on a copy: the caller's image must still have its 32 bits
    // after the JPEG was written at 24.
    EXPECT_EQ(bppOf(image), 32u);
    ImageHandle back = load(path);
    EXPECT_EQ(bppOf(back), 24u);
    EXPECT_TRUE(closeTo(pixelAt(back, 5, 5), kRed));
}

TEST_F(ImageIo, JpegOfAPaletteImageKeepsItsColours)
{
    ImageHandle colour = keep(makePaletteImage(60, 20, {kRed, kGreen, kBlue}));
    ASSERT_EQ(bppOf(colour), 8u);
    const std::string path = dir.file("palette.jpg");
    ASSERT_TRUE(lib.IO_SaveImage(colour, path, FIF_JPEG, JPEG_QUALITYSUPERB)) << lib.Error_GetLast();
    ImageHandle back = load(path);
    EXPECT_EQ(bppOf(back), 24u);
    // The samples at x = 10, 30 and 50 are the middles of three equal 20-pixel shares of the
    // width, away from colour edges, where JPEG compression smears most.
    EXPECT_TRUE(closeTo(pixelAt(back, 10, 10), kRed, 20));
    EXPECT_TRUE(closeTo(pixelAt(back, 30, 10), kGreen, 20));
    EXPECT_TRUE(closeTo(pixelAt(back, 50, 10), kBlue, 20));
}

TEST_F(ImageIo, JpegOfAGreyPaletteImageIsGrey)
{
    ImageHandle colour = keep(makeImage(16, 16, 24, kGrey));
    // The conversion yields an 8-bit greyscale image. It has the same depth as the colour palette
    // image of the previous test, yet must come back at 8 bits and not 24, so depth alone cannot
    // decide how a JPEG is written.
    ImageHandle grey = keep(fi::handle(fi::ConvertTo8Bits(fi::bitmap(colour))));
    ASSERT_EQ(bppOf(grey), 8u);
    const std::string path = dir.file("grey.jpg");
    ASSERT_TRUE(lib.IO_SaveImage(grey, path, FIF_JPEG, JPEG_QUALITYSUPERB)) << lib.Error_GetLast();
    ImageHandle back = load(path);
    EXPECT_EQ(bppOf(back), 8u);
    EXPECT_TRUE(closeTo(pixelAt(back, 4, 4), kGrey, 3));
}

TEST_F(ImageIo, GifIsWrittenAt8Bits)
{
    ImageHandle white = keep(makeImage(30, 20, 24, kWhite));
    // The handles go through keep() while the table is being built, so a failed ASSERT in the loop
    // leaves none of them without an owner.
    struct Case {
        const char *name;
        ImageHandle image;
    } cases[] = {
        {"24-bit", keep(makeImage(30, 20, 24, kGreen))},
        {"32-bit", keep(makeImage(30, 20, 32, kBlue))},
        {"1-bit", keep(fi::handle(fi::Threshold(fi::bitmap(white), 128)))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".gif");
        ASSERT_TRUE(lib.IO_SaveImage(c.image, path, FIF_GIF)) << lib.Error_GetLast();
        ImageHandle back = load(path);
        EXPECT_EQ(bppOf(back), 8u);
        // The expected colour is read from the source image, which lets one check serve the
        // 24-bit, 32-bit and 1-bit cases.
        EXPECT_TRUE(closeTo(pixelAt(back, 3, 3), pixelAt(c.image, 3, 3), 8));
    }
}

TEST_F(ImageIo, ExistingFileIsKeptUnlessReplacedInFull)
{
    const std::string path = dir.file("keep.png");
    ImageHandle first = keep(makeImage(10, 10, 24, kRed));
    ASSERT_TRUE(lib.IO_SaveImage(first, path, FIF_PNG));
    // Mode 0640 differs from the 0644 a new file gets under the common umask of 022, so a
    // replacement that lost the permissions would show up at the end.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const std::string before = readBytes(path);
    ImageHandle second = keep(makeImage(12, 12, 24, kBlue));

    // The last argument forbids overwriting; the 0 before it is the save flags.
    EXPECT_FALSE(lib.IO_SaveImage(second, path, FIF_PNG, 0, false));
    EXPECT_EQ(readBytes(path), before);

    // A failing save with overwrite leaves the old file as it was, and no temporary file behind.
    EXPECT_FALSE(lib.IO_SaveImage(second, path, -2));
    EXPECT_EQ(readBytes(path), before);
    // A metafile goes under its own ".emf" name and leaves the file of the given path alone.
    EXPECT_TRUE(lib.IO_SaveImage(second, path, 98)) << lib.Error_GetLast();
    EXPECT_EQ(readBytes(path), before);
    // The metafile is removed so that the listing below can be exact: a leftover temporary file
    // would then appear as a second name.
    std::filesystem::remove(path + ".emf");
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"keep.png"});

    // A successful one replaces it, keeping its permissions.
    EXPECT_TRUE(lib.IO_SaveImage(second, path, FIF_PNG));
    EXPECT_NE(readBytes(path), before);
    // The first picture is 10 pixels wide and the second 12, so the width tells which one the file
    // now holds.
    EXPECT_EQ(widthOf(load(path)), 12u);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that stat stores in the same field.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"keep.png"});
}

TEST_F(ImageIo, ANameAsLongAsTheFolderTakesIsSavedAndReplaced)
{
    // The temporary file of the save must fit the folder whatever the target is called.
    const std::string path = dir.file(std::string(251, 'n') + ".jpg");
    ImageHandle image = keep(makeImage(10, 10, 24, kRed));
    ASSERT_TRUE(lib.IO_SaveImage(image, path, FIF_JPEG)) << lib.Error_GetLast();
    ImageHandle wider = keep(makeImage(12, 10, 24, kBlue));
    ASSERT_TRUE(lib.IO_SaveImage(wider, path, FIF_JPEG)) << lib.Error_GetLast();
    EXPECT_EQ(widthOf(load(path)), 12u);
    EXPECT_EQ(filesInDir(), std::vector<std::string>{std::string(251, 'n') + ".jpg"});
}

TEST_F(ImageIo, OtherFormatsAreSavedAsTheyAre)
{
    ImageHandle image = keep(makeImage(7, 5, 32, kGreen));
    const std::string path = dir.file("plain.bmp");
    ASSERT_TRUE(lib.IO_SaveImage(image, path)); // default format 0: BMP
    ImageHandle back = load(path);
    // Unlike JPEG and GIF above, BMP takes the 32-bit image without a change of depth.
    EXPECT_EQ(bppOf(back), 32u);
    EXPECT_EQ(lib.IO_GetFileFormatEx(path), FIF_BMP);
}

TEST_F(ImageIo, CreateCopyDestroy)
{
    ImageHandle created = 0;
    ASSERT_TRUE(lib.IO_CreateNew(created));
    keep(created);
    EXPECT_EQ(widthOf(created), 1u);
    EXPECT_EQ(heightOf(created), 1u);
    EXPECT_EQ(bppOf(created), 32u);

    ImageHandle source = keep(makeImage(4, 4, 24, kRed));
    ImageHandle copy = 0;
    ASSERT_TRUE(lib.IO_Copy(source, copy));
    keep(copy);
    EXPECT_NE(copy, source);
    // Painting the source after the copy shows that the two images do not share pixels: the copy
    // must still be red.
    fillRect(source, 0, 0, 4, 4, kBlue);
    EXPECT_EQ(pixelAt(copy, 1, 1), kRed);

    // Destroying handle 0 counts as success, which is what lets TearDown run over handles of
    // failed loads or images already destroyed.
    ImageHandle none = 0;
    EXPECT_TRUE(lib.IO_DestroyImage(none));
    // This image is not given to keep(), because the test destroys it itself and then looks at the
    // handle.
    ImageHandle gone = makeImage(2, 2, 24, kRed);
    EXPECT_TRUE(lib.IO_DestroyImage(gone));
    EXPECT_EQ(gone, 0);
}

TEST_F(ImageIo, FileFormatNames)
{
    ImageHandle image = keep(makeImage(4, 4, 24, kRed));
    const std::string png = dir.file("a.png"), jpg = dir.file("b.jpg"), gif = dir.file("c.dat");
    ASSERT_TRUE(lib.IO_SaveImage(image, png, FIF_PNG));
    ASSERT_TRUE(lib.IO_SaveImage(image, jpg, FIF_JPEG));
    ASSERT_TRUE(lib.IO_SaveImage(image, gif, FIF_GIF));
    EXPECT_EQ(lib.IO_GetFileFormat(png), "PNG");
    EXPECT_EQ(lib.IO_GetFileFormat(jpg), "JPEG");
    EXPECT_EQ(lib.IO_GetFileFormatEx(gif), FIF_GIF); // from the content, whatever the name
    const std::string text = dir.file("t.txt");
    writeBytes(text, "hello");
    EXPECT_EQ(lib.IO_GetFileFormat(text), "Unknown");
    // For a file it cannot identify the call answers -1, the value FreeImage uses for an unknown
    // format, while the variant above gives a name.
    EXPECT_EQ(lib.IO_GetFileFormatEx(text), -1);
}

} // namespace
