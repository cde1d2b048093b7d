// Colours, OLE pictures, fonts and text extents.
#include "gdi/picture.h"
#include "support.h"

#include <string>

namespace gditest {
namespace {

using ColourTest = GdiTest;
using PictureTest = GdiTest;
using FontTest = GdiTest;

// Checks colour translation, picture ownership, font lookup, text measurement and MulDiv rounding,
// largely through tables that pair an input with its expected result. Pictures are made from
// existing handles, and a flag given at creation decides whether dropping the last reference also
// frees the handle; the tests then probe the handle to see. Font tests select a font into a memory
// device context, measure through a shared helper, and put the previous font back before deleting
// their own. System colours outlive a single call, so the test that changes one restores it.
TEST_F(ColourTest, OleTranslateColorCases)
{
    // Three entries make index 2 the last valid one: 0x01000002 passes through unchanged and
    // 0x01000003 is refused. An invalid palette handle is refused even when the colour is a plain
    // RGB value that needs no palette.
    PALETTEENTRY entries[3] = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}};
    LOGPALETTE_VIEW lp{0x300, 3, entries};
    HPALETTE pal = CreatePalette(&lp);
    struct {
        OLE_COLOR in;
        HPALETTE pal;
        HRESULT hr;
        COLORREF out;
    } rows[] = {
        {RGB(1, 2, 3), 0, S_OK, RGB(1, 2, 3)},
        {0x80000000u | COLOR_BTNFACE, 0, S_OK, GetSysColor(COLOR_BTNFACE)},
        {0x80000000u | COLOR_WINDOWTEXT, 0, S_OK, RGB(0, 0, 0)},
        {0x80000000u | 31, 0, E_INVALIDARG, 0},
        {0x80FFFFFFu, 0, E_INVALIDARG, 0},
        {0xFFFFFFFFu, 0, E_INVALIDARG, 0},
        {0x40000000u, 0, E_INVALIDARG, 0},
        {0x02010203u, 0, S_OK, 0x010203},
        {0x01000002u, pal, S_OK, 0x01000002},
        {0x01000003u, pal, E_INVALIDARG, 0},
        {0x01000000u, 0, E_INVALIDARG, 0},
        {RGB(1, 2, 3), 0x5555, E_INVALIDARG, 0},
    };
    for (auto r : rows) {
        // The marker value shows that a failed translation leaves the caller's output untouched.
        COLORREF out = 0xDEADBEEF;
        EXPECT_EQ(OleTranslateColor(r.in, r.pal, &out), r.hr) << std::hex << r.in;
        if (r.hr == S_OK)
            EXPECT_EQ(out, r.out) << std::hex << r.in;
        else
            EXPECT_EQ(out, 0xDEADBEEF) << std::hex << r.in;
    }
    DeleteObject(pal);
}

TEST_F(ColourTest, SystemColoursCanBeChanged)
{
    COLORREF old = GetSysColor(COLOR_BTNFACE);
    int index = COLOR_BTNFACE;
    COLORREF fresh = RGB(12, 34, 56);
    EXPECT_TRUE(SetSysColors(1, &index, &fresh));
    COLORREF out = 0;
    EXPECT_EQ(OleTranslateColor(0x80000000u | COLOR_BTNFACE, 0, &out), S_OK);
    EXPECT_EQ(out, fresh);
    // The system brush has to follow the change too, not just the colour lookup.
    LOGBRUSH lb;
    GetObject(GetSysColorBrush(COLOR_BTNFACE), sizeof lb, &lb);
    EXPECT_EQ(lb.lbColor, fresh);
    EXPECT_TRUE(SetSysColors(1, &index, &old));
    EXPECT_EQ(GetSysColor(99), 0u);
}

