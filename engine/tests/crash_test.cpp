// A writer killed at any moment leaves its table whole. A child process changes records in a
// loop (inserts, updates and deletes with blobs and duplicate names, alone or in write batches,
// Flush after each) and logs every change in memory it shares with the test: before the change
// what it is about to do, after its Flush that it is done. The test kills it with SIGKILL at a
// random moment, opens the table (which puts back a change the child left half-made), walks
// both keys and compares every record with the log: the table must hold every change that was
// done, and the one in flight either whole or not at all; tvxcheck must find nothing wrong.
// The same with several writers on one table opened shared, one of them killed while the others
// go on. KELD_CRASH_ROUNDS sets the number of kills per case (a few in CI; hundreds by hand).

#include <atomic>
#include <csignal>
#include <map>
#include <set>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "journal_test_peer.h"
#include "keld_test_support.h"

using namespace keldtest;

namespace {

enum Field { kId, kName, kSeed, kBlob };
enum Op : std::uint32_t { kInsert = 1, kUpdate, kDelete };

// A record as the log describes it; its blob is PatternBytes(blobSize, blobSeed), and the
// record keeps blobSeed in a field of its own so a table can be read without the log.
struct Rec {
    std::string name;
    std::uint32_t blobSeed = 0;
    std::uint32_t blobSize = 0;
    bool operator==(const Rec &) const = default;
};
using Model = std::map<int, Rec>;

struct Entry {
    std::uint32_t op;
    std::int32_t id;
    std::uint32_t nameSeed;
    std::uint32_t blobSeed;
    std::uint32_t blobSize;
};

// A writer's log, in memory it shares with the test: entries [acked, intent) are the change
// in flight (several in a write batch).
struct Log {
    std::atomic<std::uint32_t> intent;
    std::atomic<std::uint32_t> acked;
    static constexpr std::uint32_t kEntries = 1u << 18;
    Entry entries[kEntries];
};

std::string NameOf(std::uint32_t seed)
{
    static const char *base[] = {"alpha", "Beta", "GAMMA", "delta", "epsilon", "Zeta"};
    return MixedCase(std::string(base[seed % 6]) + std::to_string(seed / 6 % 25), seed);
}

void Apply(Model &m, const Entry &e)
{
    if (e.op == kDelete)
        m.erase(e.id);
    else
        m[e.id] = Rec{NameOf(e.nameSeed), e.blobSeed, e.blobSize};
}

int OpenFlags(bool shared) { return shared ? kOpenShared : kOpenExclusive; }

void MakeTable(const std::string &path, bool trimmed)
{
    CKeld db;
    ASSERT_TRUE(db.CreateField("id", FIELD_INT, 0));
    ASSERT_TRUE(db.CreateField("name", FIELD_STRING, 24));
    ASSERT_TRUE(db.CreateField("seed", FIELD_INT, 0));
    ASSERT_TRUE(db.CreateField("blob", FIELD_BINARY, 0));
    ASSERT_TRUE(db.CreateKey("id", KEY_UNIQUE, kId, 0, 0, 0));
    ASSERT_TRUE(db.CreateKey("name", KEY_DUPLICATE, kName, CASE_IGNORE, 0, 0));
    db.EnableTrimRecord(trimmed);
    ASSERT_TRUE(db.CreateDB(path.c_str(), "crash"));
}

bool SetRecord(CKeld &db, const Entry &e)
{
    int id = e.id;
    int seed = static_cast<int>(e.blobSeed);
    const std::string name = NameOf(e.nameSeed);
    const Bytes blob = PatternBytes(e.blobSize, e.blobSeed);
    return db.SetField(&id, kId) && db.SetFieldStr(name.c_str(), kName) && db.SetField(&seed, kSeed) &&
           db.AppendChunk(const_cast<unsigned char *>(blob.data()), static_cast<int>(blob.size()), kBlob);
}

// The writer's loop (in a child process; it never returns): changes of records with ids in
// [base, base + 100000), each logged before it starts and acknowledged after its Flush.
[[noreturn]] void Writer(const std::string &path, int flags, Log *log, int base, Model m, unsigned seed,
                         bool saveNothing)
{
    std::mt19937 rng(seed);
    auto rand = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    CKeld db;
    if (saveNothing)
        KeldJournalTestPeer::JournalSavesNothing(db);
    if (!db.OpenDB(path.c_str(), flags)) {
        std::fprintf(stderr, "writer %d: open: %s\n", base / 100000, db.GetErrMsg());
        _exit(2);
    }
    for (;;) {
        const std::uint32_t start = log->acked.load();
        const std::uint32_t count = rand(6) == 0 ? 2 + rand(7) : 1;
        if (start + count >= Log::kEntries)
            _exit(0);
        // Choose the changes first (each one the table must take), then log them.
        Model after = m;
        for (std::uint32_t i = 0; i < count; ++i) {
            Entry e{};
            const std::uint32_t pick = rand(10);
            if (after.empty() || (pick < 5 && after.size() < 1500)) {
                e.op = kInsert;
                do
                    e.id = base + static_cast<std::int32_t>(rand(100000));
                while (after.count(e.id));
            } else {
                auto it = after.begin();
                std::advance(it, rand(static_cast<std::uint32_t>(after.size())));
                e.id = it->first;
                e.op = pick < 8 ? kUpdate : kDelete;
            }
            e.nameSeed = rng();
            e.blobSeed = rng() & 0x7fffffff;
            const std::uint32_t kind = rand(10);
            e.blobSize = kind < 3 ? 0 : kind < 9 ? 1 + rand(400) : 1 + rand(20000);
            log->entries[start + i] = e;
            Apply(after, e);
        }
        log->intent.store(start + count);
        {
            std::unique_ptr<CKeldWriteBatch> batch;
            if (count > 1)
                batch = std::make_unique<CKeldWriteBatch>(db);
            for (std::uint32_t i = 0; i < count; ++i) {
                const Entry &e = log->entries[start + i];
                int id = e.id;
                bool ok = false;
                if (e.op == kInsert)
                    ok = SetRecord(db, e) && db.Insert(nullptr, 0);
                else if (db.GetEqual(0, &id, nullptr, 0))
                    ok = e.op == kDelete ? db.Delete() : SetRecord(db, e) && db.Update(nullptr, 0);
                if (!ok) {
                    std::fprintf(stderr, "writer %d: change %u (op %u, id %d) refused: %s\n", base / 100000,
                                 start + i, e.op, e.id, db.GetErrMsg());
                    _exit(3);
                }
            }
            if (batch)
                batch->Finish();
        }
        db.Flush();
        m = std::move(after);
        log->acked.store(start + count);
    }
}

// Reads the whole table along key 0 (opening it puts back a half-made change), checking what
// a table must hold whatever the log: every blob as its record's seed says, key 1 holding the
// same records, the record count. Returns what is wrong, or nothing.
std::string ReadTable(const std::string &path, int flags, Model &got)
{
    got.clear();
    CKeld db;
    if (!db.OpenDB(path.c_str(), flags))
        return std::string("open: ") + db.GetErrMsg();
    for (bool more = db.GetFirst(0, nullptr, 0); more; more = db.GetNext(0, nullptr, 0)) {
        int id = 0, seed = 0;
        db.GetField(&id, kId);
        db.GetField(&seed, kSeed);
        Rec r{db.GetFieldStr(kName), static_cast<std::uint32_t>(seed), 0};
        const int size = db.GetChunkSize(kBlob);
        Bytes blob(static_cast<std::size_t>(std::max(size, 0)));
        if (size > 0 && (!db.GotoChunkPos(kBlob) || !db.GetChunk(blob.data(), size, kBlob)))
            return "blob of " + std::to_string(id) + " does not read";
        r.blobSize = static_cast<std::uint32_t>(blob.size());
        if (blob != PatternBytes(r.blobSize, r.blobSeed))
            return "blob of " + std::to_string(id) + " differs";
        if (got.count(id))
            return "key 0 holds " + std::to_string(id) + " twice";
        got[id] = r;
    }
    std::multiset<int> byName, ids;
    for (bool more = db.GetFirst(1, nullptr, 0); more; more = db.GetNext(1, nullptr, 0)) {
        int id = 0;
        db.GetField(&id, kId);
        byName.insert(id);
    }
    for (const auto &[id, r] : got)
        ids.insert(id);
    if (byName != ids)
        return "key 1 holds " + std::to_string(byName.size()) + " records, key 0 " + std::to_string(ids.size());
    if (db.GetRecordNum() != static_cast<int>(got.size()))
        return "record count " + std::to_string(db.GetRecordNum()) + ", key 0 " + std::to_string(got.size());
    db.CloseDB();
    const ToolResult t = RunTvxcheck(path);
    if (t.status != 0)
        return "tvxcheck: " + t.output;
    return "";
}

// One writer's part of the table (ids [base, base + 100000)) against its log: every
// acknowledged change, and the one in flight whole or not at all. On success the model
// takes the table's state and the log forgets or acknowledges the change in flight.
struct Part {
    Log *log = nullptr;
    int base = 0;
    Model model;                  // the table as the entries before applied leave it
    std::uint32_t applied = 0;

