// The array-based pixel effects: blur, distort, emboss, etch, sharpen, motion, the
// red-green-blue filter and the channel swap. Each reads the source's pixel array once and
// writes every result pixel into a new screen-compatible bitmap.
#include "modBitmap_Adv_Effects.h"

#include "modBitmap_Adv.h"
#include "modBitmap_Adv_Pixels.h"
#include "modFreeImage3_Gdi.h"

#include <array>
#include <cmath>
#include <span>
#include <vector>

namespace modBitmap_Adv {

void Bitmap_ProgressReset(gdi::HBITMAP) {}

void Bitmap_ProgressStep(gdi::HBITMAP, int32_t, int32_t, int32_t) {}

namespace effects {

// Rounds to the nearest whole number, halves to even (the default floating-point rounding).
double roundEven(double value) { return std::nearbyint(value); }

uint8_t limitChannel(double value)
{
    const double v = roundEven(value);
    return v <= 0 ? 0 : v >= 255 ? 255 : static_cast<uint8_t>(v);
}

// The colour with its grey value (0.33 red + 0.59 green + 0.11 blue) in all three channels; the
// weights add up to 1.03, so a grey above 255 is taken as 255.
gdi::COLORREF greyOf(gdi::COLORREF colour)
{
    const double grey = roundEven(0.33 * gdi::GetRValue(colour) + 0.59 * gdi::GetGValue(colour) +
                                  0.11 * gdi::GetBValue(colour));
    const uint8_t g = grey >= 255 ? 255 : static_cast<uint8_t>(grey);
    return gdi::RGB(g, g, g);
}

// Clears the out-argument and accepts only a bitmap as source.
bool acceptSource(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap)
{
    modFreeImage3_Class::Bitmap_Delete(Return_hBitmap);
    return hBitmap != 0 && gdi::GetObjectType(hBitmap) == gdi::OBJ_BITMAP;
}

// A copy of the source at its own size and format (the shortcut of the effects that change
// nothing).
bool copyOfSource(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap)
{
    int32_t height = 0, width = 0;
    int16_t bpp = 0;
    double bytes = 0;
    void *bits = nullptr;
    if (!Bitmap_GetInfo(hBitmap, height, width, bpp, bytes, bits))
        return false;
    gdi::HANDLE copy = 0;
    if (!CopyGdiImage(hBitmap, copy, gdi::IMAGE_BITMAP, width, height, false))
        return false;
    Return_hBitmap = copy;
    Bitmap_ProgressStep(hBitmap, 1, 0, 1);
    return true;
}

// The source's pixels, indexed (x, y): read in place from the rows of a bitmap laid out as
// blue, green, red, unused bytes (the layout of a pixel record), otherwise from its pixel array.
struct Source {
    std::vector<PixelRecord> array;
    const gdi::BYTE *first = nullptr;
    std::ptrdiff_t step = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool read(gdi::HBITMAP hBitmap)
    {
        pixels::DirectRows rows;
        if (pixels::directRows(hBitmap, rows) && rows.width > 0 && rows.height > 0) {
            first = rows.first;
            step = rows.step;
            width = rows.width;
            height = rows.height;
            return true;
        }
        if (!Bitmap_GetPixelArray(hBitmap, array, width, height))
            return false;
        first = reinterpret_cast<const gdi::BYTE *>(array.data());
        step = std::ptrdiff_t(width) * std::ptrdiff_t(sizeof(PixelRecord));
        return true;
    }
    bool inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    PixelRecord at(int32_t x, int32_t y) const
    {
        const gdi::BYTE *p = first + step * y + std::ptrdiff_t(x) * 4;
        return PixelRecord{p[0], p[1], p[2], 0};
    }
};
static_assert(sizeof(PixelRecord) == 4, "a pixel record is the four bytes of a 32-bit pixel");

// The common frame: reads the array, computes every pixel with `compute` (source, x, y) and
// hands out the new bitmap. The caller has checked the arguments.
template <typename Compute>
bool runArrayEffect(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, Compute compute)
{
    Bitmap_ProgressReset(hBitmap);
    Source source;
    if (!source.read(hBitmap))
        return false;
    pixels::NewBitmap result(source.width, source.height);
    if (!result.ok())
        return false;
    std::vector<gdi::COLORREF> row(std::size_t(source.width));
    for (int32_t y = 0; y < source.height; ++y) {
        for (int32_t x = 0; x < source.width; ++x)
            row[std::size_t(x)] = compute(source, x, y);
        result.writeRow(y, row.data());
        Bitmap_ProgressStep(hBitmap, y, 0, source.height - 1);
    }
    Return_hBitmap = result.take();
    Bitmap_ProgressReset(hBitmap);
    return true;
}

// One pixel taken into a weighted sum: its offset from the pixel being computed and its weight
// (also its share of the count). Pixels outside the bitmap are left out.
struct Tap {
    int dx;
    int dy;
    int weight;
};

// sum / count rounded to the nearest whole number, halves to even (count not 0). Exactly what
// rounding the quotient of the two as doubles gives: a quotient of small integers is a half only
// when it is exactly one.
int64_t divideRoundEven(int64_t sum, int64_t count)
{
    if (count < 0) {
        sum = -sum;
        count = -count;
    }
    int64_t quotient = sum / count, rest = sum % count;
    if (rest < 0) {
        rest += count;
        --quotient;
    }
    if (2 * rest > count || (2 * rest == count && (quotient & 1) != 0))
        ++quotient;
    return quotient;
}

// The channel results of every weighted sum and count a set of taps can give: sums run from
// 255 times the negative weights to 255 times the positive ones.
class ChannelDivider {
public:
    explicit ChannelDivider(std::span<const Tap> taps)
    {
        int negative = 0, positive = 0;
        for (const Tap &tap : taps)
            (tap.weight < 0 ? negative : positive) += tap.weight;
        minSum_ = 255 * negative;
        minCount_ = negative;
        const int sums = 255 * (positive - negative) + 1;
        tables_.resize(std::size_t(positive - negative + 1));
        for (int count = negative; count <= positive; ++count) {
            if (count == 0)
                continue;
            std::vector<uint8_t> &table = tables_[std::size_t(count - negative)];
            table.resize(std::size_t(sums));
            for (int i = 0; i < sums; ++i) {
                const int64_t v = divideRoundEven(minSum_ + i, count);
                table[std::size_t(i)] = v <= 0 ? 0 : v >= 255 ? 255 : static_cast<uint8_t>(v);
            }
        }
    }
    // The channel of sum / count, rounded and limited; count is not 0.
    uint8_t operator()(int sum, int count) const
    {
        return tables_[std::size_t(count - minCount_)][std::size_t(sum - minSum_)];
    }

private:
    int minSum_ = 0;
    int minCount_ = 0;
    std::vector<std::vector<uint8_t>> tables_;
};

// Each channel is the weighted sum divided by the summed weights, rounded and limited; a count
// of 0 gives black.
gdi::COLORREF weightedAverage(const Source &s, int32_t x, int32_t y, std::span<const Tap> taps,
                              const ChannelDivider &divide)
{
    int red = 0, green = 0, blue = 0, count = 0;
    for (const Tap &tap : taps) {
        const int32_t nx = x + tap.dx, ny = y + tap.dy;
        if (!s.inside(nx, ny))
            continue;
        const PixelRecord p = s.at(nx, ny);
        red += tap.weight * p.red;
        green += tap.weight * p.green;
        blue += tap.weight * p.blue;
        count += tap.weight;
    }
    if (count == 0)
        return 0;
    return gdi::RGB(divide(red, count), divide(green, count), divide(blue, count));
}

template <std::size_t N>
bool runWeighted(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, const std::array<Tap, N> &taps,
                 std::size_t used, bool grey)
{
    const std::span<const Tap> span(taps.data(), used);
    const ChannelDivider divide(span);
    return runArrayEffect(hBitmap, Return_hBitmap, [span, grey, &divide](const Source &s, int32_t x, int32_t y) {
        const gdi::COLORREF c = weightedAverage(s, x, y, span, divide);
        return grey ? greyOf(c) : c;
    });
}

// The filter of one channel: every value 0..255 mapped once.
using ChannelTable = std::array<uint8_t, 256>;

ChannelTable filterTable(float percent)
{
    const float factor = static_cast<float>(1.0 + std::fabs(double(percent)) * 0.01 * 3);
    ChannelTable table{};
    for (int v = 0; v < 256; ++v) {
        if (percent >= 0)
            table[std::size_t(v)] = factor == 4.0f ? 255 : limitChannel(v * double(factor));
        else
            table[std::size_t(v)] = factor == 4.0f ? 0 : limitChannel(v / double(factor));
    }
    return table;
}

} // namespace effects

using namespace effects;

bool Bitmap_Blur(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, bool ApplyExtraBlur)
{
    if (!acceptSource(hBitmap, Return_hBitmap))
        return false;
    static constexpr std::array<Tap, 9> taps{{{0, 0, 1}, {-1, 0, 1}, {1, 0, 1}, {0, -1, 1}, {0, 1, 1},
                                              {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}}};
    return runWeighted(hBitmap, Return_hBitmap, taps, ApplyExtraBlur ? 9 : 5, false);
}

bool Bitmap_Distort(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap)
{
    if (!acceptSource(hBitmap, Return_hBitmap))
        return false;
    int32_t height = 0, width = 0;
    int16_t bpp = 0;
    double bytes = 0;
    void *bits = nullptr;
    // A single pixel has no neighbours to average.
    if (!Bitmap_GetInfo(hBitmap, height, width, bpp, bytes, bits) || (width == 1 && height == 1))
        return false;
    return runArrayEffect(hBitmap, Return_hBitmap, [](const Source &s, int32_t x, int32_t y) {
        static constexpr std::array<std::array<int, 2>, 4> around{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};
        double sum = 0;
        int count = 0;
        for (const auto &d : around) {
            if (!s.inside(x + d[0], y + d[1]))
                continue;
            const PixelRecord p = s.at(x + d[0], y + d[1]);
            sum += double(gdi::RGB(p.red, p.green, p.blue));
            ++count;
        }
        return count == 0 ? gdi::COLORREF(0) : static_cast<gdi::COLORREF>(roundEven(sum / count));
    });
}

bool Bitmap_Emboss(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, bool blnMoreEmboss, bool blnGrayscale)
{
    if (!acceptSource(hBitmap, Return_hBitmap))
        return false;
    static constexpr std::array<Tap, 5> taps{{{0, 0, 1}, {-1, 0, -1}, {1, 0, 1}, {-2, 0, -1}, {2, 0, 1}}};
    return runWeighted(hBitmap, Return_hBitmap, taps, blnMoreEmboss ? 5 : 3, blnGrayscale);
}

bool Bitmap_Etch(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, bool blnMoreEtch, bool blnGrayscale)
{
    if (!acceptSource(hBitmap, Return_hBitmap))
        return false;
    static constexpr std::array<Tap, 5> taps{{{0, 0, -1}, {-1, 0, -1}, {1, 0, 1}, {-2, 0, -1}, {2, 0, 1}}};
    return runWeighted(hBitmap, Return_hBitmap, taps, blnMoreEtch ? 5 : 3, blnGrayscale);
}

bool Bitmap_Sharpen(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, bool blnMoreSharpen)
{
    if (!acceptSource(hBitmap, Return_hBitmap))
        return false;
    static constexpr std::array<Tap, 9> eight{{{0, 0, 15}, {-1, 0, -1}, {1, 0, -1}, {0, -1, -1}, {0, 1, -1},
                                               {-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}};
    static constexpr std::array<Tap, 5> four{{{0, 0, 5}, {-1, 0, -1}, {1, 0, -1}, {0, -1, -1}, {0, 1, -1}}};
    return blnMoreSharpen ? runWeighted(hBitmap, Return_hBitmap, four, 5, false)
                          : runWeighted(hBitmap, Return_hBitmap, eight, 9, false);
}

bool Bitmap_Motion(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, bool blnLeftRightMotion)
{
    if (!acceptSource(hBitmap, Return_hBitmap))
        return false;
    static constexpr std::array<Tap, 3> across{{{0, 0, -1}, {-1, 0, 1}, {1, 0, 1}}};
    static constexpr std::array<Tap, 3> down{{{0, 0, -1}, {0, -1, 1}, {0, 1, 1}}};
    return runWeighted(hBitmap, Return_hBitmap, blnLeftRightMotion ? across : down, 3, false);
}

bool Bitmap_RGBFilter(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, float Percent_Red, float Percent_Green,
                      float Percent_Blue)
{
    if (!acceptSource(hBitmap, Return_hBitmap))
        return false;
    for (float percent : {Percent_Red, Percent_Green, Percent_Blue})
        if (!(percent >= -100 && percent <= 100))
            return false;
    Bitmap_ProgressReset(hBitmap);
    if (Percent_Red == 0 && Percent_Green == 0 && Percent_Blue == 0)
        return copyOfSource(hBitmap, Return_hBitmap);
    const ChannelTable red = filterTable(Percent_Red), green = filterTable(Percent_Green),
                       blue = filterTable(Percent_Blue);
    return runArrayEffect(hBitmap, Return_hBitmap, [&](const Source &s, int32_t x, int32_t y) {
        const PixelRecord p = s.at(x, y);
        return gdi::RGB(red[p.red], green[p.green], blue[p.blue]);
    });
}

bool Bitmap_RGBSwap(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, int32_t ColorSwapStyle)
{
    if (!acceptSource(hBitmap, Return_hBitmap) || ColorSwapStyle < 0 || ColorSwapStyle > 5)
        return false;
    Bitmap_ProgressReset(hBitmap);
    if (ColorSwapStyle == 0)
        return copyOfSource(hBitmap, Return_hBitmap);
    return runArrayEffect(hBitmap, Return_hBitmap, [ColorSwapStyle](const Source &s, int32_t x, int32_t y) {
        const PixelRecord p = s.at(x, y);
        const uint8_t r = p.red, g = p.green, b = p.blue;
        switch (ColorSwapStyle) {
        case 1: return gdi::RGB(r, b, g);
        case 2: return gdi::RGB(g, r, b);
        case 3: return gdi::RGB(g, b, r);
        case 4: return gdi::RGB(b, r, g);
        default: return gdi::RGB(b, g, r);
        }
    });
}

} // namespace modBitmap_Adv
