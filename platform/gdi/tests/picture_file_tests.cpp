// The picture loader on JPEG, GIF and run-length BMP bytes made here (TurboJPEG's compressor,
// giflib's encoder, hand-written codes), and its refusals: folders, missing, truncated and
// oversized files.
#include "gdi/picture.h"
#include "gdi/pixel_budget.h"
#include "support.h"

#include <gif_lib.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace gditest {
namespace {

using Bytes = std::vector<BYTE>;

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
void PrintTo(const Rgb& c, std::ostream* os) { *os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

constexpr Rgb kBlack{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

bool Near(const Rgb& a, const Rgb& b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// A loaded picture's pixels, read back through its bitmap.
class Loaded {
public:
    explicit Loaded(PicturePtr picture) : picture_(std::move(picture))
    {
        if (picture_ && GetBitmapPixels(picture_->Handle(), &pixels_) != TRUE)
            pixels_ = {};
    }
    int Width() const { return pixels_.width; }
    int Height() const { return pixels_.height; }
    int Bpp() const { return pixels_.bitsPerPixel; }
    Rgb At(int x, int y) const
    {
        const BYTE* p = pixels_.firstRow + pixels_.rowStep * y + x * 4;
        return {p[2], p[1], p[0]};
    }

private:
    PicturePtr picture_;
    BitmapPixels pixels_;
};

class PictureFileTest : public GdiTest {
protected:
    HRESULT Load(const Bytes& bytes, PicturePtr* out) { return LoadPictureFromBytes(bytes.data(), bytes.size(), out); }
    Loaded LoadOk(const Bytes& bytes)
    {
        PicturePtr picture;
        EXPECT_EQ(Load(bytes, &picture), S_OK);
        EXPECT_TRUE(picture && picture->Type() == PICTYPE_BITMAP && picture->OwnsHandle());
        return Loaded(picture);
    }
    void ExpectRefused(const Bytes& bytes, const std::string& what)
    {
        PicturePtr picture = PicturePtr(); // stays null on refusal
        EXPECT_NE(Load(bytes, &picture), S_OK) << what;
        EXPECT_FALSE(picture) << what;
    }
};

// ---- JPEG ------------------------------------------------------------------------------------

// TurboJPEG's compression of packed pixels in the given format.
Bytes Compress(const std::vector<BYTE>& pixels, int width, int height, int format, int subsampling, int flags)
{
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj, pixels.data(), width, 0, height, format, &out, &size, subsampling, 95, flags);
    Bytes bytes;
    if (rc == 0)
        bytes.assign(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

// A width x height JPEG, one colour per quadrant (top-left, top-right, bottom-left, bottom-right).
Bytes MakeJpeg(int width, int height, int subsampling, const Rgb (&quadrants)[4], int flags = 0)
{
    std::vector<BYTE> rgb(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb& c = quadrants[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
            BYTE* p = rgb.data() + (std::size_t(y) * width + x) * 3;
            p[0] = BYTE(c.r), p[1] = BYTE(c.g), p[2] = BYTE(c.b);
        }
    return Compress(rgb, width, height, TJPF_RGB, subsampling, TJFLAG_ACCURATEDCT | flags);
}

// A JPEG of stored CMYK values (written as YCCK).
Bytes MakeCmykJpeg(int width, int height, const BYTE (&cmyk)[4])
{
    std::vector<BYTE> pixels(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        std::memcpy(&pixels[i], cmyk, 4);
    return Compress(pixels, width, height, TJPF_CMYK, TJSAMP_444, 0);
}

TEST_F(PictureFileTest, JpegDecodesSizesAndColoursInEveryLayout)
{
    const Rgb colours[4] = {kRed, kGreen, kBlue, kWhite};
    const Rgb greys[4] = {{30, 30, 30}, {200, 200, 200}, {90, 90, 90}, {255, 255, 255}};
    struct Case {
        const char* name;
        int width, height, subsampling, flags;
        const Rgb (&expected)[4];
    } cases[] = {
        {"4:4:4", 64, 48, TJSAMP_444, 0, colours},
        {"4:2:0", 96, 32, TJSAMP_420, 0, colours},
        {"4:2:2 odd size", 67, 45, TJSAMP_422, 0, colours},
        {"progressive 4:2:0", 40, 24, TJSAMP_420, TJFLAG_PROGRESSIVE, colours},
        {"grey", 48, 64, TJSAMP_GRAY, 0, greys},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = MakeJpeg(c.width, c.height, c.subsampling, c.expected, c.flags);
        ASSERT_FALSE(jpeg.empty());
        Loaded picture = LoadOk(jpeg);
        ASSERT_EQ(picture.Width(), c.width);
        ASSERT_EQ(picture.Height(), c.height);
        EXPECT_EQ(picture.Bpp(), 32);
        const int w = c.width - 1, h = c.height - 1;
        const Rgb corners[4] = {picture.At(0, 0), picture.At(w, 0), picture.At(0, h), picture.At(w, h)};
        for (int q = 0; q < 4; ++q)
            EXPECT_TRUE(Near(corners[q], c.expected[q], 8)) << "quadrant " << q << ": " << ::testing::PrintToString(corners[q]);
    }
}

TEST_F(PictureFileTest, CmykJpegBecomesRgb)
{
    // Stored as inverted CMYK (as most CMYK JPEG writers do): 255 means no ink.
    const struct {
        BYTE cmyk[4];
        Rgb expected;
    } cases[] = {
        {{255, 255, 255, 255}, kWhite},
        {{255, 0, 0, 255}, kRed},
        {{0, 0, 255, 255}, kBlue},
        {{255, 255, 255, 0}, kBlack},
        {{255, 255, 255, 128}, {128, 128, 128}},
    };
    for (const auto& c : cases) {
        const Bytes jpeg = MakeCmykJpeg(16, 16, c.cmyk);
        ASSERT_FALSE(jpeg.empty());
        Loaded picture = LoadOk(jpeg);
        ASSERT_EQ(picture.Width(), 16);
        EXPECT_TRUE(Near(picture.At(8, 8), c.expected, 6)) << ::testing::PrintToString(picture.At(8, 8));
    }
}

TEST_F(PictureFileTest, JpegWithStrayBytesBeforeAMarkerStillLoads)
{
    // The library warns about bytes between the data and the end marker but decodes the whole
    // picture.
    const Rgb colours[4] = {kRed, kGreen, kBlue, kWhite};
    Bytes jpeg = MakeJpeg(32, 32, TJSAMP_444, colours);
    ASSERT_GT(jpeg.size(), 2u);
    jpeg.insert(jpeg.end() - 2, {0x12, 0x34, 0x56});
    Loaded picture = LoadOk(jpeg);
    ASSERT_EQ(picture.Width(), 32);
    EXPECT_TRUE(Near(picture.At(31, 31), kWhite, 8));
}

// A 16 x 16 JPEG whose frame header claims width x height (SOF0: FF C0, length, precision,
// height, width); empty when there is no such header.
Bytes JpegClaiming(unsigned width, unsigned height)
{
    const Rgb colours[4] = {kRed, kGreen, kBlue, kWhite};
    Bytes jpeg = MakeJpeg(16, 16, TJSAMP_444, colours);
    const BYTE marker[] = {0xFF, 0xC0};
    auto sof = std::search(jpeg.begin(), jpeg.end(), std::begin(marker), std::end(marker));
    if (sof == jpeg.end())
        return {};
    const std::size_t at = std::size_t(sof - jpeg.begin()) + 5;
    jpeg[at] = BYTE(height >> 8), jpeg[at + 1] = BYTE(height), jpeg[at + 2] = BYTE(width >> 8), jpeg[at + 3] = BYTE(width);
    return jpeg;
}

TEST_F(PictureFileTest, HugeJpegSidesAreRefusedBeforeDecoding)
{
    const Rgb colours[4] = {kRed, kGreen, kBlue, kWhite};
    const Bytes jpeg = JpegClaiming(65520, 65520);
    ASSERT_FALSE(jpeg.empty());
    ExpectRefused(jpeg, "65520 x 65520");
    SizeLimits saved = GetSizeLimits();
    SetSizeLimits({8, saved.maxBytes});
    ExpectRefused(MakeJpeg(16, 16, TJSAMP_444, colours), "over a lowered side cap");
    SetSizeLimits(saved);
}

// ---- GIF -------------------------------------------------------------------------------------

// A GIF89a of a 16 x 16 screen and frame, two colours, up to its LZW code size (2); and data for
// it that holds one pixel: clear (4), index 0, end of information (5) in 3-bit codes.
constexpr BYTE kGifHead[] = {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                             0x2C, 0, 0, 0, 0, 16, 0, 16, 0, 0, 2};
const Bytes kGifOnePixel = {0x02, 0x44, 0x01, 0x00, 0x3B};

int WriteToVector(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<Rgb> localPalette; // empty: the global one
    std::vector<std::vector<GifPixelType>> rows; // in picture order
};

// A GIF89a with the given screen, global palette, background index and frames.
Bytes MakeGif(int screenWidth, int screenHeight, const std::vector<Rgb>& palette, int background,
              const std::vector<GifFrame>& frames)
{
    auto makeMap = [](const std::vector<Rgb>& colours) -> ColorMapObject* {
        if (colours.empty())
            return nullptr;
        int count = 2;
        while (count < int(colours.size()))
            count *= 2;
        std::vector<GifColorType> entries(std::size_t(count), GifColorType{0, 0, 0});
        for (std::size_t i = 0; i < colours.size(); ++i)
            entries[i] = GifColorType{GifByteType(colours[i].r), GifByteType(colours[i].g), GifByteType(colours[i].b)};
        return GifMakeMapObject(count, entries.data());
    };
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToVector, &error);
    if (gif == nullptr)
        return {};
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = makeMap(palette);
    bool ok = EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, background, global) == GIF_OK;
    GifFreeMapObject(global);
    for (const GifFrame& f : frames) {
        ColorMapObject* local = makeMap(f.localPalette);
        if (local == nullptr && gif->Image.ColorMap != nullptr) {
            // The encoder forgets, without freeing, the previous frame's local palette here.
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
        ok = ok && EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local) == GIF_OK;
        GifFreeMapObject(local);
        std::vector<int> order;
        if (f.interlaced) {
            const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < f.height; y += step[pass])
                    order.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y)
                order.push_back(y);
        }
        for (int y : order) {
            std::vector<GifPixelType> line = f.rows[std::size_t(y)];
            ok = ok && EGifPutLine(gif, line.data(), f.width) == GIF_OK;
        }
    }
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    return ok ? out : Bytes{};
}

// A frame whose row y is filled with index y % 4 (so row order shows in the colours).
GifFrame StripedFrame(int left, int top, int width, int height, bool interlaced)
{
    GifFrame f{left, top, width, height, interlaced, {}, {}};
    for (int y = 0; y < height; ++y)
        f.rows.emplace_back(std::size_t(width), GifPixelType(y % 4));
    return f;
}

// A frame of a busy pattern of indexes 0 to 3 (so that its data runs over several blocks).
int BusyIndex(int x, int y) { return (x * 3 + y * 5 + (x * y) % 7) % 4; }
GifFrame BusyFrame(int left, int top, int width, int height)
{
    GifFrame f{left, top, width, height, false, {}, {}};
    for (int y = 0; y < height; ++y) {
        f.rows.emplace_back();
        for (int x = 0; x < width; ++x)
            f.rows.back().push_back(GifPixelType(BusyIndex(x, y)));
    }
    return f;
}

TEST_F(PictureFileTest, GifFirstFrameOnItsScreen)
{
    const std::vector<Rgb> palette = {kRed, kGreen, kBlue, kWhite, {10, 20, 30}};
    const Rgb stripes[4] = {kRed, kGreen, kBlue, kWhite};
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "sequential");
        // A 19-row frame covers passes of every interlace step; the screen is larger, with
        // background index 4.
        const Bytes gif = MakeGif(12, 24, palette, 4, {StripedFrame(2, 3, 7, 19, interlaced)});
        ASSERT_FALSE(gif.empty());
        Loaded picture = LoadOk(gif);
        ASSERT_EQ(picture.Width(), 12);
        ASSERT_EQ(picture.Height(), 24);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool inside = x >= 2 && x < 9 && y >= 3 && y < 22;
                const Rgb expected = inside ? stripes[(y - 3) % 4] : Rgb{10, 20, 30};
                ASSERT_EQ(picture.At(x, y), expected) << "at " << x << "," << y;
            }
    }
}

