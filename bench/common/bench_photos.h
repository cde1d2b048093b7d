// Photo-like test pictures for the picture programs' benchmarks: deterministic JPEGs with
// gradients, rings, fine texture and coloured blocks, so that decoding and scaling them costs
// what a photograph costs.
//
// Use: header-only; link TurboJPEG (PkgConfig::GDI_TURBOJPEG) and add bench/common to the include
// folders. `auto files = benchphotos::makePhotos(folder, 22);` makes photo-00.jpg ... (4000 x
// 3000, quality 90, 4:2:0) where they are missing and gives their paths.
// Failures: makePhotos gives an empty list when a picture cannot be written. One thread.
#pragma once

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace benchphotos {

inline bool writePhoto(const std::string& path, int width, int height, unsigned seed)
{
    std::vector<unsigned char> rgb(std::size_t(width) * height * 3);
    const double cx = width * (0.3 + (seed % 7) * 0.05), cy = height * (0.4 + (seed % 5) * 0.04);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double dx = (x - cx) / width, dy = (y - cy) / height;
            const double ring = std::sin(std::sqrt(dx * dx + dy * dy) * 40.0 + seed);
            const int noise = int((unsigned(x) * 7919u + unsigned(y) * 104729u + seed * 31u) % 23u);
            int r = int(120 + 90 * ring) + noise, g = int(255.0 * y / height) + noise - 11, b = int(255.0 * x / width);
            if ((x / 200 + y / 150 + int(seed)) % 9 == 0) {  // coloured blocks, hard edges
                r = 230;
                g = 40;
                b = 60;
            }
            unsigned char* p = &rgb[(std::size_t(y) * width + x) * 3];
            p[0] = static_cast<unsigned char>(std::clamp(r, 0, 255));
            p[1] = static_cast<unsigned char>(std::clamp(g, 0, 255));
            p[2] = static_cast<unsigned char>(std::clamp(b, 0, 255));
        }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    bool ok = tj && tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0) == 0;
    if (ok) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ok = f && std::fwrite(out, 1, size, f) == size;
        ok = f && std::fclose(f) == 0 && ok;
    }
    tjFree(out);
    if (tj)
        tjDestroy(tj);
    return ok;
}

// photo-00.jpg ... photo-(count-1).jpg in folder, made where missing.
inline std::vector<std::string> makePhotos(const std::string& folder, int count, int width = 4000, int height = 3000)
{
    std::filesystem::create_directories(folder);
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo-%02d.jpg", i);
        const std::string path = folder + "/" + name;
        if (!std::filesystem::exists(path)) {
            std::fprintf(stderr, "making %s\n", path.c_str());
            if (!writePhoto(path, width, height, unsigned(i + 1)))
                return {};
        }
        files.push_back(path);
    }
    return files;
}

}  // namespace benchphotos
