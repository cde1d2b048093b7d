// cVeldora: the image library's one public class.
//
// Images are FreeImage bitmaps handed out as pointer-sized handles (0 = no image). Every handle
// a method hands out belongs to the caller, who releases it with IO_DestroyImage. Methods that
// change an image in place take the handle by reference and may replace it, unloading the old
// bitmap. No method throws: failures give the method's failure result and leave a text that
// Error_GetLast returns.
//
// The methods are declared in the order of the library's interface. GDI handles (bitmaps, DIB
// sections, DCs, palettes) are the GDI layer's 32-bit handles and pictures its picture objects.
// Families still to come are marked by comments where they belong.
#pragma once

#include "VeldoraArray.h"

#include "gdi/picture.h"
#include "gdi/types.h"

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
    // Deletes the handle when it is a GDI bitmap or DIB section; other handles are only forgotten.
    bool IO_DestroyBitmap(gdi::HBITMAP &hBITMAP);
    bool IO_Copy(ImageHandle hIMG, ImageHandle &Return_hIMG);
    std::string IO_GetFileFormat(const std::string &strFilePath);
    int32_t IO_GetFileFormatEx(const std::string &strFilePath);

    // --- pixels and colours ---
    // Coordinates count from the top-left corner. Colours are GDI colour values (red in the low
    // byte); where said, OLE colours (system colours with the high bit set) are translated.
    int32_t Color_GetPixel(ImageHandle hIMG, int32_t X, int32_t Y, uint8_t *Return_Red = nullptr,
                           uint8_t *Return_Green = nullptr, uint8_t *Return_Blue = nullptr);
    bool Color_SetPixel(ImageHandle hIMG, int32_t lngColorValue, int32_t X, int32_t Y);
    bool Color_SetPixelEx(ImageHandle hIMG, uint8_t bytColorR, uint8_t bytColorG, uint8_t bytColorB, int32_t X,
                          int32_t Y);
    int32_t Color_Blend(int32_t lngColor1, int32_t lngColor2, uint8_t alphablend = 128);
    int32_t Color_Grayscale(int32_t ColorToConvert, int32_t ExceptColor = -1);
    int32_t Color_Negative(int32_t ColorToConvert);
    bool Color_RGB(int32_t lngColor, uint8_t *Return_Red = nullptr, uint8_t *Return_Green = nullptr,
                   uint8_t *Return_Blue = nullptr);
    int32_t Color_Translate(int32_t ColorToConvert, gdi::HPALETTE hPalette = 0);

    // --- colour-depth copies ---
    bool Convert_To32bit(ImageHandle hIMG, ImageHandle &Return_hIMG);
    bool Convert_To24bit(ImageHandle hIMG, ImageHandle &Return_hIMG);
    bool Convert_To16bit(ImageHandle hIMG, ImageHandle &Return_hIMG, bool blnUse_565_Format = false);
    bool Convert_To08bit(ImageHandle hIMG, ImageHandle &Return_hIMG, int32_t ColorOptions = 4);
    bool Convert_To01bit(ImageHandle hIMG, ImageHandle &Return_hIMG, int32_t ColorOptions = 2,
                         uint8_t ThreashholdValue = 128);

    // --- conversions between images, GDI bitmaps, DIB sections and pictures ---
    // Every handle or picture handed out is new and the caller's; the input is unchanged. A
    // picture handed out owns the bitmap inside it.
    bool Convert_BitmapToDib(gdi::HBITMAP hBITMAP, gdi::HBITMAP &Return_DIB);
    bool Convert_BitmapToImage(gdi::HBITMAP hBITMAP, ImageHandle &Return_hIMG);
    bool Convert_BitmapToPicture(gdi::HBITMAP hBITMAP, gdi::PicturePtr &Return_Picture);
    bool Convert_DibToBitmap(gdi::HBITMAP hDIB, gdi::HBITMAP &Return_hBITMAP);
    bool Convert_DibToPicture(gdi::HBITMAP hDIB, gdi::PicturePtr &Return_Picture);
    bool Convert_DibToImage(gdi::HBITMAP hDIB, ImageHandle &Return_hIMG);
    bool Convert_ImageToBitmap(ImageHandle hIMG, gdi::HBITMAP &Return_hBITMAP);
    bool Convert_ImageToDib(ImageHandle hIMG, gdi::HBITMAP &Return_DIB);
    bool Convert_ImageToPicture(ImageHandle hIMG, gdi::PicturePtr &Return_Picture);
    bool Convert_PictureToImage(const gdi::PicturePtr &objPicture, ImageHandle &Return_hIMG);
    bool Convert_PictureToDib(const gdi::PicturePtr &objPicture, gdi::HBITMAP &Return_DIB);
    bool Convert_PictureToBitmap(const gdi::PicturePtr &objPicture, gdi::HBITMAP &Return_hBITMAP);

    // --- drawing on device contexts ---
    // Sizes below 1 mean the image's own width or height; source rows count from the top.
    bool Render_Normal(ImageHandle hIMG, gdi::HDC hDC, int32_t Dest_X = 0, int32_t Dest_Y = 0, int32_t Dest_Width = -1,
                       int32_t Dest_Height = -1, int32_t Src_X = 0, int32_t Src_Y = 0, int32_t Src_Width = -1,
                       int32_t Src_Height = -1, uint32_t RasterOperation = gdi::SRCCOPY);
    bool Render_Transparent(ImageHandle hIMG, gdi::HDC hDC, int32_t Dest_X = 0, int32_t Dest_Y = 0,
                            uint8_t TransparencyLevel = 128);
    bool Render_Alpha(ImageHandle hIMG, gdi::HDC hDC, int32_t Dest_X = 0, int32_t Dest_Y = 0);

    // --- image information, pixel arrays and palettes ---
    // Pixel arrays are indexed (x, y) with y = 0 the top row.
    int32_t Info_Width(ImageHandle hIMG);
    int32_t Info_Height(ImageHandle hIMG);
    bool Info_TransparentGet(ImageHandle hIMG);
    bool Info_TransparentSet(ImageHandle hIMG, bool blnIsTransparent);
    int32_t Info_BitsPerPixel(ImageHandle hIMG);
    int32_t Info_Pitch(ImageHandle hIMG);
    int32_t Info_DotsPerMeterX(ImageHandle hIMG);
    int32_t Info_DotsPerMeterY(ImageHandle hIMG);
    bool Info_ColorSet(ImageHandle hIMG, VeldoraArray<int32_t> &alngColorArray);
    bool Info_ColorSetEx(ImageHandle hIMG, VeldoraArray<uint8_t> &abytArrayR, VeldoraArray<uint8_t> &abytArrayG,
                         VeldoraArray<uint8_t> &abytArrayB);
    bool Info_ColorArray(ImageHandle hIMG, VeldoraArray<int32_t> &Return_Array, int32_t *Return_X = nullptr,
                         int32_t *Return_Y = nullptr);
    bool Info_ColorArrayEx(ImageHandle hIMG, VeldoraArray<uint8_t> &Return_ArrayR, VeldoraArray<uint8_t> &Return_ArrayG,
                           VeldoraArray<uint8_t> &Return_ArrayB, int32_t *Return_X = nullptr,
                           int32_t *Return_Y = nullptr);
    std::intptr_t Info_Bits(ImageHandle hIMG);
    int32_t Info_ColorsUsed(ImageHandle hIMG);
    bool Info_Palletized(ImageHandle hIMG);
    bool Info_GetPalette(ImageHandle hIMG, VeldoraArray<int32_t> &Return_PaletteColors);
    bool Info_SetPalette(ImageHandle hIMG, VeldoraArray<int32_t> &lngPaletteColors);
    bool Info_ALL(ImageHandle hIMG, int32_t *Return_Width = nullptr, int32_t *Return_Height = nullptr,
                  int32_t *Return_BitsPerPixel = nullptr, int32_t *Return_Pitch = nullptr,
                  int32_t *Return_ColorsUsed = nullptr, int32_t *Return_DotsPerMeterX = nullptr,
                  int32_t *Return_DotsPerMeterY = nullptr, std::intptr_t *Return_Bits = nullptr);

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
    // Pixels of the colour (OLE colours allowed) get alpha TransparencyLevel, all others 255.
    bool Effect_SetTransparentColor(ImageHandle &hIMG, int32_t TransparentColor = 0x00FF00FF,
                                    uint8_t TransparencyLevel = 255);
    bool Effect_Zoom(ImageHandle &hIMG, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
    bool Effect_OverlayPicture(ImageHandle &hIMG_Destination, ImageHandle hIMG_Source, int32_t Left, int32_t Top,
                               uint8_t alphablend = 255);

    // --- pixel effects, text and the clipboard ---
    // Each effect takes the image through a GDI bitmap and back: on success the caller's
    // variable holds a new 32-bit image; on failure the caller's image stays (32-bit).
    // The text rectangle of Effect_OverlayText is in the image's pixels, top row 0.
    bool Effect_OverlayText(ImageHandle &hIMG, const std::string &strText, int32_t lngTextLoc_Top = 0,
                            int32_t lngTextLoc_Left = 0, int32_t lngTextLoc_Bottom = 100,
                            int32_t lngTextLoc_Right = 100, int32_t HorzAlignment = 3, int32_t VertAlignment = 1,
                            bool blnSingleLine = true, bool blnWordBreak = false, bool blnClipText = false,
                            const std::string &fontName = "Arial", int32_t FontSize = 12, bool FontBold = false,
                            bool FontItalic = false, bool FontUnderline = false, bool FontStrikethru = false,
                            int32_t TextBackColor = -1, int32_t TextForeColor = 0, int32_t TextRotation = 0,
                            int32_t TabSize = 5, float MultilineAdjustment = 0.75f);
    bool Effect_Blur(ImageHandle &hIMG, bool ApplyExtraBlur = false);
    bool Effect_Distort(ImageHandle &hIMG);
    bool Effect_Emboss(ImageHandle &hIMG, bool blnMoreEmboss = false, bool blnGrayscale = false);
    bool Effect_Etch(ImageHandle &hIMG, bool blnMoreEtch = false, bool blnGrayscale = false);
    bool Effect_RGB_Filter(ImageHandle &hIMG, float Percent_Red, float Percent_Green, float Percent_Blue);
    bool Effect_Mosaic(ImageHandle &hIMG, uint8_t MosaicPercent = 50);
    bool Effect_Motion(ImageHandle &hIMG, bool blnLeftRightMotion = true);
    bool Effect_ReplaceColor(ImageHandle &hIMG, int32_t ColorToReplace, int32_t NewColor);
    bool Effect_RGB_Swap(ImageHandle &hIMG, int32_t ColorSwapStyle = 5);
    bool Effect_Sharpen(ImageHandle &hIMG, bool blnMoreSharpen = false);
    // A new image of the text drawn on a background (Return_hIMG is set to 0 first).
    bool Effect_TextToImage(const std::string &strText, int32_t lngBitmapWidth, int32_t lngBitmapHeight,
                            ImageHandle &Return_hIMG, int32_t HorzAlignment = 3, int32_t VertAlignment = 1,
                            bool blnSingleLine = true, bool blnWordBreak = false, bool blnClipText = false,
                            const std::string &fontName = "Arial", int32_t FontSize = 12, bool FontBold = false,
                            bool FontItalic = false, bool FontUnderline = false, bool FontStrikethru = false,
                            int32_t TextBackColor = 0x00FFFFFF, int32_t TextForeColor = 0, int32_t TextRotation = 0,
                            int32_t TabSize = 5, int32_t OffsetX = 0, int32_t OffsetY = 0,
                            float MultilineAdjustment = 0.75f);
    // A new image of the bitmap on the clipboard (Return_hIMG is set to 0 first).
    bool Clipboard_Get(ImageHandle &Return_hIMG);
    // Puts a copy of the image on the clipboard as a bitmap; the image is unchanged.
    bool Clipboard_Set(ImageHandle hIMG);

private:
    static std::string ReplaceText(const std::string &text, const std::string &find, const std::string &replacement,
                                   std::size_t start, bool ignoreCase);
    static bool IsValidImage(ImageHandle hIMG);
    static bool MakeImage32bit(ImageHandle &hIMG);
};
