// The image library's GDI module: memory device contexts, bitmap descriptions and pixel
// arrays, icon bitmaps, copies of GDI images, picture objects made from GDI handles, and the
// colour arithmetic behind the Color_ methods. Nothing here touches FreeImage or the
// last-error text: failures are reported by the results.
#pragma once

#include "gdi/gdi.h"
#include "gdi/picture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace modBitmap_Adv {

// --- memory device contexts ---
// A memory DC compatible with the screen; 0 on failure.
gdi::HDC CreateMemoryDC();
// Selects `previousObject` (when not 0) back into the DC and deletes the object that comes out,
// then deletes the DC. Both variables become 0 on success; false for a zero DC.
bool DeleteMemoryDC(gdi::HDC &hDC, gdi::HGDIOBJ &previousObject);

// --- bitmap descriptions and pixels ---
// Height, width, bits per pixel, the size as a 24-bit DIB and the pixel pointer (DIB sections
// only). All outputs 0 on failure.
bool Bitmap_GetInfo(gdi::HBITMAP hBitmap, int32_t &Return_Height, int32_t &Return_Width, int16_t &Return_BPP,
                    double &Return_ByteSize, void *&Return_Bits);

// One element of a pixel array: blue, green, red, reserved (0).
struct PixelRecord {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;
};
// Element (x, y) at position x + y * width, y = 0 the top row.
bool Bitmap_GetPixelArray(gdi::HBITMAP hBitmap, std::vector<PixelRecord> &Return_Array, int32_t &Return_Width,
                          int32_t &Return_Height);
// The same with each pixel's GDI colour value.
bool Bitmap_GetPixelArrayEx(gdi::HBITMAP hBitmap, std::vector<int32_t> &Return_Array, int32_t &Return_Width,
                            int32_t &Return_Height);

// --- icons, copies and pictures ---
// The mask and colour bitmaps of an icon or cursor; the caller deletes both.
bool Icon_GetBitmaps(gdi::HICON hIcon, gdi::HBITMAP &Return_Mask, gdi::HBITMAP &Return_Color);
// A copy of a bitmap (0), icon (1), cursor (2) or enhanced metafile (3). A width or height of 0
// copies at the object's own size.
bool CopyGdiImage(gdi::HANDLE hImage, gdi::HANDLE &Return_Copy, uint32_t ImageType = 0, int32_t NewWidth = 0,
                  int32_t NewHeight = 0, bool blnMonochrome = false);
// A picture object that owns the handle; none on failure, with an error number and text.
gdi::PicturePtr CreateOlePicture(gdi::HANDLE hHandle, int32_t PictureType, gdi::HPALETTE hPalette,
                                 int32_t VerticalExtent, int32_t HorizontalExtent, int32_t &Return_ErrNum,
                                 std::string &Return_ErrDesc);

// --- colours (GDI colour values; OLE colours are translated first; -1 is failure) ---
int32_t BlendColors(int32_t lngColor1, int32_t lngColor2, uint8_t alpha);
int32_t GrayscaleColor(int32_t ColorToConvert, int32_t ExceptColor);
int32_t NegativeColor(int32_t ColorToConvert);
bool GetColorRGB(int32_t lngColor, uint8_t &Return_Red, uint8_t &Return_Green, uint8_t &Return_Blue);
int32_t TranslateColor(int32_t ColorToConvert, gdi::HPALETTE hPalette);

} // namespace modBitmap_Adv
