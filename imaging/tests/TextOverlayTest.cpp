// Text on bitmaps: glyph colours inside the measured cell, opaque backgrounds, rotation, line
// cutting and stepping, the refusals, and the bitmaps of TextToBitmap.
#include "EffectSupport.h"

#include "modBitmap_Adv_Text.h"
#include "modFreeImage3_Gdi.h"

#include "gdi/gdi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace fxtest;
namespace adv = modBitmap_Adv;
namespace mod = modFreeImage3_Class;
using gdi::RGB;

namespace {

const gdi::COLORREF kWhite = RGB(255, 255, 255);
const gdi::COLORREF kInk = RGB(200, 0, 0);
// Measured for the line height, so that the height does not depend on which letters a test happens
// to draw.
const char kSample[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890-_/\\";

// The arguments of one overlay, with the library's defaults.
struct Overlay {
    std::string text = "Hello";
    // The rectangle starts at (10, 10), which the tests take as the origin of the text cell.
    gdi::RECT rect{10, 10, 190, 50};
    int32_t horz = 3, vert = 1;
    bool single = true, wordBreak = false, clip = false;
    std::string font = "Arial";
    int32_t size = 12;
    bool bold = false, italic = false, underline = false, strike = false;
    // A back colour of -1 leaves the pixels behind the text alone. The rotation is in tenths of a
    // degree: 900 is a quarter turn, 3600 a full one.
    int32_t back = -1, fore = int32_t(kInk), rotation = 0, tab = 5;
    // Scales the step from one line to the next at slanted angles; quarter and half turns ignore
    // it.
    float adjustment = 0.75f;

    // Returns the result without asserting it, because the refusal tests use it too. On success
    // the caller has to delete the bitmap in out.
    bool run(gdi::HBITMAP source, gdi::HBITMAP &out) const
    {
        gdi::RECT r = rect;
        const bool ok = adv::Bitmap_OverlayText(source, out, text, r, horz, vert, single, wordBreak, clip, font, size,
                                                bold, italic, underline, strike, back, fore, rotation, tab,
                                                adjustment);
        EXPECT_EQ(r.left, rect.left); // the caller's rectangle is not moved
        EXPECT_EQ(r.top, rect.top);
        return ok;
    }
    // The pixels of the overlay on a white bitmap of the given size.
    Pixels on(int width, int height) const
    {
        // If the overlay fails, out stays 0 and the result has no pixels, so the test fails on its
        // expectations instead of reading a missing bitmap.
        const gdi::HBITMAP source = makeBitmap(uniform(width, height, kWhite));
        gdi::HBITMAP out = 0;
        EXPECT_TRUE(run(source, out));
        Pixels p = out != 0 ? readBitmap(out) : Pixels{};
        gdi::DeleteObject(out);
        gdi::DeleteObject(source);
        return p;
    }
};

// Size of a text, and the line height, in the overlay's font.
struct Measure {
    int width = 0, height = 0, lineHeight = 0;
};
// The rotation of the overlay is not passed on, so the sizes are those of unturned text even when
// the overlay is rotated.
Measure measure(const Overlay &o)
{
    const gdi::HDC screen = gdi::GetDC(0);
    const gdi::HFONT font = adv::CreateTextFont(screen, o.font, o.size, o.bold, o.italic, o.underline, o.strike, 0);
    const gdi::HDC dc = gdi::CreateCompatibleDC(screen);
    gdi::ReleaseDC(0, screen);
    const gdi::HGDIOBJ old = gdi::SelectObject(dc, font);
    Measure m{mod::Text_GetWidth(dc, o.text), mod::Text_GetHeight(dc, o.text), mod::Text_GetHeight(dc, kSample)};
    // The font has to leave the context before both are deleted.
    gdi::SelectObject(dc, old);
    gdi::DeleteDC(dc);
    gdi::DeleteObject(font);
    return m;
}

// Counts exact matches, so a pixel blended between ink and background is not counted. Passing
// another colour counts background pixels instead.
int inkCount(const Pixels &p, gdi::COLORREF ink = kInk)
{
    int n = 0;
    for (gdi::COLORREF c : p.colours)
        n += c == ink;
    return n;
}

// Pixels that are ink in a or in b.
Pixels inkUnion(const Pixels &a, const Pixels &b)
{
    // Models text of several lines as separate drawings laid over each other. Both bitmaps must
    // have the same size, since b is read at the indices of a.
    Pixels u = a;
    for (std::size_t i = 0; i < u.colours.size(); ++i)
        if (b.colours[i] == kInk)
            u.colours[i] = kInk;
    return u;
}

class TextOverlay : public GdiLeakTest {};

TEST_F(TextOverlay, GlyphsAreExactlyTheTextColourInsideTheMeasuredRectangle)
{
    for (bool bold : {false, true}) {
        Overlay o;
        o.bold = bold;
        o.text = "Hello, Wg";
        const Measure m = measure(o);
        // Guards the checks below, which would mean little against a cell of almost no width.
        ASSERT_GT(m.width, 20);
        const Pixels p = o.on(200, 60);
        EXPECT_GT(inkCount(p), 40);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const gdi::COLORREF c = p.at(x, y);
                if (c == kWhite)
                    continue;
                // Each pixel is either untouched or the full text colour, so smoothed glyph edges
                // would fail here.
                EXPECT_EQ(c, kInk) << x << "," << y;
                EXPECT_TRUE(x >= 10 && x < 10 + m.width && y >= 10 && y < 10 + m.height) << x << "," << y;
            }
    }
}

TEST_F(TextOverlay, OpaqueBackgroundFillsTheTextCell)
{
    Overlay o;
    o.back = int32_t(RGB(0, 0, 255));
    const Measure m = measure(o);
    const Pixels p = o.on(200, 60);
    EXPECT_GT(inkCount(p), 20);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // The filled area is the measured cell, not the whole 180 by 40 rectangle; pixels in
            // the rest of the rectangle must stay white.
            const bool cell = x >= 10 && x < 10 + m.width && y >= 10 && y < 10 + m.height;
            const gdi::COLORREF c = p.at(x, y);
            if (cell)
                EXPECT_TRUE(c == kInk || c == RGB(0, 0, 255)) << x << "," << y;
            else
                EXPECT_EQ(c, kWhite) << x << "," << y;
        }
    // A system colour as background is translated.
    o.back = int32_t(0x80000000u | gdi::COLOR_WINDOW);
    EXPECT_GT(inkCount(o.on(200, 60), gdi::GetSysColor(gdi::COLOR_WINDOW)), 0);
}

