// JPEG reading for the picture loader, through TurboJPEG. Grey and YCbCr pictures decode
// straight to BGRX; CMYK and YCCK ones decode to CMYK and are turned into RGB as the common
// (inverted, Adobe-style) CMYK files store them. Damaged data that the library only warns about
// (TJERR_WARNING) still gives a picture: a file that ends early (a copy stopped half-way) shows
// the rows it holds and grey below them, as the image library shows it. A file whose header
// does not read, or whose data the library cannot go on with, is refused.
#include "picture_decode.h"

#include <turbojpeg.h>

#include <memory>

namespace gdi::picture_decode {

namespace {

struct TjCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjCloser>;

// Progressive files with thousands of scans cost minutes for a few bytes; no real file has more.
constexpr int kDecodeFlags = TJFLAG_ACCURATEDCT | TJFLAG_LIMITSCANS;

} // namespace

bool LooksLikeJpeg(const BYTE* data, std::size_t size)
{
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool DecodeJpeg(const BYTE* data, std::size_t size, Image& out)
{
    if (!LooksLikeJpeg(data, size) || size > 0xFFFFFFFFu)
        return false;
    TjHandle handle(tjInitDecompress());
    if (!handle)
        return false;
    const unsigned long length = static_cast<unsigned long>(size);
    int width = 0, height = 0, subsampling = 0, colourSpace = 0;
    if (tjDecompressHeader3(handle.get(), data, length, &width, &height, &subsampling, &colourSpace) != 0)
        return false;
    if (width <= 0 || height <= 0 || !Allocate(out, width, height))
        return false;

    const bool cmyk = colourSpace == TJCS_CMYK || colourSpace == TJCS_YCCK;
    // CMYK pixels are as wide as BGRX ones, so both decode into the image's own buffer.
    const int format = cmyk ? TJPF_CMYK : TJPF_BGRX;
    // Rows the data does not reach come out grey: the decoder fills them with zero coefficients.
    if (tjDecompress2(handle.get(), data, length, out.bgrx.data(), width, width * 4, height, format, kDecodeFlags) != 0 &&
        tjGetErrorCode(handle.get()) != TJERR_WARNING)
        return false;

    BYTE* p = out.bgrx.data();
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    for (std::size_t i = 0; i < pixels; ++i, p += 4) {
        if (cmyk) {
            const unsigned c = p[0], m = p[1], y = p[2], k = p[3];
            p[0] = BYTE((y * k + 127) / 255);
            p[1] = BYTE((m * k + 127) / 255);
            p[2] = BYTE((c * k + 127) / 255);
        }
        p[3] = 0;
    }
    return true;
}

} // namespace gdi::picture_decode
