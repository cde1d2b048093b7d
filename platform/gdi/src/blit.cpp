// The blit calls: BitBlt, StretchBlt, StretchDIBits, PatBlt and FillRect, all through the one
// blit engine.
#include "blit_engine.h"
#include "rop.h"
#include "dib_surface.h"
#include "handle_table.h"
#include "internal.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace gdi {

using namespace detail;

namespace {

// The destination surface of a DC; last error set when there is none.
Bitmap* TargetOf(HDC hdc, Dc** dcOut)
{
    Dc* dc = FindDc(hdc);
    if (dc == nullptr)
        return nullptr;
    Bitmap* bmp = DcSurface(*dc);
    if (bmp == nullptr)
        return Fail<Bitmap*>(ERROR_INVALID_HANDLE, nullptr);
    *dcOut = dc;
    return bmp;
}

void SetPattern(BlitRequest& r, HBRUSH hbr)
{
    Kind kind;
    Object* obj = HandleTable::Instance().Peek(hbr, &kind);
    // A handle that is not a brush leaves the request's pattern fields as they were, with no
    // failure reported from here.
    if (obj == nullptr || kind != Kind::Brush)
        return;
    const Brush& b = *static_cast<Brush*>(obj);
    // A null brush clears hasPattern, which makes Blit succeed without painting when the raster
    // operation needs a pattern.
    r.hasPattern = b.style == BS_SOLID;
    r.pattern = BgrxFromColor(b.color);
}

// Fills in the destination half and the brush selected into the DC; the caller adds the source
// fields. The request points at the bitmap's surface, so it must not outlive the bitmap.
BlitRequest DestinationRequest(const Dc& dc, const Bitmap& bmp, int x, int y, int w, int h, DWORD rop)
{
    BlitRequest r;
    r.dst = &bmp.surface;
    r.xDst = x;
    r.yDst = y;
    r.wDst = w;
    r.hDst = h;
    r.rop = rop;
    r.stretchMode = dc.state.stretchMode;
    SetPattern(r, dc.state.brush);
    return r;
}

// Source surface for operations that read one; null (with FALSE to the caller) when missing.
const Surface* SourceOf(HDC src, DWORD rop, bool* ok)
{
    *ok = true;
    // For an operation such as PATCOPY the source handle is not looked up, so it may be 0. Null
    // with `ok` true means no source is needed.
    if (!RopUsesSource(RopCode(rop)))
        return nullptr;
    Dc* dc = FindDc(src);
    Bitmap* bmp = dc ? DcSurface(*dc) : nullptr;
    if (bmp == nullptr) {
        *ok = false;
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &bmp->surface;
}

} // namespace

BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop)
{
    // Equal source and destination sizes lead Blit to its unscaled path, so no stretch mode
    // applies.
    return StretchBlt(dst, x, y, cx, cy, src, x1, y1, cx, cy, rop);
}

BOOL StretchBlt(HDC dst, int xDst, int yDst, int wDst, int hDst, HDC src, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop)
{
    // A metafile DC records the call instead of drawing it, so this test comes before TargetOf
    // looks for a surface.
    if (Dc* d = FindDc(dst); d != nullptr && d->kind == Kind::EnhMetaDc) {
        bool ok;
        const Surface* source = SourceOf(src, rop, &ok);
        if (!ok)
            return FALSE;
        return RecordBlt(dst, xDst, yDst, wDst, hDst, source, xSrc, ySrc, wSrc, hSrc, rop) ? TRUE : FALSE;
    }
    Dc* dc = nullptr;
    Bitmap* target = TargetOf(dst, &dc);
    if (target == nullptr)
        return FALSE;
    bool ok;
    const Surface* source = SourceOf(src, rop, &ok);
    if (!ok)
        return FALSE;
    BlitRequest r = DestinationRequest(*dc, *target, xDst, yDst, wDst, hDst, rop);
    r.src = source;
    r.xSrc = xSrc;
    r.ySrc = ySrc;
    r.wSrc = wSrc;
    r.hSrc = hSrc;
    if (!Blit(r))
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    return TRUE;
}