    std::string Settle(const Model &table)
    {
        Model mine;
        for (auto it = table.lower_bound(base); it != table.end() && it->first < base + 100000; ++it)
            mine.insert(*it);
        const std::uint32_t acked = log->acked.load(), intent = log->intent.load();
        Model done = model;
        for (std::uint32_t i = applied; i < acked; ++i)
            Apply(done, log->entries[i]);
        if (mine == done) {
            model = std::move(done);
            log->intent.store(acked);
            applied = acked;
            return "";
        }
        Model whole = done;
        for (std::uint32_t i = acked; i < intent; ++i)
            Apply(whole, log->entries[i]);
        if (intent > acked && mine == whole) {
            model = std::move(whole);
            log->acked.store(intent);
            applied = intent;
            return "";
        }
        return "writer " + std::to_string(base / 100000) + ": the table holds " + std::to_string(mine.size()) +
               " of its records, its log " + std::to_string(done.size()) + " (" + std::to_string(intent - acked) +
               " in flight)";
    }
};

// Logs for n writers in memory shared with their processes.
class Logs {
public:
    explicit Logs(int n) : n_(n)
    {
        void *mem = mmap(nullptr, Bytes(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (mem == MAP_FAILED)
            std::abort();
        logs_ = static_cast<Log *>(mem);
        for (int i = 0; i < n; ++i)
            new (&logs_[i]) Log{};
    }
    ~Logs() { munmap(logs_, Bytes()); }
    Logs(const Logs &) = delete;
    Logs &operator=(const Logs &) = delete;
    Log *operator[](int i) { return &logs_[i]; }

private:
    std::size_t Bytes() const { return sizeof(Log) * static_cast<std::size_t>(n_); }
    int n_;
    Log *logs_;
};

unsigned Rounds(unsigned ci)
{
    const char *v = std::getenv("KELD_CRASH_ROUNDS");
    return v ? static_cast<unsigned>(std::atoi(v)) : ci;
}

// Waits until the writers together acknowledged `more` changes past what they had (or a
// while has passed), then a random short time.
void WaitForChanges(std::vector<Part> &parts, std::uint32_t more, std::mt19937 &rng)
{
    auto total = [&] {
        std::uint32_t n = 0;
        for (Part &p : parts)
            n += p.log->acked.load();
        return n;
    };
    const std::uint32_t goal = total() + more;
    for (int waited = 0; total() < goal && waited < 20000; ++waited)
        usleep(500);
    usleep(static_cast<useconds_t>(rng() % 4000));
}

struct Case {
    bool trimmed;
    bool shared;
    friend void PrintTo(const Case &c, std::ostream *os)
    {
        *os << (c.trimmed ? "trimmed" : "fixed") << (c.shared ? "/shared" : "/exclusive");
    }
};

class Crash : public TempDirTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        path_ = Path("crash.tvx");
        MakeTable(path_, GetParam().trimmed);
        part_.log = logs_[0];
    }

