// Drawing text: exact colours, placement, alignment, breaks, tabs, rotation and clipping.
#include "support.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

namespace gditest {
namespace {

// Draws text on a white 400 by 300 canvas and checks the pixels that result. The fixture selects a
// font, ink colour and transparent background, the tests draw, and Ink scans the surface into a
// Box that is compared with sizes from Extent or the text metrics. Canvas, font and DC settings
// last for a whole test, so a test that draws again and measures again refills the canvas with
// white first.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kInk = RGB(200, 0, 30);

// The starting values are inverted so that the first pixel sets all four edges: a lone pixel at
// (7, 3) gives left 7, top 3, right 8, bottom 4.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1; // right and bottom exclusive
    int count = 0;
    bool empty() const { return count == 0; }
};

class TextTest : public GdiTest {
protected:
    void SetUp() override
    {
        GdiTest::SetUp();
        canvas_ = new Canvas(Canvas::Compatible(400, 300));
        canvas_->Fill(kWhite);
        // A negative height asks for a character height of 20 rather than a cell height, so tests
        // read the cell's real height from tmHeight.
        font_ = CreateFontA(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
        old_ = SelectObject(dc(), font_);
        SetTextColor(dc(), kInk);
        SetBkMode(dc(), TRANSPARENT);
    }
    void TearDown() override
    {
        // The font must leave the DC before it is deleted, and the canvas must go before the base
        // class counts live objects.
        SelectObject(dc(), old_);
        DeleteObject(font_);
        delete canvas_;
        GdiTest::TearDown();
    }
    HDC dc() const { return canvas_->dc(); }
    // Takes ownership of the new font. It is selected before the old one is deleted, because a
    // font in use by a DC must not be deleted; old_ still holds the DC's original font for
    // TearDown.
    void UseFont(HFONT f)
    {
        SelectObject(dc(), f);
        DeleteObject(font_);
        font_ = f;
    }
    // The box around pixels that differ from white; every such pixel must be one of `allowed`.
    Box Ink(std::set<COLORREF> allowed = {kInk}) const
    {
        Box b;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                COLORREF c = GetPixel(dc(), x, y);
                if (c == kWhite)
                    continue;
                // With the default set, a blend of ink and white, as smoothed glyph edges would
                // give, fails here. The scan carries on, so the box still covers every non-white
                // pixel.
                EXPECT_TRUE(allowed.count(c)) << std::hex << c << " at " << std::dec << x << "," << y;
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x + 1);
                b.bottom = std::max(b.bottom, y + 1);
                ++b.count;
            }
        return b;
    }
    // Measures with the font selected at the time of the call, so call it after UseFont when the
    // font changes.
    SIZE Extent(const char* s) const
    {
        SIZE z;
        GetTextExtentPoint32A(dc(), s, int(std::strlen(s)), &z);
        return z;
    }

    Canvas* canvas_ = nullptr;
    HFONT font_ = 0;
    HGDIOBJ old_ = 0;
};

TEST_F(TextTest, GlyphPixelsHaveExactlyTheTextColourInsideTheMeasuredBox)
{
    ASSERT_TRUE(TextOutA(dc(), 50, 40, "Hello, World", 12));
    SIZE ext = Extent("Hello, World");
    Box b = Ink();
    // An empty box would pass all four bounds below, since left and top stay at 1 << 30 and right
    // and bottom at -1.
    ASSERT_FALSE(b.empty());
    EXPECT_GE(b.left, 50);
    EXPECT_GE(b.top, 40);
    EXPECT_LE(b.right, 50 + ext.cx + 1);
    EXPECT_LE(b.bottom, 40 + ext.cy);
}

TEST_F(TextTest, OpaqueBackgroundFillsTheTextCell)
{
    const COLORREF back = RGB(0, 0, 255);
    SetBkMode(dc(), OPAQUE);
    SetBkColor(dc(), back);
    TextOutA(dc(), 10, 10, "Wim", 3);
    SIZE ext = Extent("Wim");
    // The background covers the whole cell, so the edges can be compared exactly instead of with
    // bounds as for bare glyphs.
    Box b = Ink({kInk, back});
    EXPECT_EQ(b.left, 10);
    EXPECT_EQ(b.top, 10);
    EXPECT_EQ(b.right, 10 + ext.cx);
    EXPECT_EQ(b.bottom, 10 + ext.cy);
    EXPECT_EQ(GetPixel(dc(), 10, 10), back);
}

