// Field and key definitions and the accessors that read them back.

#include <cstring>

#include "keld_test_support.h"

using namespace keldtest;

namespace {

// Most checks here go through Reopen, so that the values read back come from the table file and
// not from what the defining calls left in memory.
class Schema : public TempDirTest {
protected:
    // Creates the table defined on db, closes it and opens it again.
    void Reopen(CKeld &db)
    {
        // Names run t0.tvx, t1.tvx and so on. GoogleTest builds a new fixture for each test, so
        // the count starts at 0 each time, and the last test relies on that when it reads t0.tvx
        // directly.
        const std::string path = Path("t" + std::to_string(m_count++) + ".tvx");
        ASSERT_TRUE(db.CreateDB(path.c_str(), "")) << db.GetErrMsg();
        db.CloseDB();
        ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared)) << db.GetErrMsg();
        // Reached only if both create and open worked, because a failed ASSERT returns from this
        // helper. The calling test itself carries on after such a failure.
        m_written.push_back(path);
    }
    // Every table a test wrote is checked once at its end.
    void TearDown() override
    {
        // Runs after the test body has returned, so its local CKeld objects are already destroyed,
        // and before the base class does its own cleanup.
        if (!m_written.empty())
            ExpectTvxcheckClean(m_written);
        TempDirTest::TearDown();
    }
    int m_count = 0;
    std::vector<std::string> m_written;
};

// Covers both sides of a lookup: the stored name is stripped for comparison, the name asked for is
// not, and only ASCII letters are folded.
TEST_F(Schema, NamesAreFoundStrippedAndWithoutRegardToCase)
{
    CKeld db;
    ASSERT_TRUE(db.CreateField("  Title ", FIELD_STRING, 30));
    ASSERT_TRUE(db.CreateField("\xC3\x84pfel", FIELD_INT, 0));   // UTF-8 bytes are not folded
    ASSERT_TRUE(db.CreateKey(" ByTitle", KEY_DUPLICATE, 0, CASE_IGNORE, 0, 0));
    EXPECT_EQ(db.GetFieldNo("title"), 0);
    EXPECT_EQ(db.GetFieldNo(" title"), -1) << "the given name is not stripped";
    // Found because only ASCII letters differ; the two leading bytes are identical. The next
    // lookup changes the second byte from 84 to A4, the lower-case form of the letter, and must
    // miss.
    EXPECT_EQ(db.GetFieldNo("\xC3\x84PFEL"), 1);
    EXPECT_EQ(db.GetFieldNo("\xC3\xA4pfel"), -1);
    EXPECT_EQ(db.GetFieldNo(nullptr), -1);
    EXPECT_EQ(db.GetFieldType("TITLE"), FIELD_STRING);
    EXPECT_EQ(db.GetKeyNo("bytitle"), -1) << "closed object";
    Reopen(db);
    EXPECT_STREQ(db.GetFieldName(0), "  Title ") << "the name is stored as given";
    EXPECT_EQ(db.GetFieldNo("TITLE"), 0);
    EXPECT_EQ(db.GetKeyNo("BYTITLE"), 0);
    EXPECT_EQ(db.GetKeyType("bytitle"), KEY_DUPLICATE);
    EXPECT_EQ(db.GetKeyType("nokey"), -1);
    EXPECT_EQ(db.GetFieldSize("title"), 30);
}

// Creating an autoinc field also creates a unique key with the field's name, so that key takes the
// next number before any key made explicitly.
TEST_F(Schema, AutoincFieldBringsItsOwnUniqueKey)
{
    CKeld db;
    ASSERT_TRUE(db.CreateField("Serial", FIELD_AUTOINC, 0));
    EXPECT_FALSE(db.CreateField("Other", FIELD_AUTOINC, 0));
    EXPECT_STREQ(db.GetErrMsg(), "Too many AutoInc fields");
    EXPECT_EQ(db.GetFieldType(1), -1) << "the second field was not added";
    ASSERT_TRUE(db.CreateField("Code", FIELD_INT, 0));
    ASSERT_TRUE(db.CreateKey("Twin", KEY_UNIQUE, 1, 0, 0, 0));
    // An autoinc field whose name a key already bears has no key of its own.
    CKeld other;
    ASSERT_TRUE(other.CreateField("Code", FIELD_INT, 0));
    ASSERT_TRUE(other.CreateKey("Num", KEY_UNIQUE, 0, 0, 0, 0));
    // The field is created and the call succeeds, yet the error text is set, because the key that
    // would come with it collides with "Num" when case is ignored.
    ASSERT_TRUE(other.CreateField("num", FIELD_AUTOINC, 0));
    EXPECT_STREQ(other.GetErrMsg(), "The KeyName exist already!");
    EXPECT_EQ(other.GetKeyLen(1), -1) << "no second key";

    Reopen(db);
    // Key 0 came with Serial and key 1 is Twin.
    EXPECT_EQ(db.GetKeyNum(), 2);
    EXPECT_STREQ(db.GetKeyName(0), "Serial");
    EXPECT_EQ(db.GetKeyType(0), KEY_UNIQUE);
    // A key on a single field reports -1 here, not 1; only multi-field keys give their part count.
    EXPECT_EQ(db.GetKeyFieldNum(0), -1);
    EXPECT_EQ(db.GetKeyFieldNo(0, 0), 0);
    EXPECT_EQ(db.GetKeyLen(0), 4);
}

