// Album creation against libvips and ImageMagick, side by side in one run: N (default 100)
// 12-megapixel JPEGs made into 640 x 480 copies, every side writing the JPEG that Morvane
// writes: IJG quality 50 with 4:2:0 chroma subsampling (FreeImage's normal JPEG save, flags
// 512, which the album's "create album" uses), standard Huffman tables.
//   album      the window's "create album" with every picture chosen and "640 x 480 for pc -
//              normal" ticked, from the click to the closing message (it includes listing the
//              new album and filling its first thumbnail page, as a user waits for them)
//   no workers the same with nothing prepared ahead on worker threads
//   vips       vipsthumbnail -s 640x480 -o OUT/%s.jpg[Q=50,subsample-mode=on] over the same
//              files, one process
//   mogrify    mogrify -path OUT -resize 640x480 -quality 50 -sampling-factor 2x2
//              -define jpeg:optimize-coding=false over the same files, one process
// The window runs on the headless window model (no screen drawing). The peers' times include
// their process start. The order of the sides turns each round; medians and the spread (min to
// max) of the rounds are printed. At the end the bench reads the quantisation tables and the
// sampling of each side's first file, prints them, and fails when a side did not write what
// Morvane writes (so the sides stay alike if FreeImage's default ever changes).
//   creation_bench FOLDER [ROUNDS] [N]   (FOLDER keeps the generated pictures between runs)
#include "AheadOfTime.h"
#include "Form1.h"
#include "JpegHeader.h"
#include "bench_support.h"
#include "shell/shell.h"
#include "ui/headless.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using benchsupport::Clock;
using benchsupport::seconds;
using benchsupport::timeProgram;

// N pictures of 4000 x 3000 in src (which holds nothing else the window lists): a few distinct
// noisy gradients made once in bases, copied under N names.
bool makePictures(const std::string& bases, const std::string& src, int n)
{
    fs::create_directories(bases);
    fs::create_directories(src);
    const char* grounds[] = {"gradient:#204080-#e0c060", "gradient:#406020-#a0d0f0", "gradient:#803020-#f0f0e0"};
    for (int k = 0; k < 3; ++k) {
        const std::string base = bases + "/base" + std::to_string(k) + ".jpg";
        if (!fs::exists(base) &&
            timeProgram({"convert", "-size", "4000x3000", grounds[k], "-attenuate", "0.4", "+noise", "Gaussian", "-quality",
                         "90", base}) < 0)
            return false;
    }
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/pic%03d.jpg", i);
        if (!fs::exists(src + name))
            fs::copy_file(bases + "/base" + std::to_string(i % 3) + ".jpg", src + name);
    }
    return true;
}

// What Morvane writes, and so every side: FreeImage's normal quality is IJG quality 50 at 4:2:0.
constexpr int kQuality = 50;
const char* const kSampling = "4:2:0";

// The IJG quality and the chroma subsampling of a written JPEG file, as "q50 4:2:0"; the
// quality is marked "~" when the tables are not exactly IJG's.
std::string jpegKind(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::optional<lumeret::JpegHeader> header = lumeret::readJpegHeader(bytes);
    if (!header || header->components.empty())
        return "not a JPEG file";
    const lumeret::JpegQuality q = lumeret::estimateJpegQuality(*header);
    const lumeret::JpegComponent& luma = header->components[0];
    const char* sampling = header->components.size() == 1                   ? "grey"
                           : luma.horizontal == 2 && luma.vertical == 2 ? "4:2:0"
                           : luma.horizontal == 2 && luma.vertical == 1 ? "4:2:2"
                           : luma.horizontal == 1 && luma.vertical == 1 ? "4:4:4"
                                                                         : "other";
    return std::string(q.exact ? "q" : "q~") + std::to_string(q.quality) + " " + sampling;
}

// Prints what each side wrote; false when one wrote something else than Morvane's kind.
bool sameKindEverywhere(const std::vector<std::pair<std::string, std::string>>& firstFiles)
{
    const std::string wanted = "q" + std::to_string(kQuality) + " " + kSampling;
    bool same = true;
    std::printf("\nwritten (first file of each side): ");
    for (const auto& [side, file] : firstFiles) {
        const std::string kind = jpegKind(file);
        std::printf("%s %s; ", side.c_str(), kind.c_str());
        same = same && kind == wanted;
    }
    std::printf("wanted %s\n", wanted.c_str());
    return same;
}

struct Side {
    benchsupport::Series times;
    std::function<bool(benchsupport::Series&)> job;
};

void report(const std::vector<Side>& sides, int n)
{
    std::printf("\n%d pictures of 4000 x 3000 to 640 x 480 at quality %d, %s, %zu rounds, seconds\n\n", n, kQuality,
                kSampling, sides[0].times.values.size());
    std::printf("| side | median | min | max | pictures/s (median) |\n|---|---:|---:|---:|---:|\n");
    for (const Side& s : sides)
        std::printf("| %s | %.2f | %.2f | %.2f | %.1f |\n", s.times.name.c_str(), s.times.median(), s.times.min(),
                    s.times.max(), n / s.times.median());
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
    const std::string src = folder + "/src-" + std::to_string(n);
    if (!makePictures(folder + "/bases", src, n))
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
    const auto createAlbum = [&](bool ahead, benchsupport::Series& times) {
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
        times.values.push_back(seconds(t0, Clock::now()));
        lumeret::AheadOfTime::instance().setEnabled(true);
        return h.prompts.last().text.rfind("album files have been created", 0) == 0;
    };
    // A peer over every file in one process, into a fresh folder.
    const auto peer = [&](const std::string& out, std::vector<std::string> argv, benchsupport::Series& times) {
        fs::remove_all(out);
        fs::create_directories(out);
        argv.insert(argv.end(), files.begin(), files.end());
        const double t = timeProgram(argv);
        times.values.push_back(t);
        return t >= 0;
    };
    std::vector<Side> sides{
        {{"album (Morvane)", {}}, [&](benchsupport::Series& t) { return createAlbum(true, t); }},
        {{"album, no workers", {}}, [&](benchsupport::Series& t) { return createAlbum(false, t); }},
        {{"vipsthumbnail", {}},
         [&](benchsupport::Series& t) {
             return peer(vipsOut,
                         {"vipsthumbnail", "-s", "640x480", "-o",
                          vipsOut + "/%s.jpg[Q=" + std::to_string(kQuality) + ",subsample-mode=on]"},
                         t);
         }},
        {{"mogrify", {}},
         [&](benchsupport::Series& t) {
             return peer(mogrifyOut,
                         {"mogrify", "-path", mogrifyOut, "-resize", "640x480", "-quality", std::to_string(kQuality),
                          "-sampling-factor", "2x2", "-define", "jpeg:optimize-coding=false"},
                         t);
         }},
    };

    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < sides.size(); ++k) {
            Side& side = sides[(k + static_cast<size_t>(r)) % sides.size()];
            if (!side.job(side.times)) {
                std::fprintf(stderr, "%s failed in round %d\n", side.times.name.c_str(), r + 1);
                return 1;
            }
            std::printf("round %d: %s %.2f s\n", r + 1, side.times.name.c_str(), side.times.values.back());
            std::fflush(stdout);
        }
    }
    report(sides, n);
    return sameKindEverywhere({{"album", album + "/pic000.jpg"},
                               {"vipsthumbnail", vipsOut + "/pic000.jpg"},
                               {"mogrify", mogrifyOut + "/pic000.jpg"}})
               ? 0
               : 1;
}
