// Blobs: block placement and growth, reuse of freed blocks with their capacities, reads
// in pieces, and damaged chains that end a read with an error instead of a hang.

#include <filesystem>
#include <numeric>

#include "fileio.h"
#include "format.h"
#include "keld_test_support.h"
#include "records_peer.h"

using namespace keldtest;
using Peer = KeldRecordsTestPeer;

namespace {

// Fixture giving each test a fresh database with one int field and two binary fields, so a record
// is 20 bytes: n at 0, then an 8-byte reference (first block, size) for pic at 4 and for doc at
// 12. A test typically builds a blob with Append, stores the record with Peer::Place, then
// compares what the API returns with the raw block heads in the file. Fields are numbered from 0,
// so pic is 1 and doc is 2.
class Blobs : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        path = Path("blob.tvx");
        ASSERT_TRUE(db.CreateField("n", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateField("pic", FIELD_BINARY, 0));
        ASSERT_TRUE(db.CreateField("doc", FIELD_BINARY, 0));
        ASSERT_TRUE(db.CreateKey("n", KEY_DUPLICATE, 0, 0, 0, 0));
        ASSERT_TRUE(db.CreateDB(path.c_str(), ""));
    }
    // Appends data to the field in pieces of the given sizes (the rest in one piece).
    void Append(const Bytes &data, int field = 1, std::vector<size_t> pieces = {})
    {
        // Append returns void so that it can use ASSERT, but a failure leaves only this helper:
        // Record would still go on to place the record.
        size_t at = 0;
        for (size_t n : pieces) {
            ASSERT_TRUE(db.AppendChunk(const_cast<unsigned char *>(data.data() + at), static_cast<int>(n), field));
            at += n;
        }
        // Nothing is left when the pieces cover all the data, and then no extra call is made.
        // Empty data still gets one call with length 0. With 1,000 bytes and pieces {300} the
        // calls are 300 and 700.
        if (at < data.size() || data.empty()) {
            ASSERT_TRUE(db.AppendChunk(const_cast<unsigned char *>(data.data() + at), static_cast<int>(data.size() - at), field));
        }
    }
    // Returns the position of the placed record, not of its blob; Reference(pos).first gives the
    // blob's first block.
    int Record(const Bytes &data, std::vector<size_t> pieces = {})
    {
        Append(data, 1, pieces);
        return Peer::Place(db);
    }
    // The blob of the field of the record at pos, read in pieces of the given sizes.
    Bytes ReadBlob(int pos, int field = 1, std::vector<int> pieces = {})
    {
        // EXPECT is used here because GoogleTest's ASSERT macros return without a value and cannot
        // compile in a function that returns one. The read goes on after a failure, so the first
        // reported failure is the one to look at.
        EXPECT_TRUE(Peer::MakeCurrent(db, pos));
        const int size = db.GetChunkSize(field);
        // The field must be a binary one: GetChunkSize gives -1 otherwise, which the cast would
        // turn into a huge length.
        Bytes out(static_cast<size_t>(size));
        // An empty blob has to leave here, since GotoChunkPos returns false for a field without a
        // blob.
        if (size == 0)
            return out;
        EXPECT_TRUE(db.GotoChunkPos(field));
        int at = 0;
        // The pieces must not add up to more than the blob's size, because out has exactly that
        // many bytes; whatever they leave is read in one last call.
        for (int n : pieces) {
            EXPECT_TRUE(db.GetChunk(out.data() + at, n, field));
            at += n;
        }
        if (at < size) {
            EXPECT_TRUE(db.GetChunk(out.data() + at, size - at, field));
        }
        return out;
    }
    // Reference (first block, size) of a binary field of the record at pos.
    std::pair<int, int> Reference(int pos, int field = 1)
    {
        EXPECT_TRUE(Peer::MakeCurrent(db, pos));
        // Skips the 4 bytes of n, then 8 bytes for each earlier binary field: field 1 is at 4,
        // field 2 at 12. This fits only the field layout made in SetUp.
        const char *f = Peer::ReadBuf(db) + 4 + 8 * (field - 1);
        std::int32_t first, size;
        std::memcpy(&first, f, 4);
        std::memcpy(&size, f + 4, 4);
        return {first, size};
    }
    DBCHUNK Head(int pos)
    {
        // The head is read from the file itself, so pending changes must go out first. A block
        // starts with its link at pos and its capacity at pos + 4; the data follows at pos + 8.
        db.Flush();
        const Bytes b = ReadBytes(path);
        return DBCHUNK{I32At(b, static_cast<size_t>(pos)), I32At(b, static_cast<size_t>(pos) + 4)};
    }
    // The file's length once the change so far is out (until Flush it is held in memory).
    long long FileLength()
    {
        db.Flush();
        return static_cast<long long>(std::filesystem::file_size(path));
    }
    // Meant as the last step of a test: the database is closed afterwards and needs OpenDB before
    // further use.
    void CloseAndCheck()
    {
        db.CloseDB();
        ExpectTvxcheckClean(path);
    }

