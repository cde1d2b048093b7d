/*
 * Reaches FreeImage at run time through dlopen and puts argument checks in front of its C
 * functions. FI_CALL gets each function's address through symbol(), keeps it, and gives a fallback
 * result with an error text when the library or function cannot be found. The wrappers then test
 * handles, ranges and depths before a call goes through. Load, and OpenMultiBitmap for an existing
 * file, also judge the picture's header before any decoding. Bitmaps made by loading, copying or
 * converting belong to the caller, who passes them to Unload; a page from LockPage goes back
 * through UnlockPage instead.
 */
#include "FreeImageApi.h"

#include "PictureHeader.h"
#include "modFreeImage3_Class.h"

#include "gdi/pixel_budget.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include <cstdlib>
#include <type_traits>

namespace veldora::fi {
namespace {

// A bare file name without a slash, so dlopen searches the loader's usual directories for it.
constexpr const char *kLibraryFile = "libfreeimage.so.3";
// Names another library file to open instead (used by the tests of a missing library).
constexpr const char *kLibraryOverride = "VELDORA_FREEIMAGE";

// The state of the one load attempt. When handle is null after it, error holds the text that
// symbol() passes on at every lookup.
struct Library {
    void *handle = nullptr;
    bool tried = false;
    std::string error;
};

// Opens the library at the first call and hands out the same record afterwards. A failed load is
// final for the process: tried stays set, so changing the environment variable later has no
// effect.
Library &library()
{
    static Library lib;
    if (!lib.tried) {
        lib.tried = true;
        const char *override = std::getenv(kLibraryOverride);
        // An override that is set but empty counts as not set.
        const std::string file = override && *override ? override : kLibraryFile;
        // RTLD_NOW resolves the library's own dependencies here, so a broken installation fails at
        // this point and not in the middle of a later call. RTLD_LOCAL keeps its symbols out of
        // the global scope, which leaves dlsym on this handle as the way to them. The handle stays
        // open, as the function pointers kept by FI_CALL depend on it.
        lib.handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib.handle)
            lib.error = "[FreeImage] The library file " + file + " could not be loaded";

    }
    return lib;
}

// Looks a function up once per call site and remembers the result.
template <typename Fn> Fn bind(const char *name)
{
    // The cast below turns a data pointer into Fn, which makes sense only when Fn is itself a
    // pointer type.
    static_assert(std::is_pointer_v<Fn>);
    return reinterpret_cast<Fn>(symbol(name));
}

} // namespace

// Gives the address of a library function, or null with the last error set. The two failures leave
// different texts: the load error when there is no library, or the missing function's name when
// the library lacks it.
void *symbol(const char *name)
{
    Library &lib = library();
    if (!lib.handle) {
        modFreeImage3_Class::LastError_Set(lib.error, false);
        return nullptr;
    }
    void *address = dlsym(lib.handle, name);
    if (!address)
        modFreeImage3_Class::LastError_Set(std::string("[FreeImage] The library has no function ") + name, false);
    return address;
}

// Triggers the load if nothing has done so yet. The error text is empty when the library is there,
// so the caller's string is overwritten in both cases.
bool libraryAvailable(std::string *error)
{
    Library &lib = library();
    if (error)
        *error = lib.error;
    return lib.handle != nullptr;
}

// Tells whether a bitmap of this size may be made. The arguments are 64-bit so that products of
// large sides do not wrap as they would in int.
bool dimensionsAcceptable(int64_t width, int64_t height, int64_t bitsPerPixel)
{
    // The sides and depth are bounded before the multiplications below, which keeps those within
    // range.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return false;
    if (bitsPerPixel < 1 || bitsPerPixel > 128)
        return false;
    // A larger pixel budget (gdi/pixel_budget.h) raises the cap to its pixels at 32 bits.
    const auto budgetBytes = int64_t(gdi::PixelBudgetBytes());
    // Rows are padded to whole 32-bit words. A row of 10 pixels at 24 bits is 240 bits: (240 + 31)
    // / 32 = 8 words, so 32 bytes rather than 30.
    const int64_t rowBytes = ((width * bitsPerPixel + 31) / 32) * 4;
    return rowBytes * height <= std::max(kMaxBytes, budgetBytes);
}

