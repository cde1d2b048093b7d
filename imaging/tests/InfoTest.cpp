// Image information: properties, pixel arrays both ways, transparency and palettes.
#include "GdiSupport.h"

#include "gdi/gdi.h"

#include <gtest/gtest.h>

using namespace testpics;

namespace {

// Checks the library's reading and writing of image properties, pixel colours, transparency and
// palettes through a fresh library object and image list per test. Images passed through keep()
// are destroyed in TearDown, which GoogleTest runs even when an ASSERT leaves the test body early.
// Most tests build a small picture, pass it through an Info_ call and compare the returned arrays
// or the pixels themselves. Refused calls are checked for their exact error text, and several also
// for what they leave in the outputs or the image.
class Info : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Iterates by reference, so the destroy call works on the stored handles themselves and
        // not on copies.
        for (ImageHandle &image : images)
            lib.IO_DestroyImage(image);
    }
    // Returns the handle so that creation and registration fit in one expression. The list holds
    // its own copy: if a call replaces an image's handle, the element in images has to be the one
    // updated.
    ImageHandle keep(ImageHandle image)
    {
        images.push_back(image);
        return image;
    }
    cVeldora lib;
    std::vector<ImageHandle> images;
};

// The high bit marks the low bits as a system colour index instead of a packed colour. Where the
// library translates it, the expected result is GetSysColor of that index.
constexpr int32_t kButtonFace = int32_t(0x80000000u | gdi::COLOR_BTNFACE);

// Packs red into the lowest byte, then green, then blue: Rgb{1, 2, 3} gives 1 + 512 + 196608 =
// 197121, or 0x030201.
int32_t gdiColour(Rgb c) { return c.r + c.g * 256 + c.b * 65536; }

// A 3 x 2 image: top row red, green, blue; bottom row grey, white, black.
ImageHandle sixColours(int bpp)
{
    // The black fill supplies the sixth colour: the rectangles below cover every pixel but (2, 1).
    // Their right and bottom edges are exclusive.
    const ImageHandle image = makeImage(3, 2, bpp, Rgb{0, 0, 0});
    fillRows(image, 0, 0, 1, 1, kRed);
    fillRows(image, 1, 0, 2, 1, kGreen);
    fillRows(image, 2, 0, 3, 1, kBlue);
    fillRows(image, 0, 1, 1, 2, kGrey);
    fillRows(image, 1, 1, 2, 2, kWhite);
    return image;
}

TEST_F(Info, SimpleReadersOfAZeroHandleGiveZeroAndKeepTheText)
{
    // A text set beforehand shows that these readers report a zero handle by their result alone,
    // unlike Info_ALL, which replaces the text.
    lib.Error_SetLast("earlier");
    EXPECT_EQ(lib.Info_Width(0), 0);
    EXPECT_EQ(lib.Info_Height(0), 0);
    EXPECT_EQ(lib.Info_Bits(0), 0);
    EXPECT_FALSE(lib.Info_Palletized(0));
    EXPECT_EQ(lib.Error_GetLast(), "earlier");
}

TEST_F(Info, AllOfAColourImage)
{
    const ImageHandle image = keep(fi::handle(fi::Allocate(640, 480, 24)));
    // Passes the list's own element, so a handle written back by the call is the one TearDown
    // destroys. The handle is read again below for the same reason, and image is not used after
    // this.
    ASSERT_TRUE(lib.Effect_AlterScreenResolution(*&images.back(), 3780, 2835));
    const ImageHandle current = images.back();
    // The 9 in used makes the later zero meaningful: it must have been written by the call.
    int32_t w = 0, h = 0, bpp = 0, pitch = 0, used = 9, dx = 0, dy = 0;
    std::intptr_t bits = 0;
    ASSERT_TRUE(lib.Info_ALL(current, &w, &h, &bpp, &pitch, &used, &dx, &dy, &bits));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(dx, 3780);
    EXPECT_EQ(dy, 2835);
    EXPECT_EQ(bits, lib.Info_Bits(current));
    EXPECT_EQ(bpp, lib.Info_BitsPerPixel(current));
    EXPECT_EQ(pitch, lib.Info_Pitch(current));
    EXPECT_EQ(lib.Info_DotsPerMeterX(current), 3780);
    (void)image;

    const ImageHandle colour = keep(fi::handle(fi::Allocate(640, 480, 24)));
    ASSERT_TRUE(lib.Info_ALL(colour, &w, &h, &bpp, &pitch, &used));
    // 640 pixels of 3 bytes make 1920, already a multiple of 4, so the row needs no padding.
    EXPECT_EQ(pitch, 1920);
    EXPECT_EQ(bpp, 24);
    EXPECT_EQ(used, 0);

    // w still holds 640 from the call before, so the zero shows that a failed call clears its
    // output.
    EXPECT_FALSE(lib.Info_ALL(0, &w));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(lib.Error_GetLast(), "Specified image is invalid");
}