    std::string path;   // set in SetUp, inside the test's own folder
    CKeld db;
};

TEST_F(Blobs, OneAppendWritesOneBlockAtTheEnd)
{
    const Bytes data = PatternBytes(1000, 1);
    // Taken before the append, so it is the position where a block placed at the end must start.
    const long long end = FileLength();
    const int pos = Record(data);
    // The block takes 8 bytes of head and 1,000 of data, so the record starts at end + 1008.
    EXPECT_EQ(pos, end + 8 + 1000) << "the record follows its blob";
    EXPECT_EQ(Reference(pos), std::make_pair(static_cast<int>(end), 1000));
    const DBCHUNK h = Head(static_cast<int>(end));
    EXPECT_EQ(h.next, -1);
    EXPECT_EQ(h.capacity, 1000);
    const Bytes file = ReadBytes(path);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + end + 8));
    EXPECT_EQ(ReadBlob(pos), data);
    CloseAndCheck();
}

TEST_F(Blobs, AppendsToTheLastBlockGrowIt)
{
    const Bytes data = PatternBytes(1000, 2);
    const long long end = FileLength();
    // Appends of 300 and 700 bytes. Had the second one started its own block, the first block's
    // capacity would still be 300 rather than 1,000.
    const int pos = Record(data, {300});
    EXPECT_EQ(Reference(pos), std::make_pair(static_cast<int>(end), 1000));
    EXPECT_EQ(Head(static_cast<int>(end)).capacity, 1000);
    EXPECT_EQ(ReadBlob(pos, 1, {600}), data);
    CloseAndCheck();
}

TEST_F(Blobs, FreedBlockIsReusedWithItsCapacity)
{
    const int first = Record(PatternBytes(1000, 3));
    const int block = Reference(first).first;
    ASSERT_TRUE(Peer::Free(db, first));
    EXPECT_EQ(Peer::Header(db).freeChunkHead, block);

    const Bytes small = PatternBytes(400, 4);
    const int second = Record(small);
    // The reference carries the blob's own size, 400, while the block head keeps 1,000. The two
    // must stay separate, or the 600 spare bytes would be lost to the next user of the block.
    EXPECT_EQ(Reference(second), std::make_pair(block, 400));
    EXPECT_EQ(Head(block).capacity, 1000) << "the block keeps its capacity";
    EXPECT_EQ(Peer::Header(db).freeChunkHead, -1);
    EXPECT_EQ(ReadBlob(second), small);
    CloseAndCheck();
}

