// The FreeImage functions the library uses, bound at run time.
//
// libfreeimage.so.3 (or the file that $VELDORA_FREEIMAGE names) is opened at the first call of
// any of these; each function is looked up by its exported name at its own first call. A missing library or function leaves an error text and
// the call returns its failure value (0, null, false), never crashing.
//
// Debian's FreeImage keeps its debug assertions, so every wrapper here refuses arguments that
// FreeImage would trip over (null handles, negative or out-of-range numbers) before calling it.
#pragma once

// The GDI layer's names come first: FreeImage's header defines TRUE and FALSE as macros.
#include "gdi/types.h"

#include <FreeImage.h>

#include <cstdint>
#include <string>

static_assert(FI_RGBA_BLUE == 0 && FI_RGBA_GREEN == 1 && FI_RGBA_RED == 2 && FI_RGBA_ALPHA == 3,
              "the library expects FreeImage's blue-green-red-alpha byte order");

namespace veldora::fi {

// The address of an exported FreeImage function, or null (with an error text stored) when the
// library or the function cannot be found.
void *symbol(const char *name);

// Opens the library file now; false (with the reason in `error`) when it cannot be loaded.
bool libraryAvailable(std::string *error = nullptr);

// Largest image the library creates or accepts: each side at most kMaxSide pixels and the pixel
// buffer at most kMaxBytes bytes, or the pixel budget's pixels at 32 bits when that is more.
inline constexpr int64_t kMaxSide = 1 << 20;
inline constexpr int64_t kMaxBytes = int64_t(1) << 30;
bool dimensionsAcceptable(int64_t width, int64_t height, int64_t bitsPerPixel);

// True for a regular file or a link to one. Loads read nothing else: opening a FIFO would wait
// for a writer, and a device or folder is no picture.
bool isRegularFile(const std::string &path);

inline FIBITMAP *bitmap(std::intptr_t handle) { return reinterpret_cast<FIBITMAP *>(handle); }
inline std::intptr_t handle(FIBITMAP *dib) { return reinterpret_cast<std::intptr_t>(dib); }

// --- library ---
void Initialise(bool loadLocalPluginsOnly);
void DeInitialise();
void SetOutputMessage(FreeImage_OutputMessageFunction callback);
const char *GetVersion();
const char *GetCopyrightMessage();
int GetFIFCount();
bool IsValidFormat(int fif);
const char *GetFormatFromFIF(int fif);
int GetFileType(const std::string &path);
int GetFIFFromFilename(const std::string &path);
bool FIFSupportsReading(int fif);
bool FIFSupportsWriting(int fif);
bool FIFSupportsNoPixels(int fif);

// --- bitmaps ---
// FreeImage's load of a regular file, after its header has passed the pixel budget
// (gdi/pixel_budget.h): a picture above it, or a run-length BMP whose codes end inside the
// picture, is refused with a last-error text before FreeImage makes a pixel buffer.
FIBITMAP *Load(int fif, const std::string &path, int flags);
bool Save(int fif, FIBITMAP *dib, const std::string &path, int flags);
FIBITMAP *Allocate(int width, int height, int bpp, unsigned redMask = 0, unsigned greenMask = 0,
                   unsigned blueMask = 0);
FIBITMAP *Clone(FIBITMAP *dib);
void Unload(FIBITMAP *dib);
bool HasPixels(FIBITMAP *dib);
unsigned GetBPP(FIBITMAP *dib);
unsigned GetWidth(FIBITMAP *dib);
unsigned GetHeight(FIBITMAP *dib);
FREE_IMAGE_TYPE GetImageType(FIBITMAP *dib);
FREE_IMAGE_COLOR_TYPE GetColorType(FIBITMAP *dib);
BITMAPINFOHEADER *GetInfoHeader(FIBITMAP *dib);
RGBQUAD *GetPalette(FIBITMAP *dib);
unsigned GetColorsUsed(FIBITMAP *dib);
bool IsTransparent(FIBITMAP *dib);
// Pixel access in FreeImage's own coordinates (row 0 is the bottom row); false outside the image.
bool GetPixelColor(FIBITMAP *dib, int x, int y, RGBQUAD *value);
bool SetPixelColor(FIBITMAP *dib, int x, int y, RGBQUAD *value);
bool GetPixelIndex(FIBITMAP *dib, int x, int y, BYTE *value);
void SetTransparent(FIBITMAP *dib, bool enabled);
bool SetPixelIndex(FIBITMAP *dib, int x, int y, BYTE *value);
// Pixel memory and its description; null for a zero handle or an image without pixels.
BYTE *GetBits(FIBITMAP *dib);
BITMAPINFO *GetInfo(FIBITMAP *dib);
unsigned GetPitch(FIBITMAP *dib);
unsigned GetDotsPerMeterX(FIBITMAP *dib);
unsigned GetDotsPerMeterY(FIBITMAP *dib);
unsigned GetRedMask(FIBITMAP *dib);
unsigned GetGreenMask(FIBITMAP *dib);
unsigned GetBlueMask(FIBITMAP *dib);

// --- conversions ---
FIBITMAP *ConvertTo32Bits(FIBITMAP *dib);
FIBITMAP *ConvertTo24Bits(FIBITMAP *dib);
FIBITMAP *ConvertTo16Bits565(FIBITMAP *dib);
FIBITMAP *ConvertTo16Bits555(FIBITMAP *dib);
FIBITMAP *ConvertTo8Bits(FIBITMAP *dib);
// An 8-bit grey image of a single-channel image of another type (values scaled linearly).
FIBITMAP *ConvertToStandardType(FIBITMAP *dib);
FIBITMAP *ColorQuantize(FIBITMAP *dib, int quantizer);
FIBITMAP *Threshold(FIBITMAP *dib, uint8_t threshold);
FIBITMAP *Dither(FIBITMAP *dib, int algorithm);

// --- adjustments and geometry ---
bool AdjustBrightness(FIBITMAP *dib, double percentage);
bool AdjustContrast(FIBITMAP *dib, double percentage);
bool AdjustGamma(FIBITMAP *dib, double gamma);
bool Invert(FIBITMAP *dib);
bool FlipHorizontal(FIBITMAP *dib);
bool FlipVertical(FIBITMAP *dib);
FIBITMAP *Rescale(FIBITMAP *dib, int width, int height, int filter);
FIBITMAP *Rotate(FIBITMAP *dib, double angle);
FIBITMAP *RotateEx(FIBITMAP *dib, double angle, double shiftX, double shiftY, double originX, double originY,
                   bool useMask);
bool SetChannel(FIBITMAP *dst, FIBITMAP *src, int channel);
FIBITMAP *Copy(FIBITMAP *dib, int left, int top, int right, int bottom);
bool Paste(FIBITMAP *dst, FIBITMAP *src, int left, int top, int alpha);

// --- multi-page files ---
// An existing file (createNew false) is opened only when it passes Load's checks.
FIMULTIBITMAP *OpenMultiBitmap(int fif, const std::string &path, bool createNew, bool readOnly);
bool CloseMultiBitmap(FIMULTIBITMAP *multi, int flags);
int GetPageCount(FIMULTIBITMAP *multi);
void AppendPage(FIMULTIBITMAP *multi, FIBITMAP *dib);
void InsertPage(FIMULTIBITMAP *multi, int page, FIBITMAP *dib);
void DeletePage(FIMULTIBITMAP *multi, int page);
// FreeImage's page move, arguments in its order: takes the page at index `target` out and puts it
// in front of the page that was at index `source` (not "source to target" as the names suggest).
bool MovePage(FIMULTIBITMAP *multi, int target, int source);
FIBITMAP *LockPage(FIMULTIBITMAP *multi, int page);
void UnlockPage(FIMULTIBITMAP *multi, FIBITMAP *page, bool changed);

} // namespace veldora::fi
