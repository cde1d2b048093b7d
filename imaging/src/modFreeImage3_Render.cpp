// Drawing FreeImage bitmaps on device contexts: stretched with a raster operation, blended with
// one transparency level, or blended pixel by pixel with the image's own alpha.
#include "modFreeImage3_Gdi.h"

#include "gdi/gdi.h"

#include "FreeImageApi.h"
#include "GdiImageView.h"
#include "ScopedImage.h"
#include "modFreeImage3_Class.h"

#include <algorithm>
#include <array>

namespace modFreeImage3_Class {
namespace fi = veldora::fi;
using veldora::ScopedImage;

namespace {

// The raster operations FreeImage_Render_FI accepts; it replaces any other value with SRCCOPY
// instead of failing.
constexpr std::array<uint32_t, 13> kRasterOperations = {
    gdi::SRCCOPY,     gdi::SRCPAINT,   gdi::SRCAND,   gdi::SRCINVERT, gdi::SRCERASE,   gdi::NOTSRCCOPY, gdi::NOTSRCERASE,
    gdi::MERGECOPY,   gdi::MERGEPAINT, gdi::PATCOPY,  gdi::PATPAINT,  gdi::PATINVERT, gdi::DSTINVERT};

// The checks every drawing procedure starts with; false with the procedure's text.
bool targetUsable(const std::string &name, ImageHandle hIMG, gdi::HDC hDC)
{
    if (hIMG == 0) {
        LastError_Set(name + "No FreeImage BITMAP specified to render", false);
        return false;
    }
    if (hDC == 0) {
        LastError_Set(name + "No DC specified to render onto", false);
        return false;
    }
    // Screen and memory DCs pass. Metafile DCs have object types of their own and are turned away
    // here, as are dead handles.
    const gdi::DWORD type = gdi::GetObjectType(hDC);
    if (type != gdi::OBJ_DC && type != gdi::OBJ_MEMDC) {
        LastError_Set(name + "DC specified was invalid", false);
        return false;
    }
    return true;
}

// Reading the error also resets it in ApiError_GetText, so this gives the text once per failure.
std::string apiErrorText()
{
    uint32_t number = 0;
    std::string text;
    ApiError_GetText(0, number, text);
    return text;
}

// The -1 sizes make FreeImage_Render_FI fall back to the image's own size, so the image is drawn
// unscaled with its top left corner at x, y. That call also resets the last-error store and writes
// its own texts there.
bool drawWhole(ImageHandle hIMG, gdi::HDC hDC, int32_t x, int32_t y)
{
    return FreeImage_Render_FI(hIMG, hDC, x, y, -1, -1, 0, 0, -1, -1, gdi::SRCCOPY);
}

} // namespace

// Draws through StretchDIBits straight from the image's pixel memory. Source and destination
// rectangles are independent, so the image can be cropped and scaled in one call.
bool FreeImage_Render_FI(ImageHandle hIMG, gdi::HDC hDC, int32_t Dest_X, int32_t Dest_Y, int32_t Dest_Width,
                         int32_t Dest_Height, int32_t Src_X, int32_t Src_Y, int32_t Src_Width, int32_t Src_Height,
                         uint32_t RasterOperation)
{
    const std::string name = "[FreeImage_Render_FI] ";
    LastError_Set("", false);
    if (!targetUsable(name, hIMG, hDC))
        return false;
    if (std::find(kRasterOperations.begin(), kRasterOperations.end(), RasterOperation) == kRasterOperations.end())
        RasterOperation = gdi::SRCCOPY;
    // Has to live until StretchDIBits has returned, since image, bits and info may all point into
    // the copy it holds.
    ScopedImage temporary;
    FIBITMAP *image = veldora::gdiReadable(fi::bitmap(hIMG), temporary);
    const int32_t width = static_cast<int32_t>(fi::GetWidth(image));
    const int32_t height = static_cast<int32_t>(fi::GetHeight(image));
    if (width == 0 || height == 0) {
        LastError_Set(name + "Failed to get the FreeImage BITMAP's dimentions", false);
        return false;
    }
    const BYTE *bits = fi::GetBits(image);
    if (!bits) {
        LastError_Set(name + "Failed to get the FreeImage BITMAP's bits", false);
        return false;
    }
    const gdi::BITMAPINFO *info = veldora::gdiInfo(image);
    if (!info) {
        LastError_Set(name + "Failed to get the FreeImage BITMAP's information", false);
        return false;
    }
    // Each missing size falls back to the image's size, independently of the others. For an image
    // 200 pixels wide, Src_Width 50 with Dest_Width -1 therefore stretches 50 columns to 200.
    if (Dest_Width < 1)
        Dest_Width = width;
    if (Dest_Height < 1)
        Dest_Height = height;
    if (Src_Width < 1)
        Src_Width = width;
    if (Src_Height < 1)
        Src_Height = height;
    // HALFTONE averages source pixels when shrinking instead of dropping them. The mode stays set
    // on the caller's DC afterwards.
    if (gdi::SetStretchBltMode(hDC, gdi::HALFTONE) == 0) {
        LastError_Set(name + "SetStretchBltMode failed to successfully set the color mode.", false);
        return false;
    }
    // Windows requires the brush origin to be set again after switching to HALFTONE, otherwise
    // brush patterns can be misaligned.
    if (!gdi::SetBrushOrgEx(hDC, 0, 0, nullptr)) {
        LastError_Set(name + "SetBrushOrgEx failed to successfully reset the DC.", false);
        return false;
    }
    // The caller counts source rows from the top; FreeImage's rows are stored bottom-up, where
    // the DIB's source rectangle counts from the bottom row.
    const int64_t sourceFromBottom = int64_t(height) - Src_Y - Src_Height;
    // With height 100, Src_Y 10 and Src_Height 30 the rectangle starts 60 rows above the bottom.
    // The difference is taken in 64 bits because extreme arguments would overflow 32, and clamped
    // so that the narrowing keeps its sign.
    const int sourceY = static_cast<int>(std::clamp<int64_t>(sourceFromBottom, INT32_MIN, INT32_MAX));
    gdi::SetLastError(0);
    const int drawn = gdi::StretchDIBits(hDC, Dest_X, Dest_Y, Dest_Width, Dest_Height, Src_X, sourceY, Src_Width,
                                         Src_Height, bits, info, gdi::DIB_RGB_COLORS, RasterOperation);
    if (drawn == gdi::GDI_ERROR) {
        LastError_Set(name + "{StretchDIBits} " + apiErrorText(), false);
        return false;
    }
    return true;
}

// Reads the bitmap behind the DC into a FreeImage copy, pastes the image into that copy with one
// level for all pixels, and draws the copy back. The DC therefore has to be a memory DC, as GDI
// lets bitmaps be selected into no other kind.
bool FreeImage_Render_Transparent(ImageHandle hIMG, gdi::HDC hDC, int32_t Dest_X, int32_t Dest_Y,
                                  uint8_t TransparencyLevel)
{
    const std::string name = "[FreeImage_Render_Transparent] ";
    LastError_Set("", false);
    if (!targetUsable(name, hIMG, hDC))
        return false;
    FIBITMAP *image = fi::bitmap(hIMG);
    if (fi::GetWidth(image) == 0 || fi::GetHeight(image) == 0) {
        LastError_Set(name + "Failed to get the FreeImage BITMAP's dimentions", false);
        return false;
    }
    const gdi::HDC screen = gdi::GetDC(0);
    if (screen == 0) {
        LastError_Set(name + "Failed to get a handle to the screen's DC", false);
        return false;
    }
    // One pixel is enough: this bitmap merely takes the place of the real one in the DC while that
    // is being read.
    gdi::HBITMAP placeholder = gdi::CreateCompatibleBitmap(screen, 1, 1);
    gdi::ReleaseDC(0, screen);
    if (placeholder == 0) {
        LastError_Set(name + "Failed to create the bitmap", false);
        return false;
    }
    // Selecting the placeholder hands back the bitmap the DC draws on.
    const gdi::HBITMAP destination = gdi::SelectObject(hDC, placeholder);
    // SelectObject gives 0 when the DC does not accept a bitmap, as with a window's DC. Nothing
    // was exchanged then, so the placeholder can be deleted at once.
    if (destination == 0) {
        gdi::DeleteObject(placeholder);
        LastError_Set(name + "Failed to get destination the bitmap", false);
        return false;
    }
    ImageHandle copy = 0;
    gdi::BITMAP description{};
    gdi::SetLastError(0);
    // Failures in the next steps are recorded here rather than returned at once, because the
    // caller's bitmap must first go back into its DC.
    bool converted = false;
    if (gdi::GetObject(destination, sizeof description, &description) == 0)
        LastError_Set(name + "{GetObjectAPI} " + apiErrorText(), false);
    else if (!(converted = FreeImage_Convert_BMP_to_FI(destination, copy)))
        LastError_Set(name + "Failed to successfully convert the destination Win32 BITMAP to a FreeImage BITMAP.",
                      true);
    // The order matters: putting the destination back releases the placeholder, which could not be
    // deleted while selected.
    gdi::SelectObject(hDC, destination);
    gdi::DeleteObject(placeholder);
    if (!converted)
        return false;

    // The destination copy is 32-bit; an image of another depth is laid on as a 32-bit copy.
    ScopedImage destinationCopy(fi::bitmap(copy));
    // Owns the converted copy, if one is made, until Paste has read it; source only borrows the
    // pointer.
    ScopedImage source32;
    FIBITMAP *source = image;
    // The depth alone does not settle it: FIT_FLOAT and the 32-bit integer types also have 32 bits
    // per pixel but hold no colour channels.
    if (fi::GetBPP(image) != 32 || fi::GetImageType(image) != FIT_BITMAP) {
        source32 = ScopedImage(fi::ConvertTo32Bits(image));
        source = source32.get();
    }
    if (!source || !fi::Paste(destinationCopy.get(), source, Dest_X, Dest_Y, TransparencyLevel))
        return false;
    // The copy covers the DC's whole bitmap, so it goes back to 0, 0; Dest_X and Dest_Y were
    // already used up by Paste.
    return drawWhole(fi::handle(destinationCopy.get()), hDC, 0, 0);
}

// Draws the image into a memory bitmap first, then blends that with the DC one pixel at a time,
// taking the weight from the image's alpha byte. The cost is two GetPixel calls and a SetPixel per
// pixel, so it grows with the image's area.
bool FreeImage_Render_Alpha(ImageHandle hIMG, gdi::HDC hDC, int32_t Dest_X, int32_t Dest_Y)
{
    const std::string name = "[FreeImage_Render_Alpha] ";
    LastError_Set("", false);
    if (!targetUsable(name, hIMG, hDC))
        return false;
    FIBITMAP *image = fi::bitmap(hIMG);
    // Without a usable alpha channel the image is drawn opaque. The loop below relies on this
    // test, since it steps 4 bytes per pixel and reads an alpha byte from each.
    if (fi::GetBPP(image) != 32 || fi::GetImageType(image) != FIT_BITMAP || !fi::IsTransparent(image))
        return drawWhole(hIMG, hDC, Dest_X, Dest_Y);

    const int width = static_cast<int>(fi::GetWidth(image));
    const int height = static_cast<int>(fi::GetHeight(image));
    const BYTE *bits = fi::GetBits(image);
    if (width == 0 || height == 0 || !bits) {
        LastError_Set(name + "Failed to get the FreeImage BITMAP's dimentions", false);
        return false;
    }
    const gdi::HDC screen = gdi::GetDC(0);
    if (screen == 0) {
        LastError_Set(name + "Failed to get a handle to the screen's DC", false);
        return false;
    }
    const gdi::HBITMAP canvas = gdi::CreateCompatibleBitmap(screen, width, height);
    // The DC is created only if the canvas exists, and the screen DC is given back before either
    // result is tested, so no failure path has to release it.
    const gdi::HDC memory = canvas != 0 ? gdi::CreateCompatibleDC(screen) : 0;
    gdi::ReleaseDC(0, screen);
    if (canvas == 0) {
        LastError_Set(name + "Failed to create a Win32 BITMAP to work with", false);
        return false;
    }
    if (memory == 0) {
        gdi::DeleteObject(canvas);
        LastError_Set(name + "Failed to create a DC to work with", false);
        return false;
    }
    // The DC's original bitmap is kept because it must be selected again before canvas can be
    // deleted.
    const gdi::HGDIOBJ previous = gdi::SelectObject(memory, canvas);
    bool ok = drawWhole(hIMG, memory, 0, 0);
    if (!ok) {
        LastError_Set(name + "Failed to load the FreeImage BITMAP", true);
    } else {
        const unsigned pitch = fi::GetPitch(image);
        // Stored rows run from the image's bottom row upwards.
        for (int stored = 0; stored < height; ++stored) {
            // Memory DC and destination count rows from the top. In an image of height 3, stored
            // row 0 is drawn as row 2.
            const int row = height - 1 - stored;
            const BYTE *pixel = bits + std::size_t(stored) * pitch;
            for (int column = 0; column < width; ++column, pixel += 4) {
                const int x = Dest_X + column, y = Dest_Y + row;
                const gdi::COLORREF under = gdi::GetPixel(hDC, x, y);
                // GetPixel gives CLR_INVALID for points outside the DC's clipping region. They are
                // skipped, so an image that is partly outside still gets its visible part drawn.
                if (under == gdi::CLR_INVALID)
                    continue;
                const gdi::COLORREF over = gdi::GetPixel(memory, column, row);
                // The image's pixel is colour 1, so alpha 255 yields the image and alpha 0 leaves
                // the background. Both values come from GetPixel and are plain colours, hence
                // true. An invalid image pixel comes back as -1 and is not written.
                const int32_t blend = AlphaBlendColors(static_cast<int32_t>(over), static_cast<int32_t>(under),
                                                       pixel[FI_RGBA_ALPHA], true);
                if (blend != -1)
                    gdi::SetPixel(hDC, x, y, static_cast<gdi::COLORREF>(blend));
            }
        }
    }
    // Runs after success and failure alike. The canvas has to leave the DC first, or DeleteObject
    // would fail on it.
    if (previous != 0)
        gdi::SelectObject(memory, previous);
    gdi::DeleteObject(canvas);
    gdi::DeleteDC(memory);
    return ok;
}

} // namespace modFreeImage3_Class
