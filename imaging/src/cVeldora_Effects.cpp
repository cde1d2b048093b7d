// Effects built on FreeImage's own operations. Most first make the image 32-bit in place; the
// caller's variable then holds the 32-bit copy even when the effect itself fails.
//
// Stretching, quarter turns and crops of an image whose depth is listed in operatesAtOwnDepth
// are done the other way round: on the image as it is, and only the result made 32-bit. For
// those depths the two orders give the same bytes (EffectOrderTest compares them), and the
// second spares the 32-bit copy of the whole picture. When that way fails, the effect runs again
// in the plain order, so failures look exactly as they always did.
#include "cVeldora.h"

#include "FreeImageApi.h"
#include "ScopedImage.h"
#include "modFreeImage3_Class.h"

#include <cmath>

using namespace modFreeImage3_Class;
namespace fi = veldora::fi;
using veldora::ScopedImage;

namespace {

// Puts a new image into the caller's variable, unloading the old one; false when there is none.
bool replaceWith(ImageHandle &hIMG, FIBITMAP *replacement)
{
    if (!replacement)
        return false;
    FreeImage_UnloadImage(hIMG);
    hIMG = fi::handle(replacement);
    return true;
}

// True when a stretch, quarter turn or crop of the image followed by the 32-bit conversion gives
// the same bytes as the 32-bit conversion followed by the operation: 24-bit pictures, and 8-bit
// ones with a colour palette or a black-to-white grey ramp. (FreeImage stretches a white-to-black
// 8-bit ramp, 1-bit pictures and 16-bit ones by other rules than their 32-bit copies, and turns
// coloured 1-bit pictures differently; the other depths are rare and keep the plain order.)
bool operatesAtOwnDepth(FIBITMAP *image)
{
    if (fi::GetImageType(image) != FIT_BITMAP)
        return false;
    switch (fi::GetBPP(image)) {
    case 24: return true;
    case 8: {
        const FREE_IMAGE_COLOR_TYPE type = fi::GetColorType(image);
        return type == FIC_PALETTE || type == FIC_MINISBLACK;
    }
    default: return false;
    }
}

// Runs the operation on the image as it is and puts the result, made 32-bit, into the caller's
// variable (clearing the last-error text first, as the 32-bit step does). False, with the
// caller's image untouched, when the image's depth is not one for it or a step fails.
template <typename Operation> bool operateThenMake32bit(ImageHandle &hIMG, Operation operation)
{
    if (hIMG == 0 || !operatesAtOwnDepth(fi::bitmap(hIMG)))
        return false;
    LastError_Set("", false);
    ScopedImage result(operation(fi::bitmap(hIMG)));
    if (!result)
        return false;
    if (fi::GetBPP(result.get()) != 32) {
        result = ScopedImage(fi::ConvertTo32Bits(result.get()));
        if (!result)
            return false;
    }
    return replaceWith(hIMG, result.release());
}

} // namespace

// The handle check and 32-bit step in front of most effects.
#define EFFECT_FRAME(hIMG)                                                                          \
    do {                                                                                            \
        if (!IsValidImage(hIMG)) {                                                                  \
            LastError_Set("Specified image is invalid", false);                                    \
            return false;                                                                           \
        }                                                                                           \
        if (!MakeImage32bit(hIMG))                                                                  \
            return false;                                                                           \
    } while (0)

bool cVeldora::Effect_AlterScreenResolution(ImageHandle &hIMG, int32_t lngResolutionX, int32_t lngResolutionY)
{
    EFFECT_FRAME(hIMG);
    const bool x = FreeImage_SetDotsPerMeterX(hIMG, lngResolutionX);
    const bool y = FreeImage_SetDotsPerMeterY(hIMG, lngResolutionY);
    return x && y;
}

bool cVeldora::Effect_Brightness(ImageHandle &hIMG, int32_t Percentage)
{
    EFFECT_FRAME(hIMG);
    return fi::AdjustBrightness(fi::bitmap(hIMG), Percentage);
}

bool cVeldora::Effect_Contrast(ImageHandle &hIMG, int32_t Percentage)
{
    EFFECT_FRAME(hIMG);
    return fi::AdjustContrast(fi::bitmap(hIMG), Percentage);
}

bool cVeldora::Effect_Flip(ImageHandle &hIMG, int32_t FlipStyle)
{
    EFFECT_FRAME(hIMG);
    FIBITMAP *image = fi::bitmap(hIMG);
    switch (FlipStyle) {
    case 1: return fi::FlipHorizontal(image);
    case 2: return fi::FlipVertical(image);
    case 3: return fi::FlipHorizontal(image) && fi::FlipVertical(image);
    default: return false;
    }
}

