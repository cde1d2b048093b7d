// The GDI half of the binding module: conversions between FreeImage bitmaps and GDI bitmaps,
// DIB sections, one colour to a chosen alpha, the Windows error text, colour translation and
// blending, text extents, and drawing FreeImage bitmaps on device contexts. Like the rest of
// the module, the procedures never throw; they return a result and leave a text in the
// last-error store that begins with their own name in square brackets.
#pragma once

#include "cVeldora.h"

#include "gdi/gdi.h"

#include <cstdint>
#include <string>

namespace modFreeImage3_Class {

// --- conversions between FreeImage and GDI bitmaps ---
// A new bitmap in the screen's format; the caller deletes it. Images whose pixels GDI cannot
// read as they are (16 bits per channel, floating point, 16-bit 565) go through a 32-bit copy.
bool FreeImage_Convert_FI_to_BMP(ImageHandle hIMG, gdi::HBITMAP &Return_hBITMAP);
// A new 32-bit image of the bitmap, every pixel opaque (alpha 255); the caller unloads it.
bool FreeImage_Convert_BMP_to_FI(gdi::HBITMAP hBITMAP, ImageHandle &Return_hIMG);

// A 32-bit copy whose pixels of the colour get alpha `TransparencyLevel` and all others 255,
// marked transparent. The copy is handed out at once and stays the caller's on later failures.
bool FreeImage_Effect_SetAlphaTransparency(ImageHandle hIMG, ImageHandle &Return_hIMG, int32_t TransparentColor,
                                           uint8_t TransparencyLevel);

// --- errors and colours ---
// The text of a GDI error number (0: the layer's last error). False when there is no error.
bool ApiError_GetText(uint32_t ErrorNumber, uint32_t &Return_ErrorNumber, std::string &Return_ErrorText);
// alpha parts of colour 1 and 255 - alpha parts of colour 2, -1 on failure. Unless the colours
// are plain they are translated from OLE colours first.
int32_t AlphaBlendColors(int32_t Color1, int32_t Color2, uint8_t alpha, bool ColorsArePlain);
// The GDI colour of an OLE colour, -1 when it cannot be translated.
int32_t OleColorToRGB(int32_t OleColor, gdi::HPALETTE hPalette);

// --- GDI bitmaps ---
// Deletes the handle when it is a bitmap; the variable becomes 0 in any case.
void Bitmap_Delete(gdi::HBITMAP &hBitmap);
// A new screen-compatible copy of a DIB section (or any bitmap); 0 on failure.
gdi::HBITMAP DIB_ToBitmap(gdi::HBITMAP hDIB, bool blnInvert);
// A new bottom-up 24-bit DIB section holding the bitmap; 0 on failure.
gdi::HBITMAP Bitmap_ToDIB(gdi::HBITMAP hBitmap, bool blnInvert);
// Extent of a text in the DC's font; 0 on failure or for an empty text.
int32_t Text_GetWidth(gdi::HDC hDC, const std::string &strText);
int32_t Text_GetHeight(gdi::HDC hDC, const std::string &strText);

// --- drawing on device contexts ---
bool FreeImage_Render_FI(ImageHandle hIMG, gdi::HDC hDC, int32_t Dest_X, int32_t Dest_Y, int32_t Dest_Width,
                         int32_t Dest_Height, int32_t Src_X, int32_t Src_Y, int32_t Src_Width, int32_t Src_Height,
                         uint32_t RasterOperation);
bool FreeImage_Render_Transparent(ImageHandle hIMG, gdi::HDC hDC, int32_t Dest_X, int32_t Dest_Y,
                                  uint8_t TransparencyLevel);
bool FreeImage_Render_Alpha(ImageHandle hIMG, gdi::HDC hDC, int32_t Dest_X, int32_t Dest_Y);

} // namespace modFreeImage3_Class
