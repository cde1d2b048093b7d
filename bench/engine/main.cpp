// keld_bench [N] [DIR] [--rounds R] [--sides a,b,...]: runs the workload of workload.h on
// the sides of sides.h (by default those SideByDefault picks), R rounds (default DefaultRounds)
// interleaved (every side once per round, the starting side moved on by one each round), each
// run in a child process of its own so that its peak memory is its own, and prints the
// Markdown tables of report.h: medians and ranges over the rounds. All sides generate the same
// workload from the same seed and must find the same records; when they do not, "results
// differ" is printed and the exit status is 1. N defaults to 100,000; the files go to a fresh
// folder below DIR (default /tmp) and are removed. Progress goes to stderr.
//
// keld_bench N DIR SIDE runs that one side (a name of sides.h) in this process and prints its
// raw numbers, for profiling.

#include "report.h"
#include "sides.h"
#include "timer.h"
#include "workload.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace keldbench;

namespace {

constexpr std::uint64_t kSeed = 20261217;

void WriteAll(int fd, const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

std::string Serialize(const SideResult &r)
{
    std::string out;
    char line[256];
    for (int i = 0; i < OpCount; ++i) {
        const OpResult &o = r.ops[i];
        std::snprintf(line, sizeof line, "op %d %" PRId64 " %.9f %" PRId64 " %" PRIu64 "\n", i, o.ops, o.seconds,
                      o.count, o.check);
        out += line;
    }
    std::snprintf(line, sizeof line, "bytes %" PRId64 " %" PRId64 "\n", r.bytesAfterInsert, r.bytesAfterCompact);
    out += line;
    if (!r.error.empty())
        out += "error " + r.error + "\n";
    return out;
}

void Parse(const std::string &text, SideResult &r)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        int i = 0;
        OpResult o;
        if (std::sscanf(line.c_str(), "op %d %" SCNd64 " %lf %" SCNd64 " %" SCNu64, &i, &o.ops, &o.seconds, &o.count,
                        &o.check) == 5 &&
            i >= 0 && i < OpCount)
            r.ops[i] = o;
        else if (line.rfind("bytes ", 0) == 0)
            std::sscanf(line.c_str(), "bytes %" SCNd64 " %" SCNd64, &r.bytesAfterInsert, &r.bytesAfterCompact);
        else if (line.rfind("error ", 0) == 0)
            r.error = line.substr(6);
    }
}

// Runs one side in a child process, in a folder of its own below dir that is removed
// afterwards; its results come back through a pipe.
SideResult RunChild(Side side, int count, const std::string &dir)
{
    SideResult result;
    const std::string folder = dir + "/" + SideName(side);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    int fds[2];
    if (ec || pipe(fds) != 0) {
        result.error = "cannot make the side's folder or pipe";
        return result;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        result.error = "fork failed";
        return result;
    }
    if (pid == 0) {
        close(fds[0]);
        const Workload w = MakeWorkload(count, kSeed);
        SideResult mine;
        RunSideHere(side, w, folder, mine);
        WriteAll(fds[1], Serialize(mine));
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    Parse(text, result);
    result.peakRssKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result.error = "the child process failed";
    std::filesystem::remove_all(folder, ec);
    return result;
}

std::string LoadAverage()
{
    std::string text;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        char buf[128] = {};
        if (std::fgets(buf, sizeof buf, f)) {
            double a = 0, b = 0, c = 0;
            if (std::sscanf(buf, "%lf %lf %lf", &a, &b, &c) == 3) {
                char out[64];
                std::snprintf(out, sizeof out, "%.2f %.2f %.2f", a, b, c);
                text = out;
            }
        }
        std::fclose(f);
    }
    return text.empty() ? "?" : text;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: keld_bench [N >= 100] [DIR] [--rounds R] [--sides NAME,NAME,...]\n"
                 "       keld_bench N DIR NAME   (one side in this process, raw numbers)\n"
                 "sides:");
    for (int s = 0; s < SideCount; ++s)
        std::fprintf(stderr, " %s", SideName(static_cast<Side>(s)));
    std::fprintf(stderr, "\n");
    return 2;
}

// Reads "a,b,c" into sides, in the order given, each once; false on an unknown name.
bool ParseSides(const std::string &list, std::vector<Side> &sides)
{
    sides.clear();
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string name = list.substr(start, end - start);
        start = end + 1;
        if (name.empty())
            continue;
        Side side{};
        if (!SideFromName(name, side)) {
            std::fprintf(stderr, "keld_bench: no side named \"%s\"\n", name.c_str());
            return false;
        }
        bool known = false;
        for (Side s : sides)
            known = known || s == side;
        if (!known)
            sides.push_back(side);
    }
    return !sides.empty();
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> positional;
    int rounds = 0;
    std::vector<Side> chosen;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
            if (rounds < 1 || rounds > 100)
                return Usage();
        } else if (arg == "--sides" && i + 1 < argc) {
            if (!ParseSides(argv[++i], chosen))
                return Usage();
        } else if (arg.rfind("--", 0) == 0) {
            return Usage();
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() > 3)
        return Usage();
    const int count = !positional.empty() ? std::atoi(positional[0].c_str()) : 100000;
    const std::string base = positional.size() > 1 ? positional[1] : "/tmp";
    Side only{};
    if (count < 100 || (positional.size() > 2 && !SideFromName(positional[2], only)))
        return Usage();
    if (rounds == 0)
        rounds = DefaultRounds(count);
    if (chosen.empty())
        for (int s = 0; s < SideCount; ++s)
            if (SideByDefault(static_cast<Side>(s), count))
                chosen.push_back(static_cast<Side>(s));
    std::string tmpl = base + "/keldbenchXXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
        std::fprintf(stderr, "keld_bench: cannot make a folder below %s\n", base.c_str());
        return 1;
    }
    const std::string dir = tmpl;

    if (positional.size() > 2) {
        const Workload w = MakeWorkload(count, kSeed);
        SideResult r;
        RunSideHere(only, w, dir, r);
        std::filesystem::remove_all(dir);
        std::fputs(Serialize(r).c_str(), stdout);
        return r.error.empty() ? 0 : 1;
    }

    Report report;
    report.count = count;
    report.rounds = rounds;
    report.sides = chosen;
    report.loadAtStart = LoadAverage();
    const Stopwatch whole;
    const int k = static_cast<int>(chosen.size());
    for (int round = 0; round < rounds; ++round)
        for (int i = 0; i < k; ++i) {
            const Side side = chosen[static_cast<std::size_t>((round + i) % k)];
            std::fprintf(stderr, "round %d/%d: %s ...", round + 1, rounds, SideTitle(side));
            const Stopwatch t;
            report.results[side].push_back(RunChild(side, count, dir));
            std::fprintf(stderr, " %.1f s\n", t.Seconds());
        }
    report.loadAtEnd = LoadAverage();
    std::filesystem::remove_all(dir);
    std::fprintf(stderr, "all rounds: %.1f s\n", whole.Seconds());
    return PrintReport(report);
}
