// Free space: deleted records and chain records are reused last-in first-out, trimmed
// slots by first fit among three, and a damaged list never hands out space that is not
// wholly inside the file past the header.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "format.h"
#include "fileio.h"
#include "keld_test_support.h"
#include "records_peer.h"

using namespace keldtest;
using Peer = KeldRecordsTestPeer;

namespace {

class FreeLists : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        path = Path("free.tvx");
    }
    // A table of one string field of the given size and an integer.
    void Create(bool trimmed, int stringSize = 100)
    {
        ASSERT_TRUE(db.CreateField("text", FIELD_STRING, stringSize));
        ASSERT_TRUE(db.CreateField("n", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateKey("n", KEY_DUPLICATE, 1, 0, 0, 0));
        db.EnableTrimRecord(trimmed);
        ASSERT_TRUE(db.CreateDB(path.c_str(), "")) << db.GetErrMsg();
    }
    // Places a record whose trimmed form is exactly length bytes (2 + 2 + text + 4).
    int PlaceOfLength(int length, int n = 0)
    {
        EXPECT_GE(length, 8);
        EXPECT_TRUE(db.SetFieldStr(std::string(static_cast<size_t>(length - 8), 'x').c_str(), 0));
        EXPECT_TRUE(db.SetFieldStr(std::to_string(n).c_str(), 1));
        return Peer::Place(db);
    }
    // The file's length once the change so far is out (until Flush it is held in memory).
    long long FileLength()
    {
        db.Flush();
        return static_cast<long long>(std::filesystem::file_size(path));
    }
    DBHEADER &H() { return Peer::Header(db); }
    // Closes the table and checks the file.
    void CloseAndCheck()
    {
        db.CloseDB();
        ExpectTvxcheckClean(path);
    }

    std::string path;   // set in SetUp, inside the test's own folder
    CKeld db;
};

TEST_F(FreeLists, FixedRecordIsReusedAtItsPosition)
{
    Create(false);
    const int p1 = PlaceOfLength(20), p2 = PlaceOfLength(20);
    EXPECT_EQ(p2, p1 + 104);
    ASSERT_TRUE(Peer::Free(db, p1));
    EXPECT_EQ(H().deletedHead, p1);
    const long long before = FileLength();
    EXPECT_EQ(PlaceOfLength(30, 5), p1);
    EXPECT_EQ(H().deletedHead, -1);
    EXPECT_EQ(FileLength(), before);
    ASSERT_TRUE(Peer::MakeCurrent(db, p1));
    EXPECT_STREQ(db.GetFieldStr(1), "5");
    CloseAndCheck();
}

TEST_F(FreeLists, FixedRecordsAreReusedLastInFirstOut)
{
    Create(false);
    const int p1 = PlaceOfLength(20), p2 = PlaceOfLength(20), p3 = PlaceOfLength(20);
    PlaceOfLength(20);
    for (int p : {p1, p2, p3})
        ASSERT_TRUE(Peer::Free(db, p));
    db.Flush();
    Bytes b = ReadBytes(path);
    EXPECT_EQ(I32At(b, 15372), p3);
    EXPECT_EQ(I32At(b, static_cast<size_t>(p3)), p2) << "the link is the record's first 4 bytes";
    EXPECT_EQ(I32At(b, static_cast<size_t>(p2)), p1);
    EXPECT_EQ(I32At(b, static_cast<size_t>(p1)), -1);
    CloseAndCheck();
    ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared));
    EXPECT_EQ(PlaceOfLength(20), p3);
    EXPECT_EQ(PlaceOfLength(20), p2);
    EXPECT_EQ(PlaceOfLength(20), p1);
    EXPECT_EQ(PlaceOfLength(20), p1 + 4 * 104) << "the list is empty: the end of the file";
}

TEST_F(FreeLists, RecordsTooShortForALinkAreNotListed)
{
    ASSERT_TRUE(db.CreateField("s", FIELD_SHORT, 0));
    ASSERT_TRUE(db.CreateField("b", FIELD_BOOL, 0));
    ASSERT_TRUE(db.CreateKey("s", KEY_DUPLICATE, 0, 0, 0, 0));
    db.EnableTrimRecord(false);
    ASSERT_TRUE(db.CreateDB(path.c_str(), ""));
    const int p = Peer::Place(db);
    EXPECT_FALSE(Peer::Free(db, p));
    EXPECT_EQ(Peer::RecPos(db), -1);
    EXPECT_EQ(H().deletedHead, -1);
    EXPECT_EQ(Peer::Place(db), p + 3);
}

