// Record buffers and field values: the trimmed form on disk, the text conversions, the
// checks on stored records, and the key bytes of a record.

#include <cmath>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "keld_test_support.h"
#include "records_peer.h"

using namespace keldtest;
using Peer = KeldRecordsTestPeer;

namespace {

// Fixture for the tests of stored records. A test declares its fields and creates the table, fills
// the write buffer with SetField or SetFieldStr, lets the peer store that buffer without touching
// an index, and reads the record back by position.
class Records : public TempDirTest {
protected:
    // One field of every type with a plain value, and a binary and an autoinc field.
    void CreateAllTypes(bool trimmed)
    {
        // The order of these calls is relied on. It gives the fields the numbers 0 to 7, and the
        // tests that look into the raw buffers count on its offsets: s at 0, i at 2, f at 6, d at
        // 10 and t at 18 (2 + 4 + 4 + 8).
        ASSERT_TRUE(db.CreateField("s", FIELD_SHORT, 0));
        ASSERT_TRUE(db.CreateField("i", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateField("f", FIELD_FLOAT, 0));
        ASSERT_TRUE(db.CreateField("d", FIELD_DOUBLE, 0));
        ASSERT_TRUE(db.CreateField("t", FIELD_STRING, 8));
        ASSERT_TRUE(db.CreateField("b", FIELD_BOOL, 0));
        ASSERT_TRUE(db.CreateField("blob", FIELD_BINARY, 0));
        ASSERT_TRUE(db.CreateField("id", FIELD_AUTOINC, 0));
        // The storage form is chosen before CreateDB makes the file. No key is created here,
        // because the peer reaches a record through cursor slot 0 and asks no index for it.
        db.EnableTrimRecord(trimmed);
        ASSERT_TRUE(db.CreateDB(Path("all.tvx").c_str(), "all types")) << db.GetErrMsg();
    }
    // Places the write buffer as a record and makes it current.
    int PlaceAndRead()
    {
        // Place zeroes the write buffer after storing it, and reading the record back fills both
        // buffers again. A second SetFieldStr after this call therefore starts from the stored
        // values, not from zeros. EXPECT is used because ASSERT cannot appear in a function that
        // returns a value.
        const int pos = Peer::Place(db);
        EXPECT_GT(pos, 0);
        EXPECT_TRUE(Peer::MakeCurrent(db, pos));
        return pos;
    }

    // The test framework builds a new fixture for each test, so this object starts without fields
    // and without an open table.
    CKeld db;
};

// Pins the trimmed layout byte by byte. No call chooses the form, so this also holds the default
// to trimmed storage.
TEST_F(Records, TrimmedRecordOfTextAndNumberIsElevenBytes)
{
    ASSERT_TRUE(db.CreateField("name", FIELD_STRING, 10));
    ASSERT_TRUE(db.CreateField("n", FIELD_INT, 0));
    ASSERT_TRUE(db.CreateKey("k", KEY_DUPLICATE, 1, 0, 0, 0));
    const std::string path = Path("t.tvx");
    ASSERT_TRUE(db.CreateDB(path.c_str(), ""));
    ASSERT_TRUE(db.SetFieldStr("abc", 0));
    ASSERT_TRUE(db.SetFieldStr("7", 1));
    const int pos = Peer::Place(db);
    // With an empty free list the first record goes straight after the header.
    ASSERT_EQ(pos, kHeaderSize);
    db.CloseDB();

    const Bytes b = ReadBytes(path);
    // Two bytes of total length that count themselves, two bytes of string length, the text
    // without a NUL, then the integer at full width, low byte first: 2 + 2 + 3 + 4 = 11.
    const Bytes want = {11, 0, 3, 0, 'a', 'b', 'c', 7, 0, 0, 0};
    ASSERT_EQ(b.size(), static_cast<size_t>(kHeaderSize) + want.size());
    EXPECT_EQ(Bytes(b.begin() + kHeaderSize, b.end()), want) << HexDump(b, kHeaderSize, want.size());
    ExpectTvxcheckClean(path);
}

// Covers both ends of a string's range. An empty string still costs its two length bytes in the
// trimmed form, and a string that fills its field has no room for a NUL in either form.
TEST_F(Records, EmptyAndFullStringsInBothForms)
{
    ASSERT_TRUE(db.CreateField("a", FIELD_STRING, 4));
    ASSERT_TRUE(db.CreateField("b", FIELD_STRING, 3));
    ASSERT_TRUE(db.CreateKey("k", KEY_DUPLICATE, 0, 1, 0, 4));
    const std::string path = Path("s.tvx");
    ASSERT_TRUE(db.CreateDB(path.c_str(), ""));
    ASSERT_TRUE(db.SetFieldStr("", 0));
    ASSERT_TRUE(db.SetFieldStr("xyz", 1));   // fills the field: no NUL
    ASSERT_EQ(Peer::Place(db), kHeaderSize);
    db.CloseDB();
    Bytes b = ReadBytes(path);
    // 2 for the total, 2 + 0 for the empty string and 2 + 3 for the full one make 9.
    const Bytes trimmed = {9, 0, 0, 0, 3, 0, 'x', 'y', 'z'};
    EXPECT_EQ(Bytes(b.begin() + kHeaderSize, b.end()), trimmed);

    CKeld fixed;
    ASSERT_TRUE(fixed.CreateField("a", FIELD_STRING, 4));
    ASSERT_TRUE(fixed.CreateField("b", FIELD_STRING, 3));
    ASSERT_TRUE(fixed.CreateKey("k", KEY_DUPLICATE, 0, 1, 0, 4));
    fixed.EnableTrimRecord(false);
    const std::string fpath = Path("f.tvx");
    ASSERT_TRUE(fixed.CreateDB(fpath.c_str(), ""));
    ASSERT_TRUE(fixed.SetFieldStr("", 0));
    ASSERT_TRUE(fixed.SetFieldStr("xyzw", 1));   // cut to the field's 3 bytes
    ASSERT_EQ(Peer::Place(fixed), kHeaderSize);
    ASSERT_TRUE(Peer::MakeCurrent(fixed, kHeaderSize));
    // The stored field holds x, y, z and no NUL, so the text returned has to be ended at the field
    // size and not at the first zero byte.
    EXPECT_STREQ(fixed.GetFieldStr(1), "xyz");
    fixed.CloseDB();
    b = ReadBytes(fpath);
    // The fixed form has no length prefixes: 4 + 3 = 7 bytes, with b at offset 4 whatever a holds.
    ASSERT_EQ(b.size(), static_cast<size_t>(kHeaderSize) + 7);
    EXPECT_EQ(b[kHeaderSize], 0);
    EXPECT_EQ(TextAt(b, kHeaderSize + 4, 3), "xyz");
}

// One case: the field's name, the text given to SetFieldStr, and the text GetFieldStr must return
// once the record has been stored and read.
struct Conversion {
    const char *field;
    const char *text;
    const char *shown;
};

// The parameter is the storage form, true for trimmed, so the conversions are held to the same
// results in both.
class TextConversion : public Records, public ::testing::WithParamInterface<bool> {};

TEST_P(TextConversion, TextInTextOut)
{
    CreateAllTypes(GetParam());
    // Numbers are read up to the first character that does not fit, and text without a number
    // gives 0. Too large an int stops at 2147483647, while a short keeps the low 16 bits: 70000 -
    // 65536 = 4464. A bool becomes 1 for a nonzero number, so "yes" is 0. Floats show 6 decimals
    // and doubles 14.
    const Conversion cases[] = {
        {"i", "12abc", "12"},      {"i", "abc", "0"},
        {"i", "  -42", "-42"},     {"i", "+7", "7"},
        {"i", "99999999999", "2147483647"},
        {"s", "70000", "4464"},    {"s", "-1", "-1"},
        {"s", "32768", "-32768"},  {"b", "0", "0"},
        {"b", "5", "1"},           {"b", "-3", "1"},
        {"b", "yes", "0"},         {"f", "1.5", "1.500000"},
        {"f", "0.1", "0.100000"},  {"f", "1e3x", "1000.000000"},
        {"f", "0.0000001", "0.000000"},
        {"d", "0.25", "0.25000000000000"},
        {"d", "-2.5e-3", "-0.00250000000000"},
        {"d", "", "0.00000000000000"},
        {"t", "hello", "hello"},   {"t", "longer than eight", "longer t"},
        {"t", "", ""},
    };
    for (const Conversion &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- \"" + c.text + "\"");
        ASSERT_TRUE(db.SetFieldStr(c.text, c.field));
        // The value makes the whole trip through the file, so a case checks the storage form as
        // well as the conversion. The other fields keep what earlier cases left in them.
        PlaceAndRead();
        EXPECT_STREQ(db.GetFieldStr(c.field), c.shown);
    }
}

// The generator turns the flag into the test name's suffix, so a failure shows which form broke.
INSTANTIATE_TEST_SUITE_P(BothForms, TextConversion, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Trimmed" : "Fixed"; });

// Binary values pass through SetField and GetField unchanged, unlike the text route, which
// converts and rounds.
TEST_F(Records, TypedValuesRoundTrip)
{
    CreateAllTypes(true);
    std::int16_t s = -300;
    std::int32_t i = -123456;
    float f = 2.75f;
    double d = -1.0 / 3.0;
    // A bool set as a raw byte keeps its value. SetFieldStr would have reduced 200 to 1, and
    // GetFieldStr below shows the stored 200.
    unsigned char b = 200;
    ASSERT_TRUE(db.SetField(&s, 0));
    // The field was created as "i", so the lookup by name must ignore case.
    ASSERT_TRUE(db.SetField(&i, "I"));
    ASSERT_TRUE(db.SetField(&f, 2));
    ASSERT_TRUE(db.SetField(&d, 3));
    // The source is four bytes long and the field eight, so the copy has to end at the NUL.
    ASSERT_TRUE(db.SetField(const_cast<char *>("abc"), 4));
    ASSERT_TRUE(db.SetField(&b, 5));
    PlaceAndRead();

    std::int16_t s2 = 0;
    std::int32_t i2 = 0, id = -1;
    float f2 = 0;
    double d2 = 0;
    unsigned char b2 = 0;
    // Filled with x and left without room for a NUL, so the comparison below proves that GetField
    // writes all eight bytes of the field.
    char t[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_TRUE(db.GetField(&s2, 0));
    EXPECT_TRUE(db.GetField(&i2, "i"));
    EXPECT_TRUE(db.GetField(&f2, 2));
    EXPECT_TRUE(db.GetField(&d2, 3));
    EXPECT_TRUE(db.GetField(t, 4));
    EXPECT_TRUE(db.GetField(&b2, 5));
    EXPECT_TRUE(db.GetField(&id, 7));   // autoinc reads like an integer
    EXPECT_EQ(s2, s);
    EXPECT_EQ(i2, i);
    EXPECT_EQ(f2, f);
    EXPECT_EQ(d2, d);
    EXPECT_EQ(std::memcmp(t, "abc\0\0\0\0\0", 8), 0) << "the whole field, zero after the text";
    EXPECT_EQ(b2, 200);
    // Storing through the peer hands out no autoinc number, so the field holds the zero of the
    // write buffer. Starting id at -1 shows that GetField did write it.
    EXPECT_EQ(id, 0);
    EXPECT_STREQ(db.GetFieldStr(5), "200");
    EXPECT_STREQ(db.GetFieldStr("d"), "-0.33333333333333");
}

// Binary and autoinc fields, unknown names and numbers out of range are refused. The SetFieldStr
// checks come before the first SetField failure, because that one sets the error text which they
// expect to be empty.
TEST_F(Records, FieldsWithoutPlainValues)
{
    CreateAllTypes(true);
    ASSERT_TRUE(db.SetFieldStr("5", 0));
    ASSERT_FALSE(db.SetFieldStr("abc", 99));   // fails the same way: no text
    EXPECT_STREQ(db.GetErrMsg(), "");
    EXPECT_FALSE(db.SetFieldStr("1", "id"));
    EXPECT_FALSE(db.SetFieldStr("1", "blob"));
    EXPECT_FALSE(db.SetFieldStr("1", "nosuchfield"));
    EXPECT_STREQ(db.GetErrMsg(), "") << "SetFieldStr never sets the error text";

    std::int32_t v = 1;
    EXPECT_FALSE(db.SetField(&v, 7));
    EXPECT_STREQ(db.GetErrMsg(), "field invalidation");
    // An object without any fields has no field 0 to set.
    CKeld other;
    EXPECT_FALSE(other.SetField(&v, 0));

    // A current record is needed first; without one the reads below would fail for that reason and
    // say nothing about the field.
    PlaceAndRead();
    char buf[16];
    EXPECT_FALSE(db.GetField(buf, 6));
    EXPECT_STREQ(db.GetErrMsg(), "field invalidation");
    EXPECT_STREQ(db.GetFieldStr(6), "");
    // -1 and 8 lie just outside the valid numbers 0 to 7.
    EXPECT_STREQ(db.GetFieldStr(-1), "");
    EXPECT_STREQ(db.GetFieldStr(8), "");
    EXPECT_FALSE(db.GetField(nullptr, 0));
}

// Opening a table selects no record, even when the file holds one. The reads must fail and leave
// the caller's variable as it was, hence the 9.
TEST_F(Records, NoCurrentRecordAfterOpen)
{
    CreateAllTypes(true);
    ASSERT_TRUE(db.SetFieldStr("5", 0));
    Peer::Place(db);
    db.CloseDB();
    ASSERT_TRUE(db.OpenDB(Path("all.tvx").c_str(), kOpenShared));
    std::int16_t s = 9;
    EXPECT_FALSE(db.GetField(&s, 0));
    EXPECT_EQ(s, 9);
    EXPECT_STREQ(db.GetFieldStr(0), "");
}

// Moving the cursor and reading the record are separate steps, joined by the stale flag: a getter
// loads the record when the flag is set and otherwise uses the buffer as it stands.
TEST_F(Records, StaleCursorReadsItsRecordFirst)
{
    CreateAllTypes(true);
    ASSERT_TRUE(db.SetFieldStr("11", "i"));
    const int first = Peer::Place(db);
    ASSERT_TRUE(db.SetFieldStr("22", "i"));
    const int second = Peer::Place(db);
    // Loads 11 into the buffer, so that the 22 expected next can come from nothing but a fresh
    // read of the second record.
    ASSERT_TRUE(Peer::MakeCurrent(db, first));
    Peer::PointAt(db, second, true);
    EXPECT_STREQ(db.GetFieldStr("i"), "22");
    Peer::PointAt(db, first, false);   // not stale: the buffer stays as read
    EXPECT_STREQ(db.GetFieldStr("i"), "22");
}

// A read outside an update also copies the record into the write buffer, so a caller can change
// one field and keep the rest.
TEST_F(Records, ReadFillsBothBuffersAndTheCallersRecord)
{
    CreateAllTypes(false);
    ASSERT_TRUE(db.SetFieldStr("abcdefgh", "t"));
    ASSERT_TRUE(db.SetFieldStr("xy", "t"));   // the write buffer now holds xy, NUL, defgh
    const int pos = PlaceAndRead();
    const int len = Peer::RecLen(db);
    EXPECT_EQ(std::memcmp(Peer::ReadBuf(db), Peer::WriteBuf(db), static_cast<size_t>(len)), 0);
    EXPECT_EQ(std::memcmp(Peer::ReadBuf(db) + 18, "xy\0defgh", 8), 0) << "fixed form keeps the bytes";

    // Four guard bytes follow the record to show that the copy stops at the record length. A
    // length argument of 0 or exactly the record length is accepted; one byte less or four more is
    // refused.
    std::vector<char> rec(static_cast<size_t>(len) + 4, 'Z');
    EXPECT_TRUE(Peer::ReadCurrent(db, rec.data(), 0));
    EXPECT_EQ(std::memcmp(rec.data(), Peer::ReadBuf(db), static_cast<size_t>(len)), 0);
    EXPECT_EQ(rec[static_cast<size_t>(len)], 'Z');
    EXPECT_FALSE(Peer::ReadCurrent(db, rec.data(), len + 4)) << "only the record length is taken";
    EXPECT_FALSE(Peer::ReadCurrent(db, rec.data(), len - 1));
    EXPECT_TRUE(Peer::ReadCurrent(db, rec.data(), len));

    // During an update the write buffer keeps what the caller built.
    ASSERT_TRUE(db.SetFieldStr("777", "i"));
    Peer::SetUpdating(db, true);
    // The stored record has 0 in i, so 777 can survive at offset 2 only if this read leaves the
    // write buffer alone.
    ASSERT_TRUE(Peer::MakeCurrent(db, pos));
    Peer::SetUpdating(db, false);
    std::int32_t v = 0;
    std::memcpy(&v, Peer::WriteBuf(db) + 2, 4);
    EXPECT_EQ(v, 777);
}

// The trimmed form stores text up to its NUL, so the leftover "defgh" that the fixed form keeps is
// gone after a read. This matters to code that compares or copies whole fields.
TEST_F(Records, TrimmedReadZeroesBytesAfterTheText)
{
    CreateAllTypes(true);
    ASSERT_TRUE(db.SetFieldStr("abcdefgh", "t"));
    ASSERT_TRUE(db.SetFieldStr("xy", "t"));
    ASSERT_TRUE(db.SetFieldStr("-5", "s"));
    ASSERT_TRUE(db.SetFieldStr("3.5", "d"));
    PlaceAndRead();
    EXPECT_EQ(std::memcmp(Peer::ReadBuf(db) + 18, "xy\0\0\0\0\0\0", 8), 0);
    EXPECT_STREQ(db.GetFieldStr("s"), "-5");
    EXPECT_STREQ(db.GetFieldStr("d"), "3.50000000000000");
    db.CloseDB();
    ExpectTvxcheckClean(Path("all.tvx"));
}

// Stored records whose lengths do not fit the table are refused, never read past.
TEST_F(Records, BadStoredRecordsAreRefused)
{
    ASSERT_TRUE(db.CreateField("name", FIELD_STRING, 10));
    ASSERT_TRUE(db.CreateField("n", FIELD_INT, 0));
    ASSERT_TRUE(db.CreateKey("k", KEY_DUPLICATE, 1, 0, 0, 0));
    const std::string path = Path("bad.tvx");
    ASSERT_TRUE(db.CreateDB(path.c_str(), ""));
    ASSERT_TRUE(db.SetFieldStr("abc", 0));
    ASSERT_TRUE(db.SetFieldStr("7", 1));
    const int pos = Peer::Place(db);
    // Takes 2 + 2 + 6 + 4 = 14 bytes after the first record's 11. With it there, a length slightly
    // too large still lands on bytes inside the file, so the end of the file alone cannot catch
    // it.
    ASSERT_TRUE(db.SetFieldStr("second", 0));
    Peer::Place(db);
    db.CloseDB();
    const Bytes good = ReadBytes(path);

    // Offset 0 is the total length and offset 2 the length of name. A string length of 8 fits the
    // 10-byte field but needs 2 + 2 + 8 = 12 of the record's 11 bytes. A total of 40 exceeds the
    // 25 bytes from the first record to the end.
    struct Damage {
        const char *what;
        int offset;     // from the first record
        int value;      // int16 written there
    } damages[] = {
        {"total length 0", 0, 0},
        {"total length 1", 0, 1},
        {"negative total length", 0, -5},
        {"total length larger than any record", 0, 0x7fff},
        {"total length past the end of the file", 0, 40},
        {"string length over the field size", 2, 11},
        {"negative string length", 2, -1},
        {"string length past the total length", 2, 8},
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.what);
        // Each case damages a fresh copy of the good file, so the faults do not add up.
        Bytes b = good;
        PutI16(b, static_cast<size_t>(kHeaderSize + d.offset), static_cast<std::int16_t>(d.value));
        WriteBytes(path, b);
        CKeld t;
        ASSERT_TRUE(t.OpenDB(path.c_str(), kOpenShared));
        EXPECT_FALSE(Peer::MakeCurrent(t, pos));
        // Field n is refused too, although in some cases only the string before it is damaged: a
        // record is taken whole or not at all.
        EXPECT_STREQ(t.GetFieldStr(1), "");
        char buf[16];
        EXPECT_FALSE(t.GetField(buf, 0));
    }
    // Positions that are not inside the file past the header.
    WriteBytes(path, good);
    CKeld t;
    ASSERT_TRUE(t.OpenDB(path.c_str(), kOpenShared));
    // The last of these positions is inside the file but leaves one byte, too few for the two-byte
    // total length.
    for (int at : {0, 100, kHeaderSize + 10000, static_cast<int>(good.size()) - 1}) {
        SCOPED_TRACE(at);
        EXPECT_FALSE(Peer::MakeCurrent(t, at));
    }
    // The same object still reads a good record after the refusals, so a failed read leaves
    // nothing behind that blocks the next.
    EXPECT_TRUE(Peer::MakeCurrent(t, pos));
    EXPECT_STREQ(t.GetFieldStr(0), "abc");
}

// A fixed record carries no length of its own, so the file's end is what shows it to be
// incomplete. The record is the last thing in the file, and dropping one byte cuts it.
TEST_F(Records, FixedRecordCutByTheEndOfTheFileIsRefused)
{
    CreateAllTypes(false);
    const int pos = Peer::Place(db);
    db.CloseDB();
    Bytes b = ReadBytes(Path("all.tvx"));
    b.pop_back();
    WriteBytes(Path("all.tvx"), b);
    CKeld t;
    ASSERT_TRUE(t.OpenDB(Path("all.tvx").c_str(), kOpenShared));
    EXPECT_FALSE(Peer::MakeCurrent(t, pos));
}

// The total length is a signed 16-bit number, so 32767 is the largest record that can be stored.
// One byte more must be refused and not wrap to a negative length.
TEST_F(Records, TrimmedRecordOver32767BytesIsRefused)
{
    for (int i = 0; i < 33; ++i) {
        std::string name = std::to_string(i);
        name.insert(name.begin(), 'f');
        ASSERT_TRUE(db.CreateField(name.c_str(), FIELD_STRING, 1000));
    }
    ASSERT_TRUE(db.CreateKey("k", KEY_DUPLICATE, 0, 1, 0, 10));
    const std::string path = Path("big.tvx");
    ASSERT_TRUE(db.CreateDB(path.c_str(), ""));
    const std::string text(1000, 'q');
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(db.SetFieldStr(text.c_str(), i));
    ASSERT_TRUE(db.SetFieldStr(std::string(700, 'r').c_str(), 32));   // 2 + 32 x 1002 + 702 = 32,768
    // Sized as Place sizes its own buffer, since TrimRecBuff is given no length to check against.
    std::vector<char> out(static_cast<size_t>(Peer::RecLen(db)) + 386);
    EXPECT_EQ(Peer::TrimRecBuff(db, out.data()), -1);
    // One character less gives 2 + 32 x 1002 + 701 = 32767. The refused attempt left the write
    // buffer intact, so the other 32 fields need not be set again.
    ASSERT_TRUE(db.SetFieldStr(std::string(699, 'r').c_str(), 32));
    EXPECT_EQ(Peer::TrimRecBuff(db, out.data()), 32767);
    const int pos = Peer::Place(db);
    ASSERT_EQ(pos, kHeaderSize);
    ASSERT_TRUE(Peer::MakeCurrent(db, pos));
    EXPECT_EQ(std::string(db.GetFieldStr(31)), text);
    EXPECT_EQ(std::string(db.GetFieldStr(32)).size(), 699u);
}

// A record read again (the table keeps recent ones decoded) shows every change made since:
// this object's own update, one followed by more writes than the file's write log holds,
// another object's on the shared table and another process's; in both storage forms.
TEST_F(Records, ARecordReadAgainShowsEveryChangeSince)
{
    // The values index the names array below and number the files, so both lists must keep the
    // same order.
    enum class By { self, selfThenManyWrites, other, otherProcess };
    const char *const names[] = {"own update", "own update, then writes", "other object", "other process"};
    for (const bool trimmed : {true, false})
        for (const By by : {By::self, By::selfThenManyWrites, By::other, By::otherProcess}) {
            SCOPED_TRACE(std::string(trimmed ? "trimmed, " : "fixed, ") + names[static_cast<int>(by)]);
            const std::string path = Path(std::string("again") + (trimmed ? "t" : "f") + std::to_string(int(by)) + ".tvx");
            {
                // This object goes out of scope before the table is opened again for the test
                // proper.
                CKeld make;
                ASSERT_TRUE(make.CreateField("n", FIELD_INT, 0));
                ASSERT_TRUE(make.CreateField("t", FIELD_STRING, 12));
                ASSERT_TRUE(make.CreateKey("n", KEY_DUPLICATE, 0, 0, 0, 0));
                make.EnableTrimRecord(trimmed);
                ASSERT_TRUE(make.CreateDB(path.c_str(), "")) << make.GetErrMsg();
                for (int i = 1; i <= 3; ++i) {
                    ASSERT_TRUE(make.SetFieldStr(std::to_string(i).c_str(), 0));
                    ASSERT_TRUE(make.SetFieldStr("same size", 1));
                    ASSERT_TRUE(make.Insert(nullptr, 0));
                }
            }
            CKeld a(path.c_str(), 66);
            ASSERT_TRUE(a.IsDBOpen()) << a.GetErrMsg();
            std::int32_t n = 2;
            ASSERT_TRUE(a.GetEqual(0, &n, nullptr, 0));
            const int pos = a.GetCurRec(0);
            std::int32_t got = 0;
            {
                // A query's sort reads the records and the table keeps them for its pass.
                CKeldQuery q(&a);
                // Field t has no key, so ordering by it needs a sort that reads the records.
                ASSERT_TRUE(q.Query("n >= 1 ORDER BY t")) << q.GetErrMsg();
                ASSERT_EQ(q.GetCount(), 3);
                // Going back by position and reading 2 puts the old value in front of the change.
                // Without this step a later 20 would not show that an older copy had been
                // replaced.
                a.SetCurRec(pos);
                ASSERT_TRUE(a.GetField(&got, 0));
                ASSERT_EQ(got, 2);
            }

            std::int32_t changed = 20;
            // Finds the record by its old key value, so it works on whichever object is passed in.
            // Field n is also the key, so the update has to move the index entry from 2 to 20 as
            // well.
            auto change = [&](CKeld &changer) {
                return changer.GetEqual(0, &n, nullptr, 0) && changer.SetField(&changed, 0) &&
                       changer.SetFieldStr("size same", 1) &&   // the record keeps its size and place
                       changer.Update(nullptr, 0);
            };
            if (by == By::otherProcess) {
                // The child opens the table itself and does not use the inherited object. It
                // leaves through _exit, which runs no destructors, so neither the copy of a nor c
                // is closed: the change must have reached the file when Update returns.
                const pid_t child = fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    CKeld c(path.c_str(), 66);
                    _exit(c.IsDBOpen() && change(c) ? 0 : 1);
                }
                int status = 0;
                // Waiting for the child puts its change before the reads that follow. The exit
                // status carries the result, since a failed assertion in the child would not reach
                // this process.
                ASSERT_EQ(waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            } else if (by == By::other) {
                CKeld b(path.c_str(), 66);
                ASSERT_TRUE(change(b)) << b.GetErrMsg();
            } else {
                ASSERT_TRUE(change(a)) << a.GetErrMsg();
            }
            {
                // A new object checks that the change can be found under key 20 at the same
                // position. Had the record moved, reading at pos below would prove nothing.
                CKeld look(path.c_str(), 66);
                ASSERT_TRUE(look.GetEqual(0, &changed, nullptr, 0));
                ASSERT_EQ(look.GetCurRec(0), pos) << "the update moved the record";
            }
            if (by == By::selfThenManyWrites)
                for (int i = 0; i < 100; ++i) {
                    // Values from 100 to 199 stay clear of the 20 under test.
                    std::int32_t v = 100 + i;
                    ASSERT_TRUE(a.SetField(&v, 0));
                    ASSERT_TRUE(a.Insert(nullptr, 0));
                }
            // The update and the inserts move the cursor of a, so it is set back to the record
            // before the final reads.
            a.SetCurRec(pos);
            // One byte more than the field, left zero, because a 12-byte field may come back
            // without a NUL.
            char text[13] = {};
            ASSERT_TRUE(a.GetField(&got, 0));
            ASSERT_TRUE(a.GetField(text, 1));
            EXPECT_EQ(got, 20);
            EXPECT_STREQ(text, "size same");
        }
}

// Key bytes: a single field's bytes, a string part's range, and multi-field keys built
// from the read buffer, the write buffer or the caller's record.
TEST_F(Records, KeyBytesOfARecord)
{
    ASSERT_TRUE(db.CreateField("code", FIELD_SHORT, 0));
    ASSERT_TRUE(db.CreateField("name", FIELD_STRING, 10));
    ASSERT_TRUE(db.CreateField("n", FIELD_INT, 0));
    ASSERT_TRUE(db.CreateField("blob", FIELD_BINARY, 0));
    // Start 2 and length 4 select "cdef" from "abcdefg".
    ASSERT_TRUE(db.CreateKey("byName", KEY_DUPLICATE, 1, 1, 2, 4));
    // Three parts in key order: the short, three characters of name from offset 1, and the int.
    // Members not set here are zero.
    KEY_INFO multi{};
    std::strcpy(multi.name, "multi");
    multi.partCount = 3;
    multi.keyType = KEY_UNIQUE;
    multi.fieldNo[0] = 0;
    multi.fieldNo[1] = 1;
    multi.caseMode[1] = 2;
    multi.start[1] = 1;
    multi.length[1] = 3;
    multi.fieldNo[2] = 2;
    ASSERT_TRUE(db.CreateKey(multi));
    ASSERT_TRUE(db.CreateDB(Path("k.tvx").c_str(), ""));

    ASSERT_TRUE(db.SetFieldStr("258", 0));
    ASSERT_TRUE(db.SetFieldStr("abcdefg", 1));
    ASSERT_TRUE(db.SetFieldStr("-2", 2));
    PlaceAndRead();
    ASSERT_TRUE(db.SetFieldStr("zz", 1));   // the write buffer differs from the read buffer

    char out[129] = {};
    ASSERT_TRUE(Peer::KeyVal(db, out, 1, nullptr, 0, 0, true));
    EXPECT_STREQ(out, "cdef");
    // Cleared between calls, because the key bytes come without a NUL and leftovers from the
    // previous call could hide a short copy.
    std::memset(out, 0, sizeof out);
    ASSERT_TRUE(Peer::KeyVal(db, out, 1, nullptr, 0, 0, false));
    EXPECT_EQ(std::memcmp(out, "\0def", 4), 0) << "write buffer: zz, NUL, then the old bytes";
    std::memset(out, 0, sizeof out);
    ASSERT_TRUE(Peer::KeyVal(db, out, 0, nullptr, 0, 0, true));
    EXPECT_EQ(std::memcmp(out, "\x02\x01", 2), 0);
    EXPECT_TRUE(Peer::KeyVal(db, out, 3, nullptr, 0, 0, true)) << "binary: nothing to copy";
    // The fields are 0 to 3, so 4 is the first number out of range.
    EXPECT_FALSE(Peer::KeyVal(db, out, 4, nullptr, 0, 0, true));
    EXPECT_FALSE(Peer::KeyVal(db, nullptr, 0, nullptr, 0, 0, true));

    std::memset(out, 0, sizeof out);
    ASSERT_TRUE(Peer::MultiKeyVal(db, 1, out, nullptr, true));
    // The parts follow one another without gaps or separators: 258 as 02 01, then "bcd", then -2
    // in four bytes, 2 + 3 + 4 = 9. The tenth byte must still be zero, so nothing is written past
    // the key.
    const unsigned char want[] = {0x02, 0x01, 'b', 'c', 'd', 0xfe, 0xff, 0xff, 0xff, 0};
    EXPECT_EQ(std::memcmp(out, want, sizeof want), 0);

    std::vector<char> rec(Peer::ReadBuf(db), Peer::ReadBuf(db) + Peer::RecLen(db));
    // Changes the low byte of code in the copy alone. The read and write buffers both hold 2
    // there, so a 9 in the key can come from no other source.
    rec[0] = 9;
    std::memset(out, 0, sizeof out);
    ASSERT_TRUE(Peer::MultiKeyVal(db, 1, out, rec.data(), false));
    EXPECT_EQ(out[0], 9) << "from the caller's record";

    char untouched[4] = {'u', 'u', 'u', 'u'};
    // Success here does not mean that key bytes were produced: for a single-field key the call
    // returns true and leaves the output alone, so such keys have to go through GetKeyVal.
    EXPECT_TRUE(Peer::MultiKeyVal(db, 0, untouched, nullptr, true)) << "single-field key";
    EXPECT_EQ(untouched[0], 'u');
}

} // namespace