TEST_F(TextTest, HorizontalAndVerticalAlignment)
{
    RECT rc{100, 50, 300, 250};
    SIZE ext = Extent("Mid");
    struct {
        UINT format;
        int x, y; // expected cell origin
    } rows[] = {
        {DT_SINGLELINE | DT_NOPREFIX, 100, 50},
        {DT_SINGLELINE | DT_CENTER | DT_VCENTER, (100 + 300 - ext.cx) / 2, (50 + 250 - ext.cy) / 2},
        {DT_SINGLELINE | DT_RIGHT | DT_BOTTOM, 300 - ext.cx, 250 - ext.cy},
        {DT_RIGHT | DT_BOTTOM, 300 - ext.cx, 50}, // vertical alignment needs a single line
    };
    for (auto r : rows) {
        canvas_->Fill(kWhite);
        // An opaque background makes the box show the cell's origin; glyph ink alone may start
        // further in.
        SetBkMode(dc(), OPAQUE);
        SetBkColor(dc(), RGB(0, 255, 0));
        RECT copy = rc;
        EXPECT_GT(DrawTextA(dc(), "Mid", -1, &copy, r.format), 0);
        Box b = Ink({kInk, RGB(0, 255, 0)});
        EXPECT_EQ(b.left, r.x) << r.format;
        EXPECT_EQ(b.top, r.y) << r.format;
    }
}

TEST_F(TextTest, LineBreaksStepOneLineHeightEach)
{
    TEXTMETRICA tm;
    GetTextMetricsA(dc(), &tm);
    RECT rc{0, 0, 400, 300};
    // "A", an empty line, then "B": B's cell starts two line heights down.
    int h = DrawTextA(dc(), "A\r\n\r\nB", -1, &rc, DT_NOPREFIX | DT_NOCLIP);
    // The blank line counts as a full line, and each CR LF pair as one break: two pairs make three
    // lines, not five.
    EXPECT_EQ(h, 3 * tm.tmHeight);
    canvas_->Fill(kWhite);
    // Drawing B alone at the expected offset gives a reference, so the comparison below does not
    // depend on where the glyph's ink sits in its cell.
    RECT only{0, 2 * tm.tmHeight, 400, 300};
    DrawTextA(dc(), "B", -1, &only, DT_NOPREFIX);
    Box alone = Ink();
    canvas_->Fill(kWhite);
    DrawTextA(dc(), "\r\n\r\nB", -1, &rc, DT_NOPREFIX);
    Box stepped = Ink();
    EXPECT_EQ(stepped.top, alone.top);
    EXPECT_EQ(stepped.left, alone.left);
    // Single-line drawing keeps everything on one line.
    EXPECT_EQ(DrawTextA(dc(), "A\r\nB", -1, &rc, DT_SINGLELINE), tm.tmHeight);
}

TEST_F(TextTest, WordBreaksAndTabs)
{
    TEXTMETRICA tm;
    GetTextMetricsA(dc(), &tm);
    SIZE word = Extent("alpha");
    // The five spare pixels let "alpha" fit but leave no room for "beta" beside it, so each word
    // takes its own line and the height is three lines.
    RECT narrow{0, 0, word.cx + 5, 300};
    EXPECT_EQ(DrawTextA(dc(), "alpha beta gamma", -1, &narrow, DT_WORDBREAK | DT_NOPREFIX), 3 * tm.tmHeight);
    RECT wide{0, 0, 400, 300};
    EXPECT_EQ(DrawTextA(dc(), "alpha beta gamma", -1, &wide, DT_WORDBREAK | DT_NOPREFIX), tm.tmHeight);

    // A tab moves to the next stop of (tab length x average width).
    canvas_->Fill(kWhite);
    DRAWTEXTPARAMS dp;
    dp.iTabLength = 4;
    RECT rc{0, 0, 400, 100};
    DrawTextExA(dc(), "\tI", -1, &rc, DT_EXPANDTABS | DT_NOPREFIX | DT_SINGLELINE, &dp);
    Box b = Ink();
    // The glyph may start slightly right of the tab stop because of its side bearing, hence a
    // range one average character wide.
    EXPECT_GE(b.left, 4 * tm.tmAveCharWidth);
    EXPECT_LT(b.left, 4 * tm.tmAveCharWidth + tm.tmAveCharWidth);
}

