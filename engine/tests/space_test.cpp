// Free space and blobs through the public members (Insert, Delete, Update, the cursors and
// the blob members), and tvxcheck on files whose free lists or blob chains are damaged.

#include <filesystem>
#include <functional>

#include "keld_test_support.h"

using namespace keldtest;

namespace {

// Tells reused file space from newly appended space by comparing record positions and file lengths
// around deletes and inserts. Create chooses between fixed and trimmed records, Add inserts one
// and returns its position in the file, and Remove frees one. Where a position is not enough, the
// tests flush and read the raw bytes of the file, so their offsets are tied to the record layouts.
// CloseAndCheck closes the table before tvxcheck goes over the whole file, so db must be reopened
// before it is used again.
class Space : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        path = Path("space.tvx");
    }
    // n: unique integer key 0; text: string(100); pic: binary.
    void Create(bool trimmed)
    {
        ASSERT_TRUE(db.CreateField("n", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateField("text", FIELD_STRING, 100));
        ASSERT_TRUE(db.CreateField("pic", FIELD_BINARY, 0));
        ASSERT_TRUE(db.CreateKey("n", KEY_UNIQUE, 0, 0, 0, 0));
        db.EnableTrimRecord(trimmed);
        ASSERT_TRUE(db.CreateDB(path.c_str(), "")) << db.GetErrMsg();
    }
    // Inserts a record; a trimmed record is 2 + 4 + 2 + text + 8 bytes long. Returns its position.
    int Add(int n, size_t textLength = 0, const Bytes &blob = {}, std::vector<size_t> pieces = {})
    {
        EXPECT_TRUE(db.SetFieldStr(std::to_string(n).c_str(), "n"));
        EXPECT_TRUE(db.SetFieldStr(std::string(textLength, 't').c_str(), "text"));
        size_t at = 0;
        // Each piece extends the blob of the record being built. Whatever the pieces leave over
        // goes in one last call, by field number instead of name: 1500 bytes with the piece 700
        // are appended as 700 and 800.
        for (size_t p : pieces) {
            EXPECT_TRUE(db.AppendChunk(const_cast<unsigned char *>(blob.data() + at), static_cast<int>(p), "pic"));
            at += p;
        }
        if (at < blob.size()) {
            EXPECT_TRUE(db.AppendChunk(const_cast<unsigned char *>(blob.data() + at), static_cast<int>(blob.size() - at), 2));
        }
        EXPECT_TRUE(db.Insert(nullptr, 0)) << db.GetErrMsg();
        // The position comes from a seek, so the new record is also the current one afterwards.
        return PosOf(n);
    }
    int PosOf(int n)
    {
        if (!db.GetEqual(0, &n, nullptr, 0))
            return -1;
        return db.GetCurRec(0);
    }
    void Remove(int n)
    {
        ASSERT_TRUE(db.GetEqual(0, &n, nullptr, 0));
        ASSERT_TRUE(db.Delete());
    }
    Bytes Blob(int n, std::vector<int> pieces = {})
    {
        EXPECT_TRUE(db.GetEqual(0, &n, nullptr, 0));
        const int size = db.GetChunkSize("pic");
        // A negative size is raised to zero first, as converting it to size_t would ask for an
        // enormous buffer.
        Bytes out(static_cast<size_t>(std::max(size, 0)));
        if (size <= 0)
            return out;
        // Puts reading at the start of the blob before the first GetChunk. It fails for a record
        // without a blob, which is why a size of zero returns earlier.
        EXPECT_TRUE(db.GotoChunkPos("pic"));
        int at = 0;
        for (int p : pieces) {
            EXPECT_TRUE(db.GetChunk(out.data() + at, p, "pic"));
            at += p;
        }
        if (at < size) {
            EXPECT_TRUE(db.GetChunk(out.data() + at, size - at, "pic"));
        }
        return out;
    }
    // First block and size of the record's blob, from the file.
    std::pair<int, int> Reference(int pos)
    {
        // Changes must reach the file before its bytes are read past db.
        db.Flush();
        const Bytes b = ReadBytes(path);
        // Fixed: n, text(100), pic. Trimmed: length, n, text length, text, pic.
        size_t at = static_cast<size_t>(pos);
        // Zero selects the trimmed layout, where the text length at offset 6 decides how far on
        // the blob reference lies: 8 bytes in for an empty text, 42 for 34 letters. In a fixed
        // record it is always at 4 + 100 = 104.
        if (I16At(ReadBytes(path), 15380) == 0)
            at += 2 + 4 + 2 + static_cast<size_t>(I16At(b, at + 6));
        else
            at += 104;
        return {I32At(b, at), I32At(b, at + 4)};
    }
    long long FileLength() { return static_cast<long long>(std::filesystem::file_size(path)); }
    void CloseAndCheck()
    {
        db.CloseDB();
        ExpectTvxcheckClean(path);
    }

    std::string path;   // set in SetUp, inside the test's own folder
    CKeld db;
};

