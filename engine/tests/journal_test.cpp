// The rollback journal and the sharing of a table, seen from outside: a change a dead process
// left half-made is put back by the next opening (and refused by an opening that cannot write),
// also when the process dies while the opening waits for its lock; the journal file is gone
// once nobody has the table open, a compaction killed half-way leaves its source alone and no
// table at its target, one object's changes on a shared table are seen by another's next call,
// OpenDB refuses a file whose free lists reach live items or whose keys disagree, and a journal
// is trusted only when every check passes (below).

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "journal_fixture.h"
#include "journal_format.h"

struct KeldFaultTestPeer {
    static CFile &File(CKeld &db) { return db.m_file; }
};

using namespace keldtest;

namespace {

constexpr int kRootPos = 15252, kRecordCount = 36, kFreeDupHead = 15376, kFreeChunkHead = 15452;

using Journal = JournalTable;

// A process that dies inside a change: changes on a table opened exclusively run until Flush,
// so inserts without one leave the change live when the process ends without closing. The
// change is held in the kept pages until they need the room: this one outgrows them, so part
// of it reaches the table (after the journal that restores it).
TEST_F(Journal, AHalfMadeChangeIsPutBackByTheNextOpeningAndRefusedByOneThatCannotWrite)
{
    const Bytes before = ReadBytes(path_);
    ASSERT_NO_FATAL_FAILURE(DieInsideAChange(60000));
    ASSERT_TRUE(ReadBytes(path_) != before);
    ASSERT_TRUE(std::filesystem::exists(JournalPath()));

    {
        CKeld reader;
        EXPECT_FALSE(reader.OpenDB(path_.c_str(), CFile::modeRead | CFile::shareDenyNone));
        EXPECT_STREQ(reader.GetErrMsg(),
                     "the table was left in the middle of a change; open it for reading and writing to put it back");
        EXPECT_FALSE(reader.IsDBOpen());
    }
    EXPECT_TRUE(ReadBytes(path_) != before);

    {
        CKeld db;
        ASSERT_TRUE(db.OpenDB(path_.c_str(), kOpenShared)) << db.GetErrMsg();
        EXPECT_EQ(db.GetRecordNum(), 300);
    }
    EXPECT_TRUE(ReadBytes(path_) == before);
    EXPECT_FALSE(std::filesystem::exists(JournalPath()));
    ExpectTvxcheckClean(path_);
}

// A change that fits the kept pages reaches neither the table nor the journal before its end:
// a death leaves the table's bytes as they were and nothing to put back.
TEST_F(Journal, ADeathBeforeAChangeEndsLeavesTheTableAsItWas)
{
    const Bytes before = ReadBytes(path_);
    ASSERT_NO_FATAL_FAILURE(DieInsideAChange(500));
    EXPECT_TRUE(ReadBytes(path_) == before);
    CKeld reader;
    ASSERT_TRUE(reader.OpenDB(path_.c_str(), CFile::modeRead | CFile::shareDenyNone)) << reader.GetErrMsg();
    EXPECT_EQ(reader.GetRecordNum(), 300);
}

TEST_F(Journal, TheJournalFileGoesWithTheLastObjectOnTheTable)
{
    EXPECT_FALSE(std::filesystem::exists(JournalPath()));
    CKeld a(path_.c_str(), kOpenShared), b(path_.c_str(), kOpenShared);
    ASSERT_TRUE(a.IsDBOpen() && b.IsDBOpen());
    ASSERT_TRUE(Insert(a, 5000, "a", 10));
    a.CloseDB();
    EXPECT_TRUE(std::filesystem::exists(JournalPath()));   // b still has the table open
    b.CloseDB();
    EXPECT_FALSE(std::filesystem::exists(JournalPath()));
}

// Two objects on one table opened shared stand for two processes: each sees the other's
// changes at its next call, and their changes do not overwrite each other's.
TEST_F(Journal, EachObjectOnASharedTableSeesTheOthersChanges)
{
    CKeld a(path_.c_str(), kOpenShared), b(path_.c_str(), kOpenShared);
    ASSERT_TRUE(a.IsDBOpen() && b.IsDBOpen());
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(Insert(i % 2 ? a : b, 2000 + i, "both " + std::to_string(i % 7), i % 4 == 0 ? 900 : 0));
        EXPECT_EQ((i % 2 ? b : a).GetRecordNum(), 301 + i);
    }
    int id = 2001;
    ASSERT_TRUE(b.GetEqual(0, &id, nullptr, 0));   // a's record
    ASSERT_TRUE(b.SetFieldStr("renamed by b", 1));
    ASSERT_TRUE(b.Update(nullptr, 0));
    ASSERT_TRUE(a.GetEqual(0, &id, nullptr, 0));
    EXPECT_STREQ(a.GetFieldStr(1), "renamed by b");
    id = 2000;
    ASSERT_TRUE(a.GetEqual(0, &id, nullptr, 0));
    ASSERT_TRUE(a.Delete());
    EXPECT_FALSE(b.GetEqual(0, &id, nullptr, 0));
    {
        CKeldWriteBatch batch(a);
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(Insert(a, 3000 + i, "batch", 0));
        batch.Finish();
    }
    EXPECT_EQ(b.GetRecordNum(), 549);
    int seen = 0;
    for (bool more = b.GetFirst(1, nullptr, 0); more; more = b.GetNext(1, nullptr, 0))
        ++seen;
    EXPECT_EQ(seen, 549);
    a.CloseDB();
    b.CloseDB();
    ExpectTvxcheckClean(path_);
}

