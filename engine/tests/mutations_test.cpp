// Delete and Update through the public members: what they change in the keys, the file,
// the free lists and the blobs, what they refuse, and that a refusal changes nothing.

#include <cmath>
#include <limits>
#include <tuple>

#include "mutations_support.h"

using namespace keldtest;

namespace {

constexpr int kDeletedHead = 15372;
constexpr int kFreeChunkHead = 15452;
constexpr int kEntryOffset = 808;
constexpr int kFirstLeaf = 15292;

// Fields: 0 id (autoinc, key 0 "id"), 1 code (int, unique key 1), 2 group (int,
// duplicates key 2), 3 name (string 12, case-insensitive duplicates key 3), 4 data (binary).
class Changes : public TempDirTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        path = Path("t.tvx");
        ASSERT_TRUE(db.CreateField("id", FIELD_AUTOINC, 0));
        ASSERT_TRUE(db.CreateField("code", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateField("group", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateField("name", FIELD_STRING, 12));
        ASSERT_TRUE(db.CreateField("data", FIELD_BINARY, 0));
        ASSERT_TRUE(db.CreateKey("code", KEY_UNIQUE, 1, 0, 0, 0));
        ASSERT_TRUE(db.CreateKey("group", KEY_DUPLICATE, 2, 0, 0, 0));
        ASSERT_TRUE(db.CreateKey("name", KEY_DUPLICATE, 3, CASE_IGNORE, 0, 0));
        db.EnableTrimRecord(Trimmed());
        ASSERT_TRUE(db.CreateDB(path.c_str(), ""));
    }
    bool Trimmed() const { return GetParam(); }

    // Adds a record; its blob is the name repeated blobSize times over (none when 0).
    void Add(int code, int group, const std::string &name, int blobSize = 0)
    {
        if (blobSize > 0) {
            const std::string blob = BlobOf(name, blobSize);
            ASSERT_TRUE(db.AppendChunk(const_cast<char *>(blob.data()), blobSize, 4));
        }
        ASSERT_TRUE(AddRecord(db, {{1, std::to_string(code)}, {2, std::to_string(group)}, {3, name}}));
    }
    static std::string BlobOf(const std::string &name, int size)
    {
        std::string b;
        while (static_cast<int>(b.size()) < size)
            b += name + ";";
        b.resize(static_cast<std::size_t>(size));
        return b;
    }
    bool GoToCode(int code) { return db.GetEqual(1, &code, nullptr, 0); }
    std::string Blob()
    {
        const int n = db.GetChunkSize(4);
        if (n <= 0 || !db.GotoChunkPos(4))
            return "";
        std::string b(static_cast<std::size_t>(n), '\0');
        EXPECT_TRUE(db.GetChunk(b.data(), n, 4));
        return b;
    }
    // The record's blob reference (first block, size) from its stored image.
    std::pair<int, int> BlobRef()
    {
        std::vector<char> rec(static_cast<std::size_t>(4 + 4 + 4 + 12 + 8));
        EXPECT_TRUE(db.GetEqual(1, &lastCode, rec.data(), 0));
        int ref[2];
        std::memcpy(ref, rec.data() + 24, 8);
        return {ref[0], ref[1]};
    }
    // Names over a whole walk of a key, forward; the backward walk must be its reverse.
    std::vector<std::string> Names(int keyNo)
    {
        std::vector<std::string> f = Walk(db, keyNo, 3, true), b = Walk(db, keyNo, 3, false);
        EXPECT_EQ(std::vector<std::string>(b.rbegin(), b.rend()), f) << "key " << keyNo;
        return f;
    }
    void CheckFile()
    {
        db.CloseDB();
        ExpectTvxcheckClean(path);
        ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared));
    }

    CKeld db;
    std::string path;
    int lastCode = 0;
};

INSTANTIATE_TEST_SUITE_P(Modes, Changes, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Trimmed" : "Fixed"; });

// ---- Delete -------------------------------------------------------------------------------

TEST_P(Changes, DeleteNeedsACurrentRecord)
{
    Add(1, 1, "a");
    Add(2, 1, "b");
    db.CloseDB();
    ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared));
    EXPECT_FALSE(db.Delete());
    EXPECT_STREQ(db.GetErrMsg(), "Can't locate a record  ");
    db.CloseDB();
    ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared));
    ASSERT_TRUE(db.GetFirst(1, nullptr, 0));
    ASSERT_TRUE(db.Delete());
    EXPECT_EQ(db.GetRecordNum(), 1);
    EXPECT_FALSE(db.Delete());   // no current record any more
    EXPECT_STREQ(db.GetErrMsg(), "");
    EXPECT_STREQ(db.GetFieldStr(3), "");
    EXPECT_EQ(Names(1), (std::vector<std::string>{"b"}));
    ASSERT_TRUE(db.GetFirst(1, nullptr, 0));
    ASSERT_TRUE(db.Delete());
    EXPECT_EQ(db.GetRecordNum(), 0);
    EXPECT_FALSE(db.Delete());
    EXPECT_FALSE(db.GetFirst(0, nullptr, 0));
    CheckFile();
}