TEST_F(FreeLists, TrimmedSlotTakesARecordThatFits)
{
    Create(true);
    const int slot = PlaceOfLength(50);
    PlaceOfLength(20);
    ASSERT_TRUE(Peer::Free(db, slot));
    const long long end = FileLength();
    EXPECT_EQ(PlaceOfLength(60), end) << "60 bytes do not fit the 50-byte slot";
    EXPECT_EQ(H().deletedHead, slot);
    EXPECT_EQ(PlaceOfLength(40, 9), slot);
    EXPECT_EQ(H().deletedHead, -1);
    db.Flush();
    EXPECT_EQ(I16At(ReadBytes(path), static_cast<size_t>(slot)), 40) << "the slot's length now reads 40";
    ASSERT_TRUE(Peer::MakeCurrent(db, slot));
    EXPECT_STREQ(db.GetFieldStr(1), "9");
    CloseAndCheck();
}

TEST_F(FreeLists, TrimmedFirstFitLooksAtThreeSlots)
{
    Create(true);
    // Free slots of 20, 20, 20 and 60 bytes, listed in that order from the head.
    const int big = PlaceOfLength(60), s3 = PlaceOfLength(20), s2 = PlaceOfLength(20), s1 = PlaceOfLength(20);
    PlaceOfLength(20);
    for (int p : {big, s3, s2, s1})
        ASSERT_TRUE(Peer::Free(db, p));
    const long long end = FileLength();
    EXPECT_EQ(PlaceOfLength(50), end) << "only the fourth slot fits";
    EXPECT_EQ(H().deletedHead, s1);

    CloseAndCheck();
}

TEST_F(FreeLists, TakingASlotBehindTheHeadRelinksTheOneBefore)
{
    Create(true);
    const int p60 = PlaceOfLength(60), p12 = PlaceOfLength(12);
    PlaceOfLength(20);
    ASSERT_TRUE(Peer::Free(db, p60));
    ASSERT_TRUE(Peer::Free(db, p12));   // list: p12 -> p60
    EXPECT_EQ(PlaceOfLength(40), p60);
    EXPECT_EQ(H().deletedHead, p12);
    db.Flush();
    EXPECT_EQ(I32At(ReadBytes(path), static_cast<size_t>(p12) + 2), -1);
    CloseAndCheck();
}

TEST_F(FreeLists, ChainRecordsAreReusedLastInFirstOut)
{
    Create(true);
    // A leaf whose slot 3 heads a chain c1 -> c2, written past the header.
    db.CloseDB();
    const int leafPos = static_cast<int>(FileLength());
    const int c1 = leafPos + 2432, c2 = c1 + 24;
    {
        CFile f;
        ASSERT_TRUE(f.Open(path.c_str(), CFile::modeReadWrite | CFile::shareDenyNone));
        DBINDEX leaf{};
        leaf.count = 4;
        for (int i = 0; i < KELD_NODE_SLOTS; ++i)
            leaf.child[i] = leaf.entry[i] = -1;
        leaf.entry[3] = c1;
        leaf.parent = leaf.prev = leaf.next = -1;
        leaf.self = leafPos;
        DBINDEX_INT node{};
        static_cast<DBINDEX &>(node) = leaf;
        keld::fmt::WriteNode(f, leafPos, node);
        DBDUPKEY d{};
        std::memcpy(d.tag, "fDUPKEY", 8);
        d.recPos = kHeaderSize;
        d.next = c2;
        d.prev = -1;
        d.last = c2;
        keld::fmt::WriteDupKey(f, c1, d);
        d.next = -1;
        d.prev = c1;
        keld::fmt::WriteDupKey(f, c2, d);
    }
    ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared));
    EXPECT_TRUE(Peer::FreeChainRecord(db, leafPos, 3, c1));   // the record after c1: c2
    EXPECT_TRUE(Peer::FreeChainRecord(db, leafPos, 3, -1));   // the chain's head: c1
    EXPECT_EQ(H().freeDupHead, c1);
    db.Flush();
    const Bytes b = ReadBytes(path);
    EXPECT_EQ(I32At(b, static_cast<size_t>(c1)), c2);
    EXPECT_EQ(I32At(b, static_cast<size_t>(c2)), -1);
    ASSERT_TRUE(Peer::SeekDeleteList(db, true, -1));
    EXPECT_EQ(Peer::FilePos(db), c1);
    ASSERT_TRUE(Peer::SeekDeleteList(db, true, -1));
    EXPECT_EQ(Peer::FilePos(db), c2);
    ASSERT_TRUE(Peer::SeekDeleteList(db, true, -1));
    EXPECT_EQ(Peer::FilePos(db), c2 + 24) << "the end of the file";
    EXPECT_EQ(H().freeDupHead, -1);
}

