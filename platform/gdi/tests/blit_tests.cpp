// The blit engine: raster operations, clipping, stretch modes, StretchDIBits source rows.
#include "support.h"

#include <cstdlib>
#include <vector>

namespace gditest {
namespace {

using BlitTest = GdiTest;

// The name is only printed when a check fails, so that a broken raster operation can be told from
// the others in the loop.
struct RopCase {
    const char* name;
    DWORD rop;
    COLORREF expected; // for S, P and D below
};

// The three inputs differ in every channel. Their bits overlap only in part, so that swapping,
// dropping or inverting an operand shows up in the result of most operations.
constexpr COLORREF kS = RGB(0x12, 0x34, 0x56);
constexpr COLORREF kD = RGB(0xF0, 0x0F, 0x3C);
constexpr COLORREF kP = RGB(0x81, 0x42, 0x24);

// COLORREF keeps red in the low byte, so the literals read blue, green, red: SRCCOPY's 0x563412 is
// kS, RGB(0x12, 0x34, 0x56). SRCINVERT in red is 0x12 ^ 0xF0 = 0xE2, the last byte of 0x6A3BE2.
// PATPAINT and MERGEPAINT share a value because ~S | D already has every bit of kP set.
const RopCase kRopCases[] = {
    {"SRCCOPY", SRCCOPY, 0x563412},     {"SRCPAINT", SRCPAINT, 0x7E3FF2},
    {"SRCAND", SRCAND, 0x140410},       {"SRCINVERT", SRCINVERT, 0x6A3BE2},
    {"SRCERASE", SRCERASE, 0x423002},   {"NOTSRCCOPY", NOTSRCCOPY, 0xA9CBED},
    {"NOTSRCERASE", NOTSRCERASE, 0x81C00D}, {"MERGECOPY", MERGECOPY, 0x040000},
    {"MERGEPAINT", MERGEPAINT, 0xBDCFFD}, {"PATCOPY", PATCOPY, 0x244281},
    {"PATPAINT", PATPAINT, 0xBDCFFD},   {"PATINVERT", PATINVERT, 0x184D71},
    {"DSTINVERT", DSTINVERT, 0xC3F00F},
};

// One pixel of destination kD with brush kP, blitted from a source pixel kS.
COLORREF BlitOnePixel(DWORD rop)
{
    // Source and destination are separate bitmaps, so the destination still holds kD when the
    // operation reads it.
    Canvas src = Canvas::Compatible(1, 1);
    Canvas dst = Canvas::Compatible(1, 1);
    SetPixel(src.dc(), 0, 0, kS);
    SetPixel(dst.dc(), 0, 0, kD);
    HBRUSH brush = CreateSolidBrush(kP);
    // The pattern operand is whatever brush is selected in the destination DC, so the brush has to
    // go in before the blit.
    HGDIOBJ old = SelectObject(dst.dc(), brush);
    EXPECT_TRUE(BitBlt(dst.dc(), 0, 0, 1, 1, src.dc(), 0, 0, rop));
    COLORREF result = GetPixel(dst.dc(), 0, 0);
    // The old brush goes back first, because a brush must not be deleted while a DC has it
    // selected.
    SelectObject(dst.dc(), old);
    DeleteObject(brush);
    return result;
}

TEST_F(BlitTest, ThirteenRasterCodesOnKnownPixels)
{
    // EXPECT rather than ASSERT lets the loop go on, so one run reports every operation that is
    // wrong.
    for (const RopCase& c : kRopCases)
        EXPECT_EQ(BlitOnePixel(c.rop), c.expected) << c.name;
}

TEST_F(BlitTest, TruthTableValuesGiveTheRasterCodeItself)
{
    // With pattern 0xF0, source 0xCC and destination 0xAA in every channel, each channel of the
    // result is the operation's truth-table byte.
    for (const RopCase& c : kRopCases) {
        // Fresh canvases for each case keep one operation's result from becoming the next one's
        // destination.
        Canvas src = Canvas::Compatible(1, 1);
        Canvas dst = Canvas::Compatible(1, 1);
        SetPixel(src.dc(), 0, 0, RGB(0xCC, 0xCC, 0xCC));
        SetPixel(dst.dc(), 0, 0, RGB(0xAA, 0xAA, 0xAA));
        HBRUSH brush = CreateSolidBrush(RGB(0xF0, 0xF0, 0xF0));
        HGDIOBJ old = SelectObject(dst.dc(), brush);
        ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 1, 1, src.dc(), 0, 0, c.rop));
        // Bits 16 to 23 of a raster code hold its truth table. SRCINVERT is 0x00660046, which
        // gives 0x66, and 0xCC ^ 0xAA is 0x66 as well. The expected value therefore comes from the
        // code itself and needs no table.
        BYTE code = BYTE(c.rop >> 16);
        EXPECT_EQ(GetPixel(dst.dc(), 0, 0), RGB(code, code, code)) << c.name;
        SelectObject(dst.dc(), old);
        DeleteObject(brush);
    }
}

