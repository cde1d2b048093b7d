// The blur job of the image benchmark (scripts/bench-images): loads a picture, blurs it with
// cVeldora's Effect_Blur (the 3 x 3 block when EXTRA is given) and saves it as JPEG quality 50.
// Prints the wall and processor seconds the blur itself took (the GDI round trip included).
//   veldora_blur_bench IN OUT [extra]
#include "cVeldora.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: veldora_blur_bench IN OUT [extra]\n");
        return 2;
    }
    const bool extra = argc == 4 && std::string(argv[3]) == "extra";
    cVeldora library;
    ImageHandle image = 0;
    if (!library.IO_LoadImage(argv[1], image)) {
        std::fprintf(stderr, "%s\n", library.Error_GetLast().c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    const bool blurred = library.Effect_Blur(image, extra);
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    constexpr int kJpegQualityNormal = 0x0200; // quality 50
    const bool saved = blurred && library.IO_SaveImage(image, argv[2], 2, kJpegQualityNormal);
    if (!saved)
        std::fprintf(stderr, "%s\n", library.Error_GetLast().c_str());
    library.IO_DestroyImage(image);
    std::printf("%.6f %.6f\n", took.count(), cpu);
    return saved ? 0 : 1;
}