TEST_P(Changes, DeletedAutoincNumberIsGivenAgain)
{
    Add(1, 1, "a");
    Add(2, 1, "b");
    Add(3, 1, "c");
    EXPECT_EQ(Walk(db, 0, 0), (std::vector<std::string>{"1", "2", "3"}));
    ASSERT_TRUE(db.GetLast(0, nullptr, 0));
    ASSERT_TRUE(db.Delete());
    Add(4, 1, "d");
    EXPECT_EQ(Walk(db, 0, 3), (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(Walk(db, 0, 0), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_P(Changes, UniqueValueIsFreeAgainAfterDelete)
{
    Add(7, 1, "a");
    Add(8, 1, "b");
    const auto length = std::filesystem::file_size(path);
    ASSERT_TRUE(db.SetFieldStr("7", 1));
    EXPECT_FALSE(db.Insert(nullptr, 0));
    EXPECT_STREQ(db.GetErrMsg(), "the key is unduplicated");
    EXPECT_EQ(db.GetRecordNum(), 2);
    EXPECT_EQ(std::filesystem::file_size(path), length);

    ASSERT_TRUE(GoToCode(7));
    ASSERT_TRUE(db.Delete());
    // The same record again: its slot and every removed key entry are reused.
    Add(7, 1, "a");
    EXPECT_EQ(std::filesystem::file_size(path), length);
    EXPECT_EQ(Names(1), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Names(2), (std::vector<std::string>{"b", "a"}));   // joins its group's chain at the end
    CheckFile();
}

TEST_P(Changes, DeleteWalksOnFromTheRemovedRecordsPlace)
{
    for (auto name : {"x", "A", "B", "C", "y"})
        Add(static_cast<int>(name[0]), name[0] == 'x' ? 1 : name[0] == 'y' ? 3 : 2, name);
    ASSERT_TRUE(FindByWalk(db, 2, 3, "B"));
    ASSERT_TRUE(db.Delete());
    ASSERT_TRUE(db.GetNext(2, nullptr, 0));
    EXPECT_EQ(Field(db, 3), "C");
    ASSERT_TRUE(FindByWalk(db, 2, 3, "A"));
    ASSERT_TRUE(db.Delete());   // the chain's head leaves
    ASSERT_TRUE(db.GetPrev(2, nullptr, 0));
    EXPECT_EQ(Field(db, 3), "x");
    EXPECT_EQ(Names(2), (std::vector<std::string>{"x", "C", "y"}));
    CheckFile();
}

// The current record is read again: after a key-value step the read buffer still holds
// the record read before, but Delete removes the record the cursor stands on.
TEST_P(Changes, DeleteRemovesTheRecordTheCursorStandsOn)
{
    Add(1, 5, "pear");
    Add(2, 5, "apple");
    Add(3, 6, "fig");
    ASSERT_TRUE(db.GetLast(0, nullptr, 0));   // reads fig
    char key[13] = {};
    ASSERT_TRUE(db.GetKeyFirst(3, key));      // stands on apple, unread
    EXPECT_STREQ(key, "apple");
    ASSERT_TRUE(db.Delete()) << db.GetErrMsg();
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(Names(k).size(), 2u) << k;
    EXPECT_EQ(Names(3), (std::vector<std::string>{"fig", "pear"}));
    EXPECT_EQ(Names(2), (std::vector<std::string>{"pear", "fig"}));
    CheckFile();
}

TEST_P(Changes, DeleteByPositionRemovesTheRecordFromEveryKey)
{
    Add(1, 5, "a");
    Add(2, 5, "b");
    Add(3, 5, "c");
    ASSERT_TRUE(FindByWalk(db, 0, 3, "b"));
    const int pos = db.GetCurRec(0);
    ASSERT_TRUE(db.GetFirst(0, nullptr, 0));
    db.SetCurRec(pos);
    ASSERT_TRUE(db.Delete());
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(Names(k), (std::vector<std::string>{"a", "c"})) << k;
    CheckFile();
}

// A key that no longer holds the record (a damaged file): Delete refuses and changes
// nothing at all, neither the other keys nor the record, its blob or the header.
TEST_P(Changes, DeleteChangesNothingWhenAKeyDoesNotHoldTheRecord)
{
    Add(1, 5, "a", 300);
    db.CloseDB();
    Bytes b = ReadBytes(path);
    const int leaf = I32At(b, kFirstLeaf + 4 * 2);   // key 2's only leaf
    PutI32(b, static_cast<std::size_t>(leaf + kEntryOffset), -1);
    WriteBytes(path, b);

    ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared));
    ASSERT_TRUE(db.GetFirst(0, nullptr, 0));
    EXPECT_FALSE(db.Delete());
    EXPECT_EQ(db.GetRecordNum(), 1);
    EXPECT_EQ(Blob(), BlobOf("a", 300));
    db.CloseDB();
    EXPECT_EQ(ReadBytes(path), b);
}

// The chain record after the one to remove is damaged: Delete refuses before it changes
// anything, since the removal would have to relink it.
TEST_P(Changes, DeleteChangesNothingWhenTheChainCannotBeRelinked)
{
    for (auto name : {"A", "B", "C"})
        Add(name[0], 5, name);
    ASSERT_TRUE(GoToCode('C'));
    const int posC = db.GetCurRec(1);
    db.CloseDB();
    Bytes b = ReadBytes(path);
    int damaged = 0;
    for (std::size_t at = kHeaderSize; at + 24 <= b.size(); ++at) {
        if (std::memcmp(&b[at], "fDUPKEY", 7) == 0 && I32At(b, at + 8) == posC) {
            b[at] = 'x';
            ++damaged;
        }
    }
    ASSERT_EQ(damaged, 1);
    WriteBytes(path, b);

    ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared));
    ASSERT_TRUE(GoToCode('B'));
    EXPECT_FALSE(db.Delete());
    EXPECT_EQ(db.GetRecordNum(), 3);
    db.CloseDB();
    EXPECT_EQ(ReadBytes(path), b);
}

