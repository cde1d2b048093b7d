// The viewer's main road against libvips's vipsthumbnail, side by side in one run:
//   page        eight thumbnail slots of 12-megapixel JPEGs (the viewer keeps no cache: load,
//               GDI+ thumbnail at 90 x 75) | vipsthumbnail -s 90x75! of the same 8 files in one
//               process
//   step        the next picture, taken after the current one has been shown for half a second
//               (load, GDI+ picture at 800 x 600) | vipsthumbnail -s 800x600! of that picture
//   cold show   a picture shown after a jump
// The window runs on the headless window model with the real clock (no screen drawing); the
// peer's time includes its process start, as a user running it would see. The sides alternate
// within each round; medians and the spread (min to max) of the rounds are printed. The process
// sets up its memory as the viewer does (lumeret::keepFreedMemory).
//   viewer_bench FOLDER [ROUNDS]     (FOLDER keeps the generated inputs between runs)
#include "Memory.h"
#include "ViewerForm.h"
#include "bench_photos.h"
#include "bench_support.h"


#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kPictures = 12;

using namespace benchsupport;

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: viewer_bench FOLDER [ROUNDS]\n");
        return 2;
    }
    lumeret::keepFreedMemory();  // as the viewer's own start does
    const std::string base = fs::absolute(argv[1]).string();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string program = base + "/program";
    const std::string photos = program + "/images";
    const std::string vipsOut = base + "/vips";
    fs::create_directories(vipsOut);
    const std::vector<std::string> files = benchphotos::makePhotos(photos, kPictures);
    if (files.empty())
        return 1;
    // The viewer shows its program folder's images subfolder; its settings stay in the bench folder.
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    setenv("LUMERET_PROGRAM_FOLDER", program.c_str(), 1);
    const std::vector<std::string> page(files.begin(), files.begin() + pavolin::ViewerForm::kSlots);

    Series fill{"page of 8 thumbnails", {}}, vipsPage{"vipsthumbnail -s 90x75! (8 files)", {}};
    Series step{"step to the next picture", {}}, vipsView{"vipsthumbnail -s 800x600! (1 file)", {}};
    Series coldShow{"cold show (after a jump)", {}};

    for (int r = 0; r < rounds; ++r) {
        const bool vipsFirst = r % 2 == 1;
        std::vector<std::string> vips = {"vipsthumbnail", "-s", "90x75!", "-o", vipsOut + "/%s.jpg"};
        vips.insert(vips.end(), page.begin(), page.end());
        if (vipsFirst)
            vipsPage.values.push_back(timeProgram(vips));

        Window w;
        pavolin::ViewerForm form(w.app);
        form.load();  // start-up fills the page once
        auto t0 = Clock::now();
        form.makepagethumbs();
        auto t1 = Clock::now();
        fill.values.push_back(seconds(t0, t1));
        if (!vipsFirst)
            vipsPage.values.push_back(timeProgram(vips));

        timeStep(form, 3, {"vipsthumbnail", "-s", "800x600!", "-o", vipsOut + "/%s-view.jpg", files[4]}, vipsFirst, step,
                 vipsView);
        timeJump(form, 4, 10, coldShow);  // a picture nobody looked at
        form.unload();
    }

    printTable(rounds, {&fill, &vipsPage, &step, &vipsView, &coldShow});
    std::printf("\npage / vipsthumbnail: %.2f; step / vipsthumbnail: %.2f; cold show / vipsthumbnail: %.2f\n",
                fill.median() / vipsPage.median(), step.median() / vipsView.median(),
                coldShow.median() / vipsView.median());
    return 0;
}
