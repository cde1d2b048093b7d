// The album window's main road against libvips's vipsthumbnail, side by side in one run:
//   cold page   22 thumbnail slots of 12-megapixel JPEGs with no ".ptn" files (the window's
//               page fill: load, scale to 79 x 63, draw, save) | vipsthumbnail -s 79x63! of the
//               same 22 files in one process
//   warm page   the same page with every ".ptn" present
//   next page   the next page (22 more pictures, no ".ptn"), turned to after the first page has
//               been looked at for two seconds (the window prepares it meanwhile)
//   step        the next picture, taken after the current one has been shown for half a second
//               (no ".ppv") | vipsthumbnail -s 800x600 of that picture
//   cold show   a picture shown with nothing prepared ahead
// The window runs on the headless window model with the real clock (no screen drawing); the
// peer's time includes its process start, as a user running it would see. The sides alternate
// within each round; medians and the spread (min to max) of the rounds are printed.
//   album_bench FOLDER [ROUNDS]     (FOLDER keeps the generated inputs between runs)
#include "Form1.h"
#include "bench_photos.h"
#include "bench_support.h"
#include "Memory.h"
#include "shell/shell.h"
#include "ui/headless.h"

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

constexpr int kPage = 22;        // pictures on a page
constexpr int kPictures = 43;    // two pages (a page step is 21)

using benchsupport::Clock;
using benchsupport::Series;
using benchsupport::seconds;
using benchsupport::timeProgram;

void removeCaches(const std::string& dir)
{
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".ptn" || ext == ".ppv")
            fs::remove(e.path());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: album_bench FOLDER [ROUNDS]\n");
        return 2;
    }
    lumeret::keepFreedMemory();  // as the program itself does
    const std::string base = fs::absolute(argv[1]).string();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string photos = base + "/photos";
    const std::string vipsOut = base + "/vips";
    fs::create_directories(vipsOut);
    const std::vector<std::string> files = benchphotos::makePhotos(photos, kPictures);
    if (files.empty())
        return 1;
    // Settings and the program folder of the run stay inside the bench folder.
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    setenv("LUMERET_PROGRAM_FOLDER", (base + "/program").c_str(), 1);
    fs::create_directories(base + "/program");
    shell::SaveSetting("Lumeret", "sourcedir", "path", photos);

    Series cold{"cold page, 22 slots", {}}, vipsPage{"vipsthumbnail -s 79x63! (22 files)", {}};
    Series warm{"warm page (.ptn present)", {}};
    Series nextPage{"next page, after 2 s on the page", {}};
    Series step{"step to the next picture", {}}, coldShow{"cold show (nothing ahead)", {}},
        vipsView{"vipsthumbnail -s 800x600 (1 file)", {}};

    for (int r = 0; r < rounds; ++r) {
        removeCaches(photos);
        std::vector<std::string> vips = {"vipsthumbnail", "-s", "79x63!", "-o", vipsOut + "/%s.jpg"};
        vips.insert(vips.end(), files.begin(), files.begin() + kPage);
        const bool vipsFirst = r % 2 == 1;
        if (vipsFirst)
            vipsPage.values.push_back(timeProgram(vips));

        benchsupport::Window w;
        lumeret::Form1 form(w.app);
        form.load();  // start-up fills the page once (cold)
        removeCaches(photos);
        auto t0 = Clock::now();
        form.makepagethumbs();
        auto t1 = Clock::now();
        cold.values.push_back(seconds(t0, t1));
        if (!vipsFirst)
            vipsPage.values.push_back(timeProgram(vips));

        t0 = Clock::now();
        form.makepagethumbs();
        t1 = Clock::now();
        warm.values.push_back(seconds(t0, t1));

        std::this_thread::sleep_for(std::chrono::seconds(2));
        t0 = Clock::now();
        form.Command7_Click();
        t1 = Clock::now();
        nextPage.values.push_back(seconds(t0, t1));
        form.Command6_Click();

        benchsupport::timeStep(form, 5, {"vipsthumbnail", "-s", "800x600", "-o", vipsOut + "/%s-view.jpg", files[6]},
                               vipsFirst, step, vipsView);
        benchsupport::timeJump(form, 15, 10, coldShow);  // a picture nobody prepared
        form.unload();
    }

    benchsupport::printTable(rounds, {&cold, &vipsPage, &warm, &nextPage, &step, &vipsView, &coldShow});
    std::printf("\ncold page / vipsthumbnail: %.2f; next page / vipsthumbnail: %.2f; warm / cold: %.3f; step / "
                "vipsthumbnail: %.2f; cold show / vipsthumbnail: %.2f\n",
                cold.median() / vipsPage.median(), nextPage.median() / vipsPage.median(), warm.median() / cold.median(),
                step.median() / vipsView.median(), coldShow.median() / vipsView.median());
    return 0;
}
