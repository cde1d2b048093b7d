// Long-lived readers of a table opened shared see every other process's change whole. Writer
// processes change the table at once (inserts; updates that change every field of a record,
// its key values included, together with a check field; deletes; write batches of several),
// and the test kills them at random instants and starts them again. Reader processes keep the
// table open the whole time and walk both keys both ways and seek by both keys, now and then
// resting on a record between two steps, and check every record they are handed: its check
// field agrees with its other fields, its id belongs to a writer, a seek lands on what it
// asked for. A record read from a stale view (a kept leaf, chain record or page that another
// process's change made old) shows a field of another state and fails the check. At the end
// the table opens, both keys hold the same records and tvxcheck finds nothing wrong.
// KELD_STRESS_SECONDS sets how long each case runs (two seconds in CI; minutes by hand).

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <set>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "keld_test_support.h"

using namespace keldtest;

namespace {

enum Field { kId, kName, kValue, kCheck };
constexpr int kWriters = 4, kReaders = 2;
constexpr int kIdsPerWriter = 1000;   // writer w owns ids [Base(w), Base(w) + kIdsPerWriter)
constexpr int kNames = 12;            // few names: long duplicate chains in key 1
constexpr std::uint64_t kLeastChanges = 500, kLeastRecords = 2000;

int Base(int writer) { return 30000000 + writer * 100000; }

// The name of number n: a few base names in changing letter case (key 1 ignores case).
std::string NameOf(std::uint32_t n)
{
    static const char *base[kNames] = {"amber", "Basil", "CEDAR", "dune",  "Ember", "fjord",
                                       "GROVE", "heath", "Inlet", "jetty", "KNOLL", "larch"};
    return MixedCase(base[n % kNames], n >> 4);
}

std::uint32_t Mix(std::uint32_t h, std::uint32_t v)
{
    h ^= v + 0x9e3779b9u + (h << 6) + (h >> 2);
    return h;
}

// The check field of a record: a hash of every other field.
std::int32_t CheckOf(std::int32_t id, const std::string &name, double value)
{
    std::uint32_t h = Mix(0x5bd1e995u, static_cast<std::uint32_t>(id));
    for (unsigned char c : name)
        h = Mix(h, c);
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    h = Mix(h, static_cast<std::uint32_t>(bits));
    h = Mix(h, static_cast<std::uint32_t>(bits >> 32));
    return static_cast<std::int32_t>(h);
}

int OwnerOf(std::int32_t id)
{
    for (int w = 0; w < kWriters; ++w)
        if (id >= Base(w) && id < Base(w) + kIdsPerWriter)
            return w;
    return -1;
}

// What the processes share with the test: a stop flag, progress counters, and the first
// problem a reader met.
struct Board {
    std::atomic<bool> stop;
    std::atomic<std::uint64_t> changes;
    std::atomic<std::uint64_t> records;
    std::atomic<std::uint64_t> seeks;
    std::atomic<int> failed;
    char problem[2048];

