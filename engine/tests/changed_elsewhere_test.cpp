// A call that acts on the current record of a shared table (Update, Delete, the blob reads
// GotoChunkPos and GetChunk) after another process changed the table: when the record it read
// is no longer there as it was read (deleted, changed, or deleted and its place taken by
// another record), the call fails with "the record was changed or deleted by another program"
// and changes nothing; when another record changed, the call acts on its record as ever. A
// blob read begun before another process's change is not gone on with (its blob may have been
// replaced by one of the same size in the same places, the record's bytes unchanged): GetChunk
// fails with the text; the read begun again reads the blob now there.

#include <algorithm>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

#include "keld_test_support.h"

using namespace keldtest;

namespace {

const char kGone[] = "the record was changed or deleted by another program";

// Fields: 0 id (int, unique key 0), 1 name (string, duplicates key 1), 2 data (binary).
enum { kId, kName, kData };
constexpr int kBlobSize = 3000;

Bytes BlobOf(int seed) { return PatternBytes(kBlobSize, static_cast<unsigned>(seed)); }
constexpr int kOtherBlob = 99;   // the seed of the blob of record 1 inserted again

bool Put(CKeld &db, std::int32_t id, const char *name, int blobSeed = -1)
{
    Bytes blob = BlobOf(blobSeed < 0 ? id : blobSeed);
    return db.SetField(&id, kId) && db.SetFieldStr(name, kName) &&
           db.AppendChunk(blob.data(), static_cast<int>(blob.size()), kData) && db.Insert(nullptr, 0);
}

bool Find(CKeld &db, std::int32_t id) { return db.GetEqual(kId, &id, nullptr, 0); }

// What the other process does to the table.
enum class Other {
    replaces,      // deletes record 1 and inserts record 2, which takes its place in the file
    deletes,       // deletes record 1
    changes,       // updates record 1's name (the record keeps its size and place)
    changesAnother, // inserts record 7: record 1 stays as it was
    reinserts       // deletes record 1 and inserts it again, the same values with a blob of the
                    // same size and other bytes, which take the same places
};
const char *const kOtherNames[] = {"Replaces", "Deletes", "Changes", "ChangesAnother", "Reinserts"};

// The call on record 1, read before the other process's change.
enum class Call { update, remove, blobRead, blobReadGoingOn };
const char *const kCallNames[] = {"Update", "Delete", "GotoChunkPos and GetChunk", "GetChunk going on"};

bool DoOther(CKeld &db, Other other)
{
    switch (other) {
    case Other::replaces: return Find(db, 1) && db.Delete() && Put(db, 2, "two");
    case Other::deletes: return Find(db, 1) && db.Delete();
    case Other::changes: return Find(db, 1) && db.SetFieldStr("ONE", kName) && db.Update(nullptr, 0);
    case Other::changesAnother: return Put(db, 7, "seven");
    case Other::reinserts: return Find(db, 1) && db.Delete() && Put(db, 1, "one", kOtherBlob);
    }
    return false;
}

// Runs the other process's change in a child process, as another program would.
::testing::AssertionResult InAnotherProcess(const std::string &path, Other other)
{
    const pid_t child = fork();
    if (child < 0)
        return ::testing::AssertionFailure() << "fork failed";
    if (child == 0) {
        CKeld db(path.c_str(), kOpenShared);
        _exit(db.IsDBOpen() && DoOther(db, other) ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "the other process's change failed (" << status << ")";
    return ::testing::AssertionSuccess();
}

class ChangedElsewhere : public TempDirTest, public ::testing::WithParamInterface<std::tuple<bool, Other>> {
protected:
    void MakeTable(const std::string &path, bool trimmed)
    {
        CKeld db;
        ASSERT_TRUE(db.CreateField("id", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateField("name", FIELD_STRING, 16));
        ASSERT_TRUE(db.CreateField("data", FIELD_BINARY, 0));
        ASSERT_TRUE(db.CreateKey("id", KEY_UNIQUE, kId, CASE_SENSITIVE, 0, 0));
        ASSERT_TRUE(db.CreateKey("name", KEY_DUPLICATE, kName, CASE_IGNORE, 0, 0));
        db.EnableTrimRecord(trimmed);
        ASSERT_TRUE(db.CreateDB(path.c_str(), ""));
        ASSERT_TRUE(Put(db, 1, "one"));
        ASSERT_TRUE(Put(db, 5, "five"));
    }

    // The ids of the records, in key 0 order.
    static std::vector<int> Ids(const std::string &path)
    {
        CKeld db(path.c_str(), kOpenShared);
        std::vector<int> ids;
        for (bool more = db.GetFirst(kId, nullptr, 0); more; more = db.GetNext(kId, nullptr, 0))
            ids.push_back(std::atoi(db.GetFieldStr(kId)));
        return ids;
    }
};

TEST_P(ChangedElsewhere, ACallOnTheRecordReadActsOnlyOnThatRecord)
{
    const auto [trimmed, other] = GetParam();
    // The record read is still there as it was read after another record's change, and after
    // its own deletion and insertion again in the same place with the same bytes.
    const bool same = other == Other::changesAnother || other == Other::reinserts;
    std::vector<std::string> tables;
    for (const Call call : {Call::update, Call::remove, Call::blobRead, Call::blobReadGoingOn}) {
        SCOPED_TRACE(kCallNames[static_cast<int>(call)]);
        const std::string path = Path("t" + std::to_string(static_cast<int>(call)) + ".tvx");
        tables.push_back(path);
        MakeTable(path, trimmed);
        if (HasFatalFailure())
            return;

        CKeld a(path.c_str(), kOpenShared);
        ASSERT_TRUE(Find(a, 1));
        const int place = a.GetCurRec(kId);
        Bytes blob(kBlobSize, 0);
        constexpr int kFirst = 100;   // bytes read before the other process's change
        if (call == Call::blobReadGoingOn) {
            ASSERT_TRUE(a.GotoChunkPos(kData));
            ASSERT_TRUE(a.GetChunk(blob.data(), kFirst, kData));
        }

        ASSERT_TRUE(InAnotherProcess(path, other));
        if (other == Other::replaces || other == Other::reinserts) {
            CKeld look(path.c_str(), kOpenShared);
            ASSERT_TRUE(Find(look, other == Other::replaces ? 2 : 1));
            ASSERT_EQ(look.GetCurRec(kId), place) << "the new record did not take record 1's place";
        }
        const std::vector<int> idsBefore = Ids(path);
        const Bytes before = ReadBytes(path);

        bool done = false;
        switch (call) {
        case Call::update: done = a.SetFieldStr("uno", kName) && a.Update(nullptr, 0); break;
        case Call::remove: done = a.Delete(); break;
        case Call::blobRead: done = a.GotoChunkPos(kData) && a.GetChunk(blob.data(), kBlobSize, kData); break;
        case Call::blobReadGoingOn: done = a.GetChunk(blob.data() + kFirst, kBlobSize - kFirst, kData); break;
        }

        if (!same || call == Call::blobReadGoingOn) {
            EXPECT_FALSE(done);
            EXPECT_STREQ(a.GetErrMsg(), kGone);
            EXPECT_TRUE(ReadBytes(path) == before) << "the refused call changed the table";
            EXPECT_STREQ(a.GetFieldStr(kName), "one") << "the record read is still the one shown";
            if (call == Call::blobRead || call == Call::blobReadGoingOn) {
                EXPECT_TRUE(std::all_of(blob.begin() + kFirst, blob.end(), [](unsigned char c) { return c == 0; }))
                    << "the refused read gave bytes";
            }
        } else {
            EXPECT_TRUE(done) << a.GetErrMsg();
            std::vector<int> ids = idsBefore;
            if (call == Call::remove)
                ids.erase(ids.begin());
            EXPECT_EQ(Ids(path), ids);
            if (call == Call::update) {
                CKeld look(path.c_str(), kOpenShared);
                ASSERT_TRUE(Find(look, 1));
                EXPECT_STREQ(look.GetFieldStr(kName), "uno");
            }
            if (call == Call::blobRead) {
                EXPECT_TRUE(blob == BlobOf(other == Other::reinserts ? kOtherBlob : 1));
            }
        }
    }
    ExpectTvxcheckClean(tables);
}

// A fixed-length record whose first bytes are the link its deletion writes there (the id -1,
// the link of an empty deleted-record list) is deleted without a byte of it changing: the keys
// tell that it is gone, and its freed blob is not read.
TEST_F(ChangedElsewhere, ARecordDeletedWithItsBytesUnchangedIsGoneToo)
{
    const std::string path = Path("same.tvx");
    MakeTable(path, false);
    if (HasFatalFailure())
        return;
    {
        CKeld db(path.c_str(), kOpenShared);
        ASSERT_TRUE(Put(db, -1, "minus one"));
    }
    CKeld a(path.c_str(), kOpenShared);
    ASSERT_TRUE(Find(a, -1));
    const std::size_t place = static_cast<std::size_t>(a.GetCurRec(kId));
    constexpr std::size_t kRecLen = 4 + 16 + 8;
    const Bytes before = ReadBytes(path);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CKeld db(path.c_str(), kOpenShared);
        _exit(db.IsDBOpen() && Find(db, -1) && db.Delete() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const Bytes after = ReadBytes(path);
    ASSERT_TRUE(std::equal(before.begin() + place, before.begin() + place + kRecLen, after.begin() + place))
        << "the deletion changed the record's bytes";

    EXPECT_FALSE(a.GotoChunkPos(kData));
    EXPECT_STREQ(a.GetErrMsg(), kGone);
    EXPECT_FALSE(a.Delete());
    EXPECT_STREQ(a.GetErrMsg(), kGone);
    EXPECT_TRUE(ReadBytes(path) == after);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedElsewhere,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(Other::replaces, Other::deletes, Other::changes,
                                                              Other::changesAnother, Other::reinserts)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param) ? "Trimmed" : "Fixed") + "Other" +
                                    kOtherNames[static_cast<int>(std::get<1>(info.param))];
                         });

} // namespace
