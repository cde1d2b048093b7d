// Test pictures and scratch folders for the tests of the image library and of its callers:
// images made in memory and read back pixel by pixel, so no picture files are needed.
//
// Use: link veldora_test_support, then
//   testpics::TempDir dir;
//   ImageHandle image = testpics::makeImage(40, 30, 24, testpics::kGrey);
//   testpics::fillRect(image, 0, 0, 4, 3, testpics::kRed);
//   lib.IO_SaveImage(image, dir.file("in.jpg"), FIF_JPEG, JPEG_QUALITYSUPERB);
// Every image handed out is the caller's (IO_DestroyImage). FreeImage's own header comes with
// this one for its format numbers and flags, which the library's calls take. The helpers reach
// into the library's bitmaps from imaging/, so a caller's test needs no private include path.
//
// Failures: a helper given no image reads (1, 2, 3) as its pixel and 0 as its sides; TempDir
// aborts when it cannot make its folder. One thread at a time.
#pragma once

#include "cVeldora.h"

#include <FreeImage.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

namespace testpics {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};

inline constexpr Rgb kRed{220, 20, 30};
inline constexpr Rgb kGreen{20, 200, 40};
inline constexpr Rgb kBlue{30, 40, 210};
inline constexpr Rgb kGrey{128, 128, 128};
inline constexpr Rgb kWhite{255, 255, 255};

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "veldora-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string file(const std::string &name) const { return (path_ / name).string(); }
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Pixel access with (0, 0) at the top-left corner.
Rgb pixelAt(ImageHandle image, int x, int y);
void fillRect(ImageHandle image, int left, int top, int right, int bottom, Rgb colour);

// A 24- or 32-bit image of one colour.
ImageHandle makeImage(int width, int height, int bpp, Rgb fill);
// An 8-bit palette image of the given colours in vertical stripes.
ImageHandle makePaletteImage(int width, int height, std::initializer_list<Rgb> stripes);
// A new copy of the image stretched to width x height with FreeImage's box filter.
ImageHandle stretchedCopy(ImageHandle image, int width, int height);

unsigned widthOf(ImageHandle image);
unsigned heightOf(ImageHandle image);
unsigned bppOf(ImageHandle image);

inline bool closeTo(Rgb a, Rgb b, int tolerance = 12)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

inline std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace testpics