    // One writer, one kill; true when the table came back as the log says.
    bool Round(unsigned seed, bool saveNothing, std::string &problem)
    {
        const int flags = OpenFlags(GetParam().shared);
        const pid_t pid = fork();
        if (pid == 0)
            Writer(path_, flags, part_.log, 0, part_.model, seed, saveNothing);
        // The kill comes after a random number of done changes and a random short wait, so
        // it lands anywhere in a change whatever the machine's load.
        std::mt19937 rng(seed * 7u + 1u);
        std::vector<Part> parts{part_};
        WaitForChanges(parts, rng() % 40, rng);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFSIGNALED(status)) {
            problem = "the writer ended by itself, status " + std::to_string(status);
            return false;
        }
        Model table;
        problem = ReadTable(path_, flags, table);
        if (problem.empty())
            problem = part_.Settle(table);
        return problem.empty();
    }

    std::string path_;
    Logs logs_{1};
    Part part_;
};

TEST_P(Crash, AKilledWriterLeavesEveryDoneChangeAndNoDamage)
{
    for (unsigned round = 0; round < Rounds(8); ++round) {
        std::string problem;
        ASSERT_TRUE(Round(1000u + round, false, problem)) << "kill " << round << ": " << problem;
    }
    EXPECT_GT(part_.model.size(), 10u);   // the writer really changed the table
}

