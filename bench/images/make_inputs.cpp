// Writes the image benchmark's inputs into a folder:
//   large.jpg            4000 x 3000, photo-like (gradients, texture and coloured shapes)
//   small/small-NNN.jpg  COUNT pictures of 640 x 480
//   veldora_bench_inputs FOLDER [COUNT]
#include "FreeImageApi.h"
#include "cVeldora.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fi = veldora::fi;

namespace {

// A deterministic picture with smooth areas, fine texture and edges, so that JPEG coding and
// resampling do realistic work.
FIBITMAP *photoLike(int width, int height, unsigned seed)
{
    FIBITMAP *dib = fi::Allocate(width, height, 24);
    if (!dib)
        return nullptr;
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
            RGBQUAD q{static_cast<BYTE>(std::clamp(b, 0, 255)), static_cast<BYTE>(std::clamp(g, 0, 255)),
                      static_cast<BYTE>(std::clamp(r, 0, 255)), 255};
            fi::SetPixelColor(dib, x, y, &q);
        }
    }
    return dib;
}

bool writeJpeg(FIBITMAP *dib, const std::string &path)
{
    const bool ok = dib && fi::Save(FIF_JPEG, dib, path, JPEG_QUALITYGOOD);
    fi::Unload(dib);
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
    cVeldora library; // starts FreeImage
    const std::filesystem::path folder = argv[1];
    const int count = argc == 3 ? std::atoi(argv[2]) : 100;
    std::filesystem::create_directories(folder / "small");
    if (!writeJpeg(photoLike(4000, 3000, 1), (folder / "large.jpg").string()))
        return 1;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "small-%03d.jpg", i);
        if (!writeJpeg(photoLike(640, 480, static_cast<unsigned>(i + 2)), (folder / "small" / name).string()))
            return 1;
    }
    return 0;
}