// Shows how out-of-range key parts are corrected instead of refused, first for strings and then
// for numeric types.
TEST_F(Schema, WhatAKeyPartStores)
{
    struct Case {
        const char *what;
        int fieldSize, start, length, caseMode;
        // A start outside the field becomes 0, length 0 means the rest of the field, and the
        // result is cut to the field's end and to 128 bytes. For start 10 and length 20 on 20
        // bytes, 10 remain; for 300 bytes and length 0, 128 are stored. Case mode 7 becomes 1.
        int wantStart, wantLength, wantCase;
    } cases[] = {
        {"start past a 3-byte field", 3, 5, 2, 1, 0, 2, 1},
        {"length 0 on 300 bytes", 300, 0, 0, 2, 0, 128, 2},
        {"length 200 on 300 bytes", 300, 0, 200, 1, 0, 128, 1},
        {"length 0 on 20 bytes", 20, 0, 0, 1, 0, 20, 1},
        {"case mode 7", 20, 0, 5, 7, 0, 5, 1},
        {"part running past the field is clipped", 20, 10, 20, 1, 10, 10, 1},
        {"negative start", 20, -3, 4, 2, 0, 4, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CKeld db;
        ASSERT_TRUE(db.CreateField("s", FIELD_STRING, c.fieldSize));
        ASSERT_TRUE(db.CreateKey("k", KEY_DUPLICATE, 0, c.caseMode, c.start, c.length));
        Reopen(db);
        KEY_INFO info{};
        ASSERT_TRUE(db.GetKeyInfo(0, info));
        EXPECT_EQ(info.start[0], c.wantStart);
        EXPECT_EQ(info.length[0], c.wantLength);
        EXPECT_EQ(info.caseMode[0], c.wantCase);
        EXPECT_EQ(db.GetKeyLen(0), c.wantLength);
    }
    // Numeric parts: start 0, the type's width, case mode 0, whatever was given.
    const int types[] = {FIELD_SHORT, FIELD_INT, FIELD_FLOAT, FIELD_DOUBLE, FIELD_BOOL, FIELD_AUTOINC};
    // Runs parallel to types, so a new type needs its width at the same position and a higher loop
    // bound.
    const int widths[] = {2, 4, 4, 8, 1, 4};
    for (int i = 0; i < 6; ++i) {
        CKeld db;
        // The size 99 is meaningless for these types and must be replaced by the type's width.
        ASSERT_TRUE(db.CreateField("n", types[i], 99));
        // The autoinc field already has a key named "n" as key 0; creating it again would be
        // refused as a duplicate name.
        if (types[i] != FIELD_AUTOINC) {
            ASSERT_TRUE(db.CreateKey("n", KEY_DUPLICATE, 0, 2, 7, 55));
        }
        Reopen(db);
        KEY_INFO info{};
        ASSERT_TRUE(db.GetKeyInfo(0, info));
        EXPECT_EQ(info.start[0], 0) << "type " << types[i];
        EXPECT_EQ(info.length[0], widths[i]) << "type " << types[i];
        EXPECT_EQ(info.caseMode[0], 0) << "type " << types[i];
        EXPECT_EQ(db.GetFieldSize(0), widths[i]) << "CreateDB writes the type's size";
    }
}

TEST_F(Schema, MultiFieldKeysAndKeyInfoRoundTrip)
{
    CKeld db;
    ASSERT_TRUE(db.CreateField("a", FIELD_STRING, 60));
    ASSERT_TRUE(db.CreateField("b", FIELD_STRING, 60));
    ASSERT_TRUE(db.CreateField("c", FIELD_STRING, 60));
    ASSERT_TRUE(db.CreateField("n", FIELD_SHORT, 0));
    KEY_INFO info{};
    std::strcpy(info.name, "abc");
    info.keyType = KEY_UNIQUE;
    info.partCount = 4;
    // The short's length 0 turns into its 2 bytes, so the key has 50 + 50 + 26 + 2 = 128 bytes,
    // exactly the maximum.
    const short fields[] = {0, 1, 2, 3}, lengths[] = {50, 50, 26, 0};
    for (int p = 0; p < 4; ++p) {
        info.fieldNo[p] = fields[p];
        info.length[p] = lengths[p];
        info.caseMode[p] = 2;
    }
    ASSERT_TRUE(db.CreateKey(info)) << db.GetErrMsg();
    // Made through the call with separate arguments, so the round trip below covers both ways of
    // defining a key.
    ASSERT_TRUE(db.CreateKey("single", KEY_DUPLICATE, 1, 1, 3, 10));
    Reopen(db);
    EXPECT_EQ(db.GetKeyFieldNum(0), 4);
    EXPECT_EQ(db.GetKeyLen(0), 128);
    EXPECT_EQ(db.GetKeyFieldNo(0, 3), 3);
    EXPECT_EQ(db.GetKeyFieldNo(0, 4), -1);

    // What GetKeyInfo reports defines the same keys again on a fresh object.
    CKeld copy;
    for (int i = 0; i < db.GetFieldNum(); ++i)
        ASSERT_TRUE(copy.CreateField(db.GetFieldName(i), db.GetFieldType(i), db.GetFieldSize(i)));
    for (int k = 0; k < db.GetKeyNum(); ++k) {
        KEY_INFO ki{};
        ASSERT_TRUE(db.GetKeyInfo(k, ki));
        if (k == 1) {
            EXPECT_EQ(ki.partCount, 1) << "a single-field key reports one part";
        }
        ASSERT_TRUE(copy.CreateKey(ki)) << copy.GetErrMsg();
    }
    // db stays open on its own file, since Reopen gives the copy a new name, and both can be
    // compared side by side.
    Reopen(copy);
    for (int k = 0; k < 2; ++k) {
        // Both start zeroed because the whole struct is compared, including the part slots that
        // neither key uses.
        KEY_INFO x{}, y{};
        ASSERT_TRUE(db.GetKeyInfo(k, x));
        ASSERT_TRUE(copy.GetKeyInfo(k, y));
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "key " << k;
        EXPECT_EQ(db.GetKeyFieldNum(k), copy.GetKeyFieldNum(k));
    }
    // Although the copy was defined from a KEY_INFO with one part, it counts as a single-field key
    // just like the original.
    EXPECT_EQ(copy.GetKeyFieldNum(1), -1);
}

// On a closed object field definitions can be read, but the field and record counts are -1, the
// key count is 0 and key types aren't available.
TEST_F(Schema, AccessorsOnClosedObjectsAndOutOfRange)
{
    CKeld db;
    ASSERT_TRUE(db.CreateField("x", FIELD_DOUBLE, 0));
    ASSERT_TRUE(db.CreateKey("x", KEY_DUPLICATE, 0, 0, 0, 0));
    EXPECT_EQ(db.GetFieldNum(), -1);
    EXPECT_EQ(db.GetRecordNum(), -1);
    EXPECT_EQ(db.GetKeyNum(), 0);
    EXPECT_EQ(db.GetFieldType(0), FIELD_DOUBLE);
    EXPECT_EQ(db.GetKeyType(0), -1);
    KEY_INFO info{};
    // An arbitrary marker: a failed GetKeyInfo must leave the caller's struct untouched.
    info.partCount = 77;
    EXPECT_FALSE(db.GetKeyInfo(0, info));
    EXPECT_EQ(info.partCount, 77);

    Reopen(db);
    EXPECT_EQ(db.GetRecordNum(), 0);
    // With one field and one key, 1 is the first number out of range; the others lie below zero
    // and far beyond.
    for (int bad : {-1, 1, 128, 100000}) {
        EXPECT_EQ(db.GetFieldType(bad), -1);
        EXPECT_EQ(db.GetFieldSize(bad), -1);
        EXPECT_STREQ(db.GetFieldName(bad), "");
        EXPECT_STREQ(db.GetKeyName(bad), "");
        EXPECT_EQ(db.GetKeyType(bad), -1);
        EXPECT_FALSE(db.GetKeyInfo(bad, info));
    }
    // The empty text of an out-of-range name is not the shared buffer.
    const char *name = db.GetFieldName(0);
    db.GetFieldName(5);
    EXPECT_STREQ(name, "x");
    db.GetKeyName(0);
    EXPECT_STREQ(name, "x");
}

// The size given for a binary field is ignored and reads back as 0, yet the field still takes up
// room in each record.
TEST_F(Schema, BinaryFieldsReportSizeZeroAndRecordLengthCountsThem)
{
    CKeld db;
    ASSERT_TRUE(db.CreateField("b", FIELD_BINARY, 1234));
    ASSERT_TRUE(db.CreateField("s", FIELD_STRING, 1024));
    ASSERT_TRUE(db.CreateField("t", FIELD_STRING, 1));
    // Length 0 asks for all 1024 bytes of the string field, which the key limit cuts to 128.
    ASSERT_TRUE(db.CreateKey("s", KEY_DUPLICATE, 1, 1, 0, 0));
    Reopen(db);
    EXPECT_EQ(db.GetFieldSize(0), 0);
    EXPECT_EQ(db.GetFieldSize(1), 1024);
    EXPECT_EQ(db.GetFieldSize(2), 1);
    EXPECT_EQ(db.GetKeyLen(0), 128);
    // Closed first, so that the bytes read next are those of the finished file.
    db.CloseDB();
    const Bytes b = ReadBytes(Path("t0.tvx"));
    // 8 for the binary field plus the two strings gives a record length of 1033.
    EXPECT_EQ(I32At(b, 32), 8 + 1024 + 1);
    EXPECT_EQ(I16At(b, 4392), 8);
}

} // namespace
