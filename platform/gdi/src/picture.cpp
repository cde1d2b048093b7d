// OLE picture objects over bitmaps and icons.
#include "gdi/picture.h"

#include "gdi/gdi.h"
#include "gdi/metafile.h"
#include "handle_table.h"
#include "internal.h"

namespace gdi {

using namespace detail;

namespace {

// Pixels to 0.01 mm at the screen's resolution.
LONG Himetric(int pixels)
{
    int dpi = GetScreenMetrics().dotsPerInch;
    // An inch is 2540 units, and adding dpi / 2 rounds to nearest: 50 pixels at 96 dpi give 127048
    // / 96 = 1323. The 64-bit product avoids overflow.
    return dpi > 0 ? LONG((static_cast<long long>(pixels) * 2540 + dpi / 2) / dpi) : 0;
}

} // namespace

Picture::~Picture()
{
    // A picture that does not own its handle leaves it to the caller.
    if (!own_ || handle_ == 0)
        return;
    if (type_ == PICTYPE_BITMAP)
        DeleteObject(handle_);
    else if (type_ == PICTYPE_ICON)
        DestroyIcon(handle_);
    else if (type_ == PICTYPE_ENHMETAFILE)
        DeleteEnhMetaFile(handle_);
    else if (type_ == PICTYPE_METAFILE)
        DeleteMetaFile(handle_);
}

HRESULT OleCreatePictureIndirect(const PICTDESC* desc, bool own, PicturePtr* out)
{
    if (out == nullptr)
        return E_POINTER;
    // Cleared before the other checks, so every later failure leaves the caller with an empty
    // pointer.
    out->reset();
    if (desc == nullptr)
        return E_POINTER;
    int type = int(desc->picType);
    std::shared_ptr<Picture> pic(new Picture());
    pic->type_ = type;
    switch (type) {
    case PICTYPE_UNINITIALIZED:
    case PICTYPE_NONE:
        pic->type_ = PICTYPE_NONE;
        break;
    case PICTYPE_BITMAP: {
        Bitmap* bmp = PeekBitmap(desc->bmp.hbitmap);
        if (bmp == nullptr)
            return E_INVALIDARG;
        // A zero palette is allowed; any other value must be a live palette handle.
        if (desc->bmp.hpal != 0 && GetObjectType(desc->bmp.hpal) != OBJ_PAL)
            return E_INVALIDARG;
        pic->handle_ = desc->bmp.hbitmap;
        pic->palette_ = desc->bmp.hpal;
        pic->widthPixels_ = bmp->surface.width;
        pic->heightPixels_ = bmp->surface.height;
        break;
    }
    case PICTYPE_ICON: {
        Icon* icon = FindIcon(desc->icon.hicon);
        if (icon == nullptr)
            return E_INVALIDARG;
        pic->handle_ = desc->icon.hicon;
        pic->widthPixels_ = icon->mask->surface.width;
        // A monochrome icon stacks two masks in one bitmap, so a 32 x 64 mask means an icon 32
        // high. The mask must exist even when there is a colour bitmap.
        pic->heightPixels_ = icon->color ? icon->color->surface.height : icon->mask->surface.height / 2;
        break;
    }
    case PICTYPE_METAFILE: {
        if (GetObjectType(desc->wmf.hmeta) != OBJ_METAFILE)
            return E_INVALIDARG;
        pic->handle_ = desc->wmf.hmeta;
        // The extents are in 0.01 mm.
        int dpi = GetScreenMetrics().dotsPerInch;
        // The inverse of Himetric, where 1270 is half of 2540 for rounding. Whole pixels lose
        // precision: an extent of 100 at 96 dpi becomes 4 pixels, which Himetric turns back into
        // 106.
        pic->widthPixels_ = int((static_cast<long long>(desc->wmf.xExt) * dpi + 1270) / 2540);
        pic->heightPixels_ = int((static_cast<long long>(desc->wmf.yExt) * dpi + 1270) / 2540);
        break;
    }
    case PICTYPE_ENHMETAFILE: {
        ENHMETAHEADER h;
        // Reading the header also serves as the handle check.
        if (GetEnhMetaFileHeader(desc->emf.hemf, sizeof h, &h) == 0)
            return E_INVALIDARG;
        pic->handle_ = desc->emf.hemf;
        // The bounds include their last pixel, so 0 to 99 is 100 wide.
        pic->widthPixels_ = h.rclBounds.right - h.rclBounds.left + 1;
        pic->heightPixels_ = h.rclBounds.bottom - h.rclBounds.top + 1;
        break;
    }
    default:
        return E_INVALIDARG;
    }
    // Ownership passes only after every check has succeeded. On failure the handle stays with the
    // caller, which is why PictureFromDecoded deletes its bitmap itself.
    pic->own_ = own;
    pic->widthHimetric_ = Himetric(pic->widthPixels_);
    pic->heightHimetric_ = Himetric(pic->heightPixels_);
    *out = std::move(pic);
    return S_OK;
}

} // namespace gdi
