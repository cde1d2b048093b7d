// Seeks by comparison operator: where each operator lands, for every key family, across
// leaves and removed keys, and how walks continue from there.

#include <map>
#include <optional>

#include "mutations_support.h"

using namespace keldtest;

namespace {

// Each of the five comparison seeks is reached through one dispatcher, so tables of cases and
// loops can hold an operator as a value. A fixture declares fields and keys first, CreateDB then
// makes the file in the test's folder, and records follow. A successful seek moves the cursor of
// db, and the reads, steps and deletes after it all work on the record it reached, so the order of
// calls inside a test matters. The enumerators' order must match the array of printable names,
// which is indexed by their values.
enum class Op { eq, ge, gt, le, lt };

// The value is handed over as untyped memory, so its type must match the key: an int for an
// integer key, a short for a short one. Callers here leave record null and read fields from db
// after the seek.
bool Seek(CKeld &db, Op op, int keyNo, void *value, void *record = nullptr, int length = 0)
{
    switch (op) {
    case Op::eq: return db.GetEqual(keyNo, value, record, length);
    case Op::ge: return db.GetGreaterEqual(keyNo, value, record, length);
    case Op::gt: return db.GetGreater(keyNo, value, record, length);
    case Op::le: return db.GetLessEqual(keyNo, value, record, length);
    case Op::lt: return db.GetLess(keyNo, value, record, length);
    }
    // Each enumerator returns inside the switch, so only a value cast from outside the enum gets
    // here. Without this return such a call would run off the end of the function, which is
    // undefined.
    return false;
}

const char *Name(Op op)
{
    // Indexed by the enumerator's value, eq being 0 and lt 4. An operator added to the enum needs
    // its text at the same position.
    static const char *names[] = {"=", ">=", ">", "<=", "<"};
    return names[static_cast<int>(op)];
}

class Seeks : public TempDirTest {
protected:
    CKeld db;
};

// An integer key with duplicates holding 10, 20 (A), 20 (B), 30; field 1 names the record.
class SeekTable : public Seeks {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        ASSERT_TRUE(db.CreateField("n", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateField("name", FIELD_STRING, 8));
        ASSERT_TRUE(db.CreateKey("n", KEY_DUPLICATE, 0, 0, 0, 0));
        ASSERT_TRUE(db.CreateDB(Path("t.tvx").c_str(), ""));
        // The records go in out of key order, and A before B, so a correct landing comes from the
        // key and, among equal keys, from the order of insertion. The pair written out first gives
        // the list its element type; the bare braces after it rely on that.
        for (auto [n, name] : {std::pair{20, "A"}, {10, "ten"}, {30, "thirty"}, {20, "B"}})
            ASSERT_TRUE(AddRecord(db, {{0, std::to_string(n)}, {1, name}}));
    }
    // The name of the record the seek lands on, or nothing when it fails.
    std::optional<std::string> Lands(Op op, int v)
    {
        // A miss becomes an empty optional, so the tests can expect a failure in the same way as a
        // name.
        if (!Seek(db, op, 0, &v))
            return std::nullopt;
        return Field(db, 1);
    }
};

// With duplicates, = and >= take the first record of the chain while <= and < take the last. For
// 25, which no record holds, <= and < both give B: the two 20s qualify and B is the later one.
TEST_F(SeekTable, EachOperatorLandsOnTheFirstOrLastQualifyingRecord)
{
    struct Case {
        Op op;
        int value;
        std::optional<std::string> lands;
    } cases[] = {
        {Op::eq, 20, "A"},      {Op::ge, 20, "A"},      {Op::gt, 20, "thirty"}, {Op::le, 20, "B"},
        {Op::lt, 20, "ten"},    {Op::eq, 25, {}},       {Op::ge, 25, "thirty"}, {Op::le, 25, "B"},
        {Op::gt, 30, {}},       {Op::lt, 10, {}},       {Op::ge, -5, "ten"},    {Op::le, 99, "thirty"},
        {Op::eq, 10, "ten"},    {Op::le, 10, "ten"},    {Op::ge, 30, "thirty"}, {Op::lt, 25, "B"},
        {Op::gt, 15, "A"},      {Op::gt, 10, "A"},      {Op::lt, 30, "B"},      {Op::eq, 5, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Lands(c.op, c.value), c.lands) << Name(c.op) << " " << c.value;
}

TEST_F(SeekTable, WalksContinueFromTheRecordReached)
{
    int v = 20;
    // Starting at the first 20, the walk must pass through both duplicates before 30. Landing on B
    // instead would lose A from the list.
    ASSERT_TRUE(db.GetGreaterEqual(0, &v, nullptr, 0));
    std::vector<std::string> forward{Field(db, 1)};
    while (db.GetNext(0, nullptr, 0))
        forward.push_back(Field(db, 1));
    EXPECT_EQ(forward, (std::vector<std::string>{"A", "B", "thirty"}));

    // This seek places the cursor afresh after the forward walk has run to the end. It reuses v,
    // so the test also depends on a seek leaving the caller's value unchanged.
    ASSERT_TRUE(db.GetLessEqual(0, &v, nullptr, 0));
    std::vector<std::string> backward{Field(db, 1)};
    while (db.GetPrev(0, nullptr, 0))
        backward.push_back(Field(db, 1));
    EXPECT_EQ(backward, (std::vector<std::string>{"B", "A", "ten"}));
}

TEST_F(SeekTable, RemovedRecordsAreNotFound)
{
    int v = 20;
    ASSERT_TRUE(db.GetEqual(0, &v, nullptr, 0));
    ASSERT_TRUE(db.Delete()) << db.GetErrMsg();
    // Besides checking the landing, this seek makes B the current record, and the next Delete
    // removes whatever is current. Dropping or moving this line would change what is deleted.
    EXPECT_EQ(Lands(Op::eq, 20), "B");   // the chain remains
    ASSERT_TRUE(db.Delete()) << db.GetErrMsg();
    EXPECT_EQ(Lands(Op::eq, 20), std::nullopt);
    // Only 10 and 30 are left, so operators given the vanished 20 have to pass over it to the
    // nearest live neighbour on their own side.
    EXPECT_EQ(Lands(Op::ge, 20), "thirty");
    EXPECT_EQ(Lands(Op::le, 20), "ten");
    EXPECT_EQ(Lands(Op::gt, 10), "thirty");
    EXPECT_EQ(Lands(Op::lt, 30), "ten");
}

// The equal-search of result sets: a seek, then key-value steps while the key equals.
TEST_F(SeekTable, KeyValueStepsContinueFromASeek)
{
    int v = 20;
    short zero = 0;
    ASSERT_TRUE(db.GetEqual(0, &v, nullptr, 0));
    EXPECT_TRUE(db.CompareKeyNext(0, &v, &zero));
    EXPECT_EQ(Field(db, 1), "B");
    // The step is taken before the answer is given: false means that the next key value is not 20,
    // yet the cursor has already moved onto 30, as the field read below shows. A caller that needs
    // the last equal record must remember it before stepping.
    EXPECT_FALSE(db.CompareKeyNext(0, &v, &zero));   // 30
    EXPECT_EQ(Field(db, 1), "thirty");
}

TEST_F(SeekTable, RecordBufferReceivesTheRecordAndFailuresKeepTheCursor)
{
    std::vector<char> rec(20, 'x');   // 4 + 8 bytes used
    int v = 30;
    // The length of 0 does not hold back the copy: the record arrives whole, the int in bytes 0 to
    // 3 and the text from byte 4.
    ASSERT_TRUE(db.GetEqual(0, &v, rec.data(), 0));
    int n = 0;
    // Copied out byte by byte because a char buffer need not be aligned for an int.
    std::memcpy(&n, rec.data(), 4);
    EXPECT_EQ(n, 30);
    EXPECT_STREQ(rec.data() + 4, "thirty");
    EXPECT_EQ(rec[12], 'x');   // nothing written past the record

    const int at = db.GetCurRec(0);
    v = 31;
    // 31 lies above the largest key, so neither seek has a landing place. The position saved above
    // must survive both failures, or a caller could not go on from where it was after a miss.
    EXPECT_FALSE(db.GetGreaterEqual(0, &v, nullptr, 0));
    EXPECT_FALSE(db.GetEqual(0, &v, nullptr, 0));
    EXPECT_EQ(db.GetCurRec(0), at);
    EXPECT_EQ(db.GetCurKeyNo(), 0);
    EXPECT_EQ(Field(db, 1), "thirty");
    EXPECT_STREQ(db.GetErrMsg(), "");   // seeks set no error text
}

TEST_F(SeekTable, RefusedCalls)
{
    int v = 20;
    // The table has just key 0, so 1 is the first number past the end and -1 the first below the
    // range.
    EXPECT_FALSE(db.GetEqual(1, &v, nullptr, 0));
    EXPECT_FALSE(db.GetEqual(-1, &v, nullptr, 0));
    EXPECT_FALSE(db.GetEqual(0, nullptr, nullptr, 0));
    EXPECT_FALSE(db.GetEqual("nokey", &v, nullptr, 0));
    EXPECT_TRUE(db.GetEqual("  N ", &v, nullptr, 0));   // names stripped, any letter case
    EXPECT_EQ(Field(db, 1), "A");
    db.CloseDB();
    // A closed table answers false, whether the key is given by number or by name.
    EXPECT_FALSE(db.GetEqual(0, &v, nullptr, 0));
    EXPECT_FALSE(db.GetEqual("n", &v, nullptr, 0));
}

TEST_F(Seeks, EmptyTableFindsNothing)
{
    ASSERT_TRUE(db.CreateField("n", FIELD_INT, 0));
    ASSERT_TRUE(db.CreateKey("n", KEY_UNIQUE, 0, 0, 0, 0));
    ASSERT_TRUE(db.CreateDB(Path("t.tvx").c_str(), ""));
    int v = 0;
    for (Op op : {Op::eq, Op::ge, Op::gt, Op::le, Op::lt})
        EXPECT_FALSE(Seek(db, op, 0, &v)) << Name(op);
    // The second round differs from the first: this table has held a key and lost it again, so the
    // seeks meet what a removal leaves behind, not a table that was never filled. GetFirst makes
    // the record current for Delete.
    ASSERT_TRUE(AddRecord(db, {{0, "1"}}));
    ASSERT_TRUE(db.GetFirst(0, nullptr, 0));
    ASSERT_TRUE(db.Delete());
    for (Op op : {Op::eq, Op::ge, Op::gt, Op::le, Op::lt})
        EXPECT_FALSE(Seek(db, op, 0, &v)) << Name(op);
}

// With 1,000 even keys over several leaves, some of them removed, every operator agrees
// with a brute-force answer for every value around and between the keys.
class SeekBruteForce : public Seeks, public ::testing::WithParamInterface<bool> {};

TEST_P(SeekBruteForce, EveryOperatorAgreesWithBruteForce)
{
    const bool withRemovals = GetParam();
    ASSERT_TRUE(db.CreateField("n", FIELD_INT, 0));
    ASSERT_TRUE(db.CreateKey("n", KEY_UNIQUE, 0, 0, 0, 0));
    ASSERT_TRUE(db.CreateDB(Path("t.tvx").c_str(), ""));
    std::vector<int> keys;
    for (int i = 0; i < 1000; ++i) {
        // 337 and 1000 have no common factor, so i * 337 modulo 1000 takes each value from 0 to
        // 999 once: i = 1 gives 674, i = 3 gives 11 and so 22. A repeated value would be refused
        // by the unique key.
        const int v = (i * 337) % 1000 * 2;   // every even number 0..1998, in scrambled order
        ASSERT_TRUE(AddRecord(db, {{0, std::to_string(v)}}));
    }
    for (int v = 0; v < 2000; v += 2) {
        // Removals empty whole leaves as well as single slots.
        const bool remove = withRemovals && (v % 14 == 0 || (v >= 600 && v < 1100));
        if (!remove) {
            keys.push_back(v);
            continue;
        }
        // A copy, because the seek takes a pointer to non-const data and the loop counter must not
        // be exposed to it.
        int k = v;
        ASSERT_TRUE(db.GetEqual(0, &k, nullptr, 0)) << v;
        ASSERT_TRUE(db.Delete()) << v;
    }

    // Scans all live keys and keeps the nearest that qualifies: the smallest for =, >= and >, the
    // greatest for <= and <. For 601 with removals, >= gives 1100 and < gives 598, across the
    // emptied run. No qualifying key leaves the result empty, which stands for a failed seek.
    auto expected = [&](Op op, int v) -> std::optional<int> {
        std::optional<int> best;
        for (int k : keys) {
            const bool ok = op == Op::eq ? k == v : op == Op::ge ? k >= v : op == Op::gt ? k > v : op == Op::le ? k <= v : k < v;
            if (!ok)
                continue;
            const bool forward = op == Op::eq || op == Op::ge || op == Op::gt;
            if (!best || (forward ? k < *best : k > *best))
                best = k;
        }
        return best;
    };
    int mismatches = 0;
    // The range begins below the first key, 0, and ends above the last, 1998. Odd values fall
    // between keys, even ones on a key or on a removed one.
    for (int v = -1; v <= 2001; ++v) {
        for (Op op : {Op::eq, Op::ge, Op::gt, Op::le, Op::lt}) {
            int value = v;
            std::optional<int> got;
            if (Seek(db, op, 0, &value)) {
                int n = 0;
                EXPECT_TRUE(db.GetField(&n, 0));
                got = n;
            }
            // The counter rises only on a mismatch, and just the first ten are written out, so a
            // broadly broken seek does not flood the log. The total is still checked after the
            // loop.
            if (got != expected(op, v) && ++mismatches <= 10)
                ADD_FAILURE() << Name(op) << " " << v << ": got " << (got ? std::to_string(*got) : "none") << ", want "
                              << (expected(op, v) ? std::to_string(*expected(op, v)) : "none");
        }
    }
    EXPECT_EQ(mismatches, 0);
    db.CloseDB();
    ExpectTvxcheckClean(Path("t.tvx"));
}

INSTANTIATE_TEST_SUITE_P(Keys, SeekBruteForce, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "SomeRemoved" : "AllLive"; });

// Every key family: the value is taken in the key's own layout and compared in its order.
TEST_F(Seeks, EveryKeyFamily)
{
    ASSERT_TRUE(db.CreateField("s", FIELD_SHORT, 0));
    ASSERT_TRUE(db.CreateField("f", FIELD_FLOAT, 0));
    ASSERT_TRUE(db.CreateField("d", FIELD_DOUBLE, 0));
    ASSERT_TRUE(db.CreateField("b", FIELD_BOOL, 0));
    ASSERT_TRUE(db.CreateField("t", FIELD_STRING, 10));
    ASSERT_TRUE(db.CreateField("id", FIELD_AUTOINC, 0));   // key 0
    // The autoincrement field has already taken key number 0, so these five become 1 to 5 and the
    // multi-field key 6. The numbers in the seeks below depend on this order.
    ASSERT_TRUE(db.CreateKey("s", KEY_DUPLICATE, 0, 0, 0, 0));
    ASSERT_TRUE(db.CreateKey("f", KEY_DUPLICATE, 1, 0, 0, 0));
    ASSERT_TRUE(db.CreateKey("d", KEY_DUPLICATE, 2, 0, 0, 0));
    ASSERT_TRUE(db.CreateKey("b", KEY_DUPLICATE, 3, 0, 0, 0));
    ASSERT_TRUE(db.CreateKey("t", KEY_DUPLICATE, 4, CASE_IGNORE, 0, 0));
    KEY_INFO multi{};
    std::strcpy(multi.name, "s+t");
    multi.partCount = 2;
    multi.keyType = KEY_DUPLICATE;
    multi.fieldNo[0] = 0;
    multi.fieldNo[1] = 4;
    // Only the first three of the text's ten bytes enter the key, which makes it 2 + 3 = 5 bytes
    // long, the size of mk below.
    multi.length[1] = 3;
    multi.caseMode[1] = CASE_SENSITIVE;
    ASSERT_TRUE(db.CreateKey(multi));
    ASSERT_TRUE(db.CreateDB(Path("t.tvx").c_str(), ""));
    // (s, f, d, b, t) for records numbered 1..4
    const char *rows[][5] = {
        {"-3", "1.5", "-0.25", "0", "Pear"},
        {"7", "-2.5", "1e10", "1", "apple"},
        {"7", "0", "3.75", "1", "Banana"},
        {"100", "9.25", "0", "0", "cherry"},
    };
    for (auto &r : rows)
        ASSERT_TRUE(AddRecord(db, {{0, r[0]}, {1, r[1]}, {2, r[2]}, {3, r[3]}, {4, r[4]}}));

    auto id = [&] { return Field(db, 5); };
    short s = 7;
    ASSERT_TRUE(db.GetGreaterEqual("s", &s, nullptr, 0));
    EXPECT_EQ(id(), "2");
    ASSERT_TRUE(db.GetLess(1, &s, nullptr, 0));
    EXPECT_EQ(id(), "1");
    // The floats sort as -2.5, 0, 1.5, 9.25, and the value sits exactly on record 3: > has to
    // leave it for record 1, while <= stays on it.
    float f = 0.0f;
    ASSERT_TRUE(db.GetGreater(2, &f, nullptr, 0));
    EXPECT_EQ(id(), "1");
    ASSERT_TRUE(db.GetLessEqual(2, &f, nullptr, 0));
    EXPECT_EQ(id(), "3");
    double d = 1e9;
    ASSERT_TRUE(db.GetGreaterEqual(3, &d, nullptr, 0));
    EXPECT_EQ(id(), "2");
    ASSERT_TRUE(db.GetLess(3, &d, nullptr, 0));
    EXPECT_EQ(id(), "3");
    unsigned char b = 1;
    // Records 2 and 3 both hold 1, so = gives the first of them and <= the last.
    ASSERT_TRUE(db.GetEqual(4, &b, nullptr, 0));
    EXPECT_EQ(id(), "2");
    ASSERT_TRUE(db.GetLessEqual(4, &b, nullptr, 0));
    EXPECT_EQ(id(), "3");
    ASSERT_TRUE(db.GetEqual(5, const_cast<char *>("BANANA"), nullptr, 0));   // case ignored
    EXPECT_EQ(id(), "3");
    ASSERT_TRUE(db.GetGreater(5, const_cast<char *>("banana"), nullptr, 0));
    EXPECT_EQ(id(), "4");
    // A prefix sorts before the longer text, so "B" is below Banana and the nearest smaller entry
    // is apple.
    ASSERT_TRUE(db.GetLess(5, const_cast<char *>("B"), nullptr, 0));
    EXPECT_EQ(id(), "2");
    int n = 3;
    ASSERT_TRUE(db.GetLessEqual(0, &n, nullptr, 0));
    EXPECT_EQ(id(), "3");

    // The multi-field key takes its parts' bytes: short 7 then "Ban" sorts after "app".
    unsigned char mk[5] = {7, 0, 'B', 'a', 'n'};
    ASSERT_TRUE(db.GetEqual(6, mk, nullptr, 0));
    EXPECT_EQ(id(), "3");
    // No record holds (7, "Can"). It falls between (7, "Ban") and (7, "app"), which the two seeks
    // below find on either side.
    mk[2] = 'C';
    ASSERT_TRUE(db.GetLess(6, mk, nullptr, 0));
    EXPECT_EQ(id(), "3");
    ASSERT_TRUE(db.GetGreater(6, mk, nullptr, 0));
    EXPECT_EQ(id(), "2");   // (7, "app") is greater: lower-case letters sort after capitals
}

TEST_F(Seeks, TextLongerThanTheKey)
{
    ASSERT_TRUE(db.CreateField("t", FIELD_STRING, 3));
    ASSERT_TRUE(db.CreateKey("t", KEY_UNIQUE, 0, CASE_SENSITIVE, 0, 0));
    ASSERT_TRUE(db.CreateDB(Path("t.tvx").c_str(), ""));
    ASSERT_TRUE(AddRecord(db, {{0, "abc"}}));
    ASSERT_TRUE(AddRecord(db, {{0, "abd"}}));
    char abcd[] = "abcd";
    // The first three letters match a stored text, but = does not accept the longer value as equal
    // to it. The ordering seeks below use only those three letters.
    EXPECT_FALSE(db.GetEqual(0, abcd, nullptr, 0));
    ASSERT_TRUE(db.GetGreater(0, abcd, nullptr, 0));   // compared as abc
    EXPECT_EQ(Field(db, 0), "abd");
    ASSERT_TRUE(db.GetGreaterEqual(0, abcd, nullptr, 0));
    EXPECT_EQ(Field(db, 0), "abc");
    char abc[] = "abc";
    ASSERT_TRUE(db.GetEqual(0, abc, nullptr, 0));
    EXPECT_EQ(Field(db, 0), "abc");
}

// A seek gives up the string-key slots of the key-value stepping; the next step over a
// string key makes them again and steps on from the record the seek reached.
TEST_F(Seeks, SteppingAfterASeekOnAnotherStringKey)
{
    ASSERT_TRUE(db.CreateField("a", FIELD_STRING, 4));
    ASSERT_TRUE(db.CreateField("b", FIELD_STRING, 12));
    ASSERT_TRUE(db.CreateKey("a", KEY_UNIQUE, 0, CASE_SENSITIVE, 0, 0));
    ASSERT_TRUE(db.CreateKey("b", KEY_DUPLICATE, 1, CASE_SENSITIVE, 0, 0));
    ASSERT_TRUE(db.CreateDB(Path("t.tvx").c_str(), ""));
    for (auto [a, b] : {std::pair{"p", "zulu"}, {"q", "yankee"}, {"r", "xray"}, {"s", "whiskey"}})
        ASSERT_TRUE(AddRecord(db, {{0, a}, {1, b}}));
    char value[13] = {};
    ASSERT_TRUE(db.GetKeyFirst(1, value));
    EXPECT_STREQ(value, "whiskey");
    char q[] = "q";
    // Key a runs p, q, r, s while key b runs through the same records backwards, so a step along
    // the wrong key would show a different value.
    ASSERT_TRUE(db.GetGreater(0, q, nullptr, 0));
    EXPECT_EQ(Field(db, 1), "xray");
    char key[5] = {};
    ASSERT_TRUE(db.GetKeyNext(0, key));
    EXPECT_STREQ(key, "s");
    ASSERT_TRUE(db.GetKeyNext(1, value));   // key 1's own cursor: after whiskey
    EXPECT_STREQ(value, "xray");
}

// A key whose number is at least the field count is found by name like any other.
TEST_F(Seeks, KeyNumberBeyondTheFieldCountByName)
{
    ASSERT_TRUE(db.CreateField("n", FIELD_INT, 0));
    ASSERT_TRUE(db.CreateKey("a", KEY_UNIQUE, 0, 0, 0, 0));
    ASSERT_TRUE(db.CreateKey("b", KEY_DUPLICATE, 0, 0, 0, 0));
    ASSERT_TRUE(db.CreateKey("c", KEY_DUPLICATE, 0, 0, 0, 0));
    ASSERT_TRUE(db.CreateDB(Path("t.tvx").c_str(), ""));
    for (int v : {5, 1, 9})
        ASSERT_TRUE(AddRecord(db, {{0, std::to_string(v)}}));
    int v = 6;
    // One field carries three keys, so c is number 2 while the only field is number 0. The current
    // key number checked below proves that the name led to c and not to another key on the same
    // field.
    ASSERT_TRUE(db.GetLessEqual("C", &v, nullptr, 0));
    EXPECT_EQ(db.GetCurKeyNo(), 2);
    EXPECT_EQ(Field(db, 0), "5");
}

} // namespace