bool cVeldora::Effect_Gamma(ImageHandle &hIMG, double GammaLevel)
{
    EFFECT_FRAME(hIMG);
    if (std::isnan(GammaLevel) || GammaLevel < 0.01)
        GammaLevel = 0.01;
    else if (GammaLevel > 10)
        GammaLevel = 10;
    return fi::AdjustGamma(fi::bitmap(hIMG), GammaLevel);
}

bool cVeldora::Effect_Grayscale(ImageHandle &hIMG)
{
    if (!IsValidImage(hIMG)) {
        LastError_Set("Specified image is invalid", false);
        return false;
    }
    FIBITMAP *image = fi::bitmap(hIMG);
    const unsigned bpp = fi::GetBPP(image);
    ScopedImage grey;
    if (bpp == 16 || bpp == 24 || bpp == 32) {
        grey = ScopedImage(fi::ConvertTo8Bits(image));
    } else {
        ScopedImage colour(fi::ConvertTo24Bits(image));
        grey = ScopedImage(fi::ConvertTo8Bits(colour.get()));
    }
    if (!grey)
        return false;
    // The caller keeps its image when the last conversion fails.
    return replaceWith(hIMG, fi::ConvertTo32Bits(grey.get()));
}

bool cVeldora::Effect_Invert(ImageHandle &hIMG)
{
    EFFECT_FRAME(hIMG);
    return fi::Invert(fi::bitmap(hIMG));
}

bool cVeldora::Effect_Resize(ImageHandle &hIMG, int32_t NewWidth, int32_t NewHeight, int32_t ResizeOption)
{
    const int filter = ResizeOption == 1 ? FILTER_BILINEAR : ResizeOption == 2 ? FILTER_BSPLINE : FILTER_LANCZOS3;
    NewWidth = std::max(NewWidth, 1);
    NewHeight = std::max(NewHeight, 1);
    if (fi::dimensionsAcceptable(NewWidth, NewHeight, 32) &&
        operateThenMake32bit(hIMG, [&](FIBITMAP *image) { return fi::Rescale(image, NewWidth, NewHeight, filter); }))
        return true;
    EFFECT_FRAME(hIMG);
    if (!fi::dimensionsAcceptable(NewWidth, NewHeight, fi::GetBPP(fi::bitmap(hIMG)))) {
        LastError_Set("Invalid image dimentions specified", false);
        return false;
    }
    return replaceWith(hIMG, fi::Rescale(fi::bitmap(hIMG), NewWidth, NewHeight, filter));
}

bool cVeldora::Effect_Rotate90(ImageHandle &hIMG, int32_t RotationAngle)
{
    int turn = 0;
    if (RotationAngle >= 45 && RotationAngle <= 105)
        turn = 90;
    else if (RotationAngle >= 106 && RotationAngle <= 195)
        turn = 180;
    else if (RotationAngle >= 196 && RotationAngle <= 285)
        turn = 270;
    if (turn == 0)
        return MakeImage32bit(hIMG);
    if (operateThenMake32bit(hIMG, [turn](FIBITMAP *image) { return fi::Rotate(image, turn); }))
        return true;
    EFFECT_FRAME(hIMG);
    return replaceWith(hIMG, fi::Rotate(fi::bitmap(hIMG), turn));
}

bool cVeldora::Effect_RotateAny(ImageHandle &hIMG, double RotationAngle, double *RotationAxis_X,
                                double *RotationAxis_Y, bool MirrorBackground)
{
    if (std::isnan(RotationAngle) || RotationAngle < 0 || RotationAngle > 360)
        RotationAngle = 0;
    if (RotationAngle == 0 || RotationAngle == 360)
        return MakeImage32bit(hIMG);
    double axisX = RotationAxis_X ? *RotationAxis_X : -1.0;
    double axisY = RotationAxis_Y ? *RotationAxis_Y : -1.0;
    if (axisX == -1.0)
        axisX = fi::GetWidth(fi::bitmap(hIMG)) / 2.0;
    if (axisY == -1.0)
        axisY = fi::GetHeight(fi::bitmap(hIMG)) / 2.0;
    if (RotationAxis_X)
        *RotationAxis_X = axisX;
    if (RotationAxis_Y)
        *RotationAxis_Y = axisY;
    EFFECT_FRAME(hIMG);
    return replaceWith(hIMG, fi::RotateEx(fi::bitmap(hIMG), RotationAngle, 0, 0, axisX, axisY, !MirrorBackground));
}