// Two objects on one file: the second cannot delete the record the first deleted, so its
// space and blob are not freed twice.
TEST_P(Changes, RecordDeletedElsewhereIsNotDeletedAgain)
{
    Add(1, 5, "a", 100);
    Add(2, 5, "b", 100);
    db.CloseDB();   // a created file is held exclusively; both objects open it shared
    ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared));
    CKeld other(path.c_str(), kOpenShared);
    ASSERT_TRUE(other.IsDBOpen());
    ASSERT_TRUE(other.GetFirst(1, nullptr, 0));
    ASSERT_TRUE(GoToCode(1));
    ASSERT_TRUE(db.Delete());
    db.Flush();
    const Bytes before = ReadBytes(path);
    EXPECT_FALSE(other.Delete());
    EXPECT_EQ(ReadBytes(path), before);
    other.CloseDB();
    EXPECT_EQ(ReadBytes(path), before);   // the failed delete left the header clean
}

// Chains shrink and grow again: a record added after a removal joins the end; the last
// record leaving sets the leaf entry to -1; the value then comes back as a plain entry.
TEST_P(Changes, ChainsShrinkAndGrowAgain)
{
    for (auto name : {"A", "B", "C"})
        Add(name[0], 5, name);
    ASSERT_TRUE(FindByWalk(db, 2, 3, "B"));
    ASSERT_TRUE(db.Delete());
    Add('D', 5, "D");
    EXPECT_EQ(Names(2), (std::vector<std::string>{"A", "C", "D"}));
    for (auto name : {"A", "C", "D"}) {
        ASSERT_TRUE(FindByWalk(db, 2, 3, name));
        ASSERT_TRUE(db.Delete());
    }
    db.Flush();
    Bytes b = ReadBytes(path);
    const int leaf = I32At(b, kFirstLeaf + 4 * 2);
    EXPECT_EQ(I32At(b, static_cast<std::size_t>(leaf)), 1);   // one key value, kept
    EXPECT_EQ(I32At(b, static_cast<std::size_t>(leaf + kEntryOffset)), -1);
    Add('E', 5, "E");
    ASSERT_TRUE(db.GetFirst(2, nullptr, 0));
    db.Flush();
    b = ReadBytes(path);
    EXPECT_EQ(I32At(b, static_cast<std::size_t>(leaf + kEntryOffset)), db.GetCurRec(2));   // no chain
    CheckFile();
}

// Removals never restructure a tree: with every record deleted the nodes are the same
// and every leaf entry is -1; the values come back into their removed entries.
TEST_P(Changes, TreesKeepTheirNodesWhenEmptied)
{
    for (int i = 0; i < 450; ++i)
        Add(i * 7 % 450, 1, "n");   // every value once, scrambled
    db.Flush();
    const Bytes full = ReadBytes(path);
    auto leaves = [](const Bytes &b) {
        std::vector<int> out;
        for (int pos = I32At(b, kFirstLeaf + 4 * 1); pos > 0; pos = I32At(b, static_cast<std::size_t>(pos) + 1624))
            out.push_back(pos);
        return out;
    };
    const std::vector<int> before = leaves(full);
    ASSERT_GE(before.size(), 3u);
    while (db.GetFirst(1, nullptr, 0))
        ASSERT_TRUE(db.Delete());
    EXPECT_EQ(db.GetRecordNum(), 0);
    db.Flush();
    const Bytes empty = ReadBytes(path);
    EXPECT_EQ(leaves(empty), before);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(I32At(empty, 15252 + 4 * k), I32At(full, 15252 + 4 * k)) << "root of key " << k;
    for (int leaf : before) {
        const int count = I32At(empty, static_cast<std::size_t>(leaf));
        for (int s = 0; s < count; ++s)
            ASSERT_EQ(I32At(empty, static_cast<std::size_t>(leaf + kEntryOffset + 4 * s)), -1) << leaf << " " << s;
    }
    const auto length = empty.size();
    Add(7, 1, "x");   // as long as the records before it
    EXPECT_EQ(std::filesystem::file_size(path), length);   // its slot and its removed entries are reused
    EXPECT_EQ(Names(1), (std::vector<std::string>{"x"}));
    CheckFile();
}

// ---- Free space reused through the public members ------------------------------------------

