// Creating, opening, flushing and closing table files.

#include "keld_test_support.h"

using namespace keldtest;

namespace {

// These tests follow table files through creation, opening, flushing, batched writing and closing,
// and check the results both through the table object and in the raw bytes on disk. Most start by
// letting a short-lived maker object create a table from DefineSample; its scope must end before
// another object opens the file, since a new table is held exclusively until closed. Byte
// snapshots taken before and after an operation show whether it touched the file. Where a table
// was written, tvxcheck often has the last word on its soundness.
class Lifecycle : public TempDirTest {
protected:
    // The table of the format check: autoinc, string(20), double, bool, binary and a
    // case-insensitive duplicates key on the string.
    static void DefineSample(CKeld &db)
    {
        ASSERT_TRUE(db.CreateField("ID", FIELD_AUTOINC, 0));
        ASSERT_TRUE(db.CreateField("Name", FIELD_STRING, 20));
        ASSERT_TRUE(db.CreateField("Price", FIELD_DOUBLE, 0));
        ASSERT_TRUE(db.CreateField("Flag", FIELD_BOOL, 0));
        ASSERT_TRUE(db.CreateField("Blob", FIELD_BINARY, 0));
        ASSERT_TRUE(db.CreateKey("ByName", KEY_DUPLICATE, 1, CASE_IGNORE, 0, 20));
    }
};

TEST_F(Lifecycle, ANewObjectIsClosedAndEmpty)
{
    CKeld db;
    EXPECT_FALSE(db.IsDBOpen());
    EXPECT_STREQ(db.GetErrMsg(), "");
    EXPECT_STREQ(db.GetVersion(), "");
    EXPECT_STREQ(db.GetDescription(), "");
    EXPECT_EQ(db.GetCurKeyNo(), -1);
}

TEST_F(Lifecycle, CreatedFileHasTheHeaderLayout)
{
    const std::string path = Path("sample.tvx");
    {
        // The inner scope destroys the object, and so closes the file, before its bytes are read.
        CKeld db;
        DefineSample(db);
        ASSERT_TRUE(db.CreateDB(path.c_str(), "a sample")) << db.GetErrMsg();
        EXPECT_TRUE(db.IsDBOpen());
    }
    const Bytes b = ReadBytes(path);
    ASSERT_EQ(b.size(), static_cast<size_t>(kHeaderSize));
    // The signature is 21 characters long and ends with a NUL inside its 32-byte slot.
    EXPECT_EQ(TextAt(b, 0, 32).size(), 21u) << HexDump(b, 0, 32);
    // The sum is 41 bytes, in field order; the binary field takes 8 bytes in the record whatever
    // its blob's size.
    EXPECT_EQ(I32At(b, 32), 4 + 20 + 8 + 1 + 8) << "record length";
    EXPECT_EQ(I32At(b, 36), 0) << "record count";
    EXPECT_EQ(TextAt(b, 40, 32), "ID");
    EXPECT_EQ(TextAt(b, 40 + 32, 32), "Name");
    // The offsets follow from 128 field slots: names of 32 bytes from 40 end at 4136, two-byte
    // types end at 4392, and two-byte sizes end at 4648, where the field count sits.
    const std::int16_t types[] = {8, 5, 4, 6, 7}, sizes[] = {4, 20, 8, 1, 8};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(I16At(b, 4136 + 2 * i), types[i]) << "type of field " << i;
        EXPECT_EQ(I16At(b, 4392 + 2 * i), sizes[i]) << "size of field " << i;
    }
    EXPECT_EQ(I16At(b, 4648), 5) << "field count";
    // Key 0 comes from the autoinc field, key 1 is ByName.
    EXPECT_EQ(TextAt(b, 4650, 32), "ID");
    EXPECT_EQ(TextAt(b, 4650 + 32, 32), "ByName");
    EXPECT_EQ(I16At(b, 4970), 2);
    EXPECT_EQ(I16At(b, 4970 + 2), 1);
    // Each key has a row of 128 two-byte entries, one per part, so adding 256 moves from key 0 to
    // key 1. Ten such rows make 2560 bytes, the distance from the field table at 4990 to the case
    // table at 7550, and likewise on to the starts and lengths.
    EXPECT_EQ(I16At(b, 4990 + 256), 1) << "field of key 1 part 0";
    EXPECT_EQ(I16At(b, 7550 + 256), 2) << "case of key 1 part 0";
    EXPECT_EQ(I16At(b, 10110 + 256), 0) << "start of key 1 part 0";
    EXPECT_EQ(I16At(b, 12670 + 256), 20) << "length of key 1 part 0";
    EXPECT_EQ(I16At(b, 12670), 4) << "length of key 0 part 0";
    EXPECT_EQ(I16At(b, 15230), -1);
    EXPECT_EQ(I16At(b, 15230 + 2), -1);
    EXPECT_EQ(I16At(b, 15250), 2) << "key count";
    // All ten key slots are checked, not just the two in use: with no records, even a defined key
    // has no root or leaf and holds -1.
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(I32At(b, 15252 + 4 * k), -1) << "root " << k;
        EXPECT_EQ(I32At(b, 15292 + 4 * k), -1) << "first leaf " << k;
        EXPECT_EQ(I32At(b, 15332 + 4 * k), -1) << "last leaf " << k;
    }
    EXPECT_EQ(I32At(b, 15372), -1);
    EXPECT_EQ(I32At(b, 15376), -1);
    EXPECT_EQ(I16At(b, 15380), 0) << "storage mode";
    EXPECT_EQ(TextAt(b, 15382, 60), "a sample");
    EXPECT_EQ(TextAt(b, 15442, 10), "2.60");
    EXPECT_EQ(I32At(b, 15452), -1);
    // These last 16 bytes fill the header up to kHeaderSize, and an empty table ends there.
    for (int i = 15456; i < 15472; ++i)
        EXPECT_EQ(b[i], 0) << "reserved byte " << i;
    ExpectTvxcheckClean(path);
}

