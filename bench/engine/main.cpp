// keld_bench [N] [DIR] [SIDE]: runs the workload of workload.h on CKeld and on SQLite (one
// statement per transaction, and batched) and prints one Markdown table: operations per
// second of each side and the ratios, the file size per record and each side's peak
// resident memory. Each side runs in a child process of its own, so its peak memory is
// its own; all three generate the same workload from the same seed. N defaults to
// 100,000; the files go to a fresh folder below DIR (default /tmp) and are removed. SIDE
// (keld, sqlite or batched) runs that side alone, in this process, for profiling.

#include "workload.h"

#include <sqlite3.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace keldbench;

namespace {

constexpr std::uint64_t kSeed = 20261217;

enum Side { SideKeld, SideSqlite, SideBatched, SideJournaled, SideCount };
const char *const kSideNames[SideCount] = {"CKeld", "SQLite, 1 stmt/txn", "SQLite, batched",
                                           "SQLite, journal, 8 MiB cache, 1 stmt/txn"};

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

// Runs one side in a child process; its results come back through a pipe.
SideResult RunSide(Side side, int count, const std::string &dir)
{
    SideResult result;
    int fds[2];
    if (pipe(fds) != 0) {
        result.error = "pipe failed";
        return result;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        result.error = "fork failed";
        return result;
    }
    if (pid == 0) {
        close(fds[0]);
        const Workload w = MakeWorkload(count, kSeed);
        SideResult mine;
        if (side == SideKeld)
            RunKeld(w, dir, mine);
        else
            RunSqlite(w, dir, side == SideBatched, mine, side == SideJournaled);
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
    return result;
}

double Rate(const OpResult &o) { return o.seconds > 0 ? static_cast<double>(o.ops) / o.seconds : 0; }

std::string Number(double v)
{
    char buf[64];
    if (v >= 100)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%.1f", v);
    // Thousands separators in the whole part.
    const std::string digits = buf;
    std::size_t whole = digits.find('.');
    if (whole == std::string::npos)
        whole = digits.size();
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && i < whole && (whole - i) % 3 == 0)
            out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string Ratio(double a, double b)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", b > 0 ? a / b : 0.0);
    return buf;
}

}  // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const std::string base = argc > 2 ? argv[2] : "/tmp";
    if (count < 100) {
        std::fprintf(stderr, "usage: keld_bench [N >= 100] [DIR] [keld|sqlite|batched|journal]\n");
        return 2;
    }
    std::string tmpl = base + "/keldbenchXXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
        std::fprintf(stderr, "keld_bench: cannot make a folder below %s\n", base.c_str());
        return 1;
    }
    const std::string dir = tmpl;

    if (argc > 3) {
        const std::string only = argv[3];
        const Workload w = MakeWorkload(count, kSeed);
        SideResult r;
        if (only == "keld")
            RunKeld(w, dir, r);
        else
            RunSqlite(w, dir, only == "batched", r, only == "journal");
        std::filesystem::remove_all(dir);
        std::fputs(Serialize(r).c_str(), stdout);
        return r.error.empty() ? 0 : 1;
    }

    SideResult sides[SideCount];
    for (int s = 0; s < SideCount; ++s)
        sides[s] = RunSide(static_cast<Side>(s), count, dir);
    std::filesystem::remove_all(dir);

    std::printf("N = %d records, %ld CPUs, SQLite %s; operations per second (higher is better)\n\n", count,
                sysconf(_SC_NPROCESSORS_ONLN), sqlite3_libversion());
    std::printf("| operation | CKeld | %s | %s | %s | CKeld / SQLite | CKeld / batched | CKeld / journaled |\n",
                kSideNames[SideSqlite], kSideNames[SideBatched], kSideNames[SideJournaled]);
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (int i = 0; i < OpCount; ++i) {
        const double k = Rate(sides[SideKeld].ops[i]);
        const double q = Rate(sides[SideSqlite].ops[i]);
        const double b = Rate(sides[SideBatched].ops[i]);
        const double j = Rate(sides[SideJournaled].ops[i]);
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", OpLabel(static_cast<Op>(i)), Number(k).c_str(),
                    Number(q).c_str(), Number(b).c_str(), Number(j).c_str(), Ratio(k, q).c_str(), Ratio(k, b).c_str(),
                    Ratio(k, j).c_str());
    }
    auto perRecord = [&](int s, bool compacted) {
        const double bytes = static_cast<double>(compacted ? sides[s].bytesAfterCompact : sides[s].bytesAfterInsert);
        const double records = compacted ? static_cast<double>(sides[s].ops[OpCompact].count) : count;
        return records > 0 ? bytes / records : 0;
    };
    std::printf("| file bytes per record after the inserts | %.1f | %.1f | %.1f | %.1f | | | |\n",
                perRecord(SideKeld, false), perRecord(SideSqlite, false), perRecord(SideBatched, false),
                perRecord(SideJournaled, false));
    std::printf("| file bytes per record after compaction | %.1f | %.1f | %.1f | %.1f | | | |\n",
                perRecord(SideKeld, true), perRecord(SideSqlite, true), perRecord(SideBatched, true),
                perRecord(SideJournaled, true));
    std::printf("| peak RSS, MiB | %.1f | %.1f | %.1f | %.1f | | | |\n", sides[SideKeld].peakRssKiB / 1024.0,
                sides[SideSqlite].peakRssKiB / 1024.0, sides[SideBatched].peakRssKiB / 1024.0,
                sides[SideJournaled].peakRssKiB / 1024.0);

    // The sides must have found the same records.
    int status = 0;
    for (int s = 0; s < SideCount; ++s)
        if (!sides[s].error.empty()) {
            std::printf("\n%s failed: %s\n", kSideNames[s], sides[s].error.c_str());
            status = 1;
        }
    for (int i = 0; i < OpCount; ++i)
        for (int s = SideSqlite; s < SideCount; ++s) {
            const OpResult &k = sides[SideKeld].ops[i];
            const OpResult &o = sides[s].ops[i];
            if (k.count != o.count || k.check != o.check) {
                std::printf("\nresults differ: %s: CKeld %" PRId64 " records (check %" PRIu64 "), %s %" PRId64
                            " (check %" PRIu64 ")\n",
                            OpLabel(static_cast<Op>(i)), k.count, k.check, kSideNames[s], o.count, o.check);
                status = 1;
            }
        }
    return status;
}
