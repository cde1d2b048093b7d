// Bitmaps: compatible bitmaps, monochrome bitmaps, DIB sections, DIB conversions and pixels.
#include "dib_surface.h"
#include "handle_table.h"
#include "internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace gdi {
namespace detail {

// Returns null with the last error set when the bitmap can't be made: a side of zero or less is an
// invalid parameter, while a size over the limits counts as out of memory. The pixels start
// zeroed, and `rowAlign` sets the row padding.
std::unique_ptr<Bitmap> NewBitmap(int width, int height, const PixelLayout& layout, bool topDown, int rowAlign)
{
    const SizeLimits& limits = GetSizeLimits();
    if (width <= 0 || height <= 0)
        return Fail<std::unique_ptr<Bitmap>>(ERROR_INVALID_PARAMETER, nullptr);
    if (width > limits.maxSide || height > limits.maxSide)
        return Fail<std::unique_ptr<Bitmap>>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    std::size_t stride = layout.Stride(width, rowAlign);
    // The product is taken in 64 bits so that a large stride times a large height can't wrap and
    // slip under the byte limit.
    if (std::uint64_t(stride) * std::uint64_t(height) > limits.maxBytes)
        return Fail<std::unique_ptr<Bitmap>>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    auto bmp = std::make_unique<Bitmap>();
    try {
        // A failed allocation becomes a last error and a null result instead of an exception that
        // leaves the call.
        bmp->pixels.assign(stride * std::size_t(height), 0);
    } catch (const std::bad_alloc&) {
        return Fail<std::unique_ptr<Bitmap>>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    }
    bmp->surface.width = width;
    bmp->surface.height = height;
    bmp->surface.layout = layout;
    bmp->surface.stride = stride;
    bmp->surface.topDown = topDown;
    // The surface points into the bitmap's own vector, so `pixels` must not be resized afterwards.
    // Moving the unique_ptr leaves the buffer where it is.
    bmp->surface.data = bmp->pixels.data();
    return bmp;
}

std::unique_ptr<Bitmap> NewCompatibleBitmap(int width, int height)
{
    return NewBitmap(width, height, PixelLayout::Direct(32), true);
}

// Deep copy that keeps the row order, stride and DIB section details of the source.
std::unique_ptr<Bitmap> CloneBitmap(const Bitmap& src)
{
    auto copy = std::make_unique<Bitmap>();
    copy->surface = src.surface;
    copy->pixels.assign(src.surface.data, src.surface.data + src.surface.stride * std::size_t(src.surface.height));
    // The surface was copied with the source's data pointer. Without this line the clone would
    // draw into the source bitmap.
    copy->surface.data = copy->pixels.data();
    copy->dibSection = src.dibSection;
    copy->dibHeader = src.dibHeader;
    return copy;
}

// Describes the caller's DIB as a surface without copying it, so `bits` must outlive `out`. The
// sign of biHeight gives the row order: negative means top-down. Null bits are not checked here;
// CreateDIBitmap and StretchDIBits refuse them before calling.
bool DibSurface(const BITMAPINFO* info, UINT usage, const void* bits, Surface* out)
{
    PixelLayout layout;
    if (!LayoutFromInfo(info, usage, &layout))
        return Fail(ERROR_INVALID_PARAMETER, false);
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const SizeLimits& limits = GetSizeLimits();
    int width = h.biWidth;
    int height = std::abs(h.biHeight);
    if (width > limits.maxSide || height > limits.maxSide)
        return Fail(ERROR_NOT_ENOUGH_MEMORY, false);
    std::size_t stride = layout.Stride(width);
    if (std::uint64_t(stride) * std::uint64_t(height) > limits.maxBytes)
        return Fail(ERROR_NOT_ENOUGH_MEMORY, false);
    out->width = width;
    out->height = height;
    out->layout = std::move(layout);
    out->stride = stride;
    out->topDown = h.biHeight < 0;
    // Surface holds a writable pointer, hence the cast. The callers in this layer that pass const
    // bits use the result as a source to read.
    out->data = const_cast<BYTE*>(static_cast<const BYTE*>(bits));
    return true;
}

} // namespace detail

using namespace detail;

namespace {

HBITMAP AddBitmap(std::unique_ptr<Bitmap> bmp)
{
    // A null bitmap passes through as handle 0, which keeps the last error that NewBitmap set.
    if (!bmp)
        return 0;
    EnsureStockObjects();
    return HandleTable::Instance().Add(Kind::Bitmap, std::move(bmp));
}

// Copies all rows of `src` into `dst` (same size), converting through BGRX.
void ConvertRows(const Surface& src, const Surface& dst)
{
    std::vector<Bgrx> row(static_cast<std::size_t>(std::max(src.width, 1)));
    // The smaller size of the two bounds the copy, because CreateDIBitmap takes the target size
    // and the source size from different headers. A 100x50 source and an 80x60 target share 80
    // columns and 50 rows; the last 10 target rows stay zero.
    int w = std::min(src.width, dst.width);
    int h = std::min(src.height, dst.height);
    for (int y = 0; y < h; ++y) {
        src.layout.ReadSpan(src.Row(y), 0, w, row.data());
        dst.layout.WriteSpan(dst.Row(y), 0, w, row.data());
    }
}

} // namespace