TEST_F(PictureTest, OwningPictureDeletesItsBitmap)
{
    HDC screen = GetDC(0);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 96, 48);
    ReleaseDC(0, screen);
    PICTDESC pd;
    pd.picType = PICTYPE_BITMAP;
    pd.bmp.hbitmap = bmp;
    pd.bmp.hpal = 0;
    PicturePtr pic;
    ASSERT_EQ(OleCreatePictureIndirect(&pd, true, &pic), S_OK);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->Type(), PICTYPE_BITMAP);
    EXPECT_EQ(pic->Handle(), bmp);
    EXPECT_EQ(pic->Width(), 2540);  // 96 pixels at 96 dpi: one inch
    // Sizes are in hundredths of a millimetre, 2540 to the inch: 48 * 2540 / 96 = 1270.
    EXPECT_EQ(pic->Height(), 1270);
    PicturePtr second = pic; // another reference keeps it
    pic.reset();
    EXPECT_EQ(GetObjectType(bmp), DWORD(OBJ_BITMAP));
    second.reset();
    // A type of 0 means the handle no longer names an object, so the last release deleted the
    // bitmap.
    EXPECT_EQ(GetObjectType(bmp), 0u);
}

TEST_F(PictureTest, NonOwningPictureLeavesTheHandle)
{
    HBITMAP bmp = CreateBitmap(2, 2, 1, 32, nullptr);
    PICTDESC pd;
    pd.picType = PICTYPE_BITMAP;
    pd.bmp.hbitmap = bmp;
    pd.bmp.hpal = 0;
    PicturePtr pic;
    ASSERT_EQ(OleCreatePictureIndirect(&pd, false, &pic), S_OK);
    pic.reset();
    // Deleting succeeds only while the handle is live, which proves the picture left it alone.
    EXPECT_TRUE(DeleteObject(bmp));
}

TEST_F(PictureTest, WrongHandlesAndKindsAreRefused)
{
    HBITMAP bmp = CreateBitmap(2, 2, 1, 32, nullptr);
    ICONINFO ii;
    ii.hbmMask = bmp;
    HICON icon = CreateIconIndirect(&ii);
    struct {
        UINT type;
        HANDLE handle;
        HRESULT hr;
    } rows[] = {{PICTYPE_BITMAP, GetStockObject(BLACK_PEN), E_INVALIDARG},
                {PICTYPE_BITMAP, 0, E_INVALIDARG},
                {PICTYPE_BITMAP, icon, E_INVALIDARG},
                {PICTYPE_ICON, bmp, E_INVALIDARG},
                {PICTYPE_ICON, icon, S_OK},
                {PICTYPE_METAFILE, bmp, E_INVALIDARG},
                {PICTYPE_ENHMETAFILE, bmp, E_INVALIDARG},
                {7, bmp, E_INVALIDARG},
                {PICTYPE_NONE, 0, S_OK}};
    for (auto r : rows) {
        PICTDESC pd;
        pd.picType = r.type;
        // The handle members of the description overlap, so this one assignment also serves the
        // icon and metafile rows.
        pd.bmp.hbitmap = r.handle;
        pd.bmp.hpal = 0;
        PicturePtr pic;
        // Non-owning, because the same bitmap and icon are reused by later rows and by the checks
        // after the loop.
        EXPECT_EQ(OleCreatePictureIndirect(&pd, false, &pic), r.hr) << r.type;
        EXPECT_EQ(bool(pic), r.hr == S_OK);
    }
    PICTDESC pd;
    EXPECT_EQ(OleCreatePictureIndirect(&pd, false, nullptr), E_POINTER);
    {
        // An owning icon picture destroys the icon.
        pd.picType = PICTYPE_ICON;
        pd.icon.hicon = icon;
        PicturePtr pic;
        ASSERT_EQ(OleCreatePictureIndirect(&pd, true, &pic), S_OK);
        EXPECT_EQ(pic->WidthPixels(), 2);
    }
    // The owning picture went out of scope at the brace above, so there is no icon left to
    // destroy.
    EXPECT_FALSE(DestroyIcon(icon));
    DeleteObject(bmp);
}

SIZE Extent(HDC dc, const std::string& text)
{
    // Negative starting values keep a call that fills nothing from passing for a measured size of
    // zero.
    SIZE s{-1, -1};
    EXPECT_TRUE(GetTextExtentPoint32A(dc, text.data(), int(text.size()), &s));
    return s;
}