TEST_F(PictureFileTest, GifLocalPaletteWinsAndLaterFramesAreIgnored)
{
    GifFrame first = StripedFrame(0, 0, 4, 4, false);
    first.localPalette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    GifFrame second = StripedFrame(0, 0, 4, 4, false);
    for (auto& row : second.rows)
        std::fill(row.begin(), row.end(), GifPixelType(0));
    const Bytes gif = MakeGif(4, 4, {kRed, kGreen, kBlue, kWhite}, 0, {first, second});
    ASSERT_FALSE(gif.empty());
    Loaded picture = LoadOk(gif);
    ASSERT_EQ(picture.Width(), 4);
    EXPECT_EQ(picture.At(0, 0), (Rgb{1, 2, 3}));
    EXPECT_EQ(picture.At(3, 3), (Rgb{10, 11, 12}));
}

TEST_F(PictureFileTest, GifFrameBeyondTheScreenIsClipped)
{
    const GifFrame frame = StripedFrame(2, 2, 4, 4, false);
    const Bytes gif = MakeGif(4, 4, {kRed, kGreen}, 1, {frame});
    ASSERT_FALSE(gif.empty());
    Loaded picture = LoadOk(gif);
    ASSERT_EQ(picture.Width(), 4);
    ASSERT_EQ(picture.Height(), 4);
    EXPECT_EQ(picture.At(0, 0), kGreen); // background
    EXPECT_EQ(picture.At(2, 2), kRed);   // row 0 of the frame, index 0
    EXPECT_EQ(picture.At(3, 3), kGreen); // row 1, index 1

    // A zero-sized screen takes the frame's extent.
    Loaded unscreened = LoadOk(MakeGif(0, 0, {kRed, kGreen}, 1, {StripedFrame(1, 2, 3, 2, false)}));
    ASSERT_EQ(unscreened.Width(), 4);
    ASSERT_EQ(unscreened.Height(), 4);
    EXPECT_EQ(unscreened.At(0, 0), kGreen);
    EXPECT_EQ(unscreened.At(1, 2), kRed);
    EXPECT_EQ(unscreened.At(3, 3), kGreen);
}

