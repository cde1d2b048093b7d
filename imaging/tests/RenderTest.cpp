// Drawing images on device contexts: raster operations, stretching, source rectangles, the
// transparency level and per-pixel alpha, and the refusals.
#include "GdiSupport.h"

#include "modFreeImage3_Gdi.h"

#include "gdi/gdi.h"
#include "gdi/metafile.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testpics;

namespace {

// Each test gets a fresh fixture. Images handed to keep() belong to it and are destroyed in
// TearDown, which GoogleTest runs before the members, lib among them, are destroyed, so the
// library object is still there to unload them.
class Render : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (ImageHandle &image : images)
            lib.IO_DestroyImage(image);
    }
    // Returns the handle it was given, so making an image and handing it over fit in one
    // expression. A test must not destroy a kept image itself, or TearDown would destroy it a
    // second time.
    ImageHandle keep(ImageHandle image)
    {
        images.push_back(image);
        return image;
    }
    cVeldora lib;
    std::vector<ImageHandle> images;
};

struct RasterCase {
    const char *name;
    uint32_t rop;
    uint32_t (*expected)(uint32_t p, uint32_t s, uint32_t d);
};

// Source, pattern (the DC's brush) and destination values chosen so that every bit pattern of
// the three occurs in each channel.
constexpr uint32_t kS = 0x00F0CC0F, kP = 0x00AA33C3, kD = 0x005566A5;

// The expected values are worked on whole 32-bit words. SRCERASE, for example, gives 0x00F0CC0F &
// ~0x005566A5 = 0x00A0880A. The last two rows hold codes outside the supported set and expect the
// plain source colour.
const RasterCase kRasterCases[] = {
    {"SRCCOPY", gdi::SRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return s; }},
    {"SRCPAINT", gdi::SRCPAINT, [](uint32_t, uint32_t s, uint32_t d) { return s | d; }},
    {"SRCAND", gdi::SRCAND, [](uint32_t, uint32_t s, uint32_t d) { return s & d; }},
    {"SRCINVERT", gdi::SRCINVERT, [](uint32_t, uint32_t s, uint32_t d) { return s ^ d; }},
    {"SRCERASE", gdi::SRCERASE, [](uint32_t, uint32_t s, uint32_t d) { return s & ~d; }},
    {"NOTSRCCOPY", gdi::NOTSRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return ~s; }},
    {"NOTSRCERASE", gdi::NOTSRCERASE, [](uint32_t, uint32_t s, uint32_t d) { return ~(s | d); }},
    {"MERGECOPY", gdi::MERGECOPY, [](uint32_t p, uint32_t s, uint32_t) { return p & s; }},
    {"MERGEPAINT", gdi::MERGEPAINT, [](uint32_t, uint32_t s, uint32_t d) { return ~s | d; }},
    {"PATCOPY", gdi::PATCOPY, [](uint32_t p, uint32_t, uint32_t) { return p; }},
    {"PATPAINT", gdi::PATPAINT, [](uint32_t p, uint32_t s, uint32_t d) { return p | ~s | d; }},
    {"PATINVERT", gdi::PATINVERT, [](uint32_t p, uint32_t, uint32_t d) { return p ^ d; }},
    {"DSTINVERT", gdi::DSTINVERT, [](uint32_t, uint32_t, uint32_t d) { return ~d; }},
    {"unknown code draws as SRCCOPY", 0x00123456, [](uint32_t, uint32_t s, uint32_t) { return s; }},
    {"BLACKNESS is not one of the thirteen", gdi::BLACKNESS, [](uint32_t, uint32_t s, uint32_t) { return s; }},
};

