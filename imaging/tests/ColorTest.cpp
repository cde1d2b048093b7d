// Single pixels, colour arithmetic and the transparent colour.
#include "GdiSupport.h"

#include "modFreeImage3_Gdi.h"

#include "gdi/gdi.h"

#include <gtest/gtest.h>

using namespace testpics;

namespace {

// Checks reading, writing, mixing and translating colours, and giving one colour its own alpha,
// through the library object and through static calls on the module class. Colours travel as one
// integer with red in the low byte, or as a system colour marked by the top bit. Each test builds
// small images whose pixels are known, makes a call, then compares the return value, the output
// arguments and the last error text. Handles that pass through keep are destroyed after the test,
// so a call that swaps a handle has to run before its image is kept.
class Colour : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (ImageHandle &image : images)
            lib.IO_DestroyImage(image);
    }
    // Stores a copy of the handle, so a later change to the caller's variable does not reach the
    // list that TearDown walks.
    ImageHandle keep(ImageHandle image)
    {
        images.push_back(image);
        return image;
    }
    // A 4 x 1 8-bit image whose palette holds `colours` first, the rest white.
    ImageHandle paletteImage(std::initializer_list<Rgb> colours)
    {
        const ImageHandle image = keep(fi::handle(fi::Allocate(4, 1, 8)));
        RGBQUAD *palette = fi::GetPalette(fi::bitmap(image));
        // Filling all 256 entries first means that a colour missing from the list, unless it is
        // white, cannot match a leftover entry.
        for (int k = 0; k < 256; ++k)
            palette[k] = RGBQUAD{255, 255, 255, 0};
        int i = 0;
        for (Rgb c : colours) {
            palette[i].rgbRed = c.r;
            palette[i].rgbGreen = c.g;
            palette[i].rgbBlue = c.b;
            ++i;
        }
        return image;
    }
    int indexAt(ImageHandle image, int x)
    {
        BYTE index = 0;
        // The image has a single row, so row 0 is the right one whichever end rows are counted
        // from.
        fi::GetPixelIndex(fi::bitmap(image), x, 0, &index);
        return index;
    }

    cVeldora lib;
    std::vector<ImageHandle> images;
};

// The top bit marks the low byte as a system colour index instead of a red value. The cast makes
// the number negative, so it also shows that negative colours are not refused as such.
constexpr int32_t kButtonFace = int32_t(0x80000000u | gdi::COLOR_BTNFACE);
// Has the same mark but an index that names no system colour, so translating it has to fail.
constexpr int32_t kNoSuchSystemColour = int32_t(0x80000000u | 0x99);

// Packs red lowest and blue highest: Rgb{1, 2, 3} gives 1 + 512 + 196608 = 0x030201.
int32_t gdiColour(Rgb c) { return c.r + c.g * 256 + c.b * 65536; }

TEST_F(Colour, GetPixelReadsFromTheTopLeftAndRefusesOutsideTheImage)
{
    const ImageHandle image = keep(makeImage(3, 2, 24, kBlue));
    fillRows(image, 0, 0, 1, 1, kRed);
    // The starting 9s differ from both expected outcomes, so they show that the outputs are
    // written on success and zeroed on refusal.
    uint8_t r = 9, g = 9, b = 9;
    EXPECT_EQ(lib.Color_GetPixel(image, 0, 0, &r, &g, &b), gdiColour(kRed));
    EXPECT_EQ((Rgb{r, g, b}), kRed);
    // The channel pointers may be left out. Row 1 is the lower row, which the red fill did not
    // touch.
    EXPECT_EQ(lib.Color_GetPixel(image, 0, 1), gdiColour(kBlue));

    // Clearing the error first proves that the text checked below comes from the refused call.
    lib.Error_SetLast("");
    // Columns run from 0 to 2, so x = 3 is the first one outside.
    EXPECT_EQ(lib.Color_GetPixel(image, 3, 0, &r, &g, &b), -1);
    EXPECT_EQ((Rgb{r, g, b}), (Rgb{0, 0, 0}));
    EXPECT_EQ(lib.Error_GetLast(), "The specified coordinates where outside the bounds of the specified image");

    // Negative coordinates are refused before the handle is looked at.
    EXPECT_EQ(lib.Color_GetPixel(0, -1, 0), -1);
    EXPECT_EQ(lib.Error_GetLast(), "The specified coordinates where outside the bounds of the specified image");
    // With coordinates that are not negative, the same zero handle now gets as far as the handle
    // check and its own message.
    EXPECT_EQ(lib.Color_GetPixel(0, 0, 0), -1);
    EXPECT_EQ(lib.Error_GetLast(), "No image handle specified");
}

TEST_F(Colour, PalettePixelsReadAsTheirPaletteColours)
{
    const ImageHandle image = keep(makePaletteImage(4, 2, {kRed, kGreen}));
    EXPECT_EQ(lib.Color_GetPixel(image, 0, 0), gdiColour(kRed));
    EXPECT_EQ(lib.Color_GetPixel(image, 3, 1), gdiColour(kGreen));
}

