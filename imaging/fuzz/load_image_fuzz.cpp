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

// Pixels a BMP header declares (0 when the bytes are no BMP header). FreeImage makes the whole
// bitmap of such a file however few of its rows follow, and blanking hundreds of megabytes under
// the sanitizers outlasts the run's time limit without testing anything new.
std::int64_t declaredBmpPixels(const uint8_t *data, size_t size)
{
    if (size < 26 || data[0] != 'B' || data[1] != 'M')
        return 0;
    auto le = [&](size_t at, int bytes) {
        std::uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | data[at + static_cast<size_t>(i)];
        return v;
    };
    if (le(14, 4) == 12)   // the old core header: 16-bit sizes
        return static_cast<std::int64_t>(le(18, 2)) * le(20, 2);
    const std::int64_t width = static_cast<std::int32_t>(le(18, 4));
    const std::int64_t height = static_cast<std::int32_t>(le(22, 4));
    return (width < 0 ? -width : width) * (height < 0 ? -height : height);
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
    if (declaredBmpPixels(data, size) > 16 * 1024 * 1024)
        return 0;
    const std::string path = writeTemporary(data, size);
    if (path.empty())
        return 0;
    ImageHandle image = 0;
    if (library.IO_LoadImage(path, image)) {
        // A few header bytes may declare a legal picture of hundreds of megabytes, which loads
        // (its missing rows blank); copying one takes seconds and tells nothing more, so only
        // pictures within the bitmap budget above are copied.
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
