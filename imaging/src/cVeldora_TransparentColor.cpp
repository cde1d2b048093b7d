// One colour of an image made transparent: a 32-bit copy with that colour at a chosen alpha
// replaces the caller's image.
#include "cVeldora.h"

#include "modFreeImage3_Class.h"
#include "modFreeImage3_Gdi.h"

using namespace modFreeImage3_Class;

bool cVeldora::Effect_SetTransparentColor(ImageHandle &hIMG, int32_t TransparentColor, uint8_t TransparencyLevel)
{
    if (!IsValidImage(hIMG)) {
        LastError_Set("Specified image is invalid", false);
        return false;
    }
    if (!MakeImage32bit(hIMG))
        return false;
    ImageHandle copy = 0;
    const bool ok = FreeImage_Effect_SetAlphaTransparency(hIMG, copy, TransparentColor, TransparencyLevel);
    if (!ok) {
        FreeImage_UnloadImage(copy);
        return false;
    }
    FreeImage_UnloadImage(hIMG);
    hIMG = copy;
    return true;
}
