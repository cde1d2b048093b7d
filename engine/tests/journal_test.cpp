// The rollback journal and the sharing of a table, seen from outside: a change a dead process
// left half-made is put back by the next opening (and refused by an opening that cannot write),
// the journal file is gone once nobody has the table open, a compaction killed half-way leaves
// its source alone and no table at its target, one object's changes on a shared table are seen
// by another's next call, and OpenDB refuses a file whose free lists reach live items or whose
// keys disagree.

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>

#include "keld_test_support.h"

using namespace keldtest;

namespace {

constexpr int kRootPos = 15252, kRecordCount = 36, kFreeDupHead = 15376, kFreeChunkHead = 15452;
constexpr int kOpenExclusive = CFile::modeReadWrite | CFile::shareExclusive;

class Journal : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        path_ = Path("t.tvx");
        CKeld db;
        ASSERT_TRUE(db.CreateField("id", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateField("name", FIELD_STRING, 20));
        ASSERT_TRUE(db.CreateField("blob", FIELD_BINARY, 0));
        ASSERT_TRUE(db.CreateKey("id", KEY_UNIQUE, 0, 0, 0, 0));
        ASSERT_TRUE(db.CreateKey("name", KEY_DUPLICATE, 1, CASE_IGNORE, 0, 0));
        ASSERT_TRUE(db.CreateDB(path_.c_str(), "journal"));
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(Insert(db, i, i % 3 == 0 ? "same" : "name " + std::to_string(i), i % 5 == 0 ? 3000 : 0));
    }

    static bool Insert(CKeld &db, int id, const std::string &name, int blobSize)
    {
        const Bytes blob = PatternBytes(static_cast<std::size_t>(blobSize), static_cast<unsigned>(id));
        return db.SetField(&id, 0) && db.SetFieldStr(name.c_str(), 1) &&
               db.AppendChunk(const_cast<unsigned char *>(blob.data()), blobSize, 2) && db.Insert(nullptr, 0);
    }

    std::string JournalPath() const { return path_ + "-journal"; }

    // A child process opens the table exclusively, inserts 200 records with blobs of blobSize
    // bytes and deletes one, and ends without Flush or CloseDB.
    void DieInsideAChange(int blobSize)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            CKeld db;
            if (!db.OpenDB(path_.c_str(), kOpenExclusive))
                _exit(2);
            for (int i = 1000; i < 1200; ++i)
                if (!Insert(db, i, "late", blobSize))
                    _exit(3);
            int id = 7;
            if (!db.GetEqual(0, &id, nullptr, 0) || !db.Delete())
                _exit(4);
            _exit(0);   // no Flush, no CloseDB
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    std::string path_;
};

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

} // namespace