// The pages of one process are shared by its objects on a file: a change another object holds
// back in them must not show to a reader before it ends, or a dropped change would have been
// read. The reader waits for the change, then sees all of it.
TEST_F(Journal, AnotherObjectsUnfinishedBatchDoesNotShowToAReader)
{
    CKeld a(path_.c_str(), kOpenShared), b(path_.c_str(), kOpenShared);
    ASSERT_TRUE(a.IsDBOpen() && b.IsDBOpen());
    int id = 5;
    ASSERT_TRUE(b.GetEqual(0, &id, nullptr, 0));   // b's pages and nodes are warm
    auto batch = std::make_unique<CKeldWriteBatch>(a);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(Insert(a, 4000 + i, "held", 0));
    std::atomic<bool> sought{false};
    bool found = false;
    int count = 0;
    std::thread reader([&] {
        int want = 4020;
        found = b.GetEqual(0, &want, nullptr, 0);
        sought = true;
        count = b.GetRecordNum();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(sought.load()) << "the seek went past a change still held back";
    batch->Finish();
    batch.reset();
    reader.join();
    EXPECT_TRUE(found);
    EXPECT_EQ(count, 340);
    a.CloseDB();
    b.CloseDB();
    ExpectTvxcheckClean(path_);
}

// Whether some object waits for the change lock (byte 0) of the journal at journalPath, as
// /proc/locks tells it ("N: -> OFDLCK ADVISORY READ -1 dev:inode 0 0"); looks for up to five
// seconds.
bool SomeoneWaitsForTheChangeLock(const std::string &journalPath)
{
    struct stat st {};
    if (::stat(journalPath.c_str(), &st) != 0)
        return false;
    const std::string lock = ":" + std::to_string(st.st_ino) + " 0 0";
    for (int look = 0; look < 5000; ++look) {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);)
            if (line.find(" -> OFDLCK ") != std::string::npos && line.size() > lock.size() &&
                line.compare(line.size() - lock.size(), lock.size(), lock) == 0)
                return true;
        usleep(1000);
    }
    return false;
}

// A process dies in the middle of its change of a shared table while another opens the table
// and waits for the lock: the opening must put the change back, or refuse the table as left in
// the middle of a change when it cannot write, and never read the half-made bytes (the half
// reached here calls a chain record both free and live, which the opening's look at the table
// would refuse as damage). The dying process holds the lock for a batch until the opening waits
// for it, then makes its change, which outgrows the kept pages so part of it reaches the table:
// the record inserted first takes the free chain record a delete left, and the header that
// names it still free stays for the batch's end.
class DeathWhileOpening : public Journal {
protected:
    void SetUp() override
    {
        Journal::SetUp();
        {
            CKeld db(path_.c_str(), kOpenShared);
            int id = 3;   // named "same": its chain record goes to the free list
            ASSERT_TRUE(db.GetEqual(0, &id, nullptr, 0) && db.Delete());
        }
        before_ = ReadBytes(path_);
        ASSERT_GE(I32At(before_, kFreeDupHead), 0);
    }

