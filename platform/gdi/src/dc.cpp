// Device contexts: window DCs (the screen, a window's surface) and memory DCs, their selected
// objects and drawing state.
#include "handle_table.h"
#include "internal.h"

#include <functional>

namespace gdi {
namespace detail {
HBITMAP ScreenSurface();

// Tells a bitmap from any other object before the cast, and gives null for both a missing object
// and one of another kind. The kind is read only when an object was found.
Bitmap* PeekBitmap(HBITMAP h)
{
    Kind kind;
    Object* obj = HandleTable::Instance().Peek(h, &kind);
    return obj != nullptr && kind == Kind::Bitmap ? static_cast<Bitmap*>(obj) : nullptr;
}

// The handle is looked up anew at each call, so a bitmap that has been deleted shows up as null
// instead of as a stale pointer.
Bitmap* DcSurface(const Dc& dc) { return PeekBitmap(dc.state.bitmap); }
} // namespace detail

using namespace detail;

namespace {

constexpr HWND kDesktopWindow = 0x00010010;

// Empty until SetWindowSurfaceProvider is called, which is why GetDC tests it before calling it.
std::function<HBITMAP(HWND)>& WindowSurfaceProvider()
{
    static std::function<HBITMAP(HWND)> provider;
    return provider;
}

// Moves one reference from the old object to the new one. A handle that names no object is
// skipped, so selecting 0 just gives the reference up. Selecting the same object again lowers and
// then raises its count, for no net change.
void Select(HGDIOBJ& slot, HGDIOBJ h)
{
    Kind kind;
    if (Object* old = HandleTable::Instance().Peek(slot, &kind))
        --old->selectCount;
    slot = h;
    if (Object* now = HandleTable::Instance().Peek(h, &kind))
        ++now->selectCount;
}

// Keeps the DC's handle in step with the bitmap's selectCount and selectedInto. Stock bitmaps are
// left out of this bookkeeping because NewDc may put the same one into many memory DCs, while
// selectedInto can name just one DC.
void SelectBitmap(Dc& dc, HDC hdc, HBITMAP h)
{
    if (dc.kind == Kind::WindowDc && !dc.surfaceDc) {
        // Window DCs from GetDC share their window's surface; several may exist at once.
        dc.state.bitmap = h;
        return;
    }
    // The old bitmap must be let go before the new one is marked. When both are the same, the
    // reverse order would leave selectedInto at 0 although the bitmap is still selected.
    if (Bitmap* old = PeekBitmap(dc.state.bitmap); old && !HandleTable::Instance().IsStock(dc.state.bitmap)) {
        --old->selectCount;
        old->selectedInto = 0;
    }
    dc.state.bitmap = h;
    if (Bitmap* now = PeekBitmap(h); now && !HandleTable::Instance().IsStock(h)) {
        ++now->selectCount;
        now->selectedInto = hdc;
    }
}

HDC NewDc(Kind kind, HBITMAP surface, HWND window, bool surfaceDc)
{
    // The stock objects have to exist before StockObject is asked for the defaults below.
    EnsureStockObjects();
    auto dc = std::make_unique<Dc>();
    dc->kind = kind;
    dc->window = window;
    dc->surfaceDc = surfaceDc;
    // The table takes ownership in Add, but the object itself does not move, so this pointer stays
    // good. The bitmap can be selected only afterwards, because selectedInto needs the new handle.
    Dc* raw = dc.get();
    HDC h = HandleTable::Instance().Add(kind, std::move(dc));
    if (h == 0)
        return 0;
    SelectBitmap(*raw, h, surface);
    Select(raw->state.brush, StockObject(WHITE_BRUSH));
    Select(raw->state.pen, StockObject(BLACK_PEN));
    Select(raw->state.font, StockObject(SYSTEM_FONT));
    Select(raw->state.palette, StockObject(DEFAULT_PALETTE));
    return h;
}

} // namespace

// Gives back each reference the DC holds, after which its bitmap can be selected into another DC.
// DeleteDC runs this while the DC is still in the handle table.
void detail::ReleaseDcState(Dc& dc, HDC hdc)
{
    SelectBitmap(dc, hdc, 0);
    Select(dc.state.brush, 0);
    Select(dc.state.pen, 0);
    Select(dc.state.font, 0);
    Select(dc.state.palette, 0);
}

HWND GetDesktopWindow() { return kDesktopWindow; }

// Makes a new DC at each call, and several may draw on the same surface. Handle 0 and the desktop
// window mean the screen; for other windows the provider supplies the bitmap.
HDC GetDC(HWND hwnd)
{
    HBITMAP surface;
    if (hwnd == 0 || hwnd == kDesktopWindow) {
        surface = ScreenSurface();
    } else {
        auto& provider = WindowSurfaceProvider();
        surface = provider ? provider(hwnd) : 0;
        // The provider's answer is checked too, since it may return 0 or a handle that names no
        // bitmap.
        if (surface == 0 || FindBitmap(surface) == nullptr)
            return Fail<HDC>(ERROR_INVALID_WINDOW_HANDLE, 0);
    }
    if (surface == 0)
        return Fail<HDC>(ERROR_NOT_ENOUGH_MEMORY, 0);
    return NewDc(Kind::WindowDc, surface, hwnd == 0 ? kDesktopWindow : hwnd, false);
}

// Destroys the DC, since GetDC does not reuse them. Memory DCs are refused with 0 and must go
// through DeleteDC.
int ReleaseDC(HWND, HDC hdc)
{
    Dc* dc = FindDc(hdc);
    if (dc == nullptr || dc->kind != Kind::WindowDc)
        return 0;
    return DeleteDC(hdc) ? 1 : 0;
}

// The given DC is only checked for validity, and 0 is allowed. None of its state is copied: the
// new DC starts with the stock bitmap and the default objects.
HDC CreateCompatibleDC(HDC hdc)
{
    if (hdc != 0 && FindDc(hdc) == nullptr)
        return 0;
    return NewDc(Kind::MemoryDc, StockBitmap(), 0, false);
}

HDC CreateSurfaceDC(HBITMAP surface)
{
    Bitmap* bmp = FindBitmap(surface);
    if (bmp == nullptr)
        return 0;
    // A surface DC claims the bitmap through selectedInto, unlike a DC from GetDC, so the bitmap
    // must not be held by another DC.
    if (bmp->selectedInto != 0)
        return Fail<HDC>(ERROR_INVALID_PARAMETER, 0);
    return NewDc(Kind::WindowDc, surface, 0, true);
}

void SetWindowSurfaceProvider(std::function<HBITMAP(HWND)> provider)
{
    WindowSurfaceProvider() = std::move(provider);
}

BOOL DeleteDC(HDC hdc)
{
    Dc* dc = FindDc(hdc);
    if (dc == nullptr)
        return FALSE;
    // This must come before Remove, which ends the life of the DC. Saved states hold no references
    // of their own and can simply be dropped.
    ReleaseDcState(*dc, hdc);
    dc->saved.clear();
    HandleTable::Instance().Remove(hdc);
    return TRUE;
}

// Returns the handle that was selected before, so that the caller can put it back. Palettes end up
// in the default branch and fail here; they go through SelectPalette.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h)
{
    Dc* dc = FindDc(hdc);
    if (dc == nullptr)
        return 0;
    Kind kind;
    Object* obj = HandleTable::Instance().FindAny(h, &kind);
    if (obj == nullptr)
        return 0;
    HGDIOBJ previous = 0;
    switch (kind) {
    case Kind::Bitmap: {
        if (dc->kind != Kind::MemoryDc)
            return Fail<HGDIOBJ>(ERROR_INVALID_PARAMETER, 0);
        Bitmap* bmp = static_cast<Bitmap*>(obj);
        // A bitmap belongs to at most one DC at a time, but selecting it again into the DC that
        // already holds it is allowed.
        if (bmp->selectedInto != 0 && bmp->selectedInto != hdc)
            return Fail<HGDIOBJ>(ERROR_INVALID_PARAMETER, 0);
        previous = dc->state.bitmap;
        SelectBitmap(*dc, hdc, h);
        return previous;
    }
    case Kind::Brush:
        previous = dc->state.brush;
        Select(dc->state.brush, h);
        return previous;
    case Kind::Pen:
        previous = dc->state.pen;
        Select(dc->state.pen, h);
        return previous;
    case Kind::Font:
        previous = dc->state.font;
        Select(dc->state.font, h);
        return previous;
    default:
        return Fail<HGDIOBJ>(ERROR_INVALID_PARAMETER, 0);
    }
}

HPALETTE SelectPalette(HDC hdc, HPALETTE pal, BOOL)
{
    Dc* dc = FindDc(hdc);
    if (dc == nullptr || FindPalette(pal) == nullptr)
        return 0;
    HPALETTE previous = dc->state.palette;
    Select(dc->state.palette, pal);
    return previous;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type)
{
    Dc* dc = FindDc(hdc);
    if (dc == nullptr)
        return 0;
    switch (type) {
    case OBJ_BITMAP:
        return dc->state.bitmap;
    case OBJ_BRUSH:
        return dc->state.brush;
    case OBJ_PEN:
        return dc->state.pen;
    case OBJ_FONT:
        return dc->state.font;
    case OBJ_PAL:
        return dc->state.palette;
    default:
        return Fail<HGDIOBJ>(ERROR_INVALID_PARAMETER, 0);
    }
}

// The saved copy holds bare handles and does not raise any selectCount, so an object may be gone
// by the time of the restore. The returned depth is the level RestoreDC accepts, starting at 1.
int SaveDC(HDC hdc)
{
    Dc* dc = FindDc(hdc);
    if (dc == nullptr)
        return 0;
    dc->saved.push_back(dc->state);
    return int(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved)
{
    Dc* dc = FindDc(hdc);
    if (dc == nullptr)
        return FALSE;
    int count = int(dc->saved.size());
    // Negative values count back from the newest state: with 3 saved, -1 is level 3 and -3 is
    // level 1. Zero stays 0 and is refused below.
    int level = saved < 0 ? count + saved + 1 : saved;
    if (level < 1 || level > count)
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    // Copied out first, because the resize destroys this state together with the ones saved after
    // it.
    DcState target = dc->saved[std::size_t(level - 1)];
    dc->saved.resize(std::size_t(level - 1));
    // Objects deleted since the save fall back to what the DC holds now.
    if (dc->kind == Kind::MemoryDc && target.bitmap != dc->state.bitmap) {
        Bitmap* bmp = PeekBitmap(target.bitmap);
        // Another DC may have taken the bitmap since the save. In that case the current bitmap
        // stays selected.
        if (bmp != nullptr && (bmp->selectedInto == 0 || bmp->selectedInto == hdc))
            SelectBitmap(*dc, hdc, target.bitmap);
    }
    Kind kind;
    auto restore = [&](HGDIOBJ& slot, HGDIOBJ h) {
        if (HandleTable::Instance().Peek(h, &kind) != nullptr)
            Select(slot, h);
    };
    restore(dc->state.brush, target.brush);
    restore(dc->state.pen, target.pen);
    restore(dc->state.font, target.font);
    restore(dc->state.palette, target.palette);
    // The handles in the DC are now the ones whose counts are right. They are set aside while the
    // whole state is assigned, so the assignment brings back the colours, modes and brush origin
    // without bringing in handles that were not restored.
    HBITMAP bitmap = dc->state.bitmap;
    HBRUSH brush = dc->state.brush;
    HPEN pen = dc->state.pen;
    HFONT font = dc->state.font;
    HPALETTE palette = dc->state.palette;
    dc->state = target;
    dc->state.bitmap = bitmap;
    dc->state.brush = brush;
    dc->state.pen = pen;
    dc->state.font = font;
    dc->state.palette = palette;
    return TRUE;
}

int GetDeviceCaps(HDC hdc, int index)
{
    if (FindDc(hdc) == nullptr)
        return 0;
    const ScreenMetrics& m = GetScreenMetrics();
    switch (index) {
    case TECHNOLOGY:
        return DT_RASDISPLAY;
    case HORZSIZE:
        return m.widthMillimetres;
    case VERTSIZE:
        return m.heightMillimetres;
    case HORZRES:
        return m.widthPixels;
    case VERTRES:
        return m.heightPixels;
    case BITSPIXEL:
        return m.bitsPerPixel;
    case PLANES:
        return 1;
    // By Windows convention, -1 stands for more than 8 bits per pixel.
    case NUMCOLORS:
        return -1;
    case RASTERCAPS:
        return 0;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return m.dotsPerInch;
    case SIZEPALETTE:
        return 0;
    default:
        return 0;
    }
}

namespace {

// Common body of the setters: returns the old value, or `failure` when the DC is unknown or the
// value is rejected. A rejected value leaves the state unchanged.
template <class T, class Check>
T SetState(HDC hdc, T DcState::*field, T value, T failure, Check valid)
{
    Dc* dc = FindDc(hdc);
    if (dc == nullptr)
        return failure;
    if (!valid(value))
        return Fail<T>(ERROR_INVALID_PARAMETER, failure);
    T previous = dc->state.*field;
    dc->state.*field = value;
    return previous;
}

template <class T>
T GetState(HDC hdc, T DcState::*field, T failure)
{
    Dc* dc = FindDc(hdc);
    return dc == nullptr ? failure : dc->state.*field;
}

constexpr auto kAnyColor = [](COLORREF) { return true; };

} // namespace

COLORREF SetTextColor(HDC hdc, COLORREF c) { return SetState(hdc, &DcState::textColor, c, CLR_INVALID, kAnyColor); }
COLORREF GetTextColor(HDC hdc) { return GetState(hdc, &DcState::textColor, CLR_INVALID); }
COLORREF SetBkColor(HDC hdc, COLORREF c) { return SetState(hdc, &DcState::bkColor, c, CLR_INVALID, kAnyColor); }
COLORREF GetBkColor(HDC hdc) { return GetState(hdc, &DcState::bkColor, CLR_INVALID); }

int SetBkMode(HDC hdc, int mode)
{
    return SetState(hdc, &DcState::bkMode, mode, 0, [](int m) { return m == TRANSPARENT || m == OPAQUE; });
}
int GetBkMode(HDC hdc) { return GetState(hdc, &DcState::bkMode, 0); }

int SetStretchBltMode(HDC hdc, int mode)
{
    // The stretch modes are consecutive numbers, so a range test covers them.
    return SetState(hdc, &DcState::stretchMode, mode, 0, [](int m) { return m >= BLACKONWHITE && m <= HALFTONE; });
}
int GetStretchBltMode(HDC hdc) { return GetState(hdc, &DcState::stretchMode, 0); }

int SetGraphicsMode(HDC hdc, int mode)
{
    return SetState(hdc, &DcState::graphicsMode, mode, 0,
                    [](int m) { return m == GM_COMPATIBLE || m == GM_ADVANCED; });
}
int GetGraphicsMode(HDC hdc) { return GetState(hdc, &DcState::graphicsMode, 0); }

BOOL SetBrushOrgEx(HDC hdc, int x, int y, POINT* previous)
{
    Dc* dc = FindDc(hdc);
    if (dc == nullptr)
        return FALSE;
    if (previous != nullptr)
        *previous = dc->state.brushOrigin;
    dc->state.brushOrigin = POINT{x, y};
    return TRUE;
}

} // namespace gdi