TEST_F(Render, TheThirteenRasterCodesGiveTheExactColours)
{
    // A COLORREF keeps red in its low byte, so kS splits into red 0x0F, green 0xCC and blue 0xF0.
    const Rgb source{uint8_t(kS & 255), uint8_t((kS >> 8) & 255), uint8_t((kS >> 16) & 255)};
    const ImageHandle image = keep(makeImage(1, 1, 24, source));
    for (const RasterCase &c : kRasterCases) {
        // The canvas is made anew for each code because many of the operations read the
        // destination; a result left from the previous round would change the next one.
        Canvas canvas(1, 1, kD);
        const gdi::HBRUSH brush = gdi::CreateSolidBrush(kP);
        const gdi::HGDIOBJ oldBrush = gdi::SelectObject(canvas.dc, brush);
        EXPECT_TRUE(lib.Render_Normal(image, canvas.dc, 0, 0, -1, -1, 0, 0, -1, -1, c.rop)) << c.name;
        // The inverting operations also set the unused top byte: ~kS is 0xFF0F33F0, while a pixel
        // reads back as 0x000F33F0. The mask drops that byte before comparing.
        EXPECT_EQ(gdi::GetPixel(canvas.dc, 0, 0), c.expected(kP, kS, kD) & 0x00FFFFFF) << c.name;
        // The old brush goes back first, since GDI does not delete a brush that is still selected
        // into a device context.
        gdi::SelectObject(canvas.dc, oldBrush);
        gdi::DeleteObject(brush);
    }
}

TEST_F(Render, AFourQuadrantPictureShrinksWithEachQuadrantInPlace)
{
    const ImageHandle image = keep(fi::handle(fi::Allocate(4000, 3000, 24)));
    fillRows(image, 0, 0, 2000, 1500, kRed);
    fillRows(image, 2000, 0, 4000, 1500, kGreen);
    fillRows(image, 0, 1500, 2000, 3000, kBlue);
    fillRows(image, 2000, 1500, 4000, 3000, kGrey);
    Canvas canvas(800, 600);
    ASSERT_TRUE(lib.Render_Normal(image, canvas.dc, 0, 0, 800, 600, 0, 0, -1, -1)) << lib.Error_GetLast();
    // The samples are the centres of the four 400 by 300 quadrants, far from the seams where
    // shrinking may mix colours. A flipped or mirrored picture would put another quadrant's colour
    // there.
    EXPECT_TRUE(closeTo(canvas.at(200, 150), kRed, 4));
    EXPECT_TRUE(closeTo(canvas.at(600, 150), kGreen, 4));
    EXPECT_TRUE(closeTo(canvas.at(200, 450), kBlue, 4));
    EXPECT_TRUE(closeTo(canvas.at(600, 450), kGrey, 4));
}

TEST_F(Render, DefaultsDrawTheWholeImageAtItsOwnSize)
{
    const ImageHandle image = keep(makeImage(6, 4, 24, kRed));
    Canvas canvas(10, 10);
    ASSERT_TRUE(lib.Render_Normal(image, canvas.dc));
    // A 6 by 4 image covers x 0 to 5 and y 0 to 3. So (5, 3) is its last pixel, and (6, 3) and (5,
    // 4) are the first ones beyond it on each axis.
    EXPECT_EQ(canvas.at(0, 0), kRed);
    EXPECT_EQ(canvas.at(5, 3), kRed);
    EXPECT_EQ(canvas.at(6, 3), kWhite);
    EXPECT_EQ(canvas.at(5, 4), kWhite);

    // Neither 79 / 6 nor 63 / 4 is a whole number, so the far corner shows whether rounding in the
    // stretch leaves an uncovered edge.
    Canvas thumb(79, 63);
    ASSERT_TRUE(lib.Render_Normal(image, thumb.dc, 0, 0, 79, 63, 0, 0, -1, -1));
    EXPECT_EQ(thumb.at(78, 62), kRed);
}

TEST_F(Render, APartialSourceDrawsTheRowsCountedFromTheTop)
{
    // The last two rows stay blue, which makes a count from the wrong end visible.
    const ImageHandle image = keep(makeImage(4, 6, 24, kBlue));
    fillRows(image, 0, 0, 4, 2, kRed);   // rows 0 and 1
    fillRows(image, 0, 2, 4, 4, kGreen); // rows 2 and 3
    Canvas canvas(4, 2);
    ASSERT_TRUE(lib.Render_Normal(image, canvas.dc, 0, 0, 4, 2, 0, 2, 4, 2));
    EXPECT_EQ(canvas.at(1, 0), kGreen);
    EXPECT_EQ(canvas.at(1, 1), kGreen);
    // Rows 2 and 3 lie in the middle of six, so they would be found from either end. This second
    // call settles the direction: counted from the bottom, it would draw blue instead of red.
    ASSERT_TRUE(lib.Render_Normal(image, canvas.dc, 0, 0, 4, 2, 0, 0, 4, 2));
    EXPECT_EQ(canvas.at(1, 0), kRed);
}

