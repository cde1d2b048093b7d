// Handle table behaviour: types, staleness, stock objects, selection rules, caps, errors.
#include "support.h"

#include <cstring>
#include <string>
#include <vector>

namespace gditest {
namespace {

using HandleTest = GdiTest;

// The icon row is the odd one out: an icon is built from a bitmap but is not a GDI object, so its
// type must read 0, like the null handle and the made-up number.
TEST_F(HandleTest, ObjectTypesOfEveryKind)
{
    HDC screen = GetDC(0);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 2, 2);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    HFONT font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    PALETTEENTRY entries[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    LOGPALETTE_VIEW lp{0x300, 2, entries};
    HPALETTE pal = CreatePalette(&lp);
    ICONINFO ii;
    // The icon does not take bmp over. The bitmap still reports its own type below and is deleted
    // separately after the icon is gone.
    ii.hbmMask = bmp;
    HICON icon = CreateIconIndirect(&ii);

    struct Row {
        HGDIOBJ h;
        DWORD type;
    } rows[] = {{pen, OBJ_PEN},   {brush, OBJ_BRUSH}, {screen, OBJ_DC}, {pal, OBJ_PAL},
                {font, OBJ_FONT}, {bmp, OBJ_BITMAP},  {mem, OBJ_MEMDC}, {icon, 0},
                {0, 0},           {0x12345678, 0}};
    for (const Row& r : rows)
        EXPECT_EQ(GetObjectType(r.h), r.type) << std::hex << r.h;

    DestroyIcon(icon);
    // None of these was selected into a DC, so each deletion must succeed at once.
    for (HGDIOBJ h : {HGDIOBJ(bmp), HGDIOBJ(brush), HGDIOBJ(pen), HGDIOBJ(font), HGDIOBJ(pal)})
        EXPECT_TRUE(DeleteObject(h));
    DeleteDC(mem);
    ReleaseDC(0, screen);
}

// A handle value must tell apart two objects that used the same slot one after the other.
// Otherwise a stale copy of first would read or delete the second brush.
TEST_F(HandleTest, DeletedHandlesStayInvalidWhenTheirSlotIsReused)
{
    HBRUSH first = CreateSolidBrush(RGB(10, 20, 30));
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(DeleteObject(first));
    HBRUSH second = CreateSolidBrush(RGB(40, 50, 60)); // takes the freed slot
    EXPECT_NE(second, first);
    EXPECT_EQ(GetObjectType(first), 0u);
    // GetObjectType has just run on the stale handle, so the error is cleared to prove that the
    // code checked below comes from DeleteObject.
    SetLastError(0);
    EXPECT_FALSE(DeleteObject(first));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    LOGBRUSH lb;
    // GetObject reports bytes written: 0 for the stale handle, the whole structure for the live
    // one. The colour check therefore reads what the second call stored.
    EXPECT_EQ(GetObject(first, sizeof lb, &lb), 0);
    EXPECT_EQ(GetObject(second, sizeof lb, &lb), int(sizeof lb));
    EXPECT_EQ(lb.lbColor, RGB(40, 50, 60));
    EXPECT_TRUE(DeleteObject(second));
}

TEST_F(HandleTest, StockObjectsSurviveDeletionAndAreNotCounted)
{
    std::size_t before = LiveObjectCount();
    for (int i : {WHITE_BRUSH, BLACK_BRUSH, NULL_BRUSH, BLACK_PEN, SYSTEM_FONT, DEFAULT_GUI_FONT, DEFAULT_PALETTE}) {
        HGDIOBJ h = GetStockObject(i);
        ASSERT_NE(h, 0u) << i;
        // Deleting a stock object reports success but destroys nothing, which the type check after
        // it confirms.
        EXPECT_TRUE(DeleteObject(h));
        EXPECT_NE(GetObjectType(h), 0u) << i;
    }
    EXPECT_EQ(GetStockObject(9), 0u); // no stock object 9
    EXPECT_EQ(LiveObjectCount(), before);
    LOGBRUSH lb;
    GetObject(GetStockObject(GRAY_BRUSH), sizeof lb, &lb);
    EXPECT_EQ(lb.lbColor, RGB(128, 128, 128));
}

// A bitmap belongs to at most one memory DC at a time. While a holds bmp, both selecting it into b
// and deleting it must fail without changing anything.
TEST_F(HandleTest, SelectedBitmapCannotBeDeletedNorSelectedTwice)
{
    HDC a = CreateCompatibleDC(0);
    HDC b = CreateCompatibleDC(0);
    HBITMAP bmp = CreateCompatibleBitmap(a, 4, 4);
    HGDIOBJ old = SelectObject(a, bmp);
    EXPECT_EQ(GetObjectType(old), DWORD(OBJ_BITMAP)); // the stock 1x1 bitmap
    BITMAP bm;
    GetObject(old, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 1);
    EXPECT_EQ(bm.bmBitsPixel, 1);

    EXPECT_EQ(SelectObject(b, bmp), 0u);
    EXPECT_FALSE(DeleteObject(bmp));
    EXPECT_EQ(GetObjectType(bmp), DWORD(OBJ_BITMAP));
    // Putting the stock bitmap back returns bmp and ends the hold of a, which is what allows b to
    // take it on the next line.
    EXPECT_EQ(SelectObject(a, old), bmp);
    EXPECT_NE(SelectObject(b, bmp), 0u);
    // Deleting the DC lets go of its bitmap.
    EXPECT_TRUE(DeleteDC(b));
    EXPECT_TRUE(DeleteObject(bmp));
    EXPECT_TRUE(DeleteDC(a));
}

TEST_F(HandleTest, WindowDcsRefuseBitmapsButDrawOnTheirSurface)
{
    HDC screen = GetDC(0);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 4, 4);
    EXPECT_EQ(SelectObject(screen, bmp), 0u);
    EXPECT_EQ(SetPixel(screen, 3, 3, RGB(9, 8, 7)), RGB(9, 8, 7));
    EXPECT_EQ(GetPixel(screen, 3, 3), RGB(9, 8, 7));
    // The screen is 1024 pixels wide, so x = 1023 is the last column and 1024 the first outside
    // it.
    EXPECT_EQ(GetPixel(screen, 1024, 0), CLR_INVALID);
    EXPECT_EQ(ReleaseDC(0, screen), 1);