TEST_F(Blobs, BlobLargerThanAFreedBlockContinuesAtTheEnd)
{
    const int first = Record(PatternBytes(1000, 5));
    const int block = Reference(first).first;
    ASSERT_TRUE(Peer::Free(db, first));
    // Measured after the free and before the new blob, so it is where the block for the bytes that
    // do not fit must begin.
    const long long end = FileLength();
    const Bytes data = PatternBytes(1500, 6);
    const int second = Record(data);
    EXPECT_EQ(Reference(second), std::make_pair(block, 1500));
    // The first 1,000 bytes fill the freed block and the other 500 go to a new one at the end,
    // linked from the first.
    EXPECT_EQ(Head(block).next, end);
    EXPECT_EQ(Head(static_cast<int>(end)).capacity, 500);
    EXPECT_EQ(Head(static_cast<int>(end)).next, -1);
    EXPECT_EQ(ReadBlob(second), data);
    EXPECT_EQ(ReadBlob(second, 1, {500, 500}), data) << "a read that ends at a block's end";
    CloseAndCheck();
}

TEST_F(Blobs, ReadsInPiecesAcrossBlocks)
{
    const int first = Record(PatternBytes(600, 7));
    ASSERT_TRUE(Peer::Free(db, first));
    const Bytes data = PatternBytes(1000, 8);
    const int second = Record(data);   // blocks of 600 and 400
    EXPECT_EQ(ReadBlob(second, 1, {600, 400}), data);
    // The first two pieces stop at byte 599, so the 2-byte piece takes the last byte of the
    // 600-byte block and the first of the next one.
    EXPECT_EQ(ReadBlob(second, 1, {1, 598, 2, 3}), data);
    CloseAndCheck();
}

TEST_F(Blobs, FieldsWithoutBlobs)
{
    // An append of no bytes succeeds even with a null pointer, but creates no block: the reference
    // stays (0, 0).
    ASSERT_TRUE(db.AppendChunk(nullptr, 0, 1));
    const int pos = Peer::Place(db);
    EXPECT_EQ(Reference(pos), std::make_pair(0, 0));
    // These calls work on the record that Reference has just made current. Size 0 means a binary
    // field without a blob; -1 below means that the field is not binary, does not exist, or that
    // no database is open.
    EXPECT_EQ(db.GetChunkSize(1), 0);
    EXPECT_EQ(db.GetChunkSize("doc"), 0);
    EXPECT_FALSE(db.GotoChunkPos(1));
    EXPECT_FALSE(db.GotoChunkPos("doc"));
    char buf[4];
    EXPECT_FALSE(db.GetChunk(buf, 4, 1));
    EXPECT_EQ(db.GetChunkSize(0), -1) << "not a binary field";
    EXPECT_EQ(db.GetChunkSize(3), -1);
    EXPECT_FALSE(db.AppendChunk(buf, 4, 0));
    EXPECT_FALSE(db.AppendChunk(buf, -1, 1));
    EXPECT_FALSE(db.AppendChunk(nullptr, 4, 1));
    // The refused calls above leave no error text behind.
    EXPECT_STREQ(db.GetErrMsg(), "");
    CKeld closed;
    EXPECT_FALSE(closed.AppendChunk(buf, 4, 1));
    EXPECT_EQ(closed.GetChunkSize(1), -1);
}

// 200,000 bytes written in uneven pieces through a chain of freed blocks and read back in
// other uneven pieces.
TEST_F(Blobs, LargeBlobThroughFreedBlocksRoundTrips)
{
    std::vector<int> freed;
    // All five records are placed before any is freed; freeing in between would let a later blob
    // take an earlier block, and there would be fewer blocks to chain.
    for (size_t n : {700u, 30u, 5000u, 1u, 12000u})
        freed.push_back(Record(PatternBytes(n, static_cast<unsigned>(n))));
    for (int p : freed)
        ASSERT_TRUE(Peer::Free(db, p));
    // The freed blocks hold 700 + 30 + 5,000 + 1 + 12,000 = 17,731 bytes together, so this blob
    // uses them all up and still has to grow at the end of the file.
    const Bytes data = PatternBytes(200000, 9);
    std::vector<size_t> pieces;
    // The sizes run 1, 8, 57, 400, 2801, 9635 and so on. The strict comparison leaves at least one
    // byte for Append's closing call.
    for (size_t at = 0, n = 1; at + n < data.size(); at += n, n = n * 7 % 9973 + 1)
        pieces.push_back(n);
    const int pos = Record(data, pieces);
    EXPECT_EQ(Peer::Header(db).freeChunkHead, -1) << "every freed block was used";
    EXPECT_EQ(ReadBlob(pos, 1, {3, 11999, 1, 4096, 77777}), data);
    std::vector<int> reads;
    // A different sequence (1, 6, 31, 156, 781, ...), so that reads do not end where the appends
    // did.
    for (int n = 1, total = 0; total + n < 200000; total += n, n = n * 5 % 7919 + 1)
        reads.push_back(n);
    EXPECT_EQ(ReadBlob(pos, 1, reads), data);
    CloseAndCheck();
}