TEST_F(Render, AlphaBlendsEachPixelWithItsOwnAlpha)
{
    const ImageHandle image = keep(fi::handle(fi::Allocate(3, 1, 32)));
    // The three pixels are all black and differ in alpha alone: invisible, half and opaque.
    fillRows(image, 0, 0, 1, 1, Rgb{0, 0, 0}, 0);
    fillRows(image, 1, 0, 2, 1, Rgb{0, 0, 0}, 128);
    fillRows(image, 2, 0, 3, 1, Rgb{0, 0, 0}, 255);
    fi::SetTransparent(fi::bitmap(image), true);
    Canvas canvas(5, 3);
    // Drawn at (1, 1), the pixels land on x 1, 2 and 3 of row 1, with an untouched white column on
    // either side.
    ASSERT_TRUE(lib.Render_Alpha(image, canvas.dc, 1, 1)) << lib.Error_GetLast();
    EXPECT_EQ(canvas.at(1, 1), kWhite);
    const int32_t blend = modFreeImage3_Class::AlphaBlendColors(0, 0xFFFFFF, 128, true);
    // Black at alpha 128 over white leaves 255 * (255 - 128) / 255 = 127, which is 0x7F in each
    // channel. The drawn pixel is then held to the same value, so the function and the drawing are
    // both checked.
    EXPECT_EQ(blend, 0x7F7F7F);
    EXPECT_EQ(gdi::GetPixel(canvas.dc, 2, 1), uint32_t(blend));
    EXPECT_EQ(canvas.at(3, 1), (Rgb{0, 0, 0}));
    EXPECT_EQ(canvas.at(0, 1), kWhite);

    // The pixel that falls past the edge of the destination is skipped.
    EXPECT_TRUE(lib.Render_Alpha(image, canvas.dc, 3, 2));
    // From x = 3 the invisible pixel falls on column 3 and the half one on column 4. The opaque
    // one would need column 5 of a canvas five wide.
    EXPECT_EQ(canvas.at(3, 2), kWhite);
    EXPECT_EQ(gdi::GetPixel(canvas.dc, 4, 2), uint32_t(blend));
}

TEST_F(Render, AlphaOfOpaqueImagesDrawsThemPlainly)
{
    const ImageHandle colour = keep(makeImage(2, 2, 24, kRed));
    // FreeImage reports a 32-bit image transparent only when some alpha is below 255.
    const ImageHandle unmarked = keep(makeImage(2, 2, 32, kGreen));
    // makeImage writes alpha 255 into the pixels, so FreeImage sees no transparency. The assertion
    // makes sure that the second draw really tests that case.
    ASSERT_FALSE(fi::IsTransparent(fi::bitmap(unmarked)));
    Canvas canvas(4, 2);
    EXPECT_TRUE(lib.Render_Alpha(colour, canvas.dc));
    EXPECT_TRUE(lib.Render_Alpha(unmarked, canvas.dc, 2, 0));
    EXPECT_EQ(canvas.at(1, 1), kRed);
    EXPECT_EQ(canvas.at(3, 1), kGreen);
}

TEST_F(Render, TransparentBlendsIntoTheMemoryBitmap)
{
    const ImageHandle black = keep(makeImage(2, 2, 32, Rgb{0, 0, 0}));
    const ImageHandle colour = keep(makeImage(2, 2, 24, kRed));
    Canvas canvas(4, 4);
    // Counted after the images and the canvas exist, so a difference at the end can come only from
    // the calls in between.
    const std::size_t live = gdi::LiveObjectCount();
    ASSERT_TRUE(lib.Render_Transparent(black, canvas.dc, 1, 1)) << lib.Error_GetLast();
    // The level is left at its default here, and black over white comes out near 127, about half.
    // At 255 below, the source replaces the destination exactly.
    EXPECT_TRUE(closeTo(canvas.at(1, 1), Rgb{127, 127, 127}, 2)) << int(canvas.at(1, 1).r);
    EXPECT_EQ(canvas.at(0, 0), kWhite);
    EXPECT_EQ(canvas.at(3, 3), kWhite);
    ASSERT_TRUE(lib.Render_Transparent(colour, canvas.dc, 0, 0, 255)) << lib.Error_GetLast();
    EXPECT_EQ(canvas.at(0, 0), kRed);
    EXPECT_EQ(gdi::LiveObjectCount(), live);
    // The canvas must end with its own bitmap selected, or later drawing would go elsewhere.
    EXPECT_EQ(gdi::GetCurrentObject(canvas.dc, gdi::OBJ_BITMAP), canvas.bitmap);
}