// Calls the named FreeImage function, or gives `fail` when it cannot be bound. The function
// pointer is looked up at the first call only (threads may race to look it up; each finds the
// same address); a failed lookup is retried so that each failing call leaves its own error text.
#define FI_CALL(fail, name, ...)                                                                    \
    ([&]() -> decltype(::name(__VA_ARGS__)) {                                                       \
        using Fn = decltype(&::name);                                                               \
        static std::atomic<Fn> bound{nullptr};                                                      \
        Fn fn = bound.load(std::memory_order_acquire);                                              \
        if (!fn) {                                                                                  \
            fn = bind<Fn>(#name);                                                                   \
            if (fn)                                                                                 \
                bound.store(fn, std::memory_order_release);                                         \
        }                                                                                           \
        if (!fn)                                                                                    \
            return static_cast<decltype(::name(__VA_ARGS__))>(fail);                                \
        return fn(__VA_ARGS__);                                                                     \
    }())

// --- library ---

void Initialise(bool loadLocalPluginsOnly) { FI_CALL(0, FreeImage_Initialise, loadLocalPluginsOnly ? TRUE : FALSE); }
void DeInitialise() { FI_CALL(0, FreeImage_DeInitialise); }
void SetOutputMessage(FreeImage_OutputMessageFunction callback) { FI_CALL(0, FreeImage_SetOutputMessage, callback); }
const char *GetVersion() { return FI_CALL(nullptr, FreeImage_GetVersion); }
const char *GetCopyrightMessage() { return FI_CALL(nullptr, FreeImage_GetCopyrightMessage); }
int GetFIFCount() { return FI_CALL(0, FreeImage_GetFIFCount); }
// Without the library GetFIFCount gives 0, so every format number is refused here. The wrappers
// that cast fif to FREE_IMAGE_FORMAT rely on this test.
bool IsValidFormat(int fif) { return fif >= 0 && fif < GetFIFCount(); }

const char *GetFormatFromFIF(int fif)
{
    if (!IsValidFormat(fif))
        return nullptr;
    return FI_CALL(nullptr, FreeImage_GetFormatFromFIF, static_cast<FREE_IMAGE_FORMAT>(fif));
}

// Judges the format by the file's contents. The regular-file test comes first so that a directory,
// pipe or device is not opened.
int GetFileType(const std::string &path)
{
    if (!isRegularFile(path))
        return FIF_UNKNOWN;
    return FI_CALL(FIF_UNKNOWN, FreeImage_GetFileType, path.c_str(), 0);
}

// Judges the format by the name alone, so it also works for a file that does not exist yet.
int GetFIFFromFilename(const std::string &path)
{
    if (path.empty())
        return FIF_UNKNOWN;
    return FI_CALL(FIF_UNKNOWN, FreeImage_GetFIFFromFilename, path.c_str());
}

bool FIFSupportsReading(int fif)
{
    return IsValidFormat(fif) && FI_CALL(FALSE, FreeImage_FIFSupportsReading, static_cast<FREE_IMAGE_FORMAT>(fif));
}

bool FIFSupportsWriting(int fif)
{
    return IsValidFormat(fif) && FI_CALL(FALSE, FreeImage_FIFSupportsWriting, static_cast<FREE_IMAGE_FORMAT>(fif));
}

bool FIFSupportsNoPixels(int fif)
{
    return IsValidFormat(fif) && FI_CALL(FALSE, FreeImage_FIFSupportsNoPixels, static_cast<FREE_IMAGE_FORMAT>(fif));
}

// --- bitmaps ---

namespace {

// The bare load without any check. Load calls it after the header has passed, and headerAcceptable
// calls it for the header-only read; the caller unloads the result.
FIBITMAP *loadRaw(int fif, const std::string &path, int flags)
{
    return FI_CALL(nullptr, FreeImage_Load, static_cast<FREE_IMAGE_FORMAT>(fif), path.c_str(), flags);
}

// Gives the prefix of an error text, the format's name in brackets. An unknown format gives empty
// brackets, because building a string from a null pointer is not allowed.
std::string formatTag(int fif)
{
    const char *name = GetFormatFromFIF(fif);
    return std::string("[") + (name ? name : "") + "] ";
}

// Records the reason and returns false, so that a check can refuse and report in one return
// statement.
bool refuse(int fif, const std::string &text)
{
    modFreeImage3_Class::LastError_Set(formatTag(fif) + text, false);
    return false;
}

// A depth of 0 means the depth is unknown: only the pixel budget is tested then, and the byte
// limit of dimensionsAcceptable is skipped. Both refusals leave the same text about the sides.
bool sidesAcceptable(int fif, const PictureSides &sides, unsigned bitsPerPixel)
{
    if (!gdi::WithinPixelBudget(sides.width, sides.height) ||
        (bitsPerPixel != 0 && !dimensionsAcceptable(int64_t(sides.width), int64_t(sides.height), bitsPerPixel)))
        return refuse(fif, gdi::PixelBudgetRefusal(sides.width, sides.height));
    return true;
}

// A picture FreeImage made without pixels, judged by its sides and depth; one whose header
// gives no sides is left to the full load to report.
bool headerBitmapAcceptable(int fif, FIBITMAP *header)
{
    // Works on a bitmap without pixels because GetWidth, GetHeight and GetBPP ask only for a
    // non-null handle, not for HasPixels.
    const PictureSides sides{GetWidth(header), GetHeight(header)};
    return !sides.width || !sides.height || sidesAcceptable(fif, sides, GetBPP(header));
}

// The formats the library reads the header of itself (readsOwnHeader): a header it cannot make
// out is refused, as FreeImage would not read it either.
bool ownHeaderAcceptable(int fif, const std::string &path)
{
    PictureSides sides;
    switch (readPictureHeader(fif, path, sides)) {
    case HeaderRead::Cut: return refuse(fif, "The run-length data ends before the picture does");
    case HeaderRead::Short: return refuse(fif, "The picture's data ends before the picture does");
    case HeaderRead::NotRead: return refuse(fif, "The file holds no header of this format");
    case HeaderRead::Sides: break;
    }
    // PictureSides carries no depth that is used here, so 0 is passed and only the pixel budget
    // applies.
    return sidesAcceptable(fif, sides, 0);
}

// Refuses, before FreeImage makes any pixel buffer, a picture whose header asks for more pixels
// than the budget allows (or, where its depth is known, more bytes than the library holds), a
// run-length BMP whose codes end inside the picture and an XBM or IFF whose data does, so that a
// small hostile file costs nothing. The sides come from the library's own read where FreeImage
// cannot give them cheaply, else from FreeImage's header-only load. A format whose sides neither
// reads before decoding (PICT: its pixel buffers are sized by drawing codes anywhere in the
// file) is not decoded at all.
bool headerAcceptable(int fif, const std::string &path, int flags)
{
    // The library's own reader takes precedence, even for a format where FreeImage could also load
    // the header alone.
    if (readsOwnHeader(fif))
        return ownHeaderAcceptable(fif, path);
    if (!FIFSupportsNoPixels(fif))
        return refuse(fif, "The picture's size cannot be read before its pixels are made: the format is not read");
    FIBITMAP *header = loadRaw(fif, path, flags | FIF_LOAD_NOPIXELS);
    if (!header)
        return true; // let the full load report what is wrong
    const bool acceptable = headerBitmapAcceptable(fif, header);
    // The header-only bitmap is a real FreeImage allocation and has to be released whether or not
    // it passed.
    Unload(header);
    return acceptable;
}

// headerAcceptable for every page of a multi-page file (TIFF, ICO), through one header-only
// opening of it: each page is decoded on its own when it is locked, sized by its own header.
// The library's own reads (GIF) cover every page already.
bool pagesAcceptable(int fif, const std::string &path)
{
    // These formats are judged once for the whole file, since opening them page by page without
    // pixels is not possible or not needed.
    if (readsOwnHeader(fif) || !FIFSupportsNoPixels(fif))
        return headerAcceptable(fif, path, 0);
    // Opened read-only and with the header-only flag, so locking a page below makes no pixel
    // buffer and the file is not changed.
    FIMULTIBITMAP *headers = FI_CALL(nullptr, FreeImage_OpenMultiBitmap, static_cast<FREE_IMAGE_FORMAT>(fif),
                                     path.c_str(), FALSE, TRUE, FALSE, FIF_LOAD_NOPIXELS);
    if (!headers)
        return true; // let the opening report what is wrong
    bool acceptable = true;
    // Stops at the first page that fails, as one refused page refuses the whole file.
    for (int page = 0; acceptable && page < GetPageCount(headers); ++page) {
        FIBITMAP *header = FI_CALL(nullptr, FreeImage_LockPage, headers, page);
        if (!header)
            continue; // a page that does not read will not decode either
        acceptable = headerBitmapAcceptable(fif, header);
        // The page is given back as unchanged before the next one is locked, and before the file
        // is closed.
        FI_CALL(0, FreeImage_UnlockPage, headers, header, FALSE);
    }
    FI_CALL(FALSE, FreeImage_CloseMultiBitmap, headers, 0);
    return acceptable;
}

// Load's checks without the load: a regular file the format reads, whose header passes.
bool pictureAcceptable(int fif, const std::string &path, int flags)
{
    // The tests run from cheap to costly, and each depends on the one before: the header is read
    // only from a regular file in a readable format. The header-only flag is stripped here because
    // headerAcceptable adds it itself where it needs it.
    return isRegularFile(path) && FIFSupportsReading(fif) && headerAcceptable(fif, path, flags & ~FIF_LOAD_NOPIXELS);
}

} // namespace

bool isRegularFile(const std::string &path)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is accepted.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Gives a new bitmap with pixels, or null. The file is read twice, first for its header and then
// in full, so that an oversized picture is refused before its pixel buffer exists.
FIBITMAP *Load(int fif, const std::string &path, int flags)
{
    if (!pictureAcceptable(fif, path, flags))
        return nullptr;
    FIBITMAP *dib = loadRaw(fif, path, flags);
    if (dib && !HasPixels(dib)) { // asked for the header only: not an image the library can use
        Unload(dib);
        return nullptr;
    }
    return dib;
}

// A header-only bitmap is refused, as there is nothing to write. FIFSupportsWriting also rejects
// format numbers out of range before the cast.
bool Save(int fif, FIBITMAP *dib, const std::string &path, int flags)
{
    if (!HasPixels(dib) || path.empty() || !FIFSupportsWriting(fif))
        return false;
    return FI_CALL(FALSE, FreeImage_Save, static_cast<FREE_IMAGE_FORMAT>(fif), dib, path.c_str(), flags) == TRUE;
}

// Gives a new bitmap that the caller unloads, or null for a depth outside the list or a size that
// dimensionsAcceptable refuses.
FIBITMAP *Allocate(int width, int height, int bpp, unsigned redMask, unsigned greenMask, unsigned blueMask)
{
    switch (bpp) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return nullptr;
    }
    if (!dimensionsAcceptable(width, height, bpp))
        return nullptr;
    return FI_CALL(nullptr, FreeImage_Allocate, width, height, bpp, redMask, greenMask, blueMask);
}

