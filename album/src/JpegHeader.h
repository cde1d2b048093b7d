// What a JPEG file's header says, read from its bytes without decoding a pixel: the picture's
// size, its components and their sampling, its quantisation tables, whether it is progressive,
// and where its metadata segments (APPn: JFIF, EXIF, ICC profile, ...; COM) lie; and the IJG
// quality its quantisation tables stand for.
//
// Use:
//   std::optional<JpegHeader> header = readJpegHeader(bytes);   // nullopt: not a JPEG we can read
//   if (header && gdi::WithinPixelBudget(header->width, header->height)) ...
//   JpegQuality q = estimateJpegQuality(*header);                  // q.quality 0: no tables
//   for (const JpegSegment& s : header->metadata) copy(bytes.subspan(s.offset, s.size));
//
// The reader walks the segments from the start-of-image marker to the first start-of-scan
// marker. It checks every length against the bytes it has and gives nullopt for anything it
// cannot follow: no SOI, a segment running past the end, no frame header or more than one, a
// height of 0 (defined later by a DNL marker), sampling factors outside 1..4, a component whose
// quantisation table is not defined before the scan, no scan. The entropy-coded data is not read.
//
// Thread contract: pure functions of their arguments; call them from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumeret {

// One segment of the file, the bytes from its 0xFF marker byte to its end.
struct JpegSegment {
    unsigned char marker = 0;  // 0xE0..0xEF for APP0..APP15, 0xFE for COM
    std::size_t offset = 0;
    std::size_t size = 0;
};

struct JpegComponent {
    int id = 0;
    int horizontal = 1;  // sampling factors, 1..4
    int vertical = 1;
    int table = 0;       // quantisation table slot, 0..3
};

// A quantisation table in natural (row by row) order.
using QuantTable = std::array<std::uint16_t, 64>;

struct JpegHeader {
    int width = 0;
    int height = 0;
    bool progressive = false;
    std::vector<JpegComponent> components;
    std::array<std::optional<QuantTable>, 4> tables;
    std::vector<JpegSegment> metadata;  // APPn and COM segments before the first scan, in file order
};

std::optional<JpegHeader> readJpegHeader(std::span<const unsigned char> bytes);

// The quality of the IJG scaling of the standard tables that the file's tables correspond to:
// for each component, the lowest quality (1..100) whose scaled standard table (luminance for
// the first and fourth component, chrominance for the second and third) holds no more in sum
// than the component's own table, so that encoding at it quantises at least as finely on the
// whole; the largest of these over the components. exact: every component's table is the
// scaled standard table of that quality, as an IJG encoder (libjpeg, FreeImage, ImageMagick,
// TurboJPEG) writes at that quality.
struct JpegQuality {
    int quality = 0;  // 0 when the header has no components
    bool exact = false;
};
JpegQuality estimateJpegQuality(const JpegHeader& header);

// The standard table scaled to an IJG quality (1..100), with baseline's cap of 255.
QuantTable ijgScaledTable(bool chrominance, int quality);

}  // namespace lumeret
