// The in-memory GDI layer: device contexts, bitmaps and DIB sections, blits, brushes, pens,
// fonts, icons, palettes, colours and the layer's last-error state.
//
// The functions keep the shape of the platform calls that the image library was written
// against; they run on one thread (the user-interface thread) and keep no locks.
#pragma once

#include "gdi/types.h"

#include <cstddef>
#include <functional>

namespace gdi {

// ---- The screen --------------------------------------------------------------------------
struct ScreenMetrics {
    int widthPixels = 1024;
    int heightPixels = 768;
    int widthMillimetres = 320;
    int heightMillimetres = 240;
    int dotsPerInch = 96;
    int bitsPerPixel = 32;
};
const ScreenMetrics& GetScreenMetrics();
void SetScreenMetrics(const ScreenMetrics& metrics); // for tests; the screen surface is rebuilt

// ---- Size caps ---------------------------------------------------------------------------
// Every bitmap the layer allocates (compatible bitmaps, DIB sections, copies, stretch buffers)
// must fit these; a larger request fails with ERROR_NOT_ENOUGH_MEMORY instead of allocating.
// The caps in force at start hold 512 MB, or the pixel budget's pixels at 4 bytes when that is
// more (gdi/pixel_budget.h), so that every picture within the budget fits.
struct SizeLimits {
    int maxSide = 32767;                         // pixels, width and height each
    std::uint64_t maxBytes = 512ull * 1024 * 1024; // bytes of one pixel buffer
};
const SizeLimits& GetSizeLimits();
void SetSizeLimits(const SizeLimits& limits);

// ---- Handles -----------------------------------------------------------------------------
DWORD GetObjectType(HGDIOBJ h);                   // 0 for invalid, stale, icon and cursor handles
int GetObjectA(HGDIOBJ h, int cb, void* out);     // bytes written; size needed when out is null
inline int GetObject(HGDIOBJ h, int cb, void* out) { return GetObjectA(h, cb, out); }
BOOL DeleteObject(HGDIOBJ h);                     // FALSE while selected into a DC; stock: TRUE, kept
HGDIOBJ GetStockObject(int index);
// Number of live non-stock objects (DCs, bitmaps, brushes, pens, fonts, palettes, icons):
// tests take it before and after an operation to find leaks.
std::size_t LiveObjectCount();

// ---- Device contexts ---------------------------------------------------------------------
HWND GetDesktopWindow();
HDC GetDC(HWND hwnd);                  // 0 or the desktop window: a window DC on the screen
int ReleaseDC(HWND hwnd, HDC hdc);
HDC CreateCompatibleDC(HDC hdc);       // a memory DC holding the stock 1x1 monochrome bitmap
BOOL DeleteDC(HDC hdc);
// A window DC drawing onto the given bitmap (a picture box's surface). The bitmap counts as
// selected while the DC lives; the DC refuses bitmap selection like every window DC.
HDC CreateSurfaceDC(HBITMAP surface);
// How GetDC finds the surface of a window other than the desktop (set by the window layer).
void SetWindowSurfaceProvider(std::function<HBITMAP(HWND)> provider);

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
HPALETTE SelectPalette(HDC hdc, HPALETTE pal, BOOL forceBackground);
int SaveDC(HDC hdc);
BOOL RestoreDC(HDC hdc, int saved);    // saved < 0: relative to the newest state
int GetDeviceCaps(HDC hdc, int index);

COLORREF SetTextColor(HDC hdc, COLORREF c);   // previous, CLR_INVALID on failure
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF c);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);              // previous, 0 on failure
int GetBkMode(HDC hdc);
int SetStretchBltMode(HDC hdc, int mode);      // previous, 0 on failure
int GetStretchBltMode(HDC hdc);
BOOL SetBrushOrgEx(HDC hdc, int x, int y, POINT* previous);
int SetGraphicsMode(HDC hdc, int mode);        // previous, 0 on failure
int GetGraphicsMode(HDC hdc);

// ---- Bitmaps -----------------------------------------------------------------------------
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height); // 32-bit BGRX, top-down, zeroed
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
              UINT usage);
HANDLE CopyImage(HANDLE h, UINT type, int cx, int cy, UINT flags);

COLORREF GetPixel(HDC hdc, int x, int y);              // CLR_INVALID outside the surface
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF c);  // the colour set, CLR_INVALID outside

// Direct access to a bitmap's pixels for pixel loops (no per-pixel handle lookups).
// rowStep is the byte step from one visual row to the next (negative for bottom-up layouts);
// firstRow points at the top visual row. Valid until the bitmap is deleted.
struct BitmapPixels {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    std::ptrdiff_t rowStep = 0;
    BYTE* firstRow = nullptr;
};
BOOL GetBitmapPixels(HBITMAP bitmap, BitmapPixels* out);

// ---- Blits -------------------------------------------------------------------------------
BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop);
BOOL StretchBlt(HDC dst, int xDst, int yDst, int wDst, int hDst, HDC src, int xSrc, int ySrc,
                int wSrc, int hSrc, DWORD rop);
