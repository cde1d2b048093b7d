// Draws the viewer's sample pictures (simple scenes and patterns of our own) into a folder:
//   pavolin_samples FOLDER
// Five JPEGs (one of them upright) and one BMP. Exits 1 when a file cannot be written.
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Paints six pictures from formulas and saves them as JPEG or BMP files. Each scene function maps
// a place, given as fractions of width and height, to a colour; Canvas calls it once per pixel and
// stores the bytes, which saveJpeg or saveBmp encodes and passes to writeFile. Colours stay
// doubles in the range 0 to 255 until Canvas stores them.
struct Rgb {
    double r, g, b;
};

// Because t is clamped, scenes may overshoot: harbour's waves can ask for slightly more than 1 and
// simply get b.
Rgb mix(Rgb a, Rgb b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A picture as rows of RGB bytes, drawn by a function of the pixel's place.
struct Canvas {
    int width, height;
    std::vector<unsigned char> rgb;
    Canvas(int w, int h, const std::function<Rgb(double x, double y)>& paint) : width(w), height(h), rgb(size_t(w) * h * 3)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Both fractions stay below 1, which tiles relies on to keep its column within 0
                // to 7 and its row within 0 to 5.
                const Rgb c = paint(double(x) / w, double(y) / h);
                unsigned char* p = &rgb[(size_t(y) * w + x) * 3];
                // Clamped first, since converting a double outside the byte's range is undefined;
                // fractions are cut off, not rounded.
                p[0] = static_cast<unsigned char>(std::clamp(c.r, 0.0, 255.0));
                p[1] = static_cast<unsigned char>(std::clamp(c.g, 0.0, 255.0));
                p[2] = static_cast<unsigned char>(std::clamp(c.b, 0.0, 255.0));
            }
    }
};

bool writeFile(const std::string& path, const unsigned char* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    // The close comes first so that it happens even after a short write. Its result counts too,
    // because buffered data may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

bool saveJpeg(const Canvas& c, const std::string& path)
{
    tjhandle tj = tjInitCompress();
    if (!tj)
        return false;
    // A null buffer makes tjCompress2 allocate one, which must be released with tjFree, and only
    // after the file is written. The pitch of 0 means rows without padding, as Canvas stores them.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool made = tjCompress2(tj, c.rgb.data(), c.width, 0, c.height, TJPF_RGB, &out, &size, TJSAMP_420, 88,
                                  TJFLAG_ACCURATEDCT) == 0;
    const bool ok = made && writeFile(path, out, size);
    tjFree(out);
    tjDestroy(tj);
    return ok;
}

