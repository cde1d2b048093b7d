// The effects of the GDI module and the text methods: each takes the image into a GDI bitmap,
// runs the module procedure and brings its new bitmap back as a new image. The caller's image is
// replaced only once the new one exists, so a failing effect leaves it in place.
#include "cVeldora.h"

#include "modBitmap_Adv_Effects.h"
#include "modBitmap_Adv_Text.h"
#include "modFreeImage3_Class.h"
#include "modFreeImage3_Gdi.h"

using namespace modFreeImage3_Class;

namespace {

// Runs GDI bitmap procedures on FreeImage images. Each effect method checks the handle, wraps its
// parameters in a lambda and passes it to runGdiEffect, which makes the image 32-bit, converts it
// to a bitmap, calls the lambda and swaps the handle. Effect_TextToImage starts without an image
// and joins the path only at bitmapToNewImage. The handle is passed by reference throughout, so
// after a successful effect callers must use the new value, as the old image has been unloaded.
const char kEffectFailed[] = "Failed to apply the specified effect on the image";
const char kBackFailed[] = "Failed to convert BITMAP to IMAGE";

// Returns false so that a method can store the text and leave in one return statement.
bool invalidImage()
{
    LastError_Set("Specified image is invalid", false);
    return false;
}

// Brings a new bitmap back as a new image and deletes the bitmap; false with the failure text.
bool bitmapToNewImage(gdi::HBITMAP &made, ImageHandle &Return_hIMG)
{
    const bool ok = FreeImage_Convert_BMP_to_FI(made, Return_hIMG);
    // Deleted whether or not the conversion worked, so this function takes over the bitmap and
    // callers must not use or delete it afterwards.
    Bitmap_Delete(made);
    if (!ok)
        LastError_Set(kBackFailed, true);
    return ok;
}

// The wrapper around a GDI effect (source bitmap, out: new bitmap) -> bool. The caller has
// checked the handle.
template <typename Effect>
bool runGdiEffect(ImageHandle &hIMG, bool (*makeImage32bit)(ImageHandle &), Effect effect)
{
    // Takes the handle by reference and may change it, so everything below has to work with hIMG
    // as it stands after this call.
    if (!makeImage32bit(hIMG))
        return false;
    gdi::HBITMAP source = 0;
    if (!FreeImage_Convert_FI_to_BMP(hIMG, source)) {
        LastError_Set("Failed to successfully convert IMAGE to BITMAP", true);
        return false;
    }
    // Starts at 0 so that the failure branch hands Bitmap_Delete a defined value even when the
    // effect never set it.
    gdi::HBITMAP made = 0;
    const bool applied = effect(source, made);
    // The source is only input to the effect. Deleting it before looking at the result covers
    // success and failure with one call.
    Bitmap_Delete(source);
    if (!applied) {
        // An effect may fail after creating its output, so that bitmap is cleaned up here too.
        Bitmap_Delete(made);
        LastError_Set(kEffectFailed, true);
        return false;
    }
    ImageHandle fresh = 0;
    if (!bitmapToNewImage(made, fresh))
        return false;
    // Order matters: the old image goes only after the new one has been made, and it must be
    // unloaded before hIMG is overwritten, or its handle would be lost.
    FreeImage_UnloadImage(hIMG);
    hIMG = fresh;
    return true;
}

} // namespace

bool cVeldora::Effect_OverlayText(ImageHandle &hIMG, const std::string &strText, int32_t lngTextLoc_Top,
                                  int32_t lngTextLoc_Left, int32_t lngTextLoc_Bottom, int32_t lngTextLoc_Right,
                                  int32_t HorzAlignment, int32_t VertAlignment, bool blnSingleLine, bool blnWordBreak,
                                  bool blnClipText, const std::string &fontName, int32_t FontSize, bool FontBold,
                                  bool FontItalic, bool FontUnderline, bool FontStrikethru, int32_t TextBackColor,
                                  int32_t TextForeColor, int32_t TextRotation, int32_t TabSize,
                                  float MultilineAdjustment)
{
    if (!IsValidImage(hIMG))
        return invalidImage();
    // The parameters come as top, left, bottom, right, but RECT is filled as left, top, right,
    // bottom. Top 10, left 20, bottom 60, right 200 becomes {20, 10, 200, 60}.
    gdi::RECT rect{lngTextLoc_Left, lngTextLoc_Top, lngTextLoc_Right, lngTextLoc_Bottom};
    return runGdiEffect(hIMG, &MakeImage32bit, [&](gdi::HBITMAP source, gdi::HBITMAP &made) {
        return modBitmap_Adv::Bitmap_OverlayText(source, made, strText, rect, HorzAlignment, VertAlignment,
                                                 blnSingleLine, blnWordBreak, blnClipText, fontName, FontSize,
                                                 FontBold, FontItalic, FontUnderline, FontStrikethru, TextBackColor,
                                                 TextForeColor, TextRotation, TabSize, MultilineAdjustment);
    });
}

bool cVeldora::Effect_Blur(ImageHandle &hIMG, bool ApplyExtraBlur)
{
    if (!IsValidImage(hIMG))
        return invalidImage();
    // Capturing by reference is enough here and in the other effects, because runGdiEffect calls
    // the lambda before it returns.
    return runGdiEffect(hIMG, &MakeImage32bit, [&](gdi::HBITMAP source, gdi::HBITMAP &made) {
        return modBitmap_Adv::Bitmap_Blur(source, made, ApplyExtraBlur);
    });
}

bool cVeldora::Effect_Distort(ImageHandle &hIMG)
{
    if (!IsValidImage(hIMG))
        return invalidImage();
    // Needs no capture, as this effect has no settings beyond the two bitmaps.
    return runGdiEffect(hIMG, &MakeImage32bit, [](gdi::HBITMAP source, gdi::HBITMAP &made) {
        return modBitmap_Adv::Bitmap_Distort(source, made);
    });
}