    // What an opening with flags that waited for the dying change's lock found.
    struct Opening {
        bool opened = false;
        std::string error;
        int records = -1;
    };

    // Runs the dying process and, once it holds the lock, the opening in a thread of this one.
    void OpenWhileAChangeDies(int flags, Opening &got)
    {
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            CKeld db;
            if (!db.OpenDB(path_.c_str(), kOpenShared))
                _exit(2);
            CKeldWriteBatch batch(db);
            char c = 'L';
            if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1)
                _exit(3);
            if (!Insert(db, 5000, "same", 0))
                _exit(4);
            for (int i = 5001; i < 5200; ++i)
                if (!Insert(db, i, "late", 60000))
                    _exit(5);
            _exit(0);   // inside the batch: no Finish, no CloseDB
        }
        char c = 0;
        const bool locked = read(ready[0], &c, 1) == 1;
        std::thread opener([&] {
            CKeld db;
            got.opened = db.OpenDB(path_.c_str(), flags);
            got.error = db.GetErrMsg();
            got.records = db.GetRecordNum();
        });
        const bool waits = locked && SomeoneWaitsForTheChangeLock(JournalPath());
        c = 'G';
        const bool told = write(go[1], &c, 1) == 1;
        int status = 0;
        waitpid(pid, &status, 0);
        opener.join();
        for (const int fd : {ready[0], ready[1], go[0], go[1]})
            close(fd);
        ASSERT_TRUE(locked && told);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(waits) << "the opening was not seen waiting for the lock";
    }

    Bytes before_;
};

TEST_F(DeathWhileOpening, AnOpeningThatCanWritePutsTheChangeBack)
{
    Opening got;
    ASSERT_NO_FATAL_FAILURE(OpenWhileAChangeDies(kOpenShared, got));
    EXPECT_TRUE(got.opened) << got.error;
    EXPECT_EQ(got.records, 299);
    EXPECT_TRUE(ReadBytes(path_) == before_);
    EXPECT_FALSE(std::filesystem::exists(JournalPath()));
    ExpectTvxcheckClean(path_);
}

TEST_F(DeathWhileOpening, AnOpeningThatCannotWriteRefusesTheTableAsLeftInAChange)
{
    Opening got;
    ASSERT_NO_FATAL_FAILURE(OpenWhileAChangeDies(CFile::modeRead | CFile::shareDenyNone, got));
    EXPECT_FALSE(got.opened);
    EXPECT_EQ(got.error, "the table was left in the middle of a change; open it for reading and writing to put it back");
    ASSERT_TRUE(std::filesystem::exists(JournalPath()));
    CKeld db;
    ASSERT_TRUE(db.OpenDB(path_.c_str(), kOpenShared)) << db.GetErrMsg();
    EXPECT_EQ(db.GetRecordNum(), 299);
    db.CloseDB();
    EXPECT_TRUE(ReadBytes(path_) == before_);
}

