// CopyImage: copies of bitmaps and icons, at their own size or resized.
#include "blit_engine.h"
#include "handle_table.h"
#include "internal.h"
#include "gdi/metafile.h"

namespace gdi {

using namespace detail;

namespace {

// A copy of `src` at width x height in `layout`, stretched without blending.
std::unique_ptr<Bitmap> Resample(const Bitmap& src, int width, int height, const PixelLayout& layout, int align)
{
    auto out = NewBitmap(width, height, layout, true, align);
    if (!out)
        return nullptr;
    // The origins stay at their defaults of 0, so the whole source is mapped onto the whole new
    // surface. Equal sizes give a plain copy, and other sizes are stretched.
    BlitRequest r;
    r.dst = &out->surface;
    r.wDst = width;
    r.hDst = height;
    r.src = &src.surface;
    r.wSrc = src.surface.width;
    r.hSrc = src.surface.height;
    r.rop = SRCCOPY;
    r.stretchMode = COLORONCOLOR;
    Blit(r);
    return out;
}

// A 1-bit DIB section does not count, so a plain copy of one goes to 32 bits instead of keeping
// its layout.
bool IsMonochrome(const Bitmap& b) { return b.surface.layout.bpp() == 1 && !b.dibSection; }

// A zero extent keeps the source's size on that axis alone: a 16 x 16 bitmap with cx 32 and cy 0
// becomes 32 x 16. LR_MONOCHROME is tested first and so wins over LR_CREATEDIBSECTION.
std::unique_ptr<Bitmap> CopyBitmap(const Bitmap& src, int cx, int cy, UINT flags)
{
    int width = cx > 0 ? cx : src.surface.width;
    int height = cy > 0 ? cy : src.surface.height;
    if (flags & LR_MONOCHROME)
        return Resample(src, width, height, PixelLayout::Indexed(1, DefaultPalette(1)), 2);
    if (flags & LR_CREATEDIBSECTION) {
        auto out = NewBitmap(width, height, src.surface.layout, false);
        if (!out)
            return nullptr;
        // The stretch goes through a 32-bit bitmap. The loop below then moves each row through
        // Bgrx pixels into the source's own layout, which the DIB section keeps.
        auto scaled = Resample(src, width, height, PixelLayout::Direct(32), 4);
        if (!scaled)
            return nullptr;
        for (int y = 0; y < height; ++y) {
            std::vector<Bgrx> row(static_cast<std::size_t>(width));
            scaled->surface.layout.ReadSpan(scaled->surface.Row(y), 0, width, row.data());
            out->surface.layout.WriteSpan(out->surface.Row(y), 0, width, row.data());
        }
        out->dibSection = true;
        out->dibHeader.biWidth = width;
        out->dibHeader.biHeight = height;
        out->dibHeader.biBitCount = WORD(src.surface.layout.bpp());
        // A layout with channel masks has to be announced as BI_BITFIELDS so that the header
        // agrees with the pixels.
        out->dibHeader.biCompression = src.surface.layout.hasMasks() ? BI_BITFIELDS : BI_RGB;
        out->dibHeader.biSizeImage = DWORD(out->pixels.size());
        return out;
    }
    if (IsMonochrome(src))
        return Resample(src, width, height, src.surface.layout, 2);
    return Resample(src, width, height, PixelLayout::Direct(32), 4);
}

// Both bitmaps are copied before the icon enters the handle table. If either copy fails, the
// unique_ptr frees what was made so far and no handle exists.
HANDLE CopyIcon(HICON h, int cx, int cy, UINT flags)
{
    Icon* src = FindIcon(h);
    if (src == nullptr)
        return 0;
    auto icon = std::make_unique<Icon>();
    icon->isIcon = src->isIcon;
    icon->xHotspot = src->xHotspot;
    icon->yHotspot = src->yHotspot;
    // The mask is copied without flags. The colour bitmap below gets just LR_MONOCHROME, so
    // LR_CREATEDIBSECTION has no effect on icons.
    icon->mask = CopyBitmap(*src->mask, cx, cy, 0);
    if (!icon->mask)
        return 0;
    // An icon may have no colour bitmap, and then its copy has none either.
    if (src->color) {
        icon->color = CopyBitmap(*src->color, cx, cy, flags & LR_MONOCHROME);
        if (!icon->color)
            return 0;
    }
    return HandleTable::Instance().Add(Kind::Icon, std::move(icon));
}

} // namespace

// Zero extents are valid and mean the original size. They matter for bitmaps, icons and cursors,
// while the metafile branch ignores them.
HANDLE CopyImage(HANDLE h, UINT type, int cx, int cy, UINT flags)
{
    if (cx < 0 || cy < 0)
        return Fail<HANDLE>(ERROR_INVALID_PARAMETER, 0);
    HANDLE copy = 0;
    switch (type) {
    case IMAGE_BITMAP: {
        Bitmap* src = FindBitmap(h);
        if (src == nullptr)
            return 0;
        auto bmp = CopyBitmap(*src, cx, cy, flags);
        if (!bmp)
            return 0;
        copy = HandleTable::Instance().Add(Kind::Bitmap, std::move(bmp));
        break;
    }
    case IMAGE_ICON:
    case IMAGE_CURSOR:
        copy = CopyIcon(h, cx, cy, flags);
        break;
    case IMAGE_ENHMETAFILE:
        // A metafile draws at any size: the copy is the same picture.
        copy = CopyEnhMetaFileA(h, nullptr);
        break;
    default:
        return Fail<HANDLE>(ERROR_INVALID_PARAMETER, 0);
    }
    // The original goes only once a copy exists, so after a failure the caller still has it. Each
    // kind of object has its own delete function.
    if (copy != 0 && (flags & LR_COPYDELETEORG)) {
        if (type == IMAGE_BITMAP)
            DeleteObject(h);
        else if (type == IMAGE_ENHMETAFILE)
            DeleteEnhMetaFile(h);
        else
            DestroyIcon(h);
    }
    return copy;
}

} // namespace gdi
