// The SQLite side of the benchmark: the same workload on a table with the same columns
// and indexes matching CKeld's keys (the id is the rowid; a plain index on n; a unique
// NOCASE index on s, like the case-ignoring key), synchronous=OFF, prepared statements
// throughout. Set up as CKeld is: a rollback journal (journal_mode=DELETE), CKeld's 8 MiB of
// page cache, and either EXCLUSIVE locking (held from the first statement to the close, as a
// table opened exclusively is) or the default locking; for reference, journal_mode=OFF with the
// default cache. Unbatched, every statement is its own transaction (as every CKeld change
// ends with Flush); batched, each operation's loop is one transaction.

#include "timer.h"
#include "workload.h"

#include <sqlite3.h>

#include <cstdio>
#include <string>

namespace keldbench {

namespace {

class Db {
public:
    explicit Db(const std::string &path)
    {
        std::remove(path.c_str());
        if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK)
            Fail("open");
    }
    ~Db() { sqlite3_close(m_db); }
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    void Exec(const char *sql)
    {
        char *msg = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
            const std::string text = msg ? msg : "?";
            sqlite3_free(msg);
            Fail(std::string(sql) + ": " + text);
        }
    }
    sqlite3 *Handle() const { return m_db; }
    void Fail(const std::string &what)
    {
        if (m_error.empty())
            m_error = what + " (" + sqlite3_errmsg(m_db) + ")";
    }
    const std::string &Error() const { return m_error; }

private:
    sqlite3 *m_db = nullptr;
    std::string m_error;
};

class Stmt {
public:
    Stmt(Db &db, const char *sql) : m_db(db)
    {
        if (sqlite3_prepare_v3(db.Handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) != SQLITE_OK)
            db.Fail(std::string("prepare ") + sql);
    }
    ~Stmt() { sqlite3_finalize(m_stmt); }
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;

    Stmt &Int(int i, std::int64_t v)
    {
        sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    Stmt &Real(int i, double v)
    {
        sqlite3_bind_double(m_stmt, i, v);
        return *this;
    }
    Stmt &Text(int i, const std::string &v)
    {
        sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        return *this;
    }
    bool Row()   // the next result row; false at the end or on an error
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            m_db.Fail("step");
        return rc == SQLITE_ROW;
    }
    bool Done()   // runs a statement without rows; true when it changed a row
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_DONE)
            m_db.Fail("step");
        return rc == SQLITE_DONE && sqlite3_changes(m_db.Handle()) > 0;
    }
    void Reset() { sqlite3_reset(m_stmt); }
    std::int64_t ColInt(int i) { return sqlite3_column_int64(m_stmt, i); }
    double ColReal(int i) { return sqlite3_column_double(m_stmt, i); }
    const unsigned char *ColText(int i) { return sqlite3_column_text(m_stmt, i); }

private:
    Db &m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// Reads every column of the current row, as a caller that uses the record would; the id.
std::int64_t ReadRow(Stmt &s)
{
    const std::int64_t id = s.ColInt(0);
    volatile std::int64_t n = s.ColInt(1);
    volatile double d = s.ColReal(2);
    volatile const unsigned char *text = s.ColText(3);
    (void)n, (void)d, (void)text;
    return id;
}

// Runs an operation's loop, inside one transaction when batched.
template <class Body>
void Timed(Db &db, bool batched, OpResult &r, std::int64_t ops, Body body)
{
    Stopwatch t;
    if (batched)
        db.Exec("BEGIN");
    body();
    if (batched)
        db.Exec("COMMIT");
    r.seconds = t.Seconds();
    r.ops = ops;
}

std::int64_t PageBytes(Db &db)
{
    Stmt count(db, "PRAGMA page_count");
    Stmt size(db, "PRAGMA page_size");
    return count.Row() && size.Row() ? count.ColInt(0) * size.ColInt(0) : -1;
}

}  // namespace