TEST_F(Journal, AKilledCompactionLeavesItsSourceAloneAndNoTableAtItsTarget)
{
    {
        CKeld db(path_.c_str(), kOpenShared);
        CKeldWriteBatch batch(db);
        for (int i = 0; i < 20000; ++i)
            ASSERT_TRUE(Insert(db, 10000 + i, "bulk " + std::to_string(i % 100), i % 50 == 0 ? 2000 : 0));
        batch.Finish();
    }
    const Bytes source = ReadBytes(path_);
    const std::string target = Path("copy.tvx");
    int opened = 0, refused = 0;
    for (int round = 0; round < 6; ++round) {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(CompactDB(path_.c_str(), target.c_str()) ? 0 : 1);
        usleep(static_cast<useconds_t>(round * 15000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(ReadBytes(path_) == source) << round;
        CKeld t;
        if (t.OpenDB(target.c_str(), kOpenShared)) {
            ++opened;
            EXPECT_EQ(t.GetRecordNum(), 20300) << round;
            t.CloseDB();
            ExpectTvxcheckClean(target);
        } else {
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);   // some kill came in the middle
    ExpectTvxcheckClean(path_);
}

struct Damage {
    const char *what;
    void (*apply)(Bytes &b);
};

std::int32_t FindTag(const Bytes &b)
{
    static const char tag[] = "fDUPKEY";
    for (std::size_t i = kHeaderSize; i + 8 <= b.size(); ++i)
        if (std::memcmp(b.data() + i, tag, 8) == 0)
            return static_cast<std::int32_t>(i);
    return -1;
}

TEST_F(Journal, OpenRefusesFreeListsThatReachLiveItemsAndKeysThatDisagree)
{
    const Damage damages[] = {
        {"the free chain-record list starts at a live chain record",
         [](Bytes &b) { PutI32(b, kFreeDupHead, FindTag(b)); }},
        {"key 1 is empty while key 0 is not", [](Bytes &b) { PutI32(b, kRootPos + 4, -1); }},
        {"records counted with both keys empty",
         [](Bytes &b) {
             PutI32(b, kRootPos, -1);
             PutI32(b, kRootPos + 4, -1);
             PutI32(b, kRecordCount, 3);
         }},
        {"a free blob block reaching past the end",
         [](Bytes &b) {
             const auto at = static_cast<std::int32_t>(b.size() - 8);
             PutI32(b, at, -1);
             PutI32(b, at + 4, 4096);
             PutI32(b, kFreeChunkHead, at);
         }},
    };
    const Bytes original = ReadBytes(path_);
    ASSERT_GT(FindTag(original), 0);
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.what);
        Bytes b = original;
        d.apply(b);
        WriteBytes(path_, b);
        CKeld db;
        EXPECT_FALSE(db.OpenDB(path_.c_str(), kOpenShared));
        EXPECT_STREQ(db.GetErrMsg(), "file can't be  opened!");
        EXPECT_FALSE(db.IsDBOpen());
        EXPECT_TRUE(ReadBytes(path_) == b);
    }
    WriteBytes(path_, original);
    CKeld db;
    EXPECT_TRUE(db.OpenDB(path_.c_str(), kOpenShared)) << db.GetErrMsg();
}

// ---- a journal is trusted only when every check passes ----------------------------------------
//
// A change is left half-made for real (a Flush whose second run of pages the file refuses: the
// journal is live, part of the change is in the table); then its journal is forged, cut,
// garbled or mixed with another change's, and the table opened: it is either put back byte for
// byte as before the change, or refused with the damaged-journal text and both files left
// exactly as they were. An empty or finished journal is ignored; tvxcheck tells a live journal
// as a change left half-made and how to put it back, and a damaged one as damaged.

constexpr char kDamaged[] = "the journal beside the table is damaged (";

// Passes the table's writes on to its journal, and refuses every run of pages after the
// first to reach the file: the change is then left half-made, as a death part way leaves it.
class SecondRunRefused final : public CFileWriteHook {
public:
    explicit SecondRunRefused(CKeld &db) : m_file(KeldFaultTestPeer::File(db)), m_inner(m_file.GetWriteHook())
    {
        m_file.SetWriteHook(this);
    }
    void BeforeWrite(CFile &file, std::int64_t pos, unsigned count, const void *bytes) override
    {
        m_inner->BeforeWrite(file, pos, count, bytes);
    }
    // The journal is not asked again after the first run (it may be gone by then).
    int BeforeFileWrite() override { return m_runs++ > 0 ? EIO : m_inner->BeforeFileWrite(); }

private:
    CFile &m_file;
    CFileWriteHook *m_inner;
    int m_runs = 0;
};

// A table left in the middle of a change: its bytes then, and its journal's.
struct HalfMade {
    Bytes table, journal;
};

// Lets the process map at most growth bytes more than it has mapped now (an allocation past
// that fails), whatever its sanitizers reserved.
void LimitAddressSpaceGrowth(std::size_t growth)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    rlim_t now = 0;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            now = static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
    ASSERT_GT(now, 0u);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
    limit.rlim_cur = std::min(limit.rlim_max, now + growth);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
}

