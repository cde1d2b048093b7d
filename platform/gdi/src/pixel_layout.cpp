/*
 * Converts pixels between the packed forms a bitmap row may hold and 32-bit BGRX. A layout is
 * built by Indexed or Direct, or by LayoutFromInfo from a DIB header, and its read and write
 * methods then choose their path by depth. Palette depths go through a nearest-colour search,
 * masked ones through Pack and Unpack, and plain 24- and 32-bit pixels are copied byte by byte.
 * The methods do not check x or count against the row, so the caller must keep both inside it.
 */
#include "pixel_layout.h"

#include <bit>
#include <limits>

namespace gdi::detail {
namespace {

ChannelMask MakeMask(std::uint32_t mask)
{
    ChannelMask m;
    m.mask = mask;
    // Shifting by countr_zero(0), which is 32, would be undefined, so an empty mask keeps shift 0
    // and max 0. A mask of 0x07E0 gives shift 5 and max 63.
    if (mask != 0) {
        m.shift = std::countr_zero(mask);
        m.max = mask >> m.shift;
    }
    return m;
}

// Scales a channel value of 0..max to 0..255 and back, rounding to nearest.
inline std::uint32_t Expand(std::uint32_t v, std::uint32_t max)
{
    // A channel without a mask reads as 0, and the division below is kept from a zero divisor.
    if (max == 0)
        return 0;
    if (max == 255)
        return v;
    // Half of max is added for the rounding: 16 in a 5-bit channel becomes (16 * 255 + 15) / 31 =
    // 132, and Reduce turns 132 back into 16.
    return (v * 255 + max / 2) / max;
}
inline std::uint32_t Reduce(std::uint32_t c, std::uint32_t max)
{
    if (max == 255)
        return c;
    return (c * max + 127) / 255;
}

bool ContiguousMask(std::uint32_t m)
{
    if (m == 0)
        return false;
    // A single run of ones, shifted down, shares no bit with itself plus one: 0x07E0 becomes 0x3F,
    // and 0x3F & 0x40 is 0. A gap shows up: 0x0500 becomes 5, and 5 & 6 is 4.
    std::uint32_t shifted = m >> std::countr_zero(m);
    return (shifted & (shifted + 1)) == 0;
}

} // namespace

PixelLayout PixelLayout::Indexed(int bpp, std::vector<RGBQUAD> palette)
{
    PixelLayout l;
    l.bpp_ = bpp;
    // Padded or cut to exactly 2^bpp entries, so whatever index the bits of a pixel form,
    // ReadPixel finds an entry for it.
    palette.resize(std::size_t(1) << bpp);
    l.palette_ = std::move(palette);
    for (const RGBQUAD& q : l.palette_)
        l.paletteBgrx_.push_back(Bgrx(q.rgbBlue) | (Bgrx(q.rgbGreen) << 8) | (Bgrx(q.rgbRed) << 16));
    return l;
}

PixelLayout PixelLayout::Direct(int bpp, std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    PixelLayout l;
    l.bpp_ = bpp;
    // Masks count only at 16 and 32 bits; at 24 they are replaced by the defaults. At 32 bits this
    // flag also picks the path: without it pixels are copied as bytes, with it they go through
    // Pack and Unpack, even when the masks equal the defaults.
    l.masksGiven_ = (red | green | blue) != 0 && (bpp == 16 || bpp == 32);
    if (!l.masksGiven_) {
        if (bpp == 16) {
            red = 0x7C00;
            green = 0x03E0;
            blue = 0x001F;
        } else {
            red = 0x00FF0000;
            green = 0x0000FF00;
            blue = 0x000000FF;
        }
    }
    l.red_ = MakeMask(red);
    l.green_ = MakeMask(green);
    l.blue_ = MakeMask(blue);
    return l;
}

std::size_t PixelLayout::Stride(int width, int align) const
{
    std::size_t bits = std::size_t(width) * std::size_t(bpp_);
    std::size_t bytes = (bits + 7) / 8;
    // Ten pixels of 1 bit need 2 bytes, which the default align of 4 rounds up to 4. An align of 0
    // would divide by zero.
    return (bytes + std::size_t(align) - 1) / std::size_t(align) * std::size_t(align);
}

// Bits outside the three masks stay 0, so white in the default 16-bit layout packs to 0x7FFF.
std::uint32_t PixelLayout::Pack(Bgrx p) const
{
    std::uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return (Reduce(r, red_.max) << red_.shift) | (Reduce(g, green_.max) << green_.shift) |
           (Reduce(b, blue_.max) << blue_.shift);
}

Bgrx PixelLayout::Unpack(std::uint32_t v) const
{
    std::uint32_t r = Expand((v & red_.mask) >> red_.shift, red_.max);
    std::uint32_t g = Expand((v & green_.mask) >> green_.shift, green_.max);
    std::uint32_t b = Expand((v & blue_.mask) >> blue_.shift, blue_.max);
    return b | (g << 8) | (r << 16);
}

// Compares squared distances over the three channels. The strict comparison keeps the lowest index
// among equally near entries, and an exact match ends the search early.
std::uint32_t PixelLayout::NearestIndex(Bgrx p) const
{
    std::uint32_t best = 0;
    int bestDist = std::numeric_limits<int>::max();
    int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
    for (std::size_t i = 0; i < paletteBgrx_.size(); ++i) {
        Bgrx q = paletteBgrx_[i];
        int dr = r - int((q >> 16) & 0xFF), dg = g - int((q >> 8) & 0xFF), db = b - int(q & 0xFF);
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDist) {
            bestDist = d;
            best = std::uint32_t(i);
            if (d == 0)
                break;
        }
    }
    return best;
}

