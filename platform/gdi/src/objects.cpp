// Object lifetime and description: GetObjectType, GetObject, DeleteObject, stock objects,
// brushes, pens and palettes.
#include "handle_table.h"
#include "internal.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace gdi {

using namespace detail;

// Looks up, describes, creates and deletes GDI objects, which are reached through the single
// handle table behind HandleTable::Instance(). The create functions check their arguments, fill a
// new object and hand it to Add, which returns the handle. GetObjectA and DeleteObject go back
// from handle to object with FindAny, and the kind it reports decides the downcast or whether
// deletion is allowed. EnsureStockObjects has to run before these direct uses of the table. The
// rectangle helpers at the end use no handles.
DWORD GetObjectType(HGDIOBJ h)
{
    EnsureStockObjects();
    Kind kind;
    if (HandleTable::Instance().FindAny(h, &kind) == nullptr)
        return 0;
    return kind == Kind::Icon ? 0 : DWORD(kind);
}

namespace {

// A null out asks for the size needed; a short buffer fails without being written, and a longer
// one gets only sizeof(T) bytes. T must be trivially copyable because of the memcpy.
template <class T>
int CopyOut(const T& value, int cb, void* out)
{
    if (out == nullptr)
        return int(sizeof(T));
    if (cb < int(sizeof(T)))
        return Fail<int>(ERROR_INVALID_PARAMETER, 0);
    std::memcpy(out, &value, sizeof(T));
    return int(sizeof(T));
}

BITMAP DescribeBitmap(const Bitmap& b)
{
    BITMAP bm;
    bm.bmType = 0;
    bm.bmWidth = b.surface.width;
    bm.bmHeight = b.surface.height;
    bm.bmWidthBytes = LONG(b.surface.stride);
    bm.bmPlanes = 1;
    bm.bmBitsPixel = WORD(b.surface.layout.bpp());
    // This points into the bitmap's own storage, so it is valid only while the bitmap lives; other
    // bitmaps report null.
    bm.bmBits = b.dibSection ? b.surface.data : nullptr;
    return bm;
}

// A DIB section answers with the larger DIBSECTION for a size query or a buffer that can hold it.
// A smaller buffer falls through to the plain BITMAP, so callers that pass sizeof(BITMAP) still
// succeed.
int GetBitmapObject(const Bitmap& b, int cb, void* out)
{
    if (b.dibSection && (out == nullptr || cb >= int(sizeof(DIBSECTION)))) {
        DIBSECTION ds;
        ds.dsBm = DescribeBitmap(b);
        ds.dsBmih = b.dibHeader;
        ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
        // Computed from the real stride instead of the declared header: stride 32 and height 10
        // give 320.
        ds.dsBmih.biSizeImage = DWORD(b.surface.stride * std::size_t(b.surface.height));
        if (b.surface.layout.bpp() == 16 || b.surface.layout.bpp() == 32) {
            auto m = b.surface.layout.masks();
            std::copy(m.begin(), m.end(), ds.dsBitfields);
        }
        return CopyOut(ds, cb, out);
    }
    return CopyOut(DescribeBitmap(b), cb, out);
}

} // namespace

int GetObjectA(HGDIOBJ h, int cb, void* out)
{
    EnsureStockObjects();
    Kind kind;
    Object* obj = HandleTable::Instance().FindAny(h, &kind);
    if (obj == nullptr)
        return 0;
    switch (kind) {
    case Kind::Bitmap:
        return GetBitmapObject(*static_cast<Bitmap*>(obj), cb, out);
    case Kind::Brush: {
        const Brush& b = *static_cast<Brush*>(obj);
        LOGBRUSH lb;
        lb.lbStyle = b.style;
        lb.lbColor = b.color;
        return CopyOut(lb, cb, out);
    }
    case Kind::Pen: {
        const Pen& p = *static_cast<Pen*>(obj);
        LOGPEN lp;
        lp.lopnStyle = p.style;
        lp.lopnWidth = POINT{p.width, 0};
        lp.lopnColor = p.color;
        return CopyOut(lp, cb, out);
    }
    case Kind::Font:
        return CopyOut(static_cast<Font*>(obj)->logFont, cb, out);
    case Kind::Palette:
        // Only the entry count is given as a WORD; GetPaletteEntries reads the colours.
        return CopyOut(WORD(static_cast<Palette*>(obj)->entries.size()), cb, out);
    default:
        return Fail<int>(ERROR_INVALID_HANDLE, 0);
    }
}