TEST_F(Colour, SetPixelOnAPaletteImageTakesTheFirstMatchingEntry)
{
    // Red sits at entries 3 and 7, so finding index 3 shows that the search stops at the first
    // match. Green is only at entry 4.
    const ImageHandle image = paletteImage({kWhite, kBlue, kBlue, kRed, kGreen, kBlue, kBlue, kRed});
    lib.Error_SetLast("earlier");
    EXPECT_TRUE(lib.Color_SetPixel(image, gdiColour(kRed), 1, 0));
    EXPECT_EQ(indexAt(image, 1), 3);
    // A successful call leaves the earlier error text in place.
    EXPECT_EQ(lib.Error_GetLast(), "earlier");
    EXPECT_TRUE(lib.Color_SetPixelEx(image, kGreen.r, kGreen.g, kGreen.b, 2, 0));
    EXPECT_EQ(indexAt(image, 2), 4);

    EXPECT_FALSE(lib.Color_SetPixel(image, gdiColour(kGrey), 0, 0));
    EXPECT_EQ(lib.Error_GetLast(), "The specified color was not found in the image's color palette");
    // The refused colour leaves the pixel at the index it had.
    EXPECT_EQ(indexAt(image, 0), 0);
    // A system colour is searched for untranslated.
    EXPECT_FALSE(lib.Color_SetPixel(image, kButtonFace, 0, 0));
}

TEST_F(Colour, SetPixelThenGetPixelGivesTheColourBack)
{
    const ImageHandle image = keep(makeImage(3, 3, 24, kWhite));
    // The low byte 0x56 is red, 0x34 green and 0x12 blue, which the separate channel check below
    // confirms.
    EXPECT_TRUE(lib.Color_SetPixel(image, 0x123456, 2, 1));
    EXPECT_EQ(lib.Color_GetPixel(image, 2, 1), 0x123456);
    EXPECT_EQ(pixelAt(image, 2, 1), (Rgb{0x56, 0x34, 0x12}));
    EXPECT_TRUE(lib.Color_SetPixelEx(image, 1, 2, 3, 0, 2));
    EXPECT_EQ(pixelAt(image, 0, 2), (Rgb{1, 2, 3}));

    // Without a palette to search, a system colour is translated before it is written, so the
    // pixel reads back as the real button face colour.
    EXPECT_TRUE(lib.Color_SetPixel(image, kButtonFace, 0, 0));
    EXPECT_EQ(uint32_t(lib.Color_GetPixel(image, 0, 0)), gdi::GetSysColor(gdi::COLOR_BTNFACE));
    EXPECT_FALSE(lib.Color_SetPixel(image, kNoSuchSystemColour, 0, 0));
    EXPECT_EQ(lib.Error_GetLast(), "Failed to successfully get the R,G,B colors for the specified color");
}

struct ColourCase {
    const char *name;
    // Filled in while the table is built, so every call has already run before the first
    // comparison.
    int32_t result;
    int32_t expected;
};

