/*
 * Puts FreeImage behind plain handles, flags and strings, and keeps the text of the last failure.
 * FreeImage_Start comes first: it initialises the library and registers a callback through which
 * the library's own messages reach the last-error text. Loading settles on a format and turns the
 * loaded bitmap into a handle, which FreeImage_UnloadImage later frees. The last-error text
 * belongs to the calling thread, so it must be read on the thread where the call failed.
 */
#include "modFreeImage3_Class.h"

#include "FreeImageApi.h"

#include <sys/stat.h>

#include <cstddef>

namespace modFreeImage3_Class {
namespace fi = veldora::fi;

namespace {

std::string &lastError()
{
    thread_local std::string text;  // each thread has its own last error
    return text;
}

void onMessage(FREE_IMAGE_FORMAT format, const char *message) { FreeImage_OnMessage(format, message); }

} // namespace

// --- starting and stopping ---

void FreeImage_Start(bool loadLocalPluginsOnly)
{
    fi::Initialise(loadLocalPluginsOnly);
    fi::SetOutputMessage(&onMessage);
}


void FreeImage_UnloadImage(ImageHandle &hIMG)
{
    if (hIMG != 0)
        fi::Unload(fi::bitmap(hIMG));
    // With the variable cleared, a second call does nothing; other copies of the handle must not
    // be used any more.
    hIMG = 0;
}

std::string FreeImage_GetVersionText() { return AnsiPtrToString(fi::GetVersion()); }
std::string FreeImage_GetCopyrightText() { return AnsiPtrToString(fi::GetCopyrightMessage()); }
std::string FreeImage_GetFormatText(int format) { return AnsiPtrToString(fi::GetFormatFromFIF(format)); }

// --- last-error text ---

std::string LastError_Get() { return lastError(); }

void LastError_Set(const std::string &text, bool keep)
{
    // With keep true the earlier text wins, so a general message does not hide a more exact one.
    if (!keep || lastError().empty())
        lastError() = text;
}

void FreeImage_OnMessage(int format, const char *message)
{
    const std::string text = AnsiPtrToString(message);
    LastError_Set(text, false);
    // A message for PNG ends as "[PNG] text"; a format without a name gives "[] text".
    std::string tagged = "[";
    tagged += FreeImage_GetFormatText(format);
    tagged += "] ";
    tagged += text;
    LastError_Set(tagged, false);
}

std::string AnsiPtrToString(const char *text) { return text ? std::string(text) : std::string(); }

// --- files ---

bool FileExists(const std::string &path)
{
    struct stat st {};
    // A failing stat, for whatever reason, counts as no file; anything found that is not a folder
    // counts as one.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string TrimBlanks(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// --- loading ---

ImageHandle FreeImage_LoadEx(const std::string &strFilePath, int LoadFlags)
{
    if (TrimBlanks(strFilePath).empty()) {
        LastError_Set("No file specified to load", false);
        return 0;
    }
    if (!fi::isRegularFile(strFilePath)) {
        LastError_Set("Specified file could not be found [" + strFilePath + "]", false);
        return 0;
    }
    // The content outranks the extension, so a PNG file named .jpg loads as PNG.
    int format = fi::GetFileType(strFilePath);
    if (format == FIF_UNKNOWN)
        format = fi::GetFIFFromFilename(strFilePath);
    if (format == FIF_UNKNOWN) {
        LastError_Set("[FreeImage_LoadEx] The image file format of the specified file was either unknown or unsupported",
                      false);
        return 0;
    }
    const ImageHandle hIMG = fi::handle(fi::Load(format, strFilePath, LoadFlags));
    // keep is true here so that a message sent through the callback during the load is not
    // overwritten.
    if (hIMG == 0)
        LastError_Set("[FreeImage_LoadEx] Failed to successfully load the specified image file", true);
    return hIMG;
}

ImageHandle FreeImage_LoadFormat(const std::string &strFilePath, int format, int LoadFlags)
{
    // Other formats go straight to FreeImage, without the path checks and texts of
    // FreeImage_LoadEx.
    if (format == -1)
        return FreeImage_LoadEx(strFilePath, LoadFlags);
    return fi::handle(fi::Load(format, strFilePath, LoadFlags));
}

// --- resolution ---

namespace {

// setDotsPerMeter writes through this structure into the header FreeImage holds, so another layout
// would change the wrong bytes; the build stops instead.
static_assert(offsetof(BITMAPINFOHEADER, biXPelsPerMeter) == 24 && offsetof(BITMAPINFOHEADER, biYPelsPerMeter) == 28,
              "resolution fields of the bitmap header");

bool setDotsPerMeter(ImageHandle hIMG, int32_t value, bool horizontal)
{
    const std::string name = horizontal ? "[FreeImage_SetDotsPerMeterX] " : "[FreeImage_SetDotsPerMeterY] ";
    // Clears the text of earlier calls, so that it is empty after a success.
    LastError_Set("", false);
    if (hIMG == 0) {
        LastError_Set(name + "No FreeImage bitmap specified to alter", false);
        return false;
    }
    BITMAPINFOHEADER *info = fi::GetInfoHeader(fi::bitmap(hIMG));
    if (!info) {
        LastError_Set(name + "Failed to get a pointer to FreeImage bitmap's information", false);
        return false;
    }
    (horizontal ? info->biXPelsPerMeter : info->biYPelsPerMeter) = value;
    return true;
}

} // namespace

bool FreeImage_SetDotsPerMeterX(ImageHandle hIMG, int32_t value) { return setDotsPerMeter(hIMG, value, true); }
bool FreeImage_SetDotsPerMeterY(ImageHandle hIMG, int32_t value) { return setDotsPerMeter(hIMG, value, false); }

} // namespace modFreeImage3_Class