FIBITMAP *Clone(FIBITMAP *dib) { return dib ? FI_CALL(nullptr, FreeImage_Clone, dib) : nullptr; }
// Null is accepted and does nothing, so callers can unload without testing first.
void Unload(FIBITMAP *dib)
{
    if (dib)
        FI_CALL(0, FreeImage_Unload, dib);
}
// Also serves as the null test for the wrappers below: a false result means no bitmap or one
// loaded as header only.
bool HasPixels(FIBITMAP *dib) { return dib && FI_CALL(FALSE, FreeImage_HasPixels, dib); }
unsigned GetBPP(FIBITMAP *dib) { return dib ? FI_CALL(0u, FreeImage_GetBPP, dib) : 0u; }
unsigned GetWidth(FIBITMAP *dib) { return dib ? FI_CALL(0u, FreeImage_GetWidth, dib) : 0u; }
unsigned GetHeight(FIBITMAP *dib) { return dib ? FI_CALL(0u, FreeImage_GetHeight, dib) : 0u; }
FREE_IMAGE_TYPE GetImageType(FIBITMAP *dib) { return dib ? FI_CALL(FIT_UNKNOWN, FreeImage_GetImageType, dib) : FIT_UNKNOWN; }
FREE_IMAGE_COLOR_TYPE GetColorType(FIBITMAP *dib)
{
    return HasPixels(dib) ? FI_CALL(FIC_RGB, FreeImage_GetColorType, dib) : FIC_RGB;
}
BITMAPINFOHEADER *GetInfoHeader(FIBITMAP *dib) { return dib ? FI_CALL(nullptr, FreeImage_GetInfoHeader, dib) : nullptr; }
// Null for an image without a palette as well as for a null handle. The array belongs to the
// bitmap and goes with it.
RGBQUAD *GetPalette(FIBITMAP *dib) { return dib ? FI_CALL(nullptr, FreeImage_GetPalette, dib) : nullptr; }
unsigned GetColorsUsed(FIBITMAP *dib) { return dib ? FI_CALL(0u, FreeImage_GetColorsUsed, dib) : 0u; }
bool IsTransparent(FIBITMAP *dib) { return dib && FI_CALL(FALSE, FreeImage_IsTransparent, dib); }
void SetTransparent(FIBITMAP *dib, bool enabled)
{
    if (dib)
        FI_CALL(0, FreeImage_SetTransparent, dib, enabled ? TRUE : FALSE);
}

