// JPEG files made on the fly for the turn's tests, through TurboJPEG: photo-like pictures
// (gradients, edges and grain) at a chosen size, quality, subsampling and coding, metadata
// segments put into them, and their pixels decoded again.
//
// Use:
//   auto file = makeJpeg({4000, 3000, TJSAMP_420, 88});
//   file = withSegments(file, {segment(0xE1, exifBody)});
//   Decoded d = decodeJpeg(file, TJPF_RGB);
// Failures are reported to GoogleTest (an empty result follows). One thread at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace lumeret::testing {

struct JpegSample {
    int width = 64;
    int height = 48;
    int subsampling = 0;  // TJSAMP_*
    int quality = 88;
    bool progressive = false;
    bool cmyk = false;
};

using Bytes = std::vector<unsigned char>;

Bytes makeJpeg(const JpegSample& sample);
// A segment with its marker and length: 0xFF, marker, length, body.
Bytes segment(unsigned char marker, std::string_view body);
// The file with the segments put in after its leading APPn segments (the encoder's JFIF).
Bytes withSegments(const Bytes& jpeg, const std::vector<Bytes>& segments);
// The metadata segments of a file, each as its bytes (empty when the header cannot be read).
std::vector<Bytes> metadataOf(std::span<const unsigned char> jpeg);

struct Decoded {
    int width = 0;
    int height = 0;
    int subsampling = -1;
    Bytes pixels;  // in the format asked for
};
Decoded decodeJpeg(std::span<const unsigned char> jpeg, int pixelFormat);

// The mean and the largest absolute difference of two pixel buffers of the same size.
double meanDifference(const Bytes& a, const Bytes& b);
int largestDifference(const Bytes& a, const Bytes& b);
// Pixels of `width` x `height` (n bytes each) turned a quarter clockwise.
Bytes turnedClockwise(const Bytes& pixels, int width, int height, int n);

}  // namespace lumeret::testing