// The test sees the damage: with a journal that saves no bytes (a test switch), the same kills
// soon leave a table that differs from the log or fails tvxcheck.
TEST_P(Crash, WithoutTheSavedBytesTheSameKillsDamageTheTable)
{
    bool damaged = false;
    for (unsigned round = 0; round < 80 && !damaged; ++round) {
        std::string problem;
        damaged = !Round(5000u + round, true, problem);
    }
    EXPECT_TRUE(damaged);
}

INSTANTIATE_TEST_SUITE_P(Modes, Crash,
                         ::testing::Values(Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}),
                         [](const auto &info) {
                             return std::string(info.param.trimmed ? "Trimmed" : "Fixed") +
                                    (info.param.shared ? "Shared" : "Exclusive");
                         });

// Several processes change one table opened shared at once, one of them killed now and then
// while the others go on (they put back its half-made change themselves).
class SharedCrash : public TempDirTest, public ::testing::WithParamInterface<bool> {
protected:
    static constexpr int kWriters = 3;
    void SetUp() override
    {
        TempDirTest::SetUp();
        path_ = Path("shared.tvx");
        MakeTable(path_, GetParam());
        for (int w = 0; w < kWriters; ++w)
            parts_.push_back(Part{logs_[w], w * 100000, {}, 0});
    }

    bool Round(unsigned seed, bool saveNothing, std::string &problem)
    {
        std::mt19937 rng(seed);
        pid_t pids[kWriters];
        for (int w = 0; w < kWriters; ++w) {
            pids[w] = fork();
            if (pids[w] == 0)
                Writer(path_, kOpenShared, parts_[w].log, parts_[w].base, parts_[w].model, seed * 31u + w, saveNothing);
        }
        // One writer dies mid-way; the others go on past its half-made change.
        WaitForChanges(parts_, 10 + rng() % 60, rng);
        const int victim = static_cast<int>(rng() % kWriters);
        kill(pids[victim], SIGKILL);
        WaitForChanges(parts_, 10 + rng() % 40, rng);
        for (int w = 0; w < kWriters; ++w)
            if (w != victim)
                kill(pids[w], SIGKILL);
        for (int w = 0; w < kWriters; ++w) {
            int status = 0;
            waitpid(pids[w], &status, 0);
            if (!WIFSIGNALED(status))
                problem += "writer " + std::to_string(w) + " ended by itself, status " + std::to_string(status) + "; ";
        }
        if (!problem.empty())
            return false;
        Model table;
        problem = ReadTable(path_, kOpenShared, table);
        for (Part &p : parts_)
            if (problem.empty())
                problem = p.Settle(table);
        return problem.empty();
    }

    std::string path_;
    Logs logs_{kWriters};
    std::vector<Part> parts_;
};

TEST_P(SharedCrash, WritersAtOnceWithKillsLoseNoDoneChange)
{
    for (unsigned round = 0; round < Rounds(6); ++round) {
        std::string problem;
        ASSERT_TRUE(Round(300u + round, false, problem)) << "round " << round << ": " << problem;
    }
    for (const Part &p : parts_)
        EXPECT_GT(p.model.size(), 5u);
}

// Damage needs a kill between two writes of one change, and a change writes little (an insert
// in key order raises an inner node's largest key with a write of that key alone): some seeds
// take dozens of rounds to show it.
TEST_P(SharedCrash, WithoutTheSavedBytesTheSameRoundsDamageTheTable)
{
    bool damaged = false;
    for (unsigned round = 0; round < 150 && !damaged; ++round) {
        std::string problem;
        damaged = !Round(700u + round, true, problem);
    }
    EXPECT_TRUE(damaged);
}

INSTANTIATE_TEST_SUITE_P(BothStorageModes, SharedCrash, ::testing::Bool(),
                         [](const auto &info) { return std::string(info.param ? "Trimmed" : "Fixed"); });

} // namespace