TEST_F(Space, DeletedFixedRecordsAreReusedLastInFirstOut)
{
    Create(false);
    const int p1 = Add(1), p2 = Add(2), p3 = Add(3);
    Add(4);
    Remove(1);
    Remove(2);
    Remove(3);
    const long long length = FileLength();
    // The slot freed last is handed out first, so the positions come back in the reverse order of
    // the removals, and the unchanged length below shows that nothing was appended.
    EXPECT_EQ(Add(5), p3);
    EXPECT_EQ(Add(6), p2);
    EXPECT_EQ(Add(7), p1);
    EXPECT_EQ(FileLength(), length);
    CloseAndCheck();
}

TEST_F(Space, TrimmedSlotsAreReusedByFirstFit)
{
    Create(true);
    // 2 + 4 + 2 + 34 + 8 = 50. The record added next keeps this slot from being the last thing in
    // the file.
    const int slot = Add(1, 34);   // 50 bytes
    Add(2);
    Remove(1);
    const long long end = FileLength();
    EXPECT_GE(Add(3, 44), end) << "a 60-byte record does not fit the 50-byte slot";
    EXPECT_EQ(Add(4, 24), slot) << "a 40-byte record does";
    db.Flush();
    // The length in front is that of the new record, 40, not the 50 bytes of the slot it occupies.
    EXPECT_EQ(I16At(ReadBytes(path), static_cast<size_t>(slot)), 40);
    CloseAndCheck();
}

TEST_F(Space, FourthSlotIsNotSearched)
{
    Create(true);
    const int big = Add(1, 64);
    Add(2, 4), Add(3, 4), Add(4, 4), Add(5);
    for (int n : {1, 2, 3, 4})
        Remove(n);   // list: 4, 3, 2 (small), then 1
    const long long end = FileLength();
    // The new record needs 66 bytes and the 80-byte slot of record 1 could hold it, but three
    // 20-byte slots come before it in the list and the search ends with them. The record therefore
    // goes to the end of the file.
    EXPECT_GE(Add(6, 50), end);
    EXPECT_NE(PosOf(6), big);
    CloseAndCheck();
}

// A short and a bool make a record of 3 bytes, while the link of a deleted record takes 4, so such
// a slot cannot join the free list.
TEST_F(Space, ThreeByteRecordsAreNeverReused)
{
    ASSERT_TRUE(db.CreateField("s", FIELD_SHORT, 0));
    ASSERT_TRUE(db.CreateField("b", FIELD_BOOL, 0));
    ASSERT_TRUE(db.CreateKey("s", KEY_UNIQUE, 0, 0, 0, 0));
    db.EnableTrimRecord(false);
    ASSERT_TRUE(db.CreateDB(path.c_str(), ""));
    for (const char *s : {"1", "2"}) {
        ASSERT_TRUE(db.SetFieldStr(s, 0));
        ASSERT_TRUE(db.Insert(nullptr, 0));
    }
    ASSERT_TRUE(db.GetFirst(0, nullptr, 0));
    const int first = db.GetCurRec(0);
    ASSERT_TRUE(db.Delete());
    const long long end = FileLength();
    ASSERT_TRUE(db.SetFieldStr("3", 0));
    ASSERT_TRUE(db.Insert(nullptr, 0));
    // Two bytes wide because the key is on a short field.
    std::int16_t three = 3;
    ASSERT_TRUE(db.GetEqual(0, &three, nullptr, 0));
    EXPECT_NE(db.GetCurRec(0), first);
    EXPECT_GE(db.GetCurRec(0), end);
    CloseAndCheck();
}

