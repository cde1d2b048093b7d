// Generation of the benchmark's workload.

#include "workload.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <sys/stat.h>

namespace keldbench {

// Supplies the table's row labels and generates the data that the operations run on. MakeWorkload
// draws everything from one generator, in a fixed sequence: records, seek keys, ranges and
// prefixes, then the ids to update and delete. Adding, removing or moving a draw therefore changes
// all the data drawn after it, even with the same seed.
const char *OpLabel(Op op)
{
    switch (op) {
    case OpInsert: return "insert (autoinc id, int, double, string of 20)";
    case OpSeekInt: return "equal seek, int key (duplicates)";
    case OpSeekString: return "equal seek, string key (unique)";
    case OpWalkForward: return "walk forward in int-key order (records)";
    case OpWalkBackward: return "walk backward in int-key order (records)";
    case OpRange: return "1% range query on the int key (queries)";
    case OpLike: return "LIKE 'xy%' prefix query (queries)";
    case OpOrderBy: return "1% range ORDER BY double (queries)";
    case OpUpdate: return "update 10% by id (int and double)";
    case OpDelete: return "delete 10% by id";
    case OpCompact: return "compaction vs VACUUM (records)";
    default: return "?";
    }
}

namespace {

std::string Letters(std::mt19937_64 &rng, int length)
{
    std::string s(static_cast<std::size_t>(length), 'a');
    for (char &c : s)
        c = static_cast<char>('a' + rng() % 26);
    return s;
}

}  // namespace

Workload MakeWorkload(int count, std::uint64_t seed)
{
    Workload w;
    w.count = count;
    std::mt19937_64 rng(seed);
    // A count of 1000 gives 100 values, about ten records each. The minimum of 1 keeps the modulo
    // below from dividing by zero when count is under 10.
    const int distinct = std::max(1, count / 10);   // values of n
    const int tenth = count / 10;
    const int queries = 50;

    w.records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Record r;
        r.n = static_cast<std::int32_t>(rng() % static_cast<unsigned>(distinct));
        // The standard leaves this distribution's algorithm to the library, as it does for
        // std::shuffle, so one seed may give other data on another standard library.
        r.d = std::uniform_real_distribution<double>(0.0, 1e6)(rng);
        r.s = Letters(rng, kStringLength);   // 26^20 values: a repeat is vanishingly rare
        w.records.push_back(std::move(r));
    }
    for (int i = 0; i < tenth; ++i) {
        // Draws a little past the stored values so that some seeks miss: with distinct at 100 the
        // draw is 0 to 110, and 100 to 110 match no record.
        w.seekInts.push_back(static_cast<std::int32_t>(rng() % static_cast<unsigned>(distinct + distinct / 10 + 1)));
        w.seekTexts.push_back(w.records[rng() % static_cast<unsigned>(count)].s);
    }
    // With 100,000 records, distinct is 10,000 and width 100, so low is at most 9899 and high at
    // most 9999. Below 200 distinct values the width stays at 1, which can be well over 1%.
    const int width = std::max(1, distinct / 100);   // 1% of the values of n, so about 1% of the records
    for (int i = 0; i < queries; ++i) {
        const auto low = static_cast<std::int32_t>(rng() % static_cast<unsigned>(std::max(1, distinct - width)));
        w.ranges.push_back({low, low + width});
        w.prefixes.push_back(Letters(rng, 2));
        const auto low2 = static_cast<std::int32_t>(rng() % static_cast<unsigned>(std::max(1, distinct - width)));
        w.orderRanges.push_back({low2, low2 + width});
    }
    std::vector<std::int32_t> ids(static_cast<std::size_t>(count));
    // Ids start at 1 to match the row ids given to the records in insertion order.
    std::iota(ids.begin(), ids.end(), 1);
    std::shuffle(ids.begin(), ids.end(), rng);
    for (int i = 0; i < tenth; ++i) {
        const auto n = static_cast<std::int32_t>(rng() % static_cast<unsigned>(distinct));
        const double d = std::uniform_real_distribution<double>(0.0, 1e6)(rng);
        w.updates.push_back({ids[static_cast<std::size_t>(i)], n, d});
        // Takes the second tenth of the shuffled ids, so no id is both updated and deleted. With
        // 1000 records, updates use positions 0 to 99 and deletes 100 to 199.
        w.deletes.push_back(ids[static_cast<std::size_t>(tenth + i)]);
    }
    return w;
}

std::int64_t FileBytes(const std::string &path)
{
    struct stat st {};
    // A failed stat gives -1, which keeps it distinct from an empty file's 0.
    return stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

}  // namespace keldbench