TEST_F(TextOverlay, QuarterTurnPutsGlyphsAboveTheRectanglesTop)
{
    Overlay o;
    o.rect = gdi::RECT{40, 150, 100, 200};
    o.rotation = 900;
    // After a quarter turn the measured width runs upwards from y = 150 and the height runs to the
    // right from x = 40.
    const Measure m = measure(o);
    const Pixels p = o.on(100, 200);
    int above = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.at(x, y) == kInk) {
                EXPECT_LE(y, 150) << x << "," << y;
                EXPECT_TRUE(x >= 40 && x <= 40 + m.height) << x << "," << y;
                // Counts ink more than half the text's width above the rectangle's top. Unturned
                // text, which starts at that top and goes down, would leave the count at 0.
                above += y < 150 - m.width / 2;
            }
    EXPECT_GT(above, 10) << "the text does not run upwards";
    // A full turn draws like no turn.
    Overlay full = o, none = o;
    full.rotation = 3600;
    none.rotation = 0;
    EXPECT_EQ(full.on(100, 200).colours, none.on(100, 200).colours);
}

TEST_F(TextOverlay, LinesAreCutAtCrLfAndSteppedByTheLineHeight)
{
    Overlay o;
    o.single = false;
    o.rect = gdi::RECT{10, 10, 190, 190};
    o.text = "A";
    const Measure m = measure(o);
    const Pixels first = o.on(200, 200);
    Overlay lower = o;
    // Two line heights down is where the third line belongs, so this drawing stands for the last A
    // of the text below.
    lower.rect.top += 2 * m.lineHeight;
    const Pixels third = lower.on(200, 200);

    // The empty middle line is stepped over, not drawn.
    o.text = "A\r\n\r\nA";
    EXPECT_EQ(o.on(200, 200).colours, inkUnion(first, third).colours);
    // A text ending in CR LF has no empty last line; a single line keeps CR LF in one line.
    o.text = "A\r\n";
    EXPECT_EQ(o.on(200, 200).colours, first.colours);
    o.single = true;
    o.text = "A\r\nA";
    const Pixels one = o.on(200, 200);
    // With single set, both letters stay on the first line, so no ink may appear from one line
    // height below the top.
    for (int y = 10 + m.lineHeight; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_NE(one.at(x, y), kInk) << x << "," << y;
}

TEST_F(TextOverlay, LineStepsFollowTheRotation)
{
    struct Case {
        int32_t rotation;
        float adjustment;
    };
    // The right-angle cases use 0.3 so that a step wrongly scaled by the adjustment would show.
    // The slanted cases do use their factor.
    for (const Case &c : {Case{450, 1.0f}, Case{900, 0.3f}, Case{1800, 0.3f}, Case{300, 0.75f}}) {
        SCOPED_TRACE(c.rotation);
        Overlay o;
        o.single = false;
        o.rotation = c.rotation;
        o.adjustment = c.adjustment;
        o.rect = gdi::RECT{100, 100, 300, 300};
        o.text = "AB";
        const int lh = measure(o).lineHeight;
        int across = 0, down = 0;
        // Turned by 900, the next line lies a full line height to the right; by 1800, a full line
        // height up.
        switch (c.rotation) {
        case 900: across = lh; break;
        case 1800: down = -lh; break;
        default: {
            // For a line height of 16, a rotation of 300 and a factor of 0.75, the step is 16 *
            // 0.5 * 0.75 = 6 across and 16 * 0.866 * 0.75 = 10.39, rounded to 10, down.
            const double angle = double(float(c.rotation / 10.0)) * (3.14159265358979 / 180);
            across = int(std::nearbyint(lh * std::sin(angle) * c.adjustment));
            down = int(std::nearbyint(lh * std::cos(angle) * c.adjustment));
        }
        }
        // Checks the formula against a number worked by hand, 20 * 0.7071 = 14.14, where the font
        // gives that line height.
        if (c.rotation == 450 && lh == 20) {
            EXPECT_EQ(across, 14);
        }
        Overlay second = o;
        second.rect.left += across;
        second.rect.top += down;
        // The origin at (100, 100) of a 400 by 400 bitmap leaves room on all sides, as turned text
        // also runs up or to the left.
        const Pixels a = o.on(400, 400), b = second.on(400, 400);
        o.text = "AB\r\nAB";
        EXPECT_EQ(o.on(400, 400).colours, inkUnion(a, b).colours);
    }
}

TEST_F(TextOverlay, RefusalsLeaveNoBitmap)
{
    const gdi::HBITMAP source = makeBitmap(uniform(20, 20, kWhite));
    const gdi::HBRUSH brush = gdi::CreateSolidBrush(0);
    struct Refusal {
        std::string name;
        Overlay overlay;
        gdi::HBITMAP source;
    };
    std::vector<Refusal> refusals;
    // Each case starts from the accepted defaults and changes one thing, so a refusal can be
    // traced to that change. The parameter is auto because each lambda has a type of its own.
    auto add = [&](const std::string &name, auto change, gdi::HBITMAP s) {
        Overlay o;
        change(o);
        refusals.push_back({name, o, s});
    };
    add("horizontal 1", [](Overlay &o) { o.horz = 1; }, source);
    add("horizontal 2", [](Overlay &o) { o.horz = 2; }, source);
    add("vertical 3", [](Overlay &o) { o.vert = 3; }, source);
    add("vertical 4", [](Overlay &o) { o.vert = 4; }, source);
    add("rotation 3601", [](Overlay &o) { o.rotation = 3601; }, source);
    add("rotation -1", [](Overlay &o) { o.rotation = -1; }, source);
    add("empty text", [](Overlay &o) { o.text.clear(); }, source);
    add("zero rectangle", [](Overlay &o) { o.rect = gdi::RECT{0, 0, 0, 0}; }, source);
    add("no source", [](Overlay &) {}, 0);
    // A brush is a valid GDI handle of the wrong kind, which a test for 0 alone would let through.
    add("a brush as source", [](Overlay &) {}, brush);
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        // The variable starts with a real bitmap, so finding 0 afterwards shows that the refusal
        // itself cleared it.
        gdi::HBITMAP out = makeBitmap(uniform(1, 1, 0));
        EXPECT_FALSE(r.overlay.run(r.source, out));
        EXPECT_EQ(out, 0u);
    }
    // Accepted: horizontal 3 (left), vertical 0 and 2, a rectangle with one edge set.
    for (auto change : {+[](Overlay &o) { o.horz = 3; }, +[](Overlay &o) { o.vert = 2; },
                        +[](Overlay &o) { o.rect = gdi::RECT{0, 0, 0, 5}; }}) {
        // The plus sign before each lambda turns it into a plain function pointer, which gives the
        // list a single element type.
        Overlay o;
        change(o);
        gdi::HBITMAP out = 0;
        EXPECT_TRUE(o.run(source, out));
        gdi::DeleteObject(out);
    }
    gdi::DeleteObject(source);
    gdi::DeleteObject(brush);
}