    void Fail(const std::string &what)
    {
        if (failed.exchange(1) == 0)
            std::snprintf(problem, sizeof problem, "%s", what.c_str());
    }
};

void MakeTable(const std::string &path, bool trimmed)
{
    CKeld db;
    ASSERT_TRUE(db.CreateField("id", FIELD_INT, 0));
    ASSERT_TRUE(db.CreateField("name", FIELD_STRING, 24));
    ASSERT_TRUE(db.CreateField("value", FIELD_DOUBLE, 0));
    ASSERT_TRUE(db.CreateField("check", FIELD_INT, 0));
    ASSERT_TRUE(db.CreateKey("id", KEY_UNIQUE, kId, 0, 0, 0));
    ASSERT_TRUE(db.CreateKey("name", KEY_DUPLICATE, kName, CASE_IGNORE, 0, 0));
    db.EnableTrimRecord(trimmed);
    ASSERT_TRUE(db.CreateDB(path.c_str(), "readers"));
}

// Fills the record being built with id, a name and value from rng, and their check.
bool SetRecord(CKeld &db, std::int32_t id, std::mt19937 &rng)
{
    const std::string name = NameOf(rng());
    double value = static_cast<double>(rng() % 1000000) / 7.0;
    std::int32_t check = CheckOf(id, name, value);
    return db.SetField(&id, kId) && db.SetFieldStr(name.c_str(), kName) && db.SetField(&value, kValue) &&
           db.SetField(&check, kCheck);
}

// A writer's loop (in a child process; it never returns): changes of its own ids, alone or
// in batches. A refusal by the unique key (an id taken already) is part of the game.
[[noreturn]] void Writer(const std::string &path, int writer, unsigned seed, Board *board)
{
    std::mt19937 rng(seed);
    auto rand = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto someId = [&] { return Base(writer) + rand(kIdsPerWriter); };
    CKeld db;
    if (!db.OpenDB(path.c_str(), kOpenShared)) {
        board->Fail("writer " + std::to_string(writer) + ": open: " + db.GetErrMsg());
        _exit(2);
    }
    // An existing record of this writer, made current: the first at or after a random id.
    auto current = [&] {
        int id = someId();
        if (!db.GetGreaterEqual(0, &id, nullptr, 0)) {
            id = Base(writer);
            if (!db.GetGreaterEqual(0, &id, nullptr, 0))
                return false;
        }
        std::int32_t got = 0;
        return db.GetField(&got, kId) && OwnerOf(got) == writer;
    };
    while (!board->stop.load()) {
        const int count = rand(5) == 0 ? 2 + rand(7) : 1;
        std::unique_ptr<CKeldWriteBatch> batch;
        if (count > 1)
            batch = std::make_unique<CKeldWriteBatch>(db);
        for (int i = 0; i < count; ++i) {
            const int pick = rand(10);
            if (pick < 4) {
                SetRecord(db, someId(), rng);
                db.Insert(nullptr, 0);
            } else if (pick < 8) {
                if (current() && SetRecord(db, someId(), rng))
                    db.Update(nullptr, 0);
            } else if (current()) {
                db.Delete();
            }
        }
        if (batch)
            batch->Finish();
        board->changes.fetch_add(1);
    }
    _exit(0);
}

// A reader's checks of the record it was handed.
class Checker {
public:
    Checker(CKeld &db, Board *board, int reader) : m_db(db), m_board(board), m_reader(reader) {}