// Damaged lists: each head or link below designates no free item wholly inside the file
// past the header; the new item goes to the end of the file and nothing is overwritten.
TEST_F(FreeLists, DamagedDeletedRecordListsEndAtTheDamage)
{
    struct Case {
        const char *what;
        bool trimmed;
        int head;          // relative to the file's end when negative-large, see below
        bool headFromEnd;  // head = file length - head
    } cases[] = {
        {"fixed: head inside the header", false, 100, false},
        {"fixed: head at 0", false, 0, false},
        {"fixed: head past the end", false, 50000, false},
        {"fixed: record cut by the end", false, 50, true},
        {"trimmed: head inside the header", true, 15000, false},
        {"trimmed: head past the end", true, 90000, false},
        {"trimmed: capacity cut by the end", true, 4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path);
        db.CloseDB();
        Create(c.trimmed);
        PlaceOfLength(40);
        PlaceOfLength(40);
        const long long end = FileLength();
        H().deletedHead = c.headFromEnd ? static_cast<int>(end - c.head) : c.head;
        const Bytes before = ReadBytes(path);
        EXPECT_EQ(PlaceOfLength(40), end);
        const Bytes after = ReadBytes(path);
        EXPECT_TRUE(std::equal(before.begin() + kHeaderSize, before.end(), after.begin() + kHeaderSize))
            << "nothing before the new record changed";
    }
}

TEST_F(FreeLists, BadLinkEndsTheList)
{
    Create(false);
    const int p1 = PlaceOfLength(20);
    PlaceOfLength(20);
    ASSERT_TRUE(Peer::Free(db, p1));
    // The freed record's link designates a position inside the header.
    db.Flush();
    Bytes b = ReadBytes(path);
    PutI32(b, static_cast<size_t>(p1), 4000);
    db.CloseDB();
    WriteBytes(path, b);
    ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared));
    EXPECT_EQ(PlaceOfLength(20), p1);
    EXPECT_EQ(H().deletedHead, -1) << "the bad link ended the list";

    // A record that links to itself is handed out once.
    const long long end = FileLength();
    ASSERT_TRUE(Peer::Free(db, p1));
    db.Flush();
    b = ReadBytes(path);
    PutI32(b, static_cast<size_t>(p1), p1);
    db.CloseDB();
    WriteBytes(path, b);
    ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared));
    EXPECT_EQ(PlaceOfLength(20), p1);
    EXPECT_EQ(PlaceOfLength(20), end);
}

TEST_F(FreeLists, EveryHeadChangeMarksTheHeader)
{
    Create(false);
    const int p = PlaceOfLength(20);
    PlaceOfLength(20);
    Peer::ClearDirty(db);
    ASSERT_TRUE(Peer::MakeCurrent(db, p));
    ASSERT_TRUE(Peer::InsertDeleteList(db, false));
    EXPECT_TRUE(Peer::Dirty(db));
    Peer::ClearDirty(db);
    ASSERT_TRUE(Peer::SeekDeleteList(db, false, -1));
    EXPECT_EQ(Peer::FilePos(db), p);
    EXPECT_TRUE(Peer::Dirty(db));
}