// TextToBitmap with the cVeldora defaults but for the given text, size and colours.
bool textBitmap(const std::string &text, int32_t width, int32_t height, gdi::HBITMAP &out, int32_t back = 0xFFFFFF,
                int32_t size = 12, int32_t horz = 3, bool clip = false)
{
    return mod::TextToBitmap(text, width, height, out, horz, 1, true, false, clip, "Arial", size, false, false, false,
                             false, back, int32_t(kInk), 0, 5, 0, 0, 0.75f);
}

TEST_F(TextOverlay, TextBitmapsHaveTheirSizeAndBackground)
{
    gdi::HBITMAP out = 0;
    ASSERT_TRUE(textBitmap("Hi", 0, 0, out));
    // A width and height of 0 still succeed and give a bitmap of one pixel.
    Pixels p = readBitmap(out);
    EXPECT_EQ(p.width, 1);
    EXPECT_EQ(p.height, 1);
    gdi::DeleteObject(out);

    ASSERT_TRUE(textBitmap("Hi", 60, 30, out, -1));
    p = readBitmap(out);
    EXPECT_EQ(p.width, 60);
    EXPECT_EQ(p.height, 30);
    // Unlike an overlay, a new bitmap has nothing behind the text, so a back colour of -1 comes
    // out white. The corner sampled lies away from the text.
    EXPECT_EQ(p.at(59, 29), kWhite);
    EXPECT_GT(inkCount(p), 10);
    gdi::DeleteObject(out);

    ASSERT_TRUE(textBitmap("Hi", 60, 30, out, int32_t(RGB(0, 255, 0))));
    p = readBitmap(out);
    EXPECT_EQ(p.at(59, 29), RGB(0, 255, 0));
    for (gdi::COLORREF c : p.colours)
        EXPECT_TRUE(c == kInk || c == RGB(0, 255, 0));
    gdi::DeleteObject(out);

    EXPECT_FALSE(textBitmap("", 60, 30, out));
    // Before this call out still held the handle of the bitmap deleted above, so the 0 comes from
    // the refused call.
    EXPECT_EQ(out, 0u);
    // Sizes beyond the cap fail instead of allocating.
    EXPECT_FALSE(textBitmap("Hi", 2000000000, 2000000000, out));
    // 100000 * 100000 is 10000000000, more than 32 bits can hold, so a product taken in 32 bits
    // could wrap to a size that looks acceptable.
    EXPECT_FALSE(textBitmap("Hi", 100000, 100000, out));
    EXPECT_EQ(out, 0u);
}

TEST_F(TextOverlay, TextBitmapsMeasureWithTheRequestedFont)
{
    // Clipped to a rectangle measured in a small default font, a 36-point right-aligned text
    // would lose most of its glyphs; measured in its own font, all of it is drawn.
    Overlay big;
    big.size = 36;
    big.text = "WWWW";
    const Measure m = measure(big);
    gdi::HBITMAP out = 0;
    ASSERT_TRUE(textBitmap("WWWW", 400, 100, out, 0xFFFFFF, 36, 4, true));
    const Pixels p = readBitmap(out);
    gdi::DeleteObject(out);
    // With no ink at all these starting values give a width of -401, which fails the check below.
    int left = 400, right = -1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.at(x, y) == kInk) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // Four fifths of the measured width allows for the blank margins at the sides of the outer
    // glyphs.
    EXPECT_GT(right - left, m.width * 8 / 10);
    // The bitmap is 400 wide, yet the right-aligned text ends within its own measured width: it is
    // aligned in a rectangle fitted to the text, not against the bitmap's edge.
    EXPECT_LT(right, m.width);
}

} // namespace
