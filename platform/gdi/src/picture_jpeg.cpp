// JPEG reading for the picture loader, through TurboJPEG. Grey and YCbCr pictures decode
// straight to BGRX; CMYK and YCCK ones decode to CMYK and are turned into RGB as the common
// (inverted, Adobe-style) CMYK files store them. Damaged data that the library only warns about
// (TJERR_WARNING) still gives a picture: a file that ends early (a copy stopped half-way) shows
// the rows it holds and grey below them, as the image library shows it. A file whose header
// does not read, whose scans hold no data at all (nothing would be decoded: a grey picture the
// size its header claims), or whose data the library cannot go on with, is refused.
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

bool IsMarker(BYTE code) { return code != 0x00 && code != 0xFF; }
bool IsRestart(BYTE code) { return code >= 0xD0 && code <= 0xD7; }
// Markers that stand alone, without a length: start and end of picture, restarts, TEM.
bool StandsAlone(BYTE code) { return code == 0xD8 || code == 0xD9 || code == 0x01 || IsRestart(code); }

// True when some scan of the file is followed by at least one byte of coded data before the
// next marker that is not a restart (or the end of the file). Walks the marker segments from
// the start; stray bytes between segments are passed over as the decoder passes over them.
bool HasScanData(const BYTE* data, std::size_t size)
{
    std::size_t at = 2;
    while (at + 1 < size) {
        if (data[at] != 0xFF || !IsMarker(data[at + 1])) {
            ++at;
            continue;
        }
        const BYTE code = data[at + 1];
        at += 2;
        if (code == 0xD9)
            return false;
        if (StandsAlone(code))
            continue;
        if (at + 2 > size)
            return false;
        const std::size_t length = (std::size_t(data[at]) << 8) | data[at + 1];
        if (length < 2)
            return false;
        at += length;
        if (code != 0xDA)
            continue;
        while (at + 1 < size && data[at] == 0xFF) { // restarts and fill bytes before any data
            const BYTE next = data[at + 1];
            if (next == 0x00)
                return true; // a stuffed 0xFF byte of data
            if (!IsRestart(next) && next != 0xFF)
                break; // the next segment: this scan held no data
            at += next == 0xFF ? 1 : 2;
        }
        if (at < size && data[at] != 0xFF)
            return true;
    }
    return false;
}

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
    if (width <= 0 || height <= 0 || !HasScanData(data, size) || !Allocate(out, width, height))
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