// Runs the same table with the source pixel taken from a DIB in memory instead of a DC, so both
// entry points must agree on every operation.
TEST_F(BlitTest, RasterCodesThroughStretchDibits)
{
    for (const RopCase& c : kRopCases) {
        Canvas dst = Canvas::Compatible(1, 1);
        SetPixel(dst.dc(), 0, 0, kD);
        HBRUSH brush = CreateSolidBrush(kP);
        HGDIOBJ old = SelectObject(dst.dc(), brush);
        DibInfo bi(1, 1, 24);
        // DIB rows are padded to a multiple of four bytes, so the single three-byte pixel needs a
        // fourth. The bytes spell kS, which is what lets the expected values be reused.
        BYTE bits[4] = {0x56, 0x34, 0x12, 0}; // blue, green, red
        // The return value is the number of source rows, 1 here, and not a BOOL.
        EXPECT_EQ(StretchDIBits(dst.dc(), 0, 0, 1, 1, 0, 0, 1, 1, bits, bi.info(), DIB_RGB_COLORS, c.rop), 1);
        EXPECT_EQ(GetPixel(dst.dc(), 0, 0), c.expected) << c.name;
        SelectObject(dst.dc(), old);
        DeleteObject(brush);
    }
}

TEST_F(BlitTest, SourceOperationsNeedASource)
{
    Canvas dst = Canvas::Compatible(2, 2);
    // SRCCOPY reads a source, so a source DC of 0 makes the call fail. WHITENESS ignores source
    // and pattern, and the same call with it succeeds.
    EXPECT_FALSE(BitBlt(dst.dc(), 0, 0, 2, 2, 0, 0, 0, SRCCOPY));
    EXPECT_TRUE(BitBlt(dst.dc(), 0, 0, 2, 2, 0, 0, 0, WHITENESS));
    EXPECT_EQ(GetPixel(dst.dc(), 1, 1), RGB(255, 255, 255));
    EXPECT_TRUE(PatBlt(dst.dc(), 0, 0, 1, 1, BLACKNESS));
    EXPECT_EQ(GetPixel(dst.dc(), 0, 0), RGB(0, 0, 0));
    // PatBlt has no source parameter, so an operation that reads one is refused.
    EXPECT_FALSE(PatBlt(dst.dc(), 0, 0, 1, 1, SRCCOPY));
}

TEST_F(BlitTest, ClippedToDestinationAndSource)
{
    // The two solid colours make every copied pixel recognisable, and the loops check all sixteen
    // pixels so that a stray write outside the clipped area is caught too.
    Canvas src = Canvas::Compatible(4, 4);
    Canvas dst = Canvas::Compatible(4, 4);
    src.Fill(RGB(255, 0, 0));
    dst.Fill(RGB(0, 0, 255));
    // Destination partly off the left and top edges: only the visible 2x2 corner changes.
    EXPECT_TRUE(BitBlt(dst.dc(), -2, -2, 4, 4, src.dc(), 0, 0, SRCCOPY));
    // Source pixel (2, 2) lands on (0, 0) and (3, 3) on (1, 1); source rows and columns 0 and 1
    // fall off the edge.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(GetPixel(dst.dc(), x, y), (x < 2 && y < 2) ? RGB(255, 0, 0) : RGB(0, 0, 255)) << x << "," << y;
    // Source partly outside its bitmap: only the overlapping part is copied.
    dst.Fill(RGB(0, 0, 255));
    // The source block spans columns 3 to 6 and rows 1 to 4, of which the 4x4 bitmap has column 3
    // and rows 1 to 3. That leaves one column of three rows, drawn at the destination's origin.
    EXPECT_TRUE(BitBlt(dst.dc(), 0, 0, 4, 4, src.dc(), 3, 1, SRCCOPY));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(GetPixel(dst.dc(), x, y), (x < 1 && y < 3) ? RGB(255, 0, 0) : RGB(0, 0, 255)) << x << "," << y;
    // Entirely outside, and far-out coordinates: nothing drawn, nothing read out of bounds.
    EXPECT_TRUE(BitBlt(dst.dc(), 10, 10, 4, 4, src.dc(), 0, 0, SRCCOPY));
    // An origin this far out is expected to be refused, while the block in the next call merely
    // misses the bitmap and still counts as success.
    EXPECT_FALSE(BitBlt(dst.dc(), 0, 0, 4, 4, src.dc(), -2147483647, 0, SRCCOPY));
    EXPECT_TRUE(StretchBlt(dst.dc(), 0, 0, 4, 4, src.dc(), -100, -100, 8, 8, SRCCOPY));
}