TEST_F(PictureFileTest, GifScreenLargerThanTheCapsIsRefused)
{
    const Bytes gif = MakeGif(60000, 60000, {kRed, kGreen}, 0, {StripedFrame(0, 0, 2, 2, false)});
    ASSERT_FALSE(gif.empty());
    ExpectRefused(gif, "60000 x 60000 screen");
}

// ---- BMP run-length codes --------------------------------------------------------------------

// A BMP file of the given depth, compression, palette and pixel bytes.
Bytes MakeBmp(int width, int height, int bpp, DWORD compression, const std::vector<Rgb>& palette, const Bytes& pixels)
{
    const std::size_t offset = 14 + 40 + palette.size() * 4;
    Bytes out(offset);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = BYTE(v >> (8 * i));
    };
    out[0] = 'B', out[1] = 'M';
    put32(2, std::uint32_t(offset + pixels.size()));
    put32(10, std::uint32_t(offset));
    BITMAPINFOHEADER h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = WORD(bpp);
    h.biCompression = compression;
    h.biSizeImage = DWORD(pixels.size());
    h.biClrUsed = DWORD(palette.size());
    std::memcpy(out.data() + 14, &h, 40);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        BYTE* q = out.data() + 54 + i * 4;
        q[0] = BYTE(palette[i].b), q[1] = BYTE(palette[i].g), q[2] = BYTE(palette[i].r);
    }
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

