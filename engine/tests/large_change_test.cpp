// A change larger than the memory the journal may keep: a write batch that overwrites some
// megabytes of a table (new blobs written over freed blocks, in small appends that stay in the
// kept pages). The journal holds at most its budget of saved bytes in memory, the rest going to
// its file early; a process killed part way, before or after the table's pages began to go
// out, leaves a table that the next opening puts back byte for byte.

#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

#include "../src/journal.h"
#include "keld_test_support.h"

struct KeldFaultTestPeer {
    static const keld::Journal *Journal(const CKeld &db) { return db.m_journal.get(); }
};

using namespace keldtest;

namespace {

constexpr int kBlobs = 12;
constexpr int kBlobSize = 1 << 20;
constexpr int kPiece = 4096;
constexpr std::size_t kBudget = 1 << 20;

class LargeChange : public TempDirTest {
protected:
    // The base table: a few records kept, and kBlobs records whose 1 MiB blobs were freed again.
    void SetUp() override
    {
        TempDirTest::SetUp();
        path = Path("big.tvx");
        CKeld db;
        ASSERT_TRUE(db.CreateField("id", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateField("blob", FIELD_BINARY, 0));
        ASSERT_TRUE(db.CreateKey("id", KEY_UNIQUE, 0, 0, 0, 0));
        ASSERT_TRUE(db.CreateDB(path.c_str(), ""));
        const Bytes blob = PatternBytes(kBlobSize, 1);
        for (int id = 0; id < kBlobs + 3; ++id) {
            if (id < kBlobs) {
                ASSERT_TRUE(db.AppendChunk(const_cast<unsigned char *>(blob.data()), kBlobSize, 1));
            }
            ASSERT_TRUE(db.SetFieldStr(std::to_string(id).c_str(), 0) && db.Insert(nullptr, 0)) << db.GetErrMsg();
        }
        for (int id = 0; id < kBlobs; ++id) {
            ASSERT_TRUE(db.GetEqual(0, &id, nullptr, 0));
            ASSERT_TRUE(db.Delete());
        }
        db.CloseDB();
        base = ReadBytes(path);
        ASSERT_GT(base.size(), static_cast<std::size_t>(kBlobs) * kBlobSize);
    }

    // In one batch: new records with new blobs, appended a piece at a time (they take the freed
    // blocks), until stopAfter bytes were appended; then the batch ends (stopAfter < 0: all).
    static void Overwrite(CKeld &db, std::int64_t stopAfter, const std::function<void()> &atStop)
    {
        CKeldWriteBatch batch(db);
        std::int64_t appended = 0;
        for (int r = 0; r < kBlobs; ++r) {
            const Bytes blob = PatternBytes(kBlobSize, 100 + static_cast<unsigned>(r));
            for (int at = 0; at < kBlobSize; at += kPiece) {
                ASSERT_TRUE(db.AppendChunk(const_cast<unsigned char *>(blob.data() + at), kPiece, 1));
                appended += kPiece;
                if (appended == stopAfter)
                    atStop();
            }
            const int id = 100 + r;
            ASSERT_TRUE(db.SetFieldStr(std::to_string(id).c_str(), 0) && db.Insert(nullptr, 0)) << db.GetErrMsg();
        }
        batch.Finish();
    }

    std::string path;
    Bytes base;
};

TEST_F(LargeChange, KeepsTheJournalsMemoryBoundedAndTheTableWhole)
{
    {
        CKeld db;
        ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared)) << db.GetErrMsg();
        Overwrite(db, -1, [] {});
        const keld::Journal *journal = KeldFaultTestPeer::Journal(db);
        ASSERT_NE(journal, nullptr);
        // The budget, and one write's saved bytes with their entries' heads past it.
        EXPECT_LE(journal->PendingPeak(), kBudget + 2 * kPiece);
        EXPECT_GT(journal->PendingPeak(), kBudget / 2) << "the batch saved less than the test means";
        db.CloseDB();
    }
    CKeld db;
    ASSERT_TRUE(db.OpenDB(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
    EXPECT_EQ(db.GetRecordNum(), kBlobs + 3);
    for (const int id : {100, 100 + kBlobs - 1}) {
        ASSERT_TRUE(db.GetEqual(0, const_cast<int *>(&id), nullptr, 0));
        Bytes blob(kBlobSize);
        ASSERT_EQ(db.GetChunkSize(1), kBlobSize);
        ASSERT_TRUE(db.GotoChunkPos(1) && db.GetChunk(blob.data(), kBlobSize, 1));
        EXPECT_EQ(blob, PatternBytes(kBlobSize, 100 + static_cast<unsigned>(id - 100)));
    }
    db.CloseDB();
    ExpectTvxcheckClean(path);
}

// Killed with the journal gone out early but no page of the table yet, and killed after the
// kept pages overflowed into the table: the next opening puts the table back as it was.
TEST_F(LargeChange, KilledPartWayRollsBackWhole)
{
    struct Case {
        std::int64_t killAfter;
        bool tableTouched;   // the table's pages had begun to go out
    };
    for (const Case c : {Case{3 * kBudget, false}, Case{10 << 20, true}}) {
        SCOPED_TRACE(c.killAfter);
        WriteBytes(path, base);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CKeld db;
            if (!db.OpenDB(path.c_str(), kOpenShared))
                _exit(10);
            Overwrite(db, c.killAfter, [] { raise(SIGKILL); });
            _exit(11);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        EXPECT_EQ(ReadBytes(path) != base, c.tableTouched);
        EXPECT_GT(std::filesystem::file_size(path + "-journal"), 2 * kBudget) << "the saved bytes stayed in memory";
        {
            CKeld db;
            ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared)) << db.GetErrMsg();
            EXPECT_EQ(db.GetRecordNum(), 3);
            db.CloseDB();
        }
        EXPECT_TRUE(ReadBytes(path) == base) << "the table differs from before the batch";
        ExpectTvxcheckClean(path);
    }
}

} // namespace
