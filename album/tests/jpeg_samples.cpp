/*
 * Builds test JPEGs and takes them apart again. A synthetic picture is computed from its size
 * alone, compressed through TurboJPEG in memory, and optionally rebuilt with extra segments at an
 * offset found by readJpegHeader. The way back either slices the metadata bytes out of the file or
 * decodes it to tightly packed pixels, which the comparison functions take as flat byte arrays. No
 * state outlives a call, so equal arguments give equal input pixels.
 */
#include "jpeg_samples.h"

#include "JpegHeader.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

namespace lumeret::testing {
namespace {

// One deleter serves both directions, since tjDestroy takes compressor and decompressor handles
// alike; it runs on the early returns too.
struct TjCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjCloser>;

// Gradients, a grid of brighter blocks with sharp edges, waves of a few pixels and a little
// grain, so that the picture compresses as a photo does (neither flat nor pure noise).
Bytes photoPixels(int width, int height, int n)
{
    // The waves are 20 sin(0.35 x + 0.11 y) + 15 sin(0.7 y - 0.05 x), summed from sines and
    // cosines of each row and column (sin(a + b) = sin a cos b + cos a sin b).
    const auto table = [](int count, double step, double (*f)(double)) {
        std::vector<double> v(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            v[static_cast<std::size_t>(i)] = f(i * step);
        return v;
    };
    // The function pointer type of f picks the double overload of std::sin and std::cos. With the
    // tables, the trigonometric calls grow with width + height rather than with width * height.
    const auto sinX1 = table(width, 0.35, std::sin), cosX1 = table(width, 0.35, std::cos);
    const auto sinY1 = table(height, 0.11, std::sin), cosY1 = table(height, 0.11, std::cos);
    const auto sinX2 = table(width, -0.05, std::sin), cosX2 = table(width, -0.05, std::cos);
    const auto sinY2 = table(height, 0.7, std::sin), cosY2 = table(height, 0.7, std::cos);
    Bytes out(std::size_t(width) * height * n);
    std::uint32_t state = 12345;
    std::size_t at = 0;
    for (std::size_t y = 0; y < std::size_t(height); ++y)
        for (std::size_t x = 0; x < std::size_t(width); ++x) {
            // Blocks are 97 x 61 pixels and one in five along a row is raised by 50. At x = 97 the
            // edge lies one pixel into an 8-pixel DCT block, so sharp steps fall inside blocks as
            // well.
            const int block = ((x / 97 + y / 61) % 5 == 0) ? 50 : 0;
            const int wave = int(20 * (sinX1[x] * cosY1[y] + cosX1[x] * sinY1[y]) +
                                 15 * (sinY2[y] * cosX2[x] + cosY2[y] * sinX2[x]));
            const int across = int(x) * 160 / width, down = int(y) * 140 / height;
            const int diagonal = int(x + y) * 120 / (width + height);
            // Only the first n entries are used: one for grey, three for RGB, four for CMYK.
            const int base[4] = {30 + across + block + wave, 50 + down - wave / 2, 200 - diagonal + block / 2, 90 + wave / 4};
            for (int c = 0; c < n; ++c) {
                // The fixed seed and the unsigned wrap modulo 2^32 make the grain repeatable; each
                // channel takes its own step, giving -2 to 2.
                state = state * 1664525u + 1013904223u;
                const int grain = int(state % 5) - 2;
                out[at++] = static_cast<unsigned char>(std::clamp(base[c] + grain, 0, 255));
            }
        }
    return out;
}

}  // namespace

Bytes makeJpeg(const JpegSample& sample)
{
    // CMYK is decided first, so a sample with cmyk set gets four channels whatever its
    // subsampling.
    const int format = sample.cmyk ? TJPF_CMYK : sample.subsampling == TJSAMP_GRAY ? TJPF_GRAY : TJPF_RGB;
    const Bytes pixels = photoPixels(sample.width, sample.height, tjPixelSize[format]);
    TjHandle handle(tjInitCompress());
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int flags = TJFLAG_ACCURATEDCT | (sample.progressive ? TJFLAG_PROGRESSIVE : 0);
    const int status = tjCompress2(handle.get(), pixels.data(), sample.width, 0, sample.height, format, &out, &size,
                                   sample.subsampling, sample.quality, flags);
    EXPECT_EQ(status, 0) << tjGetErrorStr2(handle.get());
    // TurboJPEG allocates the buffer because out starts null, so it is copied before tjFree. After
    // a failure the size is not relied on and the result is empty.
    Bytes bytes(out, out + (status == 0 ? size : 0));
    tjFree(out);
    return bytes;
}

Bytes segment(unsigned char marker, std::string_view body)
{
    // The length field counts its own two bytes but not the marker: a 32-byte body gives 34,
    // stored as 00 22, in 36 bytes overall. It has 16 bits, so a body may hold at most 65533
    // bytes.
    const std::size_t length = body.size() + 2;
    Bytes out(length + 2);
    out[0] = 0xFF;
    out[1] = marker;
    out[2] = static_cast<unsigned char>(length >> 8);
    out[3] = static_cast<unsigned char>(length & 0xFF);
    std::copy(body.begin(), body.end(), out.begin() + 4);
    return out;
}

Bytes withSegments(const Bytes& jpeg, const std::vector<Bytes>& segments)
{
    const std::optional<JpegHeader> header = readJpegHeader(jpeg);
    EXPECT_TRUE(header.has_value());
    // Starts behind the two SOI bytes and advances only over segments that touch each other; with
    // an 18-byte JFIF segment the insertion point is 20. An unreadable header leaves it at 2.
    std::size_t at = 2;
    if (header)
        for (const JpegSegment& s : header->metadata)
            if (s.offset == at)
                at += s.size;
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
    for (const Bytes& s : segments)
        out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return out;
}

std::vector<Bytes> metadataOf(std::span<const unsigned char> jpeg)
{
    std::vector<Bytes> out;
    if (const std::optional<JpegHeader> header = readJpegHeader(jpeg))
        for (const JpegSegment& s : header->metadata)
            out.emplace_back(jpeg.begin() + static_cast<std::ptrdiff_t>(s.offset),
                             jpeg.begin() + static_cast<std::ptrdiff_t>(s.offset + s.size));
    return out;
}

Decoded decodeJpeg(std::span<const unsigned char> jpeg, int pixelFormat)
{
    Decoded d;
    TjHandle handle(tjInitDecompress());
    int colourSpace = 0;
    if (tjDecompressHeader3(handle.get(), jpeg.data(), jpeg.size(), &d.width, &d.height, &d.subsampling, &colourSpace) != 0) {
        ADD_FAILURE() << tjGetErrorStr2(handle.get());
        return {};
    }
    // The pitch 0 passed below means rows without padding, which this size relies on.
    d.pixels.resize(std::size_t(d.width) * d.height * tjPixelSize[pixelFormat]);
    if (tjDecompress2(handle.get(), jpeg.data(), jpeg.size(), d.pixels.data(), d.width, 0, d.height, pixelFormat,
                      TJFLAG_ACCURATEDCT) != 0) {
        ADD_FAILURE() << tjGetErrorStr2(handle.get());
        return {};
    }
    return d;
}

double meanDifference(const Bytes& a, const Bytes& b)
{
    EXPECT_EQ(a.size(), b.size());
    // 255 is the largest possible difference, so mismatched or empty buffers, such as those of a
    // failed decode, cannot pass an upper bound.
    if (a.size() != b.size() || a.empty())
        return 255;
    double total = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        total += std::abs(int(a[i]) - int(b[i]));
    return total / double(a.size());
}

int largestDifference(const Bytes& a, const Bytes& b)
{
    EXPECT_EQ(a.size(), b.size());
    int largest = a.size() == b.size() ? 0 : 255;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

Bytes turnedClockwise(const Bytes& pixels, int width, int height, int n)
{
    Bytes out(pixels.size());
    // Row r of the turned picture is column r of the old one, read from the bottom up.
    std::size_t at = 0;
    // For 3 x 2 pixels 0 1 2 / 3 4 5 this writes 3 0 / 4 1 / 5 2, so the result has width and
    // height swapped.
    for (int r = 0; r < width; ++r)
        for (int y = height - 1; y >= 0; --y)
            for (int c = 0; c < n; ++c)
                out[at++] = pixels[(std::size_t(y) * width + r) * n + c];
    return out;
}

}  // namespace lumeret::testing
