/*
 * Runs one command through load, resize, rotate and save on a single image handle, collecting a
 * status line per step. Later steps run even after a failure, and the handle is destroyed at the
 * end either way.
 */
#include "ProcessImage.h"

#include "cVeldora.h"

namespace ketra {
namespace {

constexpr int32_t kFormatJpeg = 2;
constexpr int32_t kJpegQualityNormal = 512;
constexpr int32_t kResizeBilinear = 1;

void appendStep(ProcessResult &result, cVeldora &library, const char *label, bool ok)
{
    // The error text is read before allSucceeded is updated, so only the first failed step sets it
    // and later failures cannot replace it.
    if (!ok && result.allSucceeded)
        result.firstError = library.Error_GetLast();
    result.status += "\r\n";
    result.status += label;
    result.status += ok ? "True" : "False";
    result.allSucceeded = result.allSucceeded && ok;
}

} // namespace

ProcessResult ProcessImage(cVeldora &library, const KetraCommand &command)
{
    ProcessResult result;
    result.status = "status:";
    result.allSucceeded = true;
    ImageHandle image = 0;
    appendStep(result, library, "load image:", library.IO_LoadImage(command.input, image, -1, 0));
    appendStep(result, library, "resize image:", library.Effect_Resize(image, command.width, command.height, kResizeBilinear));
    appendStep(result, library, "rotate image:", library.Effect_Rotate90(image, command.angle));
    appendStep(result, library, "save image:", library.IO_SaveImage(image, command.output, kFormatJpeg, kJpegQualityNormal, true));
    library.IO_DestroyImage(image);
    return result;
}

} // namespace ketra
