// Key-value stepping: key values of every layout in both directions, through chains and
// across leaves, the comparison steps, records read on demand, and the checks.

#include <cstring>

#include "tree_fixture.h"

using namespace keldtest;

namespace {

// GoogleTest builds a new fixture object for each test, so no cursor position carries over from
// one test to another. Within a test the order of calls matters, because each step starts where
// the previous one left m_db.
class SteppingTest : public TreeTest {};

TEST_F(SteppingTest, IntegerValuesWithDuplicatesBothWays)
{
    Create("int.tvx", true, [](CKeld &db) {
        db.CreateField("n", FIELD_INT, 4);
        db.CreateField("tag", FIELD_STRING, 4);
        db.CreateKey("n", KEY_DUPLICATE, 0, 0, 0, 0);
    });
    int v = 0;
    EXPECT_FALSE(m_db.GetKeyFirst(0, &v)) << "an empty table";
    // Added out of order and with 5 twice, so the sorted walks below can only come from the key.
    for (const char *n : {"5", "8", "3", "5"})
        ASSERT_TRUE(Add({n, n}));
    EXPECT_FALSE(m_db.GetKeyNext(0, &v)) << "a cursor never placed";
    EXPECT_FALSE(m_db.GetKeyFirst(0, nullptr));

    std::vector<int> forward, backward;
    // The forward walk names the key by its number and the backward one by its name, which covers
    // both ways of choosing a key.
    for (bool ok = m_db.GetKeyFirst(0, &v); ok; ok = m_db.GetKeyNext(0, &v))
        forward.push_back(v);
    for (bool ok = m_db.GetKeyLast("n", &v); ok; ok = m_db.GetKeyPrev("n", &v))
        backward.push_back(v);
    EXPECT_EQ(forward, (std::vector<int>{3, 5, 5, 8}));
    EXPECT_EQ(backward, (std::vector<int>{8, 5, 5, 3}));
    // The backward loop already ended on a failed step, so this is a second failure at the same
    // end, and v must still hold the last value delivered.
    EXPECT_FALSE(m_db.GetKeyPrev(0, &v));
    EXPECT_EQ(v, 3) << "a failed step hands nothing back";
}

TEST_F(SteppingTest, ValuesOfEveryLayout)
{
    Create("layouts.tvx", false, [](CKeld &db) {
        db.CreateField("b", FIELD_BOOL, 1);
        db.CreateField("s", FIELD_SHORT, 2);
        db.CreateField("f", FIELD_FLOAT, 4);
        db.CreateField("d", FIELD_DOUBLE, 8);
        db.CreateField("t", FIELD_STRING, 10);
        // Keys 0 to 4 each cover the field of the same number; the two-part key made last is
        // number 5.
        db.CreateKey("b", KEY_DUPLICATE, 0, 0, 0, 0);
        db.CreateKey("s", KEY_DUPLICATE, 1, 0, 0, 0);
        db.CreateKey("f", KEY_DUPLICATE, 2, 0, 0, 0);
        db.CreateKey("d", KEY_DUPLICATE, 3, 0, 0, 0);
        db.CreateKey("t", KEY_DUPLICATE, 4, CASE_IGNORE, 0, 10);
        KEY_INFO multi{};
        std::snprintf(multi.name, sizeof multi.name, "st");
        multi.partCount = 2;
        multi.keyType = KEY_DUPLICATE;
        multi.fieldNo[0] = 1;
        multi.fieldNo[1] = 4;
        multi.caseMode[1] = CASE_SENSITIVE;
        // The short's 2 bytes plus 3 string bytes make a 5-byte key, and a closing zero fills the
        // sixth byte of the buffer m below.
        multi.length[1] = 3;
        db.CreateKey(multi);
    });
    // The two records sort differently by key: the second comes first by b, f, d and t, the first
    // by s and by the two-part key.
    ASSERT_TRUE(Add({"1", "-7", "2.25", "2.25", "beta"}));
    ASSERT_TRUE(Add({"0", "300", "1.5", "1.5", "ALPHA"}));

    // Starts at a value neither record holds, so the 0 must have been written by the call.
    unsigned char b = 9;
    ASSERT_TRUE(m_db.GetKeyFirst(0, &b));
    EXPECT_EQ(b, 0);
    short s = 0;
    ASSERT_TRUE(m_db.GetKeyFirst(1, &s));
    EXPECT_EQ(s, -7);
    float f = 0;
    ASSERT_TRUE(m_db.GetKeyLast(2, &f));
    EXPECT_EQ(f, 2.25f);
    double d = 0;
    ASSERT_TRUE(m_db.GetKeyFirst(3, &d));
    EXPECT_EQ(d, 1.5);
    ASSERT_TRUE(m_db.GetKeyNext(3, &d));
    EXPECT_EQ(d, 2.25);

    char t[12];
    // The filler shows how far the call writes: t[10] must change and t[11] must not.
    std::memset(t, 'x', sizeof t);
    ASSERT_TRUE(m_db.GetKeyFirst(4, t));
    EXPECT_STREQ(t, "ALPHA");
    EXPECT_EQ(t[10], '\0') << "eleven bytes: the ten key bytes and a zero";
    EXPECT_EQ(t[11], 'x');

    // A multi-field key: its parts' bytes, the string part cut to its length.
    unsigned char m[6];
    // The short part is ordered as a signed number: compared as raw bytes, 300 would come before
    // -7.
    ASSERT_TRUE(m_db.GetKeyFirst(5, m));
    short part = 0;
    std::memcpy(&part, m, 2);
    EXPECT_EQ(part, -7);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(m + 2), 3), "bet");
    EXPECT_EQ(m[5], 0);
    // After a step the record is read on demand.
    EXPECT_STREQ(m_db.GetFieldStr(4), "beta");
}