TEST_F(BlitTest, OverlappingCopyWithinOneBitmap)
{
    // Rows start as red 0, 10, 20, 30 and should end as 0, 0, 10, 20. A plain top-down copy would
    // write row 1 before reading it and spread row 0 over the whole column.
    Canvas c = Canvas::Compatible(1, 4);
    for (int y = 0; y < 4; ++y)
        SetPixel(c.dc(), 0, y, RGB(y * 10, 0, 0));
    EXPECT_TRUE(BitBlt(c.dc(), 0, 1, 1, 3, c.dc(), 0, 0, SRCCOPY));
    for (int y = 1; y < 4; ++y)
        EXPECT_EQ(GetPixel(c.dc(), 0, y), RGB((y - 1) * 10, 0, 0));
}

TEST_F(BlitTest, StretchWithinOneBitmapReadsTheOriginalPixels)
{
    Canvas c = Canvas::Compatible(1, 4);
    for (int y = 0; y < 4; ++y)
        SetPixel(c.dc(), 0, y, RGB(y * 50, 0, 0));
    // Doubling the top half over the whole column: row 1 must be read before it is written.
    EXPECT_TRUE(StretchBlt(c.dc(), 0, 0, 1, 4, c.dc(), 0, 0, 1, 2, SRCCOPY));
    // Each source row fills two destination rows. If row 1 were overwritten with 0 before it was
    // read, rows 2 and 3 would come out as 0 instead of 50.
    const COLORREF expected[4] = {RGB(0, 0, 0), RGB(0, 0, 0), RGB(50, 0, 0), RGB(50, 0, 0)};
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(GetPixel(c.dc(), 0, y), expected[y]) << y;
}