// Gives what WritePixel followed by ReadPixel would give, without touching a row. In the default
// 16-bit layout 0x808080 becomes 0x848484, since 128 reduces to 16 and 16 expands to 132.
Bgrx PixelLayout::Quantize(Bgrx p) const
{
    p &= 0xFFFFFF;
    if (indexed())
        return paletteBgrx_[NearestIndex(p)];
    if (bpp_ == 24 || (bpp_ == 32 && !masksGiven_))
        return p;
    return Unpack(Pack(p));
}

Bgrx PixelLayout::ReadPixel(const BYTE* row, int x) const
{
    switch (bpp_) {
    case 1:
        // The leftmost pixel sits in the highest bit: x = 10 is byte 1, shifted down by 5.
        return paletteBgrx_[(row[x >> 3] >> (7 - (x & 7))) & 1];
    case 4:
        // Even x is the high half of the byte, odd x the low half.
        return paletteBgrx_[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
    case 8:
        return paletteBgrx_[row[x]];
    case 16: {
        const BYTE* p = row + 2 * std::size_t(x);
        // Putting the value together from bytes, low one first, works for any alignment of the row
        // and any byte order of the host.
        return Unpack(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8));
    }
    case 24: {
        const BYTE* p = row + 3 * std::size_t(x);
        return Bgrx(p[0]) | (Bgrx(p[1]) << 8) | (Bgrx(p[2]) << 16);
    }
    default: {
        const BYTE* p = row + 4 * std::size_t(x);
        std::uint32_t v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) |
                          (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
        // Without masks the fourth byte carries no colour and is dropped, so the result has a zero
        // top byte.
        return masksGiven_ ? Unpack(v) : (v & 0xFFFFFF);
    }
    }
}