TEST_P(Changes, DeletedBlobBlockIsReused)
{
    Add(1, 1, "a", 1000);
    lastCode = 1;
    const auto [block, size] = BlobRef();
    EXPECT_EQ(size, 1000);
    ASSERT_TRUE(GoToCode(1));
    ASSERT_TRUE(db.Delete());
    db.Flush();
    EXPECT_EQ(I32At(ReadBytes(path), kFreeChunkHead), block);

    Add(2, 1, "b", 400);
    lastCode = 2;
    EXPECT_EQ(BlobRef(), std::make_pair(block, 400));
    ASSERT_TRUE(GoToCode(2));
    EXPECT_EQ(Blob(), BlobOf("b", 400));
    db.CloseDB();
    EXPECT_EQ(I32At(ReadBytes(path), static_cast<std::size_t>(block) + 4), 1000);   // capacity kept
    ExpectTvxcheckClean(path);
}

TEST_P(Changes, LongerBlobContinuesAfterTheReusedBlock)
{
    Add(1, 1, "a", 1000);
    lastCode = 1;
    const int block = BlobRef().first;
    ASSERT_TRUE(GoToCode(1));
    ASSERT_TRUE(db.Delete());
    db.Flush();   // the change so far out, so the file has its length
    const auto end = static_cast<int>(std::filesystem::file_size(path));
    Add(2, 1, "b", 1500);
    ASSERT_TRUE(GoToCode(2));
    EXPECT_EQ(Blob(), BlobOf("b", 1500));
    db.CloseDB();
    const Bytes b = ReadBytes(path);
    const int next = I32At(b, static_cast<std::size_t>(block));
    EXPECT_GE(next, end);                          // a new block at the end of the file
    EXPECT_EQ(I32At(b, static_cast<std::size_t>(next) + 4), 500);
    ExpectTvxcheckClean(path);
}

class FreeSpace : public TempDirTest {
protected:
    CKeld db;
};

TEST_F(FreeSpace, FixedRecordsAreReusedLastInFirstOut)
{
    ASSERT_TRUE(db.CreateField("n", FIELD_INT, 0));
    ASSERT_TRUE(db.CreateKey("n", KEY_UNIQUE, 0, 0, 0, 0));
    db.EnableTrimRecord(false);
    ASSERT_TRUE(db.CreateDB(Path("t.tvx").c_str(), ""));
    std::vector<int> pos;
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(AddRecord(db, {{0, std::to_string(i)}}));
        int v = i;
        ASSERT_TRUE(db.GetEqual(0, &v, nullptr, 0));
        pos.push_back(db.GetCurRec(0));
    }
    for (int i : {1, 2, 3}) {   // p1, p2, p3
        int v = i;
        ASSERT_TRUE(db.GetEqual(0, &v, nullptr, 0));
        ASSERT_TRUE(db.Delete());
    }
    for (int i : {11, 12, 13}) {
        ASSERT_TRUE(AddRecord(db, {{0, std::to_string(i)}}));
        int v = i;
        ASSERT_TRUE(db.GetEqual(0, &v, nullptr, 0));
        EXPECT_EQ(db.GetCurRec(0), pos[static_cast<std::size_t>(13 - i)]) << i;   // p3, p2, p1
    }
    db.Flush();
    EXPECT_EQ(I32At(ReadBytes(Path("t.tvx")), kDeletedHead), -1);
}

TEST_F(FreeSpace, TrimmedSlotsFitFirstAmongThree)
{
    ASSERT_TRUE(db.CreateField("n", FIELD_INT, 0));
    ASSERT_TRUE(db.CreateField("t", FIELD_STRING, 100));
    ASSERT_TRUE(db.CreateKey("n", KEY_UNIQUE, 0, 0, 0, 0));
    ASSERT_TRUE(db.CreateDB(Path("t.tvx").c_str(), ""));
    const std::string path = Path("t.tvx");
    // Trimmed length: 2 + 4 + 2 + text.
    auto add = [&](int n, int length) {
        ASSERT_TRUE(AddRecord(db, {{0, std::to_string(n)}, {1, std::string(static_cast<std::size_t>(length - 8), 'x')}}));
    };
    auto posOf = [&](int n) {
        EXPECT_TRUE(db.GetEqual(0, &n, nullptr, 0));
        return db.GetCurRec(0);
    };
    auto remove = [&](int n) {
        EXPECT_TRUE(db.GetEqual(0, &n, nullptr, 0));
        EXPECT_TRUE(db.Delete());
    };
    add(1, 50);
    add(2, 99);
    const int p50 = posOf(1);
    remove(1);
    db.Flush();   // the change so far out, so the file has its length
    const auto end = static_cast<int>(std::filesystem::file_size(path));
    add(3, 60);
    EXPECT_EQ(posOf(3), end);                 // too big for the 50-byte slot
    add(4, 40);
    EXPECT_EQ(posOf(4), p50);
    db.Flush();
    EXPECT_EQ(I16At(ReadBytes(path), static_cast<std::size_t>(p50)), 40);

    // Four free slots, the first three (from the head) too small: a record that fits only
    // the fourth goes to the end of the file.
    add(10, 90);
    add(11, 20);
    add(12, 20);
    add(13, 20);
    for (int n : {10, 11, 12, 13})
        remove(n);
    db.Flush();   // the change so far out, so the file has its length
    const auto end2 = static_cast<int>(std::filesystem::file_size(path));
    add(20, 80);
    EXPECT_EQ(posOf(20), end2);
    db.CloseDB();
    ExpectTvxcheckClean(path);
}

