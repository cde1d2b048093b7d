#include "JpegTurn.h"

#include "JpegHeader.h"
#include "gdi/pixel_budget.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace lumeret {
namespace {

using Way = JpegTurnResult::Way;

struct TjCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjCloser>;
struct TjFree {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using TjBuffer = std::unique_ptr<unsigned char, TjFree>;

// Progressive files with thousands of scans cost minutes for a few bytes; no real file has more.
constexpr int kReadFlags = TJFLAG_ACCURATEDCT | TJFLAG_LIMITSCANS;

// The file as TurboJPEG and the header reader see it.
struct Source {
    std::span<const unsigned char> bytes;
    const JpegHeader& header;
    int subsampling = 0;  // TJSAMP_*
    int colourSpace = 0;  // TJCS_*
};

JpegTurnResult failure(std::string why)
{
    JpegTurnResult result;
    result.error = std::move(why);
    return result;
}

JpegTurnResult success(Way way, std::vector<unsigned char> bytes)
{
    JpegTurnResult result;
    result.way = way;
    result.bytes = std::move(bytes);
    return result;
}

std::string libraryError(const char* step, tjhandle handle) { return std::string(step) + ": " + tjGetErrorStr2(handle); }

// Whether a TurboJPEG call did its whole work: no error, or only a warning about bytes between
// segments (which carry nothing); any other warning means damaged or missing data.
bool completed(int status, tjhandle handle)
{
    if (status == 0)
        return true;
    const char* message = tjGetErrorStr2(handle);
    return tjGetErrorCode(handle) == TJERR_WARNING && message != nullptr &&
           std::strstr(message, "extraneous bytes before marker") != nullptr;
}

std::vector<unsigned char> copyOf(const TjBuffer& buffer, unsigned long size)
{
    return std::vector<unsigned char>(buffer.get(), buffer.get() + size);
}

// Only the right and bottom edges may hold part of an MCU; the turn must not bring them to
// the top or the left.
bool turnsLosslessly(const Source& source, QuarterTurn turn)
{
    return turn == QuarterTurn::Clockwise ? source.header.height % tjMCUHeight[source.subsampling] == 0
                                          : source.header.width % tjMCUWidth[source.subsampling] == 0;
}

JpegTurnResult turnCoefficients(tjhandle handle, const Source& source, QuarterTurn turn)
{
    tjtransform transform{};
    transform.op = turn == QuarterTurn::Clockwise ? TJXOP_ROT90 : TJXOP_ROT270;
    transform.options = TJXOPT_PERFECT | (source.header.progressive ? TJXOPT_PROGRESSIVE : 0);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int status = tjTransform(handle, source.bytes.data(), source.bytes.size(), 1, &out, &size, &transform, kReadFlags);
    const TjBuffer owned(out);
    if (!completed(status, handle))
        return failure(libraryError("transform", handle));
    return success(Way::Lossless, copyOf(owned, size));
}

// ---- decoding, turning and encoding once ---------------------------------------------------

int pixelFormat(const Source& source)
{
    if (source.colourSpace == TJCS_CMYK || source.colourSpace == TJCS_YCCK)
        return TJPF_CMYK;
    return source.subsampling == TJSAMP_GRAY ? TJPF_GRAY : TJPF_RGB;
}

// The subsampling of the turned picture: the colour keeps its resolution along each side.
int turnedSubsampling(int subsampling)
{
    switch (subsampling) {
    case TJSAMP_422: return TJSAMP_440;
    case TJSAMP_440: return TJSAMP_422;
    case TJSAMP_411: return TJSAMP_440;  // 4:1:1 turned has no TurboJPEG form; 4:4:0 is finer
    default: return subsampling;
    }
}

// The pixels (n bytes each) turned a quarter: the result is `height` wide and `width` high.
std::vector<unsigned char> turnPixels(const std::vector<unsigned char>& in, int width, int height, int n,
                                      QuarterTurn turn)
{
    std::vector<unsigned char> out(in.size());
    constexpr int kTile = 64;  // the writes go down columns; tiles keep them in the cache
    for (int y0 = 0; y0 < height; y0 += kTile)
        for (int x0 = 0; x0 < width; x0 += kTile)
            for (int y = y0; y < std::min(y0 + kTile, height); ++y)
                for (int x = x0; x < std::min(x0 + kTile, width); ++x) {
                    const std::size_t to = turn == QuarterTurn::Clockwise
                                               ? std::size_t(x) * height + std::size_t(height - 1 - y)
                                               : std::size_t(width - 1 - x) * height + std::size_t(y);
                    std::memcpy(&out[to * n], &in[(std::size_t(y) * width + x) * n], n);
                }
    return out;
}

std::span<const unsigned char> bytesOf(std::span<const unsigned char> file, const JpegSegment& segment)
{
    return file.subspan(segment.offset, segment.size);
}

bool startsWith(std::span<const unsigned char> segment, unsigned char marker, const char* name, std::size_t length)
{
    return segment.size() >= 4 + length && segment[1] == marker && std::memcmp(&segment[4], name, length) == 0;
}
bool isJfif(std::span<const unsigned char> segment) { return startsWith(segment, 0xE0, "JFIF", 5); }
bool isAdobe(std::span<const unsigned char> segment) { return startsWith(segment, 0xEE, "Adobe", 5); }

bool anyOf(std::span<const unsigned char> file, const JpegHeader& header,
           bool (*test)(std::span<const unsigned char>))
{
    return std::any_of(header.metadata.begin(), header.metadata.end(),
                       [&](const JpegSegment& s) { return test(bytesOf(file, s)); });
}

// The encoder's file with the old file's metadata segments in it. The old JFIF segment (its
// pixel density) replaces the encoder's; the encoder's Adobe segment, which states the colour
// transform it used, replaces an old one.
std::vector<unsigned char> withMetadataOf(const Source& source, std::span<const unsigned char> encoded,
                                          const JpegHeader& fresh)
{
    const bool oldJfif = anyOf(source.bytes, source.header, isJfif);
    const bool newAdobe = anyOf(encoded, fresh, isAdobe);
    std::vector<unsigned char> out{0xFF, 0xD8};
    const auto append = [&out](std::span<const unsigned char> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
    for (const JpegSegment& s : fresh.metadata)
        if ((isJfif(bytesOf(encoded, s)) && !oldJfif) || isAdobe(bytesOf(encoded, s)))
            append(bytesOf(encoded, s));
    for (const JpegSegment& s : source.header.metadata)
        if (!(newAdobe && isAdobe(bytesOf(source.bytes, s))))
            append(bytesOf(source.bytes, s));
    std::size_t at = 2;  // the rest of the encoder's file, without its own metadata segments
    for (const JpegSegment& s : fresh.metadata) {
        append(encoded.subspan(at, s.offset - at));
        at = s.offset + s.size;
    }
    append(encoded.subspan(at));
    return out;
}

JpegTurnResult reencode(tjhandle handle, const Source& source, QuarterTurn turn)
{
    const JpegQuality quality = estimateJpegQuality(source.header);
    const int format = pixelFormat(source);
    const int n = tjPixelSize[format];
    const int width = source.header.width;
    const int height = source.header.height;
    std::vector<unsigned char> pixels(std::size_t(width) * std::size_t(height) * std::size_t(n));
    if (!completed(tjDecompress2(handle, source.bytes.data(), source.bytes.size(), pixels.data(), width, 0, height,
                                 format, kReadFlags),
                   handle))
        return failure(libraryError("decode", handle));
    const std::vector<unsigned char> turned = turnPixels(pixels, width, height, n, turn);
    pixels = {};

    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int flags = TJFLAG_ACCURATEDCT | (source.header.progressive ? TJFLAG_PROGRESSIVE : 0);
    const int status = tjCompress2(handle, turned.data(), height, 0, width, format, &out, &size,
                                   turnedSubsampling(source.subsampling), quality.quality, flags);
    const TjBuffer owned(out);
    if (status != 0)
        return failure(libraryError("encode", handle));
    const std::span<const unsigned char> encoded(owned.get(), size);
    const std::optional<JpegHeader> fresh = readJpegHeader(encoded);
    if (!fresh)
        return failure("encode: the new file cannot be read back");
    return success(Way::Reencoded, withMetadataOf(source, encoded, *fresh));
}

// ---- the EXIF orientation -------------------------------------------------------------------

// The picture's EXIF data (a TIFF structure) read or changed in place: II (little-endian) or MM.
class ExifData {
public:
    explicit ExifData(std::span<unsigned char> tiff) : tiff_(tiff) {}
    bool valid() const { return tiff_.size() >= 8 && (tiff_[0] == 'I' || tiff_[0] == 'M') && tiff_[1] == tiff_[0]; }
    bool fits(std::size_t at, std::size_t length) const { return at <= tiff_.size() && length <= tiff_.size() - at; }
    unsigned u16(std::size_t at) const
    {
        return bigEndian() ? unsigned(tiff_[at]) << 8 | tiff_[at + 1] : unsigned(tiff_[at + 1]) << 8 | tiff_[at];
    }
    std::uint32_t u32(std::size_t at) const
    {
        return bigEndian() ? std::uint32_t(u16(at)) << 16 | u16(at + 2) : std::uint32_t(u16(at + 2)) << 16 | u16(at);
    }
    void setU16(std::size_t at, unsigned value)
    {
        tiff_[at + (bigEndian() ? 1 : 0)] = static_cast<unsigned char>(value & 0xFF);
        tiff_[at + (bigEndian() ? 0 : 1)] = static_cast<unsigned char>(value >> 8);
    }

private:
    bool bigEndian() const { return tiff_[0] == 'M'; }
    std::span<unsigned char> tiff_;
};

// Sets the Orientation entry of the first IFD (one SHORT) to 1, "stored upright".
void markUpright(ExifData exif)
{
    constexpr unsigned kOrientation = 0x0112, kShort = 3;
    if (!exif.valid())
        return;
    const std::size_t ifd = exif.u32(4);
    if (!exif.fits(ifd, 2))
        return;
    for (std::size_t e = 0, count = exif.u16(ifd); e < count && exif.fits(ifd + 2 + 12 * e, 12); ++e) {
        const std::size_t entry = ifd + 2 + 12 * e;
        if (exif.u16(entry) == kOrientation && exif.u16(entry + 2) == kShort && exif.u32(entry + 4) == 1)
            exif.setU16(entry + 8, 1);
    }
}

// A turn stores the pixels the way the user now sees them, so an EXIF orientation other than
// upright, which viewers that honour it would apply on top of the turn, becomes upright. The
// rest of the EXIF data stays as it was.
void markExifUpright(std::vector<unsigned char>& file)
{
    constexpr std::size_t kExifName = 6;  // "Exif\0\0" after the marker and length
    const std::optional<JpegHeader> header = readJpegHeader(file);
    if (!header)
        return;
    for (const JpegSegment& s : header->metadata)
        if (s.marker == 0xE1 && s.size > 4 + kExifName && std::memcmp(&file[s.offset + 4], "Exif\0\0", kExifName) == 0) {
            markUpright(ExifData(std::span(file).subspan(s.offset + 4 + kExifName, s.size - 4 - kExifName)));
            return;
        }
}

}  // namespace

JpegTurnResult turnJpeg(std::span<const unsigned char> file, QuarterTurn turn)
{
    const std::optional<JpegHeader> header = readJpegHeader(file);
    if (!header)
        return failure("not a JPEG picture");
    if (!gdi::WithinPixelBudget(std::uint64_t(header->width), std::uint64_t(header->height)))
        return failure("the picture is larger than the pixel budget");
    const TjHandle handle(tjInitTransform());
    if (!handle)
        return failure(libraryError("start", nullptr));
    int width = 0, height = 0;
    Source source{file, *header};
    if (tjDecompressHeader3(handle.get(), file.data(), file.size(), &width, &height, &source.subsampling,
                            &source.colourSpace) != 0)
        return failure(libraryError("header", handle.get()));
    if (width != header->width || height != header->height || source.subsampling < 0 ||
        source.subsampling >= TJ_NUMSAMP)
        return failure("the header cannot be read");
    JpegTurnResult result = turnsLosslessly(source, turn) ? turnCoefficients(handle.get(), source, turn)
                                                          : reencode(handle.get(), source, turn);
    markExifUpright(result.bytes);
    return result;
}

}  // namespace lumeret