class JournalChecks : public Journal {
protected:
    void SetUp() override
    {
        Journal::SetUp();
        before_ = ReadBytes(path_);
        ASSERT_NO_FATAL_FAILURE(first_ = LeaveHalfMade());
        ASSERT_NO_FATAL_FAILURE(second_ = LeaveHalfMade());
    }

    // The same change each time, from the table as before it: a record deleted near the start,
    // one renamed in the middle, one inserted at the end; its Flush gets one run of pages out.
    HalfMade LeaveHalfMade()
    {
        WriteBytes(path_, before_);
        std::filesystem::remove(JournalPath());
        HalfMade made;
        {
            CKeld db;
            EXPECT_TRUE(db.OpenDB(path_.c_str(), kOpenExclusive)) << db.GetErrMsg();
            SecondRunRefused hook(db);
            int id = 3;
            EXPECT_TRUE(db.GetEqual(0, &id, nullptr, 0) && db.Delete());
            id = 150;
            EXPECT_TRUE(db.GetEqual(0, &id, nullptr, 0) && db.SetFieldStr("renamed", 1) && db.Update(nullptr, 0));
            EXPECT_TRUE(Insert(db, 1000, "late", 5000));
            EXPECT_THROW(db.Flush(), CFileException);
            made.table = ReadBytes(path_);
            made.journal = ReadBytes(JournalPath());
            try {
                db.CloseDB();   // refused too: nothing more reaches the table
            } catch (const CFileException &) {
            }
        }
        EXPECT_NE(made.table, before_) << "no page of the change reached the table";
        EXPECT_EQ(Header(made.journal).kind, keld::jnl::Kind::live);
        return made;
    }

    static keld::jnl::Verdict Header(const Bytes &journal)
    {
        return keld::jnl::InspectHeader(journal.data(), std::min(journal.size(), keld::jnl::kHeaderSize));
    }

    // The journal's header with h in its place, the checksum made to fit.
    static Bytes WithHeader(Bytes journal, const keld::jnl::Header &h)
    {
        keld::jnl::EncodeHeader(h, journal.data());
        return journal;
    }

    // The first change's journal with one more saved range after its own, at place, of size
    // bytes, counted in the header; the file holds held of its bytes (its checksum right when
    // that is all of them) and ends, as a journal does, no shorter than a page. The header
    // says the table was oldLength bytes long (when given).
    Bytes WithRangeAfter(std::int64_t place, std::uint32_t size, std::size_t held, std::int64_t oldLength = -1) const
    {
        keld::jnl::Header h = Header(first_.journal).header;
        if (oldLength >= 0)
            h.oldLength = oldLength;
        Bytes journal(first_.journal.begin(), first_.journal.begin() + h.end);
        const Bytes bytes = PatternBytes(held, 5);
        unsigned char head[keld::jnl::kRangeHead];
        keld::jnl::EncodeRangeHead(head, h.salt, place, bytes.data(), static_cast<std::uint32_t>(held));
        journal.insert(journal.end(), head, head + sizeof head);
        PutI32(journal, static_cast<std::size_t>(h.end) + 8, static_cast<std::int32_t>(size));
        journal.insert(journal.end(), bytes.begin(), bytes.end());
        ++h.ranges;
        h.end = static_cast<std::int64_t>(journal.size());
        journal.resize(std::max<std::size_t>(journal.size(), keld::jnl::kPage), 0);
        return WithHeader(journal, h);
    }