TEST_F(Space, BlobBlocksAreReusedWithTheirCapacities)
{
    Create(true);
    const Bytes thousand = PatternBytes(1000, 1);
    const int p1 = Add(1, 0, thousand);
    const auto [block, size] = Reference(p1);
    EXPECT_EQ(size, 1000);
    // The blob is written before the record that refers to it, so in an empty table it takes the
    // first place after the header.
    EXPECT_EQ(block, kHeaderSize) << "the blob precedes its record";
    EXPECT_EQ(Blob(1), thousand);
    Remove(1);

    const Bytes four = PatternBytes(400, 2);
    const int p2 = Add(2, 0, four);
    EXPECT_EQ(Reference(p2), std::make_pair(block, 400));
    // A block starts with the link to the next block, followed by its capacity. The capacity stays
    // 1000 although only 400 bytes are used; the used size is kept in the record, and this lets a
    // later, larger blob fill the whole block again.
    EXPECT_EQ(I32At(ReadBytes(path), static_cast<size_t>(block) + 4), 1000) << "capacity kept";
    EXPECT_EQ(Blob(2), four);
    Remove(2);

    const long long end = FileLength();
    const Bytes big = PatternBytes(1500, 3);
    // The reused block takes 1000 bytes and a new one the other 500, so the second piece, bytes
    // 700 to 1499, is split between them. The reads below end a piece exactly on that border, at
    // 600 + 400.
    const int p3 = Add(3, 0, big, {700});
    EXPECT_EQ(Reference(p3), std::make_pair(block, 1500));
    const Bytes b = ReadBytes(path);
    EXPECT_EQ(I32At(b, static_cast<size_t>(block)), end) << "linked to a new block at the end";
    EXPECT_EQ(I32At(b, static_cast<size_t>(end) + 4), 500);
    EXPECT_EQ(Blob(3, {600, 400}), big);
    CloseAndCheck();
}

TEST_F(Space, LargeBlobInUnevenPiecesRoundTrips)
{
    Create(true);
    for (int n = 1; n <= 4; ++n)
        Add(n, 3, PatternBytes(static_cast<size_t>(n * 997), static_cast<unsigned>(n)));
    Remove(2);
    Remove(4);
    const Bytes data = PatternBytes(200000, 9);
    std::vector<size_t> pieces;
    // Piece sizes run 3, 40, 521 and so on, up to 8191. The strict comparison leaves at least one
    // byte for Add's final call.
    for (size_t at = 0, n = 3; at + n < data.size(); at += n, n = (n * 13) % 8191 + 1)
        pieces.push_back(n);
    Add(10, 20, data, pieces);
    std::vector<int> reads;
    // Another sequence, 5, 36, 253 and on, so reads do not simply repeat the boundaries of the
    // writes.
    for (int total = 0, n = 5; total + n < 200000; total += n, n = (n * 7) % 6007 + 1)
        reads.push_back(n);
    EXPECT_EQ(Blob(10, reads), data);
    // The neighbours must be unharmed after the large blob has been placed around them.
    EXPECT_EQ(Blob(1), PatternBytes(997, 1));
    EXPECT_EQ(Blob(3), PatternBytes(2991, 3));
    CloseAndCheck();
    ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared));
    EXPECT_EQ(Blob(10, {1, 2, 3}), data);
}

