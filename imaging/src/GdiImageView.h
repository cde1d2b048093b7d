// FreeImage bitmaps as the GDI layer reads them. Include after the gdi headers.
#pragma once

#include "gdi/types.h"

#include "FreeImageApi.h"
#include "ScopedImage.h"

namespace veldora {

static_assert(sizeof(::BITMAPINFOHEADER) == sizeof(gdi::BITMAPINFOHEADER) &&
                  sizeof(::RGBQUAD) == sizeof(gdi::RGBQUAD),
              "FreeImage's bitmap header and colour table are laid out as GDI's");

// FreeImage's header and colour table (or bit-field masks) as a GDI DIB description.
inline const gdi::BITMAPINFO *gdiInfo(FIBITMAP *dib)
{
    return reinterpret_cast<const gdi::BITMAPINFO *>(fi::GetInfo(dib));
}

// The image whose pixels GDI can read directly: the image itself when it is a standard bitmap,
// otherwise a 32-bit copy held in `temporary` (16 bits per channel, floating point and the other
// single-channel types would be misread). Null when no such copy can be made.
inline FIBITMAP *gdiReadable(FIBITMAP *dib, ScopedImage &temporary)
{
    if (!fi::HasPixels(dib))
        return nullptr;
    if (fi::GetImageType(dib) == FIT_BITMAP)
        return dib;
    temporary = ScopedImage(fi::ConvertTo32Bits(dib));
    if (!temporary) {
        ScopedImage grey(fi::ConvertToStandardType(dib));
        if (grey)
            temporary = ScopedImage(fi::ConvertTo32Bits(grey.get()));
    }
    return temporary.get();
}

} // namespace veldora
