// Fuzz target: the metafile module on a file of arbitrary bytes. Recognising it and turning it
// into a bitmap must fail with the error outputs or succeed, never crash, and leave no GDI
// object behind.
#include "gdi/gdi.h"
#include "modMetafile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string writeTemporary(const uint8_t *data, size_t size)
{
    char path[] = "/tmp/veldora-metafile-fuzz-XXXXXX";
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
        // Frames of any size are legal input; keep the bitmaps they ask for small.
        gdi::SetSizeLimits(gdi::SizeLimits{2048, 16u * 1024 * 1024});
        return true;
    }();
    (void)limited;
    const std::string path = writeTemporary(data, size);
    if (path.empty())
        return 0;
    const std::size_t liveBefore = gdi::LiveObjectCount();
    int32_t kind = 0, number = 0;
    std::string source, description;
    modMetafile::MF_GetFileFormat(path, kind, number, source, description);
    gdi::HBITMAP bitmap = 0;
    if (modMetafile::MF_ConvertMetafileToBmp(path, bitmap, 0x00FFFFFF, -1, -1, 300, 300, kind, number, source,
                                             description))
        gdi::DeleteObject(bitmap);
    std::remove(path.c_str());
    if (gdi::LiveObjectCount() != liveBefore)
        std::abort(); // a leaked object
    return 0;
}