int StretchDIBits(HDC hdc, int xDst, int yDst, int wDst, int hDst, int xSrc, int ySrc, int wSrc, int hSrc,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop)
{
    Dc* dc = nullptr;
    Bitmap* target = TargetOf(hdc, &dc);
    if (target == nullptr)
        return GDI_ERROR;
    // Lives on this stack frame and points at the caller's bits; the request borrows it just until
    // Blit returns.
    Surface source;
    if (bits == nullptr)
        return Fail<int>(ERROR_INVALID_PARAMETER, GDI_ERROR);
    if (!DibSurface(info, usage, bits, &source))
        return GDI_ERROR;
    BlitRequest r = DestinationRequest(*dc, *target, xDst, yDst, wDst, hDst, rop);
    r.src = &source;
    r.xSrc = xSrc;
    r.wSrc = wSrc;
    r.hSrc = hSrc;
    // Bottom-up DIBs count source rows from their bottom row.
    long long top = source.topDown ? ySrc : static_cast<long long>(source.height) - ySrc - hSrc;
    // For a bottom-up DIB of 100 rows, ySrc 10 and hSrc 20 give a top of 70, so rows 70 to 89 are
    // read. The range is checked in 64 bits, with the same limit as in Blit, before narrowing to
    // int.
    if (top > (1 << 28) || top < -(1 << 28))
        return Fail<int>(ERROR_INVALID_PARAMETER, GDI_ERROR);
    r.ySrc = int(top);
    if (!Blit(r))
        return Fail<int>(ERROR_INVALID_PARAMETER, GDI_ERROR);
    // The count is the number of source rows asked for, not the number left after clipping.
    return std::abs(hSrc);
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop)
{
    Dc* dc = nullptr;
    Bitmap* target = TargetOf(hdc, &dc);
    if (target == nullptr)
        return FALSE;
    // There is no source to hand over, so operations that read one are refused up front.
    if (RopUsesSource(RopCode(rop)))
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    BlitRequest r = DestinationRequest(*dc, *target, x, y, w, h, rop);
    return Blit(r) ? TRUE : Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
}

int FillRect(HDC hdc, const RECT* rc, HBRUSH hbr)
{
    Dc* dc = nullptr;
    Bitmap* target = TargetOf(hdc, &dc);
    if (target == nullptr)
        return 0;
    if (rc == nullptr)
        return Fail<int>(ERROR_INVALID_PARAMETER, 0);
    // Small values name a system colour (index + 1).
    if (hbr >= 1 && hbr <= HBRUSH(SYS_COLOR_COUNT))
        hbr = GetSysColorBrush(int(hbr) - 1);
    // Checked after the system colour mapping, where 6 becomes the brush for index 5,
    // COLOR_WINDOW. SetPattern would silently skip a bad handle, so the failure has to be caught
    // here.
    if (FindBrush(hbr) == nullptr)
        return 0;
    BlitRequest r;
    r.dst = &target->surface;
    r.xDst = rc->left;
    r.yDst = rc->top;
    // The 64-bit difference can't overflow, and a reversed rectangle gives 0: left 10 and right 4
    // paint nothing, where a width of -6 would make Blit fill the mirrored area.
    auto extent = [](LONG a, LONG b) {
        return int(std::clamp<long long>(static_cast<long long>(b) - a, 0, std::numeric_limits<int>::max()));
    };
    r.wDst = extent(rc->left, rc->right);
    r.hDst = extent(rc->top, rc->bottom);
    r.rop = PATCOPY;
    SetPattern(r, hbr);
    return Blit(r) ? 1 : Fail<int>(ERROR_INVALID_PARAMETER, 0);
}

} // namespace gdi
