#include "PictureHeader.h"

#include "gdi/picture.h"

#include <FreeImage.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace veldora {
namespace {

// Reads a file front to back, with skips; every read past the end fails.
class FileReader {
public:
    explicit FileReader(const std::string &path) : file_(std::fopen(path.c_str(), "rb"))
    {
        struct stat st {};
        if (file_ && ::fstat(fileno(file_), &st) == 0)
            size_ = std::uint64_t(st.st_size);
    }
    ~FileReader()
    {
        if (file_)
            std::fclose(file_);
    }
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;

    bool read(unsigned char *out, std::size_t n)
    {
        if (!file_ || n > size_ - pos_ || std::fread(out, 1, n, file_) != n)
            return false;
        pos_ += n;
        return true;
    }
    int byte()
    {
        unsigned char b = 0;
        return read(&b, 1) ? b : -1;
    }
    bool skip(std::uint64_t n)
    {
        if (!file_ || n > size_ - pos_ || fseeko(file_, off_t(pos_ + n), SEEK_SET) != 0)
            return false;
        pos_ += n;
        return true;
    }
    bool seek(std::uint64_t at) { return at >= pos_ ? skip(at - pos_) : false; }
    // The bytes from here to the end.
    bool rest(std::vector<unsigned char> &out)
    {
        out.resize(std::size_t(size_ - pos_));
        return read(out.data(), out.size());
    }

private:
    std::FILE *file_;
    std::uint64_t size_ = 0;
    std::uint64_t pos_ = 0;
};

unsigned le16(const unsigned char *p) { return p[0] | (unsigned(p[1]) << 8); }
unsigned be16(const unsigned char *p) { return (unsigned(p[0]) << 8) | p[1]; }
std::uint32_t le32(const unsigned char *p) { return le16(p) | (std::uint32_t(le16(p + 2)) << 16); }

HeaderRead found(PictureSides &sides, std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        return HeaderRead::NotRead;
    sides = {width, height};
    return HeaderRead::Sides;
}

// --- GIF: the box around the logical screen and every frame ---

bool skipSubBlocks(FileReader &in)
{
    for (int n = in.byte(); n > 0; n = in.byte())
        if (!in.skip(unsigned(n)))
            return false;
    return true;
}

HeaderRead readGif(FileReader &in, PictureSides &sides)
{
    unsigned char head[13];
    if (!in.read(head, sizeof head) || std::string(reinterpret_cast<char *>(head), 4) != "GIF8")
        return HeaderRead::NotRead;
    std::uint64_t width = le16(head + 6), height = le16(head + 8);
    const auto skipTable = [&in](unsigned packed) { return !(packed & 0x80) || in.skip(3u << ((packed & 7) + 1)); };
    bool more = skipTable(head[10]);
    while (more) {
        const int kind = in.byte();
        if (kind == 0x2C) {
            unsigned char frame[9];
            if (!in.read(frame, sizeof frame))
                break;
            width = std::max<std::uint64_t>(width, le16(frame) + le16(frame + 4));
            height = std::max<std::uint64_t>(height, le16(frame + 2) + le16(frame + 6));
            more = skipTable(frame[8]) && in.byte() >= 0 && skipSubBlocks(in);
        } else if (kind == 0x21) {
            more = in.byte() >= 0 && skipSubBlocks(in);
        } else {
            more = false; // the trailer, the end of the file, or bytes no decoder reads on from
        }
    }
    return found(sides, width, height);
}

// --- JPEG: the first frame header ---

// Markers followed by a length: frame headers (C0 to CF), scans, tables, restart intervals,
// line counts, application segments and comments. Markers the decoder does not know carry no
// length it reads: FreeImage's decoder lets them pass and looks for the next marker, and so does
// this read.
bool hasLength(int marker)
{
    return (marker >= 0xC0 && marker <= 0xCF) || (marker >= 0xDA && marker <= 0xDD) ||
           (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

HeaderRead readJpeg(FileReader &in, PictureSides &sides)
{
    if (in.byte() != 0xFF || in.byte() != 0xD8)
        return HeaderRead::NotRead;
    for (;;) {
        int b = in.byte();
        while (b >= 0 && b != 0xFF) // stray bytes between segments, which decoders step over
            b = in.byte();
        while (b == 0xFF)
            b = in.byte();
        if (b < 0 || b == 0xD9 || b == 0xDA) // the end, or a scan before any frame header
            return HeaderRead::NotRead;
        if (!hasLength(b))
            continue;
        unsigned char length[2];
        if (!in.read(length, 2) || be16(length) < 2)
            return HeaderRead::NotRead;
        const bool frame = b <= 0xCF && b != 0xC4 && b != 0xC8 && b != 0xCC;
        if (frame) {
            unsigned char sof[5];
            if (!in.read(sof, sizeof sof))
                return HeaderRead::NotRead;
            return found(sides, be16(sof + 3), be16(sof + 1));
        }
        if (!in.skip(be16(length) - 2u))
            return HeaderRead::NotRead;
    }
}

// --- BMP: the info header, and the run-length codes walked without pixels ---

HeaderRead readBmp(FileReader &in, PictureSides &sides)
{
    unsigned char head[34];
    if (!in.read(head, 18) || head[0] != 'B' || head[1] != 'M')
        return HeaderRead::NotRead;
    const std::uint32_t infoSize = le32(head + 14);
    if (infoSize == 12) { // the old core header: 16-bit sides, no compression
        if (!in.read(head + 18, 8))
            return HeaderRead::NotRead;
        return found(sides, le16(head + 18), le16(head + 20));
    }
    if (infoSize < 16 || !in.read(head + 18, 16))
        return HeaderRead::NotRead;
    const auto side = [](std::uint32_t v) { return std::uint64_t(v & 0x80000000u ? 0u - v : v); };
    const std::uint64_t width = side(le32(head + 18)), rows = side(le32(head + 22));
    const unsigned bpp = le16(head + 28);
    const std::uint32_t compression = le32(head + 30);
    const bool runLength = (compression == 1 && bpp == 8) || (compression == 2 && bpp == 4);
    if (runLength) { // the codes, walked without pixels as the picture loader walks them
        std::vector<unsigned char> codes;
        if (in.seek(le32(head + 10)) && in.rest(codes) &&
            !gdi::RunLengthCodesComplete(codes.data(), codes.size(), int(bpp), rows))
            return HeaderRead::Cut;
    }
    return found(sides, width, rows);
}

// --- SGI, DDS, WBMP: sides at fixed places or in the first bytes ---

HeaderRead readSgi(FileReader &in, PictureSides &sides)
{
    unsigned char head[10];
    if (!in.read(head, sizeof head) || be16(head) != 474)
        return HeaderRead::NotRead;
    return found(sides, be16(head + 6), be16(head + 4) == 1 ? 1u : be16(head + 8));
}

HeaderRead readDds(FileReader &in, PictureSides &sides)
{
    unsigned char head[20];
    if (!in.read(head, sizeof head) || std::string(reinterpret_cast<char *>(head), 4) != "DDS ")
        return HeaderRead::NotRead;
    return found(sides, le32(head + 16), le32(head + 12));
}

// A WBMP number: 7 bits a byte, high bit set on every byte but the last; -1 when it does not end.
std::int64_t wbmpNumber(FileReader &in)
{
    std::int64_t value = 0;
    for (int i = 0; i < 5; ++i) {
        const int b = in.byte();
        if (b < 0)
            return -1;
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80))
            return value;
    }
    return -1;
}

HeaderRead readWbmp(FileReader &in, PictureSides &sides)
{
    if (wbmpNumber(in) != 0)
        return HeaderRead::NotRead;
    int fixed = in.byte();
    if (fixed < 0)
        return HeaderRead::NotRead;
    for (int b = fixed; b & 0x80; b = in.byte()) // extension headers, continued while the high bit is set
        if (b < 0)
            return HeaderRead::NotRead;
    const std::int64_t width = wbmpNumber(in), height = wbmpNumber(in);
    if (width <= 0 || height <= 0)
        return HeaderRead::NotRead;
    return found(sides, std::uint64_t(width), std::uint64_t(height));
}

using Reader = HeaderRead (*)(FileReader &, PictureSides &);

Reader readerOf(int fif)
{
    switch (fif) {
    case FIF_GIF: return readGif;
    case FIF_JPEG: return readJpeg;
    case FIF_BMP: return readBmp;
    case FIF_SGI: return readSgi;
    case FIF_DDS: return readDds;
    case FIF_WBMP: return readWbmp;
    default: return nullptr;
    }
}

} // namespace

bool readsOwnHeader(int fif) { return readerOf(fif) != nullptr; }

HeaderRead readPictureHeader(int fif, const std::string &path, PictureSides &sides)
{
    sides = {};
    const Reader reader = readerOf(fif);
    if (reader == nullptr)
        return HeaderRead::NotRead;
    FileReader in(path);
    return reader(in, sides);
}

} // namespace veldora
