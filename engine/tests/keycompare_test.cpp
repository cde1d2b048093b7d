// The orders of the index keys: numbers, texts in both case modes, and multi-field keys.

#include <cmath>
#include <cstring>
#include <limits>

#include "keld_test_support.h"
#include "records_peer.h"

using namespace keldtest;
using Peer = KeldRecordsTestPeer;

namespace {

// The tests check the sign of key comparisons at two levels. The first tests hand literal values
// to the text, float and double comparison functions. The KeyOrder fixture goes further: it
// defines five keys on a real table, builds key bytes from field texts through the record buffer,
// and has the table object compare them. No record is inserted; the buffer is only a workspace for
// making keys. Sign reduces a result to -1, 0 or 1 where only the direction matters.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(KeyCompare, Texts)
{
    // Mode 1 compares exactly and mode 2 folds A to Z. A text that is the start of another sorts
    // before it, so "ab" comes before "abc".
    struct Case {
        const char *a, *b;
        int caseMode, sign;
    } cases[] = {
        {"ABC", "abc", 2, 0},
        {"Abd", "abc", 2, 1},
        {"abc", "ABD", 2, -1},
        {"ABC", "abc", 1, -1},
        {"abc", "abc", 1, 0},
        {"ab", "abc", 1, -1},
        {"abc", "ab", 2, 1},
        {"", "", 2, 0},
        {"\xc8x", "zzz", 1, 1},    // unsigned bytes: 200 after 'z'
        {"\xc8x", "zzz", 2, 1},
        {"[", "a", 2, -1},         // only A-Z fold: '[' (91) stays below 'a'
        {"[", "A", 1, 1},
        {"\xc4", "\xe4", 2, -1},   // bytes above 127 do not fold
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b + " mode " + std::to_string(c.caseMode));
        EXPECT_EQ(Sign(CompareKeyText(c.a, c.b, c.caseMode)), c.sign);
    }
    // These go without Sign because the exact result counts. A mode other than 1 or 2 gives -2
    // even for equal texts, which Sign would turn into an ordinary "less".
    EXPECT_EQ(CompareKeyText("a", "b", 1), -1);
    EXPECT_EQ(CompareKeyText("b", "a", 1), 1);
    EXPECT_EQ(CompareKeyText("a", "a", 0), -2);
    EXPECT_EQ(CompareKeyText("a", "b", 3), -2);
}

TEST(KeyCompare, FloatsAndDoubles)
{
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    const double nanD = std::numeric_limits<double>::quiet_NaN();
    // A NaN compares equal in either position, so equality does not carry over: 1 and -5 both
    // equal NaN but not each other.
    EXPECT_EQ(CompareFloat(1.0f, 2.0f), -1);
    EXPECT_EQ(CompareFloat(2.0f, 1.0f), 1);
    EXPECT_EQ(CompareFloat(-0.0f, 0.0f), 0);
    EXPECT_EQ(CompareFloat(nanF, 1.0f), 0);
    EXPECT_EQ(CompareFloat(-5.0f, nanF), 0);
    EXPECT_EQ(CompareDouble(0.1, 0.2), -1);
    EXPECT_EQ(CompareDouble(-1e300, -1e301), 1);
    EXPECT_EQ(CompareDouble(nanD, nanD), 0);
    EXPECT_EQ(CompareDouble(std::numeric_limits<double>::infinity(), 1e308), 1);
}

