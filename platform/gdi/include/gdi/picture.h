// OLE picture objects: a picture holds one GDI handle of a known kind and, when created with
// the "own" flag, destroys it when the last reference goes.
#pragma once

#include "gdi/types.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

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
// A JPEG or GIF whose data ends early (or, for JPEG, holds an error the decoder only warns about)
// is a picture: the rows its data does not reach are grey. A folder, a missing or empty file,
// bytes of no such format, a BMP that ends early, a JPEG or GIF cut before its picture data
// begins, or a picture whose sides exceed the size caps or the pixel budget (checked before any
// pixel memory is taken; the thread's last error is then ERROR_PICTURE_TOO_LARGE and
// PictureTooLargeText says which limit) give E_INVALIDARG and no picture; a null out-pointer
// gives E_POINTER. One thread, as the rest of the layer.
HRESULT LoadPictureFile(const char* path, PicturePtr* out);
HRESULT LoadPictureFromBytes(const BYTE* data, std::size_t size, PicturePtr* out);

// Why this thread's loader last refused a picture as too large, in the words the programs show:
// "The picture is too large: W x H pixels, " and the first limit its sides break, of
//  - the side cap: "more than 32767 pixels wide or high" (no budget helps these);
//  - the budget: as PixelBudgetRefusal says it (pixel_budget.h), naming VELDORA_MAX_PIXELS;
//  - the cap on one picture's pixels: "over the N bytes one picture's pixels may take" (the
//    cap grows with the budget, so only a lowered SetSizeLimits cap is met alone).
// "" before the thread's first such refusal. Any thread (each has its own).
std::string PictureTooLargeText();

// Whether a BMP's run-length codes (bitsPerPixel 8: BI_RLE8, 4: BI_RLE4) for a picture of `rows`
// rows reach the end-of-bitmap code or the end of the last row before they run out. Walks the
// codes without making pixels; the picture loader refuses codes that do not, before it makes the
// picture, and so does the image library before FreeImage decodes. Any thread.
bool RunLengthCodesComplete(const BYTE* codes, std::size_t size, int bitsPerPixel, std::uint64_t rows);

// The picture loader in two steps, for decoding ahead on worker threads: DecodePictureFile does
// the costly part (reading the file, decoding a JPEG or GIF into pixels) and may run on any
// thread, as it touches no handle and no shared state (the size caps must not change meanwhile);
// PictureFromDecoded, on the layer's thread, makes of it the very picture LoadPictureFile gives
// for that file (same pixels; LoadPictureFile itself goes through both steps).
//
//   DecodedPicture d;                                   // on a worker
//   bool ok = DecodePictureFile(path, d);
//   PicturePtr p;                                       // back on the layer's thread
//   if (ok && PictureFromDecoded(std::move(d), &p) == S_OK) use(p);
struct DecodedPicture {
    int width = 0;   // of the decoded pixels; 0 when the second step does the work
    int height = 0;
    std::vector<BYTE> bgrx;   // decoded pixels, 32-bit BGRX top-down, 4 * width bytes a row
    std::vector<BYTE> bytes;  // a BMP's file bytes, which the second step turns into its bitmap
};
// false when the file cannot be read (not a regular file, empty, over 1 GiB) or is a JPEG or GIF
// that does not decode; a BMP (or anything else) is checked by the second step.
bool DecodePictureFile(const char* path, DecodedPicture& out);
// S_OK with the picture, E_INVALIDARG (no picture) when the bytes are no picture this loader
// reads, E_POINTER for a null out-pointer. The decoded data is used up.
HRESULT PictureFromDecoded(DecodedPicture&& decoded, PicturePtr* out);

} // namespace gdi