void ExpectRows(const Loaded& picture, const std::vector<std::vector<Rgb>>& rows)
{
    ASSERT_EQ(picture.Height(), int(rows.size()));
    for (int y = 0; y < picture.Height(); ++y) {
        ASSERT_EQ(picture.Width(), int(rows[std::size_t(y)].size()));
        for (int x = 0; x < picture.Width(); ++x)
            EXPECT_EQ(picture.At(x, y), rows[std::size_t(y)][std::size_t(x)]) << "at " << x << "," << y;
    }
}

const std::vector<Rgb> kRlePalette = {kBlack, kRed, kGreen, kBlue};
constexpr Rgb R = kRed, G = kGreen, B = kBlue, K = kBlack;

// Bottom row: runs and an absolute run; middle: a delta leaves a gap; top: an overlong run
// is clipped at the row's end.
const Bytes kRle8Codes = {
    0x02, 0x01, 0x00, 0x03, 0x03, 0x02, 0x03, 0x00, 0x00, 0x00, // R R, absolute B G B + pad, EOL
    0x01, 0x03, 0x00, 0x02, 0x02, 0x00, 0x02, 0x02, 0x00, 0x00, // B, delta 2 right, G G, EOL
    0x07, 0x01, 0x00, 0x01,                                     // 7 x R (5 fit), end of bitmap
};

TEST_F(PictureFileTest, Rle8RunsAbsoluteDeltaAndClipping)
{
    Loaded picture = LoadOk(MakeBmp(5, 3, 8, BI_RLE8, kRlePalette, kRle8Codes));
    ExpectRows(picture, {{R, R, R, R, R}, {B, K, K, G, G}, {R, R, B, G, B}});
}

TEST_F(PictureFileTest, Rle8EarlyEndAndDeltaPastTheTopLeaveBlack)
{
    ExpectRows(LoadOk(MakeBmp(3, 3, 8, BI_RLE8, kRlePalette, {0x03, 0x02, 0x00, 0x01})),
               {{K, K, K}, {K, K, K}, {G, G, G}});
    ExpectRows(LoadOk(MakeBmp(3, 3, 8, BI_RLE8, kRlePalette, {0x03, 0x02, 0x00, 0x02, 0x00, 0x09, 0x03, 0x01})),
               {{K, K, K}, {K, K, K}, {G, G, G}});
}

TEST_F(PictureFileTest, Rle4AlternatingRunsAndOddAbsoluteRuns)
{
    const Bytes codes = {
        0x05, 0x12, 0x00, 0x00,                   // 1 2 1 2 1, EOL
        0x00, 0x05, 0x31, 0x23, 0x10, 0x00,       // absolute 3 1 2 3 1 (3 bytes + pad)
        0x00, 0x01,                               // end of bitmap
    };
    std::vector<Rgb> palette(16, kWhite);
    palette[1] = kRed, palette[2] = kGreen, palette[3] = kBlue;
    Loaded picture = LoadOk(MakeBmp(5, 2, 4, BI_RLE4, palette, codes));
    ExpectRows(picture, {{B, R, G, B, R}, {R, G, R, G, R}});
}

TEST_F(PictureFileTest, BrokenRunLengthBitmapsAreRefused)
{
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"codes end before the last row", MakeBmp(5, 3, 8, BI_RLE8, kRlePalette, Bytes(kRle8Codes.begin(), kRle8Codes.begin() + 20))},
        {"absolute run beyond the data", MakeBmp(5, 1, 8, BI_RLE8, kRlePalette, {0x00, 0x05, 0x01, 0x02})},
        {"delta cut short", MakeBmp(5, 2, 8, BI_RLE8, kRlePalette, {0x00, 0x02, 0x01})},
        {"top-down run-length", MakeBmp(5, -1, 8, BI_RLE8, kRlePalette, {0x05, 0x01, 0x00, 0x01})},
        {"RLE8 at 4 bits", MakeBmp(5, 1, 4, BI_RLE8, kRlePalette, {0x05, 0x01, 0x00, 0x01})},
        {"wider than the caps", MakeBmp(40000, 1, 8, BI_RLE8, kRlePalette, {0x00, 0x01})},
        {"no codes at all", MakeBmp(5, 1, 8, BI_RLE8, kRlePalette, {})},
    };
    for (const auto& c : cases)
        ExpectRefused(c.bytes, c.name);
}