TEST_F(TextTest, ClippingToTheRectangleUnlessNoClip)
{
    RECT rc{10, 10, 30, 20}; // smaller than the text
    DrawTextA(dc(), "Clipped text", -1, &rc, DT_SINGLELINE | DT_NOPREFIX);
    Box b = Ink();
    ASSERT_FALSE(b.empty());
    EXPECT_GE(b.left, 10);
    EXPECT_GE(b.top, 10);
    EXPECT_LE(b.right, 30);
    EXPECT_LE(b.bottom, 20);
    canvas_->Fill(kWhite);
    DrawTextA(dc(), "Clipped text", -1, &rc, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    EXPECT_GT(Ink().right, 30);
}

TEST_F(TextTest, EscapementTurnsLinesAboutTheirReferencePoint)
{
    // Angles are in tenths of a degree, so 900 is a quarter turn.
    UseFont(CreateFontA(-20, 0, 900, 900, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial"));
    SIZE ext = Extent("Rotated");
    RECT rc{100, 200, 300, 280};
    // The turned text rises above the rectangle's top at 200, so clipping would remove it.
    DrawTextA(dc(), "Rotated", -1, &rc, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    Box b = Ink();
    ASSERT_FALSE(b.empty());
    // Turned a quarter counter-clockwise about (100, 200): the text runs upwards from there.
    EXPECT_LE(b.bottom, 201);
    // The extent is measured along the line of text, so after the quarter turn cx bounds the
    // height of the ink and cy its width. One pixel of slack allows for rounding.
    EXPECT_GE(b.top, 200 - ext.cx - 1);
    EXPECT_GE(b.left, 100);
    EXPECT_LE(b.right, 100 + ext.cy + 1);

    canvas_->Fill(kWhite);
    // A half turn makes the text run left from x 200 and stand above y 100, so the reference point
    // now bounds the right and bottom edges.
    UseFont(CreateFontA(-20, 0, 1800, 1800, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial"));
    TextOutA(dc(), 200, 100, "Upside", 6);
    b = Ink();
    EXPECT_LE(b.right, 201);
    EXPECT_LE(b.bottom, 101);
}

TEST_F(TextTest, UnderlineAndStrikeOutDrawLinesAcrossTheText)
{
    UseFont(CreateFontA(-20, 0, 0, 0, FW_BOLD, 1, 1, 1, 0, 0, 0, 0, 0, "Arial"));
    TextOutA(dc(), 20, 20, "ii", 2);
    SIZE ext = Extent("ii");
    TEXTMETRICA tm;
    GetTextMetricsA(dc(), &tm);
    // Every column of the cell has ink on the underline row below the baseline.
    int row = -1;
    // The letter i has no descender, so the first ink below the baseline in the middle column
    // belongs to the underline. The search starts tmAscent rows below the cell's top and ends at
    // the first hit.
    for (int y = 20 + tm.tmAscent; y < 20 + tm.tmHeight && row < 0; ++y)
        if (GetPixel(dc(), 20 + ext.cx / 2, y) == kInk)
            row = y;
    // Stops here when no row was found, since the loop below would otherwise read row -1.
    ASSERT_GE(row, 0);
    for (int x = 20; x < 20 + ext.cx; ++x)
        EXPECT_EQ(GetPixel(dc(), x, row), kInk) << x;
}

TEST_F(TextTest, FailuresAndMeasuring)
{
    RECT rc{0, 0, 50, 50};
    EXPECT_EQ(DrawTextA(dc(), nullptr, 1, &rc, 0), 0);
    EXPECT_EQ(DrawTextA(dc(), "x", 1, nullptr, 0), 0);
    EXPECT_EQ(DrawTextA(0x1234, "x", 1, &rc, 0), 0);
    EXPECT_FALSE(TextOutA(dc(), 0, 0, "x", -2));
    // Measuring only: the rectangle grows to the text and nothing is drawn.
    RECT calc{5, 5, 6, 6};
    TEXTMETRICA tm;
    GetTextMetricsA(dc(), &tm);
    EXPECT_EQ(DrawTextA(dc(), "two\r\nlines", -1, &calc, DT_CALCRECT | DT_NOPREFIX), 2 * tm.tmHeight);
    // The widest line sets the width, and the left and top edges stay at 5.
    EXPECT_EQ(calc.right, 5 + Extent("lines").cx);
    EXPECT_EQ(calc.bottom, 5 + 2 * tm.tmHeight);
    EXPECT_TRUE(Ink().empty());
    // Prefix characters vanish unless DT_NOPREFIX: "&&" is one ampersand.
    RECT a{0, 0, 400, 100};
    DrawTextA(dc(), "&&x", -1, &a, DT_SINGLELINE | DT_CALCRECT);
    // The rectangle starts at 0, so its right edge equals the measured width.
    EXPECT_EQ(a.right, Extent("&x").cx);
}

} // namespace
} // namespace gditest
