/*
 * Walks a JPEG's marker segments up to the first scan, gathering the frame, the quantisation
 * tables and the places of the metadata, and rates those tables against scaled standard ones.
 * readJpegHeader owns the position and hands each segment's body, without marker and length, to
 * readFrame or readTables, which fill one shared JpegHeader. Tables may come before or after the
 * frame, so whether they are complete is settled at the scan. estimateJpegQuality needs only the
 * finished header: it compares sums first, then whole tables.
 */
#include "JpegHeader.h"

#include <algorithm>
#include <numeric>

namespace lumeret {
namespace {

// The standard luminance and chrominance tables, natural order, as quality 50 uses them.
constexpr QuantTable kLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr QuantTable kChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Where the k-th value of a table as stored (zigzag order) belongs in natural order.
constexpr std::array<std::uint8_t, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr unsigned char kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kDqt = 0xDB, kCom = 0xFE;

bool isAppOrCom(unsigned char m) { return (m >= 0xE0 && m <= 0xEF) || m == kCom; }
// Start-of-frame markers: C0..CF but for DHT (C4), JPG (C8) and DAC (CC).
bool isFrame(unsigned char m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }
bool isProgressiveFrame(unsigned char m) { return m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE; }
// Markers without a length: TEM and the restart markers.
bool isStandalone(unsigned char m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD7); }

unsigned be16(const unsigned char* p) { return unsigned(p[0]) << 8 | p[1]; }

// The body starts with the sample precision, which is skipped, then height, width, component count
// and three bytes per component. Components are appended, so this may run only once per header; on
// false the header can be half filled and must be dropped.
bool readFrame(std::span<const unsigned char> body, JpegHeader& header)
{
    if (body.size() < 6)
        return false;
    header.height = static_cast<int>(be16(&body[1]));
    header.width = static_cast<int>(be16(&body[3]));
    const std::size_t count = body[5];
    if (header.width == 0 || header.height == 0 || count == 0 || body.size() < 6 + 3 * count)
        return false;
    for (std::size_t c = 0; c < count; ++c) {
        const unsigned char* p = &body[6 + 3 * c];
        // The sampling byte holds two factors: 0x21 gives horizontal 2 and vertical 1.
        const JpegComponent component{p[0], p[1] >> 4, p[1] & 15, p[2]};
        if (component.horizontal < 1 || component.horizontal > 4 || component.vertical < 1 ||
            component.vertical > 4 || component.table > 3)
            return false;
        header.components.push_back(component);
    }
    return true;
}

// One segment can hold several tables back to back; a later table for the same slot replaces the
// earlier one.
bool readTables(std::span<const unsigned char> body, JpegHeader& header)
{
    std::size_t at = 0;
    while (at < body.size()) {
        const unsigned precision = body[at] >> 4;
        const unsigned slot = body[at] & 15;
        const std::size_t bytesPerValue = precision == 0 ? 1 : 2;
        // The loop condition keeps at below the size, so the subtraction cannot wrap. A table
        // needs 64 bytes after its first byte at precision 0 and 128 at precision 1.
        if (precision > 1 || slot > 3 || body.size() - at - 1 < 64 * bytesPerValue)
            return false;
        QuantTable table{};
        for (std::size_t k = 0; k < 64; ++k) {
            const unsigned char* p = &body[at + 1 + k * bytesPerValue];
            table[kZigzag[k]] = static_cast<std::uint16_t>(bytesPerValue == 1 ? p[0] : be16(p));
        }
        header.tables[slot] = table;
        at += 1 + 64 * bytesPerValue;
    }
    return true;
}

// Every component's quantisation table is there.
bool tablesComplete(const JpegHeader& header)
{
    return std::all_of(header.components.begin(), header.components.end(),
                       [&](const JpegComponent& c) { return header.tables[c.table].has_value(); });
}

unsigned sum(const QuantTable& table) { return std::accumulate(table.begin(), table.end(), 0u); }

// The lowest quality whose scaled standard table sums to no more than `table`.
int lowestQualityAtLeastAsFine(const QuantTable& table, bool chrominance)
{
    const unsigned own = sum(table);
    // A higher quality gives a smaller scale, so the sums do not rise with q and the first hit is
    // the lowest. The unscaled luminance table gives 50: at 49 the scale is 102 and the sum is
    // still larger.
    for (int q = 1; q < 100; ++q)
        if (sum(ijgScaledTable(chrominance, q)) <= own)
            return q;
    return 100;
}

bool isChrominance(std::size_t componentIndex) { return componentIndex == 1 || componentIndex == 2; }

}  // namespace

