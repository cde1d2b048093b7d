// Conversions between the kinds of handle the library deals in: images, GDI bitmaps, DIB
// sections and picture objects; and the release of GDI bitmaps.
#include "cVeldora.h"

#include "modBitmap_Adv.h"
#include "modFreeImage3_Class.h"
#include "modFreeImage3_Gdi.h"

using namespace modFreeImage3_Class;

namespace {

const char *const kBitmapMissing = "Specified Win32 GDI BITMAP object is missing or invalid";
const char *const kNoDib = "No DIB specified to convert";
const char *const kDibNotConverted = "Failed to successfully convert the specified DIB to a GDI BITMAP";
const char *const kImageMissing = "Specified image is missing or invalid";
const char *const kPictureMissing = "Specified StdPicture object is missing or invalid";

// Zero is turned down before GetObjectType is asked, and a handle to another kind of GDI object,
// such as a pen, fails the comparison.
bool isBitmap(gdi::HBITMAP handle) { return handle != 0 && gdi::GetObjectType(handle) == gdi::OBJ_BITMAP; }

// A picture that owns `bitmap`; on failure the bitmap is deleted and `prefix` + "(number) text"
// is stored.
bool makePicture(gdi::HBITMAP bitmap, gdi::PicturePtr &Return_Picture, const std::string &prefix)
{
    // The number and text are filled in by CreateOlePicture and read on failure alone. With number
    // 5, text "bad" and the prefix "[CreateOlePicture] ", the stored text is "[CreateOlePicture]
    // (5) bad".
    int32_t number = 0;
    std::string text;
    Return_Picture = modBitmap_Adv::CreateOlePicture(bitmap, gdi::PICTYPE_BITMAP, 0, -1, -1, number, text);
    if (Return_Picture)
        return true;
    // The callers pass their only handle to the bitmap and return straight afterwards, so without
    // this deletion a failed call would leak it.
    Bitmap_Delete(bitmap);
    LastError_Set(prefix + "(" + std::to_string(number) + ") " + text, false);
    return false;
}

// The bitmap inside a picture, without looking at the picture's kind.
gdi::HBITMAP pictureHandle(const gdi::PicturePtr &picture) { return picture ? picture->Handle() : 0; }

} // namespace

bool cVeldora::IO_DestroyBitmap(gdi::HBITMAP &hBITMAP)
{
    LastError_Set("", false);
    // An object of another kind is left alone, but the caller's variable is zeroed and the result
    // is true in either case. A second call with the zeroed variable deletes nothing.
    if (gdi::GetObjectType(hBITMAP) == gdi::OBJ_BITMAP)
        gdi::DeleteObject(hBITMAP);
    hBITMAP = 0;
    return true;
}

bool cVeldora::Convert_BitmapToDib(gdi::HBITMAP hBITMAP, gdi::HBITMAP &Return_DIB)
{
    LastError_Set("", false);
    Return_DIB = 0;
    if (hBITMAP == 0) {
        LastError_Set("No GDI BITMAP specified to convert", false);
        return false;
    }
    // A handle that is not zero but names no bitmap fails here with the text still empty, as
    // cleared above; zero has its own message.
    if (!isBitmap(hBITMAP))
        return false;
    Return_DIB = Bitmap_ToDIB(hBITMAP, false);
    if (Return_DIB == 0) {
        LastError_Set("Failed to successfully convert the Win32 BITMAP to a DIB", false);
        return false;
    }
    return true;
}

bool cVeldora::Convert_BitmapToImage(gdi::HBITMAP hBITMAP, ImageHandle &Return_hIMG)
{
    LastError_Set("", false);
    Return_hIMG = 0;
    if (!isBitmap(hBITMAP)) {
        LastError_Set(kBitmapMissing, false);
        return false;
    }
    // The result and any error text of the conversion are passed on as they are. The bitmap stays
    // the caller's to delete.
    return FreeImage_Convert_BMP_to_FI(hBITMAP, Return_hIMG);
}

bool cVeldora::Convert_BitmapToPicture(gdi::HBITMAP hBITMAP, gdi::PicturePtr &Return_Picture)
{
    LastError_Set("", false);
    Return_Picture.reset();
    if (!isBitmap(hBITMAP)) {
        LastError_Set(kBitmapMissing, false);
        return false;
    }
    // A picture owns the bitmap it is built on, so it gets a copy and the caller keeps hBITMAP.
    // From the makePicture call on, the copy belongs to the picture or has been deleted.
    gdi::HANDLE copy = 0;
    if (!modBitmap_Adv::CopyGdiImage(hBITMAP, copy, gdi::IMAGE_BITMAP, 0, 0, false)) {
        LastError_Set("Failed to successfully copy the specified Win32 BITMAP", false);
        return false;
    }
    return makePicture(copy, Return_Picture, "Failed to successfully convert the Win32 BITMAP to an StdPicture : ");
}

bool cVeldora::Convert_DibToBitmap(gdi::HBITMAP hDIB, gdi::HBITMAP &Return_hBITMAP)
{
    LastError_Set("", false);
    Return_hBITMAP = 0;
    if (hDIB == 0) {
        LastError_Set(kNoDib, false);
        return false;
    }
    Return_hBITMAP = DIB_ToBitmap(hDIB, false);
    if (Return_hBITMAP == 0) {
        LastError_Set(kDibNotConverted, false);
        return false;
    }
    return true;
}