namespace {

// Makes the mask the image's alpha channel and marks the image transparent.
bool useAsAlpha(FIBITMAP *image, FIBITMAP *mask)
{
    if (!fi::SetChannel(image, mask, FICC_ALPHA))
        return false;
    fi::SetTransparent(image, true);
    return true;
}

} // namespace

bool cVeldora::Effect_SetTransparencyFromLuminence(ImageHandle &hIMG, bool blnWhiteIsTransparent)
{
    EFFECT_FRAME(hIMG);
    FIBITMAP *image = fi::bitmap(hIMG);
    if (!blnWhiteIsTransparent) {
        ScopedImage mask(fi::ConvertTo8Bits(image));
        return mask && useAsAlpha(image, mask.get());
    }
    if (!fi::Invert(image))
        return false;
    ScopedImage mask(fi::ConvertTo8Bits(image));
    if (!fi::Invert(image))
        return false;
    return mask && useAsAlpha(image, mask.get());
}

bool cVeldora::Effect_SetAlphaChannel(ImageHandle &hIMG, ImageHandle hIMG_8bit_Mask, int32_t ColorChannel)
{
    if (!IsValidImage(hIMG)) {
        LastError_Set("Specified image is invalid", false);
        return false;
    }
    if (!IsValidImage(hIMG_8bit_Mask)) {
        LastError_Set("Specified MASK image is invalid", false);
        return false;
    }
    FIBITMAP *mask = fi::bitmap(hIMG_8bit_Mask);
    if (fi::GetWidth(fi::bitmap(hIMG)) != fi::GetWidth(mask) || fi::GetHeight(fi::bitmap(hIMG)) != fi::GetHeight(mask)) {
        LastError_Set("The dimentions of the MASK image differ from those of the main image", false);
        return false;
    }
    // A mask of another depth is used through an 8-bit grey copy of it.
    ScopedImage greyMask;
    if (fi::GetBPP(mask) != 8) {
        ImageHandle copy = fi::handle(fi::Clone(mask));
        if (copy == 0 || !Effect_Grayscale(copy)) {
            FreeImage_UnloadImage(copy);
            return false;
        }
        greyMask = ScopedImage(fi::ConvertTo8Bits(fi::bitmap(copy)));
        FreeImage_UnloadImage(copy);
        if (!greyMask)
            return false;
        mask = greyMask.get();
    }
    if (!MakeImage32bit(hIMG))
        return false;
    FIBITMAP *image = fi::bitmap(hIMG);
    if (!fi::SetChannel(image, mask, ColorChannel))
        return false;
    if (ColorChannel == FICC_ALPHA)
        fi::SetTransparent(image, true);
    return true;
}

bool cVeldora::Effect_Zoom(ImageHandle &hIMG, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom)
{
    if (operateThenMake32bit(hIMG, [&](FIBITMAP *image) { return fi::Copy(image, Left, Top, Right, Bottom); }))
        return true;
    EFFECT_FRAME(hIMG);
    return replaceWith(hIMG, fi::Copy(fi::bitmap(hIMG), Left, Top, Right, Bottom));
}

bool cVeldora::Effect_OverlayPicture(ImageHandle &hIMG_Destination, ImageHandle hIMG_Source, int32_t Left,
                                     int32_t Top, uint8_t alphablend)
{
    if (!IsValidImage(hIMG_Source)) {
        LastError_Set("Specified source image is invalid", false);
        return false;
    }
    if (!IsValidImage(hIMG_Destination)) {
        LastError_Set("Specified destination image is invalid", false);
        return false;
    }
    if (!MakeImage32bit(hIMG_Destination))
        return false;
    FIBITMAP *destination = fi::bitmap(hIMG_Destination);
    FIBITMAP *source = fi::bitmap(hIMG_Source);
    const int level = alphablend == 255 ? 256 : alphablend;
    const int64_t destWidth = fi::GetWidth(destination), destHeight = fi::GetHeight(destination);
    const int64_t srcWidth = fi::GetWidth(source), srcHeight = fi::GetHeight(source);
    int64_t top = Top, left = Left;
    if (top + srcHeight > destHeight)
        top = destHeight - srcHeight;
    if (left + srcWidth > destWidth)
        left = destWidth - srcWidth;
    if (top < INT32_MIN || left < INT32_MIN)
        return false;
    return fi::Paste(destination, source, static_cast<int>(left), static_cast<int>(top), level);
}