TEST_F(FreeSpace, RecordsTooShortForALinkAreNeverReused)
{
    ASSERT_TRUE(db.CreateField("s", FIELD_SHORT, 0));
    ASSERT_TRUE(db.CreateField("b", FIELD_BOOL, 0));
    ASSERT_TRUE(db.CreateKey("s", KEY_UNIQUE, 0, 0, 0, 0));
    db.EnableTrimRecord(false);
    ASSERT_TRUE(db.CreateDB(Path("t.tvx").c_str(), ""));
    ASSERT_TRUE(AddRecord(db, {{0, "1"}}));
    short v = 1;
    ASSERT_TRUE(db.GetEqual(0, &v, nullptr, 0));
    const int pos = db.GetCurRec(0);
    ASSERT_TRUE(db.Delete());
    ASSERT_TRUE(AddRecord(db, {{0, "2"}}));
    v = 2;
    ASSERT_TRUE(db.GetEqual(0, &v, nullptr, 0));
    EXPECT_NE(db.GetCurRec(0), pos);
    db.CloseDB();
    EXPECT_EQ(I32At(ReadBytes(Path("t.tvx")), kDeletedHead), -1);
    ExpectTvxcheckClean(Path("t.tvx"));
}

// ---- Update -------------------------------------------------------------------------------

TEST_P(Changes, UpdateWithoutChangesKeepsPositionNumberAndBlob)
{
    Add(1, 5, "a", 200);
    Add(2, 5, "b", 300);
    ASSERT_TRUE(GoToCode(2));
    const int pos = db.GetCurRec(1);
    lastCode = 2;
    const auto ref = BlobRef();
    ASSERT_TRUE(db.Update(nullptr, 0)) << db.GetErrMsg();
    EXPECT_STREQ(db.GetFieldStr(3), "");   // no current record until a cursor moves
    ASSERT_TRUE(GoToCode(2));
    if (!Trimmed()) {
        EXPECT_EQ(db.GetCurRec(1), pos);
    }
    EXPECT_EQ(Field(db, 0), "2");
    EXPECT_EQ(BlobRef(), ref);
    ASSERT_TRUE(GoToCode(2));
    EXPECT_EQ(Blob(), BlobOf("b", 300));
    db.Flush();
    EXPECT_EQ(I32At(ReadBytes(path), kFreeChunkHead), -1);
    CheckFile();
}

TEST_P(Changes, UpdateChangesEveryKey)
{
    Add(1, 5, "a");
    Add(2, 5, "b");
    Add(3, 6, "c");
    ASSERT_TRUE(GoToCode(2));
    ASSERT_TRUE(db.SetFieldStr("9", 1));
    ASSERT_TRUE(db.SetFieldStr("6", 2));
    ASSERT_TRUE(db.SetFieldStr("Z", 3));
    ASSERT_TRUE(db.Update(nullptr, 0)) << db.GetErrMsg();
    EXPECT_FALSE(GoToCode(2));
    ASSERT_TRUE(GoToCode(9));
    EXPECT_EQ(Field(db, 0), "2");   // keeps its number
    EXPECT_EQ(Names(1), (std::vector<std::string>{"a", "c", "Z"}));
    EXPECT_EQ(Names(2), (std::vector<std::string>{"a", "c", "Z"}));   // joins the end of group 6
    EXPECT_EQ(Names(3), (std::vector<std::string>{"a", "c", "Z"}));
    EXPECT_EQ(Names(0), (std::vector<std::string>{"a", "Z", "c"}));
    // Its own unique value is no obstacle.
    ASSERT_TRUE(GoToCode(9));
    ASSERT_TRUE(db.SetFieldStr("y", 3));
    ASSERT_TRUE(db.Update(nullptr, 0)) << db.GetErrMsg();
    EXPECT_EQ(Names(1), (std::vector<std::string>{"a", "c", "y"}));
    CheckFile();
}

TEST_P(Changes, UpdatedRecordKeepsItsPlaceInItsChain)
{
    for (auto name : {"A", "B", "C"})
        Add(name[0], 5, name);
    ASSERT_TRUE(FindByWalk(db, 2, 3, "B"));
    ASSERT_TRUE(db.SetFieldStr("b2", 3));
    ASSERT_TRUE(db.Update(nullptr, 0)) << db.GetErrMsg();
    ASSERT_TRUE(db.GetNext(2, nullptr, 0));   // the walk goes on from the updated record
    EXPECT_EQ(Field(db, 3), "C");
    EXPECT_EQ(Names(2), (std::vector<std::string>{"A", "b2", "C"}));
    // The head of the chain too.
    ASSERT_TRUE(FindByWalk(db, 2, 3, "A"));
    ASSERT_TRUE(db.SetFieldStr("a2", 3));
    ASSERT_TRUE(db.Update(nullptr, 0)) << db.GetErrMsg();
    EXPECT_EQ(Names(2), (std::vector<std::string>{"a2", "b2", "C"}));
    CheckFile();
}