// The DC is checked for validity but its format is not consulted: the result is a 32-bit top-down
// bitmap whatever is selected into it.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height)
{
    if (FindDc(hdc) == nullptr)
        return 0;
    return AddBitmap(NewCompatibleBitmap(width, height));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32))
        return Fail<HBITMAP>(ERROR_INVALID_PARAMETER, 0);
    // Monochrome rows are padded to 2 bytes, not to the DIB alignment: 33 pixels need 5 bytes and
    // take 6.
    std::unique_ptr<Bitmap> bmp = bitsPerPixel == 1
                                      ? NewBitmap(width, height, PixelLayout::Indexed(1, DefaultPalette(1)), true, 2)
                                      : NewCompatibleBitmap(width, height);
    // The copy takes the full buffer size, so the caller's bits must cover stride times height
    // bytes, row padding included.
    if (bmp && bits != nullptr)
        std::memcpy(bmp->pixels.data(), bits, bmp->pixels.size());
    return AddBitmap(std::move(bmp));
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD)
{
    // Cleared before the first check so that each failure path leaves the caller with a null
    // pointer.
    if (bits != nullptr)
        *bits = nullptr;
    if (hdc != 0 && FindDc(hdc) == nullptr)
        return 0;
    if (section != 0)
        return Fail<HBITMAP>(ERROR_INVALID_PARAMETER, 0);
    PixelLayout layout;
    if (!LayoutFromInfo(info, usage, &layout))
        return Fail<HBITMAP>(ERROR_INVALID_PARAMETER, 0);
    const BITMAPINFOHEADER& h = info->bmiHeader;
    auto bmp = NewBitmap(h.biWidth, std::abs(h.biHeight), layout, h.biHeight < 0);
    if (!bmp)
        return 0;
    bmp->dibSection = true;
    // The stored header is normalised: biSize becomes the plain 40-byte header and biSizeImage the
    // real buffer size, whatever the caller passed.
    bmp->dibHeader = h;
    bmp->dibHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmp->dibHeader.biSizeImage = DWORD(bmp->pixels.size());
    // Taken before the move below, after which `bmp` is null. The pixels belong to the bitmap, so
    // the caller must not free them.
    void* data = bmp->surface.data;
    HBITMAP handle = AddBitmap(std::move(bmp));
    if (handle != 0 && bits != nullptr)
        *bits = data;
    return handle;
}

// `header` gives the size of the new bitmap, while `info` and `bits` describe the initial pixels
// and matter only with CBM_INIT. The result is a 32-bit compatible bitmap whatever the depth of
// the source.
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage)
{
    if (hdc != 0 && FindDc(hdc) == nullptr)
        return 0;
    if (header == nullptr || header->biWidth <= 0 || header->biHeight == 0)
        return Fail<HBITMAP>(ERROR_INVALID_PARAMETER, 0);
    Surface source;
    bool initialise = (init & CBM_INIT) != 0;
    // The source is checked before the bitmap is allocated. A failure in DibSurface is reported as
    // an invalid parameter here, even when the size limits caused it.
    if (initialise && (bits == nullptr || !DibSurface(info, usage, bits, &source)))
        return Fail<HBITMAP>(ERROR_INVALID_PARAMETER, 0);
    auto bmp = NewCompatibleBitmap(header->biWidth, std::abs(header->biHeight));
    if (!bmp)
        return 0;
    if (initialise)
        ConvertRows(source, bmp->surface);
    return AddBitmap(std::move(bmp));
}