TEST_F(Render, RefusalsNameTheProcedure)
{
    const ImageHandle image = keep(makeImage(2, 2, 24, kRed));
    Canvas canvas(2, 2);
    const gdi::HBITMAP windowSurface = gdi::CreateCompatibleBitmap(canvas.dc, 2, 2);
    // This context draws on a surface, and Render_Transparent is expected to fail on it because it
    // cannot get a destination bitmap from it.
    const gdi::HDC window = gdi::CreateSurfaceDC(windowSurface);
    const gdi::HDC metafile = gdi::CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
    ASSERT_NE(metafile, 0u);

    // The calls capture the handles by reference and run in the loop below, so the contexts have
    // to stay alive until it ends.
    struct Case {
        std::function<bool()> run;
        std::string text;
    };
    const std::vector<Case> cases = {
        {[&] { return lib.Render_Normal(0, canvas.dc); }, "[Image_Render_FI] No Image BITMAP specified to render"},
        {[&] { return lib.Render_Normal(image, 0); }, "[Image_Render_FI] No DC specified to render onto"},
        {[&] { return lib.Render_Normal(image, metafile); }, "[Image_Render_FI] DC specified was invalid"},
        {[&] { return lib.Render_Transparent(0, canvas.dc); },
         "[Image_Render_Transparent] No Image BITMAP specified to render"},
        {[&] { return lib.Render_Transparent(image, metafile); }, "[Image_Render_Transparent] DC specified was invalid"},
        {[&] { return lib.Render_Transparent(image, window); },
         "[Image_Render_Transparent] Failed to get destination the bitmap"},
        {[&] { return lib.Render_Alpha(0, canvas.dc); }, "[Image_Render_Alpha] No Image BITMAP specified to render"},
        {[&] { return lib.Render_Alpha(image, 0); }, "[Image_Render_Alpha] No DC specified to render onto"},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(c.run()) << c.text;
        // The whole text is compared, so a change to its wording or to the procedure name in
        // brackets fails here.
        EXPECT_EQ(lib.Error_GetLast(), c.text);
    }
    // Drawing wholly outside the surface is not a failure.
    EXPECT_TRUE(lib.Render_Normal(image, canvas.dc, 5, 5));
    // The loop left an error text behind; a successful call has to clear it.
    EXPECT_EQ(lib.Error_GetLast(), "");

    // Closing turns the recording context into a metafile handle, which needs its own deletion.
    // The surface goes after the context that draws on it.
    gdi::DeleteEnhMetaFile(gdi::CloseEnhMetaFile(metafile));
    gdi::DeleteDC(window);
    gdi::DeleteObject(windowSurface);
}

TEST_F(Render, AFailingStretchReportsTheSystemTextWithoutItsLineBreak)
{
    const ImageHandle image = keep(makeImage(2, 2, 24, kRed));
    // The pointer leads into the bitmap itself, so the change below is what the drawing call sees.
    // The old value is put back straight after the call, before the image is used again or
    // unloaded.
    BITMAPINFOHEADER *header = fi::GetInfoHeader(fi::bitmap(image));
    const WORD planes = header->biPlanes;
    header->biPlanes = 3; // a description GDI refuses
    Canvas canvas(2, 2);
    EXPECT_FALSE(lib.Render_Normal(image, canvas.dc));
    header->biPlanes = planes;
    const std::string text = lib.Error_GetLast();
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    // The size check after it requires some system text to follow.
    EXPECT_EQ(text.rfind("[Image_Render_FI] {StretchDIBits} ", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("[Image_Render_FI] {StretchDIBits} ").size());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

} // namespace