TEST_F(SteppingTest, StepsCrossLeavesAndContinueRecordWalks)
{
    Create("many.tvx", true, [](CKeld &db) {
        db.CreateField("n", FIELD_INT, 4);
        db.CreateKey("n", KEY_UNIQUE, 0, 0, 0, 0);
    });
    // The node layout in tree_fixture.h has room for 201 entries (804 bytes of 4-byte numbers), so
    // 700 keys need at least four leaves.
    const int n = 700;
    for (int i = n; i >= 1; --i)
        ASSERT_TRUE(Add({std::to_string(i)}));
    int v = 0, expect = 1;
    for (bool ok = m_db.GetKeyFirst(0, &v); ok; ok = m_db.GetKeyNext(0, &v), ++expect)
        ASSERT_EQ(v, expect);
    // Catches a walk that stops early: expect reaches 701 only after exactly 700 successful steps.
    EXPECT_EQ(expect, n + 1);

    // A record walk continued by key-value steps, and the other way round.
    ASSERT_TRUE(m_db.GetFirst(0, nullptr, 0));
    // GetFirst stands on 1, so 250 steps lead to 251, more entries than one leaf holds.
    for (int i = 0; i < 250; ++i)
        ASSERT_TRUE(m_db.GetNext(0, nullptr, 0));
    ASSERT_STREQ(m_db.GetFieldStr(0), "251");
    // Both kinds of step move the same cursor of the key: 251 to 252 here, then 253 by record and
    // back to 252 by value.
    ASSERT_TRUE(m_db.GetKeyNext(0, &v));
    EXPECT_EQ(v, 252);
    EXPECT_STREQ(m_db.GetFieldStr(0), "252");
    ASSERT_TRUE(m_db.GetNext(0, nullptr, 0));
    EXPECT_STREQ(m_db.GetFieldStr(0), "253");
    ASSERT_TRUE(m_db.GetKeyPrev(0, &v));
    EXPECT_EQ(v, 252);
}

TEST_F(SteppingTest, CompareStepsReportDifferences)
{
    Create("compare.tvx", true, [](CKeld &db) {
        db.CreateField("n", FIELD_INT, 4);
        db.CreateField("t", FIELD_STRING, 8);
        db.CreateKey("n", KEY_DUPLICATE, 0, 0, 0, 0);
        db.CreateKey("t", KEY_DUPLICATE, 1, CASE_IGNORE, 0, 8);
    });
    for (const char *n : {"10", "20", "20", "20", "30"})
        ASSERT_TRUE(Add({n, std::string("Word") + n}));
    int first = 0;
    // Puts the cursor on 10, so that the next three steps land on the three 20s.
    ASSERT_TRUE(m_db.GetKeyFirst(0, &first));
    int want = 20;
    // The third argument is the expected difference, the given value minus the key's value, and
    // the call succeeds only if it matches.
    short zero = 0, minusTen = -10;
    EXPECT_TRUE(m_db.CompareKeyNext(0, &want, &zero));
    EXPECT_TRUE(m_db.CompareKeyNext(0, &want, &zero));
    EXPECT_TRUE(m_db.CompareKeyNext(0, &want, &zero));
    EXPECT_TRUE(m_db.CompareKeyNext(0, &want, &minusTen)) << "20 - 30";
    EXPECT_FALSE(m_db.CompareKeyNext(0, &want, &zero)) << "the end of the key";
    // The failed step left the cursor on 30, so this one lands on the last 20; the two after it
    // reach the other 20s.
    EXPECT_TRUE(m_db.CompareKeyPrev(0, &want, &zero));
    int got = 0;
    // With no difference given, the value argument becomes an output and receives the key's value.
    EXPECT_TRUE(m_db.CompareKeyPrev(0, &got, nullptr));
    EXPECT_EQ(got, 20);
    EXPECT_TRUE(m_db.CompareKeyPrev(0, nullptr, nullptr));
    EXPECT_FALSE(m_db.CompareKeyPrev(0, nullptr, &zero)) << "a difference needs a value";

    // Strings compare by bytes over the stored value's length, without case folding.
    char text[9] = "word10";
    // The buffer needs 9 bytes, the key's 8 and a zero. Its lower-case start text shows that the
    // stored case is handed back, although the key ignores case for ordering.
    ASSERT_TRUE(m_db.GetKeyFirst(1, text));
    EXPECT_STREQ(text, "Word10");
    char lower[9] = "word20", prefix[12] = "Word20 and";
    short one = 1;
    // For strings the difference is just the sign: 'w' and 'W' are 32 apart, yet 1 matches.
    EXPECT_TRUE(m_db.CompareKeyNext("t", lower, &one)) << "'w' is above 'W'";
    // Steps to the second Word20, where only the six stored characters are compared and " and" is
    // ignored.
    EXPECT_TRUE(m_db.CompareKeyNext("t", prefix, &zero)) << "a value beginning with the key's text";
    EXPECT_FALSE(m_db.CompareKeyNext("no such key", prefix, &zero));
}

} // namespace