TEST_F(Info, ColourArraysRunFromTheTopRow)
{
    for (int bpp : {24, 32}) {
        const ImageHandle image = keep(sixColours(bpp));
        VeldoraArray<int32_t> colours;
        int32_t x = 0, y = 0;
        ASSERT_TRUE(lib.Info_ColorArray(image, colours, &x, &y)) << lib.Error_GetLast();
        EXPECT_EQ(x, 3);
        EXPECT_EQ(y, 2);
        // Asserted before the bounds are read, since the second dimension exists only at rank 2.
        // The first index is the column and the second the row, giving upper bounds 2 and 1 for a
        // 3 x 2 image.
        ASSERT_EQ(colours.Rank(), 2);
        EXPECT_EQ(colours.UBound(1), 2);
        EXPECT_EQ(colours.UBound(2), 1);
        EXPECT_EQ(colours(0, 0), gdiColour(kRed));
        EXPECT_EQ(colours(2, 0), gdiColour(kBlue));
        EXPECT_EQ(colours(0, 1), gdiColour(kGrey));
        EXPECT_EQ(colours(2, 1), 0);

        VeldoraArray<uint8_t> r, g, b;
        ASSERT_TRUE(lib.Info_ColorArrayEx(image, r, g, b, &x, &y));
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        EXPECT_EQ((Rgb{r(1, 0), g(1, 0), b(1, 0)}), kGreen);
        EXPECT_EQ((Rgb{r(1, 1), g(1, 1), b(1, 1)}), kWhite);
    }

    const ImageHandle palette = keep(makePaletteImage(4, 2, {kRed, kBlue}));
    VeldoraArray<int32_t> colours;
    ASSERT_TRUE(lib.Info_ColorArray(palette, colours));
    EXPECT_EQ(colours(0, 1), gdiColour(kRed));
    EXPECT_EQ(colours(3, 0), gdiColour(kBlue));

    // Starts with rank 1 and sides of 5 so that the failed call can be seen to empty the array and
    // zero both sides.
    VeldoraArray<int32_t> stale(0, 4);
    int32_t x = 5, y = 5;
    EXPECT_FALSE(lib.Info_ColorArray(0, stale, &x, &y));
    EXPECT_EQ(stale.Rank(), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(lib.Error_GetLast(), "Specified image is invalid");
}

TEST_F(Info, ColourSetWritesEveryPixel)
{
    const ImageHandle image = keep(makeImage(3, 2, 24, kWhite));
    VeldoraArray<int32_t> colours(0, 2, 0, 1);
    colours(0, 0) = gdiColour(kRed);
    colours(2, 1) = gdiColour(kBlue);
    colours(1, 0) = kButtonFace;
    lib.Error_SetLast("earlier");
    ASSERT_TRUE(lib.Info_ColorSet(image, colours)) << lib.Error_GetLast();
    EXPECT_EQ(lib.Error_GetLast(), "earlier");
    EXPECT_EQ(pixelAt(image, 0, 0), kRed);
    EXPECT_EQ(pixelAt(image, 2, 1), kBlue);
    // This element was never assigned and holds zero, so the white pixel turns black: unset
    // entries are written too, not skipped.
    EXPECT_EQ(pixelAt(image, 0, 1), (Rgb{0, 0, 0}));
    EXPECT_EQ(pixelAt(image, 1, 0), rgbOf(gdi::GetSysColor(gdi::COLOR_BTNFACE)));

    VeldoraArray<uint8_t> r(0, 2, 0, 1), g(0, 2, 0, 1), b(0, 2, 0, 1);
    r(1, 1) = 10;
    g(1, 1) = 20;
    b(1, 1) = 30;
    ASSERT_TRUE(lib.Info_ColorSetEx(image, r, g, b));
    EXPECT_EQ(pixelAt(image, 1, 1), (Rgb{10, 20, 30}));
    // Red since the first call, this pixel goes black because the three new arrays hold zero
    // there.
    EXPECT_EQ(pixelAt(image, 0, 0), (Rgb{0, 0, 0}));
}

TEST_F(Info, ColourSetOnAPaletteImageSearchesThePalette)
{
    const ImageHandle image = keep(makePaletteImage(3, 2, {kRed, kGreen, kBlue}));
    VeldoraArray<int32_t> colours(0, 2, 0, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            colours(x, y) = gdiColour(kBlue);
    colours(0, 0) = gdiColour(Rgb{1, 2, 3});  // not in the palette: index 0
    colours(1, 0) = kButtonFace;              // searched untranslated: index 0
    ASSERT_TRUE(lib.Info_ColorSet(image, colours));
    BYTE index = 9;
    // FreeImage counts rows from the bottom, so row 1 here is the top row of the two, the one set
    // through colours(0, 0) and colours(1, 0).
    fi::GetPixelIndex(fi::bitmap(image), 0, 1, &index);
    EXPECT_EQ(index, 0);
    fi::GetPixelIndex(fi::bitmap(image), 1, 1, &index);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(pixelAt(image, 2, 1), kBlue);
    EXPECT_EQ(pixelAt(image, 1, 1), kBlue);
}

TEST_F(Info, ColourSetRefusesArraysOfAnotherShape)
{
    const ImageHandle image = keep(makeImage(3, 2, 24, kWhite));
    const std::string shape = "The dimentions of the image do not match the dimentions of the color array";
    // oneBased has the right 3 by 2 extent but the wrong lower bounds; flat has six elements,
    // enough for the image, but only one dimension, so it fails with the subscript error instead
    // of the shape text.
    VeldoraArray<int32_t> oneBased(1, 3, 1, 2), tooWide(0, 3, 0, 1), flat(0, 5);
    EXPECT_FALSE(lib.Info_ColorSet(image, oneBased));
    EXPECT_EQ(lib.Error_GetLast(), shape);
    EXPECT_FALSE(lib.Info_ColorSet(image, tooWide));
    EXPECT_EQ(lib.Error_GetLast(), shape);
    EXPECT_FALSE(lib.Info_ColorSet(image, flat));
    EXPECT_EQ(lib.Error_GetLast(),
              "The following error occured while getting the colors for the specified image: 9 (cVeldora) Subscript "
              "out of range");
    // Only the blue array is too narrow, so each of the three has to be checked, not just the
    // first.
    VeldoraArray<uint8_t> r(0, 2, 0, 1), g(0, 2, 0, 1), b(0, 1, 0, 1);
    EXPECT_FALSE(lib.Info_ColorSetEx(image, r, g, b));
    EXPECT_EQ(lib.Error_GetLast(), shape);
    // Still white after four refusals: none of them wrote the first pixel.
    EXPECT_EQ(pixelAt(image, 0, 0), kWhite);

    VeldoraArray<int32_t> any(0, 2, 0, 1);
    EXPECT_FALSE(lib.Info_ColorSet(0, any));
    EXPECT_EQ(lib.Error_GetLast(), "Specified image is invalid");
    // Index 0x99 names no system colour the library accepts. As a signed number the value is
    // -2147483648 + 153 = -2147483495, the figure in the message.
    any(0, 0) = int32_t(0x80000000u | 0x99);
    EXPECT_FALSE(lib.Info_ColorSet(image, any));
    EXPECT_EQ(lib.Error_GetLast(), "Failed to validate the color '-2147483495' located at X,Y : 0,0");
}

TEST_F(Info, Transparency)
{
    const ImageHandle colour = keep(makeImage(2, 2, 24, kWhite));
    const ImageHandle palette = keep(makePaletteImage(2, 2, {kRed, kBlue}));
    EXPECT_FALSE(lib.Info_TransparentSet(colour, true));
    EXPECT_EQ(lib.Error_GetLast(), "In order to set an image to be transparent, it must have a color depth of 8 or 32 "
                                   "BPP.  The specified image was 24 BPP.");
    EXPECT_FALSE(lib.Info_TransparentGet(colour));
    EXPECT_TRUE(lib.Info_TransparentSet(palette, true));
    EXPECT_TRUE(lib.Info_TransparentGet(palette));
    EXPECT_TRUE(lib.Info_TransparentSet(palette, false));
    EXPECT_FALSE(lib.Info_TransparentGet(palette));
    EXPECT_FALSE(lib.Info_TransparentGet(0));
    EXPECT_EQ(lib.Error_GetLast(), "Specified image is invalid");
}

TEST_F(Info, PaletteRoundTrip)
{
    const ImageHandle image = keep(makePaletteImage(4, 1, {kRed, kGreen}));
    EXPECT_TRUE(lib.Info_Palletized(image));
    VeldoraArray<int32_t> palette;
    ASSERT_TRUE(lib.Info_GetPalette(image, palette));
    ASSERT_EQ(palette.LBound(), 0);
    ASSERT_EQ(palette.UBound(), 255);
    // Multiplication binds before the exclusive or, so entry 1 is 0x010101 ^ 0x00FF00 = 0x01FE01.
    // The top byte stays zero throughout, so no entry is taken for a system colour.
    for (int32_t i = 0; i <= 255; ++i)
        palette(i) = i * 0x010101 ^ 0x00FF00;
    palette(7) = kButtonFace;
    ASSERT_TRUE(lib.Info_SetPalette(image, palette));
    VeldoraArray<int32_t> back;
    ASSERT_TRUE(lib.Info_GetPalette(image, back));
    for (int32_t i = 0; i <= 255; ++i) {
        // Entry 7 went in as a system colour and comes back translated, so it cannot equal what
        // was stored and is compared on its own below.
        if (i != 7) {
            ASSERT_EQ(back(i), palette(i)) << i;
        }
    }
    EXPECT_EQ(uint32_t(back(7)), gdi::GetSysColor(gdi::COLOR_BTNFACE));
}

TEST_F(Info, PaletteRefusals)
{
    const ImageHandle colour = keep(makeImage(2, 2, 24, kWhite));
    const ImageHandle palette = keep(makePaletteImage(2, 1, {kRed, kBlue}));
    VeldoraArray<int32_t> colours(0, 3);
    EXPECT_FALSE(lib.Info_GetPalette(colour, colours));
    EXPECT_EQ(lib.Error_GetLast(), "Specified image does not use a palette");
    EXPECT_EQ(colours.Rank(), 0);
    EXPECT_FALSE(lib.Info_GetPalette(0, colours));
    EXPECT_EQ(lib.Error_GetLast(), "Specified image is invalid");

    const std::string zeroBased =
        "The 'lngPaletteColors' parameter must be an ZERO-BASED array of 256 LONG values (0 - 255)";
    // Both hold 256 values; one starts at 1 and the other has a second dimension, so a check of
    // the element count alone would accept them.
    VeldoraArray<int32_t> oneBased(1, 256), square(0, 255, 0, 0);
    EXPECT_FALSE(lib.Info_SetPalette(palette, oneBased));
    EXPECT_EQ(lib.Error_GetLast(), zeroBased);
    EXPECT_FALSE(lib.Info_SetPalette(palette, square));
    EXPECT_EQ(lib.Error_GetLast(), zeroBased);
    // Both the image and the array are wrong here; the text shows that the missing palette is
    // reported first.
    EXPECT_FALSE(lib.Info_SetPalette(colour, oneBased));
    EXPECT_EQ(lib.Error_GetLast(), "Specified image does not use a palette");

    VeldoraArray<int32_t> bad(0, 255);
    bad(9) = int32_t(0x80000000u | 0x99);
    // Entries 0 to 8 of bad are valid black. If they were stored before entry 9 was refused, a
    // pixel using one of them would change colour, so this pixel is compared before and after.
    const int32_t before = lib.Color_GetPixel(palette, 0, 0);
    EXPECT_FALSE(lib.Info_SetPalette(palette, bad));
    EXPECT_EQ(lib.Error_GetLast(), "Failed to get the R,G, & B values for the palette index 9 [-2147483495]");
    EXPECT_EQ(lib.Color_GetPixel(palette, 0, 0), before);
}

} // namespace