// A refused update changes nothing: not the record, its keys, its number, its blob, nor
// (without appended blob bytes) a single byte of the file.
TEST_P(Changes, RefusedUpdateChangesNothing)
{
    Add(1, 5, "a", 100);
    Add(2, 5, "b", 100);
    db.Flush();
    const Bytes before = ReadBytes(path);
    ASSERT_TRUE(GoToCode(2));
    ASSERT_TRUE(db.SetFieldStr("1", 1));   // the code of record 1
    ASSERT_TRUE(db.SetFieldStr("changed", 3));
    EXPECT_FALSE(db.Update(nullptr, 0));
    EXPECT_STREQ(db.GetErrMsg(), "the key is unduplicated");
    EXPECT_EQ(Field(db, 3), "b");   // still the current record
    db.Flush();
    EXPECT_EQ(ReadBytes(path), before);
    ASSERT_TRUE(GoToCode(2));
    EXPECT_EQ(Field(db, 0), "2");
    EXPECT_EQ(Blob(), BlobOf("b", 100));
    EXPECT_EQ(Names(2), (std::vector<std::string>{"a", "b"}));

    // With a new blob appended the old one stays in place and is not freed.
    ASSERT_TRUE(GoToCode(2));
    const std::string blob(500, 'n');
    ASSERT_TRUE(db.AppendChunk(const_cast<char *>(blob.data()), 500, 4));
    ASSERT_TRUE(db.SetFieldStr("1", 1));
    EXPECT_FALSE(db.Update(nullptr, 0));
    ASSERT_TRUE(GoToCode(2));
    EXPECT_EQ(Blob(), BlobOf("b", 100));
    db.Flush();
    EXPECT_EQ(I32At(ReadBytes(path), kFreeChunkHead), -1);
    CheckFile();
}

// When the file cannot take the new record after the old one was removed (a growing
// trimmed record and no room left at the end), the old record goes back as it was.
TEST_P(Changes, UpdateThatTheFileCannotTakePutsTheOldRecordBack)
{
    if (!Trimmed())
        GTEST_SKIP() << "a fixed-length record always fits its own slot";
    Add(1, 5, "a", 50);
    Add(2, 5, "b", 50);
    ASSERT_TRUE(GoToCode(2));
    const int pos = db.GetCurRec(1);
    db.CloseDB();
    std::filesystem::resize_file(path, 2147483647 - 20);   // sparse: no room for a record at the end
    ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared));

    ASSERT_TRUE(GoToCode(2));
    ASSERT_TRUE(db.SetFieldStr("much longer", 3));
    ASSERT_TRUE(db.SetFieldStr("6", 2));
    EXPECT_FALSE(db.Update(nullptr, 0));
    EXPECT_STRNE(db.GetErrMsg(), "");
    ASSERT_TRUE(GoToCode(2));
    EXPECT_EQ(db.GetCurRec(1), pos);
    EXPECT_EQ(Field(db, 0), "2");
    EXPECT_EQ(Field(db, 3), "b");
    EXPECT_EQ(Field(db, 2), "5");
    EXPECT_EQ(Blob(), BlobOf("b", 50));
    EXPECT_EQ(db.GetRecordNum(), 2);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(Names(k).size(), 2u) << k;
}

TEST_P(Changes, ReplacedBlobIsFreedAfterTheUpdate)
{
    Add(1, 5, "a", 100);
    lastCode = 1;
    const int oldBlock = BlobRef().first;
    ASSERT_TRUE(GoToCode(1));
    const std::string blob(700, 'z');
    ASSERT_TRUE(db.AppendChunk(const_cast<char *>(blob.data()), 700, 4));
    ASSERT_TRUE(db.Update(nullptr, 0)) << db.GetErrMsg();
    ASSERT_TRUE(GoToCode(1));
    EXPECT_EQ(Blob(), blob);
    db.Flush();
    EXPECT_EQ(I32At(ReadBytes(path), kFreeChunkHead), oldBlock);
    CheckFile();
}

// Blobs that change fields in an update stay: only a blob no field refers to any more is
// freed.
TEST_F(FreeSpace, BlobsSwappedBetweenFieldsSurviveAnUpdate)
{
    const std::string path = Path("t.tvx");
    ASSERT_TRUE(db.CreateField("n", FIELD_INT, 0));
    ASSERT_TRUE(db.CreateField("a", FIELD_BINARY, 0));
    ASSERT_TRUE(db.CreateField("b", FIELD_BINARY, 0));
    ASSERT_TRUE(db.CreateKey("n", KEY_UNIQUE, 0, 0, 0, 0));
    ASSERT_TRUE(db.CreateDB(path.c_str(), ""));
    const std::string x(300, 'x'), y(200, 'y');
    ASSERT_TRUE(db.AppendChunk(const_cast<char *>(x.data()), 300, 1));
    ASSERT_TRUE(db.AppendChunk(const_cast<char *>(y.data()), 200, 2));
    ASSERT_TRUE(AddRecord(db, {{0, "1"}}));
    char rec[20];
    ASSERT_TRUE(db.GetFirst(0, rec, 0));
    char swapped[20];
    std::memcpy(swapped, rec, 4);
    std::memcpy(swapped + 4, rec + 12, 8);
    std::memcpy(swapped + 12, rec + 4, 8);
    ASSERT_TRUE(db.Update(swapped, 0)) << db.GetErrMsg();
    db.Flush();
    EXPECT_EQ(I32At(ReadBytes(path), kFreeChunkHead), -1);
    ASSERT_TRUE(db.GetFirst(0, nullptr, 0));
    std::string a(200, '\0'), b(300, '\0');
    ASSERT_EQ(db.GetChunkSize(1), 200);
    ASSERT_TRUE(db.GotoChunkPos(1) && db.GetChunk(a.data(), 200, 1));
    ASSERT_TRUE(db.GotoChunkPos(2) && db.GetChunk(b.data(), 300, 2));
    EXPECT_EQ(a, y);
    EXPECT_EQ(b, x);
}