// ---- Refusals common to every format ---------------------------------------------------------

TEST_F(PictureFileTest, TruncatedFilesAreRefusedUnlessTheirPictureBegan)
{
    const Rgb colours[4] = {kRed, kGreen, kBlue, kWhite};
    const struct {
        const char* name;
        Bytes whole;
        int cutWidth; // a JPEG or GIF cut in its last data shows what it holds, this wide; else 0
    } files[] = {
        {"jpeg", MakeJpeg(64, 64, TJSAMP_420, colours), 64},
        // Two blocks of data, the first ending past the file's middle: cut in the second, the
        // rows of the first show; cut in the first, no row decodes.
        {"gif", MakeGif(32, 32, {kRed, kGreen, kBlue, kWhite}, 0, {BusyFrame(0, 0, 32, 32)}), 32},
        {"rle8", MakeBmp(5, 3, 8, BI_RLE8, kRlePalette, kRle8Codes), 0},
        {"bmp", MakeBmp(4, 4, 8, BI_RGB, kRlePalette, Bytes(16, 1)), 0},
    };
    for (const auto& f : files) {
        ASSERT_GT(f.whole.size(), 24u) << f.name;
        LoadOk(f.whole);
        const Bytes end(f.whole.begin(), f.whole.end() - 3);
        if (f.cutWidth != 0)
            EXPECT_EQ(LoadOk(end).Width(), f.cutWidth) << f.name << " of " << f.whole.size() << " bytes";
        else
            ExpectRefused(end, std::string(f.name) + " without its last bytes");
        // Cut in the middle (for these small files, before their picture data begins or in
        // the GIF's first block) or in the header: there is no picture to show.
        for (std::size_t keep : {f.whole.size() / 2, std::size_t(10), std::size_t(1)})
            ExpectRefused(Bytes(f.whole.begin(), f.whole.begin() + std::ptrdiff_t(keep)),
                          std::string(f.name) + " cut to " + std::to_string(keep));
    }
}

// How many rows from the top are `colour` before the first that is not.
int RowsOf(const Loaded& picture, int x, const Rgb& colour, int tolerance)
{
    int y = 0;
    while (y < picture.Height() && Near(picture.At(x, y), colour, tolerance))
        ++y;
    return y;
}

TEST_F(PictureFileTest, CutJpegsShowTheirRowsAndGreyBelow)
{
    // A tall, grainy red picture (so that its scan data, not its tables, fills the file),
    // baseline and progressive, cut at 30% and 90% of its bytes.
    const Rgb red{220, 20, 20}, grey{128, 128, 128};
    std::vector<BYTE> grain(48 * 512 * 3);
    for (std::size_t i = 0; i < grain.size(); ++i)
        grain[i] = BYTE((i % 3 == 0 ? 200 : 0) + (i * 7919 % 41));
    for (int flags : {0, TJFLAG_PROGRESSIVE}) {
        const Bytes whole = Compress(grain, 48, 512, TJPF_RGB, TJSAMP_420, TJFLAG_ACCURATEDCT | flags);
        ASSERT_FALSE(whole.empty());
        int rowsBefore = 0;
        for (int percent : {30, 90}) {
            SCOPED_TRACE(std::to_string(percent) + "%" + (flags ? " progressive" : ""));
            const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * std::size_t(percent) / 100));
            Loaded picture = LoadOk(cut);
            ASSERT_EQ(picture.Width(), 48);
            ASSERT_EQ(picture.Height(), 512);
            // A progressive file stores coarse scans of the whole picture first: cut, it shows
            // what its scans hold. A baseline file stores its rows from the top.
            if (flags == 0) {
                EXPECT_TRUE(Near(picture.At(10, 511), grey, 2)) << ::testing::PrintToString(picture.At(10, 511));
                const int rows = RowsOf(picture, 10, red, 50);
                EXPECT_GT(rows, rowsBefore);
                EXPECT_LT(rows, 512);
                EXPECT_TRUE(Near(picture.At(10, rows + 16), grey, 2));
                rowsBefore = rows;
            }
        }
    }
}