    // A window DC over a picture box's surface.
    HDC box = CreateSurfaceDC(bmp);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(GetObjectType(box), DWORD(OBJ_DC));
    EXPECT_FALSE(DeleteObject(bmp)); // the surface is in use
    SetPixel(box, 1, 2, RGB(200, 100, 50));
    EXPECT_EQ(GetPixel(box, 1, 2), RGB(200, 100, 50));
    // The DC takes its bounds from the 4 x 4 bitmap behind it, so column 4 is already outside.
    EXPECT_EQ(GetPixel(box, 4, 0), CLR_INVALID);
    // The DC has to go first: while it draws on bmp, the deletion below would be refused as it was
    // above.
    EXPECT_TRUE(DeleteDC(box));
    EXPECT_TRUE(DeleteObject(bmp));
}

TEST_F(HandleTest, WindowsWithoutASurfaceGiveNoDc)
{
    SetLastError(0);
    EXPECT_EQ(GetDC(0x4242), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    HBITMAP surface = CreateBitmap(3, 3, 1, 32, nullptr);
    // The provider answers for one window number and gives 0 for others, which stands for a window
    // without a surface.
    SetWindowSurfaceProvider([surface](HWND w) { return w == 0x4242 ? surface : 0; });
    HDC dc = GetDC(0x4242);
    // Device capabilities describe the screen, not the surface, so the width is 1024 although the
    // bitmap is 3 x 3.
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1024);
    EXPECT_EQ(GetPixel(dc, 2, 2), RGB(0, 0, 0));
    EXPECT_EQ(ReleaseDC(0x4242, dc), 1);
    // The provider holds the handle of surface, so it is removed before the bitmap is deleted.
    // Left in place, it would hand a dead handle to a later GetDC.
    SetWindowSurfaceProvider(nullptr);
    DeleteObject(surface);
}

TEST_F(HandleTest, DeletingTheDcReleasesSelectedDrawingObjects)
{
    HDC dc = CreateCompatibleDC(0);
    HBRUSH brush = CreateSolidBrush(RGB(1, 1, 1));
    HFONT font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldFont = SelectObject(dc, font);
    EXPECT_EQ(oldBrush, GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(oldFont, GetStockObject(SYSTEM_FONT));
    EXPECT_FALSE(DeleteObject(brush)); // still selected
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), brush);
    // The old brush and font are deliberately not selected back: deleting the DC alone must end
    // the hold that made DeleteObject fail above.
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_FALSE(DeleteDC(dc)); // stale
}