// Works in three ways. Null bits with biBitCount 0 describe the bitmap; null bits with a depth
// fill in the colour table and image size for that format; otherwise scan lines are converted and
// copied. The first two return the bitmap's height, the last the number of lines copied, and 0
// means failure or nothing to copy.
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage)
{
    if (FindDc(hdc) == nullptr)
        return 0;
    Bitmap* bmp = FindBitmap(bitmap);
    if (bmp == nullptr)
        return 0;
    if (info == nullptr || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS)
        return Fail<int>(ERROR_INVALID_PARAMETER, 0);
    const Surface& src = bmp->surface;
    BITMAPINFOHEADER& h = info->bmiHeader;
    // The table starts after biSize bytes, not after sizeof(BITMAPINFOHEADER), so a caller with a
    // longer header gets its table in the right place.
    BYTE* table = reinterpret_cast<BYTE*>(info) + h.biSize;

    if (bits == nullptr && h.biBitCount == 0) {
        // Describe the bitmap only.
        h.biWidth = src.width;
        h.biHeight = src.height;
        h.biPlanes = 1;
        h.biBitCount = WORD(src.layout.bpp());
        h.biCompression = src.layout.hasMasks() ? BI_BITFIELDS : BI_RGB;
        // Computed from the default DIB alignment, not from src.stride, because a bitmap from
        // CreateBitmap may have rows padded to 2 bytes.
        h.biSizeImage = DWORD(src.layout.Stride(src.width) * std::size_t(src.height));
        h.biClrUsed = 0;
        return src.height;
    }

    // The requested layout; indexed layouts get the bitmap's own palette when the depths
    // match, else a standard one, written into the caller's colour table.
    int bpp = h.biBitCount;
    PixelLayout layout;
    if (bpp == 1 || bpp == 4 || bpp == 8) {
        if (h.biCompression != BI_RGB)
            return Fail<int>(ERROR_INVALID_PARAMETER, 0);
        std::vector<RGBQUAD> pal = src.layout.bpp() == bpp ? src.layout.palette() : DefaultPalette(bpp);
        layout = PixelLayout::Indexed(bpp, pal);
        // The caller must have allocated room for the complete table behind the header; BITMAPINFO
        // itself declares a single entry.
        std::memcpy(table, layout.palette().data(), layout.palette().size() * sizeof(RGBQUAD));
        h.biClrUsed = 0;
    } else if (!LayoutFromInfo(info, usage, &layout)) {
        return Fail<int>(ERROR_INVALID_PARAMETER, 0);
    }
    // The minimum LONG is refused because its absolute value does not fit, which the std::abs
    // below relies on.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == std::numeric_limits<LONG>::min())
        return Fail<int>(ERROR_INVALID_PARAMETER, 0);
    std::size_t stride = layout.Stride(h.biWidth);
    h.biSizeImage = DWORD(stride * std::size_t(std::abs(h.biHeight)));
    if (bits == nullptr)
        return src.height;

    bool topDown = h.biHeight < 0;
    if (start >= UINT(src.height))
        return 0;
    UINT count = std::min<UINT>(lines, UINT(src.height) - start);
    // When the requested rows are wider than the bitmap, the bytes beyond its width are left as
    // the caller had them.
    int width = std::min(src.width, int(h.biWidth));
    std::vector<Bgrx> row(static_cast<std::size_t>(width));
    BYTE* out = static_cast<BYTE*>(bits);
    for (UINT r = 0; r < count; ++r) {
        // Scan line numbers count from the bottom for bottom-up DIBs.
        UINT line = start + r;
        int y = topDown ? int(line) : src.height - 1 - int(line);
        src.layout.ReadSpan(src.Row(y), 0, width, row.data());
        // Output rows are placed by `r`, not by `line`, so the first requested line lands at the
        // start of `bits`.
        layout.WriteSpan(out + std::size_t(r) * stride, 0, width, row.data());
    }
    return int(count);
}

COLORREF GetPixel(HDC hdc, int x, int y)
{
    Dc* dc = FindDc(hdc);
    if (dc == nullptr)
        return CLR_INVALID;
    Bitmap* bmp = DcSurface(*dc);
    if (bmp == nullptr || x < 0 || y < 0 || x >= bmp->surface.width || y >= bmp->surface.height)
        return CLR_INVALID;
    return ColorFromBgrx(bmp->surface.layout.ReadPixel(bmp->surface.Row(y), x));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF c)
{
    Dc* dc = FindDc(hdc);
    if (dc == nullptr)
        return CLR_INVALID;
    Bitmap* bmp = DcSurface(*dc);
    if (bmp == nullptr || x < 0 || y < 0 || x >= bmp->surface.width || y >= bmp->surface.height)
        return CLR_INVALID;
    // Quantised before writing so that the returned colour is the one the bitmap can hold, which
    // may differ from `c` on an indexed surface.
    Bgrx p = bmp->surface.layout.Quantize(BgrxFromColor(c));
    bmp->surface.layout.WritePixel(bmp->surface.Row(y), x, p);
    return ColorFromBgrx(p);
}

BOOL GetBitmapPixels(HBITMAP bitmap, BitmapPixels* out)
{
    Bitmap* bmp = FindBitmap(bitmap);
    if (bmp == nullptr || out == nullptr)
        return FALSE;
    const Surface& s = bmp->surface;
    out->width = s.width;
    out->height = s.height;
    out->bitsPerPixel = s.layout.bpp();
    // The step is signed so that firstRow + y * rowStep reaches row y from the top in both orders.
    // For a bottom-up bitmap of 3 rows with stride 400, row 0 lies at offset 800 and the step is
    // -400. The pointer is borrowed from the bitmap.
    out->rowStep = s.topDown ? std::ptrdiff_t(s.stride) : -std::ptrdiff_t(s.stride);
    out->firstRow = s.Row(0);
    return TRUE;
}

} // namespace gdi