    // The current record: fields that agree with its check and an id some writer owns.
    bool Record(const char *how)
    {
        std::int32_t id = 0, check = 0;
        double value = 0;
        if (!m_db.GetField(&id, kId) || !m_db.GetField(&value, kValue) || !m_db.GetField(&check, kCheck))
            return Fail(how, "a field does not read");
        const std::string name = m_db.GetFieldStr(kName);
        if (OwnerOf(id) < 0 || check != CheckOf(id, name, value)) {
            char text[256];
            std::snprintf(text, sizeof text, "record at %d reads id %d, name \"%s\", value %.6f, check %d",
                          m_db.GetCurRec(m_db.GetCurKeyNo()), id, name.c_str(), value, check);
            return Fail(how, text);
        }
        lastId = id;
        lastName = name;
        m_board->records.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    // A failed call must not have failed for another reason than the end of a walk or a miss.
    bool NoError(const char *how)
    {
        const std::string error = m_db.GetErrMsg();
        return error.empty() || Fail(how, "the call failed: " + error);
    }

    bool Fail(const char *how, const std::string &what)
    {
        m_board->Fail("reader " + std::to_string(m_reader) + ", " + how + ": " + what);
        return false;
    }

    std::int32_t lastId = 0;
    std::string lastName;

private:
    CKeld &m_db;
    Board *m_board;
    int m_reader;
};

// Folds A to Z, as key 1 compares its names.
std::string Folded(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A reader's loop (in a child process; it never returns): the table stays open throughout.
[[noreturn]] void Reader(const std::string &path, int reader, unsigned seed, Board *board)
{
    std::mt19937 rng(seed);
    auto rand = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    CKeld db;
    if (!db.OpenDB(path.c_str(), kOpenShared)) {
        board->Fail("reader " + std::to_string(reader) + ": open: " + db.GetErrMsg());
        _exit(2);
    }
    Checker check(db, board, reader);
    constexpr int kMostSteps = 3 * kWriters * kIdsPerWriter;
    // A walk of key keyNo from one end, resting now and then between two steps so that
    // other processes change the table under the cursor.
    auto walk = [&](int keyNo, bool forward, const char *how) {
        int steps = 0;
        for (bool more = forward ? db.GetFirst(keyNo, nullptr, 0) : db.GetLast(keyNo, nullptr, 0);
             more && steps < kMostSteps && !board->stop.load();
             more = forward ? db.GetNext(keyNo, nullptr, 0) : db.GetPrev(keyNo, nullptr, 0), ++steps) {
            if (!check.Record(how))
                return false;
            if (rand(40) == 0)
                usleep(static_cast<useconds_t>(rand(2000)));
        }
        return check.NoError(how);
    };
    // A seek by id: an equal seek lands on that id, a greater-or-equal one at or past it; a
    // few steps follow.
    auto seekId = [&] {
        std::int32_t id = Base(rand(kWriters)) + rand(kIdsPerWriter);
        const std::int32_t wanted = id;
        const bool equal = rand(2) == 0;
        if (!(equal ? db.GetEqual(0, &id, nullptr, 0) : db.GetGreaterEqual(0, &id, nullptr, 0)))
            return check.NoError("seek by id");
        if (!check.Record("seek by id"))
            return false;
        if (equal ? check.lastId != wanted : check.lastId < wanted)
            return check.Fail("seek by id", "asked for " + std::to_string(wanted) + ", landed on " +
                                                std::to_string(check.lastId));
        for (int i = rand(6); i > 0 && db.GetNext(0, nullptr, 0); --i)
            if (!check.Record("step after a seek by id"))
                return false;
        return true;
    };
    // A seek by name lands on a record of that name (letter case aside); the steps along its
    // duplicate chain stay on it until the chain ends.
    auto seekName = [&] {
        std::string name = NameOf(rng());
        if (!db.GetEqual(1, name.data(), nullptr, 0))
            return check.NoError("seek by name");
        for (int i = 0; i < 30; ++i) {
            if (!check.Record("seek by name"))
                return false;
            if (Folded(check.lastName) != Folded(name)) {
                if (i == 0)
                    return check.Fail("seek by name", "asked for " + name + ", landed on " + check.lastName);
                break;   // past the chain
            }
            if (rand(10) == 0)
                usleep(static_cast<useconds_t>(rand(2000)));
            if (!db.GetNext(1, nullptr, 0))
                break;
        }
        return true;
    };
    while (!board->stop.load()) {
        bool ok = true;
        switch (rand(6)) {
        case 0: ok = walk(0, true, "walk of key 0"); break;
        case 1: ok = walk(0, false, "walk of key 0 backward"); break;
        case 2: ok = walk(1, true, "walk of key 1"); break;
        case 3: ok = walk(1, false, "walk of key 1 backward"); break;
        case 4:
            for (int i = 0; i < 50 && ok; ++i)
                ok = seekId();
            break;
        default:
            for (int i = 0; i < 20 && ok; ++i)
                ok = seekName();
            break;
        }
        board->seeks.fetch_add(1);
        if (!ok)
            _exit(1);
    }
    _exit(0);
}

double Seconds()
{
    const char *v = std::getenv("KELD_STRESS_SECONDS");
    return v ? std::atof(v) : 2.0;
}

class SharedReaders : public TempDirTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        path_ = Path("readers.tvx");
        MakeTable(path_, GetParam());
        void *mem = mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mem, MAP_FAILED);
        board_ = new (mem) Board{};
    }
    void TearDown() override
    {
        munmap(board_, sizeof(Board));
        TempDirTest::TearDown();
    }

