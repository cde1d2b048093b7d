// The image library's numbers the album program passes: file formats, load and save flags and
// the resize filter (FreeImage's own values, as cVeldora takes them).
#pragma once

#include <cstdint>

namespace lumeret::codes {

inline constexpr std::int32_t kFormatBmp = 0;
inline constexpr std::int32_t kFormatJpeg = 2;
inline constexpr std::int32_t kFormatPng = 13;
inline constexpr std::int32_t kJpegFast = 1;      // load: fast JPEG decoding
inline constexpr std::int32_t kJpegGood = 256;    // save: good JPEG quality
inline constexpr std::int32_t kJpegNormal = 512;  // save: normal JPEG quality
inline constexpr std::int32_t kResizeBilinear = 1;

}  // namespace lumeret::codes
