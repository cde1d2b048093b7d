// The picture loader's decoders. Each reads one file format from bytes into a 32-bit top-down
// BGRX image (fourth byte 0) and returns false for bytes it cannot read; none allocates pixels
// before the image's sides have passed FitsSizeCaps. They hold no state between calls.
#pragma once

#include "gdi/types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gdi::picture_decode {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<BYTE> bgrx; // width * 4 bytes a row, top row first

    BYTE* Row(int y) { return bgrx.data() + std::size_t(y) * std::size_t(width) * 4; }
};

// True when a width x height 32-bit image fits the layer's size caps and the pixel budget (and
// both sides are > 0); otherwise the thread's last error becomes ERROR_PICTURE_TOO_LARGE (for
// sides > 0). The GDI+ stand-in checks its images with it too.
bool FitsSizeCaps(std::uint64_t width, std::uint64_t height);

// Sizes `image` to width x height, zero-filled (black); false when it does not fit the caps.
bool Allocate(Image& image, int width, int height);

bool LooksLikeJpeg(const BYTE* data, std::size_t size);
bool LooksLikeGif(const BYTE* data, std::size_t size);
bool DecodeJpeg(const BYTE* data, std::size_t size, Image& out);
bool DecodeGif(const BYTE* data, std::size_t size, Image& out);

} // namespace gdi::picture_decode