    // Lays the half-made table beside journal and opens it with flags (opened tells whether it
    // opened): opened, the table must be exactly as before the change; refused, both files
    // exactly as they were, and the text (lastError_) says why.
    ::testing::AssertionResult OpenBeside(const Bytes &journal, bool &opened, int flags = kOpenShared)
    {
        const Bytes &half = first_.table;
        WriteBytes(path_, half);
        WriteBytes(JournalPath(), journal);
        CKeld db;
        opened = db.OpenDB(path_.c_str(), flags);
        const std::string error = db.GetErrMsg();
        db.CloseDB();
        if (opened) {
            if (ReadBytes(path_) != before_)
                return ::testing::AssertionFailure() << "opened, but the table is not as before the change";
            return ::testing::AssertionSuccess();
        }
        if (ReadBytes(path_) != half || ReadBytes(JournalPath()) != journal)
            return ::testing::AssertionFailure() << "refused (" << error << "), but a file changed";
        if (error.empty())
            return ::testing::AssertionFailure() << "refused without a text";
        lastError_ = error;
        return ::testing::AssertionSuccess();
    }

    Bytes before_;
    HalfMade first_, second_;
    std::string lastError_;
};

TEST_F(JournalChecks, AWholeJournalPutsTheTableBackAndGoes)
{
    bool opened = false;
    ASSERT_TRUE(OpenBeside(first_.journal, opened));
    EXPECT_TRUE(opened) << lastError_;
    EXPECT_FALSE(std::filesystem::exists(JournalPath()));
    ExpectTvxcheckClean(path_);
}