    pid_t Start(void (*body)(const std::string &, int, unsigned, Board *), int n, unsigned seed)
    {
        const pid_t pid = fork();
        if (pid == 0)
            body(path_, n, seed, board_);
        return pid;
    }

    std::string path_;
    Board *board_ = nullptr;
};

TEST_P(SharedReaders, SeeEveryOtherProcesssChangeWhole)
{
    std::mt19937 rng(GetParam() ? 11 : 12);
    pid_t writers[kWriters], readers[kReaders];
    unsigned seed = 100;
    for (int w = 0; w < kWriters; ++w)
        writers[w] = Start(Writer, w, seed++);
    for (int r = 0; r < kReaders; ++r)
        readers[r] = Start(Reader, r, seed++);

    // A writer killed at a random instant every few tens of milliseconds, and started again,
    // for the time asked and until the processes did a least amount of work (a loaded machine
    // may need longer), a minute more at most.
    int kills = 0;
    const auto start = std::chrono::steady_clock::now();
    auto going = [&] {
        const auto now = std::chrono::steady_clock::now();
        const bool enough = board_->changes.load() >= kLeastChanges && board_->records.load() >= kLeastRecords;
        return now < start + std::chrono::duration<double>(Seconds()) ||
               (!enough && now < start + std::chrono::duration<double>(Seconds() + 60));
    };
    while (going() && !board_->failed.load()) {
        usleep(static_cast<useconds_t>(10000 + rng() % 60000));
        const int w = static_cast<int>(rng() % kWriters);
        kill(writers[w], SIGKILL);
        waitpid(writers[w], nullptr, 0);
        ++kills;
        writers[w] = Start(Writer, w, seed++);
    }
    board_->stop = true;
    for (pid_t pid : writers)
        waitpid(pid, nullptr, 0);
    for (int r = 0; r < kReaders; ++r) {
        int status = 0;
        waitpid(readers[r], &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << "reader " << r << " ended with status " << status;
    }
    ASSERT_EQ(board_->failed.load(), 0) << board_->problem;
    std::printf("%d kills, %llu changes, %llu records checked, %llu reader rounds\n", kills,
                static_cast<unsigned long long>(board_->changes.load()),
                static_cast<unsigned long long>(board_->records.load()),
                static_cast<unsigned long long>(board_->seeks.load()));
    EXPECT_GE(board_->changes.load(), kLeastChanges);
    EXPECT_GE(board_->records.load(), kLeastRecords);

    // The table: whole, both keys alike.
    CKeld db;
    ASSERT_TRUE(db.OpenDB(path_.c_str(), kOpenShared)) << db.GetErrMsg();
    std::multiset<std::int32_t> byId, byName;
    for (bool more = db.GetFirst(0, nullptr, 0); more; more = db.GetNext(0, nullptr, 0)) {
        std::int32_t id = 0;
        db.GetField(&id, kId);
        byId.insert(id);
    }
    for (bool more = db.GetFirst(1, nullptr, 0); more; more = db.GetNext(1, nullptr, 0)) {
        std::int32_t id = 0;
        db.GetField(&id, kId);
        byName.insert(id);
    }
    EXPECT_EQ(byId, byName);
    EXPECT_EQ(db.GetRecordNum(), static_cast<int>(byId.size()));
    db.CloseDB();
    ExpectTvxcheckClean(path_);
}

INSTANTIATE_TEST_SUITE_P(BothStorageModes, SharedReaders, ::testing::Bool(),
                         [](const auto &info) { return std::string(info.param ? "Trimmed" : "Fixed"); });

} // namespace