TEST_F(Blobs, ReadsStopAtTheBlobsSize)
{
    const int first = Record(PatternBytes(1000, 10));
    ASSERT_TRUE(Peer::Free(db, first));
    const Bytes data = PatternBytes(10, 11);
    const int pos = Record(data);   // 10 bytes in a 1,000-byte block
    ASSERT_TRUE(Peer::MakeCurrent(db, pos));
    ASSERT_TRUE(db.GotoChunkPos(1));
    // The filler byte shows how far the read wrote: 50 bytes are asked for, the block could supply
    // them, but only the blob's 10 may arrive.
    Bytes out(50, 0xAA);
    EXPECT_TRUE(db.GetChunk(out.data(), 50, 1));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    EXPECT_EQ(out[10], 0xAA) << "nothing past the blob's size";
    // Reading on at the end of the blob is not an error: the call still returns true.
    EXPECT_TRUE(db.GetChunk(out.data(), 5, 1));
    EXPECT_EQ(out[0], data[0]) << "the blob was read to its end";
}

TEST_F(Blobs, AReadBelongsToTheRecordItStartedOn)
{
    const Bytes a = PatternBytes(100, 12), b = PatternBytes(100, 13);
    const int pa = Record(a), pb = Record(b);
    ASSERT_TRUE(Peer::MakeCurrent(db, pa));
    Bytes out(100);
    // Being current is not enough; GotoChunkPos must come first, and the read it starts is tied to
    // both the field and the record.
    EXPECT_FALSE(db.GetChunk(out.data(), 10, 1)) << "no read started";
    ASSERT_TRUE(db.GotoChunkPos(1));
    EXPECT_FALSE(db.GetChunk(out.data(), 10, 2)) << "another field";
    ASSERT_TRUE(Peer::MakeCurrent(db, pb));
    EXPECT_FALSE(db.GetChunk(out.data(), 10, 1)) << "another record is current";
    ASSERT_TRUE(db.GotoChunkPos("pic"));
    EXPECT_TRUE(db.GetChunk(out.data(), 100, "pic"));
    EXPECT_EQ(out, b);
}

// Appends keep their own place: reads, record reads and header writes in between do not
// move them.
TEST_F(Blobs, AppendsContinueWhereTheyLeftOff)
{
    const Bytes other = PatternBytes(300, 14);
    const int po = Record(other);
    const Bytes data = PatternBytes(900, 15);
    // The blob is left unfinished at 300 of 900 bytes while another record is read, to prove that
    // the append position is not shared with the read position.
    ASSERT_TRUE(db.AppendChunk(const_cast<unsigned char *>(data.data()), 300, 1));
    ASSERT_TRUE(db.SetFieldStr("4", 0));
    db.Flush();
    Bytes seen(300);
    ASSERT_TRUE(Peer::MakeCurrent(db, po));   // a record read refills the write buffer ...
    ASSERT_TRUE(db.GotoChunkPos(1));
    ASSERT_TRUE(db.GetChunk(seen.data(), 120, 1));
    // ... so the reference is set again by the next append, which goes on with the blob.
    ASSERT_TRUE(db.AppendChunk(const_cast<unsigned char *>(data.data() + 300), 600, 1));
    const int pos = Peer::Place(db);
    EXPECT_EQ(ReadBlob(pos), data);
    EXPECT_EQ(ReadBlob(po), other);
    CloseAndCheck();
}

