#include "PictureHeader.h"

#include "gdi/picture.h"
#include "gdi/pixel_budget.h"

#include <FreeImage.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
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
    // Reads bytes held in memory, which must outlive the reader.
    explicit FileReader(std::vector<unsigned char> &bytes)
        : file_(bytes.empty() ? nullptr : fmemopen(bytes.data(), bytes.size(), "rb")), size_(bytes.size())
    {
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
    std::uint64_t left() const { return size_ - pos_; }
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
std::uint32_t be32(const unsigned char *p) { return (std::uint32_t(be16(p)) << 16) | be16(p + 2); }

HeaderRead found(PictureSides &sides, std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        return HeaderRead::NotRead;
    sides = {width, height};
    return HeaderRead::Sides;
}

// Widens `sides` to hold width x height (for files of several pictures, the box around all).
void include(PictureSides &sides, std::uint64_t width, std::uint64_t height)
{
    sides = {std::max(sides.width, width), std::max(sides.height, height)};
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
    // The codes, walked without pixels as the picture loader walks them; a picture over the
    // budget is refused by its sides alone.
    if (runLength && gdi::WithinPixelBudget(width, rows)) {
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

// --- IFF (ILBM and PBM): the bitmap header chunk, and the body's data counted against it ---

// The bytes a ByteRun1 body gives, up to `needed`: a code n of 0 to 127 copies the next n + 1
// bytes, -1 to -127 repeats the next byte 1 - n times, -128 does nothing.
std::uint64_t byteRunLength(const std::vector<unsigned char> &body, std::uint64_t needed)
{
    std::uint64_t made = 0;
    for (std::size_t at = 0; at < body.size() && made < needed;) {
        const int n = static_cast<signed char>(body[at]);
        if (n >= 0) {
            made += std::uint64_t(std::min<std::size_t>(std::size_t(n) + 1, body.size() - at - 1));
            at += std::size_t(n) + 2;
        } else {
            made += n == -128 || at + 1 >= body.size() ? 0 : std::uint64_t(1 - n);
            at += n == -128 ? 1 : 2;
        }
    }
    return made;
}

// FreeImage's IFF reader goes on reading past the end of a body that is short (for ever on
// some run codes): the body must hold, or its runs make, every row of every plane.
HeaderRead readIff(FileReader &in, PictureSides &sides)
{
    unsigned char head[12];
    if (!in.read(head, sizeof head) || std::string(reinterpret_cast<char *>(head), 4) != "FORM")
        return HeaderRead::NotRead;
    const bool chunky = std::string(reinterpret_cast<char *>(head + 8), 4) == "PBM ";
    unsigned char bmhd[20] = {};
    bool header = false;
    for (unsigned char chunk[8]; in.read(chunk, sizeof chunk);) {
        const std::uint32_t size = be32(chunk + 4);
        const std::string type(reinterpret_cast<char *>(chunk), 4);
        if (size > in.left())
            break;
        if (type == "BODY" && header) {
            std::vector<unsigned char> body(size);
            if (!in.read(body.data(), body.size()))
                break;
            const std::uint64_t width = be16(bmhd), height = be16(bmhd + 2);
            const std::uint64_t planes = bmhd[8] + (bmhd[9] == 1 ? 1 : 0); // a mask plane follows
            const std::uint64_t rowBytes = chunky ? (width + 1) / 2 * 2 : (width + 15) / 16 * 2 * planes;
            const std::uint64_t needed = rowBytes * height;
            const std::uint64_t made = bmhd[10] == 1 ? byteRunLength(body, needed) : body.size();
            if (made < needed)
                return HeaderRead::Short;
            return found(sides, width, height);
        }
        if (type == "BMHD") {
            if (size < sizeof bmhd || !in.read(bmhd, sizeof bmhd))
                break;
            if (found(sides, be16(bmhd), be16(bmhd + 2)) != HeaderRead::Sides)
                return HeaderRead::NotRead;
            header = true;
            if (!gdi::WithinPixelBudget(be16(bmhd), be16(bmhd + 2)))
                return HeaderRead::Sides; // too large already: the body need not be read
            if (!in.skip(size - sizeof bmhd + (size & 1)))
                break;
            continue;
        }
        if (!in.skip(std::uint64_t(size) + (size & 1))) // chunks are padded to an even length
            break;
    }
    return header ? HeaderRead::Short : HeaderRead::NotRead;
}

// --- XBM: the sides' #define lines, and the data counted against them ---

// Reads the next word of C text (letters, digits, '_', '#'), passing over anything else but the
// character `stop`; empty at `stop` or the end of the text.
std::string nextWord(FileReader &in, int &c, int stop)
{
    const auto wordChar = [](int ch) { return std::isalnum(ch) || ch == '_' || ch == '#'; };
    while (c >= 0 && c != stop && !wordChar(c))
        c = in.byte();
    std::string word;
    while (c >= 0 && wordChar(c)) {
        word += char(c);
        c = in.byte();
    }
    return word;
}

bool endsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// FreeImage's XBM reader looks for data it never finds, for ever, when the values end before
// the picture does: they are counted here (numbers between separators) without making pixels.
HeaderRead readXbm(FileReader &in, PictureSides &sides)
{
    constexpr std::size_t kHeaderLimit = 64 * 1024; // of words before the data; real headers hold a few
    std::uint64_t width = 0, height = 0;
    bool shortValues = false;
    int c = in.byte();
    for (std::size_t read = 0; c >= 0 && c != '{' && read < kHeaderLimit;) {
        const std::string word = nextWord(in, c, '{');
        read += word.size() + 1;
        if (word == "#define") {
            const std::string name = nextWord(in, c, '{'), value = nextWord(in, c, '{');
            const std::uint64_t number = value.size() < 10 ? std::strtoull(value.c_str(), nullptr, 10) : 0;
            if (endsWith(name, "_width"))
                width = number;
            else if (endsWith(name, "_height"))
                height = number;
        }
        shortValues = shortValues || word == "short";
    }
    if (c != '{' || width == 0 || height == 0)
        return HeaderRead::NotRead;
    // Values of 8 bits, or of 16 in the old form declared short, each row begun on a new value.
    const std::uint64_t perValue = shortValues ? 16 : 8;
    const std::uint64_t needed = (width + perValue - 1) / perValue * height;
    std::uint64_t values = 0;
    for (c = in.byte(); c >= 0 && values < needed;) {
        if (std::isspace(c) || c == ',') {
            c = in.byte();
        } else if (std::isdigit(c)) {
            for (++values; std::isalnum(c);)
                c = in.byte();
        } else {
            break; // the end of the values, or text FreeImage's reader cannot read
        }
    }
    if (values < needed)
        return HeaderRead::Short;
    return found(sides, width, height);
}

// --- PNG-style chunk files: MNG (the frame, every PNG and JNG inside) and JNG ---

// The box around the sides of every header chunk (the MNG frame, each PNG and JNG inside) and
// of the JPEG in each JNG's JDAT chunks, which FreeImage hands to its JPEG decoder, whose
// header-only load of a progressive JPEG makes the whole picture's coefficients.
HeaderRead readChunks(FileReader &in, PictureSides &sides)
{
    unsigned char signature[8];
    if (!in.read(signature, sizeof signature))
        return HeaderRead::NotRead;
    const std::string kind(reinterpret_cast<char *>(signature + 1), 3);
    if (kind != "MNG" && kind != "JNG")
        return HeaderRead::NotRead;
    PictureSides all;
    std::vector<unsigned char> jpeg;
    for (unsigned char chunk[8]; in.read(chunk, sizeof chunk);) {
        const std::uint32_t size = be32(chunk);
        const std::string type(reinterpret_cast<char *>(chunk + 4), 4);
        if (size > in.left())
            return HeaderRead::NotRead; // FreeImage's reader would make a buffer of the lying size
        std::vector<unsigned char> data(type == "IHDR" || type == "JHDR" || type == "MHDR" || type == "JDAT" ? size : 0);
        if (!in.read(data.data(), data.size()) || !in.skip(size - data.size() + 4))
            return HeaderRead::NotRead;
        if (data.size() >= 8 && type != "JDAT")
            include(all, be32(data.data()), be32(data.data() + 4));
        if (type == "JDAT")
            jpeg.insert(jpeg.end(), data.begin(), data.end());
        if ((type == "IEND" || type == "MEND") && !jpeg.empty()) {
            FileReader inside(jpeg);
            PictureSides jpegSides;
            if (readJpeg(inside, jpegSides) != HeaderRead::Sides)
                return HeaderRead::NotRead;
            include(all, jpegSides.width, jpegSides.height);
            jpeg.clear();
        }
        if (type == "MEND" || (type == "IEND" && signature[1] == 'J'))
            break;
    }
    return found(sides, all.width, all.height);
}

// --- JPEG 2000: the image and tile size marker of the code stream, in a JP2 file's jp2c box ---

HeaderRead readJ2k(FileReader &in, PictureSides &sides)
{
    unsigned char siz[42];
    if (!in.read(siz, sizeof siz) || be16(siz) != 0xFF4F || be16(siz + 2) != 0xFF51)
        return HeaderRead::NotRead;
    const std::uint32_t right = be32(siz + 8), bottom = be32(siz + 12), left = be32(siz + 16), top = be32(siz + 20);
    const unsigned components = be16(siz + 40);
    // FreeImage makes pictures of 1 to 4 components only, after the decoder made every one.
    if (left >= right || top >= bottom || components < 1 || components > 4)
        return HeaderRead::NotRead;
    return found(sides, right - left, bottom - top);
}

HeaderRead readJp2(FileReader &in, PictureSides &sides)
{
    for (unsigned char box[8]; in.read(box, sizeof box);) {
        std::uint64_t size = be32(box), header = 8;
        if (size == 1) { // the size follows in 64 bits
            unsigned char large[8];
            if (!in.read(large, sizeof large))
                return HeaderRead::NotRead;
            size = (std::uint64_t(be32(large)) << 32) | be32(large + 4);
            header = 16;
        }
        if (std::string(reinterpret_cast<char *>(box + 4), 4) == "jp2c")
            return readJ2k(in, sides);
        if (size < header || !in.skip(size - header)) // a size of 0 (to the end) is only the code stream's
            return HeaderRead::NotRead;
    }
    return HeaderRead::NotRead;
}

// --- Koala: pictures of the C64's 320 x 200 screen, always ---

HeaderRead readKoala(FileReader &, PictureSides &sides) { return found(sides, 320, 200); }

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
    case FIF_IFF: return readIff;
    case FIF_XBM: return readXbm;
    case FIF_MNG: case FIF_JNG: return readChunks;
    case FIF_J2K: return readJ2k;
    case FIF_JP2: return readJp2;
    case FIF_KOALA: return readKoala;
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
