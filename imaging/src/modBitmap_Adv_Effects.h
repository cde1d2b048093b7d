// The pixel effects of the image library's GDI module. Each reads a source GDI bitmap and hands
// out a new bitmap of the same size through its out-argument (which is cleared first with
// Bitmap_Delete, so a bitmap it held is deleted); the source is never changed. Results are true
// when the new bitmap was made; no error text is set here.
#pragma once

#include "gdi/gdi.h"

#include <cstdint>

namespace modBitmap_Adv {

// Progress notifications of the effects; they do nothing in this library.
void Bitmap_ProgressReset(gdi::HBITMAP hBitmap);
void Bitmap_ProgressStep(gdi::HBITMAP hBitmap, int32_t Current, int32_t Minimum, int32_t Maximum);

// Each channel averaged over the pixel and its four neighbours (eight with ApplyExtraBlur).
bool Bitmap_Blur(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, bool ApplyExtraBlur);
// Whole colour values averaged over the four neighbours; false for a one-pixel bitmap.
bool Bitmap_Distort(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap);
bool Bitmap_Emboss(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, bool blnMoreEmboss, bool blnGrayscale);
bool Bitmap_Etch(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, bool blnMoreEtch, bool blnGrayscale);
// Percentages from -100 to 100 raise (>= 0) or lower (< 0) each channel.
bool Bitmap_RGBFilter(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, float Percent_Red, float Percent_Green,
                      float Percent_Blue);
// MosaicPercent 1 to 100: the larger, the larger the blocks.
bool Bitmap_Mosaic(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, uint8_t MosaicPercent);
bool Bitmap_Motion(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, bool blnLeftRightMotion);
// Colours may be OLE colours.
bool Bitmap_ReplaceColor(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, int32_t ColorToReplace,
                         int32_t NewColor);
// Styles 0 (a copy) to 5 reorder the red, green and blue channels.
bool Bitmap_RGBSwap(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, int32_t ColorSwapStyle);
bool Bitmap_Sharpen(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, bool blnMoreSharpen);

} // namespace modBitmap_Adv
