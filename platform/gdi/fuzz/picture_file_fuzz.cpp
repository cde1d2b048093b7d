// Fuzzes the picture loader's reading of bitmap files: any bytes give a picture or a clean
// refusal, and a picture releases everything it made.
#include "gdi/gdi.h"
#include "gdi/picture.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::size_t liveBefore = gdi::LiveObjectCount();
    {
        gdi::PicturePtr picture;
        if (gdi::LoadPictureFromBytes(data, size, &picture) == gdi::S_OK) {
            gdi::BITMAP description{};
            if (!picture || gdi::GetObject(picture->Handle(), sizeof description, &description) == 0)
                std::abort();
        }
    }
    if (gdi::LiveObjectCount() != liveBefore)
        std::abort();
    return 0;
}