TEST_F(PictureFileTest, CutGifsShowTheirRowsAndGreyBelow)
{
    const std::vector<Rgb> palette = {kRed, kGreen, kBlue, kWhite, {10, 20, 30}};
    const Rgb stripes[4] = {kRed, kGreen, kBlue, kWhite};
    const Rgb grey{128, 128, 128};
    // A 200-row busy frame on a larger screen (background index 4), cut half-way through its data.
    const Bytes whole = MakeGif(40, 210, palette, 4, {BusyFrame(5, 5, 30, 200)});
    ASSERT_GT(whole.size(), 1000u);
    Loaded picture = LoadOk(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)));
    ASSERT_EQ(picture.Width(), 40);
    ASSERT_EQ(picture.Height(), 210);
    for (int x = 0; x < 30; ++x)
        ASSERT_EQ(picture.At(5 + x, 5), stripes[BusyIndex(x, 0)]) << x;
    EXPECT_EQ(picture.At(10, 204), grey);  // the frame's last row was never reached
    EXPECT_EQ(picture.At(0, 204), (Rgb{10, 20, 30})); // the screen around it is as ever
    EXPECT_EQ(picture.At(10, 208), (Rgb{10, 20, 30}));

    // A later frame cut short does not matter: only the first is shown.
    const Bytes two = MakeGif(8, 8, palette, 4, {StripedFrame(0, 0, 8, 8, false), StripedFrame(0, 0, 8, 8, false)});
    ASSERT_FALSE(two.empty());
    Loaded first = LoadOk(Bytes(two.begin(), two.end() - 8));
    EXPECT_EQ(first.At(7, 7), stripes[3]);
    // Cut before its first image there is nothing to show.
    ExpectRefused(Bytes(two.begin(), two.begin() + 20), "cut before the first image");
}

// The bytes of `jpeg` up to the end of its first scan header (FF DA and its length), then
// `after`; empty when it has no scan.
Bytes UpToScanData(const Bytes& jpeg, const Bytes& after)
{
    const BYTE marker[] = {0xFF, 0xDA};
    auto sos = std::search(jpeg.begin(), jpeg.end(), std::begin(marker), std::end(marker));
    if (sos + 4 > jpeg.end())
        return {};
    const std::size_t end = std::size_t(sos - jpeg.begin()) + 2 + ((std::size_t(sos[2]) << 8) | sos[3]);
    Bytes out(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(std::min(end, jpeg.size())));
    out.insert(out.end(), after.begin(), after.end());
    return out;
}

// A file whose header promises a picture but that holds no pixel data is not a picture: it is
// refused before a buffer of its header's size is made, not shown as a grey field. One byte of
// data is enough to show what it holds.
TEST_F(PictureFileTest, HeadersWithoutPixelDataAreRefused)
{
    const Rgb colours[4] = {kRed, kGreen, kBlue, kWhite};
    const Bytes baseline = MakeJpeg(64, 64, TJSAMP_420, colours);
    const Bytes progressive = MakeJpeg(64, 64, TJSAMP_420, colours, TJFLAG_PROGRESSIVE);
    const Bytes claiming = JpegClaiming(10000, 10000);
    const Bytes end = {0xFF, 0xD9}, restart = {0xFF, 0xD0}, fill = {0xFF, 0xFF};
    const struct {
        const char* name;
        Bytes bytes;
    } empty[] = {
        {"baseline cut after its scan header", UpToScanData(baseline, {})},
        {"progressive cut after its scan header", UpToScanData(progressive, {})},
        {"10000 x 10000 cut after its scan header", UpToScanData(claiming, {})},
        {"a scan header and the end marker", UpToScanData(baseline, end)},
        {"a scan header, a restart, fill bytes and the end", UpToScanData(baseline, restart + fill + end)},
        {"a GIF cut after its code size", Bytes(kGifHead, kGifHead + sizeof kGifHead)},
        {"a GIF whose first row ends after one pixel", Bytes(kGifHead, kGifHead + sizeof kGifHead) + kGifOnePixel},
    };
    for (const auto& c : empty) {
        ASSERT_GT(c.bytes.size(), 20u) << c.name;
        ExpectRefused(c.bytes, c.name);
    }
    const Bytes some = {0x12, 0x34, 0x56};
    for (const Bytes& jpeg : {baseline, progressive}) {
        EXPECT_EQ(LoadOk(UpToScanData(jpeg, some)).Width(), 64);
        EXPECT_EQ(LoadOk(UpToScanData(jpeg, restart + some)).Width(), 64);
    }
}

TEST_F(PictureFileTest, PicturesOverThePixelBudgetAreRefusedAsTooLarge)
{
    // 20000 x 10000 is within the side caps but over the default budget of 180,000,000 pixels.
    ASSERT_FALSE(WithinPixelBudget(20000, 10000));
    const Bytes jpeg = JpegClaiming(20000, 10000);
    ASSERT_FALSE(jpeg.empty());
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"jpeg", jpeg},
        {"gif screen", MakeGif(20000, 10000, {kRed, kGreen}, 0, {StripedFrame(0, 0, 2, 2, false)})},
        {"rle8 bmp", MakeBmp(20000, 10000, 8, BI_RLE8, kRlePalette, {0x00, 0x01})},
        {"24-bit bmp", MakeBmp(20000, 10000, 24, BI_RGB, {}, Bytes(64, 0))},
    };
    for (const auto& c : cases) {
        SetLastError(ERROR_SUCCESS);
        ExpectRefused(c.bytes, c.name);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_PICTURE_TOO_LARGE)) << c.name;
    }
    char text[256] = "";
    ASSERT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_PICTURE_TOO_LARGE, 0, text, sizeof text, nullptr), 0u);
    EXPECT_NE(std::string(text).find("too large"), std::string::npos);
}

