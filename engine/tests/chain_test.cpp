// Duplicate chains and key cursors: insertion order within a value, both walk directions,
// the chain records in the file, cursors that keep their records across inserts and
// splits, kept positions, walks by key name, direct positioning.

#include <set>

#include "tree_fixture.h"

using namespace keldtest;

namespace {

// Field 0 "v" integer (key 0, duplicates), field 1 "tag" string; key 1 unique on "tag".
void ChainTable(CKeld &db)
{
    db.CreateField("v", FIELD_INT, 4);
    db.CreateField("tag", FIELD_STRING, 12);
    db.CreateKey(" Values ", KEY_DUPLICATE, 0, 0, 0, 0);
    db.CreateKey("tag", KEY_UNIQUE, 1, CASE_SENSITIVE, 0, 12);
}

class ChainTest : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        Create("chain.tvx", true, ChainTable);
    }
    void AddAll(std::initializer_list<std::pair<const char *, const char *>> rows)
    {
        for (const auto &[v, tag] : rows)
            ASSERT_TRUE(Add({v, tag})) << tag << ": " << m_db.GetErrMsg();
    }
};

TEST_F(ChainTest, RecordsOfOneValueWalkInInsertionOrderBothWays)
{
    AddAll({{"5", "A"}, {"9", "nine"}, {"5", "B"}, {"1", "one"}, {"5", "C"}});
    EXPECT_EQ(Walk(0, 1), Texts({"one", "A", "B", "C", "nine"}));
    EXPECT_EQ(Walk(0, 1, false), Texts({"nine", "C", "B", "A", "one"}));

    // In the file: the leaf entry of 5 is a chain head for A whose last names C's record.
    const Bytes b = FileBytes();
    const NodeView leaf{&b, static_cast<std::size_t>(I32At(b, kRootPos))};
    ASSERT_EQ(leaf.Count(), 3);
    const int head = leaf.Entry(1);
    EXPECT_EQ(TextAt(b, static_cast<std::size_t>(head), 8), "fDUPKEY");
    EXPECT_EQ(I32At(b, head + 16), -1) << "the head has no previous record";
    const int second = I32At(b, head + 12);
    const int third = I32At(b, second + 12);
    EXPECT_EQ(I32At(b, head + 20), third);
    EXPECT_EQ(I32At(b, third + 12), -1);
    EXPECT_EQ(I32At(b, third + 16), second);
    // A value held by one record stays a plain entry.
    EXPECT_NE(TextAt(b, static_cast<std::size_t>(leaf.Entry(0)), 8), "fDUPKEY");
    m_db.CloseDB();
    ExpectTvxcheckClean(m_path);
}

// Adding records while a walk goes on neither skips nor repeats one: inserts before the
// cursor in its leaf, splits of its leaf, and growth of the chain it stands in.
TEST_F(ChainTest, CursorsKeepTheirRecordsAcrossInserts)
{
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(Add({std::to_string(i * 10), "r" + std::to_string(i * 10)}));
    AddAll({{"1000", "dupA"}});
    std::vector<std::string> seen;
    ASSERT_TRUE(m_db.GetFirst(0, nullptr, 0));
    seen.emplace_back(m_db.GetFieldStr(1));
    int added = 0;
    while (m_db.GetNext(0, nullptr, 0)) {
        const std::string tag = m_db.GetFieldStr(1);
        seen.push_back(tag);
        if (tag == "r500") {
            // Smaller values land before the cursor (and split its leaf); a larger one after.
            for (int j = 0; j < 120; ++j, ++added)
                ASSERT_TRUE(Add({std::to_string(j * 10 + 5), "s" + std::to_string(j)}));
        }
        if (tag == "dupA") {
            AddAll({{"1000", "dupB"}});   // joins the chain the cursor stands on
            ++added;
        }
    }
    // Records added behind the cursor are not visited; the ones ahead are, in order.
    std::vector<std::string> ahead;
    for (const auto &t : seen)
        if (t[0] != 's' || std::stoi(t.substr(1)) * 10 + 5 > 500)
            ahead.push_back(t);
    std::vector<std::string> expectedAhead;
    for (const auto &t : Walk(0, 1))
        if (t[0] != 's' || std::stoi(t.substr(1)) * 10 + 5 > 500)
            expectedAhead.push_back(t);
    EXPECT_EQ(ahead, expectedAhead);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size()) << "no record seen twice";
    EXPECT_EQ(seen.size(), 150u + 2u + 70u) << "every record ahead of the cursor seen";
    m_db.CloseDB();
    ExpectTvxcheckClean(m_path);
}

