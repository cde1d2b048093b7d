// The library's GDI helpers: bitmap descriptions, pixel arrays, copies, picture objects,
// bitmap deletion, DIB sections, text extents, Windows error texts and the picture loader.
#include "GdiSupport.h"

#include "modBitmap_Adv.h"
#include "modFreeImage3_Gdi.h"

#include "gdi/gdi.h"
#include "gdi/picture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace testpics;
namespace adv = modBitmap_Adv;
namespace mod = modFreeImage3_Class;

namespace {

// Exercises the GDI helpers directly and the picture loader both directly and through
// IO_LoadImage. Most bitmaps come from screenBitmap, which borrows the screen DC just long enough
// to get a bitmap in the screen's format; the caller owns the result and must delete it. Pixels
// are set or read by selecting a bitmap into a memory DC and taking it out again before anything
// else uses it. Several tests compare the count of live GDI objects before and after a call to
// show that nothing is left behind. The loader tests build a small bitmap file in memory and spoil
// single header fields.
gdi::HBITMAP screenBitmap(int width, int height)
{
    const gdi::HDC screen = gdi::GetDC(0);
    const gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(screen, width, height);
    gdi::ReleaseDC(0, screen);
    return bitmap;
}

TEST(GdiHelpers, BitmapInfoGivesHeightFirstAndTheTwentyFourBitSize)
{
    const gdi::HBITMAP bitmap = screenBitmap(100, 30);
    int32_t height = 0, width = 0;
    int16_t bpp = 0;
    double bytes = 0;
    // Starts as a non-null pointer so that the null expected below must have been written by the
    // call.
    void *bits = reinterpret_cast<void *>(1);
    ASSERT_TRUE(adv::Bitmap_GetInfo(bitmap, height, width, bpp, bytes, bits));
    EXPECT_EQ(height, 30);
    EXPECT_EQ(width, 100);
    EXPECT_EQ(bpp, 32);
    // Counted at 3 bytes a pixel whatever the real depth: 100 * 3 = 300 bytes a row, already a
    // multiple of 4, times 30 rows gives 9000. At the bitmap's own 32 bits it would be 12000.
    EXPECT_EQ(bytes, 9000.0);
    // A screen-compatible bitmap is no DIB section, so there is no pixel memory to point at.
    EXPECT_EQ(bits, nullptr);
    gdi::DeleteObject(bitmap);

    // The variables still hold 30 and 100 from the first call, so the zeros show that a refusal
    // clears them.
    EXPECT_FALSE(adv::Bitmap_GetInfo(0, height, width, bpp, bytes, bits));
    EXPECT_EQ(height, 0);
    EXPECT_EQ(width, 0);
}

TEST(GdiHelpers, PixelArraysHoldRecordsAndColoursFromTheTopLeft)
{
    const gdi::HBITMAP bitmap = screenBitmap(2, 1);
    {
        // Needed only for its DC, which serves as the model for the one created next.
        Canvas unused(1, 1);
        const gdi::HDC dc = gdi::CreateCompatibleDC(unused.dc);
        const gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
        gdi::SetPixel(dc, 0, 0, gdi::RGB(255, 0, 0));
        gdi::SetPixel(dc, 1, 0, gdi::RGB(1, 2, 3));
        // GDI allows a bitmap in one DC at a time, so it has to be taken out before the helpers
        // are given it.
        gdi::SelectObject(dc, old);
        gdi::DeleteDC(dc);
    }
    const std::size_t live = gdi::LiveObjectCount();
    std::vector<adv::PixelRecord> records;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(adv::Bitmap_GetPixelArray(bitmap, records, width, height));
    ASSERT_EQ(records.size(), 2u);
    // Records are stored blue, green, red, reserved, so pure red reads 0, 0, 255, 0.
    const uint8_t expected[4] = {0, 0, 255, 0};
    EXPECT_EQ(std::memcmp(&records[0], expected, 4), 0);
    std::vector<int32_t> colours;
    ASSERT_TRUE(adv::Bitmap_GetPixelArrayEx(bitmap, colours, width, height));
    // The second form gives COLORREF values with red in the lowest byte: RGB(1, 2, 3) is 3 * 65536
    // + 2 * 256 + 1 = 0x030201.
    EXPECT_EQ(colours[1], 0x030201);
    EXPECT_EQ(gdi::LiveObjectCount(), live);
    gdi::DeleteObject(bitmap);

    // The vector still holds two records here, so the refusal must empty it.
    EXPECT_FALSE(adv::Bitmap_GetPixelArray(0, records, width, height));
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(width, 0);
}

TEST(GdiHelpers, CopiesTakeTheObjectsOwnSizeWhenEitherSideIsZero)
{
    const gdi::HBITMAP bitmap = screenBitmap(7, 5);
    gdi::HANDLE copy = 0;
    // One zero side is enough to drop the other: the requested height of 50 is ignored and the
    // copy is 7 x 5.
    ASSERT_TRUE(adv::CopyGdiImage(bitmap, copy, gdi::IMAGE_BITMAP, 0, 50));
    gdi::BITMAP description{};
    gdi::GetObject(copy, sizeof description, &description);
    EXPECT_EQ(description.bmWidth, 7);
    EXPECT_EQ(description.bmHeight, 5);
    gdi::DeleteObject(copy);
    ASSERT_TRUE(adv::CopyGdiImage(bitmap, copy, gdi::IMAGE_BITMAP, 3, 2));
    gdi::GetObject(copy, sizeof description, &description);
    EXPECT_EQ(description.bmWidth, 3);
    gdi::DeleteObject(copy);

    gdi::ICONINFO info;
    info.hbmMask = gdi::CreateBitmap(6, 4, 1, 1, nullptr);
    info.hbmColor = screenBitmap(6, 4);
    const gdi::HICON icon = gdi::CreateIconIndirect(&info);
    // CreateIconIndirect copies both bitmaps, so the originals can go at once and do not disturb
    // the count below.
    gdi::DeleteObject(info.hbmMask);
    gdi::DeleteObject(info.hbmColor);
    const std::size_t live = gdi::LiveObjectCount();
    ASSERT_TRUE(adv::CopyGdiImage(icon, copy, gdi::IMAGE_ICON));
    EXPECT_EQ(gdi::LiveObjectCount(), live + 1);
    gdi::HBITMAP mask = 0, colour = 0;
    // Hands out a mask and a colour bitmap that the caller has to delete, apart from the icon
    // itself.
    ASSERT_TRUE(adv::Icon_GetBitmaps(copy, mask, colour));
    gdi::GetObject(colour, sizeof description, &description);
    EXPECT_EQ(description.bmWidth, 6);
    EXPECT_EQ(description.bmHeight, 4);
    gdi::DeleteObject(mask);
    gdi::DeleteObject(colour);
    gdi::DestroyIcon(copy);
    gdi::DestroyIcon(icon);

    EXPECT_FALSE(adv::CopyGdiImage(0, copy));
    // The variable held the handle of the destroyed icon copy; the refusal must replace it with 0.
    EXPECT_EQ(copy, 0u);
    gdi::DeleteObject(bitmap);
}

TEST(GdiHelpers, OlePictureRefusalsGiveNumbersAndTexts)
{
    // Both start with leftovers so that each call can be seen to overwrite them.
    int32_t number = 5;
    std::string text = "x";
    EXPECT_EQ(adv::CreateOlePicture(0, 1, 0, -1, -1, number, text), nullptr);
    EXPECT_EQ(number, -1);
    EXPECT_EQ(text, "Invalid bitmap handle");
    const gdi::HBITMAP bitmap = screenBitmap(2, 2);
    EXPECT_EQ(adv::CreateOlePicture(bitmap, 0, 0, -1, -1, number, text), nullptr);
    EXPECT_EQ(text, "Invalid picture type specified.");
    // Type 2 is a metafile and needs both extents; a width of -1 is refused even with a height of
    // 100.
    EXPECT_EQ(adv::CreateOlePicture(bitmap, 2, 0, -1, 100, number, text), nullptr);
    EXPECT_EQ(text, "Invalid metafile dimentions specified.");
    // An unknown type gives null with number 0 and an empty text, so callers must test the pointer
    // and not the number.
    EXPECT_EQ(adv::CreateOlePicture(bitmap, 7, 0, -1, -1, number, text), nullptr);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(text, "");
    // A bitmap handed over as an icon is refused by the picture object.
    EXPECT_EQ(adv::CreateOlePicture(bitmap, 3, 0, -1, -1, number, text), nullptr);
    // The code has its top bit set and does not fit a positive int32_t, hence the cast.
    EXPECT_EQ(number, int32_t(0x80000003u));
    EXPECT_EQ(text, "One or more arguments are invalid.");

    gdi::PicturePtr picture = adv::CreateOlePicture(bitmap, 1, 0, -1, -1, number, text);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(number, 0);
    picture.reset();
    // The picture owned the bitmap and deleted it on release, so there is no DeleteObject here.
    // The refused calls above had not taken it over, or the last one could not have used it.
    EXPECT_EQ(gdi::GetObjectType(bitmap), 0u);
}

TEST(GdiHelpers, BitmapDeleteForgetsOtherHandlesAndMemoryDCsGoAway)
{
    const gdi::HBRUSH brush = gdi::CreateSolidBrush(0);
    gdi::HBITMAP variable = brush;
    // Handles of other kinds are not deleted; the variable is merely set to 0. The brush lives on
    // and the test has to delete it.
    mod::Bitmap_Delete(variable);
    EXPECT_EQ(variable, 0u);
    EXPECT_EQ(gdi::GetObjectType(brush), gdi::OBJ_BRUSH);
    gdi::DeleteObject(brush);

    const std::size_t live = gdi::LiveObjectCount();
    gdi::HDC dc = adv::CreateMemoryDC();
    ASSERT_NE(dc, 0u);
    // No variable keeps the new bitmap's handle, so DeleteMemoryDC must free the bitmap it finds
    // selected. The unchanged count below proves that it does.
    gdi::HGDIOBJ previous = gdi::SelectObject(dc, screenBitmap(3, 3));
    EXPECT_TRUE(adv::DeleteMemoryDC(dc, previous));
    EXPECT_EQ(dc, 0u);
    EXPECT_EQ(previous, 0u);
    EXPECT_EQ(gdi::LiveObjectCount(), live);
    // Both variables are 0 after the first call, so a repeat is refused and deletes nothing twice.
    EXPECT_FALSE(adv::DeleteMemoryDC(dc, previous));
}

TEST(GdiHelpers, DibSectionsAndBitmapsConvertBothWaysAndInvert)
{
    const gdi::HBITMAP bitmap = screenBitmap(3, 2);
    Canvas painter(1, 1);
    {
        const gdi::HDC dc = gdi::CreateCompatibleDC(painter.dc);
        const gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
        gdi::SetPixel(dc, 2, 1, gdi::RGB(10, 20, 30));
        gdi::SelectObject(dc, old);
        gdi::DeleteDC(dc);
    }
    const gdi::HBITMAP dib = mod::Bitmap_ToDIB(bitmap, false);
    const gdi::HBITMAP inverted = mod::Bitmap_ToDIB(bitmap, true);
    gdi::DIBSECTION section{};
    // GetObject fills a whole DIBSECTION just for DIB sections; for a plain bitmap it returns the
    // smaller size of BITMAP.
    ASSERT_EQ(gdi::GetObject(dib, sizeof section, &section), int(sizeof section));
    EXPECT_EQ(section.dsBmih.biBitCount, 24);
    // A positive height means that rows are stored bottom-up.
    EXPECT_GT(section.dsBmih.biHeight, 0);
    // Inverting twice restores the colour: 10 becomes 245, then 255 - 245 = 10 again.
    const gdi::HBITMAP back = mod::DIB_ToBitmap(inverted, true);
    {
        const gdi::HDC dc = gdi::CreateCompatibleDC(painter.dc);
        const gdi::HGDIOBJ old = gdi::SelectObject(dc, back);
        EXPECT_EQ(gdi::GetPixel(dc, 2, 1), gdi::RGB(10, 20, 30));
        // Selecting the second bitmap also releases the first from the DC. Its pixel is 255 - 10,
        // 255 - 20, 255 - 30.
        gdi::SelectObject(dc, inverted);
        EXPECT_EQ(gdi::GetPixel(dc, 2, 1), gdi::RGB(245, 235, 225));
        gdi::SelectObject(dc, old);
        gdi::DeleteDC(dc);
    }
    for (gdi::HBITMAP h : {bitmap, dib, inverted, back})
        gdi::DeleteObject(h);
    EXPECT_EQ(mod::Bitmap_ToDIB(0, false), 0u);
    EXPECT_EQ(mod::DIB_ToBitmap(gdi::GetStockObject(gdi::WHITE_BRUSH), false), 0u);
}

TEST(GdiHelpers, TextExtentsUseTheFontOfTheDC)
{
    Canvas canvas(10, 10);
    EXPECT_EQ(mod::Text_GetWidth(canvas.dc, ""), 0);
    EXPECT_EQ(mod::Text_GetWidth(0, "abc"), 0);
    // A negative height asks for a character height of 24 pixels without internal leading, so the
    // cell height measured below is at least 24.
    const gdi::HFONT font = gdi::CreateFontA(-24, 0, 0, 0, gdi::FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    const gdi::HGDIOBJ old = gdi::SelectObject(canvas.dc, font);
    const int32_t one = mod::Text_GetWidth(canvas.dc, "W");
    EXPECT_GT(one, 0);
    // Compared with two widths and not three, which leaves room for rounding and spacing.
    EXPECT_GT(mod::Text_GetWidth(canvas.dc, "WWW"), 2 * one);
    EXPECT_GE(mod::Text_GetHeight(canvas.dc, "W"), 24);
    gdi::SelectObject(canvas.dc, old);
    gdi::DeleteObject(font);
}

TEST(GdiHelpers, ApiErrorTextDropsTheLineBreakAndResetsTheError)
{
    uint32_t number = 9;
    std::string text = "x";
    // Number 0 means the thread's last error. With that at 0 too there is nothing to report, and
    // the call returns false with both outputs cleared.
    gdi::SetLastError(0);
    EXPECT_FALSE(mod::ApiError_GetText(0, number, text));
    EXPECT_EQ(number, 0u);
    EXPECT_EQ(text, "");

    gdi::SetLastError(gdi::ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(mod::ApiError_GetText(0, number, text));
    EXPECT_EQ(number, uint32_t(gdi::ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    // Reading the text uses up the last error, so a second call with 0 would find none.
    EXPECT_EQ(gdi::GetLastError(), 0u);

    // A number given outright is used in place of the last error; one without a text of its own
    // still counts as success.
    ASSERT_TRUE(mod::ApiError_GetText(4242, number, text));
    EXPECT_EQ(text, "Unknown Error");
}

// A bitmap file of 2 x 2 pixels, 24 bits, bottom-up: bottom row red, blue; top row green, white.
std::string bitmapFile()
{
    std::string bytes = "BM";
    // Writes the low byte first, as the format requires: 70 becomes 46 00 00 00 in hex.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes += char((v >> (8 * i)) & 255);
    };
    auto u16 = [&](uint16_t v) {
        bytes += char(v & 255);
        bytes += char(v >> 8);
    };
    // File header, info header and pixels: 14 + 40 + 16 = 70 bytes.
    u32(14 + 40 + 16);
    u32(0);
    // The pixels start right after both headers, at byte 54. This field sits at byte 10, which the
    // far-pixels check below overwrites.
    u32(14 + 40);
    u32(40);
    u32(2);
    u32(2);
    u16(1);
    u16(24);
    u32(0);
    u32(16);
    u32(0);
    u32(0);
    u32(0);
    u32(0);
    // Two pixels take 6 bytes, and rows are padded to a multiple of 4, so each row ends in two
    // zero bytes and takes 8.
    const char rows[] = "\x00\x00\xff" "\xff\x00\x00" "\x00\x00" "\x00\xff\x00" "\xff\xff\xff" "\x00\x00";
    // The length is given because the data contains zero bytes, where a plain C string would stop;
    // it also leaves out the literal's own terminator.
    bytes.append(rows, 16);
    return bytes;
}

TEST(PictureLoader, IsTheLastResortOfLoading)
{
    TempDir dir;
    const std::string path = dir.file("picture.bmp");
    writeBytes(path, bitmapFile());
    cVeldora lib;
    ImageHandle image = 0;
    // Asked to read it as a PNG, FreeImage fails; the picture loader reads the bitmap file.
    ASSERT_TRUE(lib.IO_LoadImage(path, image, FIF_PNG)) << lib.Error_GetLast();
    EXPECT_EQ(lib.Error_GetLast(), "");
    EXPECT_EQ(bppOf(image), 32u);
    // The first row in the file is the bottom one, so its red pixel appears at y = 1.
    EXPECT_EQ(pixelAt(image, 0, 1), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixelAt(image, 1, 1), (Rgb{0, 0, 255}));
    EXPECT_EQ(pixelAt(image, 0, 0), (Rgb{0, 255, 0}));
    lib.IO_DestroyImage(image);

    std::string cut = bitmapFile();
    // Drops the two padding bytes of the last row and one colour byte of the white pixel, leaving
    // 13 of the 16 pixel bytes.
    cut.resize(cut.size() - 3);
    writeBytes(path, cut);
    const std::size_t live = gdi::LiveObjectCount();
    EXPECT_FALSE(lib.IO_LoadImage(path, image, FIF_PNG));
    EXPECT_EQ(image, 0);
    EXPECT_EQ(lib.Error_GetLast(), "Failed to load the specified image - image format unknown or unsupported");
    // The failed attempt must release whatever GDI objects it made on the way.
    EXPECT_EQ(gdi::LiveObjectCount(), live);
}

TEST(PictureLoader, RefusesWhatItCannotRead)
{
    gdi::PicturePtr picture;
    const std::string good = bitmapFile();
    auto load = [&](std::string bytes) {
        return gdi::LoadPictureFromBytes(reinterpret_cast<const gdi::BYTE *>(bytes.data()), bytes.size(), &picture);
    };
    EXPECT_EQ(load(good), gdi::S_OK);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Type(), gdi::PICTYPE_BITMAP);
    // Emptied here so that the null check near the end tells about the refusals and not about the
    // good file.
    picture.reset();

    std::string huge = good;
    // The width is stored at bytes 18 to 21, low byte first, so FF FF FF 7F is 2147483647. At 3
    // bytes a pixel the row size no longer fits 32 bits.
    huge[18] = char(0xFF);
    huge[19] = char(0xFF);
    huge[20] = char(0xFF);
    huge[21] = char(0x7F); // width 2^31 - 1
    EXPECT_EQ(load(huge), gdi::E_INVALIDARG);
    std::string compressed = good;
    compressed[30] = 1; // run-length
    EXPECT_EQ(load(compressed), gdi::E_INVALIDARG);
    std::string farPixels = good;
    // Moves the start of the pixels from 54 to 240, past the end of a 70-byte file.
    farPixels[10] = char(0xF0);
    EXPECT_EQ(load(farPixels), gdi::E_INVALIDARG);
    EXPECT_EQ(load("BM"), gdi::E_INVALIDARG);
    EXPECT_EQ(gdi::LoadPictureFromBytes(nullptr, 0, &picture), gdi::E_INVALIDARG);
    EXPECT_EQ(picture, nullptr);
    EXPECT_EQ(gdi::LoadPictureFile("/nonexistent/picture.bmp", &picture), gdi::E_INVALIDARG);
}

} // namespace