TEST_F(PictureFileTest, ATooLargePictureIsToldWhichLimitItIsOver)
{
    // The side cap comes first: no budget lets a side over it be shown. Then the budget (the
    // only limit its variable raises), then the cap on one picture's pixel buffer.
    const Rgb colours[4] = {kRed, kGreen, kBlue, kWhite};
    const SizeLimits saved = GetSizeLimits();
    const std::string tooLarge = "The picture is too large: ";
    const struct {
        const char* name;
        Bytes bytes;
        SizeLimits limits;
        std::string text;
    } cases[] = {
        {"a strip within the budget", JpegClaiming(40000, 8), saved,
         tooLarge + "40000 x 8 pixels, more than 32767 pixels wide or high"},
        {"sides and budget both over", JpegClaiming(65000, 65000), saved,
         tooLarge + "65000 x 65000 pixels, more than 32767 pixels wide or high"},
        {"over the budget only", JpegClaiming(20000, 10000), saved,
         tooLarge + "20000 x 10000 pixels, over the pixel budget of " + std::to_string(PixelBudget()) +
             " pixels (VELDORA_MAX_PIXELS raises it)"},
        {"a lowered side cap", MakeJpeg(16, 16, TJSAMP_444, colours), {8, saved.maxBytes},
         tooLarge + "16 x 16 pixels, more than 8 pixels wide or high"},
        {"a lowered buffer cap", MakeJpeg(64, 64, TJSAMP_444, colours), {saved.maxSide, 4000},
         tooLarge + "64 x 64 pixels, over the 4000 bytes one picture's pixels may take"},
    };
    for (const auto& c : cases) {
        SetSizeLimits(c.limits);
        SetLastError(ERROR_SUCCESS);
        ExpectRefused(c.bytes, c.name);
        SetSizeLimits(saved);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_PICTURE_TOO_LARGE)) << c.name;
        EXPECT_EQ(PictureTooLargeText(), c.text) << c.name;
    }
}

TEST_F(PictureFileTest, RunLengthCodesAreWalkedBeforeThePictureIsMade)
{
    const struct {
        const char* name;
        Bytes codes;
        int bpp;
        std::uint64_t rows;
        bool complete;
    } cases[] = {
        {"end of bitmap", {0x03, 0x01, 0x00, 0x01}, 8, 1000000, true},
        {"every row ended", {0x00, 0x00, 0x00, 0x00}, 4, 2, true},
        {"a delta past the last row", {0x00, 0x02, 0x00, 0xFF}, 8, 100, true},
        {"stops inside the picture", {0xFF, 0x01, 0x00, 0x00}, 8, 8000, false},
        {"absolute run cut short", {0x00, 0x06, 0x01, 0x02}, 8, 3, false},
        {"nothing", {}, 4, 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunLengthCodesComplete(c.codes.data(), c.codes.size(), c.bpp, c.rows), c.complete) << c.name;
    // 8000 x 8000 whose codes stop after a few rows: refused before a 256 MB picture is made.
    Bytes codes;
    for (int i = 0; i < 64; ++i)
        codes.insert(codes.end(), {0xFF, 0x01, 0x00, 0x00});
    ExpectRefused(MakeBmp(8000, 8000, 8, BI_RLE8, kRlePalette, codes), "8000 x 8000, codes for 64 rows");
}

TEST_F(PictureFileTest, FoldersMissingAndEmptyFilesAreRefused)
{
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "picture_file_tests";
    std::filesystem::create_directories(folder / "pictures.jpg");
    { std::ofstream(folder / "empty.bmp", std::ios::binary); }
    { std::ofstream(folder / "text.gif", std::ios::binary) << "not a picture"; }
    const Rgb colours[4] = {kRed, kGreen, kBlue, kWhite};
    const Bytes jpeg = MakeJpeg(8, 8, TJSAMP_444, colours);
    { std::ofstream(folder / "named.bmp", std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size())); }

    for (const char* name : {"", "pictures.jpg", "missing.jpg", "empty.bmp", "text.gif"}) {
        PicturePtr picture;
        EXPECT_EQ(LoadPictureFile((folder / name).string().c_str(), &picture), E_INVALIDARG) << name;
        EXPECT_FALSE(picture) << name;
    }
    // The bytes decide the format, not the name.
    PicturePtr picture;
    EXPECT_EQ(LoadPictureFile((folder / "named.bmp").string().c_str(), &picture), S_OK);
    EXPECT_EQ(Loaded(picture).Width(), 8);
    picture.reset();
    EXPECT_EQ(LoadPictureFile(nullptr, &picture), E_INVALIDARG);
    EXPECT_EQ(LoadPictureFile((folder / "named.bmp").string().c_str(), nullptr), E_POINTER);
    std::filesystem::remove_all(folder);
}

