// The CKeld sides of the benchmark: the workload through CKeld's cursors and seeks and
// CKeldQuery's clauses, on a table with an autoinc key (key 0), a duplicate key on the
// int and a unique case-ignoring key on the string. Every change is followed by Flush, as
// keldman does: on a table held exclusively that is what ends the change (and makes it survive
// the death of the process); on a shared one each change has ended already.

#include "timer.h"
#include "workload.h"

#include "CKeld.h"
#include "journal_test_peer.h"

#include <cstring>
#include <string>

namespace keldbench {

namespace {

enum Field { FId, FN, FD, FS };
enum Key { KId, KN, KS };
constexpr int kOpenShared = 66;      // read-write, nothing denied
constexpr int kOpenExclusive = 18;   // read-write, exclusive

struct Row {
    std::int32_t id = 0;
    std::int32_t n = 0;
    double d = 0;
    char s[kStringLength + 1] = {};
};

// Reads every field of the current record, as a caller that uses the record would.
bool ReadRow(CKeld &db, Row &row)
{
    return db.GetField(&row.id, FId) && db.GetField(&row.n, FN) && db.GetField(&row.d, FD) &&
           db.GetField(row.s, FS);
}

bool Create(CKeld &db, const std::string &path)
{
    return db.CreateField("id", FIELD_AUTOINC, 4) && db.CreateField("n", FIELD_INT, 4) &&
           db.CreateField("d", FIELD_DOUBLE, 8) && db.CreateField("s", FIELD_STRING, kStringLength) &&
           db.CreateKey("n", KEY_DUPLICATE, FN, 0, 0, 0) &&
           db.CreateKey("s", KEY_UNIQUE, FS, CASE_IGNORE, 0, kStringLength) &&
           db.CreateDB(path.c_str(), "benchmark");
}

// Runs a clause and reads every record of its result set in the set's order.
bool QueryRows(CKeld &db, const std::string &clause, bool ordered, OpResult &r)
{
    CKeldQuery q(&db);
    if (!q.Query(clause.c_str()))
        return false;
    Row row;
    for (bool more = q.MoveFirst(); more; more = q.MoveNext()) {
        if (!ReadRow(db, row))
            return false;
        ++r.count;
        r.check = ordered ? HashStep(r.check, row.id) : r.check + static_cast<std::uint64_t>(row.id);
    }
    return true;
}

void Walk(CKeld &db, bool forward, OpResult &r)
{
    Stopwatch t;
    Row row;
    bool more = forward ? db.GetFirst(KN, nullptr, 0) : db.GetLast(KN, nullptr, 0);
    for (; more; more = forward ? db.GetNext(KN, nullptr, 0) : db.GetPrev(KN, nullptr, 0)) {
        ReadRow(db, row);
        ++r.count;
        r.check = HashStep(r.check, row.id);
    }
    r.seconds = t.Seconds();
    r.ops = r.count;
}

}  // namespace

void RunKeld(const Workload &w, const std::string &dir, bool exclusive, SideResult &result, bool withoutJournal)
{
    const std::string path = dir + "/keld.tvx";
    const std::string compacted = dir + "/keld-compact.tvx";
    OpResult *res = result.ops;
    CKeld db;
    // The engine's test setting: the table is changed without a journal, its lock or its counter.
    if (withoutJournal)
        KeldJournalTestPeer::WithoutJournal(db);
    if (!Create(db, path)) {
        result.error = std::string("create: ") + db.GetErrMsg();
        return;
    }
    // CreateDB's object is closed at once: the whole workload, the inserts included, runs on one
    // object opened as the side opens the table, which keeps its cached pages throughout as
    // SQLite's connection does (a reopening after the inserts would start the seeks cold).
    if (!db.OpenDB(path.c_str(), exclusive ? kOpenExclusive : kOpenShared)) {
        result.error = std::string("open: ") + db.GetErrMsg();
        return;
    }
    {
        OpResult &r = res[OpInsert];
        Stopwatch t;
        for (const Record &rec : w.records) {
            std::int32_t n = rec.n;
            double d = rec.d;
            db.SetField(&n, FN);
            db.SetField(&d, FD);
            db.SetFieldStr(rec.s.c_str(), FS);
            if (db.Insert(nullptr, 0))
                ++r.count;
            db.Flush();
        }
        r.seconds = t.Seconds();
        r.ops = static_cast<std::int64_t>(w.records.size());
    }
    result.bytesAfterInsert = FileBytes(path);

    Row row;
    {
        OpResult &r = res[OpSeekInt];
        Stopwatch t;
        for (std::int32_t v : w.seekInts) {
            std::int32_t key = v;
            if (db.GetEqual(KN, &key, nullptr, 0) && ReadRow(db, row)) {
                ++r.count;
                r.check += static_cast<std::uint64_t>(row.id);
            }
        }
        r.seconds = t.Seconds();
        r.ops = static_cast<std::int64_t>(w.seekInts.size());
    }
    {
        OpResult &r = res[OpSeekString];
        Stopwatch t;
        char key[kStringLength + 1];
        for (const std::string &v : w.seekTexts) {
            std::memcpy(key, v.c_str(), v.size() + 1);
            if (db.GetEqual(KS, key, nullptr, 0) && ReadRow(db, row)) {
                ++r.count;
                r.check += static_cast<std::uint64_t>(row.id);
            }
        }
        r.seconds = t.Seconds();
        r.ops = static_cast<std::int64_t>(w.seekTexts.size());
    }
    Walk(db, true, res[OpWalkForward]);
    Walk(db, false, res[OpWalkBackward]);

    auto runQueries = [&](Op op, auto clauseOf, std::size_t count, bool ordered) {
        OpResult &r = res[op];
        Stopwatch t;
        for (std::size_t i = 0; i < count; ++i)
            if (!QueryRows(db, clauseOf(i), ordered, r) && result.error.empty())
                result.error = std::string(OpLabel(op)) + ": query failed";
        r.seconds = t.Seconds();
        r.ops = static_cast<std::int64_t>(count);
    };
    runQueries(OpRange, [&](std::size_t i) {
        return "n >= " + std::to_string(w.ranges[i].low) + " AND n < " + std::to_string(w.ranges[i].high);
    }, w.ranges.size(), false);
    runQueries(OpLike, [&](std::size_t i) { return "s LIKE '" + w.prefixes[i] + "%'"; }, w.prefixes.size(), false);
    runQueries(OpOrderBy, [&](std::size_t i) {
        return "n >= " + std::to_string(w.orderRanges[i].low) + " AND n < " + std::to_string(w.orderRanges[i].high) +
               " ORDER BY d";
    }, w.orderRanges.size(), true);

    {
        OpResult &r = res[OpUpdate];
        Stopwatch t;
        for (const Change &c : w.updates) {
            std::int32_t id = c.id;
            if (!db.GetEqual(KId, &id, nullptr, 0) || !ReadRow(db, row))
                continue;
            std::int32_t n = c.n;
            double d = c.d;
            db.SetField(&n, FN);
            db.SetField(&d, FD);
            db.SetField(row.s, FS);
            if (db.Update(nullptr, 0)) {
                ++r.count;
                r.check += static_cast<std::uint64_t>(id);
            }
            db.Flush();
        }
        r.seconds = t.Seconds();
        r.ops = static_cast<std::int64_t>(w.updates.size());
    }
    {
        OpResult &r = res[OpDelete];
        Stopwatch t;
        for (std::int32_t v : w.deletes) {
            std::int32_t id = v;
            if (db.GetEqual(KId, &id, nullptr, 0) && db.Delete()) {
                ++r.count;
                r.check += static_cast<std::uint64_t>(id);
            }
            db.Flush();
        }
        r.seconds = t.Seconds();
        r.ops = static_cast<std::int64_t>(w.deletes.size());
    }
    const int live = db.GetRecordNum();
    db.CloseDB();
    {
        OpResult &r = res[OpCompact];
        Stopwatch t;
        const bool ok = CompactDB(path.c_str(), compacted.c_str());
        r.seconds = t.Seconds();
        r.ops = live;
        if (!ok)
            result.error = "CompactDB failed";
        CKeld check(compacted.c_str(), kOpenShared);
        r.count = check.GetRecordNum();
    }
    result.bytesAfterCompact = FileBytes(compacted);
}

}  // namespace keldbench
