// Pixel layouts of bitmaps and DIBs, and conversion of row spans to and from 32-bit BGRX.
#pragma once

#include "gdi/types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gdi::detail {

// One pixel as the blit engine works on it: blue in the low byte, then green, then red.
using Bgrx = std::uint32_t;

inline Bgrx BgrxFromColor(COLORREF c)
{
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF ColorFromBgrx(Bgrx p)
{
    return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
}

struct ChannelMask {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0; // mask >> shift
};

class PixelLayout {
public:
    PixelLayout() = default;
    // bpp 1, 4, 8 (palette), 16 (masks, default 5-5-5), 24, 32 (masks, default 8-8-8).
    static PixelLayout Indexed(int bpp, std::vector<RGBQUAD> palette);
    static PixelLayout Direct(int bpp, std::uint32_t red = 0, std::uint32_t green = 0,
                              std::uint32_t blue = 0);

    int bpp() const { return bpp_; }
    bool indexed() const { return bpp_ <= 8; }
    bool hasMasks() const { return masksGiven_; }
    const std::vector<RGBQUAD>& palette() const { return palette_; }
    std::array<std::uint32_t, 3> masks() const { return {red_.mask, green_.mask, blue_.mask}; }

    // Bytes of one row of the given width, rounded up to `align` bytes.
    std::size_t Stride(int width, int align = 4) const;

    void ReadSpan(const BYTE* row, int x, int count, Bgrx* out) const;
    void WriteSpan(BYTE* row, int x, int count, const Bgrx* in) const;
    Bgrx ReadPixel(const BYTE* row, int x) const;
    void WritePixel(BYTE* row, int x, Bgrx p) const;
    // The colour a pixel of this layout shows when asked to hold `p` (nearest palette entry,
    // mask precision).
    Bgrx Quantize(Bgrx p) const;

private:
    std::uint32_t NearestIndex(Bgrx p) const;
    std::uint32_t Pack(Bgrx p) const;
    Bgrx Unpack(std::uint32_t v) const;

    int bpp_ = 32;
    bool masksGiven_ = false;
    std::vector<RGBQUAD> palette_;
    std::vector<Bgrx> paletteBgrx_;
    ChannelMask red_, green_, blue_;
};

// Validates a DIB header with its colour table and builds its layout. Returns false for
// layouts the layer does not draw (compressed, planes other than 1, odd depths, bad tables).
bool LayoutFromInfo(const BITMAPINFO* info, UINT usage, PixelLayout* layout);

// The standard palettes used when a caller asks for an indexed copy of a direct bitmap.
std::vector<RGBQUAD> DefaultPalette(int bpp);

} // namespace gdi::detail