class KeyOrder : public TempDirTest {
protected:
    // Keys name their fields by number, in order of creation from s = 0 to i = 5, so a field added
    // in between would shift the numbers below. The base SetUp comes first because Path needs its
    // folder.
    void SetUp() override
    {
        TempDirTest::SetUp();
        ASSERT_TRUE(db.CreateField("s", FIELD_SHORT, 0));
        ASSERT_TRUE(db.CreateField("t", FIELD_STRING, 20));
        ASSERT_TRUE(db.CreateField("b", FIELD_BOOL, 0));
        ASSERT_TRUE(db.CreateField("f", FIELD_FLOAT, 0));
        ASSERT_TRUE(db.CreateField("d", FIELD_DOUBLE, 0));
        ASSERT_TRUE(db.CreateField("i", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateKey("text", KEY_DUPLICATE, 1, CASE_IGNORE, 0, 20));    // key 0
        ASSERT_TRUE(db.CreateKey("exact", KEY_DUPLICATE, 1, CASE_SENSITIVE, 0, 20));  // key 1
        Multi("shortText", {0, 1}, {0, 1}, {0, 3});              // key 2: short, string(3, exact)
        Multi("boolFloat", {2, 3}, {0, 0}, {0, 0});              // key 3
        Multi("doubleTextInt", {4, 1, 5}, {0, 2, 0}, {0, 2, 0}); // key 4: string(2, ignoring case)
        ASSERT_TRUE(db.CreateDB(Path("k.tvx").c_str(), ""));
    }
    // The three lists run in parallel, one entry per key part; cases and lengths must be at least
    // as long as fields.
    void Multi(const char *name, std::vector<short> fields, std::vector<short> cases, std::vector<short> lengths)
    {
        KEY_INFO k{};
        std::strcpy(k.name, name);
        k.keyType = KEY_DUPLICATE;
        k.partCount = static_cast<short>(fields.size());
        for (size_t p = 0; p < fields.size(); ++p) {
            k.fieldNo[p] = fields[p];
            k.caseMode[p] = cases[p];
            k.length[p] = lengths[p];
        }
        ASSERT_TRUE(db.CreateKey(k)) << db.GetErrMsg();
    }
    // Key bytes of key keyNo for a record built from field texts.
    std::vector<char> KeyOf(int keyNo, std::vector<std::pair<int, const char *>> fields)
    {
        // Clearing the buffer keeps fields the caller leaves out at zero instead of holding values
        // from the previous key.
        std::memset(Peer::WriteBuf(db), 0, static_cast<size_t>(Peer::RecLen(db)));
        for (auto &[f, text] : fields)
            EXPECT_TRUE(db.SetFieldStr(text, f));
        std::vector<char> key(129, 0);
        // A negative field number selects the multi-field builder. EXPECT is used because ASSERT
        // cannot return from a function with a result.
        if (db.GetKeyFieldNum(keyNo) < 0)
            EXPECT_TRUE(Peer::KeyVal(db, key.data(), 1, nullptr, keyNo, 0, false));
        else
            EXPECT_TRUE(Peer::MultiKeyVal(db, keyNo, key.data(), nullptr, false));
        return key;
    }
    // The keys are taken by value, so a test can compare the same key several times whatever
    // happens to the copies.
    int Compare(int keyNo, std::vector<char> a, std::vector<char> b) { return Sign(Peer::CompareKey(db, a.data(), b.data(), keyNo)); }

    CKeld db;
};

TEST_F(KeyOrder, SingleStringKeysFollowTheirCaseMode)
{
    EXPECT_EQ(Compare(0, KeyOf(0, {{1, "ABC"}}), KeyOf(0, {{1, "abc"}})), 0);
    EXPECT_EQ(Compare(0, KeyOf(0, {{1, "Abd"}}), KeyOf(0, {{1, "abc"}})), 1);
    EXPECT_EQ(Compare(1, KeyOf(1, {{1, "ABC"}}), KeyOf(1, {{1, "abc"}})), -1);
    EXPECT_EQ(Compare(1, KeyOf(1, {{1, "ab"}}), KeyOf(1, {{1, "ab"}})), 0);
}

TEST_F(KeyOrder, MultiFieldKeysCompareEachPartInItsOwnOrder)
{
    // short part first, then the string part
    EXPECT_EQ(Compare(2, KeyOf(2, {{0, "-1"}, {1, "zzz"}}), KeyOf(2, {{0, "0"}, {1, "aaa"}})), -1);
    EXPECT_EQ(Compare(2, KeyOf(2, {{0, "5"}, {1, "abc"}}), KeyOf(2, {{0, "5"}, {1, "abd"}})), -1);
    EXPECT_EQ(Compare(2, KeyOf(2, {{0, "5"}, {1, "ABC"}}), KeyOf(2, {{0, "5"}, {1, "abc"}})), -1)
        << "case mode 1 in the part";
    // bytes after a NUL inside a part do not count
    std::vector<char> a = KeyOf(2, {{0, "5"}, {1, "abc"}});
    std::vector<char> b = KeyOf(2, {{0, "5"}, {1, "a"}});
    // The short fills bytes 0 and 1 and the string part bytes 2 to 4, so this byte lies behind the
    // NUL at 3.
    b[4] = 'q';   // "a", NUL, then another byte within the 3-byte part: still "a"
    EXPECT_EQ(Compare(2, b, KeyOf(2, {{0, "5"}, {1, "a"}})), 0);
    EXPECT_EQ(Compare(2, a, b), 1);

    // bool as an unsigned byte, then float
    std::vector<char> one = KeyOf(3, {{2, "1"}, {3, "7"}});
    std::vector<char> max = one;
    // As a signed char this byte would be -1 and sort below 1. The float parts are equal, so the
    // bool byte alone decides.
    max[0] = static_cast<char>(255);
    EXPECT_EQ(Compare(3, max, one), 1);
    EXPECT_EQ(Compare(3, KeyOf(3, {{2, "1"}, {3, "-2.5"}}), KeyOf(3, {{2, "1"}, {3, "1"}})), -1);
    std::vector<char> nan = one;
    const float n = std::numeric_limits<float>::quiet_NaN();
    // The float follows the one-byte bool directly, at offset 1, so it is unaligned and has to be
    // copied in.
    std::memcpy(nan.data() + 1, &n, 4);
    EXPECT_EQ(Compare(3, nan, KeyOf(3, {{2, "1"}, {3, "-100"}})), 0) << "a NaN equals every value";
    EXPECT_EQ(Compare(3, nan, KeyOf(3, {{2, "0"}, {3, "-100"}})), 1) << "the bool part decides first";

    // double, then a 2-byte string part ignoring case, then an integer
    EXPECT_EQ(Compare(4, KeyOf(4, {{4, "1.5"}, {1, "AB"}, {5, "3"}}), KeyOf(4, {{4, "1.5"}, {1, "abz"}, {5, "2"}})), 1);
    EXPECT_EQ(Compare(4, KeyOf(4, {{4, "1.5"}, {1, "AB"}, {5, "-3"}}), KeyOf(4, {{4, "1.5"}, {1, "ab"}, {5, "2"}})), -1);
    // The double decides here although both later parts would give the opposite order.
    EXPECT_EQ(Compare(4, KeyOf(4, {{4, "-0.5"}, {1, "zz"}, {5, "9"}}), KeyOf(4, {{4, "1.5"}, {1, "aa"}, {5, "0"}})), -1);
}

} // namespace