// Each journal below comes from a half-made change, and none may be applied.
TEST_F(JournalChecks, AJournalThatFailsACheckIsNeverApplied)
{
    const keld::jnl::Header h = Header(first_.journal).header;
    auto oldLength = [&](std::int64_t length) {
        keld::jnl::Header forged = h;
        forged.oldLength = length;
        return WithHeader(first_.journal, forged);
    };
    const struct {
        const char *what;
        Bytes journal;
    } cases[] = {
        {"old length 2^40", oldLength(std::int64_t{1} << 40)},
        {"old length -1", oldLength(-1)},
        {"old length 0", oldLength(0)},
        {"old length 100", oldLength(100)},
        {"old length 2^40, the checksum left as it was",
         [&] {
             Bytes j = first_.journal;
             PutI32(j, 24, 0);
             PutI32(j, 28, 256);
             return j;
         }()},
        {"all garbage", PatternBytes(first_.journal.size(), 77)},
        {"garbage of 4,096 bytes", PatternBytes(4096, 78)},
        {"a header counting one range more",
         [&] {
             keld::jnl::Header more = h;
             ++more.ranges;
             return WithHeader(first_.journal, more);
         }()},
        // The same change made again under another salt: its ranges hold the same places,
        // sizes and bytes, but their checksums were seeded with the other change's salt.
        {"the ranges of an earlier change",
         [&] {
             EXPECT_EQ(first_.journal.size(), second_.journal.size());
             EXPECT_NE(Header(first_.journal).header.salt, Header(second_.journal).header.salt);
             Bytes j = second_.journal;
             std::copy(first_.journal.begin(), first_.journal.begin() + keld::jnl::kHeaderSize, j.begin());
             return j;
         }()},
        {"a byte of a saved range changed",
         [&] {
             Bytes j = first_.journal;
             j[keld::jnl::kHeaderSize + keld::jnl::kRangeHead + 1] ^= 0x20;
             return j;
         }()},
        // Whole ranges with right checksums after the change's own, which lie outside the
        // table: the ranges before them must not be written either.
        {"a last range at 2^63 - 16", WithRangeAfter(std::numeric_limits<std::int64_t>::max() - 15, 100, 100)},
        {"a last range at 2^63 - 1", WithRangeAfter(std::numeric_limits<std::int64_t>::max(), 1, 1)},
        {"a last range at -1", WithRangeAfter(-1, 100, 100)},
        {"a last range at -2^63", WithRangeAfter(std::numeric_limits<std::int64_t>::min(), 100, 100)},
        {"a last range ending a byte past the old length", WithRangeAfter(h.oldLength - 99, 100, 100)},
        {"a last range of 2^30 bytes, 100 of them in the journal",
         WithRangeAfter(0, keld::jnl::kMaxRange, 100, keld::jnl::kMaxOldLength)},
        {"a last range of 2^32 - 1 bytes", WithRangeAfter(0, 0xffffffffu, 100, keld::jnl::kMaxOldLength)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bool opened = true;
        ASSERT_TRUE(OpenBeside(c.journal, opened));
        EXPECT_FALSE(opened);
        EXPECT_EQ(lastError_.rfind(kDamaged, 0), 0u) << lastError_;
        const ToolResult r = RunTvxcheck(path_);
        EXPECT_NE(r.output.find("-journal, is damaged ("), std::string::npos) << r.output;
    }
}

// A range that says it is longer than the rest of the journal is refused before room for its
// bytes is taken: with the address space the process may still take limited to 256 MiB, the
// journal's checks and OpenDB refuse a page-long journal naming a range of 2^30 bytes inside
// the largest table.
TEST_F(JournalChecks, ARangeLongerThanTheJournalIsRefusedBeforeRoomIsTakenForIt)
{
    const Bytes journal = WithRangeAfter(0, keld::jnl::kMaxRange, 100, keld::jnl::kMaxOldLength);
    WriteBytes(path_, first_.table);
    WriteBytes(JournalPath(), journal);
    EXPECT_EXIT(
        {
            LimitAddressSpaceGrowth(std::size_t{256} << 20);
            const int fd = ::open(JournalPath().c_str(), O_RDONLY | O_CLOEXEC);
            const keld::jnl::Verdict v = keld::jnl::Inspect(fd);
            ::close(fd);
            CKeld db;
            const bool opened = db.OpenDB(path_.c_str(), kOpenShared);
            std::fprintf(stderr, "verdict %d (%s); opened %d (%s)\n", static_cast<int>(v.kind), v.why.c_str(),
                         opened, db.GetErrMsg());
            _exit(v.kind == keld::jnl::Kind::damaged && !opened ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadBytes(path_), first_.table);
    EXPECT_EQ(ReadBytes(JournalPath()), journal);
}

// A journal cut anywhere before the end of its counted ranges is refused; cut later (or not
// at all) it puts the table back. (A journal cut to nothing cannot be told from one a change
// had not begun to write, which is ignored: the cuts start at byte 10. Past the ranges the
// file holds the rest of the header's page, zeros: a few cuts there stand for all.)
TEST_F(JournalChecks, AJournalCutAtEveryTenthByteIsRefusedOrPutsTheTableBackWhole)
{
    const std::int64_t end = Header(first_.journal).header.end;
    ASSERT_GT(end, static_cast<std::int64_t>(keld::jnl::kHeaderSize));
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 10; cut <= first_.journal.size() && cut < static_cast<std::size_t>(end) + 100; cut += 10)
        cuts.push_back(cut);
    cuts.push_back(first_.journal.size());
    for (const std::size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Bytes journal(first_.journal.begin(), first_.journal.begin() + static_cast<std::ptrdiff_t>(cut));
        bool opened = false;
        ASSERT_TRUE(OpenBeside(journal, opened));
        EXPECT_EQ(opened, static_cast<std::int64_t>(cut) >= end) << lastError_;
    }
}

// A reader that cannot put a change back is told why; a damaged journal is told as damaged,
// also to one that could write.
TEST_F(JournalChecks, TheRefusalSaysWhichIsWrong)
{
    bool opened = true;
    ASSERT_TRUE(OpenBeside(first_.journal, opened, static_cast<int>(CFile::modeRead | CFile::shareDenyNone)));
    EXPECT_FALSE(opened);
    EXPECT_EQ(lastError_, "the table was left in the middle of a change; open it for reading and writing to put it back");
    // Cut inside its last counted range.
    const Bytes cut(first_.journal.begin(), first_.journal.begin() + (Header(first_.journal).header.end - 1));
    for (const int flags : {static_cast<int>(CFile::modeRead | CFile::shareDenyNone), kOpenShared, kOpenExclusive}) {
        ASSERT_TRUE(OpenBeside(cut, opened, flags));
        EXPECT_FALSE(opened);
        EXPECT_EQ(lastError_.rfind(kDamaged, 0), 0u) << lastError_;
    }
    // CreateDB over the table keeps both files too.
    WriteBytes(path_, first_.table);
    WriteBytes(JournalPath(), cut);
    CKeld db;
    ASSERT_TRUE(db.CreateField("x", FIELD_INT, 0));
    ASSERT_TRUE(db.CreateKey("x", KEY_UNIQUE, 0, 0, 0, 0));
    EXPECT_FALSE(db.CreateDB(path_.c_str(), ""));
    EXPECT_EQ(std::string(db.GetErrMsg()).rfind(kDamaged, 0), 0u) << db.GetErrMsg();
    EXPECT_EQ(ReadBytes(path_), first_.table);
    EXPECT_EQ(ReadBytes(JournalPath()), cut);
}

// Journals with nothing to put back: none ever written, one a change had not begun to write,
// one whose change ended (its ranges left behind), and a finished one of the earlier layout.
// The table opens as it is; the next change writes the journal anew.
TEST_F(JournalChecks, AnEmptyOrFinishedJournalIsIgnored)
{
    keld::jnl::Header finished = Header(first_.journal).header;
    finished.live = 0;
    Bytes older(32, 0);
    std::memcpy(older.data(), "KeldJnl1", 8);
    PutI32(older, 8, 41);
    const Bytes journals[] = {Bytes{}, Bytes(4096, 0), WithHeader(first_.journal, finished), older};
    for (const Bytes &journal : journals) {
        SCOPED_TRACE(journal.size());
        WriteBytes(path_, before_);
        WriteBytes(JournalPath(), journal);
        CKeld db;
        ASSERT_TRUE(db.OpenDB(path_.c_str(), kOpenShared)) << db.GetErrMsg();
        EXPECT_EQ(ReadBytes(path_), before_);
        ASSERT_TRUE(Insert(db, 2000, "after", 100));
        EXPECT_EQ(Header(ReadBytes(JournalPath())).kind, keld::jnl::Kind::finished);
        db.CloseDB();
        EXPECT_FALSE(std::filesystem::exists(JournalPath()));
        ExpectTvxcheckClean(path_);
    }
}

TEST_F(JournalChecks, AnEarlierVersionsLiveJournalIsLeftForThatVersion)
{
    Bytes older(4096 + 100, 0);
    std::memcpy(older.data(), "KeldJnl1", 8);
    PutI32(older, 16, 1);
    PutI32(older, 24, static_cast<std::int32_t>(before_.size()));
    bool opened = true;
    ASSERT_TRUE(OpenBeside(older, opened));
    EXPECT_FALSE(opened);
    EXPECT_NE(lastError_.find("earlier version of the engine"), std::string::npos) << lastError_;
    const ToolResult r = RunTvxcheck(path_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("earlier version of the engine"), std::string::npos) << r.output;
}

// tvxcheck tells a live journal as a change left half-made, with how to put it back, and
// nothing else; a damaged one as damaged, followed by the table's checks: its faults, or
// "sound".
TEST_F(JournalChecks, TvxcheckTellsAHalfMadeChangeAndADamagedJournal)
{
    WriteBytes(path_, first_.table);
    WriteBytes(JournalPath(), first_.journal);
    ToolResult r = RunTvxcheck(path_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(path_ + ": a change was left half-made"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Open the table for reading and writing"), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;

    WriteBytes(JournalPath(), PatternBytes(300, 3));
    r = RunTvxcheck(path_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("-journal, is damaged ("), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(": sound"), std::string::npos) << r.output;

    // Beside the table as it was before the change: the journal's line, then the table's verdict.
    WriteBytes(path_, before_);
    r = RunTvxcheck(path_);
    EXPECT_EQ(r.status, 1);
    const std::string ending = "the table as it is:\n" + path_ + ": sound\n";
    EXPECT_TRUE(r.output.size() > ending.size() &&
                r.output.compare(r.output.size() - ending.size(), ending.size(), ending) == 0)
        << r.output;

    WriteBytes(path_, before_);
    WriteBytes(JournalPath(), Bytes(4096, 0));
    ExpectTvxcheckClean(path_);
}

} // namespace