bool cVeldora::Effect_Emboss(ImageHandle &hIMG, bool blnMoreEmboss, bool blnGrayscale)
{
    if (!IsValidImage(hIMG))
        return invalidImage();
    return runGdiEffect(hIMG, &MakeImage32bit, [&](gdi::HBITMAP source, gdi::HBITMAP &made) {
        return modBitmap_Adv::Bitmap_Emboss(source, made, blnMoreEmboss, blnGrayscale);
    });
}

bool cVeldora::Effect_Etch(ImageHandle &hIMG, bool blnMoreEtch, bool blnGrayscale)
{
    if (!IsValidImage(hIMG))
        return invalidImage();
    return runGdiEffect(hIMG, &MakeImage32bit, [&](gdi::HBITMAP source, gdi::HBITMAP &made) {
        return modBitmap_Adv::Bitmap_Etch(source, made, blnMoreEtch, blnGrayscale);
    });
}

bool cVeldora::Effect_RGB_Filter(ImageHandle &hIMG, float Percent_Red, float Percent_Green, float Percent_Blue)
{
    if (!IsValidImage(hIMG))
        return invalidImage();
    // The three percentages go on as given; neither their range nor their sum is checked at this
    // level.
    return runGdiEffect(hIMG, &MakeImage32bit, [&](gdi::HBITMAP source, gdi::HBITMAP &made) {
        return modBitmap_Adv::Bitmap_RGBFilter(source, made, Percent_Red, Percent_Green, Percent_Blue);
    });
}

// The unsigned byte type limits the value to 0 to 255; there is no further limit to 100 here.
bool cVeldora::Effect_Mosaic(ImageHandle &hIMG, uint8_t MosaicPercent)
{
    if (!IsValidImage(hIMG))
        return invalidImage();
    return runGdiEffect(hIMG, &MakeImage32bit, [&](gdi::HBITMAP source, gdi::HBITMAP &made) {
        return modBitmap_Adv::Bitmap_Mosaic(source, made, MosaicPercent);
    });
}

bool cVeldora::Effect_Motion(ImageHandle &hIMG, bool blnLeftRightMotion)
{
    if (!IsValidImage(hIMG))
        return invalidImage();
    return runGdiEffect(hIMG, &MakeImage32bit, [&](gdi::HBITMAP source, gdi::HBITMAP &made) {
        return modBitmap_Adv::Bitmap_Motion(source, made, blnLeftRightMotion);
    });
}

bool cVeldora::Effect_ReplaceColor(ImageHandle &hIMG, int32_t ColorToReplace, int32_t NewColor)
{
    if (!IsValidImage(hIMG))
        return invalidImage();
    // Both colours are passed on untranslated, so how they are interpreted is up to the module
    // procedure.
    return runGdiEffect(hIMG, &MakeImage32bit, [&](gdi::HBITMAP source, gdi::HBITMAP &made) {
        return modBitmap_Adv::Bitmap_ReplaceColor(source, made, ColorToReplace, NewColor);
    });
}

bool cVeldora::Effect_RGB_Swap(ImageHandle &hIMG, int32_t ColorSwapStyle)
{
    if (!IsValidImage(hIMG))
        return invalidImage();
    return runGdiEffect(hIMG, &MakeImage32bit, [&](gdi::HBITMAP source, gdi::HBITMAP &made) {
        return modBitmap_Adv::Bitmap_RGBSwap(source, made, ColorSwapStyle);
    });
}

bool cVeldora::Effect_Sharpen(ImageHandle &hIMG, bool blnMoreSharpen)
{
    if (!IsValidImage(hIMG))
        return invalidImage();
    return runGdiEffect(hIMG, &MakeImage32bit, [&](gdi::HBITMAP source, gdi::HBITMAP &made) {
        return modBitmap_Adv::Bitmap_Sharpen(source, made, blnMoreSharpen);
    });
}

bool cVeldora::Effect_TextToImage(const std::string &strText, int32_t lngBitmapWidth, int32_t lngBitmapHeight,
                                  ImageHandle &Return_hIMG, int32_t HorzAlignment, int32_t VertAlignment,
                                  bool blnSingleLine, bool blnWordBreak, bool blnClipText, const std::string &fontName,
                                  int32_t FontSize, bool FontBold, bool FontItalic, bool FontUnderline,
                                  bool FontStrikethru, int32_t TextBackColor, int32_t TextForeColor,
                                  int32_t TextRotation, int32_t TabSize, int32_t OffsetX, int32_t OffsetY,
                                  float MultilineAdjustment)
{
    // Cleared first, so the caller does not keep an old handle when the text bitmap cannot be
    // made. There is no input image to check or unload.
    Return_hIMG = 0;
    gdi::HBITMAP made = 0;
    if (!TextToBitmap(strText, lngBitmapWidth, lngBitmapHeight, made, HorzAlignment, VertAlignment, blnSingleLine,
                      blnWordBreak, blnClipText, fontName, FontSize, FontBold, FontItalic, FontUnderline,
                      FontStrikethru, TextBackColor, TextForeColor, TextRotation, TabSize, OffsetX, OffsetY,
                      MultilineAdjustment)) {
        // Failure here is handled as in runGdiEffect: any bitmap already made is deleted, and the
        // same effect text is stored.
        Bitmap_Delete(made);
        LastError_Set(kEffectFailed, true);
        return false;
    }
    // From here bitmapToNewImage owns the bitmap, and on success the caller receives a new image
    // that it has to unload.
    return bitmapToNewImage(made, Return_hIMG);
}
