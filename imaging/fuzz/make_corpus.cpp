// Writes the seed pictures of the load fuzzer into the given folder: tiny valid BMP, PNG, GIF and
// JPEG files at several depths, and broken variants of each (truncated, header bytes changed).
//   veldora_make_corpus imaging/fuzz/corpus
#include "FreeImageApi.h"
#include "cVeldora.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace fi = veldora::fi;

namespace {

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A small picture with a few colours, at the given depth.
FIBITMAP *picture(int bpp)
{
    FIBITMAP *colour = fi::Allocate(7, 5, 24);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            RGBQUAD q{static_cast<BYTE>(x * 36), static_cast<BYTE>(y * 60), static_cast<BYTE>(255 - x * 30), 255};
            fi::SetPixelColor(colour, x, y, &q);
        }
    FIBITMAP *result = nullptr;
    switch (bpp) {
    case 1: result = fi::Threshold(colour, 128); break;
    case 8: result = fi::ColorQuantize(colour, FIQ_WUQUANT); break;
    case 32: result = fi::ConvertTo32Bits(colour); break;
    default: return colour;
    }
    fi::Unload(colour);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: veldora_make_corpus FOLDER\n");
        return 2;
    }
    cVeldora library;
    const std::string folder = argv[1];
    const struct {
        const char *ext;
        int format;
        int bpp;
    } kinds[] = {{"bmp", FIF_BMP, 1}, {"bmp", FIF_BMP, 8}, {"bmp", FIF_BMP, 24}, {"bmp", FIF_BMP, 32},
                 {"png", FIF_PNG, 1}, {"png", FIF_PNG, 8}, {"png", FIF_PNG, 32}, {"gif", FIF_GIF, 8},
                 {"jpg", FIF_JPEG, 24}};
    for (const auto &k : kinds) {
        FIBITMAP *dib = picture(k.bpp);
        const std::string name = folder + "/" + std::to_string(k.bpp) + "bit." + k.ext;
        if (!dib || !fi::Save(k.format, dib, name, 0)) {
            std::fprintf(stderr, "could not write %s\n", name.c_str());
            return 1;
        }
        fi::Unload(dib);
        const std::string bytes = readAll(name);
        writeAll(name + ".truncated", bytes.substr(0, bytes.size() / 2));
        std::string damaged = bytes;
        for (size_t i = 6; i < damaged.size() && i < 30; i += 3)
            damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
        writeAll(name + ".damaged", damaged);
    }
    // A multi-page GIF of two frames.
    const std::string pages = folder + "/pages.gif";
    for (int i = 0; i < 2; ++i) {
        FIBITMAP *dib = picture(8);
        library.MultiPage_Add1(pages, fi::handle(dib));
        fi::Unload(dib);
    }
    writeAll(folder + "/empty", "");
    return 0;
}
