// OLE picture objects: a picture holds one GDI handle of a known kind and, when created with
// the "own" flag, destroys it when the last reference goes.
#pragma once

#include "gdi/types.h"

#include <cstddef>
#include <memory>

namespace gdi {

class Picture {
public:
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    int Type() const { return type_; }          // PICTYPE_*
    HANDLE Handle() const { return handle_; }   // the bitmap, icon or metafile handle
    HPALETTE hPal() const { return palette_; }
    LONG Width() const { return widthHimetric_; }   // 0.01 mm
    LONG Height() const { return heightHimetric_; } // 0.01 mm
    int WidthPixels() const { return widthPixels_; }
    int HeightPixels() const { return heightPixels_; }
    bool OwnsHandle() const { return own_; }

private:
    friend HRESULT OleCreatePictureIndirect(const PICTDESC*, bool, std::shared_ptr<Picture>*);
    Picture() = default;

    int type_ = PICTYPE_NONE;
    HANDLE handle_ = 0;
    HPALETTE palette_ = 0;
    bool own_ = false;
    int widthPixels_ = 0;
    int heightPixels_ = 0;
    LONG widthHimetric_ = 0;
    LONG heightHimetric_ = 0;
};

using PicturePtr = std::shared_ptr<Picture>;

// Makes a picture of a bitmap (type 1), a Windows metafile (type 2, extents in 0.01 mm), an
// icon (type 3) or an enhanced metafile (type 4), or an empty one (type 0). A handle of the
// wrong kind gives E_INVALIDARG, a null out-pointer E_POINTER. With own = true the picture
// deletes the handle when it is released.
HRESULT OleCreatePictureIndirect(const PICTDESC* desc, bool own, PicturePtr* out);

// The picture loader: a bitmap picture (owning its bitmap) from a file or its bytes, the format
// told by the first bytes, not the name:
//  - JPEG (grey, YCbCr, CMYK/YCCK) and GIF (the first image on its logical screen, background
//    colour around it, transparency not applied) become a 32-bit top-down bitmap;
//  - BMP: uncompressed 1/4/8/16/24/32-bit, bit fields, and 8- and 4-bit run-length codes (pixels
//    the codes skip are black).
// A folder, a missing or empty file, bytes of no such format, a file that ends early or whose
// sides exceed the size caps (checked before any pixel memory is taken) give E_INVALIDARG and
// no picture; a null out-pointer gives E_POINTER. One thread, as the rest of the layer.
HRESULT LoadPictureFile(const char* path, PicturePtr* out);
HRESULT LoadPictureFromBytes(const BYTE* data, std::size_t size, PicturePtr* out);

} // namespace gdi