TEST_F(PictureFileTest, EveryFuzzSeedIsAPicture)
{
    // The fuzz target starts from these; a seed the loader refuses would leave its format
    // barely explored. The hostile seeds (from tools/hostile_pictures) are refused, as they must be.
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(GDI_PICTURE_CORPUS)) {
        PicturePtr picture;
        const bool hostile = entry.path().filename().string().rfind("hostile-", 0) == 0;
        EXPECT_EQ(LoadPictureFile(entry.path().string().c_str(), &picture) == S_OK, !hostile) << entry.path();
        ++seeds;
    }
    EXPECT_GT(seeds, 0);
}

// ---- the loader in two steps -------------------------------------------------------------------

// Every pixel of two loaded pictures is the same.
void ExpectSamePixels(const Loaded& a, const Loaded& b, const std::string& what)
{
    ASSERT_EQ(a.Width(), b.Width()) << what;
    ASSERT_EQ(a.Height(), b.Height()) << what;
    int differing = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            differing += a.At(x, y) == b.At(x, y) ? 0 : 1;
    EXPECT_EQ(differing, 0) << what;
}

TEST_F(PictureFileTest, DecodingOnAWorkerGivesTheLoadersPicture)
{
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "decoded_picture_tests";
    std::filesystem::create_directories(folder);
    const Rgb colours[4] = {kRed, kGreen, kBlue, kWhite};
    const struct {
        const char* name;
        Bytes bytes;
        bool pixelsAhead;  // decoded by the first step (else left to the second)
    } files[] = {
        {"a.jpg", MakeJpeg(97, 61, TJSAMP_420, colours), true},
        {"b.gif", MakeGif(16, 12, {kRed, kGreen, kBlue, kWhite}, 0, {StripedFrame(2, 1, 10, 9, true)}), true},
        {"c.bmp", MakeBmp(4, 4, 8, BI_RGB, kRlePalette, Bytes(16, 2)), false},
        {"d.bmp", MakeBmp(5, 3, 8, BI_RLE8, kRlePalette, kRle8Codes), false},
    };
    for (const auto& f : files) {
        const std::string path = (folder / f.name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
        DecodedPicture decoded;
        bool ok = false;
        std::thread worker([&] { ok = DecodePictureFile(path.c_str(), decoded); });
        worker.join();
        ASSERT_TRUE(ok) << f.name;
        EXPECT_EQ(!decoded.bgrx.empty(), f.pixelsAhead) << f.name;
        PicturePtr ahead, loaded;
        ASSERT_EQ(PictureFromDecoded(std::move(decoded), &ahead), S_OK) << f.name;
        ASSERT_EQ(LoadPictureFile(path.c_str(), &loaded), S_OK) << f.name;
        EXPECT_TRUE(ahead->OwnsHandle() && ahead->Type() == PICTYPE_BITMAP) << f.name;
        ExpectSamePixels(Loaded(ahead), Loaded(loaded), f.name);
    }
    std::filesystem::remove_all(folder);
}

TEST_F(PictureFileTest, TheTwoStepsRefuseWhatTheLoaderRefuses)
{
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "decoded_refusals";
    std::filesystem::create_directories(folder / "pictures.jpg");
    const Rgb colours[4] = {kRed, kGreen, kBlue, kWhite};
    const Bytes jpeg = MakeJpeg(64, 64, TJSAMP_420, colours);
    const Bytes cut(jpeg.begin(), jpeg.begin() + 10); // cut inside its header: no picture
    { std::ofstream(folder / "cut.jpg", std::ios::binary).write(reinterpret_cast<const char*>(cut.data()), std::streamsize(cut.size())); }
    { std::ofstream(folder / "text.bmp", std::ios::binary) << "not a picture"; }
    for (const char* name : {"pictures.jpg", "missing.jpg", "cut.jpg"}) {
        DecodedPicture decoded;
        EXPECT_FALSE(DecodePictureFile((folder / name).string().c_str(), decoded)) << name;
    }
    // Bytes of no known kind pass the first step and are refused by the second.
    DecodedPicture decoded;
    ASSERT_TRUE(DecodePictureFile((folder / "text.bmp").string().c_str(), decoded));
    PicturePtr picture;
    EXPECT_EQ(PictureFromDecoded(std::move(decoded), &picture), E_INVALIDARG);
    EXPECT_FALSE(picture);
    // Pixels that do not match their sides are refused, not read past.
    DecodedPicture odd;
    odd.width = 4;
    odd.height = 4;
    odd.bgrx.assign(10, 0);
    EXPECT_EQ(PictureFromDecoded(std::move(odd), &picture), E_INVALIDARG);
    EXPECT_EQ(PictureFromDecoded(DecodedPicture{}, nullptr), E_POINTER);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace gditest