TEST_F(FontTest, CommonFaceNamesResolveToMetricCompatibleFaces)
{
    HDC dc = CreateCompatibleDC(0);
    struct {
        const char* asked;
        const char* resolved;
    } rows[] = {{"Arial", "Liberation Sans"}, {"Times New Roman", "Liberation Serif"}, {"Courier New", "Liberation Mono"}};
    for (auto r : rows) {
        HFONT f = CreateFontA(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, r.asked);
        HGDIOBJ old = SelectObject(dc, f);
        char face[64] = {};
        EXPECT_GT(GetTextFaceA(dc, sizeof face, face), 0);
        EXPECT_EQ(std::string(face), r.resolved);
        // A font must be out of the device context before it is deleted.
        SelectObject(dc, old);
        DeleteObject(f);
    }
    DeleteDC(dc);
}

TEST_F(FontTest, ExtentsFollowTheSelectedFont)
{
    HDC dc = CreateCompatibleDC(0);
    // Negative heights give the em size. At 96 dpi, 10 points is 10 * 96 / 72 = 13.33, rounded to
    // 13 pixels; the larger font's 20 points gives 27. The spaces around the face name must not
    // change the metrics checked below.
    HFONT small = CreateFontA(-MulDiv(10, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0,
                              0, " Arial ");
    HFONT large = CreateFontA(-MulDiv(20, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0,
                              0, "Arial");
    HGDIOBJ old = SelectObject(dc, small);
    SIZE a = Extent(dc, "A"), b = Extent(dc, "B"), ab = Extent(dc, "AB");
    EXPECT_GT(a.cx, 0);
    EXPECT_EQ(ab.cx, a.cx + b.cx); // no kerning, like the platform's extents
    TEXTMETRICA tm;
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(a.cy, tm.tmHeight);
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    // Liberation Sans has the metrics of the face it replaces: 13 px em gives a 15 px cell.
    EXPECT_EQ(tm.tmHeight, 15);
    SIZE empty = Extent(dc, "");
    EXPECT_EQ(empty.cx, 0);

    SelectObject(dc, large);
    SIZE big = Extent(dc, "AB");
    EXPECT_GT(big.cx, ab.cx);
    EXPECT_GT(big.cy, ab.cy);
    // Positive heights ask for the cell height.
    HFONT cell = CreateFontA(30, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    SelectObject(dc, cell);
    EXPECT_EQ(Extent(dc, "x").cy, 30);
    // UTF-8 text and stray bytes are both measured, never rejected.
    EXPECT_GT(Extent(dc, "\xC3\xA9\xFF").cx, 0);
    SelectObject(dc, old);
    for (HFONT f : {small, large, cell})
        DeleteObject(f);
    SIZE s;
    // A negative length is refused, even with a valid device context.
    EXPECT_FALSE(GetTextExtentPoint32A(dc, "x", -1, &s));
    DeleteDC(dc);
    // The length is valid this time; the call fails because the device context is gone.
    EXPECT_FALSE(GetTextExtentPoint32A(dc, "x", 1, &s));
}

TEST_F(FontTest, DefaultFontMeasuresText)
{
    HDC dc = CreateCompatibleDC(0);
    // No font has been selected, so this measures with the one a new device context starts with.
    SIZE s = Extent(dc, "Hello");
    EXPECT_GT(s.cx, 0);
    EXPECT_EQ(s.cy, 16); // the system font's cell height
    DeleteDC(dc);
}

// Halves move away from zero: 1/2 gives 1 and -1/2 gives -1. A zero divisor or a result too big
// for an int also gives -1, so that value alone does not prove failure. Only the final result must
// fit: 2147483647 * 2 / 2 succeeds although its product exceeds 32 bits.
TEST(MulDivTest, RoundsHalfAwayFromZeroAndRefusesOverflow)
{
    struct {
        int a, b, c, r;
    } rows[] = {{12, 96, 72, 16}, {10, 96, 72, 13}, {1, 1, 2, 1}, {-1, 1, 2, -1}, {3, 1, 2, 2},
                {5, 0, 3, 0},     {1, 1, 0, -1},    {2147483647, 2, 1, -1}, {2147483647, 2, 2, 2147483647}};
    for (auto r : rows)
        EXPECT_EQ(MulDiv(r.a, r.b, r.c), r.r) << r.a << "*" << r.b << "/" << r.c;
}

} // namespace
} // namespace gditest