void RunSqlite(const Workload &w, const std::string &dir, const SqliteSetup &setup, SideResult &result)
{
    const std::string path = dir + "/sqlite.db";
    const bool batched = setup.batched;
    OpResult *res = result.ops;
    Db db(path);
    db.Exec("PRAGMA synchronous=OFF");
    if (setup.exclusiveLocking)
        db.Exec("PRAGMA locking_mode=EXCLUSIVE");
    if (setup.journal) {
        db.Exec("PRAGMA journal_mode=DELETE");
        db.Exec("PRAGMA cache_size=-8192");  // KiB: CKeld's page cache
    } else {
        db.Exec("PRAGMA journal_mode=OFF");
    }
    db.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, d REAL, s TEXT COLLATE NOCASE)");
    db.Exec("CREATE INDEX t_n ON t (n)");
    db.Exec("CREATE UNIQUE INDEX t_s ON t (s)");
    const char *columns = "SELECT id, n, d, s FROM t ";
    {
        Stmt ins(db, "INSERT INTO t (n, d, s) VALUES (?, ?, ?)");
        OpResult &r = res[OpInsert];
        Timed(db, batched, r, static_cast<std::int64_t>(w.records.size()), [&] {
            for (const Record &rec : w.records) {
                if (ins.Int(1, rec.n).Real(2, rec.d).Text(3, rec.s).Done())
                    ++r.count;
                ins.Reset();
            }
        });
    }
    result.bytesAfterInsert = PageBytes(db);

    auto seek = [&](Op op, const char *where, auto bind, std::size_t count) {
        Stmt q(db, (std::string(columns) + where).c_str());
        OpResult &r = res[op];
        Timed(db, batched, r, static_cast<std::int64_t>(count), [&] {
            for (std::size_t i = 0; i < count; ++i) {
                bind(q, i);
                if (q.Row()) {
                    ++r.count;
                    r.check += static_cast<std::uint64_t>(ReadRow(q));
                }
                q.Reset();
            }
        });
    };
    seek(OpSeekInt, "WHERE n = ? LIMIT 1", [&](Stmt &q, std::size_t i) { q.Int(1, w.seekInts[i]); },
         w.seekInts.size());
    seek(OpSeekString, "WHERE s = ?", [&](Stmt &q, std::size_t i) { q.Text(1, w.seekTexts[i]); },
         w.seekTexts.size());

    auto rows = [&](Op op, const char *tail, auto bind, std::size_t count, bool ordered, bool perRow) {
        Stmt q(db, (std::string(columns) + tail).c_str());
        OpResult &r = res[op];
        Timed(db, batched, r, 0, [&] {
            for (std::size_t i = 0; i < count; ++i) {
                bind(q, i);
                while (q.Row()) {
                    const std::int64_t id = ReadRow(q);
                    ++r.count;
                    r.check = ordered ? HashStep(r.check, id) : r.check + static_cast<std::uint64_t>(id);
                }
                q.Reset();
            }
        });
        r.ops = perRow ? r.count : static_cast<std::int64_t>(count);
    };
    auto none = [](Stmt &, std::size_t) {};
    rows(OpWalkForward, "ORDER BY n, id", none, 1, true, true);
    rows(OpWalkBackward, "ORDER BY n DESC, id DESC", none, 1, true, true);
    rows(OpRange, "WHERE n >= ? AND n < ?",
         [&](Stmt &q, std::size_t i) { q.Int(1, w.ranges[i].low).Int(2, w.ranges[i].high); }, w.ranges.size(), false,
         false);
    rows(OpLike, "WHERE s LIKE ?", [&](Stmt &q, std::size_t i) { q.Text(1, w.prefixes[i] + "%"); },
         w.prefixes.size(), false, false);
    rows(OpOrderBy, "WHERE n >= ? AND n < ? ORDER BY d",
         [&](Stmt &q, std::size_t i) { q.Int(1, w.orderRanges[i].low).Int(2, w.orderRanges[i].high); },
         w.orderRanges.size(), true, false);

    {
        Stmt upd(db, "UPDATE t SET n = ?, d = ? WHERE id = ?");
        OpResult &r = res[OpUpdate];
        Timed(db, batched, r, static_cast<std::int64_t>(w.updates.size()), [&] {
            for (const Change &c : w.updates) {
                if (upd.Int(1, c.n).Real(2, c.d).Int(3, c.id).Done()) {
                    ++r.count;
                    r.check += static_cast<std::uint64_t>(c.id);
                }
                upd.Reset();
            }
        });
    }
    {
        Stmt del(db, "DELETE FROM t WHERE id = ?");
        OpResult &r = res[OpDelete];
        Timed(db, batched, r, static_cast<std::int64_t>(w.deletes.size()), [&] {
            for (std::int32_t id : w.deletes) {
                if (del.Int(1, id).Done()) {
                    ++r.count;
                    r.check += static_cast<std::uint64_t>(id);
                }
                del.Reset();
            }
        });
    }
    {
        OpResult &r = res[OpCompact];
        Stmt count(db, "SELECT count(*) FROM t");
        r.ops = count.Row() ? count.ColInt(0) : 0;
        count.Reset();
        Stopwatch t;
        db.Exec("VACUUM");
        r.seconds = t.Seconds();
        r.count = count.Row() ? count.ColInt(0) : 0;
    }
    result.bytesAfterCompact = PageBytes(db);
    result.error = db.Error();
}

}  // namespace keldbench