void PixelLayout::WritePixel(BYTE* row, int x, Bgrx p) const
{
    // Clearing the top byte makes a plain 32-bit pixel end in a zero byte, as WriteSpan writes it.
    p &= 0xFFFFFF;
    switch (bpp_) {
    case 1: {
        BYTE bit = BYTE(0x80 >> (x & 7));
        // The palette has two entries here, so the index is the bit itself; the other seven pixels
        // in the byte are kept.
        if (NearestIndex(p))
            row[x >> 3] |= bit;
        else
            row[x >> 3] &= BYTE(~bit);
        return;
    }
    case 4: {
        BYTE idx = BYTE(NearestIndex(p));
        BYTE& b = row[x >> 1];
        // The other half of the byte belongs to the neighbouring pixel and must survive.
        b = (x & 1) ? BYTE((b & 0xF0) | idx) : BYTE((b & 0x0F) | (idx << 4));
        return;
    }
    case 8:
        row[x] = BYTE(NearestIndex(p));
        return;
    case 16: {
        std::uint32_t v = Pack(p);
        BYTE* d = row + 2 * std::size_t(x);
        d[0] = BYTE(v);
        d[1] = BYTE(v >> 8);
        return;
    }
    case 24: {
        BYTE* d = row + 3 * std::size_t(x);
        d[0] = BYTE(p);
        d[1] = BYTE(p >> 8);
        d[2] = BYTE(p >> 16);
        return;
    }
    default: {
        std::uint32_t v = masksGiven_ ? Pack(p) : p;
        BYTE* d = row + 4 * std::size_t(x);
        d[0] = BYTE(v);
        d[1] = BYTE(v >> 8);
        d[2] = BYTE(v >> 16);
        d[3] = BYTE(v >> 24);
        return;
    }
    }
}

void PixelLayout::ReadSpan(const BYTE* row, int x, int count, Bgrx* out) const
{
    // Gives the same values as ReadPixel, but spares the commonest direct copy a switch on every
    // pixel.
    if (bpp_ == 32 && !masksGiven_) {
        const BYTE* p = row + 4 * std::size_t(x);
        for (int i = 0; i < count; ++i, p += 4)
            out[i] = Bgrx(p[0]) | (Bgrx(p[1]) << 8) | (Bgrx(p[2]) << 16);
        return;
    }
    for (int i = 0; i < count; ++i)
        out[i] = ReadPixel(row, x + i);
}

void PixelLayout::WriteSpan(BYTE* row, int x, int count, const Bgrx* in) const
{
    if (bpp_ == 32 && !masksGiven_) {
        BYTE* p = row + 4 * std::size_t(x);
        for (int i = 0; i < count; ++i, p += 4) {
            p[0] = BYTE(in[i]);
            p[1] = BYTE(in[i] >> 8);
            p[2] = BYTE(in[i] >> 16);
            p[3] = 0;
        }
        return;
    }
    if (indexed()) {
        // Runs of one colour are common (fills, text backgrounds): look each colour up once.
        Bgrx last = ~0u;
        std::uint32_t idx = 0;
        for (int i = 0; i < count; ++i) {
            // With the top byte cleared no pixel can equal the starting value of last, so the
            // first one is looked up whatever its colour.
            Bgrx p = in[i] & 0xFFFFFF;
            if (p != last) {
                last = p;
                idx = NearestIndex(p);
            }
            int xx = x + i;
            switch (bpp_) {
            case 1: {
                BYTE bit = BYTE(0x80 >> (xx & 7));
                row[xx >> 3] = idx ? BYTE(row[xx >> 3] | bit) : BYTE(row[xx >> 3] & ~bit);
                break;
            }
            case 4: {
                BYTE& b = row[xx >> 1];
                b = (xx & 1) ? BYTE((b & 0xF0) | idx) : BYTE((b & 0x0F) | (idx << 4));
                break;
            }
            default:
                row[xx] = BYTE(idx);
            }
        }
        return;
    }
    for (int i = 0; i < count; ++i)
        WritePixel(row, x + i, in[i]);
}

