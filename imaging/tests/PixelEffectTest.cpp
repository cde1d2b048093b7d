// The pixel effects on small bitmaps with known values: averages at corners, edges and inside,
// signed counts at the edges, rounding halves to even, limits, the filters, swaps, replacement,
// mosaic blocks, refusals and the out-argument.
#include "EffectSupport.h"

#include "modBitmap_Adv_Effects.h"

#include "gdi/gdi.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace fxtest;
namespace adv = modBitmap_Adv;
using gdi::RGB;

namespace {

using Effect = std::function<bool(gdi::HBITMAP, gdi::HBITMAP &)>;

// Three by three, red 30 * (x + 3y), green 255 - red, blue 7.
Pixels ramp3x3()
{
    Pixels p{3, 3, {}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            // Red runs from 0 to 240 in steps of 30, so it fits a byte and every pixel differs.
            // Green runs the other way, and the constant blue must come through an average
            // unchanged.
            const int red = 30 * (x + 3 * y);
            p.colours.push_back(RGB(gdi::BYTE(red), gdi::BYTE(255 - red), 7));
        }
    return p;
}

Pixels row(std::vector<gdi::COLORREF> colours)
{
    // Elements in braces are evaluated from left to right, so the size is read before the vector
    // is moved from. Putting the colours first would break that.
    return Pixels{int(colours.size()), 1, std::move(colours)};
}

Pixels column(std::vector<gdi::COLORREF> colours)
{
    return Pixels{1, int(colours.size()), std::move(colours)};
}

// Values must lie in 0 to 255: the cast to a byte would silently wrap anything else.
gdi::COLORREF grey(int v) { return RGB(gdi::BYTE(v), gdi::BYTE(v), gdi::BYTE(v)); }
gdi::COLORREF red(int v) { return RGB(gdi::BYTE(v), 0, 0); }

struct Probe {
    int x, y;
    gdi::COLORREF expected;
};

// Only the pixels listed as probes are checked for colour, so an effect may do something else
// elsewhere without failing its case. Size and an unchanged source are checked for every case.
struct EffectCase {
    std::string name;
    Pixels source;
    Effect effect;
    std::vector<Probe> probes;
};

std::vector<EffectCase> effectCases()
{
    using H = gdi::HBITMAP;
    // The outer lambda takes the options and returns the effect. Options are captured by value
    // because the returned lambda outlives the call; a reference to them would dangle. In the
    // ramp, the corner averages reds 0, 30 and 90 to 40, and the top edge 0, 30, 60 and 120 to
    // 52.5, which rounds to the even 52.
    auto blur = [](bool extra) { return [extra](H s, H &o) { return adv::Bitmap_Blur(s, o, extra); }; };
    // The sum is divided by a signed count of pixels. With reds 10, 50, 90, the first gives (10 +
    // 50) / 2 = 30 and the middle 50 - 10 + 90 = 130. With more, two pixels on each side take
    // part: in 10 to 50 the second gives (20 + 30 + 40 - 10) / 2 = 40, the fourth has count 0 and
    // is black, and the last gives (50 - 40 - 30) / -1 = 20.
    auto emboss = [](bool more, bool g) { return [=](H s, H &o) { return adv::Bitmap_Emboss(s, o, more, g); }; };
    // Here the pixel goes with its left neighbour against the right one. With 10, 50, 90 the
    // middle comes to 10 + 50 - 90 = -30 and is held at 0, and the last to (50 + 90) / 2 = 70. In
    // the grey case the greys are 1, 129 and 0, so the middle is 1 + 129 - 0 = 130.
    auto etch = [](bool more, bool g) { return [=](H s, H &o) { return adv::Bitmap_Etch(s, o, more, g); }; };
    auto sharpen = [](bool more) { return [more](H s, H &o) { return adv::Bitmap_Sharpen(s, o, more); }; };
    // The flag picks the direction: true takes the left and right neighbours, false those above
    // and below. With 10, 50, 90 the middle is 10 + 90 - 50 = 50. An end has one neighbour less
    // its own pixel, so its count is 0 and it turns black.
    auto motion = [](bool across) { return [across](H s, H &o) { return adv::Bitmap_Motion(s, o, across); }; };
    // The result is rounded to even and then limited. At 50, 101 becomes 252.5 and so 252, while
    // 103 becomes 257.5 and stops at 255. At -50, 101 / 2.5 = 40.4 gives 40.
    auto filter = [](float r, float g, float b) {
        return [=](H s, H &o) { return adv::Bitmap_RGBFilter(s, o, r, g, b); };
    };
    // Styles 1, 2 and 5 exchange two channels: green and blue, red and green, red and blue. Styles
    // 3 and 4 rotate all three, in opposite directions, and 0 leaves them as they are.
    auto swap = [](int style) { return [style](H s, H &o) { return adv::Bitmap_RGBSwap(s, o, style); }; };
    // The cast keeps the bits. A system colour has its top bit set and arrives as a negative
    // number, which the effect must turn into the real colour before writing it.
    auto replace = [](gdi::COLORREF from, gdi::COLORREF to) {
        return [=](H s, H &o) { return adv::Bitmap_ReplaceColor(s, o, int32_t(from), int32_t(to)); };
    };
    // Three different channel values, so any mix-up of channels changes the colour.
    const gdi::COLORREF c = RGB(10, 20, 30);
    // Distort averages the neighbours as whole numbers and leaves out the pixel itself. In its
    // case the middle pixel has 0x010000 and 0 beside it; half of the sum is 0x008000, which reads
    // as green 128. The two ends have one neighbour each and simply take its colour.
    return {
        // Blur: corner 3 pixels, edge 4, inside 5; with the diagonals 4, 6 and 9.
        {"blur", ramp3x3(), blur(false),
         {{0, 0, RGB(40, 215, 7)}, {1, 0, RGB(52, 202, 7)}, {1, 1, RGB(120, 135, 7)}, {2, 2, RGB(200, 55, 7)}}},
        {"blur extra", ramp3x3(), blur(true),
         {{0, 0, RGB(60, 195, 7)}, {1, 0, RGB(75, 180, 7)}, {1, 1, RGB(120, 135, 7)}}},
        // 1.5 -> 2, 3.5 -> 4, 5.5 -> 6; 0.5 -> 0, 2.5 -> 2, 4.5 -> 4.
        {"blur halves up to even", row({RGB(1, 3, 5), RGB(2, 4, 6)}), blur(false), {{0, 0, RGB(2, 4, 6)}}},
        {"blur halves down to even", row({RGB(0, 2, 4), RGB(1, 3, 5)}), blur(false), {{1, 0, RGB(0, 2, 4)}}},
        {"blur of one pixel", row({c}), blur(true), {{0, 0, c}}},
        // Whole colour values averaged: the channels bleed into each other.
        {"distort", row({RGB(0, 0, 1), c, RGB(0, 0, 0)}), [](H s, H &o) { return adv::Bitmap_Distort(s, o); },
         {{0, 0, c}, {1, 0, RGB(0, 128, 0)}, {2, 0, c}}},
        // Emboss: pixel + right (first column), pixel - left + right, pixel - left = count 0: black.
        {"emboss uniform", uniform(3, 2, grey(100)), emboss(false, false),
         {{0, 0, grey(100)}, {1, 1, grey(100)}, {2, 0, 0}, {2, 1, 0}}},
        {"emboss", row({red(10), red(50), red(90)}), emboss(false, false),
         {{0, 0, red(30)}, {1, 0, red(130)}, {2, 0, 0}}},
        {"emboss more", row({red(10), red(20), red(30), red(40), red(50)}), emboss(true, false),
         {{0, 0, red(20)}, {1, 0, red(40)}, {2, 0, red(90)}, {3, 0, 0}, {4, 0, red(20)}}},
        {"emboss one pixel wide", column({c, RGB(1, 2, 3)}), emboss(false, false), {{0, 0, c}, {0, 1, RGB(1, 2, 3)}}},
        // Grey 0.33 r + 0.59 g + 0.11 b: white gives 263, taken as 255.
        {"emboss grey", row({RGB(255, 255, 255), RGB(255, 255, 255), RGB(0, 100, 0)}), emboss(false, true),
         {{0, 0, grey(255)}, {1, 0, grey(59)}}},
        // Etch: first column count 0 (black), grey + grey - grey inside, (-2 grey) / -2 last.
        {"etch uniform", uniform(3, 2, grey(100)), etch(false, false),
         {{0, 0, 0}, {1, 0, grey(100)}, {2, 1, grey(100)}}},
        {"etch limits below 0", row({red(10), red(50), red(90)}), etch(false, false),
         {{1, 0, 0}, {2, 0, red(70)}}},
        {"etch more", row({red(10), red(20), red(30), red(40), red(50)}), etch(true, false),
         {{0, 0, red(40)}, {2, 0, 0}}},
        {"etch grey", row({RGB(1, 1, 1), RGB(0, 200, 100), RGB(0, 0, 0)}), etch(false, true),
         {{1, 0, grey(130)}}},
        // Sharpen: the weights cancel on a uniform bitmap, edges included.
        {"sharpen uniform", uniform(3, 3, c), sharpen(false), {{0, 0, c}, {1, 0, c}, {1, 1, c}, {2, 2, c}}},
        {"sharpen more uniform", uniform(3, 3, c), sharpen(true), {{0, 0, c}, {1, 0, c}, {1, 1, c}}},
        {"sharpen inside", Pixels{3, 3, {red(50), red(50), red(50), red(50), red(100), red(50), red(50), red(50), red(50)}},
         sharpen(false), {{1, 1, red(157)}}},
        {"sharpen more limits at 255",
         Pixels{3, 3, {red(50), red(50), red(50), red(50), red(100), red(50), red(50), red(50), red(50)}},
         sharpen(true), {{1, 1, red(255)}}},
        // Motion: neighbour + neighbour - pixel; the ends have count 0.
        {"motion across", row({red(10), red(50), red(90)}), motion(true), {{0, 0, 0}, {1, 0, red(50)}, {2, 0, 0}}},
        {"motion down", column({red(10), red(50), red(90)}), motion(false), {{0, 0, 0}, {0, 1, red(50)}, {0, 2, 0}}},
        {"motion down keeps columns", uniform(3, 3, c), motion(false), {{0, 1, c}, {2, 1, c}, {1, 0, 0}, {1, 2, 0}}},
        // Filter: at 100 every channel 255, at -100 0; at 50 times 2.5, at -50 divided by 2.5.
        {"filter 100 and -100", row({RGB(0, 77, 200)}), filter(100, -100, 0), {{0, 0, RGB(255, 0, 200)}}},
        {"filter 50", row({RGB(100, 101, 103)}), filter(50, 50, 50), {{0, 0, RGB(250, 252, 255)}}},
        {"filter -50", row({RGB(100, 101, 5)}), filter(-50, -50, -50), {{0, 0, RGB(40, 40, 2)}}},
        {"filter 0 0 0 copies", ramp3x3(), filter(0, 0, 0), {{0, 0, RGB(0, 255, 7)}, {2, 2, RGB(240, 15, 7)}}},
        {"swap 0", row({c}), swap(0), {{0, 0, c}}},
        {"swap 1", row({c}), swap(1), {{0, 0, RGB(10, 30, 20)}}},
        {"swap 2", row({c}), swap(2), {{0, 0, RGB(20, 10, 30)}}},
        {"swap 3", row({c}), swap(3), {{0, 0, RGB(20, 30, 10)}}},
        {"swap 4", row({c}), swap(4), {{0, 0, RGB(30, 10, 20)}}},
        {"swap 5 of red", row({RGB(255, 0, 0)}), swap(5), {{0, 0, RGB(0, 0, 255)}}},
        {"replace", Pixels{2, 2, {red(9), c, red(9), RGB(1, 2, 3)}}, replace(red(9), RGB(255, 255, 255)),
         {{0, 0, RGB(255, 255, 255)}, {1, 0, c}, {0, 1, RGB(255, 255, 255)}, {1, 1, RGB(1, 2, 3)}}},
        {"replace a colour that is not there", row({c, red(9)}), replace(RGB(1, 1, 1), 0), {{0, 0, c}, {1, 0, red(9)}}},
        {"replace with a system colour", row({c}), replace(c, 0x80000000u | gdi::COLOR_WINDOW),
         {{0, 0, gdi::GetSysColor(gdi::COLOR_WINDOW)}}},
    };
}

class PixelEffect : public GdiLeakTest {};

TEST_F(PixelEffect, TableOfExactValues)
{
    for (const EffectCase &test : effectCases()) {
        SCOPED_TRACE(test.name);
        const gdi::HBITMAP source = makeBitmap(test.source);
        // The handle must start at 0, since an effect deletes the bitmap it finds in its
        // out-argument.
        gdi::HBITMAP made = 0;
        ASSERT_TRUE(test.effect(source, made));
        ASSERT_NE(made, 0u);
        // The result has to be a separate bitmap: both are deleted below, and the source is read
        // again after the effect.
        ASSERT_NE(made, source);
        const Pixels result = readBitmap(made);
        EXPECT_EQ(result.width, test.source.width);
        EXPECT_EQ(result.height, test.source.height);
        for (const Probe &probe : test.probes)
            EXPECT_EQ(result.at(probe.x, probe.y), probe.expected) << "at " << probe.x << "," << probe.y;
        EXPECT_EQ(readBitmap(source).colours, test.source.colours) << "the source changed";
        gdi::DeleteObject(made);
        gdi::DeleteObject(source);
    }
}

// The rows of a DIB section in another layout give what the same pixels give in a screen bitmap.
TEST_F(PixelEffect, SourcesInOtherLayoutsGiveTheSameResult)
{
    const Pixels pixels = ramp3x3();
    // A row of three pixels takes 9 bytes at 24 bits and 6 at 16 bits, padded to 12 and 8. Both
    // layouts thus have filler bytes that must not be read as pixels.
    for (int bpp : {24, 16}) {
        SCOPED_TRACE(bpp);
        gdi::BITMAPINFO info{};
        info.bmiHeader.biWidth = 3;
        // A positive height means the rows are stored from the bottom up, so the first row in
        // memory is the last one on screen.
        info.bmiHeader.biHeight = 3;
        info.bmiHeader.biBitCount = gdi::WORD(bpp);
        void *bits = nullptr;
        const gdi::HBITMAP dib = gdi::CreateDIBSection(0, &info, gdi::DIB_RGB_COLORS, &bits, 0, 0);
        ASSERT_NE(dib, 0u);
        const gdi::HDC dc = gdi::CreateCompatibleDC(0);
        const gdi::HGDIOBJ old = gdi::SelectObject(dc, dib);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                gdi::SetPixel(dc, x, y, pixels.at(x, y));
        // A bitmap can be selected into only one memory device context at a time, so it is taken
        // out of this one before the effects get it.
        gdi::SelectObject(dc, old);
        gdi::DeleteDC(dc);
        // The screen bitmap is made from what the DIB now holds and not from the ramp, because 16
        // bits can't keep every 8-bit channel value. The two sources would otherwise differ before
        // the blur.
        const gdi::HBITMAP screen = makeBitmap(readBitmap(dib));

        gdi::HBITMAP fromDib = 0, fromScreen = 0;
        ASSERT_TRUE(adv::Bitmap_Blur(dib, fromDib, true));
        ASSERT_TRUE(adv::Bitmap_Blur(screen, fromScreen, true));
        EXPECT_EQ(readBitmap(fromDib).colours, readBitmap(fromScreen).colours);
        for (gdi::HBITMAP h : {dib, screen, fromDib, fromScreen})
            gdi::DeleteObject(h);
    }
}

TEST_F(PixelEffect, MosaicFollowsItsFormulaInBlocks)
{
    // 1000 x 10 at 10 percent goes through 900 x 9; at 100 through 10 x 1: ten blocks of 100
    // columns, each one colour from top to bottom.
    Pixels stripes{1000, 10, {}};
    // The colours change along both axes, and all values stay in a byte: x / 4 reaches 249 and y *
    // 20 reaches 180.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 1000; ++x)
            stripes.colours.push_back(RGB(gdi::BYTE(x / 4), gdi::BYTE(y * 20), gdi::BYTE(x % 7)));
    const gdi::HBITMAP source = makeBitmap(stripes);
    gdi::HBITMAP made = 0;
    ASSERT_TRUE(adv::Bitmap_Mosaic(source, made, 100));
    Pixels result = readBitmap(made);
    // Each pixel is compared with the top-left one of its block. Integer division finds it: column
    // 257 belongs to the block starting at 257 / 100 * 100 = 200. Row 0 serves for all rows, as
    // the height shrinks to one.
    for (int x = 0; x < 1000; ++x)
        for (int y = 0; y < 10; ++y)
            ASSERT_EQ(result.at(x, y), result.at(x / 100 * 100, 0)) << x << "," << y;
    // A bitmap of one single colour would pass the loop above, so two far blocks must differ.
    EXPECT_NE(result.at(0, 0), result.at(999, 0));

    // The handle from the first call is passed in again without deleting it, because the effect
    // deletes the bitmap held there.
    ASSERT_TRUE(adv::Bitmap_Mosaic(source, made, 10));
    result = readBitmap(made);
    // 900 of 1000 columns kept: runs of one or two equal columns, never three.
    int longest = 1, run = 1;
    for (int x = 1; x < 1000; ++x) {
        // Neighbouring source columns always differ, since x % 7 changes at each step. Two equal
        // columns in the result therefore come from the same source column.
        run = result.at(x, 0) == result.at(x - 1, 0) ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    // Filling 1000 columns from 900 has to repeat some, so a longest run of 1 would mean that
    // nothing was reduced, and 3 that the repeats are unevenly spread.
    EXPECT_EQ(longest, 2);
    gdi::DeleteObject(made);

    // 4 x 4 at 50 percent: four blocks of 2 x 2.
    Pixels square{4, 4, {}};
    // Sixteen different reds, 0 to 150, so blocks taken from different source pixels can't look
    // alike.
    for (int i = 0; i < 16; ++i)
        square.colours.push_back(RGB(gdi::BYTE(i * 10), 0, 0));
    const gdi::HBITMAP small = makeBitmap(square);
    ASSERT_TRUE(adv::Bitmap_Mosaic(small, made, 50));
    result = readBitmap(made);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(result.at(x, y), result.at(x / 2 * 2, y / 2 * 2)) << x << "," << y;
    EXPECT_NE(result.at(0, 0), result.at(2, 2));
    gdi::DeleteObject(made);
    gdi::DeleteObject(small);
    gdi::DeleteObject(source);
}

TEST_F(PixelEffect, RefusalsClearTheOutArgument)
{
    using H = gdi::HBITMAP;
    const gdi::HBITMAP source = makeBitmap(uniform(2, 2, RGB(1, 2, 3)));
    const gdi::HBITMAP onePixel = makeBitmap(uniform(1, 1, RGB(1, 2, 3)));
    // A brush is a live GDI object of the wrong kind, so an effect can't detect it by testing for
    // a zero handle.
    const gdi::HBRUSH brush = gdi::CreateSolidBrush(0);
    struct Refusal {
        std::string name;
        Effect effect;
    };
    // The numbers sit just outside the accepted ranges: the table above takes filter values of 100
    // and -100 and swap styles 0 to 5, and the mosaic test takes 100. Lambdas that capture use
    // their own bitmap or brush and ignore the source passed to them.
    const std::vector<Refusal> refusals = {
        {"distort of one pixel", [&](H, H &o) { return adv::Bitmap_Distort(onePixel, o); }},
        {"filter above 100", [](H s, H &o) { return adv::Bitmap_RGBFilter(s, o, 0, 100.5f, 0); }},
        {"filter below -100", [](H s, H &o) { return adv::Bitmap_RGBFilter(s, o, -101, 0, 0); }},
        {"mosaic 0", [](H s, H &o) { return adv::Bitmap_Mosaic(s, o, 0); }},
        {"mosaic 101", [](H s, H &o) { return adv::Bitmap_Mosaic(s, o, 101); }},
        {"swap 6", [](H s, H &o) { return adv::Bitmap_RGBSwap(s, o, 6); }},
        {"swap -1", [](H s, H &o) { return adv::Bitmap_RGBSwap(s, o, -1); }},
        {"replace an untranslatable colour", [](H s, H &o) { return adv::Bitmap_ReplaceColor(s, o, 0x7F000000, 0); }},
        {"blur of no bitmap", [](H, H &o) { return adv::Bitmap_Blur(0, o, false); }},
        {"sharpen of a brush", [&](H, H &o) { return adv::Bitmap_Sharpen(brush, o, false); }},
        {"mosaic of a brush", [&](H, H &o) { return adv::Bitmap_Mosaic(brush, o, 50); }},
        {"replace in a brush", [&](H, H &o) { return adv::Bitmap_ReplaceColor(brush, o, 0, 1); }},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        // The out-argument starts with a real bitmap, and a second variable remembers its handle.
        // After the call, GetObjectType returns 0 for that handle only if the bitmap was deleted,
        // so a refusal must both free it and clear the variable.
        gdi::HBITMAP out = makeBitmap(uniform(1, 1, 0));
        const gdi::HBITMAP held = out;
        EXPECT_FALSE(refusal.effect(source, out));
        EXPECT_EQ(out, 0u);
        EXPECT_EQ(gdi::GetObjectType(held), 0u) << "the bitmap the out-argument held was not deleted";
    }
    // On success too, the bitmap held before is deleted.
    gdi::HBITMAP out = makeBitmap(uniform(1, 1, 0));
    const gdi::HBITMAP held = out;
    EXPECT_TRUE(adv::Bitmap_Blur(source, out, false));
    EXPECT_NE(out, 0u);
    EXPECT_EQ(gdi::GetObjectType(held), 0u);
    // The bitmap held before is not in this list, because the effect has already deleted it.
    for (gdi::HGDIOBJ h : {out, source, onePixel, brush})
        gdi::DeleteObject(h);
}

} // namespace