TEST_P(Changes, UpdateRefusals)
{
    EXPECT_FALSE(db.Update(nullptr, 0));   // no records
    EXPECT_STREQ(db.GetErrMsg(), "");
    Add(1, 5, "a");
    db.CloseDB();
    ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared));
    EXPECT_FALSE(db.Update(nullptr, 0));
    EXPECT_STREQ(db.GetErrMsg(), "current key invalid");
    ASSERT_TRUE(db.GetFirst(0, nullptr, 0));
    ASSERT_TRUE(db.Update(nullptr, 0));
    EXPECT_FALSE(db.Update(nullptr, 0));   // no current record after an update
    EXPECT_EQ(db.GetRecordNum(), 1);
}

// A record whose stored bytes begin with the duplicate-chain tag is stored by Update as
// Insert stores it: each key with duplicates names it through a chain of one record, so
// it is never taken for a chain record, and it can be updated again and walked after a
// reopen. Fields: 0 int, 1 bool, 2..19 strings of 1024, 20 int id; keys: 0 duplicates
// on field 0, 1 duplicates on field 2, 2 unique on the id. Fixed records begin with the
// bytes of fields 0, 1 and 2; a trimmed record begins with its int16 length, so the
// tagged one is made 0x4466 ("fD") bytes long and its fields 0 and 1 spell "UPKEY".
TEST_P(Changes, UpdateStoresARecordThatLooksLikeAChainRecordAsInsertDoes)
{
    constexpr int kStrings = 18, kStringSize = 1024;
    constexpr int kIdAt = 4 + 1 + kStrings * kStringSize;
    constexpr int kLength = kIdAt + 4;
    auto image = [&](std::int32_t f0, char f1, const std::string &text, int id) {
        std::vector<char> rec(kLength, 0);
        std::memcpy(rec.data(), &f0, 4);
        rec[4] = f1;
        std::memcpy(rec.data() + 5, text.data(), std::min<std::size_t>(text.size(), kStringSize));
        std::memcpy(rec.data() + kIdAt, &id, 4);
        return rec;
    };
    auto tagged = [&](int id) {
        if (!Trimmed()) {
            std::int32_t f0;
            std::memcpy(&f0, "fDUP", 4);
            return image(f0, 'K', "EY and more", id);
        }
        std::int32_t f0;
        std::memcpy(&f0, "UPKE", 4);
        std::vector<char> rec = image(f0, 'Y', std::string(kStringSize, 'x'), id);
        // Stored length: 2 + 4 + 1 + an int16 length per string + the texts + 4.
        const int texts = 0x4466 - (2 + 4 + 1 + 2 * kStrings + 4);
        const int last = texts - (kStrings - 1) * kStringSize;
        EXPECT_TRUE(last >= 0 && last <= kStringSize);
        for (int i = 1; i < kStrings; ++i)
            std::memset(rec.data() + 5 + i * kStringSize, i == kStrings - 1 ? 'y' : 'x',
                        static_cast<std::size_t>(i == kStrings - 1 ? last : kStringSize));
        return rec;
    };

    CKeld t;
    ASSERT_TRUE(t.CreateField("f0", FIELD_INT, 0));
    ASSERT_TRUE(t.CreateField("f1", FIELD_BOOL, 0));
    for (int i = 0; i < kStrings; ++i)
        ASSERT_TRUE(t.CreateField(("s" + std::to_string(i)).c_str(), FIELD_STRING, kStringSize));
    ASSERT_TRUE(t.CreateField("id", FIELD_INT, 0));
    ASSERT_TRUE(t.CreateKey("f0", KEY_DUPLICATE, 0, 0, 0, 0));
    ASSERT_TRUE(t.CreateKey("s0", KEY_DUPLICATE, 2, CASE_SENSITIVE, 0, 0));
    ASSERT_TRUE(t.CreateKey("id", KEY_UNIQUE, 20, 0, 0, 0));
    t.EnableTrimRecord(Trimmed());
    const std::string file = Path("tag.tvx");
    ASSERT_TRUE(t.CreateDB(file.c_str(), ""));
    std::int32_t tagValue;
    std::memcpy(&tagValue, tagged(0).data(), 4);
    for (const auto &[f0, text, id] : {std::tuple{7, "a", 1}, std::tuple{tagValue, "b", 2}, std::tuple{7, "c", 3}}) {
        std::vector<char> rec = image(f0, 0, text, id);
        ASSERT_TRUE(t.Insert(rec.data(), kLength)) << t.GetErrMsg();
    }
    const std::string taggedText = Trimmed() ? std::string(kStringSize, 'x') : "EY and more";
    auto expectWalks = [&](CKeld &db, const std::vector<std::string> &byF0, const std::vector<std::string> &byText) {
        for (const auto &[key, want] : {std::pair{0, byF0}, std::pair{1, byText}, std::pair{2, std::vector<std::string>{"1", "2", "3"}}}) {
            const std::vector<std::string> forward = Walk(db, key, 20, true), backward = Walk(db, key, 20, false);
            EXPECT_EQ(forward, want) << "key " << key;
            EXPECT_EQ(std::vector<std::string>(backward.rbegin(), backward.rend()), want) << "key " << key;
        }
        int id = 1;
        ASSERT_TRUE(db.GetEqual(2, &id, nullptr, 0));
        EXPECT_EQ(Field(db, 2).size(), taggedText.size());
    };

    // Record 1 leaves the chain of 7 for the value record 2 holds alone, and for a text
    // no other record holds.
    std::int32_t seven = 7;
    ASSERT_TRUE(t.GetEqual(0, &seven, nullptr, 0));
    ASSERT_EQ(Field(t, 20), "1");
    std::vector<char> rec = tagged(1);
    ASSERT_TRUE(t.Update(rec.data(), kLength)) << t.GetErrMsg();
    EXPECT_EQ(t.GetRecordNum(), 3);
    const std::vector<std::string> byText = Trimmed() ? std::vector<std::string>{"2", "3", "1"}
                                                      : std::vector<std::string>{"1", "2", "3"};
    expectWalks(t, {"3", "2", "1"}, byText);

    // Once more with the same values: the record stays where it is in each key.
    int one = 1;
    ASSERT_TRUE(t.GetEqual(2, &one, nullptr, 0));
    ASSERT_TRUE(t.Update(rec.data(), kLength)) << t.GetErrMsg();
    t.CloseDB();
    ExpectTvxcheckClean(file);
    ASSERT_TRUE(t.OpenDB(file.c_str(), kOpenShared));
    expectWalks(t, {"3", "2", "1"}, byText);

    // Back to a plain record: the chains of one go with it.
    ASSERT_TRUE(t.GetEqual(2, &one, nullptr, 0));
    rec = image(7, 0, "a", 1);
    ASSERT_TRUE(t.Update(rec.data(), kLength)) << t.GetErrMsg();
    t.CloseDB();
    ExpectTvxcheckClean(file);
    ASSERT_TRUE(t.OpenDB(file.c_str(), kOpenShared));
    const std::vector<std::string> plainWalk = Walk(t, 0, 20);
    EXPECT_EQ(plainWalk, (std::vector<std::string>{"3", "1", "2"}));
    EXPECT_EQ(Walk(t, 1, 20), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_P(Changes, NotANumberIsRefusedForAKeyedFloat)
{
    CKeld t;
    ASSERT_TRUE(t.CreateField("f", FIELD_FLOAT, 0));
    ASSERT_TRUE(t.CreateKey("f", KEY_DUPLICATE, 0, 0, 0, 0));
    t.EnableTrimRecord(Trimmed());
    ASSERT_TRUE(t.CreateDB(Path("f.tvx").c_str(), ""));
    ASSERT_TRUE(AddRecord(t, {{0, "1.5"}}));
    ASSERT_TRUE(t.GetFirst(0, nullptr, 0));
    float nan = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(t.SetField(&nan, 0));
    EXPECT_FALSE(t.Update(nullptr, 0));
    EXPECT_STRNE(t.GetErrMsg(), "");
    EXPECT_EQ(Walk(t, 0, 0), (std::vector<std::string>{"1.500000"}));
}

// A record given by the caller: its values replace the record, but not its number.
TEST_P(Changes, UpdateFromACallersRecord)
{
    Add(1, 5, "a");
    Add(2, 5, "b");
    std::vector<char> rec(32);
    int code = 2;
    ASSERT_TRUE(db.GetEqual(1, &code, rec.data(), 0));
    const int id = 77, newCode = 20;
    std::memcpy(rec.data(), &id, 4);
    std::memcpy(rec.data() + 4, &newCode, 4);
    std::strcpy(rec.data() + 12, "given");
    ASSERT_TRUE(db.Update(rec.data(), 0)) << db.GetErrMsg();
    ASSERT_TRUE(GoToCode(20));
    EXPECT_EQ(Field(db, 0), "2");
    EXPECT_EQ(Field(db, 3), "given");
    CheckFile();
}

// A trimmed record that grows cannot stay in its slot; it moves and every key follows.
TEST_P(Changes, GrowingRecordMoves)
{
    Add(1, 5, "a");
    Add(2, 5, "b");
    Add(3, 5, "c");
    ASSERT_TRUE(GoToCode(2));
    const int pos = db.GetCurRec(1);
    ASSERT_TRUE(db.SetFieldStr("much longer", 3));
    ASSERT_TRUE(db.Update(nullptr, 0)) << db.GetErrMsg();
    ASSERT_TRUE(GoToCode(2));
    if (Trimmed()) {
        EXPECT_NE(db.GetCurRec(1), pos);
    } else {
        EXPECT_EQ(db.GetCurRec(1), pos);
    }
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(Walk(db, k, 1).size(), 3u);
    // Updated through another key, it joins the end of its group's chain.
    EXPECT_EQ(Names(2), (std::vector<std::string>{"a", "c", "much longer"}));
    CheckFile();
}

} // namespace