// Appends the lowest bytes of v, least significant first, as BMP requires: 54 in four bytes
// becomes 36 00 00 00 in hex.
void put(std::string& s, unsigned v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

bool saveBmp(const Canvas& c, const std::string& path)
{
    // BMP rows are padded to a multiple of four bytes: a width of 10 needs 30 bytes and gets 32.
    const int stride = (c.width * 3 + 3) & ~3;
    std::string s = "BM";
    put(s, 54 + stride * c.height, 4);
    put(s, 0, 4);
    put(s, 54, 4);
    put(s, 40, 4);
    put(s, c.width, 4);
    put(s, c.height, 4);
    put(s, 1, 2);
    put(s, 24, 2);
    put(s, 0, 4);
    put(s, stride * c.height, 4);
    put(s, 2835, 4);
    put(s, 2835, 4);
    put(s, 0, 4);
    put(s, 0, 4);
    // A positive height in the header means the bottom row comes first, so the canvas is read
    // upwards. Pixels are stored blue, green, red.
    for (int y = c.height - 1; y >= 0; --y) {
        std::string row(stride, '\0');
        for (int x = 0; x < c.width; ++x) {
            const unsigned char* p = &c.rgb[(size_t(y) * c.width + x) * 3];
            row[x * 3] = char(p[2]);
            row[x * 3 + 1] = char(p[1]);
            row[x * 3 + 2] = char(p[0]);
        }
        s += row;
    }
    return writeFile(path, reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

Rgb evening(double x, double y)
{
    const double horizon = 0.62;
    // The factor 1.33 matches the 800 by 600 canvas and keeps the sun round.
    const double sun = std::hypot((x - 0.62) * 1.33, y - 0.5);
    if (y < horizon) {
        Rgb sky = mix({60, 30, 110}, {250, 150, 60}, y / horizon);
        if (sun < 0.07)
            return {255, 230, 150};
        // The glow starts at 0.4 of the way to the sky colour on the sun's rim and has faded out
        // at distance 0.07 + 0.6 * 0.12 = 0.142.
        return mix({255, 200, 120}, sky, std::min(1.0, (sun - 0.07) / 0.12 + 0.4));
    }
    const double glitter = std::sin(y * 300.0) * 0.5 + 0.5;
    Rgb sea = mix({120, 60, 70}, {20, 20, 60}, (y - horizon) / (1 - horizon));
    // The reflection widens towards the viewer, from 0.05 either side at the horizon to about 0.16
    // at the bottom edge.
    if (std::fabs(x - 0.62) < 0.05 + (y - horizon) * 0.3 && glitter > 0.6)
        return mix(sea, {255, 190, 110}, 0.7);
    return sea;
}

Rgb harbour(double x, double y)
{
    const double water = 0.55 + 0.01 * std::sin(x * 40.0);
    if (y < water) {
        // A pier of posts and a deck across the left half.
        if (x < 0.55 && y > 0.45 && y < 0.48)
            return {110, 80, 50};
        // Gives a post 0.015 wide at every multiple of 0.08.
        if (x < 0.55 && y > 0.48 && std::fmod(x, 0.08) < 0.015)
            return {90, 65, 40};
        return mix({170, 210, 240}, {90, 150, 210}, 1 - y / water);
    }
    const double wave = std::sin(x * 60.0 + y * 90.0) * 0.5 + 0.5;
    return mix({20, 80, 130}, {60, 140, 180}, wave * 0.6 + (y - water));
}

Rgb hills(double x, double y)
{
    const double far = 0.45 + 0.08 * std::sin(x * 5.0 + 1.0);
    const double mid = 0.58 + 0.06 * std::sin(x * 8.0 + 2.5);
    const double near = 0.75 + 0.05 * std::sin(x * 4.0);
    // The nearest ridge is tested first so that it covers those behind it; the far and middle
    // lines can cross.
    if (y > near)
        return mix({60, 130, 40}, {30, 90, 20}, (y - near) * 3);
    if (y > mid)
        return {90, 150, 70};
    if (y > far)
        return {130, 160, 150};
    return mix({200, 225, 250}, {80, 140, 220}, 1 - y / far);
}

Rgb rings(double x, double y)
{
    const double r = std::hypot((x - 0.5) * 1.33, y - 0.5);
    // The remainder stays below 3, so its whole part is a valid colour index: r = 0.25 gives 3.5,
    // then 0.5, the first colour.
    const double band = std::fmod(r * 14.0, 3.0);
    const Rgb colours[] = {{230, 70, 60}, {250, 200, 60}, {60, 120, 220}};
    return mix(colours[static_cast<int>(band)], {255, 255, 255}, r * 0.5);
}

Rgb tower(double x, double y)
{
    const bool body = std::fabs(x - 0.5) < 0.12 - y * 0.04 && y > 0.15;
    const bool top = std::fabs(x - 0.5) < 0.02 && y > 0.05 && y <= 0.15;
    if (top)
        return {180, 40, 40};
    if (body) {
        // Adding 10 keeps the argument of fmod positive across the body, so the windows follow the
        // same pattern left and right of the middle.
        const bool window = std::fmod(y * 20.0, 1.0) > 0.5 && std::fabs(std::fmod((x - 0.5) * 40.0 + 10.0, 2.0) - 1.0) < 0.4;
        return window ? Rgb{250, 230, 140} : Rgb{120, 110, 120};
    }
    if (y > 0.9)
        return {70, 90, 60};
    return mix({30, 40, 90}, {200, 120, 140}, y);
}

Rgb tiles(double x, double y)
{
    const int cx = static_cast<int>(x * 8), cy = static_cast<int>(y * 6);
    const Rgb colours[] = {{220, 80, 60}, {240, 200, 80}, {80, 170, 110}, {70, 120, 210}, {150, 90, 190}};
    const double fx = std::fmod(x * 8, 1.0), fy = std::fmod(y * 6, 1.0);
    if (fx < 0.06 || fy < 0.06)
        return {245, 245, 240};
    // A step right changes the index by 3 and a step down by 2, neither a multiple of 5, so
    // adjoining tiles always differ. Column 2, row 1 gives 8 % 5 = 3.
    return colours[(cx * 3 + cy * 2) % 5];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pavolin_samples FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    // The call stands before && ok, so the remaining pictures are still made after one fails.
    ok = saveJpeg(Canvas(800, 600, evening), dir + "/evening.jpg") && ok;
    ok = saveJpeg(Canvas(1024, 768, harbour), dir + "/harbour.jpg") && ok;
    ok = saveJpeg(Canvas(800, 600, hills), dir + "/hills.jpg") && ok;
    ok = saveJpeg(Canvas(800, 600, rings), dir + "/rings.jpg") && ok;
    ok = saveJpeg(Canvas(600, 800, tower), dir + "/tower.jpg") && ok;
    ok = saveBmp(Canvas(640, 480, tiles), dir + "/tiles.bmp") && ok;
    if (!ok)
        std::fprintf(stderr, "pavolin_samples: cannot write the pictures into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
