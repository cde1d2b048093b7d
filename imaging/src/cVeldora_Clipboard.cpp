// Images to and from the clipboard, as bitmaps.
#include "cVeldora.h"

#include "modBitmap_Adv.h"
#include "modBitmap_Adv_Clipboard.h"
#include "modFreeImage3_Class.h"
#include "modFreeImage3_Gdi.h"

using namespace modFreeImage3_Class;

bool cVeldora::Clipboard_Get(ImageHandle &Return_hIMG)
{
    // Cleared first, so the early returns below leave the caller with no image instead of an old
    // handle.
    Return_hIMG = 0;
    gdi::PicturePtr picture;
    // Success alone is not enough: the picture itself must also be there before its handle is
    // read.
    if (!modBitmap_Adv::Clipboard_GetPicture(picture) || !picture) {
        LastError_Set("Failed to get an image from the clipboard.  This is most likely because no image was in the "
                      "clipboard.",
                      false);
        return false;
    }
    // A picture can hold something other than a bitmap, and the conversion below takes only
    // bitmaps.
    if (gdi::GetObjectType(picture->Handle()) != gdi::OBJ_BITMAP) {
        LastError_Set("The image contained within the clipboard was invalid.  This is most likely due to the image "
                      "in the clipboard being a VECTOR based image when a RASTER based image was expected.",
                      false);
        return false;
    }
    const bool ok = Convert_BitmapToImage(picture->Handle(), Return_hIMG);
    if (!ok)
        LastError_Set("Failed to convert the image in the clipboard", false);
    return ok;
}

bool cVeldora::Clipboard_Set(ImageHandle hIMG)
{
    if (!IsValidImage(hIMG)) {
        LastError_Set("Specified image is invalid", false);
        return false;
    }
    gdi::HBITMAP bitmap = 0;
    if (!FreeImage_Convert_FI_to_BMP(hIMG, bitmap)) {
        LastError_Set("Failed to successfully convert image to BITMAP", true);
        return false;
    }
    int32_t number = 0;
    std::string text;
    // On failure, number and text carry the reason into the message below.
    const gdi::PicturePtr picture = modBitmap_Adv::CreateOlePicture(bitmap, gdi::PICTYPE_BITMAP, 0, -1, -1, number, text);
    if (!picture) {
        // Without a picture to hold it, the bitmap still belongs to this method and must be
        // deleted here. Once the picture exists, the bitmap is left alone because the picture
        // refers to it.
        Bitmap_Delete(bitmap);
        LastError_Set("[CreateOlePicture] (" + std::to_string(number) + ") " + text, false);
        return false;
    }
    return modBitmap_Adv::Clipboard_SetPicture(picture);
}