TEST_F(ChainTest, SavedPositionsReturnToTheirRecordAfterInserts)
{
    AddAll({{"5", "A"}, {"5", "B"}, {"5", "C"}, {"7", "seven"}});
    EXPECT_FALSE(m_db.RestorePosition(0)) << "nothing kept yet";
    ASSERT_TRUE(m_db.GetFirst(0, nullptr, 0));
    ASSERT_TRUE(m_db.GetNext(0, nullptr, 0));
    ASSERT_STREQ(m_db.GetFieldStr(1), "B");
    ASSERT_TRUE(m_db.SavePosition(0));
    const int bPos = m_db.GetCurRec(0);
    AddAll({{"1", "one"}, {"2", "two"}});   // shift the chain's slot in the leaf
    ASSERT_TRUE(m_db.GetLast(0, nullptr, 0));
    ASSERT_TRUE(m_db.RestorePosition(0));
    EXPECT_EQ(m_db.GetCurRec(0), bPos);
    ASSERT_TRUE(m_db.GetNext(0, nullptr, 0));
    EXPECT_STREQ(m_db.GetFieldStr(1), "C");
    ASSERT_TRUE(m_db.RestorePosition(0));
    ASSERT_TRUE(m_db.GetPrev(0, nullptr, 0));
    EXPECT_STREQ(m_db.GetFieldStr(1), "A");
    ASSERT_TRUE(m_db.GetPrev(0, nullptr, 0));
    EXPECT_STREQ(m_db.GetFieldStr(1), "two");
}

// A plain entry that becomes a chain under a cursor (live or kept): the walk goes on to
// the record just added.
TEST_F(ChainTest, APlainEntryTurningIntoAChainKeepsTheCursor)
{
    AddAll({{"5", "A"}, {"9", "nine"}});
    ASSERT_TRUE(m_db.GetFirst(0, nullptr, 0));
    ASSERT_TRUE(m_db.SavePosition(0));
    AddAll({{"5", "B"}});
    ASSERT_TRUE(m_db.GetNext(0, nullptr, 0));
    EXPECT_STREQ(m_db.GetFieldStr(1), "B");
    ASSERT_TRUE(m_db.RestorePosition(0));
    ASSERT_TRUE(m_db.GetNext(0, nullptr, 0));
    EXPECT_STREQ(m_db.GetFieldStr(1), "B");
}

// A record whose own bytes begin like a chain record never passes for one: with a
// fixed-length layout whose first field is that text, it is stored as a chain of one.
TEST_F(TreeTest, RecordsThatLookLikeChainRecordsStayRecords)
{
    Create("lookalike.tvx", false, [](CKeld &db) {
        db.CreateField("text", FIELD_STRING, 24);
        db.CreateField("n", FIELD_INT, 4);
        db.CreateKey("text", KEY_DUPLICATE, 0, CASE_SENSITIVE, 0, 24);
        db.CreateKey("n", KEY_DUPLICATE, 1, 0, 0, 0);
    });
    ASSERT_TRUE(Add({"fDUPKEY", "1"}));
    ASSERT_TRUE(Add({"fDUPKEYzzzzzzzzzzzzzzzzz", "2"}));
    ASSERT_TRUE(Add({"plain", "1"}));
    EXPECT_EQ(Walk(0, 1), Texts({"1", "2", "1"}));
    EXPECT_EQ(Walk(1, 0), Texts({"fDUPKEY", "plain", "fDUPKEYzzzzzzzzzzzzzzzzz"}));
    EXPECT_EQ(Walk(1, 0, false), Texts({"fDUPKEYzzzzzzzzzzzzzzzzz", "plain", "fDUPKEY"}));
    m_db.CloseDB();
    ExpectTvxcheckClean(m_path);
}

