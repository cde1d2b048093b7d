// Fuzz target: loading a picture file of arbitrary bytes must fail cleanly or give an image that
// the library can copy, convert and release.
#include "cVeldora.h"
#include "gdi/gdi.h"
#include "gdi/pixel_budget.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string writeTemporary(const uint8_t *data, size_t size)
{
    char path[] = "/tmp/veldora-fuzz-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    close(fd);
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool limited = [] {
        // Headers of a few bytes may declare legal pictures of hundreds of megabytes, and
        // blanking those under the sanitizers outlasts the run's time limit without testing
        // anything new: the pixel budget (read at the library's first load) refuses them before
        // anything is made. Metafile frames of any size are legal input; keep their bitmaps small.
        setenv(gdi::kPixelBudgetVariable, "16777216", 1);
        gdi::SetSizeLimits(gdi::SizeLimits{4096, 64u * 1024 * 1024});
        return true;
    }();
    (void)limited;
    static cVeldora library;
    const std::string path = writeTemporary(data, size);
    if (path.empty())
        return 0;
    ImageHandle image = 0;
    if (library.IO_LoadImage(path, image)) {
        // Formats whose sides the library cannot read first may still give a large picture;
        // copying one takes seconds and tells nothing more, so only pictures within the budget
        // above are copied.
        const std::int64_t pixels =
            static_cast<std::int64_t>(library.Info_Width(image)) * library.Info_Height(image);
        ImageHandle copy = 0;
        if (pixels <= 16 * 1024 * 1024 && library.Convert_To24bit(image, copy))
            library.IO_DestroyImage(copy);
        library.IO_DestroyImage(image);
    }
    library.IO_GetFileFormatEx(path);
    unlink(path.c_str());
    return 0;
}
