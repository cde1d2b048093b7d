// Fuzzes the metafile readers: the input as an enhanced metafile and as a Windows metafile
// (converted with its window mapping), each played into a small bitmap.
#include "gdi/gdi.h"
#include "gdi/metafile.h"

#include <cstdint>
#include <cstdlib>

using namespace gdi;

namespace {

void Play(HENHMETAFILE emf)
{
    if (emf == 0)
        return;
    HDC dc = CreateCompatibleDC(0);
    HBITMAP bmp = CreateCompatibleBitmap(dc, 40, 30);
    HGDIOBJ old = SelectObject(dc, bmp);
    RECT rc{0, 0, 40, 30};
    PlayEnhMetaFile(dc, emf, &rc);
    ENHMETAHEADER h;
    GetEnhMetaFileHeader(emf, sizeof h, &h);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    DeleteEnhMetaFile(emf);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (data == nullptr || size == 0 || size > (1u << 20))
        return 0;
    std::size_t liveBefore = LiveObjectCount();
    Play(SetEnhMetaFileBits(UINT(size), data));
    METAFILEPICT pict{MM_ANISOTROPIC, data[0] * 40, data[size - 1] * 40, 0};
    Play(SetWinMetaFileBits(UINT(size), data, 0, &pict));
    Play(SetWinMetaFileBits(UINT(size), data, 0, nullptr));
    if (HMETAFILE wmf = SetMetaFileBitsEx(UINT(size), data))
        DeleteMetaFile(wmf);
    if (LiveObjectCount() != liveBefore)
        std::abort(); // a leaked object
    return 0;
}