TEST_F(Lifecycle, ReopenShowsTheSameDefinitions)
{
    const std::string path = Path("t.tvx");
    {
        CKeld db;
        DefineSample(db);
        // The storage mode is written into the header by CreateDB, so it has to be chosen before
        // that call.
        db.EnableTrimRecord(false);
        ASSERT_TRUE(db.CreateDB(path.c_str(), std::string(100, 'd').c_str()));
    }
    CKeld db;
    ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared)) << db.GetErrMsg();
    EXPECT_EQ(db.GetFieldNum(), 5);
    EXPECT_EQ(db.GetKeyNum(), 2);
    EXPECT_STREQ(db.GetFieldName(1), "Name");
    EXPECT_STREQ(db.GetKeyName(1), "ByName");
    // The description slot has 60 bytes, from 15382 to 15442, so 59 of the 100 characters fit
    // before the closing NUL.
    EXPECT_EQ(std::string(db.GetDescription()), std::string(59, 'd'));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // what follows the comma is left open.
    EXPECT_EQ(std::string(db.GetVersion()).rfind("2.60 ,", 0), 0u) << db.GetVersion();
    EXPECT_EQ(ReadBytes(path).at(15380), 0xff) << "fixed-length storage mode -1";
    db.CloseDB();
    ExpectTvxcheckClean(path);
}

TEST_F(Lifecycle, TwoObjectsShareAFileOpenedWith66)
{
    const std::string path = Path("shared.tvx");
    {
        CKeld maker;
        DefineSample(maker);
        ASSERT_TRUE(maker.CreateDB(path.c_str(), "shared"));
    }
    // This constructor opens the file but returns no result, so success has to be asked for with
    // IsDBOpen.
    CKeld a(path.c_str(), kOpenShared);
    CKeld b;
    ASSERT_TRUE(a.IsDBOpen()) << a.GetErrMsg();
    ASSERT_TRUE(b.OpenDB(path.c_str(), kOpenShared)) << b.GetErrMsg();
    EXPECT_EQ(b.GetFieldNum(), 5);
    a.Flush();
    b.Flush();
    a.CloseDB();
    // Closing one object must not disturb another that has the same file open.
    EXPECT_TRUE(b.IsDBOpen());
    b.CloseDB();
    ExpectTvxcheckClean(path);
}

