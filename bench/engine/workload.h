#pragma once
// The benchmark's workload: N records and the operations run on them, generated from a
// seed so that every side of the comparison sees the same data in the same order; and
// what one side reports about each operation.

#include <cstdint>
#include <string>
#include <vector>

namespace keldbench {

inline constexpr int kStringLength = 20;   // characters of the string field and its key

struct Record {
    std::int32_t n;      // keyed, duplicates (about ten records share a value)
    double d;            // not keyed
    std::string s;       // keyed, unique, kStringLength lower-case letters
};

struct Range {
    std::int32_t low;    // n >= low
    std::int32_t high;   // n < high
};

struct Change {
    std::int32_t id;
    std::int32_t n;
    double d;
};

// The operations in the order they run; each row of the table is one of them.
enum Op : int {
    OpInsert,
    OpSeekInt,
    OpSeekString,
    OpWalkForward,
    OpWalkBackward,
    OpRange,
    OpLike,
    OpOrderBy,
    OpUpdate,
    OpDelete,
    OpCompact,
    OpCount
};

const char *OpLabel(Op op);

struct Workload {
    int count = 0;                       // N
    std::vector<Record> records;         // inserted in this order; ids 1..N
    std::vector<std::int32_t> seekInts;  // N/10 values of n (some have no record)
    std::vector<std::string> seekTexts;  // N/10 values of s, all present
    std::vector<Range> ranges;           // each about 1% of the records
    std::vector<std::string> prefixes;   // two-letter LIKE prefixes
    std::vector<Range> orderRanges;      // 1% ranges ordered by d
    std::vector<Change> updates;         // 10% of the ids, new n and d
    std::vector<std::int32_t> deletes;   // another 10% of the ids
};

Workload MakeWorkload(int count, std::uint64_t seed);

// What one side measured for one operation. count and check summarise the results
// (records found, and a hash or sum of their ids) so that the sides can be compared.
struct OpResult {
    std::int64_t ops = 0;
    double seconds = 0;
    std::int64_t count = 0;
    std::uint64_t check = 0;
};

struct SideResult {
    OpResult ops[OpCount];
    std::int64_t bytesAfterInsert = 0;
    std::int64_t bytesAfterCompact = 0;
    long peakRssKiB = 0;
    std::string error;                   // empty when the run went through
};

// Order-sensitive combination of ids, for walks and ordered queries.
inline std::uint64_t HashStep(std::uint64_t h, std::int64_t id)
{
    return (h ^ static_cast<std::uint64_t>(id)) * 1099511628211ULL;
}

std::int64_t FileBytes(const std::string &path);

// The sides. Each runs the whole workload in files below dir and fills result.
// CreateDB's object is closed at once and everything runs on the table opened with flags 18
// (read-write, exclusive) when exclusive, else 66 (read-write, nothing denied). Flush after
// every change. withoutJournal: the table object goes without a journal (the engine's test
// setting: no journal, no lock, no change counter; only to measure their cost; the compaction
// runs as on the shared side).
void RunKeld(const Workload &w, const std::string &dir, bool exclusive, SideResult &result,
             bool withoutJournal = false);

// How the SQLite side is set up: synchronous=OFF always.
struct SqliteSetup {
    bool journal = false;            // journal_mode=DELETE and CKeld's 8 MiB of page cache (else journal off, default cache)
    bool exclusiveLocking = false;   // locking_mode=EXCLUSIVE (else the default, NORMAL)
    bool batched = false;            // each operation's loop one transaction (else one per statement)
};
void RunSqlite(const Workload &w, const std::string &dir, const SqliteSetup &setup, SideResult &result);

}  // namespace keldbench
