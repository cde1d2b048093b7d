// A writer killed at any moment leaves its table whole. A child process changes records in a
// loop (inserts, updates and deletes with blobs and duplicate names, alone or in write batches,
// Flush after each) and logs every change in memory it shares with the test: before the change
// what it is about to do, after its Flush that it is done. The test kills it with SIGKILL at a
// random moment, opens the table (which puts back a change the child left half-made), walks
// both keys and compares every record with the log: the table must hold every change that was
// done, and the one in flight either whole or not at all; tvxcheck must find nothing wrong.
// KELD_CRASH_ROUNDS sets the number of kills per case (a few in CI; hundreds by hand).

#include <atomic>
#include <csignal>
#include <map>
#include <set>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "keld_test_support.h"

using namespace keldtest;

namespace {

enum Field { kId, kName, kBlob };
enum Op : std::uint32_t { kInsert = 1, kUpdate, kDelete };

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

// The log the writer shares with the test: entries [acked, intent) are the change in flight.
struct Log {
    std::atomic<std::uint32_t> intent;
    std::atomic<std::uint32_t> acked;
    static constexpr std::uint32_t kEntries = 1u << 20;
    Entry entries[kEntries];
};

std::string NameOf(std::uint32_t seed)
{
    static const char *base[] = {"alpha", "Beta", "GAMMA", "delta", "epsilon", "Zeta"};
    std::string s = std::string(base[seed % 6]) + std::to_string(seed / 6 % 25);
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((seed >> (i % 16)) & 1)
            s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    return s;
}

void Apply(Model &m, const Entry &e)
{
    if (e.op == kDelete)
        m.erase(e.id);
    else
        m[e.id] = Rec{NameOf(e.nameSeed), e.blobSeed, e.blobSize};
}

struct Case {
    bool trimmed;
    bool shared;
    friend void PrintTo(const Case &c, std::ostream *os)
    {
        *os << (c.trimmed ? "trimmed" : "fixed") << (c.shared ? "/shared" : "/exclusive");
    }
};

int OpenFlags(bool shared) { return shared ? kOpenShared : CFile::modeReadWrite | CFile::shareExclusive; }

class Crash : public TempDirTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        path_ = Path("crash.tvx");
        CKeld db;
        ASSERT_TRUE(db.CreateField("id", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateField("name", FIELD_STRING, 24));
        ASSERT_TRUE(db.CreateField("blob", FIELD_BINARY, 0));
        ASSERT_TRUE(db.CreateKey("id", KEY_UNIQUE, kId, 0, 0, 0));
        ASSERT_TRUE(db.CreateKey("name", KEY_DUPLICATE, kName, CASE_IGNORE, 0, 0));
        db.EnableTrimRecord(GetParam().trimmed);
        ASSERT_TRUE(db.CreateDB(path_.c_str(), "crash"));
        db.CloseDB();
        void *mem = mmap(nullptr, sizeof(Log), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mem, MAP_FAILED);
        log_ = new (mem) Log{};
    }
    void TearDown() override
    {
        if (log_)
            munmap(log_, sizeof(Log));
        TempDirTest::TearDown();
    }

    // One kill: true when the table came back as the log says; problem tells what was not.
    bool Round(unsigned seed, bool saveNothing, std::string &problem);
    [[noreturn]] void Writer(unsigned seed, bool saveNothing);
    std::string Compare(const Model &want);

    std::string path_;
    Log *log_ = nullptr;
    Model model_;              // the table as the entries before applied_ leave it
    std::uint32_t applied_ = 0;
};

bool SetRecord(CKeld &db, const Entry &e)
{
    int id = e.id;
    const std::string name = NameOf(e.nameSeed);
    const Bytes blob = PatternBytes(e.blobSize, e.blobSeed);
    return db.SetField(&id, kId) && db.SetFieldStr(name.c_str(), kName) &&
           db.AppendChunk(const_cast<unsigned char *>(blob.data()), static_cast<int>(blob.size()), kBlob);
}

void Crash::Writer(unsigned seed, bool saveNothing)
{
    if (saveNothing)
        setenv("KELD_TEST_JOURNAL_SAVES_NOTHING", "1", 1);
    std::mt19937 rng(seed);
    auto rand = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    CKeld db;
    if (!db.OpenDB(path_.c_str(), OpenFlags(GetParam().shared)))
        _exit(2);
    Model m = model_;
    for (;;) {
        const std::uint32_t start = log_->acked.load();
        const std::uint32_t count = rand(6) == 0 ? 2 + rand(7) : 1;
        if (start + count >= Log::kEntries)
            _exit(0);
        // Choose the changes first (each one that the table must take), then log them.
        Model after = m;
        for (std::uint32_t i = 0; i < count; ++i) {
            Entry e{};
            const std::uint32_t pick = rand(10);
            if (after.empty() || (pick < 5 && after.size() < 1500)) {
                e.op = kInsert;
                do
                    e.id = static_cast<std::int32_t>(rand(100000));
                while (after.count(e.id));
            } else {
                auto it = after.begin();
                std::advance(it, rand(static_cast<std::uint32_t>(after.size())));
                e.id = it->first;
                e.op = pick < 8 ? kUpdate : kDelete;
            }
            e.nameSeed = rng();
            e.blobSeed = rng();
            const std::uint32_t kind = rand(10);
            e.blobSize = kind < 3 ? 0 : kind < 9 ? 1 + rand(400) : 1 + rand(20000);
            log_->entries[start + i] = e;
            Apply(after, e);
        }
        log_->intent.store(start + count);
        {
            std::unique_ptr<CKeldWriteBatch> batch;
            if (count > 1)
                batch = std::make_unique<CKeldWriteBatch>(db);
            for (std::uint32_t i = 0; i < count; ++i) {
                const Entry &e = log_->entries[start + i];
                int id = e.id;
                bool ok = false;
                if (e.op == kInsert)
                    ok = SetRecord(db, e) && db.Insert(nullptr, 0);
                else if (db.GetEqual(0, &id, nullptr, 0))
                    ok = e.op == kDelete ? db.Delete() : SetRecord(db, e) && db.Update(nullptr, 0);
                if (!ok)
                    _exit(3);
            }
            if (batch)
                batch->Finish();
        }
        db.Flush();
        m = std::move(after);
        log_->acked.store(start + count);
    }
}