TEST_F(Blobs, AppendingToAnotherFieldStartsANewBlobOnReturn)
{
    const Bytes a1 = PatternBytes(50, 16), d = PatternBytes(60, 17), a2 = PatternBytes(70, 18);
    Append(a1, 1);
    Append(d, 2);
    Append(a2, 1);
    const int pos = Peer::Place(db);
    // Only a2 is expected, not a1 followed by a2: the append to doc ended the blob begun in pic,
    // and the third call pointed pic at a new one.
    EXPECT_EQ(ReadBlob(pos, 1), a2);
    EXPECT_EQ(ReadBlob(pos, 2), d);
}

TEST_F(Blobs, UpdateKeepsAnUnchangedBlobAndFreesAReplacedOne)
{
    const int pos = Record(PatternBytes(100, 19));
    const int block = Reference(pos).first;
    // An update that keeps the reference: nothing is freed.
    ASSERT_TRUE(Peer::MakeCurrent(db, pos));
    // The updating flag makes removal compare the current record's references with those in the
    // write buffer. Nothing was appended since the record was read, so both name the same block
    // and it stays.
    Peer::SetUpdating(db, true);
    ASSERT_TRUE(Peer::InsertDeleteList(db, false));
    Peer::SetUpdating(db, false);
    EXPECT_EQ(Peer::Header(db).freeChunkHead, -1);

    const int pos2 = Record(PatternBytes(100, 20));
    const int block2 = Reference(pos2).first;
    ASSERT_TRUE(Peer::MakeCurrent(db, pos2));
    Peer::SetUpdating(db, true);
    // This append puts a new reference in the write buffer, so the removal below finds the old
    // block no longer referred to and frees it. The temporary bytes live until the call has
    // returned.
    ASSERT_TRUE(db.AppendChunk(const_cast<unsigned char *>(PatternBytes(10, 21).data()), 10, 1));
    ASSERT_TRUE(Peer::InsertDeleteList(db, false));
    Peer::SetUpdating(db, false);
    EXPECT_EQ(Peer::Header(db).freeChunkHead, block2) << "the replaced blob is freed";
    EXPECT_NE(block, block2);
}

TEST_F(Blobs, BlobFreeListChangesMarkTheHeader)
{
    const int pos = Record(PatternBytes(100, 22));
    ASSERT_TRUE(Peer::MakeCurrent(db, pos));
    // Cleared just before each step, so that the flag can only come from the change to the free
    // list: first a block put on it, then one taken off.
    Peer::ClearDirty(db);
    ASSERT_TRUE(Peer::InsertDeleteList(db, false));
    EXPECT_TRUE(Peer::Dirty(db));
    Peer::ClearDirty(db);
    Append(PatternBytes(10, 23));
    EXPECT_TRUE(Peer::Dirty(db)) << "a freed block was taken";
}

