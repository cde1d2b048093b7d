// Colour-depth copies: each makes a new image at another depth and leaves its input unchanged.
#include "cVeldora.h"

#include "FreeImageApi.h"
#include "ScopedImage.h"
#include "modFreeImage3_Class.h"

using namespace modFreeImage3_Class;
namespace fi = veldora::fi;
using veldora::ScopedImage;

namespace {

// The frame shared by the depth copies: clear the text, check the handle, make the copy, and
// store the method's failure text (keep) when no copy resulted.
template <typename MakeCopy>
bool depthCopy(ImageHandle hIMG, ImageHandle &Return_hIMG, const char *failureText, MakeCopy makeCopy)
{
    // The stored text is cleared first, so a text left by an earlier call cannot be taken for the
    // outcome of this one.
    LastError_Set("", false);
    // The output is zeroed before hIMG is looked at. hIMG is taken by value, so this does no harm
    // to it even when a caller passes one variable for both; the image the output named before is
    // not unloaded here.
    Return_hIMG = 0;
    if (hIMG == 0) {
        LastError_Set("Specified image is invalid", false);
        return false;
    }
    // makeCopy reports failure with a null pointer, which must come out of fi::handle as 0 for the
    // test below to see it.
    Return_hIMG = fi::handle(makeCopy(fi::bitmap(hIMG)));
    if (Return_hIMG != 0)
        return true;
    // This also runs after through24Bits has stored a text of its own, and it passes true where
    // the other calls in this function pass false.
    LastError_Set(failureText, true);
    return false;
}

// A copy made from a 24-bit version of the image; the 24-bit copy is unloaded again.
template <typename Step> FIBITMAP *through24Bits(FIBITMAP *image, const char *failureText, Step step)
{
    // The 24-bit copy lives until this function returns, so step must hand back a new image and
    // not the one it was given.
    ScopedImage colour(fi::ConvertTo24Bits(image));
    if (!colour) {
        LastError_Set(failureText, false);
        return nullptr;
    }
    return step(colour.get());
}

} // namespace

bool cVeldora::Convert_To32bit(ImageHandle hIMG, ImageHandle &Return_hIMG)
{
    return depthCopy(hIMG, Return_hIMG, "Failed to successfully create the new 32-bit image", fi::ConvertTo32Bits);
}

bool cVeldora::Convert_To24bit(ImageHandle hIMG, ImageHandle &Return_hIMG)
{
    return depthCopy(hIMG, Return_hIMG, "Failed to successfully create the new 24-bit image", fi::ConvertTo24Bits);
}

bool cVeldora::Convert_To16bit(ImageHandle hIMG, ImageHandle &Return_hIMG, bool blnUse_565_Format)
{
    // The choice is between two packings of a 16-bit pixel: 5-6-5 gives green 6 bits, 5-5-5 gives
    // each colour 5 and leaves one bit over.
    return depthCopy(hIMG, Return_hIMG, "Failed to successfully create the new 16-bit image",
                     blnUse_565_Format ? fi::ConvertTo16Bits565 : fi::ConvertTo16Bits555);
}

bool cVeldora::Convert_To08bit(ImageHandle hIMG, ImageHandle &Return_hIMG, int32_t ColorOptions)
{
    // Option 1 accepts 8-bit input alone. A zero handle skips this block, so its depth is not
    // asked for and depthCopy reports it as invalid.
    if (ColorOptions == 1 && hIMG != 0) {
        const unsigned bpp = fi::GetBPP(fi::bitmap(hIMG));
        if (bpp != 8) {
            // This branch returns before depthCopy is reached, so it clears the text and the
            // output itself. A 24-bit image, for example, ends with "The specified image was
            // 24-bit".
            LastError_Set("", false);
            Return_hIMG = 0;
            LastError_Set("Only 8-bit images can be palletised.  The specified image was " + std::to_string(bpp) +
                              "-bit",
                          false);
            return false;
        }
    }
    return depthCopy(hIMG, Return_hIMG, "Failed to successfully create the new 256 color image",
                     [ColorOptions](FIBITMAP *image) -> FIBITMAP * {
                         const unsigned bpp = fi::GetBPP(image);
                         switch (ColorOptions) {
                         case 1:
                             // The check above has turned away other depths, so the input here is
                             // 8-bit already.
                             return fi::ConvertTo8Bits(image);
                         case 2:
                             // These depths store colours directly and can be turned grey in one
                             // step. Images of 8 bits or fewer hold palette indexes, so they go
                             // through 24 bits first; otherwise an 8-bit colour image would
                             // already have the wanted depth and could keep its colours.
                             if (bpp == 16 || bpp == 24 || bpp == 32)
                                 return fi::ConvertTo8Bits(image);
                             return through24Bits(image, "Failed to convert the image to 24-bit in order to grayscale it",
                                                  fi::ConvertTo8Bits);
                         case 3:
                         case 4: {
                             // Options 3 and 4 differ in the quantizer alone, Wu for 3 and
                             // NeuQuant for 4. Either way it is given a 24-bit image.
                             const int quantizer = ColorOptions == 3 ? FIQ_WUQUANT : FIQ_NNQUANT;
                             auto quantize = [quantizer](FIBITMAP *colour) { return fi::ColorQuantize(colour, quantizer); };
                             if (bpp == 24)
                                 return quantize(image);
                             return through24Bits(image, "Failed to convert the image to 24-bit in order to quantize it",
                                                  quantize);
                         }
                         default:
                             // An unknown option makes no image, so depthCopy stores the "256
                             // color" failure text and returns false.
                             return nullptr;
                         }
                     });
}

bool cVeldora::Convert_To01bit(ImageHandle hIMG, ImageHandle &Return_hIMG, int32_t ColorOptions,
                               uint8_t ThreashholdValue)
{
    return depthCopy(hIMG, Return_hIMG, "Failed to successfully create the new monochrome image",
                     [ColorOptions, ThreashholdValue](FIBITMAP *image) -> FIBITMAP * {
                         switch (ColorOptions) {
                         // Option 1 is the one that reads ThreashholdValue. With 128, a grey level
                         // of 127 becomes black and 128 becomes white; the dithering options below
                         // take no threshold.
                         case 1: return fi::Threshold(image, ThreashholdValue);
                         case 2: return fi::Dither(image, FID_FS);
                         case 3: return fi::Dither(image, FID_BAYER8x8);
                         case 4: return fi::Dither(image, FID_CLUSTER6x6);
                         default: return nullptr;
                         }
                     });
}