namespace {
// Valid positions run from 0 to one below the side: for a width of 100, x = 99 passes and x = 100
// does not.
bool inside(FIBITMAP *dib, int x, int y)
{
    return HasPixels(dib) && x >= 0 && y >= 0 && unsigned(x) < GetWidth(dib) && unsigned(y) < GetHeight(dib);
}
} // namespace

// y is passed on unchanged, and FreeImage counts rows from the bottom. A caller that counts from
// the top must turn it round: in an image 50 rows high, top row 0 is y = 49 here.
bool GetPixelColor(FIBITMAP *dib, int x, int y, RGBQUAD *value)
{
    return value && inside(dib, x, y) && FI_CALL(FALSE, FreeImage_GetPixelColor, dib, unsigned(x), unsigned(y), value);
}
bool SetPixelColor(FIBITMAP *dib, int x, int y, RGBQUAD *value)
{
    return value && inside(dib, x, y) && FI_CALL(FALSE, FreeImage_SetPixelColor, dib, unsigned(x), unsigned(y), value);
}
bool GetPixelIndex(FIBITMAP *dib, int x, int y, BYTE *value)
{
    return value && inside(dib, x, y) && FI_CALL(FALSE, FreeImage_GetPixelIndex, dib, unsigned(x), unsigned(y), value);
}
bool SetPixelIndex(FIBITMAP *dib, int x, int y, BYTE *value)
{
    return value && inside(dib, x, y) && FI_CALL(FALSE, FreeImage_SetPixelIndex, dib, unsigned(x), unsigned(y), value);
}