BOOL DeleteObject(HGDIOBJ h)
{
    EnsureStockObjects();
    Kind kind;
    Object* obj = HandleTable::Instance().FindAny(h, &kind);
    if (obj == nullptr)
        return FALSE;
    switch (kind) {
    case Kind::Bitmap:
    case Kind::Brush:
    case Kind::Pen:
    case Kind::Font:
    case Kind::Palette:
        break;
    default:
        return Fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    }
    // Deleting a stock object reports success but leaves it in place. This test precedes the
    // selection test, so a stock object selected into a DC also gives TRUE.
    if (HandleTable::Instance().IsStock(h))
        return TRUE;
    // Removing a selected object would leave the DC holding a dead handle.
    if (obj->selectCount > 0)
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    return HandleTable::Instance().Remove(h) ? TRUE : FALSE;
}

HGDIOBJ GetStockObject(int index)
{
    HGDIOBJ h = StockObject(index);
    return h == 0 ? Fail<HGDIOBJ>(ERROR_INVALID_PARAMETER, 0) : h;
}

std::size_t LiveObjectCount()
{
    EnsureStockObjects();
    return HandleTable::Instance().LiveCount();
}

HBRUSH CreateSolidBrush(COLORREF c)
{
    LOGBRUSH lb;
    lb.lbStyle = BS_SOLID;
    lb.lbColor = c;
    return CreateBrushIndirect(&lb);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb)
{
    if (lb == nullptr || (lb->lbStyle != BS_SOLID && lb->lbStyle != BS_NULL))
        return Fail<HBRUSH>(ERROR_INVALID_PARAMETER, 0);
    EnsureStockObjects();
    auto b = std::make_unique<Brush>();
    b->style = lb->lbStyle;
    // Keeps the three colour bytes and drops the top one: 0x02112233 becomes 0x00112233.
    b->color = lb->lbColor & 0x00FFFFFF;
    return HandleTable::Instance().Add(Kind::Brush, std::move(b));
}

HBRUSH GetSysColorBrush(int index)
{
    // One shared brush handle per colour index, kept across calls and filled in on first request.
    static std::array<HBRUSH, SYS_COLOR_COUNT> brushes{};
    if (index < 0 || index >= SYS_COLOR_COUNT)
        return 0;
    EnsureStockObjects();
    HBRUSH& h = brushes[std::size_t(index)];
    // The cached handle is looked up again each time, so a brush no longer in the table is
    // replaced by a new one.
    Brush* b = h ? HandleTable::Instance().Get<Brush>(h, Kind::Brush) : nullptr;
    if (b == nullptr) {
        auto fresh = std::make_unique<Brush>();
        // The raw pointer is taken before the move empties fresh, because the colour is set
        // through it below.
        b = fresh.get();
        h = HandleTable::Instance().Add(Kind::Brush, std::move(fresh), true);
    }
    b->color = GetSysColor(index); // follows SetSysColors
    return h;
}

HPEN CreatePen(int style, int width, COLORREF c)
{
    if (style < int(PS_SOLID) || style > int(PS_INSIDEFRAME))
        return Fail<HPEN>(ERROR_INVALID_PARAMETER, 0);
    EnsureStockObjects();
    auto p = std::make_unique<Pen>();
    p->style = UINT(style);
    // Negative widths become 0, and 0 itself is kept.
    p->width = std::max(width, 0);
    p->color = c & 0x00FFFFFF;
    return HandleTable::Instance().Add(Kind::Pen, std::move(p));
}

HPALETTE CreatePalette(const LOGPALETTE_VIEW* pal)
{
    if (pal == nullptr || pal->palNumEntries == 0 || pal->entries == nullptr)
        return Fail<HPALETTE>(ERROR_INVALID_PARAMETER, 0);
    EnsureStockObjects();
    auto p = std::make_unique<Palette>();
    // The entries are copied, so the caller's array may go away afterwards; it must hold at least
    // palNumEntries items.
    p->entries.assign(pal->entries, pal->entries + pal->palNumEntries);
    return HandleTable::Instance().Add(Kind::Palette, std::move(p));
}

// A null out returns the total entry count, whatever start and count are. Otherwise the copy stops
// at the palette's end: with 16 entries, start 10 and count 20 copy 6, and start 16 copies none.
UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT count, PALETTEENTRY* out)
{
    Palette* p = FindPalette(pal);
    if (p == nullptr)
        return 0;
    if (out == nullptr)
        return UINT(p->entries.size());
    UINT n = 0;
    for (; n < count && start + n < p->entries.size(); ++n)
        out[n] = p->entries[start + n];
    return n;
}

BOOL SetRect(RECT* rc, int left, int top, int right, int bottom)
{
    if (rc == nullptr)
        return FALSE;
    *rc = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(RECT* rc) { return SetRect(rc, 0, 0, 0, 0); }

BOOL IsRectEmpty(const RECT* rc)
{
    // Right and bottom are exclusive, so left 5 with right 5 is empty, as are inverted rectangles
    // and null.
    return rc == nullptr || rc->right <= rc->left || rc->bottom <= rc->top;
}

} // namespace gdi