TEST_F(Colour, ColourArithmetic)
{
    const int32_t red = 0x0000FF, green = 0x00FF00, blue = 0xFF0000, white = 0xFFFFFF, black = 0;
    const int32_t face = int32_t(gdi::GetSysColor(gdi::COLOR_BTNFACE));
    // Blending weighs the first colour by alpha / 255. Red over blue at 128 leaves red 255 * 128 /
    // 255 = 128 and blue 255 * 127 / 255 = 127, which is also what the default must give. A grey
    // repeats one level in three bytes, so 150 * 0x010101 is 0x969696. A negative is 255 minus
    // each byte: 0x123456 becomes 0xEDCBA9. Failures give -1, which no plain colour equals.
    const ColourCase cases[] = {
        {"blend white over black at 255", lib.Color_Blend(white, black, 255), white},
        {"blend white over black at 0", lib.Color_Blend(white, black, 0), black},
        {"blend red over blue at 255", lib.Color_Blend(red, blue, 255), red},
        {"blend red over blue at 0", lib.Color_Blend(red, blue, 0), blue},
        {"blend red over blue by default", lib.Color_Blend(red, blue), 128 + 127 * 65536},
        {"blend black over white at 128", lib.Color_Blend(black, white, 128), 0x7F7F7F},
        {"blend equal colours", lib.Color_Blend(0x102030, 0x102030, 77), 0x102030},
        {"blend of -1", lib.Color_Blend(-1, white), -1},
        {"blend of an unknown system colour", lib.Color_Blend(kNoSuchSystemColour, white), -1},
        {"blend of a system colour", lib.Color_Blend(kButtonFace, kButtonFace, 3), face},
        {"grey of white", lib.Color_Grayscale(white), white},
        {"grey of green", lib.Color_Grayscale(green), 150 * 0x010101},
        {"grey of red", lib.Color_Grayscale(red), 84 * 0x010101},
        {"grey of the excepted colour", lib.Color_Grayscale(green, green), -1},
        {"grey of an unknown system colour", lib.Color_Grayscale(kNoSuchSystemColour), -1},
        {"negative of black", lib.Color_Negative(black), white},
        {"negative of a colour", lib.Color_Negative(0x123456), 0xFFFFFF - 0x123456},
        {"negative of a system colour", lib.Color_Negative(kButtonFace), 0xFFFFFF - face},
        {"translate a plain colour", lib.Color_Translate(0x123456), 0x123456},
        {"translate a system colour", lib.Color_Translate(kButtonFace), face},
        {"translate an unknown system colour", lib.Color_Translate(kNoSuchSystemColour), -1},
        {"translate with a palette that is no palette", lib.Color_Translate(0x123456, 12345), -1},
        {"module blend of plain colours", modFreeImage3_Class::AlphaBlendColors(red, blue, 128, true),
         128 + 127 * 65536},
        {"module blend translates OLE colours",
         modFreeImage3_Class::AlphaBlendColors(kButtonFace, kButtonFace, 9, false), face},
        {"module translation", modFreeImage3_Class::OleColorToRGB(kNoSuchSystemColour, 0), -1},
    };
    // The cases share one comparison, so the name is what tells a failing one apart.
    for (const ColourCase &c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
}

TEST_F(Colour, RgbSplitsTranslatedColours)
{
    uint8_t r = 1, g = 1, b = 1;
    EXPECT_TRUE(lib.Color_RGB(kButtonFace, &r, &g, &b));
    const gdi::COLORREF face = gdi::GetSysColor(gdi::COLOR_BTNFACE);
    EXPECT_EQ((Rgb{r, g, b}), rgbOf(face));
    EXPECT_FALSE(lib.Color_RGB(kNoSuchSystemColour, &r, &g, &b));
    EXPECT_EQ((Rgb{r, g, b}), (Rgb{0, 0, 0}));
    EXPECT_TRUE(lib.Color_RGB(0x030201));
}

TEST_F(Colour, TransparentColourGivesThatColourItsAlphaAndEveryOtherPixelFull)
{
    // Not kept until the effect has run, because the change from 24 to 32 bits replaces the
    // handle.
    ImageHandle image = makeImage(3, 2, 24, kGreen);
    fillRows(image, 1, 0, 2, 1, Rgb{255, 0, 255});
    // Magenta has equal red and blue bytes, so this value reads the same in either byte order.
    ASSERT_TRUE(lib.Effect_SetTransparentColor(image, 0x00FF00FF, 40)) << lib.Error_GetLast();
    keep(image);
    ASSERT_EQ(bppOf(image), 32u);
    EXPECT_TRUE(fi::IsTransparent(fi::bitmap(image)));
    RGBQUAD q{};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // FreeImage counts rows from the bottom, so in this image of height 2 the top row y =
            // 0 is row 1.
            fi::GetPixelColor(fi::bitmap(image), x, 1 - y, &q);
            EXPECT_EQ(q.rgbReserved, (x == 1 && y == 0) ? 40 : 255) << x << "," << y;
        }

    ImageHandle without = keep(makeImage(2, 2, 32, kGreen));
    ImageHandle copy = 0;
    // The colour does not occur in this picture, yet the call succeeds and gives a separate copy
    // with full alpha. Source and copy are therefore both kept.
    ASSERT_TRUE(modFreeImage3_Class::FreeImage_Effect_SetAlphaTransparency(without, copy, 0x00FF00FF, 0));
    keep(copy);
    EXPECT_NE(copy, without);
    fi::GetPixelColor(fi::bitmap(copy), 0, 0, &q);
    EXPECT_EQ(q.rgbReserved, 255);
}

TEST_F(Colour, TransparentColourRefusals)
{
    ImageHandle none = 0;
    EXPECT_FALSE(lib.Effect_SetTransparentColor(none));
    EXPECT_EQ(lib.Error_GetLast(), "Specified image is invalid");

    ImageHandle image = keep(makeImage(2, 2, 32, kGreen));
    const ImageHandle before = image;
    EXPECT_FALSE(lib.Effect_SetTransparentColor(image, kNoSuchSystemColour));
    EXPECT_EQ(lib.Error_GetLast(), "[Image_Effect_SetAlphaTransparency] Invalid transparent color specified");
    // A refusal leaves the caller's handle as it was, even though the argument can be replaced on
    // success.
    EXPECT_EQ(image, before);

    // The starting 7 shows that a failed call zeroes its output.
    ImageHandle copy = 7;
    EXPECT_FALSE(modFreeImage3_Class::FreeImage_Effect_SetAlphaTransparency(0, copy, 0, 0));
    EXPECT_EQ(copy, 0);
    EXPECT_EQ(lib.Error_GetLast(), "[Image_Effect_SetAlphaTransparency] Invalid image handle specified");
}

} // namespace