TEST_F(BlitTest, FillRectAndPatternClipping)
{
    Canvas c = Canvas::Compatible(3, 3);
    c.Fill(RGB(0, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    // The right and bottom edges are exclusive and run past the 3x3 canvas, so clipping leaves
    // just pixel (2, 2).
    RECT rc{2, 2, 100, 100};
    EXPECT_TRUE(FillRect(c.dc(), &rc, brush));
    EXPECT_EQ(GetPixel(c.dc(), 2, 2), RGB(1, 2, 3));
    EXPECT_EQ(GetPixel(c.dc(), 1, 1), RGB(0, 0, 0));
    // If the edges were swapped into order, the rectangle would cover (1, 1) to (2, 2), which is
    // why (1, 1) is the pixel to watch.
    RECT inverted{3, 3, 1, 1};
    EXPECT_TRUE(FillRect(c.dc(), &inverted, brush)); // empty: nothing drawn
    EXPECT_EQ(GetPixel(c.dc(), 1, 1), RGB(0, 0, 0));
    RECT all{0, 0, 3, 3};
    // A system colour index plus one stands in for a brush handle, and the one is added so that
    // index 0 does not look like a null handle. It is no real object and is not deleted.
    EXPECT_TRUE(FillRect(c.dc(), &all, HBRUSH(COLOR_BTNFACE + 1))); // system colour brush
    EXPECT_EQ(GetPixel(c.dc(), 0, 0), GetSysColor(COLOR_BTNFACE));
    EXPECT_TRUE(FillRect(c.dc(), &all, GetStockObject(NULL_BRUSH))); // hollow: paints nothing
    EXPECT_EQ(GetPixel(c.dc(), 0, 0), GetSysColor(COLOR_BTNFACE));
    // Each side is 4294967294 long, more than a signed 32-bit width can hold, and the call is
    // expected to fail rather than wrap round.
    RECT huge{-2147483647, -2147483647, 2147483647, 2147483647};
    EXPECT_FALSE(FillRect(c.dc(), &huge, brush));
    DeleteObject(brush);
}

// A 4x1 source of alternating black and white shrunk to 2x1 in each stretch mode.
TEST_F(BlitTest, StretchModesWhenShrinking)
{
    // Each output pixel covers one black and one white source pixel. HALFTONE averages them, 255 /
    // 2 = 127.5, rounded up to 128; BLACKONWHITE combines them with AND and WHITEONBLACK with OR.
    struct {
        int mode;
        COLORREF expected;
    } rows[] = {{HALFTONE, RGB(128, 128, 128)},
                {BLACKONWHITE, RGB(0, 0, 0)},
                {WHITEONBLACK, RGB(255, 255, 255)},
                {COLORONCOLOR, RGB(255, 255, 255)}}; // keeps one pixel, the second of each pair
    for (auto r : rows) {
        Canvas src = Canvas::Compatible(4, 1);
        for (int x = 0; x < 4; ++x)
            SetPixel(src.dc(), x, 0, x % 2 ? RGB(255, 255, 255) : RGB(0, 0, 0));
        Canvas dst = Canvas::Compatible(2, 1);
        // The stretch mode belongs to the DC drawn to, so it is set on the destination and not on
        // the source.
        SetStretchBltMode(dst.dc(), r.mode);
        EXPECT_TRUE(StretchBlt(dst.dc(), 0, 0, 2, 1, src.dc(), 0, 0, 4, 1, SRCCOPY));
        EXPECT_EQ(GetPixel(dst.dc(), 0, 0), r.expected) << r.mode;
        EXPECT_EQ(GetPixel(dst.dc(), 1, 0), r.expected) << r.mode;
    }
}

TEST_F(BlitTest, EnlargingRepeatsPixelsAndMirrorsWithNegativeWidth)
{
    Canvas src = Canvas::Compatible(2, 1);
    SetPixel(src.dc(), 0, 0, RGB(255, 0, 0));
    SetPixel(src.dc(), 1, 0, RGB(0, 255, 0));
    // Both modes must give the same hard-edged result: HALFTONE averages when shrinking but does
    // not blend when enlarging.
    for (int mode : {COLORONCOLOR, HALFTONE}) {
        Canvas dst = Canvas::Compatible(4, 2);
        SetStretchBltMode(dst.dc(), mode);
        EXPECT_TRUE(StretchBlt(dst.dc(), 0, 0, 4, 2, src.dc(), 0, 0, 2, 1, SRCCOPY));
        COLORREF row[4] = {RGB(255, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 255, 0)};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(GetPixel(dst.dc(), x, y), row[x]) << mode;
        // A width of -4 starting at x = 4 covers columns 3 down to 0, so the red source pixel ends
        // up on the right. The image drawn just before has red on the left, so a call that drew
        // nothing would fail the checks.
        EXPECT_TRUE(StretchBlt(dst.dc(), 4, 0, -4, 1, src.dc(), 0, 0, 2, 1, SRCCOPY));
        EXPECT_EQ(GetPixel(dst.dc(), 0, 0), RGB(0, 255, 0));
        EXPECT_EQ(GetPixel(dst.dc(), 3, 0), RGB(255, 0, 0));
    }
}

// A bottom-up 24-bit DIB of four coloured quadrants.
std::vector<BYTE> Quadrants(int w, int h, const COLORREF q[4])
{
    // Rounds the row length up to a multiple of four: one pixel takes 3 bytes and is stored in 4,
    // while four pixels take 12 and need no padding.
    int stride = (w * 3 + 3) & ~3;
    // The multiplication is done in size_t, and the vector's zero fill takes care of the padding
    // bytes.
    std::vector<BYTE> bits(std::size_t(stride) * std::size_t(h));
    for (int row = 0; row < h; ++row) {
        int y = h - 1 - row; // visual row of this stored row
        for (int x = 0; x < w; ++x) {
            // The order of q is top left, top right, bottom left, bottom right, as seen on screen.
            // For w = h = 4, pixel (3, 0) takes q[1] and (0, 2) takes q[2].
            COLORREF c = q[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
            BYTE* p = &bits[std::size_t(row) * std::size_t(stride) + std::size_t(x) * 3];
            // A 24-bit DIB stores blue first, the reverse of the order in a COLORREF.
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
        }
    }
    return bits;
}

TEST_F(BlitTest, HalftoneShrinkOfALargeDibKeepsQuadrantColours)
{
    const COLORREF q[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0)};
    std::vector<BYTE> bits = Quadrants(4000, 3000, q);
    DibInfo bi(4000, 3000, 24);
    Canvas dst = Canvas::Compatible(800, 600);
    SetStretchBltMode(dst.dc(), HALFTONE);
    // The result counts source rows, 3000, and not the 600 rows drawn.
    ASSERT_EQ(StretchDIBits(dst.dc(), 0, 0, 800, 600, 0, 0, 4000, 3000, bits.data(), bi.info(), DIB_RGB_COLORS,
                            SRCCOPY),
              3000);
    // The middle of each 400x300 quadrant, listed in the order of q.
    const POINT centres[4] = {{200, 150}, {600, 150}, {200, 450}, {600, 450}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(GetPixel(dst.dc(), centres[i].x, centres[i].y), q[i]) << i;
    // The quadrants meet exactly between columns 399 and 400: no blend on either side.
    COLORREF edge = GetPixel(dst.dc(), 399, 150);
    // The scale is 5 to 1, so column 399 averages source columns 1995 to 1999, which are all red.
    // A window one pixel too wide would mix in green from column 2000.
    EXPECT_EQ(edge, RGB(255, 0, 0));
}

TEST_F(BlitTest, StretchDibitsCountsSourceRowsFromTheBottomOfBottomUpDibs)
{
    // Left and right are the same colour, so only the choice of rows can change the result.
    const COLORREF q[4] = {RGB(255, 0, 0), RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 0, 255)};
    std::vector<BYTE> bits = Quadrants(4, 4, q); // top half red, bottom half blue
    Canvas dst = Canvas::Compatible(4, 2);
    DibInfo up(4, 4, 24);
    // Rows 0..1 from the bottom are the blue half.
    EXPECT_EQ(StretchDIBits(dst.dc(), 0, 0, 4, 2, 0, 0, 4, 2, bits.data(), up.info(), DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(GetPixel(dst.dc(), 0, 0), RGB(0, 0, 255));
    // The same bytes read as a top-down DIB: row 0 is the first stored row (blue).
    DibInfo down(4, -4, 24);
    // A negative height marks the rows as stored from the top. Source row 2 is then the third
    // stored row, where the red half begins, because Quadrants stores the blue bottom half first.
    EXPECT_EQ(StretchDIBits(dst.dc(), 0, 0, 4, 2, 0, 2, 4, 2, bits.data(), down.info(), DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(GetPixel(dst.dc(), 0, 0), RGB(255, 0, 0));
}

TEST_F(BlitTest, StretchDibitsFailsWithGdiErrorForEveryRealFailure)
{
    Canvas dst = Canvas::Compatible(2, 2);
    // Large enough for the one-pixel images described below, so the buffer's size is not what
    // makes a row fail.
    BYTE bits[16] = {};
    DibInfo ok(1, 1, 24);
    DibInfo badDepth(1, 1, 7);
    DibInfo rle(1, 1, 8, BI_RLE8);
    DibInfo badMasks(1, 1, 16, BI_BITFIELDS);
    badMasks.SetMasks(0x0F0F, 0x00F0, 0x0001); // not contiguous
    HDC window = GetDC(0);
    // Each row spoils one argument of a call that is otherwise valid, so a failure can be put down
    // to that argument alone.
    struct {
        const char* what;
        HDC dc;
        const void* bits;
        BITMAPINFO* info;
        UINT usage;
    } rows[] = {{"stale DC", 0x777, bits, ok.info(), DIB_RGB_COLORS},
                {"no bits", dst.dc(), nullptr, ok.info(), DIB_RGB_COLORS},
                {"no header", dst.dc(), bits, nullptr, DIB_RGB_COLORS},
                {"depth 7", dst.dc(), bits, badDepth.info(), DIB_RGB_COLORS},
                {"compressed", dst.dc(), bits, rle.info(), DIB_RGB_COLORS},
                {"bad masks", dst.dc(), bits, badMasks.info(), DIB_RGB_COLORS},
                {"palette indexes", dst.dc(), bits, ok.info(), DIB_PAL_COLORS}};
    for (auto r : rows)
        EXPECT_EQ(StretchDIBits(r.dc, 0, 0, 1, 1, 0, 0, 1, 1, r.bits, r.info, r.usage, SRCCOPY), GDI_ERROR) << r.what;
    // The control case: the same bits and header succeed on a DC from GetDC, which shows that the
    // failures above come from the spoiled arguments.
    EXPECT_EQ(StretchDIBits(window, 0, 0, 1, 1, 0, 0, 1, 1, bits, ok.info(), DIB_RGB_COLORS, SRCCOPY), 1);
    ReleaseDC(0, window);
}

} // namespace
} // namespace gditest
