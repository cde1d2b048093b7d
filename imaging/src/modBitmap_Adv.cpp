// GDI helpers of the image library: memory DCs, bitmap descriptions, pixel arrays, icon
// bitmaps, copies and picture objects.
#include "modBitmap_Adv.h"

#include "gdi/metafile.h"

#include <cstdint>
#include <new>

namespace modBitmap_Adv {

// --- memory device contexts ---

gdi::HDC CreateMemoryDC()
{
    // The screen's DC only serves as the model for the new one, so it is released at once, even
    // when CreateCompatibleDC gave 0. The caller owns the result and must delete it.
    const gdi::HDC screen = gdi::GetDC(0);
    if (screen == 0)
        return 0;
    const gdi::HDC dc = gdi::CreateCompatibleDC(screen);
    gdi::ReleaseDC(0, screen);
    return dc;
}

// The object that comes out of the DC is destroyed here, so a caller that wants to keep its bitmap
// must select it out beforehand and pass 0 as `previousObject`.
bool DeleteMemoryDC(gdi::HDC &hDC, gdi::HGDIOBJ &previousObject)
{
    if (hDC == 0)
        return false;
    if (previousObject != 0) {
        // GDI does not delete a bitmap that is still selected into a DC, so the earlier object
        // goes back in first and the working one is deleted after it has come out.
        const gdi::HGDIOBJ working = gdi::SelectObject(hDC, previousObject);
        if (working != 0)
            gdi::DeleteObject(working);
        previousObject = 0;
    }
    // When this fails, `hDC` keeps its value but `previousObject` is already 0, so a second call
    // only tries the DC again and cannot delete an object twice.
    if (!gdi::DeleteDC(hDC))
        return false;
    hDC = 0;
    return true;
}

// --- bitmap descriptions and pixels ---

bool Bitmap_GetInfo(gdi::HBITMAP hBitmap, int32_t &Return_Height, int32_t &Return_Width, int16_t &Return_BPP,
                    double &Return_ByteSize, void *&Return_Bits)
{
    Return_Height = 0;
    Return_Width = 0;
    Return_BPP = 0;
    Return_ByteSize = 0;
    Return_Bits = nullptr;
    gdi::BITMAP description{};
    if (hBitmap == 0 || gdi::GetObject(hBitmap, sizeof description, &description) == 0)
        return false;
    Return_Height = description.bmHeight;
    Return_Width = description.bmWidth;
    Return_BPP = static_cast<int16_t>(description.bmPlanes * description.bmBitsPixel);
    // DIB rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, and (15 + 3) / 4
    // * 4 gives 16. The 3 bytes per pixel hold whatever the bitmap's own depth is. The 64-bit type
    // keeps the product with the height from overflowing.
    const int64_t rowBytes = (int64_t(description.bmWidth) * 3 + 3) / 4 * 4;
    Return_ByteSize = static_cast<double>(rowBytes * description.bmHeight);
    Return_Bits = description.bmBits;
    return true;
}

namespace {

// Reads every pixel of a bitmap through a memory DC, row by row; `store` receives the index of
// the element and the pixel's colour. False when a pixel cannot be read.
template <typename Element, typename Store>
bool readPixels(gdi::HBITMAP hBitmap, std::vector<Element> &array, int32_t &width, int32_t &height, Store store)
{
    array.clear();
    width = 0;
    height = 0;
    int32_t h = 0, w = 0;
    int16_t bpp = 0;
    double bytes = 0;
    void *bits = nullptr;
    if (hBitmap == 0 || !Bitmap_GetInfo(hBitmap, h, w, bpp, bytes, bits) || w < 1 || h < 1)
        return false;
    gdi::HDC dc = CreateMemoryDC();
    if (dc == 0)
        return false;
    // GDI lets a bitmap be selected into one DC at a time, so a bitmap the caller still has
    // selected elsewhere gives 0 here and the read fails.
    const gdi::HGDIOBJ previous = gdi::SelectObject(dc, hBitmap);
    bool ok = previous != 0;
    if (ok) {
        // Running out of memory is turned into a plain failure here so that the bitmap is still
        // selected out and the DC deleted below.
        try {
            array.resize(std::size_t(w) * std::size_t(h));
        } catch (const std::bad_alloc &) {
            ok = false;
        }
    }
    for (int32_t y = 0; ok && y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const gdi::COLORREF colour = gdi::GetPixel(dc, x, y);
            // The break leaves only the current row; `ok` in the outer loop's condition stops the
            // remaining rows.
            if (colour == gdi::CLR_INVALID) {
                ok = false;
                break;
            }
            store(array[std::size_t(x) + std::size_t(y) * std::size_t(w)], colour);
        }
    }
    // The bitmap belongs to the caller and is not deleted. Selecting it out before the DC goes
    // leaves it free to be selected elsewhere.
    if (previous != 0)
        gdi::SelectObject(dc, previous);
    gdi::DeleteDC(dc);
    // The sizes are set only after this check, so a read that stops halfway gives an empty array
    // with width and height 0, not a partly filled one.
    if (!ok) {
        array.clear();
        return false;
    }
    width = w;
    height = h;
    return true;
}

} // namespace