// A write batch keeps the file on disk as it was until Finish, while the table reads its
// new records back; Finish writes them and the header, and the
// table is then the one the same inserts write one by one. A batch whose table is closed
// first, or that is never finished, still gets everything into the file.
TEST_F(Lifecycle, AWriteBatchReachesTheFileAtItsEnd)
{
    const std::string path = Path("batch.tvx");
    const std::string plain = Path("plain.tvx");
    for (const std::string &p : {path, plain}) {
        CKeld maker;
        DefineSample(maker);
        ASSERT_TRUE(maker.CreateDB(p.c_str(), "batch"));
    }
    // The names are scattered but repeatable: 0, 919, 838 and so on. As 7919 and 1000 share no
    // factor, 3000 inserts use each of the 1000 names three times, which exercises the duplicates
    // key. Both files need the same sequence for the byte comparison to hold.
    auto insert = [](CKeld &db, int from, int to) {
        for (int i = from; i < to; ++i) {
            const std::string name = "name " + std::to_string(i * 7919 % 1000);
            db.SetFieldStr(name.c_str(), 1);
            ASSERT_TRUE(db.Insert(nullptr, 0)) << db.GetErrMsg();
        }
    };
    {
        CKeld db(plain.c_str(), kOpenShared);
        insert(db, 0, 3000);
    }
    const Bytes before = ReadBytes(path);
    CKeld db(path.c_str(), kOpenShared);
    {
        CKeldWriteBatch batch(db);
        insert(db, 0, 2000);
        EXPECT_TRUE(ReadBytes(path) == before);   // nothing on disk yet
        // The held records read back.
        ASSERT_TRUE(db.GetFirst(0, nullptr, 0));
        // GetFirst has already reached the first record, so counting starts at one.
        int seen = 1;
        while (db.GetNext(0, nullptr, 0))
            ++seen;
        EXPECT_EQ(seen, 2000);
        EXPECT_EQ(db.GetRecordNum(), 2000);
        // More inserts after the scan show that reading in the middle of a batch does not upset
        // the rest of it.
        insert(db, 2000, 3000);
        batch.Finish();
        // Only the sizes are compared while the table is open; the full comparison follows after
        // CloseDB.
        EXPECT_EQ(ReadBytes(path).size(), ReadBytes(plain).size());
    }
    db.CloseDB();
    EXPECT_TRUE(ReadBytes(path) == ReadBytes(plain));
    ExpectTvxcheckClean(path);

    // Closed inside the batch, and a batch left unfinished: both write everything.
    for (const bool closeFirst : {true, false}) {
        SCOPED_TRACE(closeFirst ? "closed inside the batch" : "unfinished batch");
        const std::string more = Path(closeFirst ? "closed.tvx" : "unfinished.tvx");
        {
            CKeld maker;
            DefineSample(maker);
            ASSERT_TRUE(maker.CreateDB(more.c_str(), "batch"));
        }
        CKeld t(more.c_str(), kOpenShared);
        {
            CKeldWriteBatch batch(t);
            insert(t, 0, 500);
            if (closeFirst) {
                t.CloseDB();
                // Finish, and then the batch's destructor, run here on a table that is already
                // closed, and must cope with that.
                batch.Finish();
            }
        }
        // The file is read while t is still open, so the records can only have got there through
        // the batch's end, not through CloseDB.
        if (!closeFirst) {
            // The unfinished batch's end wrote the records and the header (its record
            // count sits after the 32-byte signature and the record length).
            const Bytes disk = ReadBytes(more);
            ASSERT_GE(disk.size(), 40u);
            std::int32_t count = 0;
            std::memcpy(&count, disk.data() + 36, 4);
            EXPECT_EQ(count, 500);
        }
        t.CloseDB();
        CKeld back(more.c_str(), kOpenShared);
        EXPECT_EQ(back.GetRecordNum(), 500);
        back.CloseDB();
        ExpectTvxcheckClean(more);
    }
}

TEST_F(Lifecycle, CreateFailsOnAHeldFileAndLeavesItIntact)
{
    const std::string path = Path("held.tvx");
    {
        CKeld maker;
        DefineSample(maker);
        ASSERT_TRUE(maker.CreateDB(path.c_str(), "original"));
    }
    const Bytes before = ReadBytes(path);
    CKeld holder;
    // The holder shares the file fully, yet that is enough to refuse a create, which would replace
    // the file under it.
    ASSERT_TRUE(holder.OpenDB(path.c_str(), kOpenShared));

    CKeld creator;
    ASSERT_TRUE(creator.CreateField("Other", FIELD_INT, 0));
    ASSERT_TRUE(creator.CreateKey("Other", KEY_UNIQUE, 0, 0, 0, 0));
    EXPECT_FALSE(creator.CreateDB(path.c_str(), "replacement"));
    EXPECT_STREQ(creator.GetErrMsg(), "can't create file ");
    EXPECT_FALSE(creator.IsDBOpen());
    EXPECT_TRUE(ReadBytes(path) == before);
    EXPECT_STREQ(holder.GetDescription(), "original");
    // Flush writes the holder's header back. Unchanged bytes show that the failed create altered
    // neither the file nor what the holder has in memory.
    holder.Flush();
    EXPECT_TRUE(ReadBytes(path) == before);

    // Once the holder lets go, the same object creates the file anew.
    holder.CloseDB();
    // The definitions survive the failed attempt, so the field and key are not created again.
    ASSERT_TRUE(creator.CreateDB(path.c_str(), "replacement")) << creator.GetErrMsg();
    creator.CloseDB();
    CKeld check(path.c_str(), kOpenShared);
    EXPECT_STREQ(check.GetDescription(), "replacement");
    EXPECT_EQ(check.GetFieldNum(), 1);
}

