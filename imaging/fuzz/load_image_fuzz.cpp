// Fuzz target: loading a picture file of arbitrary bytes must fail cleanly or give an image that
// the library can copy, convert and release.
#include "cVeldora.h"
#include "gdi/gdi.h"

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
    static cVeldora library;
    static const bool limited = [] {
        // Metafile frames of any size are legal input; keep the bitmaps they ask for small.
        gdi::SetSizeLimits(gdi::SizeLimits{4096, 64u * 1024 * 1024});
        return true;
    }();
    (void)limited;
    const std::string path = writeTemporary(data, size);
    if (path.empty())
        return 0;
    ImageHandle image = 0;
    if (library.IO_LoadImage(path, image)) {
        ImageHandle copy = 0;
        if (library.Convert_To24bit(image, copy))
            library.IO_DestroyImage(copy);
        library.IO_DestroyImage(image);
    }
    library.IO_GetFileFormatEx(path);
    unlink(path.c_str());
    return 0;
}