// Damaged chains, written over a sound one: every read ends with false, nothing hangs.
TEST_F(Blobs, DamagedChainsEndReadsWithAnError)
{
    const int first = Record(PatternBytes(100, 24));
    ASSERT_TRUE(Peer::Free(db, first));
    const int pos = Record(PatternBytes(300, 25));   // blocks of 100 and 200
    const int b1 = Reference(pos).first;
    db.CloseDB();
    const Bytes good = ReadBytes(path);
    // The first int32 of a block is its link, so this is the position of the second block.
    const int b2 = I32At(good, static_cast<size_t>(b1));
    ASSERT_GT(b2, b1);

    enum Expect { GotoFails, ReadFails, ReadsBack };
    struct Case {
        // Each case changes one int32 in a fresh copy of the sound file. Offsets b1 and b1 + 4 are
        // the first block's link and capacity, and pos + 8 is the size in the record's pic
        // reference: 301 is one more than the 100 + 200 bytes the chain holds. The last case must
        // still read back, because the two blocks already supply all 300 bytes and the second link
        // is not needed.
        const char *what;
        int at, value;   // int32 written at position at
        Expect expect;
    } cases[] = {
        {"first block links to itself", b1, b1, GotoFails},
        {"link past the end of the file", b1, 1 << 30, GotoFails},
        {"link into the header", b1, 20, GotoFails},
        {"chain ends early", b1, -1, GotoFails},
        {"negative capacity", b1 + 4, -8, GotoFails},
        {"capacity past the end of the file", b1 + 4, 1 << 30, GotoFails},
        {"first block has no capacity and links to itself", b1 + 4, 0, GotoFails},
        {"size larger than the chain holds", pos + 8, 301, GotoFails},
        {"a link after the blob's last byte is not followed", b2, b1, ReadsBack},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        PutI32(b, static_cast<size_t>(c.at), c.value);
        // This case needs two changes: the table sets the capacity to 0, and here the link is
        // pointed at the block itself. Each step of a walk would then gain no bytes, so counting
        // bytes alone would never end it.
        if (std::string(c.what).find("no capacity") != std::string::npos)
            PutI32(b, static_cast<size_t>(b1), b1);
        WriteBytes(path, b);
        ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared));
        ASSERT_TRUE(Peer::MakeCurrent(db, pos));
        if (c.expect == GotoFails) {
            EXPECT_FALSE(db.GotoChunkPos(1));
        } else {
            ASSERT_TRUE(db.GotoChunkPos(1));
            Bytes out(300);
            EXPECT_EQ(db.GetChunk(out.data(), 300, 1), c.expect == ReadsBack);
            if (c.expect == ReadsBack) {
                EXPECT_EQ(out, PatternBytes(300, 25));
            }
        }
        db.CloseDB();
    }

    // A chain damaged after the read started: the read stops at the damage.
    WriteBytes(path, good);
    ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared));
    ASSERT_TRUE(Peer::MakeCurrent(db, pos));
    ASSERT_TRUE(db.GotoChunkPos(1));
    Bytes out(300);
    // Stops inside the 100-byte first block, so the second block's head is still to be reached
    // when it is overwritten.
    ASSERT_TRUE(db.GetChunk(out.data(), 50, 1));
    {
        CFile f;
        ASSERT_TRUE(f.Open(path.c_str(), CFile::modeReadWrite | CFile::shareDenyNone));
        keld::fmt::WriteChunkHead(f, b2, DBCHUNK{b2, 0});   // no room, and a link to itself
    }
    // The first block still has 50 good bytes, but the other 200 lie behind the damaged head, so
    // the call as a whole must fail.
    EXPECT_FALSE(db.GetChunk(out.data(), 250, 1));
}

