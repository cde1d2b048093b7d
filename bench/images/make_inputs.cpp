// Writes the image benchmark's inputs into a folder:
//   large.jpg            4000 x 3000, photo-like (gradients, texture and coloured shapes)
//   small/small-NNN.jpg  COUNT pictures of 640 x 480
//   veldora_bench_inputs FOLDER [COUNT]
#include "cVeldora.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int32_t kFormatJpeg = 2;
constexpr int32_t kJpegGood = 256; // FreeImage's good JPEG quality

// A deterministic picture with smooth areas, fine texture and edges, so that JPEG coding and
// resampling do realistic work. Rows count from the bottom, as in the library's pixel memory;
// every pixel is blue, green, red.
ImageHandle photoLike(cVeldora &library, int width, int height, unsigned seed)
{
    ImageHandle image = 0;
    if (!library.IO_CreateNew(image, width, height, 24))
        return 0;
    auto *const bits = reinterpret_cast<std::uint8_t *>(library.Info_Bits(image));
    const int pitch = library.Info_Pitch(image);
    const double cx = width * (0.3 + (seed % 7) * 0.05), cy = height * (0.4 + (seed % 5) * 0.04);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = (x - cx) / width, dy = (y - cy) / height;
            const double ring = std::sin(std::sqrt(dx * dx + dy * dy) * 40.0 + seed);
            const unsigned noise = (static_cast<unsigned>(x) * 7919u + static_cast<unsigned>(y) * 104729u + seed * 31u) % 23u;
            int r = static_cast<int>(120 + 90 * ring) + static_cast<int>(noise);
            int g = static_cast<int>(255.0 * y / height) + static_cast<int>(noise) - 11;
            int b = static_cast<int>(255.0 * x / width);
            if ((x / 200 + y / 150 + static_cast<int>(seed)) % 9 == 0) { // coloured blocks
                r = 230;
                g = 40;
                b = 60;
            }
            std::uint8_t *pixel = bits + std::size_t(y) * pitch + std::size_t(x) * 3;
            pixel[0] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
            pixel[1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
            pixel[2] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
        }
    }
    return image;
}

bool writeJpeg(cVeldora &library, ImageHandle image, const std::string &path)
{
    const bool ok = image != 0 && library.IO_SaveImage(image, path, kFormatJpeg, kJpegGood);
    library.IO_DestroyImage(image);
    if (!ok)
        std::fprintf(stderr, "could not write %s\n", path.c_str());
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: veldora_bench_inputs FOLDER [COUNT]\n");
        return 2;
    }
    cVeldora library;
    const std::filesystem::path folder = argv[1];
    const int count = argc == 3 ? std::atoi(argv[2]) : 100;
    std::filesystem::create_directories(folder / "small");
    if (!writeJpeg(library, photoLike(library, 4000, 3000, 1), (folder / "large.jpg").string()))
        return 1;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "small-%03d.jpg", i);
        if (!writeJpeg(library, photoLike(library, 640, 480, static_cast<unsigned>(i + 2)),
                       (folder / "small" / name).string()))
            return 1;
    }
    return 0;
}
