// Conversions between FreeImage bitmaps and GDI bitmaps, DIB sections, one colour to a chosen
// alpha, the Windows error text, colour translation and blending, and text extents.
#include "modFreeImage3_Gdi.h"

#include "gdi/gdi.h"

#include "FreeImageApi.h"
#include "GdiImageView.h"
#include "GdiScopes.h"
#include "ScopedImage.h"
#include "modFreeImage3_Class.h"

#include <cmath>
#include <cstring>

namespace modFreeImage3_Class {
namespace fi = veldora::fi;
using veldora::ScopedImage;

namespace {

// Failure value of the colour functions here. A GDI colour has the form 0x00BBGGRR with a zero top
// byte, so -1 (all 32 bits set) cannot be mistaken for one.
constexpr int32_t kNoColour = -1;

using veldora_gdi::ScreenDC;

// Passing 0 makes ApiError_GetText take the layer's pending error, and that call also resets it.
// Call this once per failure: a second call straight afterwards would find no error and give an
// empty text.
std::string apiErrorText()
{
    uint32_t number = 0;
    std::string text;
    ApiError_GetText(0, number, text);
    return text;
}

} // namespace

// --- conversions between FreeImage and GDI bitmaps ---

bool FreeImage_Convert_FI_to_BMP(ImageHandle hIMG, gdi::HBITMAP &Return_hBITMAP)
{
    const std::string name = "[FreeImage_Convert_FI_to_BMP] ";
    LastError_Set("", false);
    // Zeroed before any check, so every early return hands out 0. A bitmap still held in the
    // variable is not deleted here; the caller has to do that beforehand.
    Return_hBITMAP = 0;
    if (hIMG == 0) {
        LastError_Set(name + "No FreeImage BITMAP specified to render", false);
        return false;
    }
    // The image, its info and its bits may all lie inside the copy held by this variable, so it
    // has to stay in scope until CreateDIBitmap has read them.
    ScopedImage temporary;
    FIBITMAP *image = veldora::gdiReadable(fi::bitmap(hIMG), temporary);
    const gdi::BITMAPINFO *info = image ? veldora::gdiInfo(image) : nullptr;
    if (!info) {
        LastError_Set(name + "Failed to get the FreeImage BITMAP's information", false);
        return false;
    }
    const gdi::BITMAPINFOHEADER *header = &info->bmiHeader;
    if (!fi::GetInfoHeader(image)) {
        LastError_Set(name + "Failed to get the FreeImage BITMAP's header information", false);
        return false;
    }
    const BYTE *bits = fi::GetBits(image);
    if (!bits) {
        LastError_Set(name + "Failed to get the FreeImage BITMAP's bits", false);
        return false;
    }
    ScreenDC screen;
    if (screen.get() == 0) {
        LastError_Set(name + "GetDC failed to return the screen's Device Context", false);
        return false;
    }
    // Clears leftovers from earlier calls, so that the text fetched after a failure belongs to
    // CreateDIBitmap.
    gdi::SetLastError(0);
    // The screen DC decides the format of the new bitmap, while info describes the format of the
    // bits handed in. CBM_INIT makes GDI copy those bits; without it the bitmap would be created
    // with undefined contents.
    Return_hBITMAP = gdi::CreateDIBitmap(screen.get(), header, gdi::CBM_INIT, bits, info, gdi::DIB_RGB_COLORS);
    if (Return_hBITMAP == 0) {
        LastError_Set(name + "{CreateDIBitmap} " + apiErrorText(), false);
        return false;
    }
    return true;
}

// Allocates a 32-bit FreeImage image of the bitmap's size and lets GDI write straight into its
// pixel memory. The image's own header tells GDI the wanted format, so a bitmap of another depth
// is converted on the way, and both sides use bottom-up rows, so nothing has to be flipped.
bool FreeImage_Convert_BMP_to_FI(gdi::HBITMAP hBITMAP, ImageHandle &Return_hIMG)
{
    const std::string name = "[FreeImage_Convert_BMP_to_FI] ";
    LastError_Set("", false);
    Return_hIMG = 0;
    if (hBITMAP == 0) {
        LastError_Set(name + "No bitmap specified to convert", false);
        return false;
    }
    gdi::BITMAP description{};
    gdi::SetLastError(0);
    if (gdi::GetObject(hBITMAP, sizeof description, &description) == 0) {
        LastError_Set(name + "{GetObjectAPI} " + apiErrorText(), false);
        return false;
    }
    // Owned by the scope from here on, so each failure return below frees the image without
    // further code.
    ScopedImage image(fi::Allocate(description.bmWidth, description.bmHeight, 32, 0, 0, 0));
    if (!image) {
        LastError_Set(name + "FreeImage_Allocate failed to create a DIB to work with", false);
        return false;
    }
    // GetDIBits takes a writable BITMAPINFO, hence the cast. The pointer leads to the header
    // inside the FreeImage image, not to a copy.
    auto *info = const_cast<gdi::BITMAPINFO *>(veldora::gdiInfo(image.get()));
    if (!info) {
        LastError_Set(name + "FreeImage_GetInfo failed to get the DIB info", false);
        return false;
    }
    BYTE *bits = fi::GetBits(image.get());
    if (!bits) {
        LastError_Set(name + "FreeImage_GetBits failed to get the DIB bits", false);
        return false;
    }
    ScreenDC screen;
    if (screen.get() == 0) {
        LastError_Set(name + "GetDC failed to get a DC to work with reporting error code " + apiErrorText(), false);
        return false;
    }
    const int height = description.bmHeight;
    if (gdi::GetDIBits(screen.get(), hBITMAP, 0, static_cast<gdi::UINT>(height), bits, info,
                       gdi::DIB_RGB_COLORS) == 0) {
        LastError_Set(name + "GetDIBits failed to get the DIB's bits", false);
        return false;
    }
    // GDI leaves the fourth byte 0; the pixels of a bitmap are opaque.
    const unsigned pitch = fi::GetPitch(image.get());
    // Rows are reached through the pitch, the byte distance between row starts. Row order does not
    // matter here because every pixel gets the same alpha.
    for (int row = 0; row < height; ++row) {
        BYTE *pixel = bits + std::size_t(row) * pitch;
        for (int x = 0; x < description.bmWidth; ++x)
            pixel[4 * x + FI_RGBA_ALPHA] = 255;
    }
    // release() ends the scope's ownership; without it the image would be freed on return and the
    // caller would hold a dead handle.
    Return_hIMG = fi::handle(image.release());
    return true;
}

// Converts the source to a new 32-bit copy, translates the colour and then rewrites the alpha byte
// of each pixel in the copy. The source image itself is left as it was.
bool FreeImage_Effect_SetAlphaTransparency(ImageHandle hIMG, ImageHandle &Return_hIMG, int32_t TransparentColor,
                                           uint8_t TransparencyLevel)
{
    const std::string name = "[FreeImage_Effect_SetAlphaTransparency] ";
    LastError_Set("", false);
    Return_hIMG = 0;
    if (hIMG == 0) {
        LastError_Set(name + "Invalid image handle specified", false);
        return false;
    }
    FIBITMAP *source = fi::bitmap(hIMG);
    const unsigned width = fi::GetWidth(source), height = fi::GetHeight(source);
    if (width < 1 || height < 1) {
        LastError_Set(name + "Unable to get the image's dimentions.  This may be due to an invalid image being specified.",
                      false);
        return false;
    }
    FIBITMAP *copy = fi::ConvertTo32Bits(source);
    // From this line the copy belongs to the caller, which is why no ScopedImage guards it. After
    // a false result the caller still has to unload a non-zero Return_hIMG.
    Return_hIMG = fi::handle(copy);
    if (!copy) {
        LastError_Set(name + "Failed to convert the image to 32-bit color depth", true);
        return false;
    }
    BYTE *bits = fi::GetBits(copy);
    if (!bits) {
        LastError_Set(name + "Failed to get a pointer to the image's color information", false);
        return false;
    }
    const int32_t colour = OleColorToRGB(TransparentColor, 0);
    if (colour == kNoColour) {
        LastError_Set(name + "Invalid transparent color specified", false);
        return false;
    }
    // A GDI colour keeps red in the lowest byte. 0x00FF8000 splits into red 0, green 128 and blue
    // 255.
    const BYTE red = colour & 255, green = (colour >> 8) & 255, blue = (colour >> 16) & 255;
    const unsigned pitch = fi::GetPitch(copy);
    for (unsigned row = 0; row < height; ++row) {
        BYTE *pixel = bits + std::size_t(row) * pitch;
        for (unsigned x = 0; x < width; ++x, pixel += 4) {
            // The match is exact in all three channels. A pixel that differs by 1 in a single
            // channel counts as another colour and becomes opaque.
            const bool match =
                pixel[FI_RGBA_BLUE] == blue && pixel[FI_RGBA_GREEN] == green && pixel[FI_RGBA_RED] == red;
            // Alpha values the source already had are replaced in both cases, not combined with
            // the new ones.
            pixel[FI_RGBA_ALPHA] = match ? TransparencyLevel : 255;
        }
    }
    // FreeImage_Render_Alpha blends by pixel alpha only if the image is marked transparent;
    // without the mark it would draw this copy as fully opaque.
    if (!fi::IsTransparent(copy))
        fi::SetTransparent(copy, true);
    return true;
}

// --- errors and colours ---

bool ApiError_GetText(uint32_t ErrorNumber, uint32_t &Return_ErrorNumber, std::string &Return_ErrorText)
{
    // Both outputs are reset first, so a false result leaves number 0 and an empty text.
    Return_ErrorNumber = 0;
    Return_ErrorText.clear();
    // A non-zero number is looked up as given; 0 asks for the layer's last error.
    uint32_t number = ErrorNumber != 0 ? ErrorNumber : gdi::GetLastError();
    if (number == 0)
        return false;
    Return_ErrorNumber = number;
    char buffer[260] = {};
    const gdi::DWORD length = gdi::FormatMessageA(gdi::FORMAT_MESSAGE_FROM_SYSTEM, nullptr, number, 0, buffer,
                                                  sizeof buffer, nullptr);
    // No message was found or it did not fit the buffer. The number is still valid, so the
    // function carries on and returns true with a substitute text.
    if (length == 0) {
        Return_ErrorText = "Unknown Error";
    } else {
        Return_ErrorText.assign(buffer, strnlen(buffer, sizeof buffer));
        // System messages end in a line break that would split the texts they are appended to:
        // "Access is denied.\r\n" becomes "Access is denied.". One such pair is removed.
        if (Return_ErrorText.size() >= 2 && Return_ErrorText.compare(Return_ErrorText.size() - 2, 2, "\r\n") == 0)
            Return_ErrorText.erase(Return_ErrorText.size() - 2);
    }
    // Resets the error, including one FormatMessageA may have left itself, so that a later lookup
    // does not report it again.
    gdi::SetLastError(0);
    return true;
}

// OleTranslateColor turns system colour indexes, marked by the high bit, into their current
// colours and passes plain RGB values through.
int32_t OleColorToRGB(int32_t OleColor, gdi::HPALETTE hPalette)
{
    gdi::COLORREF out = 0;
    if (gdi::OleTranslateColor(static_cast<gdi::OLE_COLOR>(OleColor), hPalette, &out) != gdi::S_OK)
        return kNoColour;
    return static_cast<int32_t>(out);
}

// Mixes the two colours channel by channel and packs the results again. With alpha 51, channel
// values 200 and 100 give 51 * 200 / 255 + 204 * 100 / 255 = 40 + 80 = 120.
int32_t AlphaBlendColors(int32_t Color1, int32_t Color2, uint8_t alpha, bool ColorsArePlain)
{
    // A colour that already failed elsewhere is passed on as a failure. This also covers a
    // CLR_INVALID from GetPixel, which is -1 as a signed number.
    if (Color1 == kNoColour || Color2 == kNoColour)
        return kNoColour;
    if (!ColorsArePlain) {
        Color1 = OleColorToRGB(Color1, 0);
        Color2 = OleColorToRGB(Color2, 0);
        if (Color1 == kNoColour || Color2 == kNoColour)
            return kNoColour;
    }
    if (Color1 == Color2)
        return Color1;
    auto channel = [alpha](int32_t first, int32_t second) {
        // The weights alpha and 255 - alpha add up to 255, so the result stays within 0 to 255 and
        // cannot carry into the neighbouring channel when the three are added up below.
        return static_cast<int32_t>(std::nearbyint((255.0 - alpha) * second / 255.0 + double(alpha) * first / 255.0));
    };
    return channel(Color1 & 255, Color2 & 255) + channel((Color1 >> 8) & 255, (Color2 >> 8) & 255) * 256 +
           channel((Color1 >> 16) & 255, (Color2 >> 16) & 255) * 65536;
}

// --- GDI bitmaps ---

void Bitmap_Delete(gdi::HBITMAP &hBitmap)
{
    // The type check keeps other GDI objects and dead handles away from DeleteObject. The bitmap
    // must not be selected into a DC at this point, as GDI would then refuse to delete it.
    if (hBitmap != 0 && gdi::GetObjectType(hBitmap) == gdi::OBJ_BITMAP)
        gdi::DeleteObject(hBitmap);
    hBitmap = 0;
}

namespace {

using veldora_gdi::SelectedDC;

// Fills description and returns true only for a live bitmap handle; both copy functions below take
// their sizes from it.
bool describe(gdi::HBITMAP bitmap, gdi::BITMAP &description)
{
    return bitmap != 0 && gdi::GetObjectType(bitmap) == gdi::OBJ_BITMAP &&
           gdi::GetObject(bitmap, sizeof description, &description) != 0;
}

} // namespace

// Selects the source into a memory DC and blits it into a new bitmap of the same size. hDIB must
// not be selected into another DC at the time, since GDI allows a bitmap in one DC only. It
// remains the caller's.
gdi::HBITMAP DIB_ToBitmap(gdi::HBITMAP hDIB, bool blnInvert)
{
    gdi::BITMAP description{};
    if (!describe(hDIB, description))
        return 0;
    SelectedDC source(0, hDIB);
    if (!source.ready())
        return 0;
    gdi::HBITMAP result = gdi::CreateCompatibleBitmap(source.get(), description.bmWidth, description.bmHeight);
    if (result == 0)
        return 0;
    bool copied = false;
    {
        // The inner block ends this selection before Bitmap_Delete can run, because a bitmap that
        // is still selected cannot be deleted.
        SelectedDC target(source.get(), result);
        copied = target.ready() && gdi::BitBlt(target.get(), 0, 0, description.bmWidth, description.bmHeight,
                                               source.get(), 0, 0, blnInvert ? gdi::NOTSRCCOPY : gdi::SRCCOPY);
    }
    // Bitmap_Delete also sets result to 0, and that 0 is what the return below hands out on
    // failure.
    if (!copied)
        Bitmap_Delete(result);
    return result;
}

gdi::HBITMAP Bitmap_ToDIB(gdi::HBITMAP hBitmap, bool blnInvert)
{
    gdi::BITMAP description{};
    if (!describe(hBitmap, description))
        return 0;
    gdi::BITMAPINFO info{};
    // 40 is the size in bytes of BITMAPINFOHEADER, by which GDI recognises the header's version.
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = description.bmWidth;
    info.bmiHeader.biHeight = description.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = gdi::BI_RGB;
    // Each row takes 3 bytes per pixel, rounded up to a multiple of 4: a width of 5 gives 15
    // bytes, stored as 16. The 64-bit type keeps the products from overflowing before the final
    // cast.
    info.bmiHeader.biSizeImage =
        static_cast<gdi::DWORD>((int64_t(description.bmWidth) * 3 + 3) / 4 * 4 * description.bmHeight);
    SelectedDC target(0, 0);
    if (target.get() == 0)
        return 0;
    // The pixel memory belongs to the DIB section and goes away with it. The copying is done by
    // BitBlt, so this pointer is not used further.
    void *bits = nullptr;
    gdi::HBITMAP dib = gdi::CreateDIBSection(target.get(), &info, gdi::DIB_RGB_COLORS, &bits, 0, 0);
    if (dib == 0)
        return 0;
    bool copied = false;
    {
        // Source and target each need a DC of their own, as a DC holds one bitmap at a time. Both
        // selections end with this block, before dib may be deleted.
        SelectedDC into(0, dib);
        SelectedDC from(0, hBitmap);
        copied = into.ready() && from.ready() &&
                 gdi::BitBlt(into.get(), 0, 0, description.bmWidth, description.bmHeight, from.get(), 0, 0,
                             blnInvert ? gdi::NOTSRCCOPY : gdi::SRCCOPY);
    }
    if (!copied)
        Bitmap_Delete(dib);
    return dib;
}

namespace {

// Measures the text as one line in the font currently selected into the DC. On an empty text or a
// zero DC it returns false and leaves size untouched.
bool textExtent(gdi::HDC hDC, const std::string &text, gdi::SIZE &size)
{
    if (text.empty() || hDC == 0)
        return false;
    return gdi::GetTextExtentPoint32A(hDC, text.c_str(), static_cast<int>(text.size()), &size) != 0;
}

} // namespace

int32_t Text_GetWidth(gdi::HDC hDC, const std::string &strText)
{
    // Left uninitialised on purpose of the test below: size is read only after textExtent has
    // returned true and filled it.
    gdi::SIZE size;
    return textExtent(hDC, strText, size) ? size.cx : 0;
}

int32_t Text_GetHeight(gdi::HDC hDC, const std::string &strText)
{
    gdi::SIZE size;
    return textExtent(hDC, strText, size) ? size.cy : 0;
}

} // namespace modFreeImage3_Class