// Depths other than 1, 4 and 8 give an empty palette.
std::vector<RGBQUAD> DefaultPalette(int bpp)
{
    std::vector<RGBQUAD> pal;
    auto add = [&pal](int r, int g, int b) {
        // RGBQUAD holds blue first, while add takes red first.
        pal.push_back(RGBQUAD{BYTE(b), BYTE(g), BYTE(r), 0});
    };
    if (bpp == 1) {
        add(0, 0, 0);
        add(255, 255, 255);
    } else if (bpp == 4) {
        // The sixteen colours of the classic display: the eight dark ones, then the light ones.
        const int dark[8][3] = {{0, 0, 0},   {128, 0, 0},   {0, 128, 0}, {128, 128, 0},
                                {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {128, 128, 128}};
        const int light[8][3] = {{192, 192, 192}, {255, 0, 0},   {0, 255, 0},
                                 {255, 255, 0},   {0, 0, 255},   {255, 0, 255},
                                 {0, 255, 255},   {255, 255, 255}};
        for (auto& c : dark)
            add(c[0], c[1], c[2]);
        for (auto& c : light)
            add(c[0], c[1], c[2]);
    } else if (bpp == 8) {
        // A 6x6x6 colour cube, then a ramp of 40 greys.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    add(r * 51, g * 51, b * 51);
        // The cube takes 6 * 6 * 6 = 216 entries, and these 40 fill the table up to 256.
        for (int i = 0; i < 40; ++i) {
            // Spreads the steps over the full range: i = 1 gives 275 / 39 = 7, and i = 39 gives
            // 255.
            int v = (i * 255 + 20) / 39;
            add(v, v, v);
        }
    }
    return pal;
}

// On failure *layout is left as it was. The size of the memory behind info is not passed in, so
// the caller must supply the header together with its whole colour table or masks.
bool LayoutFromInfo(const BITMAPINFO* info, UINT usage, PixelLayout* layout)
{
    if (info == nullptr || usage != DIB_RGB_COLORS)
        return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // A negative height is accepted, but the lowest LONG is not, as it has no positive
    // counterpart.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == std::numeric_limits<LONG>::min())
        return false;
    // The colour table (or the masks) follows the header at biSize bytes.
    const BYTE* table = reinterpret_cast<const BYTE*>(info) + h.biSize;
    switch (h.biBitCount) {
    case 1:
    case 4:
    case 8: {
        if (h.biCompression != BI_RGB)
            return false;
        std::size_t full = std::size_t(1) << h.biBitCount;
        // A count of 0 stands for a full table; a shorter table is padded by Indexed.
        std::size_t used = h.biClrUsed == 0 ? full : h.biClrUsed;
        if (used > full)
            return false;
        std::vector<RGBQUAD> pal(used);
        for (std::size_t i = 0; i < used; ++i) {
            const BYTE* q = table + 4 * i;
            pal[i] = RGBQUAD{q[0], q[1], q[2], 0};
        }
        *layout = PixelLayout::Indexed(h.biBitCount, std::move(pal));
        return true;
    }
    case 16:
    case 32:
        if (h.biCompression == BI_BITFIELDS) {
            std::uint32_t m[3];
            for (int i = 0; i < 3; ++i) {
                const BYTE* q = table + 4 * i;
                m[i] = std::uint32_t(q[0]) | (std::uint32_t(q[1]) << 8) | (std::uint32_t(q[2]) << 16) |
                       (std::uint32_t(q[3]) << 24);
            }
            if ((m[0] | m[1] | m[2]) == 0) { // no masks given: the standard ones
                *layout = PixelLayout::Direct(h.biBitCount);
                return true;
            }
            // A mask must be one unbroken run of bits, which also refuses an empty mask beside
            // filled ones, and at 16 bits it must fit the two bytes of a pixel.
            for (std::uint32_t mask : m)
                if (!ContiguousMask(mask) || (h.biBitCount == 16 && mask > 0xFFFF))
                    return false;
            // Pack joins the channels with OR, so a bit shared by two of them would mix their
            // values.
            if ((m[0] & m[1]) || (m[0] & m[2]) || (m[1] & m[2]))
                return false;
            *layout = PixelLayout::Direct(h.biBitCount, m[0], m[1], m[2]);
            return true;
        }
        if (h.biCompression != BI_RGB)
            return false;
        *layout = PixelLayout::Direct(h.biBitCount);
        return true;
    case 24:
        if (h.biCompression != BI_RGB)
            return false;
        *layout = PixelLayout::Direct(24);
        return true;
    default:
        return false;
    }
}

} // namespace gdi::detail
