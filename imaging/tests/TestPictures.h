// Pictures and folders for the image library's tests: images are made in memory and written
// with FreeImage, so no picture files are needed.
#pragma once

#include "FreeImageApi.h"
#include "cVeldora.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testpics {

namespace fi = veldora::fi;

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
inline Rgb pixelAt(ImageHandle image, int x, int y)
{
    FIBITMAP *dib = fi::bitmap(image);
    const int row = static_cast<int>(fi::GetHeight(dib)) - 1 - y;
    RGBQUAD q{};
    if (fi::GetBPP(dib) <= 8) {
        BYTE index = 0;
        const RGBQUAD *palette = fi::GetPalette(dib);
        if (!palette || !fi::GetPixelIndex(dib, x, row, &index) || index >= fi::GetColorsUsed(dib))
            return Rgb{1, 2, 3};
        q = palette[index];
    } else if (!fi::GetPixelColor(dib, x, row, &q)) {
        return Rgb{1, 2, 3};
    }
    return Rgb{q.rgbRed, q.rgbGreen, q.rgbBlue};
}

inline void fillRect(ImageHandle image, int left, int top, int right, int bottom, Rgb colour)
{
    FIBITMAP *dib = fi::bitmap(image);
    const int height = static_cast<int>(fi::GetHeight(dib));
    RGBQUAD q{colour.b, colour.g, colour.r, 255};
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            fi::SetPixelColor(dib, x, height - 1 - y, &q);
}

// A 24- or 32-bit image of one colour.
inline ImageHandle makeImage(int width, int height, int bpp, Rgb fill)
{
    ImageHandle image = fi::handle(fi::Allocate(width, height, bpp));
    fillRect(image, 0, 0, width, height, fill);
    return image;
}

// An 8-bit palette image of the given colours in vertical stripes.
inline ImageHandle makePaletteImage(int width, int height, std::initializer_list<Rgb> stripes)
{
    ImageHandle colour = makeImage(width, height, 24, kWhite);
    int i = 0;
    const int stripe = width / static_cast<int>(stripes.size());
    for (Rgb c : stripes) {
        fillRect(colour, i * stripe, 0, (i + 1) * stripe, height, c);
        ++i;
    }
    ImageHandle palette = fi::handle(fi::ColorQuantize(fi::bitmap(colour), FIQ_WUQUANT));
    fi::Unload(fi::bitmap(colour));
    return palette;
}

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

inline unsigned widthOf(ImageHandle image) { return fi::GetWidth(fi::bitmap(image)); }
inline unsigned heightOf(ImageHandle image) { return fi::GetHeight(fi::bitmap(image)); }
inline unsigned bppOf(ImageHandle image) { return fi::GetBPP(fi::bitmap(image)); }

inline std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace testpics