std::string Crash::Compare(const Model &want)
{
    CKeld db;
    if (!db.OpenDB(path_.c_str(), OpenFlags(GetParam().shared)))
        return std::string("open: ") + db.GetErrMsg();
    Model got;
    for (bool more = db.GetFirst(0, nullptr, 0); more; more = db.GetNext(0, nullptr, 0)) {
        int id = 0;
        db.GetField(&id, kId);
        Rec r;
        r.name = db.GetFieldStr(kName);
        const int size = db.GetChunkSize(kBlob);
        Bytes blob(static_cast<std::size_t>(std::max(size, 0)));
        if (size > 0 && (!db.GotoChunkPos(kBlob) || !db.GetChunk(blob.data(), size, kBlob)))
            return "blob of " + std::to_string(id) + " does not read";
        r.blobSize = static_cast<std::uint32_t>(blob.size());
        auto it = want.find(id);
        r.blobSeed = it == want.end() ? 0 : it->second.blobSeed;
        if (it != want.end() && blob != PatternBytes(r.blobSize, r.blobSeed))
            return "blob of " + std::to_string(id) + " differs";
        got[id] = r;
    }
    if (got != want)
        return "key 0 holds " + std::to_string(got.size()) + " records, the log " + std::to_string(want.size());
    std::multiset<int> byName;
    for (bool more = db.GetFirst(1, nullptr, 0); more; more = db.GetNext(1, nullptr, 0)) {
        int id = 0;
        db.GetField(&id, kId);
        byName.insert(id);
    }
    std::multiset<int> ids;
    for (const auto &[id, r] : want)
        ids.insert(id);
    if (byName != ids)
        return "key 1 holds " + std::to_string(byName.size()) + " records, the log " + std::to_string(ids.size());
    if (db.GetRecordNum() != static_cast<int>(want.size()))
        return "record count " + std::to_string(db.GetRecordNum());
    db.CloseDB();
    const ToolResult r = RunTvxcheck(path_);
    if (r.status != 0)
        return "tvxcheck: " + r.output;
    return "";
}

bool Crash::Round(unsigned seed, bool saveNothing, std::string &problem)
{
    const pid_t pid = fork();
    if (pid == 0)
        Writer(seed, saveNothing);
    // The kill comes after a random number of done changes and a random short wait, so it
    // lands anywhere in a change whatever the machine's load.
    std::mt19937 rng(seed * 7u + 1u);
    const std::uint32_t goal = applied_ + rng() % 40;
    for (int waited = 0; log_->acked.load() < goal && waited < 20000; ++waited)
        usleep(500);
    usleep(static_cast<useconds_t>(rng() % 4000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFSIGNALED(status)) {
        problem = "the writer ended by itself, status " + std::to_string(status);
        return false;
    }
    const std::uint32_t acked = log_->acked.load(), intent = log_->intent.load();
    Model done = model_;
    for (std::uint32_t i = applied_; i < acked; ++i)
        Apply(done, log_->entries[i]);
    Model whole = done;
    for (std::uint32_t i = acked; i < intent; ++i)
        Apply(whole, log_->entries[i]);
    std::string asDone = Compare(done);
    if (asDone.empty()) {
        model_ = done;
        log_->intent.store(acked);
        applied_ = acked;
        return true;
    }
    if (intent > acked && Compare(whole).empty()) {
        model_ = whole;
        log_->acked.store(intent);
        applied_ = intent;
        return true;
    }
    problem = asDone;
    return false;
}

unsigned Rounds(unsigned ci)
{
    const char *v = std::getenv("KELD_CRASH_ROUNDS");
    return v ? static_cast<unsigned>(std::atoi(v)) : ci;
}

TEST_P(Crash, AKilledWriterLeavesEveryDoneChangeAndNoDamage)
{
    for (unsigned round = 0; round < Rounds(8); ++round) {
        std::string problem;
        ASSERT_TRUE(Round(1000u + round, false, problem)) << "kill " << round << ": " << problem;
    }
    EXPECT_GT(model_.size(), 10u);   // the writer really changed the table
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

} // namespace
