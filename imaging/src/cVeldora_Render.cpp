// Drawing images on device contexts: each method hands its arguments to the module's drawing
// procedure, which clears and sets the last-error text itself.
#include "cVeldora.h"

#include "modFreeImage3_Gdi.h"

bool cVeldora::Render_Normal(ImageHandle hIMG, gdi::HDC hDC, int32_t Dest_X, int32_t Dest_Y, int32_t Dest_Width,
                             int32_t Dest_Height, int32_t Src_X, int32_t Src_Y, int32_t Src_Width, int32_t Src_Height,
                             uint32_t RasterOperation)
{
    return modFreeImage3_Class::FreeImage_Render_FI(hIMG, hDC, Dest_X, Dest_Y, Dest_Width, Dest_Height, Src_X, Src_Y,
                                                    Src_Width, Src_Height, RasterOperation);
}

bool cVeldora::Render_Transparent(ImageHandle hIMG, gdi::HDC hDC, int32_t Dest_X, int32_t Dest_Y,
                                  uint8_t TransparencyLevel)
{
    return modFreeImage3_Class::FreeImage_Render_Transparent(hIMG, hDC, Dest_X, Dest_Y, TransparencyLevel);
}

bool cVeldora::Render_Alpha(ImageHandle hIMG, gdi::HDC hDC, int32_t Dest_X, int32_t Dest_Y)
{
    return modFreeImage3_Class::FreeImage_Render_Alpha(hIMG, hDC, Dest_X, Dest_Y);
}