// The source rectangle is in DIB coordinates: for a bottom-up DIB (positive height) ySrc counts
// from the bottom row. Returns the number of source rows, GDI_ERROR on every failure.
int StretchDIBits(HDC hdc, int xDst, int yDst, int wDst, int hDst, int xSrc, int ySrc, int wSrc,
                  int hSrc, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);

// ---- Brushes, pens, palettes, rectangles -------------------------------------------------
HBRUSH CreateSolidBrush(COLORREF c);
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
HBRUSH GetSysColorBrush(int index);
HPEN CreatePen(int style, int width, COLORREF c);
struct LOGPALETTE_VIEW {
    WORD palVersion = 0x300;
    WORD palNumEntries = 0;
    const PALETTEENTRY* entries = nullptr;
};
HPALETTE CreatePalette(const LOGPALETTE_VIEW* pal);
UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT count, PALETTEENTRY* out);
// hbr may be a system colour index plus one, as the platform allows.
int FillRect(HDC hdc, const RECT* rc, HBRUSH hbr);
BOOL SetRect(RECT* rc, int left, int top, int right, int bottom);
BOOL SetRectEmpty(RECT* rc);
BOOL IsRectEmpty(const RECT* rc);

// ---- Lines and shapes --------------------------------------------------------------------
// Lines use the DC's pen (solid, its width; styled pens draw solid) and leave out their end
// point; shapes fill with the DC's brush and outline with its pen inside their rectangle.
BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous);
BOOL LineTo(HDC hdc, int x, int y);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL Polygon(HDC hdc, const POINT* points, int count);  // even-odd fill
BOOL Polyline(HDC hdc, const POINT* points, int count);

// ---- Fonts and text extents --------------------------------------------------------------
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight,
                  DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                  DWORD outPrecision, DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily,
                  const char* faceName);
HFONT CreateFontIndirectA(const LOGFONTA* lf);
// Texts are bytes of the system code page (UTF-8); bytes that are not UTF-8 count as Latin-1.
BOOL GetTextExtentPoint32A(HDC hdc, const char* text, int length, SIZE* size);
BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* tm);
int GetTextFaceA(HDC hdc, int count, char* name); // the face the DC's font resolved to
int MulDiv(int number, int numerator, int denominator); // rounded; -1 on overflow or zero

// ---- Drawing text ------------------------------------------------------------------------
// Glyphs are drawn without antialiasing, so every text pixel has exactly the text colour. A
// font's escapement turns each line about its reference point (the top-left corner of its
// cell), counter-clockwise in tenths of a degree.
enum : UINT {
    DT_TOP = 0x000,
    DT_LEFT = 0x000,
    DT_CENTER = 0x001,
    DT_RIGHT = 0x002,
    DT_VCENTER = 0x004,
    DT_BOTTOM = 0x008,
    DT_WORDBREAK = 0x010,
    DT_SINGLELINE = 0x020,
    DT_EXPANDTABS = 0x040,
    DT_TABSTOP = 0x080,
    DT_NOCLIP = 0x100,
    DT_EXTERNALLEADING = 0x200,
    DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800,
};
struct DRAWTEXTPARAMS {
    UINT cbSize = 20;
    int iTabLength = 0;   // in average character widths
    int iLeftMargin = 0;
    int iRightMargin = 0;
    UINT uiLengthDrawn = 0;
};
BOOL TextOutA(HDC hdc, int x, int y, const char* text, int length);
// Returns the height of the drawn text (from the rectangle's top for bottom or centred single
// lines), 0 on failure. length -1: up to the terminating zero.
int DrawTextExA(HDC hdc, const char* text, int length, RECT* rc, UINT format, DRAWTEXTPARAMS* params);
inline int DrawTextA(HDC hdc, const char* text, int length, RECT* rc, UINT format)
{
    return DrawTextExA(hdc, text, length, rc, format, nullptr);
}

// ---- Icons -------------------------------------------------------------------------------
HICON CreateIconIndirect(const ICONINFO* info);  // copies both bitmaps
BOOL GetIconInfo(HICON icon, ICONINFO* info);    // new bitmaps, the caller deletes them
BOOL DestroyIcon(HICON icon);
inline BOOL DestroyCursor(HCURSOR c) { return DestroyIcon(c); }

// ---- Colours -----------------------------------------------------------------------------
DWORD GetSysColor(int index);
BOOL SetSysColors(int count, const int* indexes, const COLORREF* colours);
HRESULT OleTranslateColor(OLE_COLOR colour, HPALETTE pal, COLORREF* out);

// ---- Last error --------------------------------------------------------------------------
DWORD GetLastError();
void SetLastError(DWORD code);
// Formats the layer's text for a code (FORMAT_MESSAGE_FROM_SYSTEM); the text ends in CR LF.
// Returns the characters written without the terminating zero, 0 when unknown or too small.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId,
                     char* buffer, DWORD size, void* arguments);

} // namespace gdi
