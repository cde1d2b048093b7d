// The engine benchmark's report (report.h).

#include "report.h"

#include <sqlite3.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <unistd.h>

namespace keldbench {

namespace {

// The median and range of one quantity over a side's rounds. SpreadOf fills it from the values
// that Over or Paired collect, and Cell turns it into text; all zeros stands for no values at all.
struct Spread {
    double median = 0, low = 0, high = 0;
};

// Takes the vector by value because it sorts it, which leaves the caller's round order alone. An
// even count averages the two middle values: 10, 1, 4, 2 gives median 3, low 1, high 10.
Spread SpreadOf(std::vector<double> v)
{
    Spread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    s.median = v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
    s.low = v.front();
    s.high = v.back();
    return s;
}

// Operations per second. An operation with no measured time gives 0 rather than a division by
// zero, and RatioCell relies on that.
double Rate(const OpResult &o) { return o.seconds > 0 ? static_cast<double>(o.ops) / o.seconds : 0; }

// The inverse view of Rate, used for the journal's cost: 0.5 s over 1000 operations gives 500.
double MicrosPerOp(const OpResult &o) { return o.ops > 0 ? o.seconds * 1e6 / static_cast<double>(o.ops) : 0; }

// A rate: whole numbers from 100 up, with thousands separators; one decimal below.
std::string Number(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, v >= 100 ? "%.0f" : "%.1f", v);
    const std::string digits = buf;
    std::size_t whole = digits.find('.');
    // Without a decimal point the whole text is the integer part, so grouping then runs to its
    // end.
    if (whole == std::string::npos)
        whole = digits.size();
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the integer digits from it onward are a multiple of
        // three: "1234567" has whole = 7, so commas land at i = 1 and i = 4, giving 1,234,567. The
        // test for '-' prevents "-,123", and i < whole keeps commas out of the decimals.
        if (i > 0 && i < whole && digits[i - 1] != '-' && (whole - i) % 3 == 0)
            out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string Fixed(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// "median (low-high)"; the median alone for one round.
template <class Format> std::string Cell(const Spread &s, int rounds, Format format)
{
    if (rounds < 2)
        return format(s.median);
    // A negative low end switches the separator to " to ", since a dash beside a minus sign would
    // be hard to read: 0.3 (-1.5 to 2.0).
    return format(s.median) + " (" + format(s.low) + (s.low < 0 ? " to " : "-") + format(s.high) + ")";
}

// Formats the report's tables to stdout and compares the sides' findings. It reads
// results[side][round], where a side that was not chosen has an empty list, and changes nothing in
// the report.
class Printer {
public:
    explicit Printer(const Report &r) : m_r(r) {}

    bool Ran(Side s) const { return !m_r.results[s].empty(); }

    // Calls value once per round's result of one side and summarises what it returns.
    template <class Value> Spread Over(Side s, Value value) const
    {
        std::vector<double> v;
        for (const SideResult &res : m_r.results[s])
            v.push_back(value(res));
        return SpreadOf(v);
    }
    // value(a's result, b's result) of the same round.
    template <class Value> Spread Paired(Side a, Side b, Value value) const
    {
        std::vector<double> v;
        // The index is the round, so both values come from the same round and a load that slows a
        // whole round weighs on both sides. This differs from comparing medians: 10, 20, 30
        // against 10, 10, 30 gives ratios 1, 2, 1 with median 1, while the medians' ratio is 2.
        // The shorter list sets the number of pairs.
        const std::size_t n = std::min(m_r.results[a].size(), m_r.results[b].size());
        for (std::size_t i = 0; i < n; ++i)
            v.push_back(value(m_r.results[a][i], m_r.results[b][i]));
        return SpreadOf(v);
    }

    std::string RateCell(Side s, int op) const
    {
        return Cell(Over(s, [&](const SideResult &r) { return Rate(r.ops[op]); }), m_r.rounds, Number);
    }
    // Side a's rate over side b's, so above 1 means a was faster. A round in which b has no rate
    // counts as 0.
    std::string RatioCell(Side a, Side b, int op) const
    {
        const Spread s = Paired(a, b, [&](const SideResult &x, const SideResult &y) {
            const double below = Rate(y.ops[op]);
            return below > 0 ? Rate(x.ops[op]) / below : 0.0;
        });
        return Cell(s, m_r.rounds, [](double v) { return Fixed(v, 2); });
    }

    // One table: a column per side, then the ratios of the first side to each other one, headed
    // by ratios[i - 1].
    void RateTable(const char *title, const std::vector<Side> &sides, const std::vector<const char *> &ratios) const
    {
        // One missing side drops the whole table, so a run limited by --sides prints just the
        // comparisons it has data for.
        for (Side s : sides)
            if (!Ran(s))
                return;
        std::printf("### %s\n\n| operation |", title);
        for (Side s : sides)
            std::printf(" %s |", SideTitle(s));
        for (std::size_t i = 1; i < sides.size(); ++i)
            std::printf(" %s |", i - 1 < ratios.size() ? ratios[i - 1] : "ratio");
        std::printf("\n");
        // One column per side and one ratio for each side after the first: three sides give 3 + 2
        // = 5. The list must not be empty, as the unsigned subtraction would wrap.
        Rule(2 * sides.size() - 1);
        for (int op = 0; op < OpCount; ++op) {
            std::printf("| %s |", OpLabel(static_cast<Op>(op)));
            for (Side s : sides)
                std::printf(" %s |", RateCell(s, op).c_str());
            for (std::size_t i = 1; i < sides.size(); ++i)
                std::printf(" %s |", RatioCell(sides[0], sides[i], op).c_str());
            std::printf("\n");
        }
        std::printf("\n");
    }

    // What the journal costs a change: the shared side's time per change minus that of no
    // journal at all (the journal, its lock and change counter as a whole), round by round.
    void JournalCost() const
    {
        if (!Ran(SideKeldShared) || !Ran(SideKeldNoJournal))
            return;
        auto micros = [](const Spread &s, int rounds) { return Cell(s, rounds, [](double v) { return Fixed(v, 1); }); };
        std::printf("### The journal's cost per change (microseconds per change)\n\n"
                    "| change | %s | %s | the journal as a whole |\n",
                    SideTitle(SideKeldShared), SideTitle(SideKeldNoJournal));
        Rule(3);
        for (int op : {OpInsert, OpUpdate, OpDelete}) {
            auto perChange = [op](const SideResult &r) { return MicrosPerOp(r.ops[op]); };
            // Subtracts within each round before taking the median, so the last column need not
            // equal the difference of the two medians beside it. Noise can make it negative, which
            // Cell's " to " allows for.
            const Spread cost = Paired(SideKeldShared, SideKeldNoJournal, [&](const SideResult &a, const SideResult &b) {
                return perChange(a) - perChange(b);
            });
            std::printf("| %s | %s | %s | %s |\n", OpLabel(static_cast<Op>(op)),
                        micros(Over(SideKeldShared, perChange), m_r.rounds).c_str(),
                        micros(Over(SideKeldNoJournal, perChange), m_r.rounds).c_str(), micros(cost, m_r.rounds).c_str());
        }
        std::printf("\n");
    }

    // File bytes per record and peak memory of every side run (medians).
    void Sizes() const
    {
        std::printf("### File size and memory (medians)\n\n|  |");
        for (Side s : m_r.sides)
            std::printf(" %s |", SideTitle(s));
        std::printf("\n");
        Rule(m_r.sides.size());
        // Prints one row with a median per chosen side; value picks the quantity from a single
        // run.
        auto row = [&](const char *label, auto value) {
            std::printf("| %s |", label);
            for (Side s : m_r.sides)
                std::printf(" %s |", Fixed(Over(s, value).median, 1).c_str());
            std::printf("\n");
        };
        const double count = m_r.count;
        row("file bytes per record after the inserts", [&](const SideResult &r) {
            return static_cast<double>(r.bytesAfterInsert) / count;
        });
        row("file bytes per record after compaction", [](const SideResult &r) {
            // Divides by the records counted in the compacted file, not by N, because the deletes
            // have run by then. A run that counted none shows 0.
            const double records = static_cast<double>(r.ops[OpCompact].count);
            return records > 0 ? static_cast<double>(r.bytesAfterCompact) / records : 0.0;
        });
        // The peak comes from ru_maxrss, which Linux gives in KiB.
        row("peak RSS, MiB", [](const SideResult &r) { return static_cast<double>(r.peakRssKiB) / 1024.0; });
        std::printf("\n");
    }

    // Every side must have found what the reference side found, in every round.
    int Check() const
    {
        int status = 0;
        Side reference = m_r.sides.front();
        // The first CKeld side that ran, in this order, becomes the reference; without one, the
        // first chosen side is it.
        for (Side s : {SideKeldExclusive, SideKeldShared, SideKeldNoJournal})
            if (Ran(s)) {
                reference = s;
                break;
            }
        // The reference's first round is the yardstick for all rounds, its own later ones
        // included. front() needs at least one result there.
        const OpResult *want = m_r.results[reference].front().ops;
        for (Side s : m_r.sides)
            for (std::size_t round = 0; round < m_r.results[s].size(); ++round) {
                const SideResult &got = m_r.results[s][round];
                if (!got.error.empty()) {
                    std::printf("%s failed in round %zu: %s\n", SideTitle(s), round + 1, got.error.c_str());
                    status = 1;
                    // A failed run is reported once by its error; its incomplete figures are not
                    // compared as well.
                    continue;
                }
                for (int op = 0; op < OpCount; ++op) {
                    const OpResult &k = want[op];
                    const OpResult &o = got.ops[op];
                    // The count alone would miss the wrong records being found: ids 1, 2 and ids
                    // 1, 3 both count 2, but their sums are 3 and 4.
                    if (k.count != o.count || k.check != o.check) {
                        std::printf("results differ: %s: %s %" PRId64 " records (check %" PRIu64 "), %s in round %zu %" PRId64
                                    " (check %" PRIu64 ")\n",
                                    OpLabel(static_cast<Op>(op)), SideTitle(reference), k.count, k.check, SideTitle(s),
                                    round + 1, o.count, o.check);
                        status = 1;
                    }
                }
            }
        return status;
    }

private:
    // The row under a table's head: a label column and n right-aligned columns.
    static void Rule(std::size_t n)
    {
        std::printf("|---|");
        for (std::size_t i = 0; i < n; ++i)
            std::printf("---:|");
        std::printf("\n");
    }

    // A reference, so the report must outlive the printer.
    const Report &m_r;
};

}  // namespace

int PrintReport(const Report &report)
{
    // Check takes the front of the sides and of a side's rounds, so an empty report ends here with
    // a failing status.
    if (report.sides.empty() || report.rounds < 1)
        return 1;
    const Printer p(report);
    std::printf("N = %d records, %ld CPUs, SQLite %s, %d round%s (interleaved, one child process per side and "
                "round), load average %s at the start and %s at the end\n\n",
                report.count, sysconf(_SC_NPROCESSORS_ONLN), sqlite3_libversion(), report.rounds,
                report.rounds == 1 ? "" : "s",
                report.loadAtStart.c_str(), report.loadAtEnd.c_str());
    std::printf("Operations per second (higher is better): median (lowest-highest) over the rounds; a ratio is the "
                "median (range) of the rounds' ratios.\n\n");
    p.RateTable("(a) Exclusive: CKeld opened exclusively, SQLite locking_mode=EXCLUSIVE",
                {SideKeldExclusive, SideSqliteExclusive}, {"CKeld / SQLite"});
    p.RateTable("(b) Shared: CKeld opened shared, SQLite with the default locking", {SideKeldShared, SideSqliteDefault},
                {"CKeld / SQLite"});
    // The shared CKeld side comes first and is thus the numerator of both ratios, matching the two
    // headings in order.
    p.RateTable("Reference: SQLite with the journal off", {SideKeldShared, SideSqlite, SideBatched},
                {"CKeld / 1 stmt/txn", "CKeld / batched"});
    p.JournalCost();
    p.Sizes();
    // Checked last, so the tables are printed even when sides disagree; main returns this status
    // as the exit status.
    return p.Check();
}

}  // namespace keldbench