// The free routine walks a chain at most 1,002 blocks long, and never frees one twice.
TEST_F(Blobs, FreeingLongLoopedOrFreedChainsIsRefused)
{
    db.CloseDB();
    const int start = static_cast<int>(FileLength());
    // Writes a chain by hand at the end of the file and returns its first block. Each block takes
    // 9 bytes, an 8-byte head and one data byte, so block i is at base + 9 * i. The last one links
    // to -1, or back to base for a loop.
    auto chain = [&](int blocks, bool loop) {
        CFile f;
        EXPECT_TRUE(f.Open(path.c_str(), CFile::modeReadWrite | CFile::shareDenyNone));
        const int base = static_cast<int>(f.GetLength());
        for (int i = 0; i < blocks; ++i) {
            const int p = base + 9 * i;
            const int next = i + 1 < blocks ? p + 9 : (loop ? base : -1);
            keld::fmt::WriteChunkHead(f, p, DBCHUNK{next, 1});
            const unsigned char byte = static_cast<unsigned char>(i);
            f.Write(&byte, 1);
        }
        return base;
    };
    // The chains are written in this order, one behind the other, so the first starts at the old
    // end of the file. 1,002 is the longest chain that may be freed and 1,003 the shortest that
    // may not.
    const int ok = chain(1002, false), tooLong = chain(1003, false), looped = chain(5, true);
    ASSERT_EQ(ok, start);
    // Records referring to them.
    ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared));
    auto record = [&](int first, int size) {
        // Fills the write buffer directly, all 20 bytes of the record, with first block and size
        // in pic's place; AppendChunk would build a chain of its own instead.
        std::memset(Peer::WriteBuf(db), 0, 20);
        std::memcpy(Peer::WriteBuf(db) + 4, &first, 4);
        std::memcpy(Peer::WriteBuf(db) + 8, &size, 4);
        return Peer::Place(db);
    };
    // rAgain refers to the same chain as rOk, so deleting both asks for the same blocks to be
    // freed twice.
    const int rOk = record(ok, 1002), rLong = record(tooLong, 1003), rLoop = record(looped, 5), rAgain = record(ok, 1002);
    // Each block's byte is its index cut to 8 bits, so the last one holds 1001 - 768 = 233.
    EXPECT_EQ(ReadBlob(rOk)[1001], static_cast<unsigned char>(1001 & 0xff));
    // The limit applies to freeing only: a chain of 1,003 blocks still reads to its end.
    EXPECT_EQ(ReadBlob(rLong).size(), 1003u);

    ASSERT_TRUE(Peer::Free(db, rLong));
    EXPECT_EQ(Peer::Header(db).freeChunkHead, -1) << "more than 1,002 blocks: not freed";
    ASSERT_TRUE(Peer::Free(db, rLoop));
    EXPECT_EQ(Peer::Header(db).freeChunkHead, -1) << "a looped chain is not freed";
    ASSERT_TRUE(Peer::Free(db, rOk));
    EXPECT_EQ(Peer::Header(db).freeChunkHead, ok);
    ASSERT_TRUE(Peer::Free(db, rAgain));
    EXPECT_EQ(Peer::Header(db).freeChunkHead, ok) << "already on the free list";
    db.Flush();
    // The last block still ends the list. Had the chain been put on the list a second time, its
    // tail would link back to its own start and the free list would be a loop.
    EXPECT_EQ(I32At(ReadBytes(path), static_cast<size_t>(ok + 9 * 1001)), -1);
}

TEST_F(Blobs, AppendsNeverEndPast2GiB)
{
    // Leaves exactly 100 bytes below 2,147,483,647, the largest position an int32 can hold.
    std::filesystem::resize_file(path, 2147483647 - 100);   // sparse
    const Bytes data = PatternBytes(200, 26);
    const long long before = FileLength();
    // A new block needs 8 + 93 = 101 bytes, one too many. The 50 bytes after it take 58 and leave
    // 42, so growing the block by 43 is refused and by 42 is accepted.
    EXPECT_FALSE(db.AppendChunk(const_cast<unsigned char *>(data.data()), 93, 1));
    EXPECT_EQ(FileLength(), before) << "nothing written";
    EXPECT_TRUE(db.AppendChunk(const_cast<unsigned char *>(data.data()), 50, 1));
    EXPECT_FALSE(db.AppendChunk(const_cast<unsigned char *>(data.data()), 43, 1));
    EXPECT_TRUE(db.AppendChunk(const_cast<unsigned char *>(data.data()), 42, 1)) << "the last block grows to the limit";
    EXPECT_EQ(FileLength(), 2147483647LL);
    EXPECT_FALSE(db.AppendChunk(const_cast<unsigned char *>(data.data()), 1, 1));
    EXPECT_FALSE(db.AppendChunk(const_cast<unsigned char *>(data.data()), 1, 2)) << "nor a new blob";
    EXPECT_EQ(FileLength(), 2147483647LL);
}

} // namespace