// Points at the bottom row, as FreeImage stores rows upwards. Step from row to row by GetPitch,
// not by width times pixel size, because rows are padded. The memory belongs to the bitmap.
BYTE *GetBits(FIBITMAP *dib) { return HasPixels(dib) ? FI_CALL(nullptr, FreeImage_GetBits, dib) : nullptr; }
BITMAPINFO *GetInfo(FIBITMAP *dib) { return dib ? FI_CALL(nullptr, FreeImage_GetInfo, dib) : nullptr; }
unsigned GetPitch(FIBITMAP *dib) { return dib ? FI_CALL(0u, FreeImage_GetPitch, dib) : 0u; }
unsigned GetDotsPerMeterX(FIBITMAP *dib) { return dib ? FI_CALL(0u, FreeImage_GetDotsPerMeterX, dib) : 0u; }
unsigned GetDotsPerMeterY(FIBITMAP *dib) { return dib ? FI_CALL(0u, FreeImage_GetDotsPerMeterY, dib) : 0u; }
unsigned GetRedMask(FIBITMAP *dib) { return dib ? FI_CALL(0u, FreeImage_GetRedMask, dib) : 0u; }
unsigned GetGreenMask(FIBITMAP *dib) { return dib ? FI_CALL(0u, FreeImage_GetGreenMask, dib) : 0u; }
unsigned GetBlueMask(FIBITMAP *dib) { return dib ? FI_CALL(0u, FreeImage_GetBlueMask, dib) : 0u; }