bool Bitmap_GetPixelArray(gdi::HBITMAP hBitmap, std::vector<PixelRecord> &Return_Array, int32_t &Return_Width,
                          int32_t &Return_Height)
{
    return readPixels(hBitmap, Return_Array, Return_Width, Return_Height,
                      [](PixelRecord &record, gdi::COLORREF colour) {
                          record.red = gdi::GetRValue(colour);
                          record.green = gdi::GetGValue(colour);
                          record.blue = gdi::GetBValue(colour);
                          record.reserved = 0;
                      });
}

bool Bitmap_GetPixelArrayEx(gdi::HBITMAP hBitmap, std::vector<int32_t> &Return_Array, int32_t &Return_Width,
                            int32_t &Return_Height)
{
    // A GDI colour value has red in its lowest byte, so pure red is stored as 255 and pure blue as
    // 16711680, while the bytes of a PixelRecord start with blue.
    return readPixels(hBitmap, Return_Array, Return_Width, Return_Height,
                      [](int32_t &element, gdi::COLORREF colour) { element = static_cast<int32_t>(colour); });
}

// --- icons, copies and pictures ---

bool Icon_GetBitmaps(gdi::HICON hIcon, gdi::HBITMAP &Return_Mask, gdi::HBITMAP &Return_Color)
{
    Return_Mask = 0;
    Return_Color = 0;
    gdi::ICONINFO info{};
    if (hIcon == 0 || !gdi::GetIconInfo(hIcon, &info))
        return false;
    // A monochrome icon has no colour bitmap, so `Return_Color` can be 0 although the result is
    // true; test it before use.
    Return_Mask = info.hbmMask;
    Return_Color = info.hbmColor;
    return true;
}

namespace {

// The size of a GDI image for a copy at its own size; false when it cannot be read.
bool ownSize(gdi::HANDLE hImage, uint32_t type, int32_t &width, int32_t &height)
{
    switch (type) {
    case gdi::IMAGE_BITMAP: {
        gdi::BITMAP description{};
        if (gdi::GetObject(hImage, sizeof description, &description) == 0)
            return false;
        width = description.bmWidth;
        height = description.bmHeight;
        return true;
    }
    case gdi::IMAGE_ICON:
    case gdi::IMAGE_CURSOR: {
        gdi::HBITMAP mask = 0, colour = 0;
        if (!Icon_GetBitmaps(hImage, mask, colour))
            return false;
        gdi::BITMAP description{};
        const bool ok = gdi::GetObject(colour != 0 ? colour : mask, sizeof description, &description) != 0;
        // GetIconInfo creates new bitmaps on each call. Both are deleted before the result is
        // looked at, so a failed GetObject does not leak them.
        if (mask != 0)
            gdi::DeleteObject(mask);
        if (colour != 0)
            gdi::DeleteObject(colour);
        if (!ok)
            return false;
        width = description.bmWidth;
        height = description.bmHeight;
        return true;
    }
    case gdi::IMAGE_ENHMETAFILE: {
        gdi::ENHMETAHEADER header{};
        if (gdi::GetEnhMetaFileHeader(hImage, sizeof header, &header) == 0)
            return false;
        // The size of the bounds, wherever they start.
        width = header.rclBounds.right - header.rclBounds.left;
        height = header.rclBounds.bottom - header.rclBounds.top;
        return true;
    }
    // For another type the sizes stay as passed, zeros included, and CopyImage decides what to do
    // with them.
    default:
        return true;
    }
}

} // namespace