TEST_F(HandleTest, SaveAndRestoreDcState)
{
    HDC dc = CreateCompatibleDC(0);
    SetTextColor(dc, RGB(1, 2, 3));
    SetBkMode(dc, OPAQUE);
    int level = SaveDC(dc);
    EXPECT_EQ(level, 1);
    SetTextColor(dc, RGB(9, 9, 9));
    SetBkMode(dc, TRANSPARENT);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    SetStretchBltMode(dc, HALFTONE);
    // A negative level counts back from the newest save, so -1 pops level 1 and leaves the stack
    // empty. That is why naming level 1 again fails below.
    EXPECT_TRUE(RestoreDC(dc, -1));
    EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    // The mode was not set before SaveDC, so this is the default of a new DC coming back.
    EXPECT_EQ(GetStretchBltMode(dc), BLACKONWHITE);
    EXPECT_FALSE(RestoreDC(dc, 1)); // nothing saved any more
    DeleteDC(dc);
}

// The setters return the previous value, and 0 means refusal. A refused call must leave the old
// setting in place, so HALFTONE is still read after mode 9 is turned down.
TEST_F(HandleTest, StateSettersRejectUnknownModes)
{
    HDC dc = CreateCompatibleDC(0);
    EXPECT_EQ(SetStretchBltMode(dc, HALFTONE), BLACKONWHITE);
    EXPECT_EQ(SetStretchBltMode(dc, 9), 0);
    EXPECT_EQ(GetStretchBltMode(dc), HALFTONE);
    EXPECT_EQ(SetBkMode(dc, 7), 0);
    EXPECT_EQ(SetGraphicsMode(dc, GM_COMPATIBLE), GM_COMPATIBLE);
    // Starting from 5 makes the later check for 0 prove that the call stored the old origin.
    POINT prev{5, 5};
    EXPECT_TRUE(SetBrushOrgEx(dc, 0, 0, &prev));
    EXPECT_EQ(prev.x, 0);
    DeleteDC(dc);
    EXPECT_EQ(SetStretchBltMode(dc, HALFTONE), 0);
    // Black is colour 0, so a colour setter cannot use 0 for failure on the stale DC and returns
    // CLR_INVALID instead.
    EXPECT_EQ(SetTextColor(dc, 0), CLR_INVALID);
}

TEST_F(HandleTest, ScreenMetricsAreFixedAndConfigurable)
{
    HDC dc = CreateCompatibleDC(0);
    // The resolution of 96 is a value of its own, not derived from the size: 1024 pixels over 320
    // mm would give 81.28 per inch.
    struct {
        int index, value;
    } caps[] = {{HORZRES, 1024}, {VERTRES, 768}, {HORZSIZE, 320}, {VERTSIZE, 240},
                {LOGPIXELSX, 96}, {LOGPIXELSY, 96}, {BITSPIXEL, 32}, {PLANES, 1}};
    for (auto c : caps)
        EXPECT_EQ(GetDeviceCaps(dc, c.index), c.value) << c.index;
    // The metrics are shared by the whole layer, so they are saved here and put back at the end.
    // Later tests count on 1024 x 768.
    ScreenMetrics saved = GetScreenMetrics();
    ScreenMetrics m = saved;
    m.widthPixels = 640;
    m.dotsPerInch = 120;
    SetScreenMetrics(m);
    // This DC was created before the change, so the new width shows that capabilities are looked
    // up at each call and not copied into the DC.
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 640);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 120);
    HDC screen = GetDC(0);
    EXPECT_EQ(GetPixel(screen, 639, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(screen, 640, 0), CLR_INVALID);
    ReleaseDC(0, screen);
    SetScreenMetrics(saved);
    DeleteDC(dc);
}