// At the top of each round, at must stand on the 0xFF that opens the next marker; anything else
// there ends the reading with nullopt.
std::optional<JpegHeader> readJpegHeader(std::span<const unsigned char> bytes)
{
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != kSoi)
        return std::nullopt;
    JpegHeader header;
    bool haveFrame = false;
    std::size_t at = 2;
    for (;;) {
        if (at >= bytes.size() || bytes[at] != 0xFF)
            return std::nullopt;
        // The segment is counted from the last 0xFF, so padding stays out of the recorded offset:
        // for FF FF E1 it starts at the second byte.
        while (at + 1 < bytes.size() && bytes[at + 1] == 0xFF)  // fill bytes before a marker
            ++at;
        if (at + 1 >= bytes.size())
            return std::nullopt;
        const std::size_t start = at;
        const unsigned char marker = bytes[at + 1];
        at += 2;
        if (isStandalone(marker))
            continue;
        if (marker == 0 || marker == kEoi || marker == kSoi || at + 2 > bytes.size())
            return std::nullopt;
        const std::size_t length = be16(&bytes[at]);
        // The length counts its own two bytes, so less than 2 would make length - 2 wrap around.
        if (length < 2 || length > bytes.size() - at)
            return std::nullopt;
        const std::span<const unsigned char> body = bytes.subspan(at + 2, length - 2);
        at += length;
        if (marker == kSos)
            return haveFrame && tablesComplete(header) ? std::optional<JpegHeader>(std::move(header)) : std::nullopt;
        if (isFrame(marker)) {
            // A second frame would append its components to those of the first.
            if (haveFrame || !readFrame(body, header))
                return std::nullopt;
            haveFrame = true;
            header.progressive = isProgressiveFrame(marker);
        } else if (marker == kDqt) {
            if (!readTables(body, header))
                return std::nullopt;
        } else if (isAppOrCom(marker)) {
            // The size covers marker and length too: a length field of 16 gives 18 bytes.
            header.metadata.push_back({marker, start, at - start});
        }
    }
}

QuantTable ijgScaledTable(bool chrominance, int quality)
{
    // Without the clamp a quality of 0 would divide by zero below.
    quality = std::clamp(quality, 1, 100);
    // Quality 25 gives 200 percent, 50 gives 100, 75 gives 50 and 100 gives 0.
    const long scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    const QuantTable& base = chrominance ? kChrominance : kLuminance;
    QuantTable out{};
    // Adding 50 rounds to the nearest whole value. The lower bound keeps divisors from becoming 0:
    // at quality 100 every entry is 1.
    for (std::size_t i = 0; i < 64; ++i)
        out[i] = static_cast<std::uint16_t>(std::clamp((base[i] * scale + 50) / 100, 1L, 255L));
    return out;
}

JpegQuality estimateJpegQuality(const JpegHeader& header)
{
    JpegQuality result;
    if (header.components.empty() || !tablesComplete(header))
        return result;
    // The largest value wins, so that no component is quantised more coarsely in sum than it was.
    for (std::size_t c = 0; c < header.components.size(); ++c)
        result.quality = std::max(
            result.quality, lowestQualityAtLeastAsFine(*header.tables[header.components[c].table], isChrominance(c)));
    result.exact = true;
    // Equal sums do not prove equal tables, so each is compared in full. Components that rate 80
    // and 90 give quality 90 and exact false.
    for (std::size_t c = 0; c < header.components.size(); ++c)
        result.exact = result.exact && *header.tables[header.components[c].table] ==
                                           ijgScaledTable(isChrominance(c), result.quality);
    return result;
}

}  // namespace lumeret
