// cVeldora: the image library's one public class.
//
// Images are FreeImage bitmaps handed out as pointer-sized handles (0 = no image). Every handle
// a method hands out belongs to the caller, who releases it with IO_DestroyImage. Methods that
// change an image in place take the handle by reference and may replace it, unloading the old
// bitmap. No method throws: failures give the method's failure result and leave a text that
// Error_GetLast returns.
//
// The methods are declared in the order of the library's interface. Families that sit on the GDI
// layer (GDI bitmap, DIB and picture conversions, rendering, pixel and palette access, pixel
// effects, text, clipboard) and the metafile conversions are built with that layer; the comments
// below mark where each family belongs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A FreeImage bitmap handle, pointer-sized; 0 means no image.
using ImageHandle = std::intptr_t;

class cVeldora {
public:
    // Starts FreeImage (with its external plug-ins) and hooks its message callback.
    cVeldora();
    // De-initialises FreeImage. Images handed out are not released.
    ~cVeldora();
    cVeldora(const cVeldora &) = delete;
    cVeldora &operator=(const cVeldora &) = delete;

    // --- error reporting and version ---
    std::string Error_GetLast();
    void Error_SetLast(const std::string &strErrorString);
    std::string DLL_Version();
    std::string DLL_Copyright();

    // --- input and output ---
    bool IO_LoadImage(const std::string &strFilePath, ImageHandle &Return_hIMG, int32_t FileFormat = -1,
                      int32_t LoadFlags = 0);
    bool IO_SaveImage(ImageHandle hIMG, const std::string &strFilePath, int32_t FileFormat = 0,
                      int32_t SaveFlags = 0, bool blnOverwriteIfExists = true);
    bool IO_CreateNew(ImageHandle &Return_hIMG, int32_t ImageWidth = 1, int32_t ImageHeight = 1,
                      int32_t BitsPerPixel = 32, int32_t Red_Mask = 0, int32_t Green_Mask = 0,
                      int32_t Blue_Mask = 0);
    bool IO_DestroyImage(ImageHandle &hIMG);
    // IO_DestroyBitmap: with the GDI layer.
    bool IO_Copy(ImageHandle hIMG, ImageHandle &Return_hIMG);
    std::string IO_GetFileFormat(const std::string &strFilePath);
    int32_t IO_GetFileFormatEx(const std::string &strFilePath);

    // Color_ methods (pixels and colour arithmetic): with the GDI layer's colour translation.

    // --- colour-depth copies ---
    bool Convert_To32bit(ImageHandle hIMG, ImageHandle &Return_hIMG);
    bool Convert_To24bit(ImageHandle hIMG, ImageHandle &Return_hIMG);
    bool Convert_To16bit(ImageHandle hIMG, ImageHandle &Return_hIMG, bool blnUse_565_Format = false);
    bool Convert_To08bit(ImageHandle hIMG, ImageHandle &Return_hIMG, int32_t ColorOptions = 4);
    bool Convert_To01bit(ImageHandle hIMG, ImageHandle &Return_hIMG, int32_t ColorOptions = 2,
                         uint8_t ThreashholdValue = 128);

    // Convert_ methods between images, GDI bitmaps, DIB sections and pictures: with the GDI layer.
    // Render_ methods: with the GDI layer.
    // Info_ methods: with the image information family.

    // --- multi-page files ---
    bool MultiPage_Add1(const std::string &FileName_MultiPage, ImageHandle hIMG, int32_t PageNumber = -1,
                        const int32_t &SaveFlags = 0, bool CreateIfFileDoesNotExist = true);
    bool MultiPage_Add2(const std::string &FileName_MultiPage, const std::string &FileName_New = "",
                        int32_t OpenFlags_New = 0, int32_t PageNumber = -1, const int32_t &SaveFlags = 0,
                        bool CreateIfFileDoesNotExist = true);
    bool MultiPage_Delete(const std::string &FileName_MultiPage, int32_t PageIndex);
    bool MultiPage_Load(const std::string &FileName_MultiPage, std::vector<ImageHandle> &Return_hIMG,
                        int32_t &Return_Count);
    bool MultiPage_Move(const std::string &FileName_MultiPage, int32_t PageIndex_Source,
                        int32_t PageIndex_Destination);
    bool MultiPage_PageCount(const std::string &FileName_MultiPage, int32_t &Return_Count);

    // --- library-backed effects ---
    bool Effect_AlterScreenResolution(ImageHandle &hIMG, int32_t lngResolutionX, int32_t lngResolutionY);
    bool Effect_Brightness(ImageHandle &hIMG, int32_t Percentage);
    bool Effect_Contrast(ImageHandle &hIMG, int32_t Percentage);
    bool Effect_Flip(ImageHandle &hIMG, int32_t FlipStyle);
    bool Effect_Gamma(ImageHandle &hIMG, double GammaLevel);
    bool Effect_Grayscale(ImageHandle &hIMG);
    bool Effect_Invert(ImageHandle &hIMG);
    bool Effect_Resize(ImageHandle &hIMG, int32_t NewWidth, int32_t NewHeight, int32_t ResizeOption = 3);
    bool Effect_Rotate90(ImageHandle &hIMG, int32_t RotationAngle);
    // The axes are in-out: at -1 they become the image's centre and are written back.
    bool Effect_RotateAny(ImageHandle &hIMG, double RotationAngle, double *RotationAxis_X = nullptr,
                          double *RotationAxis_Y = nullptr, bool MirrorBackground = false);
    bool Effect_SetTransparencyFromLuminence(ImageHandle &hIMG, bool blnWhiteIsTransparent = true);
    bool Effect_SetAlphaChannel(ImageHandle &hIMG, ImageHandle hIMG_8bit_Mask, int32_t ColorChannel = 4);
    // Effect_SetTransparentColor: with the GDI layer's colour translation.
    bool Effect_Zoom(ImageHandle &hIMG, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
    bool Effect_OverlayPicture(ImageHandle &hIMG_Destination, ImageHandle hIMG_Source, int32_t Left, int32_t Top,
                               uint8_t alphablend = 255);

    // Pixel effects, text images and the clipboard: with the GDI layer.

private:
    static std::string ReplaceText(const std::string &text, const std::string &find, const std::string &replacement,
                                   std::size_t start, bool ignoreCase);
    static bool IsValidImage(ImageHandle hIMG);
    static bool MakeImage32bit(ImageHandle &hIMG);
};