// --- conversions ---

namespace {
// True only for ordinary 1- to 32-bit bitmaps. FreeImage also holds types such as 16-bit grey or
// floating-point pixels, which the operations guarded by this test do not take.
bool isStandardBitmap(FIBITMAP *dib) { return HasPixels(dib) && GetImageType(dib) == FIT_BITMAP; }
} // namespace

FIBITMAP *ConvertTo32Bits(FIBITMAP *dib) { return HasPixels(dib) ? FI_CALL(nullptr, FreeImage_ConvertTo32Bits, dib) : nullptr; }
FIBITMAP *ConvertTo24Bits(FIBITMAP *dib) { return HasPixels(dib) ? FI_CALL(nullptr, FreeImage_ConvertTo24Bits, dib) : nullptr; }
FIBITMAP *ConvertTo16Bits565(FIBITMAP *dib)
{
    return isStandardBitmap(dib) ? FI_CALL(nullptr, FreeImage_ConvertTo16Bits565, dib) : nullptr;
}
FIBITMAP *ConvertTo16Bits555(FIBITMAP *dib)
{
    return isStandardBitmap(dib) ? FI_CALL(nullptr, FreeImage_ConvertTo16Bits555, dib) : nullptr;
}
FIBITMAP *ConvertTo8Bits(FIBITMAP *dib) { return HasPixels(dib) ? FI_CALL(nullptr, FreeImage_ConvertTo8Bits, dib) : nullptr; }
FIBITMAP *ConvertToStandardType(FIBITMAP *dib)
{
    // TRUE asks for the values to be scaled linearly into 0 to 255 instead of being rounded and
    // clipped.
    return HasPixels(dib) ? FI_CALL(nullptr, FreeImage_ConvertToStandardType, dib, TRUE) : nullptr;
}

FIBITMAP *ColorQuantize(FIBITMAP *dib, int quantizer)
{
    if (!isStandardBitmap(dib) || (GetBPP(dib) != 24 && GetBPP(dib) != 32))
        return nullptr;
    // The range test comes before the cast and relies on the quantizer values being consecutive.
    if (quantizer < FIQ_WUQUANT || quantizer > FIQ_LFPQUANT)
        return nullptr;
    return FI_CALL(nullptr, FreeImage_ColorQuantize, dib, static_cast<FREE_IMAGE_QUANTIZE>(quantizer));
}

FIBITMAP *Threshold(FIBITMAP *dib, uint8_t threshold)
{
    return isStandardBitmap(dib) ? FI_CALL(nullptr, FreeImage_Threshold, dib, threshold) : nullptr;
}

FIBITMAP *Dither(FIBITMAP *dib, int algorithm)
{
    // The dither values are consecutive from FID_FS to FID_BAYER16x16, so two comparisons cover
    // the valid ones.
    if (!isStandardBitmap(dib) || algorithm < FID_FS || algorithm > FID_BAYER16x16)
        return nullptr;
    return FI_CALL(nullptr, FreeImage_Dither, dib, static_cast<FREE_IMAGE_DITHER>(algorithm));
}

// --- adjustments and geometry ---

