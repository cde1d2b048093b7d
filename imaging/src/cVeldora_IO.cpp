// Loading, saving, creating, copying and releasing images, and identifying picture files.
#include "cVeldora.h"

#include "FreeImageApi.h"
#include "ReplacingSave.h"
#include "ScopedImage.h"
#include "modFreeImage3_Class.h"
#include "modFreeImage3_Gdi.h"
#include "modMetafile.h"

#include "gdi/picture.h"

#include <ctime>
#include <new>
#include <optional>

using namespace modFreeImage3_Class;
namespace fi = veldora::fi;
using veldora::ScopedImage;

namespace {

constexpr int kFormatJpeg = FIF_JPEG;
constexpr int kFormatGif = FIF_GIF;
// These two numbers stand beside FreeImage's own format numbers: IO_GetFileFormatEx returns them
// and IO_SaveImage sends both to writeMetafile. They must differ from every FIF_ value in use, or
// a save would take the wrong branch.
constexpr int kFormatWindowsMetafile = 98;
constexpr int kFormatEnhancedMetafile = 99;

// A failed step of a save: the number, source and description of the error it raises.
struct SaveError {
    // Failed conversions and file writes use -1, running out of memory uses 7, and a failed
    // metafile write carries the number reported by the metafile code.
    long number;
    std::string source;
    std::string description;
    bool textStored = false; // the failing step stored its own last-error text
};

void storeSaveError(const SaveError &error)
{
    // A failed 24-bit step, for example, reads "Failed to save specified image.  Error = -1
    // [IO_SaveImage >> FreeImage_ConvertTo24Bits] (Failed to convert the image to 24-bit)".
    LastError_Set("Failed to save specified image.  Error = " + std::to_string(error.number) + " [" + error.source +
                      "] (" + error.description + ")",
                  true);
}

SaveError conversionError(const char *function, const char *description)
{
    return SaveError{-1, std::string("IO_SaveImage >> ") + function, description};
}

// True when every palette entry is a grey (red, green and blue equal).
bool hasGreyPalette(FIBITMAP *dib)
{
    const RGBQUAD *palette = fi::GetPalette(dib);
    const unsigned count = fi::GetColorsUsed(dib);
    // An image without a palette counts as not grey, so the loop below has at least one entry to
    // test.
    if (!palette || count == 0)
        return false;
    for (unsigned i = 0; i < count; ++i)
        if (palette[i].rgbRed != palette[i].rgbGreen || palette[i].rgbGreen != palette[i].rgbBlue)
            return false;
    return true;
}

// The image a JPEG file is written from: 24-bit colour, or 8-bit grey for a grey palette image.
std::optional<SaveError> prepareJpeg(FIBITMAP *image, ScopedImage &temporary)
{
    const unsigned bpp = fi::GetBPP(image);
    // Leaving temporary empty tells IO_SaveImage to write the image itself. The same rule holds in
    // prepareGif.
    if (bpp == 24)
        return std::nullopt;
    ScopedImage colour(fi::ConvertTo24Bits(image));
    if (!colour)
        return conversionError("FreeImage_ConvertTo24Bits", "Failed to convert the image to 24-bit");
    if (bpp == 8 && hasGreyPalette(image)) {
        // The grey is worked out from the 24-bit copy, not from the image, so each byte holds a
        // brightness and not a palette index. Where index 0 stands for white, its pixels become
        // 255.
        temporary = ScopedImage(fi::ConvertTo8Bits(colour.get()));
        if (!temporary)
            return conversionError("FreeImage_ConvertTo8Bits", "Failed to convert the image to 8-bit");
        return std::nullopt;
    }
    // The copy is moved out, since colour would otherwise unload it on return.
    temporary = std::move(colour);
    return std::nullopt;
}

// The 8-bit image a GIF file is written from.
std::optional<SaveError> prepareGif(FIBITMAP *image, ScopedImage &temporary)
{
    const unsigned bpp = fi::GetBPP(image);
    if (bpp == 8)
        return std::nullopt;
    // The name of the step goes into the error text. It starts as the quantizer, which two of the
    // three branches use, and the branch for low depths changes it.
    const char *step = "FreeImage_ColorQuantize";
    // Such images have at most 16 colours, so they fit into 8 bits without being quantized.
    if (bpp < 8) {
        step = "FreeImage_ConvertTo8Bits";
        temporary = ScopedImage(fi::ConvertTo8Bits(image));
    } else if (bpp == 24) {
        temporary = ScopedImage(fi::ColorQuantize(image, FIQ_NNQUANT));
    } else {
        // The remaining depths, such as 16 and 32 bits, are brought to 24 for the quantizer. The
        // 24-bit copy must last until ColorQuantize returns and is unloaded at the end of this
        // block.
        ScopedImage colour(fi::ConvertTo24Bits(image));
        if (!colour)
            return conversionError("FreeImage_ConvertTo24Bits",
                                   "Failed to convert the image to 24-bit in order to process it");
        temporary = ScopedImage(fi::ColorQuantize(colour.get(), FIQ_NNQUANT));
    }
    // One test covers all three branches, because a failed conversion leaves temporary empty.
    if (!temporary)
        return conversionError(step, "Failed to convert the image to 8-bit");
    return std::nullopt;
}

std::optional<SaveError> writeImage(FIBITMAP *image, const std::string &path, int format, int flags)
{
    // The lambda writes to the path it is handed, not to the final one; saveReplacing then puts
    // the finished file in place. The format and flags go to FreeImage unchanged.
    const veldora::SaveOutcome outcome = veldora::saveReplacing(
        path, [&](const std::string &temporary) { return fi::Save(format, image, temporary, flags); });
    if (outcome.ok)
        return std::nullopt;
    // A failed replacement is told apart because the image itself was written by then; its detail
    // goes into the text. Failure at another step is reported as a failed save.
    if (outcome.failedStep == veldora::SaveStep::Replace)
        return SaveError{-1, "IO_SaveImage >> rename", "Failed to replace the existing file: " + outcome.detail};
    return SaveError{-1, "IO_SaveImage >> FreeImage_Save", "Failed to save the image to the specified location"};
}

// Metafiles of the three kinds: the file played into a bitmap on white (a plain Windows metafile
// at 300 x 300 pixels), converted to an image; 0 when the file is no metafile.
ImageHandle loadMetafile(const std::string &path)
{
    gdi::HBITMAP bitmap = 0;
    int32_t kind = 0, number = 0;
    std::string source, description;
    // The kind, number and texts filled in here are not used: a result of 0 is enough for
    // IO_LoadImage to go on to its next loader.
    if (!modMetafile::MF_ConvertMetafileToBmp(path, bitmap, 0x00FFFFFF, -1, -1, 300, 300, kind, number, source,
                                              description))
        return 0;
    ImageHandle image = 0;
    if (!FreeImage_Convert_BMP_to_FI(bitmap, image))
        image = 0;
    // The bitmap was needed for the conversion alone and is deleted whether or not that worked.
    gdi::DeleteObject(bitmap);
    return image;
}

// The current date and time as the description of a written metafile.
std::string nowText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The text starts empty and stays so when the local time cannot be found. The format gives 19
    // characters for a four-digit year, which fit with the closing zero.
    char text[32] = "";
    if (localtime_r(&now, &local) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Writes the image as an EMF file at `path` (already carrying its ".emf").
std::optional<SaveError> writeMetafile(ImageHandle image, const std::string &path, bool overwrite)
{
    gdi::HBITMAP bitmap = 0;
    // The last field is textStored. It makes IO_SaveImage return without calling storeSaveError,
    // so the 0 and the empty texts are never shown.
    if (!FreeImage_Convert_FI_to_BMP(image, bitmap))
        return SaveError{0, "", "", true}; // the conversion's own text stands
    // The writer gets a copy of the path to work with, and what it leaves there is not read back.
    std::string written = path;
    int32_t number = 0;
    std::string source, description;
    const bool ok = modMetafile::MF_ConvertBmpToMetafile(bitmap, written, nowText(), overwrite, number, source,
                                                         description);
    // The bitmap is deleted before the outcome is tested, so a failed write releases it too.
    gdi::DeleteObject(bitmap);
    if (ok)
        return std::nullopt;
    return SaveError{number, "IO_SaveImage >> " + source, description};
}

// The last resort of loading: the platform's picture loader. Only bitmap pictures are
// converted; the picture is released again.
ImageHandle loadWithPictureLoader(const std::string &path)
{
    gdi::PicturePtr picture;
    // The order matters: the picture is asked for its type only after the load has succeeded and
    // the pointer is known to be set.
    if (gdi::LoadPictureFile(path.c_str(), &picture) != gdi::S_OK || !picture ||
        picture->Type() != gdi::PICTYPE_BITMAP)
        return 0;
    ImageHandle image = 0;
    // The handle still belongs to the picture, so it is not deleted here as loadMetafile does with
    // its bitmap. The result need not be tested, as image starts at 0 and that is the failure
    // value.
    FreeImage_Convert_BMP_to_FI(picture->Handle(), image);
    return image;
}

} // namespace

bool cVeldora::IO_LoadImage(const std::string &strFilePath, ImageHandle &Return_hIMG, int32_t FileFormat,
                            int32_t LoadFlags)
{
    LastError_Set("", false);
    Return_hIMG = 0;
    try {
        // A path made up of blanks counts as no path.
        if (TrimBlanks(strFilePath).empty()) {
            LastError_Set("No file path specified to load from", false);
            return false;
        }
        if (!fi::isRegularFile(strFilePath)) {
            LastError_Set("File specified to load could not be found", false);
            return false;
        }
        std::string unavailable;
        // FreeImage is checked before any loader is tried. If it is not available, the reason it
        // gives becomes the error text and the metafile and picture loaders are not tried either.
        if (!fi::libraryAvailable(&unavailable)) {
            LastError_Set(unavailable, false);
            return false;
        }
        // Three loaders are tried in turn, each one only if the handle is still 0: FreeImage with
        // the caller's format and flags, then the metafile player, then the platform's picture
        // loader. The last two ignore FileFormat and LoadFlags.
        Return_hIMG = FreeImage_LoadFormat(strFilePath, FileFormat, LoadFlags);
        if (Return_hIMG == 0)
            Return_hIMG = loadMetafile(strFilePath);
        if (Return_hIMG == 0)
            Return_hIMG = loadWithPictureLoader(strFilePath);
        if (Return_hIMG == 0) {
            LastError_Set("Failed to load the specified image - image format unknown or unsupported", true);
            return false;
        }
        // A loader that failed before another succeeded may have left a text, so it is cleared
        // again; success ends with no error text.
        LastError_Set("", false);
        return true;
    } catch (const std::bad_alloc &) {
        // Return_hIMG holds what had been loaded when memory ran out, which may be nothing, and
        // that is released here.
        FreeImage_UnloadImage(Return_hIMG);
        LastError_Set("Failed to load specified image.  Error = 7 [IO_LoadImage] (Out of memory)", true);
        return false;
    }
}

bool cVeldora::IO_SaveImage(ImageHandle hIMG, const std::string &strFilePath, int32_t FileFormat, int32_t SaveFlags,
                            bool blnOverwriteIfExists)
{
    LastError_Set("", false);
    // The checks run in a fixed order, image, path, format and existing file, so a call with
    // several mistakes reports the first of them.
    if (!IsValidImage(hIMG)) {
        LastError_Set("Specified image is invalid", false);
        return false;
    }
    if (TrimBlanks(strFilePath).empty()) {
        LastError_Set("No file path specified to save to", false);
        return false;
    }
    // Only -1 is refused as a format here. Other numbers without a branch of their own below go to
    // FreeImage as they are.
    if (FileFormat == -1) {
        LastError_Set("No file format specified to save with", false);
        return false;
    }
    const bool metafile = FileFormat == kFormatWindowsMetafile || FileFormat == kFormatEnhancedMetafile;
    // Metafiles are written under their ".emf" name, so that is the file tested (and replaced).
    const std::string target = metafile ? modMetafile::MF_EmfOutputPath(strFilePath) : strFilePath;
    // An existing file is replaced only once the new one has been written in full.
    if (FileExists(target) && !blnOverwriteIfExists) {
        LastError_Set("File already exists", false);
        return false;
    }
    try {
        FIBITMAP *image = fi::bitmap(hIMG);
        // This owns the converted copy until the file has been written. It stays empty when the
        // image can be written as it is, so the caller's image is not changed by saving.
        ScopedImage temporary;
        std::optional<SaveError> error;
        if (metafile) {
            // The metafile branch writes the file itself, while the JPEG and GIF branches only
            // prepare an image for writeImage further down.
            error = writeMetafile(hIMG, target, blnOverwriteIfExists);
            if (error && error->textStored)
                return false;
        } else if (FileFormat == kFormatJpeg)
            error = prepareJpeg(image, temporary);
        else if (FileFormat == kFormatGif)
            error = prepareGif(image, temporary);
        // Metafiles are finished by now, and after a failed preparation there is no suitable image
        // to write. Formats other than JPEG and GIF arrive here with temporary empty and are
        // written from the image itself.
        if (!error && !metafile)
            error = writeImage(temporary ? temporary.get() : image, strFilePath, FileFormat, SaveFlags);
        if (error) {
            storeSaveError(*error);
            return false;
        }
        return true;
    } catch (const std::bad_alloc &) {
        storeSaveError(SaveError{7, "IO_SaveImage", "Out of memory"});
        return false;
    }
}

bool cVeldora::IO_CreateNew(ImageHandle &Return_hIMG, int32_t ImageWidth, int32_t ImageHeight, int32_t BitsPerPixel,
                            int32_t Red_Mask, int32_t Green_Mask, int32_t Blue_Mask)
{
    LastError_Set("", false);
    Return_hIMG = 0;
    // Sizes below 1 are refused before the fuller test further down, which also takes the depth
    // into account and so has to wait until the depth is known to be valid.
    if (ImageWidth < 1 || ImageHeight < 1) {
        LastError_Set("Invalid image dimentions specified", false);
        return false;
    }
    switch (BitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default:
        LastError_Set("Invalid color depth specified", false);
        return false;
    }
    if (!fi::dimensionsAcceptable(ImageWidth, ImageHeight, BitsPerPixel)) {
        LastError_Set("Invalid image dimentions specified", false);
        return false;
    }
    // The masks arrive as signed numbers and are taken over bit for bit: -16777216 becomes
    // 0xFF000000. A failed allocation shows as handle 0, which makes the result false.
    Return_hIMG = fi::handle(fi::Allocate(ImageWidth, ImageHeight, BitsPerPixel, static_cast<unsigned>(Red_Mask),
                                          static_cast<unsigned>(Green_Mask), static_cast<unsigned>(Blue_Mask)));
    return Return_hIMG != 0;
}

bool cVeldora::IO_DestroyImage(ImageHandle &hIMG)
{
    LastError_Set("", false);
    // The result is true whatever handle was passed.
    FreeImage_UnloadImage(hIMG);
    return true;
}

bool cVeldora::IO_Copy(ImageHandle hIMG, ImageHandle &Return_hIMG)
{
    LastError_Set("", false);
    Return_hIMG = 0;
    if (!IsValidImage(hIMG)) {
        LastError_Set("Specified image is invalid", false);
        return false;
    }
    // The copy is a separate image, so the caller has two handles to release, each with its own
    // IO_DestroyImage call.
    Return_hIMG = fi::handle(fi::Clone(fi::bitmap(hIMG)));
    if (Return_hIMG == 0) {
        LastError_Set("Failed to successfully copy the specified image", true);
        return false;
    }
    return true;
}

namespace {

// The path checks shared by the two format tests; false when the path cannot be tested.
bool formatPathUsable(const std::string &path)
{
    // On failure the reason is stored here, so the two format methods need only return their own
    // value for an unknown format.
    if (TrimBlanks(path).empty()) {
        LastError_Set("No file specified to load", false);
        return false;
    }
    if (!fi::isRegularFile(path)) {
        LastError_Set("File specified to load could not be found", false);
        return false;
    }
    return true;
}

} // namespace

std::string cVeldora::IO_GetFileFormat(const std::string &strFilePath)
{
    if (!formatPathUsable(strFilePath))
        return "Unknown";
    int32_t kind = 0, number = 0;
    std::string source, description;
    modMetafile::MF_GetFileFormat(strFilePath, kind, number, source, description);
    // Plain and placeable Windows metafiles share one name here, and one number in
    // IO_GetFileFormatEx.
    if (kind == modMetafile::MF_WMF || kind == modMetafile::MF_PLACEABLE)
        return "WMF";
    if (kind == modMetafile::MF_EMF)
        return "EMF";
    // Metafiles have been answered by now, so this call serves the other formats. It repeats the
    // path and metafile tests, as it can also be called by itself, and its -1 turns into "Unknown"
    // below.
    const int32_t format = IO_GetFileFormatEx(strFilePath);
    return format != -1 ? FreeImage_GetFormatText(format) : "Unknown";
}

int32_t cVeldora::IO_GetFileFormatEx(const std::string &strFilePath)
{
    if (!formatPathUsable(strFilePath))
        return -1;
    int32_t kind = 0, number = 0;
    std::string source, description;
    // Metafiles are looked for before FreeImage is asked, so they get the two numbers that
    // IO_SaveImage understands.
    modMetafile::MF_GetFileFormat(strFilePath, kind, number, source, description);
    if (kind == modMetafile::MF_WMF || kind == modMetafile::MF_PLACEABLE)
        return kFormatWindowsMetafile;
    if (kind == modMetafile::MF_EMF)
        return kFormatEnhancedMetafile;
    // The file's content is tried first and its name only if that tells nothing. A PNG file named
    // photo.jpg is therefore reported as PNG, while a file without a recognisable signature is
    // judged by its extension.
    int format = fi::GetFileType(strFilePath);
    if (format == FIF_UNKNOWN)
        format = fi::GetFIFFromFilename(strFilePath);
    // FIF_UNKNOWN at this point means that neither content nor name was recognised.
    if (format == FIF_UNKNOWN) {
        LastError_Set("The image file format of the specified file was either unknown or unsupported", false);
        return -1;
    }
    return format;
}
