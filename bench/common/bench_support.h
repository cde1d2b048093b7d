// What the picture programs' benchmarks share: wall time, a peer program timed as a user would
// run it, a series of timed rounds with its median and spread, and a window application on the
// real clock with no screen (every prompt answered OK).
//
// Use: header-only; add ${CMAKE_SOURCE_DIR}/bench/common to a bench's include folders.
//   Series s{"page", {}}; s.values.push_back(seconds(t0, t1)); s.median();
//   double t = timeProgram({"vipsthumbnail", "-s", "90x75!", file});   // < 0: it failed
// Failures: timeProgram gives a negative time when the program cannot start or does not exit 0.
// One thread.
#pragma once

#include "ui/headless.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace benchsupport {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Runs a program (looked up on PATH) and returns its wall time in seconds, its start included.
inline double timeProgram(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = Clock::now();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds(start, end) : -1;
}

// The times of one job over the rounds.
struct Series {
    std::string name;
    std::vector<double> values;
    double median() const
    {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        if (v.empty())
            return 0;
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    double min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// A window application on the real clock with no screen; every prompt is answered OK.
struct Window {
    Window() : app(backend, clock, prompts)
    {
        prompts.setApplication(&app);
        prompts.respond([](const ui::PromptRecord&) {
            return ui::ScriptedPrompts::Answer{ui::ScriptedPrompts::Answer::Button, ui::IDOK, {}, {}};
        });
    }
    ui::RealClock clock;
    ui::HeadlessBackend backend;
    ui::ScriptedPrompts prompts;
    ui::Application app;
};

// The step both picture benches time: entry `current` of the window's List1 becomes the shown
// picture and stays so for half a second (what the window prepares meanwhile is its business),
// then nexpic() steps to the next one; the peer's job on that picture runs before or after.
template <class PictureWindow>
void timeStep(PictureWindow& form, int current, const std::vector<std::string>& peer, bool peerFirst, Series& ours,
              Series& theirs)
{
    form.template get<ui::ListBox>("List1").setCurSel(current);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (peerFirst)
        theirs.values.push_back(timeProgram(peer));
    const auto t0 = Clock::now();
    form.nexpic();
    ours.values.push_back(seconds(t0, Clock::now()));
    if (!peerFirst)
        theirs.values.push_back(timeProgram(peer));
}

// A show with nothing prepared: the window shows entry `from` for half a second, then the
// user jumps to entry `to`; the time of that selection (its picture shown) is recorded.
template <class PictureWindow>
void timeJump(PictureWindow& form, int from, int to, Series& ours)
{
    auto& list = form.template get<ui::ListBox>("List1");
    list.setCurSel(from);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto t0 = Clock::now();
    list.setCurSel(to);
    ours.values.push_back(seconds(t0, Clock::now()));
}

// Prints the machine's core count and one Markdown row per series: median and range.
inline void printTable(int rounds, const std::vector<const Series*>& series)
{
    std::printf("cores: %u, rounds: %d, pictures: 4000 x 3000 JPEG\n\n", std::thread::hardware_concurrency(), rounds);
    std::printf("| job | median s | min .. max |\n|---|---:|---|\n");
    for (const Series* s : series)
        std::printf("| %s | %.3f | %.3f .. %.3f |\n", s->name.c_str(), s->median(), s->min(), s->max());
}

}  // namespace benchsupport