bool CopyGdiImage(gdi::HANDLE hImage, gdi::HANDLE &Return_Copy, uint32_t ImageType, int32_t NewWidth,
                  int32_t NewHeight, bool blnMonochrome)
{
    Return_Copy = 0;
    if (hImage == 0)
        return false;
    // One zero is enough to replace both sizes: asking for 64 x 0 of a 32 x 16 bitmap gives a 32 x
    // 16 copy, not one scaled to a width of 64.
    if ((NewWidth == 0 || NewHeight == 0) && !ownSize(hImage, ImageType, NewWidth, NewHeight))
        return false;
    Return_Copy = gdi::CopyImage(hImage, ImageType, NewWidth, NewHeight,
                                 blnMonochrome ? gdi::LR_MONOCHROME : gdi::LR_DEFAULTCOLOR);
    return Return_Copy != 0;
}

namespace {

std::string pictureErrorText(gdi::HRESULT result)
{
    // An HRESULT is signed and failures are negative, so it is cast to match the unsigned
    // hexadecimal constants.
    switch (static_cast<uint32_t>(result)) {
    case 0x8000FFFFu: return "Catastrophic Failure.";
    case 0x8007000Eu: return "Ran out of memory.";
    case 0x80004003u: return "The address in pPictDesc or ppvObj is not valid. For example, it may be NULL.";
    case 0x80000003u: return "One or more arguments are invalid.";
    case 0x80004002u: return "The object does not support the interface specified in riid.";
    default: return "Unknown Error.";
    }
}

} // namespace

gdi::PicturePtr CreateOlePicture(gdi::HANDLE hHandle, int32_t PictureType, gdi::HPALETTE hPalette,
                                 int32_t VerticalExtent, int32_t HorizontalExtent, int32_t &Return_ErrNum,
                                 std::string &Return_ErrDesc)
{
    Return_ErrNum = 0;
    Return_ErrDesc.clear();
    if (hHandle == 0) {
        Return_ErrNum = -1;
        Return_ErrDesc = "Invalid bitmap handle";
        return nullptr;
    }
    if (PictureType == gdi::PICTYPE_NONE) {
        Return_ErrNum = -1;
        Return_ErrDesc = "Invalid picture type specified.";
        return nullptr;
    }
    // Only metafiles use the extents; for the other types they are ignored and may hold anything.
    if (PictureType == gdi::PICTYPE_METAFILE && (VerticalExtent == -1 || HorizontalExtent == -1)) {
        Return_ErrNum = -1;
        Return_ErrDesc = "Invalid metafile dimentions specified.";
        return nullptr;
    }
    gdi::PICTDESC description;
    description.picType = static_cast<gdi::UINT>(PictureType);
    switch (PictureType) {
    case gdi::PICTYPE_BITMAP:
        description.bmp.hbitmap = hHandle;
        description.bmp.hpal = hPalette;
        break;
    case gdi::PICTYPE_METAFILE:
        description.wmf.hmeta = hHandle;
        // The parameters come vertical first while the structure has horizontal first, so take
        // care not to swap them in a call or here.
        description.wmf.xExt = HorizontalExtent;
        description.wmf.yExt = VerticalExtent;
        break;
    case gdi::PICTYPE_ICON:
        description.icon.hicon = hHandle;
        break;
    case gdi::PICTYPE_ENHMETAFILE:
        description.emf.hemf = hHandle;
        break;
    default:
        return nullptr;
    }
    gdi::PicturePtr picture;
    // The `true` passes ownership: the picture destroys the handle when it is itself destroyed, so
    // after success the caller must not delete the handle.
    const gdi::HRESULT result = gdi::OleCreatePictureIndirect(&description, true, &picture);
    if (result != gdi::S_OK) {
        // The number is the HRESULT as a signed value, so running out of memory (0x8007000E) is
        // reported as -2147024882. The argument checks above use -1 instead.
        Return_ErrNum = result;
        Return_ErrDesc = pictureErrorText(result);
        return nullptr;
    }
    return picture;
}

} // namespace modBitmap_Adv