bool AdjustBrightness(FIBITMAP *dib, double percentage)
{
    return isStandardBitmap(dib) && FI_CALL(FALSE, FreeImage_AdjustBrightness, dib, percentage);
}
bool AdjustContrast(FIBITMAP *dib, double percentage)
{
    return isStandardBitmap(dib) && FI_CALL(FALSE, FreeImage_AdjustContrast, dib, percentage);
}
bool AdjustGamma(FIBITMAP *dib, double gamma)
{
    // The comparison also refuses a NaN gamma, since NaN > 0 is false.
    return isStandardBitmap(dib) && gamma > 0 && FI_CALL(FALSE, FreeImage_AdjustGamma, dib, gamma);
}
bool Invert(FIBITMAP *dib) { return HasPixels(dib) && FI_CALL(FALSE, FreeImage_Invert, dib); }
bool FlipHorizontal(FIBITMAP *dib) { return HasPixels(dib) && FI_CALL(FALSE, FreeImage_FlipHorizontal, dib); }
bool FlipVertical(FIBITMAP *dib) { return HasPixels(dib) && FI_CALL(FALSE, FreeImage_FlipVertical, dib); }

// Gives a new bitmap and leaves dib to the caller. The new size is checked at the source's depth,
// as a small picture can be asked to grow past the limits.
FIBITMAP *Rescale(FIBITMAP *dib, int width, int height, int filter)
{
    if (!HasPixels(dib) || filter < FILTER_BOX || filter > FILTER_LANCZOS3)
        return nullptr;
    if (!dimensionsAcceptable(width, height, GetBPP(dib)))
        return nullptr;
    return FI_CALL(nullptr, FreeImage_Rescale, dib, width, height, static_cast<FREE_IMAGE_FILTER>(filter));
}

FIBITMAP *Rotate(FIBITMAP *dib, double angle)
{
    // The null argument means that no background colour is given for the corners the turned
    // picture leaves bare.
    return HasPixels(dib) ? FI_CALL(nullptr, FreeImage_Rotate, dib, angle, nullptr) : nullptr;
}

FIBITMAP *RotateEx(FIBITMAP *dib, double angle, double shiftX, double shiftY, double originX, double originY,
                   bool useMask)
{
    if (!isStandardBitmap(dib))
        return nullptr;
    const unsigned bpp = GetBPP(dib);
    if (bpp != 8 && bpp != 24 && bpp != 32)
        return nullptr;
    return FI_CALL(nullptr, FreeImage_RotateEx, dib, angle, shiftX, shiftY, originX, originY, useMask ? TRUE : FALSE);
}

// Writes the 8-bit image src into one channel of dst, in place. Both must have the same sides, as
// pixels are matched one to one; src stays the caller's.
bool SetChannel(FIBITMAP *dst, FIBITMAP *src, int channel)
{
    if (!isStandardBitmap(dst) || !isStandardBitmap(src) || GetBPP(src) != 8)
        return false;
    if (GetWidth(dst) != GetWidth(src) || GetHeight(dst) != GetHeight(src))
        return false;
    // Accepts red, green, blue and alpha, which are consecutive values. FICC_RGB lies below the
    // range and is refused.
    if (channel < FICC_RED || channel > FICC_ALPHA)
        return false;
    return FI_CALL(FALSE, FreeImage_SetChannel, dst, src, static_cast<FREE_IMAGE_COLOR_CHANNEL>(channel));
}

FIBITMAP *Copy(FIBITMAP *dib, int left, int top, int right, int bottom)
{
    if (!HasPixels(dib))
        return nullptr;
    // Edges given the wrong way round are swapped: left = 90 and right = 10 become 10 and 90, an
    // area 80 pixels wide.
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    const int64_t width = GetWidth(dib), height = GetHeight(dib);
    // right and bottom lie just outside the area, so they may equal the image's width and height.
    // Equal edges would give an empty image and are refused.
    if (left < 0 || top < 0 || right > width || bottom > height || right == left || bottom == top)
        return nullptr;
    return FI_CALL(nullptr, FreeImage_Copy, dib, left, top, right, bottom);
}

