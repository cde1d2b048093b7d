// Album creation against libvips and ImageMagick, side by side in one run: N (default 100)
// 12-megapixel JPEGs made into 640 x 480 copies at JPEG quality 75.
//   album      the window's "create album" with every picture chosen and "640 x 480 for pc -
//              normal" ticked, from the click to the closing message (it includes listing the
//              new album and filling its first thumbnail page, as a user waits for them)
//   no workers the same with nothing prepared ahead on worker threads
//   vips       vipsthumbnail -s 640x480 -o OUT/%s.jpg[Q=75] over the same files, one process
//   mogrify    mogrify -path OUT -resize 640x480 -quality 75 over the same files, one process
// The window runs on the headless window model (no screen drawing). The peers' times include
// their process start. The order of the three sides turns each round; medians and the spread
// (min to max) of the rounds are printed.
//   creation_bench FOLDER [ROUNDS] [N]   (FOLDER keeps the generated pictures between runs)
#include "AheadOfTime.h"
#include "Form1.h"
#include "shell/shell.h"
#include "ui/headless.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

bool run(const std::vector<std::string>& argv)
{
    std::string error;
    const int pid = shell::startProgram(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), "", &error);
    if (pid <= 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0].c_str(), error.c_str());
        return false;
    }
    return shell::waitProgram(pid, -1) && shell::exitStatus(pid) == 0;
}

// N pictures of 4000 x 3000: a few distinct noisy gradients, copied under N names.
bool makePictures(const std::string& src, int n)
{
    fs::create_directories(src);
    const char* grounds[] = {"gradient:#204080-#e0c060", "gradient:#406020-#a0d0f0", "gradient:#803020-#f0f0e0"};
    for (int k = 0; k < 3; ++k) {
        const std::string base = src + "/base" + std::to_string(k) + ".jpeg-source";
        if (!fs::exists(base) &&
            !run({"convert", "-size", "4000x3000", grounds[k], "-attenuate", "0.4", "+noise", "Gaussian", "-quality", "90",
                  "jpg:" + base}))
            return false;
    }
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/pic%03d.jpg", i);
        if (!fs::exists(src + name))
            fs::copy_file(src + "/base" + std::to_string(i % 3) + ".jpeg-source", src + name);
    }
    return true;
}

struct Side {
    const char* name;
    std::function<bool()> job;
    std::vector<double> times;
};

void report(const std::vector<Side>& sides, int n)
{
    std::printf("\n%d pictures of 4000 x 3000 to 640 x 480, %zu rounds, seconds\n\n", n, sides[0].times.size());
    std::printf("| side | median | min | max | pictures/s (median) |\n|---|---:|---:|---:|---:|\n");
    for (const Side& s : sides) {
        std::vector<double> t = s.times;
        std::sort(t.begin(), t.end());
        const double median = t[t.size() / 2];
        std::printf("| %s | %.2f | %.2f | %.2f | %.1f |\n", s.name, median, t.front(), t.back(), n / median);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: creation_bench FOLDER [ROUNDS] [N]\n");
        return 2;
    }
    const std::string folder = fs::absolute(argv[1]).string();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int n = argc > 3 ? std::max(1, std::atoi(argv[3])) : 100;
    const std::string src = folder + "/src";
    if (!makePictures(src, n))
        return 1;
    std::vector<std::string> files;
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/pic%03d.jpg", i);
        files.push_back(src + name);
    }

    // The window's world: settings, pictures folder and program folder inside FOLDER.
    for (const char* sub : {"home", "config", "pictures", "documents", "program"})
        fs::create_directories(folder + "/" + sub);
    ::setenv("HOME", (folder + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    ::setenv("XDG_PICTURES_DIR", (folder + "/pictures").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", (folder + "/documents").c_str(), 1);
    ::setenv("LUMERET_PROGRAM_FOLDER", (folder + "/program").c_str(), 1);
    ::setenv("LUMERET_OPENER", "true", 1);
    const std::string album = folder + "/pictures/Albums/bench";
    const std::string vipsOut = folder + "/out-vips";
    const std::string mogrifyOut = folder + "/out-mogrify";

    // The window's "create album": every picture chosen, option 1, from the click to the message.
    const auto createAlbum = [&](bool ahead, std::vector<double>& times) {
        fs::remove_all(album);
        lumeret::AheadOfTime::instance().setEnabled(ahead);
        ui::Headless h;
        shell::SaveSetting("Lumeret", "sourcedir", "path", src);
        lumeret::Form1 form(h.app);
        form.load();
        h.driver.click(form, "Command9");   // choose every picture
        h.driver.click(form, "Command23");  // show the panel
        h.prompts.answerText("bench");
        h.prompts.answer(ui::IDOK);
        const auto t0 = Clock::now();
        h.driver.click(form, "Command10");
        times.push_back(seconds(t0, Clock::now()));
        lumeret::AheadOfTime::instance().setEnabled(true);
        return h.prompts.last().text.rfind("album files have been created", 0) == 0;
    };
    std::vector<Side> sides;
    sides.push_back({"album (Morvane)", [&] { return createAlbum(true, sides[0].times); }, {}});
    sides.push_back({"album, no workers", [&] { return createAlbum(false, sides[1].times); }, {}});
    sides.push_back({"vipsthumbnail", [&] {
                         fs::remove_all(vipsOut);
                         fs::create_directories(vipsOut);
                         std::vector<std::string> argv{"vipsthumbnail", "-s", "640x480", "-o", vipsOut + "/%s.jpg[Q=75]"};
                         argv.insert(argv.end(), files.begin(), files.end());
                         const auto t0 = Clock::now();
                         const bool ok = run(argv);
                         sides[2].times.push_back(seconds(t0, Clock::now()));
                         return ok;
                     },
                     {}});
    sides.push_back({"mogrify", [&] {
                         fs::remove_all(mogrifyOut);
                         fs::create_directories(mogrifyOut);
                         std::vector<std::string> argv{"mogrify", "-path", mogrifyOut, "-resize", "640x480", "-quality", "75"};
                         argv.insert(argv.end(), files.begin(), files.end());
                         const auto t0 = Clock::now();
                         const bool ok = run(argv);
                         sides[3].times.push_back(seconds(t0, Clock::now()));
                         return ok;
                     },
                     {}});

    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < sides.size(); ++k) {
            Side& side = sides[(k + static_cast<size_t>(r)) % sides.size()];
            if (!side.job()) {
                std::fprintf(stderr, "%s failed in round %d\n", side.name, r + 1);
                return 1;
            }
            std::printf("round %d: %s %.2f s\n", r + 1, side.name, side.times.back());
            std::fflush(stdout);
        }
    }
    report(sides, n);
    return 0;
}
