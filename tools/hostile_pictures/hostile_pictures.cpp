#include "hostile_pictures.h"

#include <turbojpeg.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace hostile {
namespace {

using Bytes = std::string;

void le16(Bytes& b, unsigned v) { b += char(v & 0xFF), b += char((v >> 8) & 0xFF); }
void le32(Bytes& b, std::uint32_t v) { le16(b, v & 0xFFFF), le16(b, v >> 16); }
void be16(Bytes& b, unsigned v) { b += char((v >> 8) & 0xFF), b += char(v & 0xFF); }
void be32(Bytes& b, std::uint32_t v) { be16(b, v >> 16), be16(b, v & 0xFFFF); }

// --- GIF ---

// A GIF of one two-colour frame of frameWidth x frameHeight at 0,0 on a screenWidth x
// screenHeight screen, whose image data is a single pixel: a decoder that believes the sides
// makes the whole buffer before it finds the data gone.
Bytes gif(unsigned screenWidth, unsigned screenHeight, unsigned frameWidth, unsigned frameHeight)
{
    Bytes b = "GIF89a";
    le16(b, screenWidth);
    le16(b, screenHeight);
    b += char(0x80); // a global colour table of 2 entries
    b += char(0), b += char(0);
    b += Bytes("\x00\x00\x00\xff\xff\xff", 6);
    b += char(0x2C); // image descriptor
    le16(b, 0), le16(b, 0), le16(b, frameWidth), le16(b, frameHeight);
    b += char(0);
    // LZW, minimum code size 2: clear (4), index 0, end of information (5) in 3-bit codes.
    b += Bytes("\x02\x02\x44\x01\x00", 5);
    b += char(0x3B);
    return b;
}

// --- JPEG ---

// A real 16 x 16 JPEG whose frame header is then made to claim width x height; its scan data
// is that of the small picture, so a decoder runs out of data almost at once.
Bytes jpeg(bool progressive, unsigned width, unsigned height)
{
    unsigned char pixels[16 * 16 * 3];
    for (int i = 0; i < 16 * 16 * 3; ++i)
        pixels[i] = static_cast<unsigned char>(i * 37);
    tjhandle tj = tjInitCompress();
    if (!tj)
        return {};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int flags = progressive ? TJFLAG_PROGRESSIVE : 0;
    Bytes b;
    if (tjCompress2(tj, pixels, 16, 0, 16, TJPF_RGB, &out, &size, TJSAMP_420, 75, flags) == 0)
        b.assign(reinterpret_cast<const char*>(out), size);
    tjFree(out);
    tjDestroy(tj);
    // Walk the marker segments to the frame header (SOF0 or SOF2) and rewrite its sides.
    for (std::size_t at = 2; at + 9 <= b.size() && static_cast<unsigned char>(b[at]) == 0xFF;) {
        const unsigned char marker = static_cast<unsigned char>(b[at + 1]);
        const std::size_t length = (std::size_t(static_cast<unsigned char>(b[at + 2])) << 8) |
                                   static_cast<unsigned char>(b[at + 3]);
        if (marker == 0xC0 || marker == 0xC2) {
            Bytes sides;
            be16(sides, height);
            be16(sides, width);
            b.replace(at + 5, 4, sides);
            return b;
        }
        at += 2 + length;
    }
    return {};
}

// A JPEG whose segments are interrupted, right after its start, by a marker that no decoder
// knows and stray bytes; FreeImage's decoder passes over both to the frame header that follows.
Bytes withUnknownMarker(Bytes jpeg)
{
    if (jpeg.size() > 2)
        jpeg.insert(2, Bytes("\xff\x3c\x12\x34junk", 8));
    return jpeg;
}

// --- BMP ---

// File header, 40-byte info header and a colour table of `colours` greys.
Bytes bmpHead(std::int32_t width, std::int32_t height, unsigned bpp, unsigned compression, unsigned colours,
              std::size_t pixelBytes)
{
    const std::uint32_t offset = 14 + 40 + colours * 4;
    Bytes b = "BM";
    le32(b, std::uint32_t(offset + pixelBytes));
    le32(b, 0);
    le32(b, offset);
    le32(b, 40);
    le32(b, std::uint32_t(width));
    le32(b, std::uint32_t(height));
    le16(b, 1);
    le16(b, bpp);
    le32(b, compression);
    le32(b, std::uint32_t(pixelBytes));
    le32(b, 2835), le32(b, 2835);
    le32(b, colours), le32(b, 0);
    for (unsigned i = 0; i < colours; ++i) {
        const char grey = char(i * 255 / (colours > 1 ? colours - 1 : 1));
        b += grey, b += grey, b += grey, b += char(0);
    }
    return b;
}

constexpr unsigned kRle8 = 1, kRle4 = 2;

Bytes bmp(std::int32_t width, std::int32_t height, unsigned bpp, unsigned compression, unsigned colours,
          const Bytes& pixels)
{
    return bmpHead(width, height, bpp, compression, colours, pixels.size()) + pixels;
}

// Run-length codes: `runs` full runs of 255 pixels, each row ended, then the end-of-bitmap code.
Bytes rleRuns(int runs)
{
    Bytes codes;
    for (int i = 0; i < runs; ++i) {
        codes += Bytes("\xff\x01", 2);
        codes += Bytes("\x00\x00", 2);
    }
    return codes + Bytes("\x00\x01", 2);
}

// Codes that lie about their picture: runs far past the end of the first row, a few rows
// ended, and then nothing: the data stops inside the picture, with no end-of-bitmap code.
Bytes rleRunsPastRow()
{
    Bytes codes;
    for (int i = 0; i < 64; ++i)
        codes += Bytes("\xff\x02", 2);
    for (int i = 0; i < 100; ++i)
        codes += Bytes("\x00\x00", 2);
    return codes;
}

// --- PNG ---

std::uint32_t crc32(const Bytes& data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void chunk(Bytes& png, const char* type, const Bytes& data)
{
    be32(png, std::uint32_t(data.size()));
    const Bytes typed = Bytes(type, 4) + data;
    png += typed;
    be32(png, crc32(typed));
}

// A PNG whose header claims width x height 8-bit RGB pixels, with an empty compressed stream.
Bytes png(std::uint32_t width, std::uint32_t height)
{
    Bytes b("\x89PNG\r\n\x1a\n", 8);
    Bytes header;
    be32(header, width);
    be32(header, height);
    header += Bytes("\x08\x02\x00\x00\x00", 5);
    chunk(b, "IHDR", header);
    chunk(b, "IDAT", Bytes("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)); // zlib of nothing
    chunk(b, "IEND", {});
    return b;
}

// An MNG whose 16 x 16 frame holds a PNG whose header claims width x height.
Bytes mng(std::uint32_t width, std::uint32_t height)
{
    Bytes b("\x8aMNG\r\n\x1a\n", 8);
    Bytes frame;
    for (std::uint32_t v : {16u, 16u, 1u, 0u, 0u, 0u, 1u})
        be32(frame, v);
    chunk(b, "MHDR", frame);
    const Bytes inside = png(width, height);
    b += inside.substr(8); // the PNG's chunks, without its signature
    chunk(b, "MEND", {});
    return b;
}

// A JNG of a 16 x 16 header whose JPEG (in its JDAT chunk) is `jpeg`.
Bytes jng(const Bytes& jpeg)
{
    Bytes b("\x8bJNG\r\n\x1a\n", 8);
    Bytes header;
    be32(header, 16), be32(header, 16);
    header += Bytes("\x0a\x08\x08\x00\x08\x00\x00\x00", 8); // colour, 8-bit, Huffman, baseline, no alpha
    chunk(b, "JHDR", header);
    chunk(b, "JDAT", jpeg);
    chunk(b, "IEND", {});
    return b;
}

// --- IFF, XBM, JPEG 2000, PICT ---

// An IFF ILBM whose bitmap header claims width x height in 24 planes, over 16 bytes of body:
// zeros, or (run-length compressed) codes that make nothing.
Bytes iff(unsigned width, unsigned height, bool runLength)
{
    Bytes bmhd;
    be16(bmhd, width), be16(bmhd, height);
    bmhd += Bytes(4, '\0');                  // position
    bmhd += Bytes("\x18\x00", 2);            // planes, no mask
    bmhd += char(runLength ? 1 : 0);
    bmhd += Bytes("\x00\x00\x00\x01\x01", 5); // transparent colour, aspect
    be16(bmhd, width), be16(bmhd, height);     // page
    Bytes body;
    body += "BMHD";
    be32(body, std::uint32_t(bmhd.size()));
    body += bmhd + "BODY";
    be32(body, 16);
    body += Bytes(16, runLength ? '\x80' : '\0');
    Bytes b = "FORM";
    be32(b, std::uint32_t(body.size() + 4));
    return b + "ILBM" + body;
}

// An XBM whose #define lines claim width x height over two values.
Bytes xbm(unsigned width, unsigned height)
{
    return "#define x_width " + std::to_string(width) + "\n#define x_height " + std::to_string(height) +
           "\nstatic char x_bits[] = {\n0x00,0x01,\n};\n";
}

// A JPEG 2000 code stream whose size marker claims width x height in one component, and no tile.
Bytes j2k(std::uint32_t width, std::uint32_t height)
{
    Bytes b("\xff\x4f\xff\x51", 4);
    be16(b, 41), be16(b, 0);
    for (std::uint32_t v : {width, height, 0u, 0u, width, height, 0u, 0u})
        be32(b, v);
    be16(b, 1);
    b += Bytes("\x07\x01\x01", 3); // 8-bit samples, not subsampled
    return b + Bytes("\xff\xd9", 2);
}

// The same code stream in a JP2 file: signature, file type and code stream boxes.
Bytes jp2(std::uint32_t width, std::uint32_t height)
{
    Bytes b("\x00\x00\x00\x0cjP  \x0d\x0a\x87\x0a", 12);
    b += Bytes("\x00\x00\x00\x14" "ftypjp2 \x00\x00\x00\x00jp2 ", 20);
    const Bytes stream = j2k(width, height);
    be32(b, std::uint32_t(stream.size() + 8));
    return b + "jp2c" + stream;
}

// A PICT of a 16 x 16 frame drawing one 8-bit pixel map whose bounds are width x height, with a
// few bytes of packed rows: the reader makes the pixel map's buffer before it reads them.
Bytes pict(unsigned width, unsigned height)
{
    Bytes b(512, '\0');
    be16(b, 0);
    for (unsigned v : {0u, 0u, 16u, 16u})
        be16(b, v);
    b += Bytes("\x00\x11\x02\xff\x0c\x00\xff\xfe\x00\x00", 10); // version 2, extended header
    be32(b, 0x480000), be32(b, 0x480000);
    for (unsigned v : {0u, 0u, 16u, 16u})
        be16(b, v);
    be32(b, 0);
    be16(b, 0x0098);                                   // packed bits in a rectangle
    be16(b, 0x8000 | std::min(width, 0x3FFFu));        // row bytes, of a pixel map
    for (unsigned v : {0u, 0u, height, width})
        be16(b, v);
    be16(b, 0), be16(b, 0), be32(b, 0), be32(b, 0x480000), be32(b, 0x480000);
    be16(b, 0), be16(b, 8), be16(b, 1), be16(b, 8); // chunky, 8 bits, one component
    be32(b, 0), be32(b, 0), be32(b, 0);
    be32(b, 0), be16(b, 0), be16(b, 1); // colour table of two entries
    b += Bytes(8, '\0') + Bytes("\x00\x01\xff\xff\xff\xff\xff\xff", 8);
    for (int rect = 0; rect < 2; ++rect)
        for (unsigned v : {0u, 0u, height, width})
            be16(b, v);
    be16(b, 0);
    for (int row = 0; row < 4; ++row)
        b += Bytes("\x02\x01\x00", 3);
    be16(b, 0x00FF); // the end of the picture
    return b;
}

bool writeFile(const std::string& path, const Bytes& bytes)
{
    if (bytes.empty())
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out.flush());
}

} // namespace

std::string jpegClaiming(unsigned width, unsigned height) { return jpeg(false, width, height); }

std::vector<HostileFile> writeHostilePictures(const std::string& folder)
{
    struct Made {
        HostileFile file;
        Bytes bytes;
    };
    const Made made[] = {
        {{"screen.gif", "GIF: a 65535 x 65535 logical screen around a 1 x 1 frame"}, gif(65535, 65535, 1, 1)},
        {{"frame.gif", "GIF: a 16 x 16 screen, a first frame of 65535 x 65535 with one pixel of data"},
         gif(16, 16, 65535, 65535)},
        {{"baseline.jpg", "JPEG (baseline): a header of 65000 x 65000 over the data of a 16 x 16 picture"},
         jpeg(false, 65000, 65000)},
        {{"progressive.jpg", "JPEG (progressive): a header of 65000 x 65000 over the data of a 16 x 16 picture"},
         jpeg(true, 65000, 65000)},
        {{"marker.jpg", "JPEG (progressive): an unknown marker and stray bytes, then a header of 65000 x 65000"},
         withUnknownMarker(jpeg(true, 65000, 65000))},
        {{"rle4.bmp", "BMP (4-bit run-length): 50000 x 50000 in a few codes and end-of-bitmap"},
         bmp(50000, 50000, 4, kRle4, 16, rleRuns(8))},
        {{"rle8.bmp", "BMP (8-bit run-length): 30000 x 30000 in 1 KB of codes"},
         bmp(30000, 30000, 8, kRle8, 2, rleRuns(250))},
        {{"rle8_cut.bmp", "BMP (8-bit run-length): 8000 x 8000 whose runs pass their row's end and whose "
                          "codes stop after 100 rows, with no end-of-bitmap code"},
         bmp(8000, 8000, 8, kRle8, 2, rleRunsPastRow())},
        {{"rows_missing.bmp", "BMP (24-bit): 20000 x 10000, which needs 600 MB of rows, holding 1 KB of them"},
         bmp(20000, 10000, 24, 0, 0, Bytes(1024, '\x40'))},
        {{"huge.png", "PNG: a header of 65000 x 65000 over an empty compressed stream"}, png(65000, 65000)},
        {{"bitmap.iff", "IFF ILBM: a bitmap header of 65000 x 65000 in 24 planes over 16 bytes of body"},
         iff(65000, 65000, false)},
        {{"noop_runs.iff", "IFF ILBM: 4000 x 4000, within the budget, over run-length codes that make nothing "
                           "(the reader goes on past the end of the file for ever)"},
         iff(4000, 4000, true)},
        {{"huge.xbm", "XBM: #define lines of 60000 x 60000 over two values"}, xbm(60000, 60000)},
        {{"short.xbm", "XBM: 4000 x 4000, within the budget, over two values (the reader waits for the rest for ever)"},
         xbm(4000, 4000)},
        {{"frame.mng", "MNG: a 16 x 16 frame holding a PNG whose header claims 65000 x 65000"}, mng(65000, 65000)},
        {{"progressive.jng", "JNG: a 16 x 16 header over a progressive JPEG that claims 65000 x 65000"},
         jng(jpeg(true, 65000, 65000))},
        {{"huge.j2k", "JPEG 2000 code stream: a size marker of 65000 x 65000 and no tile"}, j2k(65000, 65000)},
        {{"huge.jp2", "JP2: a code stream box whose size marker claims 65000 x 65000"}, jp2(65000, 65000)},
        {{"pixmap.pct", "PICT: a 16 x 16 frame drawing a 16000 x 16000 pixel map from 12 bytes of rows"},
         pict(16000, 16000)},
    };
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::vector<HostileFile> files;
    for (const Made& m : made) {
        if (!writeFile(folder + "/" + m.file.name, m.bytes))
            return {};
        files.push_back(m.file);
    }
    return files;
}

std::vector<std::string> specialEntryNames()
{
    return {"fifo.jpg", "folder.jpg", "dangling.jpg", "loop.jpg", "empty.jpg"};
}

bool writeSpecialEntries(const std::string& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string base = folder + "/";
    for (const std::string& name : specialEntryNames())
        std::filesystem::remove(base + name, error);
    return ::mkfifo((base + "fifo.jpg").c_str(), 0600) == 0 &&
           std::filesystem::create_directory(base + "folder.jpg", error) &&
           ::symlink("missing-picture.jpg", (base + "dangling.jpg").c_str()) == 0 &&
           ::symlink("loop.jpg", (base + "loop.jpg").c_str()) == 0 &&
           std::ofstream(base + "empty.jpg", std::ios::binary | std::ios::trunc).good();
}

} // namespace hostile