bool Paste(FIBITMAP *dst, FIBITMAP *src, int left, int top, int alpha)
{
    if (!HasPixels(dst) || !HasPixels(src) || alpha < 0 || left < 0 || top < 0)
        return false;
    // src must fit entirely inside dst; nothing is cut off. In a 100-pixel-wide dst, a
    // 40-pixel-wide src fits up to left = 60. The 64-bit sum keeps a large left from wrapping
    // round.
    if (int64_t(left) + GetWidth(src) > GetWidth(dst) || int64_t(top) + GetHeight(src) > GetHeight(dst))
        return false;
    return FI_CALL(FALSE, FreeImage_Paste, dst, src, left, top, alpha);
}

// --- multi-page files ---

FIMULTIBITMAP *OpenMultiBitmap(int fif, const std::string &path, bool createNew, bool readOnly)
{
    // A new file needs only a path and a valid format. An existing one must first pass the header
    // check of its pages, because later locking decodes them without asking again.
    if (path.empty() || !IsValidFormat(fif) ||
        (!createNew && !(isRegularFile(path) && FIFSupportsReading(fif) && pagesAcceptable(fif, path))))
        return nullptr;
    return FI_CALL(nullptr, FreeImage_OpenMultiBitmap, static_cast<FREE_IMAGE_FORMAT>(fif), path.c_str(),
                   createNew ? TRUE : FALSE, readOnly ? TRUE : FALSE, FALSE, 0);
}

// Changes to the pages are written to the file at this point, so a false result can mean that
// edits were lost. The handle must not be used afterwards.
bool CloseMultiBitmap(FIMULTIBITMAP *multi, int flags)
{
    return multi && FI_CALL(FALSE, FreeImage_CloseMultiBitmap, multi, flags);
}

int GetPageCount(FIMULTIBITMAP *multi) { return multi ? FI_CALL(0, FreeImage_GetPageCount, multi) : 0; }

void AppendPage(FIMULTIBITMAP *multi, FIBITMAP *dib)
{
    if (multi && HasPixels(dib))
        FI_CALL(0, FreeImage_AppendPage, multi, dib);
}

void InsertPage(FIMULTIBITMAP *multi, int page, FIBITMAP *dib)
{
    // Inserts before an existing page only. A position equal to the page count is ignored, so
    // adding at the end goes through AppendPage.
    if (multi && HasPixels(dib) && page >= 0 && page < GetPageCount(multi))
        FI_CALL(0, FreeImage_InsertPage, multi, page, dib);
}

void DeletePage(FIMULTIBITMAP *multi, int page)
{
    // The last remaining page is not deleted. A refused call does nothing and reports nothing, so
    // a caller that must know has to compare page counts.
    if (multi && page >= 0 && page < GetPageCount(multi) && GetPageCount(multi) > 1)
        FI_CALL(0, FreeImage_DeletePage, multi, page);
}

// Note the order of the arguments: target comes before source. Both are 0-based and must name
// existing pages.
bool MovePage(FIMULTIBITMAP *multi, int target, int source)
{
    const int count = GetPageCount(multi);
    if (!multi || target < 0 || source < 0 || target >= count || source >= count)
        return false;
    return FI_CALL(FALSE, FreeImage_MovePage, multi, target, source);
}

// The page still belongs to the multi-page file: return it with UnlockPage before closing, and do
// not pass it to Unload.
FIBITMAP *LockPage(FIMULTIBITMAP *multi, int page)
{
    if (!multi || page < 0 || page >= GetPageCount(multi))
        return nullptr;
    return FI_CALL(nullptr, FreeImage_LockPage, multi, page);
}

// changed = true tells FreeImage to keep the edits made to the page; with false they are dropped.
// A null page, as a failed LockPage gives, is ignored.
void UnlockPage(FIMULTIBITMAP *multi, FIBITMAP *page, bool changed)
{
    if (multi && page)
        FI_CALL(0, FreeImage_UnlockPage, multi, page, changed ? TRUE : FALSE);
}

} // namespace veldora::fi