TEST_F(HandleTest, SizesOverTheCapsFailWithoutAllocating)
{
    HDC dc = CreateCompatibleDC(0);
    // The 40000 x 10 row is refused for its width: at 4 bytes a pixel it needs 1.6 MB, about half
    // of what a 1024 x 768 screen takes.
    struct {
        int w, h;
        DWORD error;
    } rows[] = {{0, 10, ERROR_INVALID_PARAMETER},
                {10, -1, ERROR_INVALID_PARAMETER}, // a DIB's negative height only means top-down
                {40000, 10, ERROR_NOT_ENOUGH_MEMORY},
                {30000, 30000, ERROR_NOT_ENOUGH_MEMORY}}; // 3.6 GB at 32 bits
    for (auto r : rows) {
        SetLastError(0);
        EXPECT_EQ(CreateCompatibleBitmap(dc, r.w, r.h), 0u) << r.w << "x" << r.h;
        EXPECT_EQ(GetLastError(), r.error);
        if (r.h < 0)
            continue;
        DibInfo bi(r.w, r.h, 24);
        // The pointer starts out non-null so that the check below proves a failed call resets it.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateDIBSection(dc, bi.info(), DIB_RGB_COLORS, &bits, 0, 0), 0u);
        EXPECT_EQ(bits, nullptr);
    }
    SizeLimits saved = GetSizeLimits();
    SizeLimits tight = saved;
    tight.maxBytes = 4000;
    SetSizeLimits(tight);
    HBITMAP ok = CreateCompatibleBitmap(dc, 100, 10);  // exactly 4000 bytes
    // At 4 bytes a pixel this is 4400 bytes, while the bitmap above meets the limit of 4000
    // exactly. The limit itself is still allowed.
    HBITMAP big = CreateCompatibleBitmap(dc, 100, 11);
    EXPECT_NE(ok, 0u);
    EXPECT_EQ(big, 0u);
    // A DIB whose header claims more than the caps is refused before any pixel is read.
    DibInfo huge(2000, 2000, 32);
    // The header claims 2000 x 2000 x 4 = 16,000,000 bytes but the buffer has 16, so any attempt
    // to go through the claimed pixels would run far past its end.
    std::vector<BYTE> tiny(16);
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 1, 1, 0, 0, 1, 1, tiny.data(), huge.info(), DIB_RGB_COLORS, SRCCOPY),
              GDI_ERROR);
    SetSizeLimits(saved);
    DeleteObject(ok);
    DeleteDC(dc);
}

TEST_F(HandleTest, ErrorTextsForTheCodesTheLayerSets)
{
    char buf[260];
    for (DWORD code : {ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY, ERROR_INVALID_PARAMETER,
                       ERROR_INVALID_WINDOW_HANDLE, ERROR_INVALID_DATA}) {
        // The filler makes sure that the zero found at buf[n] was written by the call.
        std::memset(buf, 'x', sizeof buf);
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0, buf, sizeof buf, nullptr);
        // The length leaves out the closing zero. More than 2 means there is text besides the line
        // break, and it keeps buf + n - 2 inside the buffer.
        ASSERT_GT(n, 2u) << code;
        EXPECT_EQ(buf[n], '\0');
        EXPECT_EQ(std::string(buf + n - 2), "\r\n");
    }
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 999999, 0, buf, sizeof buf, nullptr), 0u);
    // A buffer too small for the message gives 0, not a shortened text.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_INVALID_HANDLE, 0, buf, 5, nullptr), 0u);
    SetLastError(0);
    EXPECT_EQ(GetObjectType(0xDEAD), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

} // namespace
} // namespace gditest