TEST_F(ChainTest, WalksByNameAndTheirChecks)
{
    EXPECT_FALSE(m_db.GetFirst(0, nullptr, 0)) << "an empty table";
    AddAll({{"3", "c"}, {"1", "a"}, {"2", "b"}});
    EXPECT_FALSE(m_db.GetNext(1, nullptr, 0)) << "a cursor never placed";
    EXPECT_FALSE(m_db.GetFirst(2, nullptr, 0));
    EXPECT_FALSE(m_db.GetFirst(-1, nullptr, 0));
    EXPECT_FALSE(m_db.GetFirst("nothing", nullptr, 0));

    // The stored name " Values " is found stripped and in any case.
    ASSERT_TRUE(m_db.GetFirst("  VALUES", nullptr, 0));
    EXPECT_STREQ(m_db.GetFieldStr(1), "a");
    ASSERT_TRUE(m_db.GetNext("values ", nullptr, 0));
    EXPECT_STREQ(m_db.GetFieldStr(1), "b");
    ASSERT_TRUE(m_db.GetLast("Tag", nullptr, 0));
    EXPECT_STREQ(m_db.GetFieldStr(1), "c");
    EXPECT_EQ(m_db.GetCurKeyNo(), 1);

    // Key 1's walk between two steps of key 0 leaves key 0 where it was.
    ASSERT_TRUE(m_db.GetPrev("tag", nullptr, 0));
    ASSERT_TRUE(m_db.GetNext(0, nullptr, 0));
    EXPECT_STREQ(m_db.GetFieldStr(1), "c");
    EXPECT_FALSE(m_db.GetNext(0, nullptr, 0)) << "the end of the key";
    EXPECT_STREQ(m_db.GetFieldStr(1), "c") << "a failed step keeps the current record";

    // The record read into a caller's buffer.
    std::vector<char> rec(16);
    ASSERT_TRUE(m_db.GetFirst(0, rec.data(), 0));
    int v = 0;
    std::memcpy(&v, rec.data(), 4);
    EXPECT_EQ(v, 1);
    EXPECT_STREQ(rec.data() + 4, "a");
}

TEST_F(ChainTest, SetCurRecMakesARecordCurrentThroughKeyZero)
{
    AddAll({{"1", "a"}, {"2", "b"}, {"3", "c"}});
    ASSERT_TRUE(m_db.GetLast(1, nullptr, 0));
    const int cPos = m_db.GetCurRec(1);
    ASSERT_TRUE(m_db.GetFirst(0, nullptr, 0));
    m_db.SetCurRec(cPos);
    EXPECT_EQ(m_db.GetCurRec(0), cPos);
    EXPECT_EQ(m_db.GetCurKeyNo(), 0);
    EXPECT_STREQ(m_db.GetFieldStr(1), "c");
    ASSERT_TRUE(m_db.GetNext(0, nullptr, 0)) << "steps on from key 0's former entry";
    EXPECT_STREQ(m_db.GetFieldStr(1), "b");
    m_db.SetCurRec(3);   // not a record position: nothing changes
    EXPECT_STREQ(m_db.GetFieldStr(1), "b");
    EXPECT_EQ(m_db.GetCurRec(10), -1);
    EXPECT_EQ(m_db.GetCurRec(-1), -1);
}

// A chain whose last record links back to its head: walks end instead of going round.
TEST_F(ChainTest, ACyclicChainEndsTheWalk)
{
    AddAll({{"5", "A"}, {"5", "B"}, {"5", "C"}});
    Bytes b = FileBytes();
    const NodeView leaf{&b, static_cast<std::size_t>(I32At(b, kRootPos))};
    const int head = leaf.Entry(0);
    const int last = I32At(b, head + 20);
    m_db.CloseDB();
    PutI32(b, static_cast<std::size_t>(last + 12), head);
    WriteBytes(m_path, b);
    ASSERT_TRUE(m_db.OpenDB(m_path.c_str(), kOpenShared));
    int steps = 0;
    for (bool ok = m_db.GetFirst(0, nullptr, 0); ok && steps < 100; ok = m_db.GetNext(0, nullptr, 0))
        ++steps;
    EXPECT_EQ(steps, 3);
    int v = 0;
    steps = 0;
    for (bool ok = m_db.GetKeyFirst(0, &v); ok && steps < 100; ok = m_db.GetKeyNext(0, &v))
        ++steps;
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(RunTvxcheck(m_path).status, 1);
}

} // namespace