TEST_F(FreeLists, ItemsNeverEndPast2GiB)
{
    Create(true);
    PlaceOfLength(20);
    const long long end = FileLength();
    EXPECT_FALSE(Peer::SeekDeleteList(db, false, static_cast<int>(2147483647 - end + 1)));
    EXPECT_TRUE(Peer::SeekDeleteList(db, false, static_cast<int>(2147483647 - end)));
    db.CloseDB();
    std::filesystem::resize_file(path, 2147483647 - 30);   // sparse
    ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared));
    EXPECT_EQ(PlaceOfLength(30), 2147483647 - 30);
    EXPECT_EQ(PlaceOfLength(8), -1) << "one more record would end past 2^31-1";
    EXPECT_EQ(FileLength(), 2147483647LL);
}

// An update takes its record out of a chain and puts it into the chain of its new value
// (or a new entry): the chain record it frees either comes straight back or stays on the
// list with its link written, in both storage modes.
class UpdateChainRecord : public FreeLists, public ::testing::WithParamInterface<std::tuple<bool, int>> {};

TEST_P(UpdateChainRecord, FreedRecordIsListedOrTakenBackAsTheListHandsItOut)
{
    const auto [trimmed, newValue] = GetParam();
    Create(trimmed, 20);
    for (const int n : {1, 1, 1, 2, 2}) {
        ASSERT_TRUE(db.SetFieldStr("abc", 0));
        ASSERT_TRUE(db.SetFieldStr(std::to_string(n).c_str(), 1));
        ASSERT_TRUE(db.Insert(nullptr, 0)) << db.GetErrMsg();
    }
    // A chain record on the list before the update: its link is then a position.
    int one = 1;
    ASSERT_TRUE(db.GetEqual(0, &one, nullptr, 0));
    ASSERT_TRUE(db.GetNext(0, nullptr, 0));
    ASSERT_TRUE(db.GetNext(0, nullptr, 0));
    ASSERT_TRUE(db.Delete()) << db.GetErrMsg();
    const std::int32_t listed = H().freeDupHead;
    ASSERT_GT(listed, 0);
    db.Flush();
    const Bytes before = ReadBytes(path);

    ASSERT_TRUE(db.GetEqual(0, &one, nullptr, 0));
    ASSERT_TRUE(db.SetFieldStr(std::to_string(newValue).c_str(), 1));
    ASSERT_TRUE(db.Update(nullptr, 0)) << db.GetErrMsg();
    db.Flush();
    const Bytes after = ReadBytes(path);
    if (newValue == 9) {
        // A new value without a chain: the head of the old chain is listed, linking to
        // the record listed before; the rest of its bytes stay.
        const std::int32_t freed = H().freeDupHead;
        ASSERT_GT(freed, 0);
        ASSERT_NE(freed, listed);
        const auto at = static_cast<std::size_t>(freed);
        EXPECT_EQ(std::memcmp(before.data() + at, "fDUPKEY", 8), 0);
        EXPECT_EQ(I32At(after, at), listed);
        EXPECT_TRUE(std::equal(before.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                               before.begin() + static_cast<std::ptrdiff_t>(at) + 24,
                               after.begin() + static_cast<std::ptrdiff_t>(at) + 4));
        ASSERT_TRUE(Peer::SeekDeleteList(db, true, -1));
        EXPECT_EQ(Peer::FilePos(db), freed);
        EXPECT_EQ(H().freeDupHead, listed);
    } else {
        // The freed chain record is handed straight back to the record's new place.
        EXPECT_EQ(H().freeDupHead, listed);
        EXPECT_EQ(I32At(after, static_cast<std::size_t>(listed)), I32At(before, static_cast<std::size_t>(listed)));
    }
    EXPECT_EQ(after.size(), before.size()) << "nothing was appended";
    int value = newValue, count = 0;
    for (bool ok = db.GetEqual(0, &value, nullptr, 0); ok && std::atoi(db.GetFieldStr(1)) == newValue;
         ok = db.GetNext(0, nullptr, 0))
        ++count;
    EXPECT_EQ(count, newValue == 9 ? 1 : newValue == 2 ? 3 : 2);
    CloseAndCheck();
}

INSTANTIATE_TEST_SUITE_P(Modes, UpdateChainRecord,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(1, 2, 9)));

} // namespace