TEST_F(Lifecycle, ANewTableIsHeldExclusivelyUntilClosed)
{
    const std::string path = Path("new.tvx");
    CKeld creator;
    DefineSample(creator);
    ASSERT_TRUE(creator.CreateDB(path.c_str(), ""));
    CKeld other;
    // Even an open that denies others nothing is refused while the creator holds the file. The
    // same object can then open it below, so a failed open leaves it usable.
    EXPECT_FALSE(other.OpenDB(path.c_str(), kOpenShared));
    EXPECT_STREQ(other.GetErrMsg(), "file can't be  opened!");
    EXPECT_FALSE(other.IsDBOpen());
    creator.CloseDB();
    EXPECT_TRUE(other.OpenDB(path.c_str(), kOpenShared)) << other.GetErrMsg();
}

TEST_F(Lifecycle, ARefusedCreateLeavesAnExistingFileByteIdentical)
{
    const std::string path = Path("keep.tvx");
    // These bytes are no table at all, so any write by the refused create would show.
    const Bytes precious = {'k', 'e', 'e', 'p', 0, 1, 2, 3};
    WriteBytes(path, precious);
    CKeld noKeys;
    ASSERT_TRUE(noKeys.CreateField("a", FIELD_INT, 0));
    // The missing key has to be noticed before the file is opened for creation, as that would
    // empty it.
    EXPECT_FALSE(noKeys.CreateDB(path.c_str(), ""));
    EXPECT_STREQ(noKeys.GetErrMsg(), "Create Index error,please CreateKey first!");
    EXPECT_FALSE(noKeys.IsDBOpen());
    EXPECT_TRUE(ReadBytes(path) == precious);
    // The definitions stay for another try.
    ASSERT_TRUE(noKeys.CreateKey("a", KEY_UNIQUE, 0, 0, 0, 0));
    EXPECT_TRUE(noKeys.CreateDB(path.c_str(), ""));
    EXPECT_EQ(ReadBytes(path).size(), static_cast<size_t>(kHeaderSize));
}

TEST_F(Lifecycle, OpenWithoutKeysNeverWritesTheFile)
{
    const std::string path = Path("nokeys.bin");
    // At 20000 bytes the file is longer than a header, so the key count at 15250 can be read, and
    // the pattern makes any overwritten stretch visible.
    Bytes foreign(20000);
    for (size_t i = 0; i < foreign.size(); ++i)
        foreign[i] = static_cast<unsigned char>(i * 7);
    PutI16(foreign, 15250, 0);   // no key
    WriteBytes(path, foreign);
    {
        CKeld db;
        // OpenDB returns false here although the object stays open, so its result alone does not
        // tell whether a file is held. Neither the Flush below nor the close at the end of the
        // scope may write to it.
        EXPECT_FALSE(db.OpenDB(path.c_str(), kOpenShared));
        EXPECT_STREQ(db.GetErrMsg(), "key not found");
        EXPECT_TRUE(db.IsDBOpen());
        EXPECT_EQ(db.GetKeyNum(), 0);
        db.Flush();
    }
    EXPECT_TRUE(ReadBytes(path) == foreign);
}

TEST_F(Lifecycle, ReadOnlyOpenAndReopenOfAnOpenObject)
{
    const std::string first = Path("first.tvx"), second = Path("second.tvx");
    for (const auto &p : {first, second}) {
        CKeld maker;
        DefineSample(maker);
        ASSERT_TRUE(maker.CreateDB(p.c_str(), p == first ? "first" : "second"));
    }
    CKeld db;
    ASSERT_TRUE(db.OpenDB(first.c_str(), CFile::modeRead | CFile::shareDenyNone)) << db.GetErrMsg();
    EXPECT_STREQ(db.GetDescription(), "first");
    // The failure arrives as an exception, not as a result, and the object must still be able to
    // open another file afterwards.
    EXPECT_THROW(db.Flush(), CFileException) << "a read-only file cannot take the header";
    // Opening another file closes the first.
    ASSERT_TRUE(db.OpenDB(second.c_str(), kOpenShared));
    EXPECT_STREQ(db.GetDescription(), "second");
    CKeld creator;
    DefineSample(creator);
    // Creating fails on a file that another object holds, so success here proves that the second
    // OpenDB released the first file.
    EXPECT_TRUE(creator.CreateDB(first.c_str(), "again")) << "the first file is no longer held";
}

} // namespace
