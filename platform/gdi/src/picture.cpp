// OLE picture objects over bitmaps and icons.
#include "gdi/picture.h"

#include "gdi/gdi.h"
#include "handle_table.h"
#include "internal.h"

namespace gdi {

using namespace detail;

namespace {

// Pixels to 0.01 mm at the screen's resolution.
LONG Himetric(int pixels)
{
    int dpi = GetScreenMetrics().dotsPerInch;
    return dpi > 0 ? LONG((static_cast<long long>(pixels) * 2540 + dpi / 2) / dpi) : 0;
}

} // namespace

Picture::~Picture()
{
    if (!own_ || handle_ == 0)
        return;
    if (type_ == PICTYPE_BITMAP)
        DeleteObject(handle_);
    else if (type_ == PICTYPE_ICON)
        DestroyIcon(handle_);
}

HRESULT OleCreatePictureIndirect(const PICTDESC* desc, bool own, PicturePtr* out)
{
    if (out == nullptr)
        return E_POINTER;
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
        pic->heightPixels_ = icon->color ? icon->color->surface.height : icon->mask->surface.height / 2;
        break;
    }
    default:
        // Metafile pictures arrive with the metafile support; other kinds do not exist.
        return E_INVALIDARG;
    }
    pic->own_ = own;
    pic->widthHimetric_ = Himetric(pic->widthPixels_);
    pic->heightHimetric_ = Himetric(pic->heightPixels_);
    *out = std::move(pic);
    return S_OK;
}

} // namespace gdi