TEST_F(Space, UpdateKeepsTheRecordsPlaceAndBlob)
{
    Create(false);
    const Bytes data = PatternBytes(300, 4);
    const int pos = Add(1, 10, data);
    const auto ref = Reference(pos);
    int one = 1;
    ASSERT_TRUE(db.GetEqual(0, &one, nullptr, 0));
    // Only the text is set; the number and the blob are carried over from the current record.
    ASSERT_TRUE(db.SetFieldStr("changed", "text"));
    ASSERT_TRUE(db.Update(nullptr, 0)) << db.GetErrMsg();
    EXPECT_EQ(PosOf(1), pos);
    EXPECT_EQ(Reference(pos), ref);
    EXPECT_STREQ(db.GetFieldStr("text"), "changed");
    EXPECT_EQ(Blob(1), data);
    CloseAndCheck();
}

TEST_F(Space, RecordWithoutABlob)
{
    Create(true);
    // An empty append is accepted but gives the record no blob, so both numbers of its reference
    // stay 0.
    ASSERT_TRUE(db.AppendChunk(nullptr, 0, "pic"));
    const int pos = Add(1);
    EXPECT_EQ(Reference(pos), std::make_pair(0, 0));
    ASSERT_TRUE(db.GetFirst(0, nullptr, 0));
    EXPECT_EQ(db.GetChunkSize(2), 0);
    EXPECT_FALSE(db.GotoChunkPos(2));
    EXPECT_STREQ(db.GetFieldStr(2), "");
    CloseAndCheck();
}

// tvxcheck finds damaged free lists and blob chains.
TEST_F(Space, TvxcheckFindsDamagedFreeListsAndBlobs)
{
    Create(false);
    const int p1 = Add(1, 5, PatternBytes(100, 5)), p2 = Add(2, 5, PatternBytes(200, 6));
    const int p3 = Add(3, 5);
    Add(4);
    Remove(3);
    const int block1 = Reference(p1).first;
    db.CloseDB();
    ExpectTvxcheckClean(path);
    const Bytes good = ReadBytes(path);

    // The damage writes to fixed places: a deleted record's link is in its first four bytes, a
    // live record's blob block at offset 104 and its size at 108. Record 3 is the deleted one, and
    // setting its link to its own position makes the list endless.
    struct Case {
        const char *what;
        std::function<void(Bytes &)> damage;
        const char *expected;   // part of tvxcheck's report
    } cases[] = {
        {"deleted list loops", [&](Bytes &b) { PutI32(b, static_cast<size_t>(p3), p3); }, "loops back"},
        {"deleted list reaches a live record",
         [&](Bytes &b) { PutI32(b, static_cast<size_t>(p3), p2); }, "share bytes"},
        {"deleted list leaves the file", [&](Bytes &b) { PutI32(b, static_cast<size_t>(p3), 1 << 30); },
         "not a whole free item"},
        {"free blob list starts at a live blob", [&](Bytes &b) { PutI32(b, 15452, block1); }, "share bytes"},
        {"blob chain loops", [&](Bytes &b) { PutI32(b, static_cast<size_t>(block1), block1); }, "loops back"},
        {"blob chain leaves the file", [&](Bytes &b) { PutI32(b, static_cast<size_t>(block1), 1 << 30); },
         "not wholly inside"},
        {"blob larger than its blocks", [&](Bytes &b) { PutI32(b, static_cast<size_t>(p1) + 108, 101); },
         "its blocks hold 100"},
        {"two records share a blob",
         [&](Bytes &b) { PutI32(b, static_cast<size_t>(p2) + 104, block1); }, "share bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the undamaged bytes, so a report can only come from its own
        // damage.
        Bytes b = good;
        c.damage(b);
        WriteBytes(path, b);
        const ToolResult r = RunTvxcheck(path);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
    }
}

} // namespace
