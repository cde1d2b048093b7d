// The effects that stretch, turn or crop a picture at its own depth and make only the result
// 32-bit must give what the plain order gives (the whole picture made 32-bit, then the
// operation): the same pixels, resolution and transparency, and the same bytes in every file
// format, for pictures of every depth.
#include "ScopedImage.h"
#include "TestPictures.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace testpics;

namespace {

constexpr int kWidth = 37, kHeight = 23; // odd sizes, so that rows end in padding

// A deterministic busy pattern value for a pixel.
uint8_t noise(int x, int y, int salt) { return static_cast<uint8_t>((x * 73 + y * 151 + salt * 29 + x * y * 7) % 256); }

enum class Palette { Colour, Grey, InvertedGrey };

void setPalette(FIBITMAP *dib, Palette kind)
{
    RGBQUAD *palette = fi::GetPalette(dib);
    const unsigned count = fi::GetColorsUsed(dib);
    for (unsigned i = 0; i < count; ++i) {
        uint8_t v = static_cast<uint8_t>(i * 255 / (count - 1));
        if (kind == Palette::InvertedGrey)
            v = static_cast<uint8_t>(255 - v);
        palette[i] = kind != Palette::Colour ? RGBQUAD{v, v, v, 0} : RGBQUAD{noise(int(i), 1, 1), v, noise(int(i), 2, 3), 0};
    }
}

// A picture of the given depth: a palette picture (grey, inverted grey or coloured) for 1, 4 and
// 8 bits, 16-bit in 5-5-5 or 5-6-5, 24- and 32-bit with every channel busy (alpha too).
FIBITMAP *makePicture(int bpp, Palette palette = Palette::Colour, bool rgb565 = false)
{
    FIBITMAP *dib = bpp == 16 ? fi::Allocate(kWidth, kHeight, 16, rgb565 ? FI16_565_RED_MASK : FI16_555_RED_MASK,
                                             rgb565 ? FI16_565_GREEN_MASK : FI16_555_GREEN_MASK,
                                             rgb565 ? FI16_565_BLUE_MASK : FI16_555_BLUE_MASK)
                              : fi::Allocate(kWidth, kHeight, bpp);
    if (!dib)
        return nullptr;
    if (bpp <= 8)
        setPalette(dib, palette);
    const unsigned pitch = fi::GetPitch(dib);
    for (int y = 0; y < kHeight; ++y) {
        BYTE *row = fi::GetBits(dib) + std::size_t(y) * pitch;
        for (unsigned i = 0; i < pitch; ++i)
            row[i] = noise(int(i), y, bpp);
    }
    fi::GetInfoHeader(dib)->biXPelsPerMeter = 3780;
    fi::GetInfoHeader(dib)->biYPelsPerMeter = 2835;
    return dib;
}

// An 8-bit palette picture whose first palette entries are partly or fully transparent.
FIBITMAP *makeTransparentPalettePicture(Palette palette)
{
    FIBITMAP *dib = makePicture(8, palette);
    using SetTable = void (*)(FIBITMAP *, BYTE *, int);
    auto setTable = reinterpret_cast<SetTable>(fi::symbol("FreeImage_SetTransparencyTable"));
    BYTE table[4] = {0, 128, 255, 10};
    if (dib && setTable)
        setTable(dib, table, 4);
    return dib;
}

struct Picture {
    const char *name;
    std::function<FIBITMAP *()> make;
};

const Picture kPictures[] = {
    {"1-bit grey", [] { return makePicture(1, Palette::Grey); }},
    {"1-bit inverted grey", [] { return makePicture(1, Palette::InvertedGrey); }},
    {"1-bit colour", [] { return makePicture(1); }},
    {"4-bit grey", [] { return makePicture(4, Palette::Grey); }},
    {"4-bit inverted grey", [] { return makePicture(4, Palette::InvertedGrey); }},
    {"4-bit colour", [] { return makePicture(4); }},
    {"8-bit grey", [] { return makePicture(8, Palette::Grey); }},
    {"8-bit inverted grey", [] { return makePicture(8, Palette::InvertedGrey); }},
    {"8-bit colour", [] { return makePicture(8); }},
    {"8-bit colour, transparent", [] { return makeTransparentPalettePicture(Palette::Colour); }},
    {"8-bit grey, transparent", [] { return makeTransparentPalettePicture(Palette::Grey); }},
    {"16-bit 555", [] { return makePicture(16); }},
    {"16-bit 565", [] { return makePicture(16, Palette::Colour, true); }},
    {"24-bit", [] { return makePicture(24); }},
    {"32-bit", [] { return makePicture(32); }},
};

// An effect both ways: through the library, and as the plain order's FreeImage operation on the
// picture already made 32-bit.
struct Effect {
    const char *name;
    std::function<bool(cVeldora &, ImageHandle &)> method;
    std::function<FIBITMAP *(FIBITMAP *)> plain;
};

const Effect kEffects[] = {
    {"resize down, bilinear", [](cVeldora &l, ImageHandle &h) { return l.Effect_Resize(h, 13, 9, 1); },
     [](FIBITMAP *d) { return fi::Rescale(d, 13, 9, FILTER_BILINEAR); }},
    {"resize up, bilinear", [](cVeldora &l, ImageHandle &h) { return l.Effect_Resize(h, 50, 31, 1); },
     [](FIBITMAP *d) { return fi::Rescale(d, 50, 31, FILTER_BILINEAR); }},
    {"resize, B-spline", [](cVeldora &l, ImageHandle &h) { return l.Effect_Resize(h, 20, 40, 2); },
     [](FIBITMAP *d) { return fi::Rescale(d, 20, 40, FILTER_BSPLINE); }},
    {"resize, Lanczos", [](cVeldora &l, ImageHandle &h) { return l.Effect_Resize(h, 16, 11); },
     [](FIBITMAP *d) { return fi::Rescale(d, 16, 11, FILTER_LANCZOS3); }},
    {"resize to 0 x -5", [](cVeldora &l, ImageHandle &h) { return l.Effect_Resize(h, 0, -5, 1); },
     [](FIBITMAP *d) { return fi::Rescale(d, 1, 1, FILTER_BILINEAR); }},
    {"turn 90", [](cVeldora &l, ImageHandle &h) { return l.Effect_Rotate90(h, 90); },
     [](FIBITMAP *d) { return fi::Rotate(d, 90); }},
    {"turn 180", [](cVeldora &l, ImageHandle &h) { return l.Effect_Rotate90(h, 150); },
     [](FIBITMAP *d) { return fi::Rotate(d, 180); }},
    {"turn 270", [](cVeldora &l, ImageHandle &h) { return l.Effect_Rotate90(h, 270); },
     [](FIBITMAP *d) { return fi::Rotate(d, 270); }},
    {"zoom", [](cVeldora &l, ImageHandle &h) { return l.Effect_Zoom(h, 3, 2, 30, 17); },
     [](FIBITMAP *d) { return fi::Copy(d, 3, 2, 30, 17); }},
};

// Everything a caller can see of an image but its file bytes.
struct Observed {
    unsigned width = 0, height = 0, bpp = 0, type = 0, colours = 0;
    unsigned dpmX = 0, dpmY = 0;
    bool transparent = false;
    std::vector<uint8_t> pixels; // the rows without their padding
    bool operator==(const Observed &) const = default;
};

Observed observe(FIBITMAP *dib)
{
    Observed o;
    o.width = fi::GetWidth(dib);
    o.height = fi::GetHeight(dib);
    o.bpp = fi::GetBPP(dib);
    o.type = fi::GetImageType(dib);
    o.colours = fi::GetColorsUsed(dib);
    o.dpmX = fi::GetDotsPerMeterX(dib);
    o.dpmY = fi::GetDotsPerMeterY(dib);
    o.transparent = fi::IsTransparent(dib);
    const std::size_t rowBytes = (std::size_t(o.width) * o.bpp + 7) / 8;
    for (unsigned y = 0; y < o.height; ++y) {
        const BYTE *row = fi::GetBits(dib) + std::size_t(y) * fi::GetPitch(dib);
        o.pixels.insert(o.pixels.end(), row, row + rowBytes);
    }
    return o;
}

TEST(EffectOrder, OwnDepthFirstGivesThePlainOrdersBytes)
{
    cVeldora lib;
    TempDir dir;
    const struct {
        int format;
        const char *extension;
    } formats[] = {{FIF_BMP, "bmp"}, {FIF_PNG, "png"}, {FIF_TIFF, "tif"}, {FIF_JPEG, "jpg"}};
    for (const Picture &picture : kPictures) {
        for (const Effect &effect : kEffects) {
            SCOPED_TRACE(std::string(picture.name) + ", " + effect.name);
            FIBITMAP *original = picture.make();
            ASSERT_NE(original, nullptr);
            veldora::ScopedImage plain(fi::ConvertTo32Bits(original));
            ASSERT_TRUE(plain.get());
            plain = veldora::ScopedImage(effect.plain(plain.get()));
            ASSERT_TRUE(plain.get());

            ImageHandle image = fi::handle(original);
            ASSERT_TRUE(effect.method(lib, image)) << lib.Error_GetLast();
            EXPECT_EQ(lib.Error_GetLast(), "");
            EXPECT_EQ(bppOf(image), 32u);
            EXPECT_TRUE(observe(fi::bitmap(image)) == observe(plain.get()));
            for (const auto &format : formats) {
                SCOPED_TRACE(format.extension);
                const std::string mine = dir.file(std::string("mine.") + format.extension);
                const std::string theirs = dir.file(std::string("plain.") + format.extension);
                ASSERT_TRUE(lib.IO_SaveImage(image, mine, format.format)) << lib.Error_GetLast();
                ASSERT_TRUE(lib.IO_SaveImage(fi::handle(plain.get()), theirs, format.format)) << lib.Error_GetLast();
                EXPECT_TRUE(readBytes(mine) == readBytes(theirs));
            }
            lib.IO_DestroyImage(image);
        }
    }
}

} // namespace
