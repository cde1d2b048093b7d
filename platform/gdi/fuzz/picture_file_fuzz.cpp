// Fuzzes the picture loader on JPEG, GIF and BMP (plain and run-length) bytes: any bytes give
// a picture or a clean refusal, and a picture releases everything it made. The size caps are
// lowered so that a few header bytes cannot ask for half a gigabyte on every run.
#include "gdi/gdi.h"
#include "gdi/picture.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool capped = [] {
        gdi::SetSizeLimits({4096, 16ull * 1024 * 1024});
        return true;
    }();
    (void)capped;
    const std::size_t liveBefore = gdi::LiveObjectCount();
    {
        gdi::PicturePtr picture;
        if (gdi::LoadPictureFromBytes(data, size, &picture) == gdi::S_OK) {
            gdi::BITMAP description{};
            if (!picture || gdi::GetObject(picture->Handle(), sizeof description, &description) == 0 ||
                description.bmWidth != picture->WidthPixels() || description.bmHeight != picture->HeightPixels())
                std::abort();
        }
    }
    if (gdi::LiveObjectCount() != liveBefore)
        std::abort();
    return 0;
}
