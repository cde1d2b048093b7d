// Insert and CanInsert: autoinc numbering, unique keys, refusals that write nothing, the
// caller's record buffer, binary fields, and records going back into their chains.

#include <cstring>

#include "tree_fixture.h"

using namespace keldtest;

namespace {

class InsertTest : public TreeTest {};

TEST_F(InsertTest, AutoincNumbersFollowTheLastRecord)
{
    // No CreateKey is needed: the autoinc field supplies key 0.
    Create("auto.tvx", true, [](CKeld &db) {
        db.CreateField("id", FIELD_AUTOINC, 4);
        db.CreateField("name", FIELD_STRING, 8);
    });
    for (const char *name : {"a", "b", "c"})
        ASSERT_TRUE(Add({"", name}));
    EXPECT_EQ(Walk(0, 0), Texts({"1", "2", "3"}));
    ASSERT_TRUE(m_db.GetLast(0, nullptr, 0));
    // Removes the record numbered 3. The next insert gets 3 again, because numbering continues
    // from the last record still in the key and not from a separate counter.
    ASSERT_TRUE(m_db.Delete());
    ASSERT_TRUE(Add({"", "d"}));
    EXPECT_EQ(Walk(0, 0), Texts({"1", "2", "3"}));
    EXPECT_EQ(Walk(0, 1), Texts({"a", "b", "d"}));
}

// The autoinc field numbers from its own key, not from key 0 when key 0 is another key.
TEST_F(InsertTest, AutoincNumbersComeFromTheFieldsOwnKey)
{
    Create("ownkey.tvx", true, [](CKeld &db) {
        db.CreateField("name", FIELD_STRING, 8);
        db.CreateKey("name", KEY_UNIQUE, 0, CASE_SENSITIVE, 0, 8);
        db.CreateField("id", FIELD_AUTOINC, 4);   // its key is key 1
    });
    ASSERT_EQ(m_db.GetKeyNo("id"), 1);
    // The names arrive in descending order so that the last record of key 0 remains zed, with id
    // 1. Numbering from key 0 would give 2 to both mid and abe.
    for (const char *name : {"zed", "mid", "abe"})
        ASSERT_TRUE(Add({name})) << m_db.GetErrMsg();
    EXPECT_EQ(Walk(1, 1), Texts({"1", "2", "3"}));
    EXPECT_EQ(Walk(0, 1), Texts({"3", "2", "1"}));

    // The walk state survives the numbering: key 0's cursor and the current record.
    ASSERT_TRUE(m_db.GetFirst(0, nullptr, 0));
    ASSERT_TRUE(Add({"kim"}));
    EXPECT_EQ(m_db.GetCurKeyNo(), 0);
    // The getter reads the current record and not the values Add has just set, so abe shows that
    // the insert did not move it.
    EXPECT_STREQ(m_db.GetFieldStr(0), "abe");
    // kim sorts directly after abe, so the kept cursor finds the new record on its next step.
    ASSERT_TRUE(m_db.GetNext(0, nullptr, 0));
    EXPECT_STREQ(m_db.GetFieldStr(0), "kim");
    EXPECT_STREQ(m_db.GetFieldStr(1), "4");
}

TEST_F(InsertTest, AUniqueKeyRefusesAHeldValueWithoutWriting)
{
    Create("unique.tvx", false, [](CKeld &db) {
        db.CreateField("code", FIELD_INT, 4);
        db.CreateField("note", FIELD_STRING, 8);
        db.CreateKey("code", KEY_UNIQUE, 0, 0, 0, 0);
        db.CreateKey("note", KEY_DUPLICATE, 1, CASE_IGNORE, 0, 8);
    });
    ASSERT_TRUE(Add({"7", "first"}));
    ASSERT_TRUE(Add({"8", "second"}));
    const Bytes before = FileBytes();
    // CanInsert judges the values set so far and stores nothing. Changing only the code from 7 to
    // 9 is enough to turn its answer round.
    m_db.SetFieldStr("7", 0);
    EXPECT_FALSE(m_db.CanInsert());
    EXPECT_STREQ(m_db.GetErrMsg(), "the key is unduplicated");
    m_db.SetFieldStr("9", 0);
    EXPECT_TRUE(m_db.CanInsert());
    // The note key would accept "again", so an unchanged file shows that the unique key is checked
    // before any other key is written.
    EXPECT_FALSE(Add({"7", "again"}));
    EXPECT_STREQ(m_db.GetErrMsg(), "the key is unduplicated");
    EXPECT_EQ(m_db.GetRecordNum(), 2);
    EXPECT_EQ(FileBytes(), before) << "a refused insert writes nothing";

    // Once the holder is deleted the value goes back into its removed entry.
    ASSERT_TRUE(m_db.GetFirst(0, nullptr, 0));
    ASSERT_TRUE(m_db.Delete());
    // Measured after the delete, so the comparison covers the insert alone.
    const std::size_t length = FileBytes().size();
    ASSERT_TRUE(Add({"7", "again"}));
    EXPECT_EQ(FileBytes().size(), length) << "the freed record slot is reused and no node is added";
    EXPECT_EQ(Walk(0, 1), Texts({"again", "second"}));
    m_db.CloseDB();
    ExpectTvxcheckClean(m_path);
}

TEST_F(InsertTest, ACallersRecordIsInsertedAndReceivesItsNumber)
{
    Create("buffer.tvx", false, [](CKeld &db) {
        db.CreateField("id", FIELD_AUTOINC, 4);
        db.CreateField("n", FIELD_SHORT, 2);
    });
    // The record is laid out as stored: a 4-byte id, then the short 0x2a = 42 with its low byte
    // first, 6 bytes in all.
    unsigned char rec[6] = {0, 0, 0, 0, 0x2a, 0};
    // Both a length of 0 and the exact length of 6 are accepted for this record. The second call
    // numbers the same buffer afresh.
    ASSERT_TRUE(m_db.Insert(rec, 0));
    ASSERT_TRUE(m_db.Insert(rec, 6));
    EXPECT_EQ(rec[0], 2) << "the number is written into the caller's record";
    EXPECT_EQ(Walk(0, 1), Texts({"42", "42"}));
    EXPECT_EQ(Walk(0, 0), Texts({"1", "2"}));
}

TEST_F(InsertTest, BinaryFieldsWithoutAnAppendedBlobAreEmpty)
{
    Create("blob.tvx", true, [](CKeld &db) {
        db.CreateField("n", FIELD_INT, 4);
        db.CreateField("data", FIELD_BINARY, 8);
        db.CreateKey("n", KEY_UNIQUE, 0, 0, 0, 0);
    });
    char bytes[] = "blob bytes";
    m_db.SetFieldStr("1", 0);
    // The blob is appended before the insert and goes to the record stored next. The length of 10
    // leaves out the terminating NUL.
    ASSERT_TRUE(m_db.AppendChunk(bytes, 10, 1));
    ASSERT_TRUE(m_db.Insert(nullptr, 0));
    ASSERT_TRUE(m_db.GetFirst(0, nullptr, 0));
    EXPECT_EQ(m_db.GetChunkSize(1), 10);
    // The write buffer now holds a copy of record 1, blob reference included.
    m_db.SetFieldStr("2", 0);
    // No blob was appended for this record, so the copied reference must be dropped. Otherwise two
    // records would refer to the same blob.
    ASSERT_TRUE(m_db.Insert(nullptr, 0));
    ASSERT_TRUE(m_db.GetLast(0, nullptr, 0));
    EXPECT_EQ(m_db.GetChunkSize(1), 0);
    EXPECT_FALSE(m_db.GotoChunkPos(1));
}

TEST_F(InsertTest, ATrimmedRecordOverItsLengthLimitIsRefused)
{
    // Filled completely, the strings come to 33 * 1024 = 33792 bytes. Trimmed storage makes the
    // limit depend on the contents, so the short record below fits the same definition.
    Create("long.tvx", true, [](CKeld &db) {
        for (int i = 0; i < 33; ++i)
            db.CreateField(("s" + std::to_string(i)).c_str(), FIELD_STRING, 1024);
        db.CreateKey("s0", KEY_DUPLICATE, 0, CASE_SENSITIVE, 0, 16);
    });
    ASSERT_TRUE(Add({"short"}));
    const std::size_t length = FileBytes().size();
    const std::string full(1024, 'x');
    for (int i = 0; i < 33; ++i)
        m_db.SetFieldStr(full.c_str(), i);
    EXPECT_FALSE(m_db.Insert(nullptr, 0));
    EXPECT_STREQ(m_db.GetErrMsg(), "record too long");
    EXPECT_EQ(m_db.GetRecordNum(), 1);
    // The unchanged length shows that the refusal came before any space was added for the record.
    EXPECT_EQ(FileBytes().size(), length);
}

TEST_F(InsertTest, RefusedWithoutAnOpenTable)
{
    CKeld closed;
    EXPECT_FALSE(closed.Insert(nullptr, 0));
    EXPECT_FALSE(closed.CanInsert());
}

// Update puts a record whose key value did not change back at its place in the chain of
// the key its cursor walks; a walk after a delete goes on from the removed record.
TEST_F(InsertTest, UpdatedRecordsKeepTheirPlaceInTheirChain)
{
    Create("update.tvx", true, [](CKeld &db) {
        db.CreateField("v", FIELD_INT, 4);
        db.CreateField("tag", FIELD_STRING, 8);
        db.CreateKey("v", KEY_DUPLICATE, 0, 0, 0, 0);
    });
    // All four records share the value 5, so they form a single chain in insertion order.
    for (const char *tag : {"A", "B", "C", "D"})
        ASSERT_TRUE(Add({"5", tag}));
    // The targets are a middle record, the head and the tail of the chain, the three places where
    // relinking differs.
    for (const char *target : {"B", "A", "D"}) {
        SCOPED_TRACE(target);
        bool ok = m_db.GetFirst(0, nullptr, 0);
        // Only the first letter is compared, because records updated in earlier rounds already
        // carry a 2. The search walks key 0 so that its cursor stands on the record when Update
        // runs.
        while (ok && std::string(m_db.GetFieldStr(1)).substr(0, 1) != target)
            ok = m_db.GetNext(0, nullptr, 0);
        ASSERT_TRUE(ok);
        m_db.SetFieldStr((std::string(target) + "2").c_str(), 1);
        ASSERT_TRUE(m_db.Update(nullptr, 0)) << m_db.GetErrMsg();
    }
    EXPECT_EQ(Walk(0, 1), Texts({"A2", "B2", "C", "D2"}));
    // The backward walk follows the links in the other direction, which a correct forward walk
    // does not vouch for.
    EXPECT_EQ(Walk(0, 1, false), Texts({"D2", "C", "B2", "A2"}));

    ASSERT_TRUE(m_db.GetFirst(0, nullptr, 0));
    ASSERT_TRUE(m_db.GetNext(0, nullptr, 0));
    // Deletes B2, the second record. The cursor has to keep enough of its place for GetNext to go
    // on to C.
    ASSERT_TRUE(m_db.Delete());
    ASSERT_TRUE(m_db.GetNext(0, nullptr, 0));
    EXPECT_STREQ(m_db.GetFieldStr(1), "C");
    EXPECT_EQ(Walk(0, 1), Texts({"A2", "C", "D2"}));
    m_db.CloseDB();
    ExpectTvxcheckClean(m_path);
}

} // namespace