bool cVeldora::Convert_DibToPicture(gdi::HBITMAP hDIB, gdi::PicturePtr &Return_Picture)
{
    LastError_Set("", false);
    Return_Picture.reset();
    if (hDIB == 0) {
        LastError_Set(kNoDib, false);
        return false;
    }
    // This bitmap is made for the picture alone, so no further copy is needed: makePicture hands
    // it over, or deletes it on failure.
    const gdi::HBITMAP bitmap = DIB_ToBitmap(hDIB, false);
    if (bitmap == 0) {
        LastError_Set(kDibNotConverted, false);
        return false;
    }
    return makePicture(bitmap, Return_Picture, "Failed to successfully convert the Win32 BITMAP to an StdPicture : ");
}

bool cVeldora::Convert_DibToImage(gdi::HBITMAP hDIB, ImageHandle &Return_hIMG)
{
    LastError_Set("", false);
    Return_hIMG = 0;
    if (hDIB == 0) {
        LastError_Set(kNoDib, false);
        return false;
    }
    gdi::HBITMAP bitmap = DIB_ToBitmap(hDIB, false);
    if (bitmap == 0) {
        LastError_Set(kDibNotConverted, false);
        return false;
    }
    // The result is kept in a variable so that the intermediate bitmap is deleted after success
    // and failure alike. The called method clears the text again and stores its own on failure,
    // which then stands.
    const bool ok = Convert_BitmapToImage(bitmap, Return_hIMG);
    Bitmap_Delete(bitmap);
    return ok;
}

bool cVeldora::Convert_ImageToBitmap(ImageHandle hIMG, gdi::HBITMAP &Return_hBITMAP)
{
    LastError_Set("", false);
    Return_hBITMAP = 0;
    if (hIMG == 0) {
        LastError_Set(kImageMissing, false);
        return false;
    }
    // The handle is tested for zero alone before this call, whose result goes straight back to the
    // caller.
    return FreeImage_Convert_FI_to_BMP(hIMG, Return_hBITMAP);
}

bool cVeldora::Convert_ImageToDib(ImageHandle hIMG, gdi::HBITMAP &Return_DIB)
{
    LastError_Set("", false);
    Return_DIB = 0;
    if (hIMG == 0) {
        LastError_Set(kImageMissing, false);
        return false;
    }
    // There is no direct way from image to DIB here: the image becomes a GDI bitmap first, and the
    // DIB is made from that. Each of the two steps has its own failure text.
    gdi::HBITMAP bitmap = 0;
    if (!FreeImage_Convert_FI_to_BMP(hIMG, bitmap)) {
        LastError_Set("Failed to successfully convert the specified image to a Win32 BITMAP", false);
        return false;
    }
    Return_DIB = Bitmap_ToDIB(bitmap, false);
    // The intermediate bitmap is deleted before the DIB is tested, so both outcomes release it.
    Bitmap_Delete(bitmap);
    if (Return_DIB == 0) {
        LastError_Set("Failed to successfully convert the Win32 BITMAP to a DIB", false);
        return false;
    }
    return true;
}

bool cVeldora::Convert_ImageToPicture(ImageHandle hIMG, gdi::PicturePtr &Return_Picture)
{
    LastError_Set("", false);
    Return_Picture.reset();
    if (hIMG == 0) {
        LastError_Set(kImageMissing, false);
        return false;
    }
    gdi::HBITMAP bitmap = 0;
    // No text is added when this step fails, unlike in Convert_ImageToDib; whatever the conversion
    // stored remains.
    if (!FreeImage_Convert_FI_to_BMP(hIMG, bitmap))
        return false;
    return makePicture(bitmap, Return_Picture, "[CreateOlePicture] ");
}

bool cVeldora::Convert_PictureToImage(const gdi::PicturePtr &objPicture, ImageHandle &Return_hIMG)
{
    Return_hIMG = 0;
    if (!objPicture) {
        LastError_Set(kPictureMissing, false);
        return false;
    }
    // The picture's kind is not checked here. One that holds something other than a bitmap is
    // turned down by the handle test in Convert_BitmapToImage, which also clears the text first.
    return Convert_BitmapToImage(pictureHandle(objPicture), Return_hIMG);
}

bool cVeldora::Convert_PictureToDib(const gdi::PicturePtr &objPicture, gdi::HBITMAP &Return_DIB)
{
    Return_DIB = 0;
    if (!objPicture) {
        LastError_Set(kPictureMissing, false);
        return false;
    }
    // A picture whose handle is 0 passes the test above and is reported by Convert_BitmapToDib as
    // "No GDI BITMAP specified to convert".
    return Convert_BitmapToDib(pictureHandle(objPicture), Return_DIB);
}

bool cVeldora::Convert_PictureToBitmap(const gdi::PicturePtr &objPicture, gdi::HBITMAP &Return_hBITMAP)
{
    Return_hBITMAP = 0;
    if (!objPicture) {
        LastError_Set(kPictureMissing, false);
        return false;
    }
    // The bitmap inside the picture goes when the picture is released, so the caller gets a copy
    // with a life of its own and must delete it, for instance with IO_DestroyBitmap.
    gdi::HANDLE copy = 0;
    const bool ok = modBitmap_Adv::CopyGdiImage(pictureHandle(objPicture), copy, gdi::IMAGE_BITMAP, 0, 0, false);
    Return_hBITMAP = copy;
    return ok;
}
