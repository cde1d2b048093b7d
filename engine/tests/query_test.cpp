// Result sets and the query language over a real table of 1,000 records with keyed and
// unkeyed fields of every searchable type: clauses against brute-force predicates,
// keyed against unkeyed searches, the LIKE walks, the moves and the set's life.

#include "keld_test_support.h"

#include "CKeld.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// A field with k and its partner with u hold the same value in a record: ki and ui, kd and ud, ks
// and us, kb and ub, sh and ush, kf and uf. A keyed and an unkeyed search can thus be compared
// directly. cs has no partner and is drawn separately.
struct Row {
    int32_t pos = -1;
    int32_t id = 0;
    int32_t ki = 0, ui = 0;
    double kd = 0, ud = 0;
    std::string ks, us, cs;
    uint8_t kb = 0, ub = 0;
    int16_t sh = 0, ush = 0;
    float kf = 0, uf = 0;
};

// Used as field numbers, so the order must be that of defs in Define. Blob has no member in Row
// and is not set in any record.
enum Field { Id, Ki, Ui, Kd, Ud, Ks, Us, Cs, Kb, Ub, Sh, Ush, Kf, Uf, Blob, FieldCount };

int NoCase(const std::string &a, const std::string &b)
{
    return keld::text::CompareNoCase(a, b);
}

// Reference LIKE, letters A to Z folded.
bool Like(const char *t, const char *p) { return keldtest::ReferenceLike(t, p, false); }

// The table is built once for all tests of the suite; tests that change it use their own.
class QueryTable {
public:
    explicit QueryTable(int records)
    {
        Build(dir.Path("q.tvx"), records);
    }
    // Runs before the members are destroyed, so the table is closed before dir, which goes ahead
    // of db.
    ~QueryTable()
    {
        db.CloseDB();
    }

    // Brute-force answer to a clause. It is sorted because a result set without ORDER BY comes in
    // ascending position order, which lets a test compare the two lists directly.
    std::vector<int32_t> Where(const std::function<bool(const Row &)> &pred) const
    {
        std::vector<int32_t> out;
        for (const Row &r : rows)
            if (pred(r))
                out.push_back(r.pos);
        std::sort(out.begin(), out.end());
        return out;
    }
    // An unknown position gives a default row with id 0 and position -1, so a test fails on its
    // values instead of stopping. The row is static because a reference to it is returned.
    const Row &ByPos(int32_t pos) const
    {
        for (const Row &r : rows)
            if (r.pos == pos)
                return r;
        static Row none;
        return none;
    }

    CKeld db;
    // rows[n - 1] is the record with id n.
    std::vector<Row> rows;
    keldtest::TempDir dir;

private:
    // Must run before CreateDB, which makes the file from these definitions. A failure aborts,
    // since no test could use the table.
    static void Define(CKeld &db)
    {
        struct Def {
            const char *name;
            int type, size;
        };
        // The entry order sets the field numbers. Strings have 12 bytes, and the longest word
        // stored has 7 characters, so nothing is cut on the way in.
        const Def defs[FieldCount] = {
            {"id", FIELD_AUTOINC, 4}, {"ki", FIELD_INT, 4}, {"ui", FIELD_INT, 4}, {"kd", FIELD_DOUBLE, 8},
            {"ud", FIELD_DOUBLE, 8}, {"ks", FIELD_STRING, 12}, {"us", FIELD_STRING, 12},
            {"cs", FIELD_STRING, 12}, {"kb", FIELD_BOOL, 1}, {"ub", FIELD_BOOL, 1},
            {"sh", FIELD_SHORT, 2}, {"ush", FIELD_SHORT, 2}, {"kf", FIELD_FLOAT, 4},
            {"uf", FIELD_FLOAT, 4}, {"blob", FIELD_BINARY, 8},
        };
        for (const Def &d : defs)
            if (!db.CreateField(d.name, d.type, d.size))
                std::abort();
        // Key 0 is the autoinc field's own key.
        const bool keys = db.CreateKey("ki", KEY_DUPLICATE, Ki, 0, 0, 0) &&
                          db.CreateKey("kd", KEY_DUPLICATE, Kd, 0, 0, 0) &&
                          db.CreateKey("ks", KEY_DUPLICATE, Ks, CASE_IGNORE, 0, 12) &&
                          db.CreateKey("cs", KEY_DUPLICATE, Cs, CASE_SENSITIVE, 0, 12) &&
                          db.CreateKey("kb", KEY_DUPLICATE, Kb, 0, 0, 0) &&
                          db.CreateKey("sh", KEY_UNIQUE, Sh, 0, 0, 0) &&
                          db.CreateKey("kf", KEY_DUPLICATE, Kf, 0, 0, 0) &&
                          db.CreateKey("us3", KEY_DUPLICATE, Us, CASE_IGNORE, 0, 3);   // covers a part only
        if (!keys)
            std::abort();
    }

    void Build(const std::string &path, int records)
    {
        Define(db);
        if (!db.CreateDB(path.c_str(), "query test"))
            std::abort();
        // "a_b" and "a%b" contain the LIKE wildcards as ordinary characters, so a pattern and a
        // stored text can look alike. The case variants are equal under the key ks and distinct
        // under cs.
        const char *words[] = {"Apple", "apple", "APPLE", "apricot", "Banana", "banana", "cherry", "a_b",
                               "a%b", "", "zeta", "Zeta", "mango", "Mango", "ab", "abc", "b", "~tilde", "Z"};
        std::mt19937 rng(1234);
        for (int i = 0; i < records; ++i) {
            Row r;
            // Whole numbers from -50 to 50, about ten records for each in the table of 1,000.
            r.ki = r.ui = static_cast<int32_t>(rng() % 101) - 50;
            // Quarters from -10 to 10 are exact in binary, so a clause such as kd = 6.0/4 can hit
            // 1.5 exactly.
            r.kd = r.ud = (static_cast<int>(rng() % 81) - 40) * 0.25;
            r.ks = r.us = words[rng() % std::size(words)];
            r.cs = words[rng() % std::size(words)];
            r.kb = r.ub = static_cast<uint8_t>(rng() % 2);
            // Unique, as the key on sh demands: -3000, -2993 and so on in steps of 7. The last of
            // 1,000 records has 3993. The values fit int16_t up to 5,110 records; beyond that they
            // would wrap.
            r.sh = r.ush = static_cast<int16_t>(i * 7 - 3000);
            // Eighths from -2.5 to 2.5, exact in float.
            r.kf = r.uf = static_cast<float>(static_cast<int>(rng() % 41) - 20) / 8.0f;
            db.SetField(&r.ki, Ki);
            db.SetField(&r.ui, Ui);
            db.SetField(&r.kd, Kd);
            db.SetField(&r.ud, Ud);
            db.SetFieldStr(r.ks.c_str(), Ks);
            db.SetFieldStr(r.us.c_str(), Us);
            db.SetFieldStr(r.cs.c_str(), Cs);
            db.SetField(&r.kb, Kb);
            db.SetField(&r.ub, Ub);
            db.SetField(&r.sh, Sh);
            db.SetField(&r.ush, Ush);
            db.SetField(&r.kf, Kf);
            db.SetField(&r.uf, Uf);
            if (!db.Insert(nullptr, 0))
                std::abort();
            // Predicts the number that the autoinc field gives this record, counting from 1. The
            // walk below uses it to find the row again.
            r.id = i + 1;
            rows.push_back(r);
        }
        // Record positions by id, through key 0.
        for (bool more = db.GetFirst(0, nullptr, 0); more; more = db.GetNext(0, nullptr, 0)) {
            int32_t id = 0;
            db.GetField(&id, Id);
            rows.at(static_cast<size_t>(id - 1)).pos = db.GetCurRec(0);
        }
    }
};

// Both tables are shared by the tests in a process, so a test here may move the current record but
// must not change the data. Tests that insert use QueryChangeTest.
class QueryTest : public ::testing::Test {
protected:
    // Built on first use, so each test process builds only the table its test uses:
    // the large one for the clause tables, the small one elsewhere.
    static QueryTable *Large()
    {
        static QueryTable large(1000);
        return &large;
    }
    static QueryTable *Small()
    {
        static QueryTable small(250);
        return &small;
    }

    // Leaves the query and the table's current record on the last position, so a test that needs
    // another place has to move there afterwards.
    static std::vector<int32_t> Positions(CKeldQuery &q)
    {
        std::vector<int32_t> out;
        for (bool more = q.MoveFirst(); more; more = q.MoveNext())
            out.push_back(q.GetDB()->GetCurRec(0));
        return out;
    }

};

TEST_F(QueryTest, ClausesSelectWhatBruteForceSelects)
{
    using P = std::function<bool(const Row &)>;
    struct Case {
        const char *clause;
        P pred;
    };
    // Whole numbers divide as such, so 6/4 is 1, while 6.0/4 is 1.5; against an int field 2.5
    // counts as 2. AND binds before OR, which the pair with and without brackets shows. For a bool
    // any non-zero constant is 1, so ub = 5 finds the true ones. 'applesauce12345' is longer than
    // the field and equals nothing, but still works as a lower bound. OR inside quotes is text,
    // and a comparison on the binary field selects nothing without failing the clause.
    const Case cases[] = {
        {"[id]>=10 AND [id]<20", [](const Row &r) { return r.id >= 10 && r.id < 20; }},
        {"id = 500", [](const Row &r) { return r.id == 500; }},
        {"ki = 7", [](const Row &r) { return r.ki == 7; }},
        {"ui = 7", [](const Row &r) { return r.ui == 7; }},
        {"ki <> 7 AND ki >= 0-3 AND ki < 9", [](const Row &r) { return r.ki != 7 && r.ki >= -3 && r.ki < 9; }},
        {"ui != 7 and ui>=0-3 and ui<9", [](const Row &r) { return r.ui != 7 && r.ui >= -3 && r.ui < 9; }},
        {"ki <= 0-45 OR ui > 45", [](const Row &r) { return r.ki <= -45 || r.ui > 45; }},
        {"ki = 1 OR ui = 2 AND kb = 1", [](const Row &r) { return r.ki == 1 || (r.ui == 2 && r.kb == 1); }},
        {"(ki = 1 OR ui = 2) AND kb = 1", [](const Row &r) { return (r.ki == 1 || r.ui == 2) && r.kb == 1; }},
        {"ki = 6/4", [](const Row &r) { return r.ki == 1; }},
        {"ki = 2*(3+4)-1", [](const Row &r) { return r.ki == 13; }},
        {"ki < 2.5", [](const Row &r) { return r.ki < 2; }},
        {"kd = 6.0/4", [](const Row &r) { return r.kd == 1.5; }},
        {"ud = 6.0/4", [](const Row &r) { return r.ud == 1.5; }},
        {"kd > 0-2.25 AND ud <= 3", [](const Row &r) { return r.kd > -2.25 && r.ud <= 3; }},
        {"kd <> 0", [](const Row &r) { return r.kd != 0; }},
        {"kf >= 1.25", [](const Row &r) { return r.kf >= 1.25f; }},
        {"uf < 0-1", [](const Row &r) { return r.uf < -1.0f; }},
        {"sh > 3000", [](const Row &r) { return r.sh > 3000; }},
        {"ush <= 0-2990", [](const Row &r) { return r.ush <= -2990; }},
        {"kb = 1", [](const Row &r) { return r.kb == 1; }},
        {"ub = 5", [](const Row &r) { return r.ub == 1; }},
        {"kb <> 1 AND ub = 0", [](const Row &r) { return r.kb != 1 && r.ub == 0; }},
        {"ks = 'apple'", [](const Row &r) { return NoCase(r.ks, "apple") == 0; }},
        {"us = 'APPLE'", [](const Row &r) { return NoCase(r.us, "apple") == 0; }},
        {"ks > 'b' AND ks < 'Mango'", [](const Row &r) { return NoCase(r.ks, "b") > 0 && NoCase(r.ks, "mango") < 0; }},
        {"us >= 'Zeta'", [](const Row &r) { return NoCase(r.us, "zeta") >= 0; }},
        {"ks = ''", [](const Row &r) { return r.ks.empty(); }},
        {"ks = 'applesauce12345'", [](const Row &) { return false; }},
        {"ks >= 'applesauce12345'", [](const Row &r) { return NoCase(r.ks, "applesauce12345") >= 0; }},
        {"cs = 'apple'", [](const Row &r) { return r.cs == "apple"; }},
        {"cs < 'a'", [](const Row &r) { return r.cs < std::string("a"); }},
        {"ks LIKE 'ap%'", [](const Row &r) { return Like(r.ks.c_str(), "ap%"); }},
        {"us like 'AP%'", [](const Row &r) { return Like(r.us.c_str(), "ap%"); }},
        {"ks LIKE '%a_b%' or us = 'b'", [](const Row &r) { return Like(r.ks.c_str(), "%a_b%") || r.us == "b"; }},
        {"ks NOT LIKE '%an%'", [](const Row &r) { return !Like(r.ks.c_str(), "%an%"); }},
        {"us NOT LIKE '_'", [](const Row &r) { return !Like(r.us.c_str(), "_"); }},
        {"cs LIKE 'APPLE'", [](const Row &r) { return Like(r.cs.c_str(), "apple"); }},
        {"ks = 'a OR b' OR ks='a%b'", [](const Row &r) { return r.ks == "a%b"; }},
        {"(ks LIKE 'a%' AND ki > 0) OR (us = 'cherry' AND ui < 0)",
         [](const Row &r) { return (Like(r.ks.c_str(), "a%") && r.ki > 0) || (r.us == "cherry" && r.ui < 0); }},
        {"blob = 1 OR id = 3", [](const Row &r) { return r.id == 3; }},
    };
    for (const Case &c : cases) {
        CKeldQuery q(&Large()->db);
        ASSERT_TRUE(q.Query(c.clause)) << c.clause << ": " << q.GetErrMsg();
        const std::vector<int32_t> expected = Large()->Where(c.pred);
        // The count is taken from the set itself and the positions from walking it, so the two are
        // checked separately.
        EXPECT_EQ(q.GetCount(), static_cast<int>(expected.size())) << c.clause;
        EXPECT_EQ(Positions(q), expected) << c.clause;
    }
}

TEST_F(QueryTest, BadClausesFailWithTheirMessageAndKeepTheResult)
{
    struct Case {
        const char *clause, *message;
    };
    // Messages are compared letter for letter, so a new wording has to be entered here too. The
    // empty clause and one of blanks have different messages.
    const Case cases[] = {
        {"", "Not found Query clause"},
        {"   ", "Syntax error"},
        {"ki=-5", "Syntax error"},
        {"ki=6/(1+2)", "Syntax error in Query clause: Divided by zero!"},
        {"ks=abc", "Syntax error in Query clause: abc should be 'abc'"},
        {"nosuch=1", "Syntax error in Query clause: unknown field nosuch"},
        {"1+2", "Syntax error 1"},
        {"ki=1 AND 0&", "Syntax error 1"},
        {"ki LIKE '1%'", "Syntax error 1"},
        {"ki=1 OR ks='x", "Syntax error"},
        {"(ki=1", "Syntax error in Query clause."},
        {"ki=1 ORDER BY nosuch DESC", "Syntax error in Query clause: unknown field nosuch"},
    };
    CKeldQuery q(&Small()->db);
    ASSERT_TRUE(q.Query("ki = 3"));
    const std::vector<int32_t> before = Positions(q);
    // With an empty first result the comparison in the loop would hold even if a failed query
    // cleared the set.
    ASSERT_FALSE(before.empty());
    for (const Case &c : cases) {
        EXPECT_FALSE(q.Query(c.clause)) << c.clause;
        EXPECT_STREQ(q.GetErrMsg(), c.message) << c.clause;
        // Query must parse the whole clause before it replaces anything: the result of ki = 3
        // survives each failure, including those in the ORDER BY part.
        EXPECT_EQ(Positions(q), before) << c.clause;
    }
    EXPECT_FALSE(q.Query(nullptr));
    EXPECT_STREQ(q.GetErrMsg(), "Not found Query clause");

    // Without a table the failure is reported before the clause matters; this one would be valid.
    CKeldQuery detached;
    EXPECT_FALSE(detached.Query("ki = 1"));
    EXPECT_STREQ(detached.GetErrMsg(), "not found a keld handle");
}

TEST_F(QueryTest, OrderByTwoFieldsWithDesc)
{
    CKeldQuery q(&Large()->db);
    // DESC belongs to ks alone; kd after the comma goes back to ascending.
    ASSERT_TRUE(q.Query("ki >= 40 ORDER BY ks DESC, [kd]"));
    std::vector<Row> expected;
    for (const Row &r : Large()->rows)
        if (r.ki >= 40)
            expected.push_back(r);
    // The reversed sign for ks gives the descending order. Records equal in both fields keep their
    // id order here, which the loop below does not rely on.
    std::stable_sort(expected.begin(), expected.end(), [](const Row &a, const Row &b) {
        if (NoCase(a.ks, b.ks) != 0)
            return NoCase(a.ks, b.ks) > 0;
        return a.kd < b.kd;
    });
    std::vector<int32_t> got = Positions(q);
    ASSERT_EQ(got.size(), expected.size());
    // Compares sort values place by place and not positions, because the two sides may arrange
    // ties differently. The order among ties is checked in the next loop.
    for (size_t i = 0; i < got.size(); ++i) {
        const Row &r = Large()->ByPos(got[i]);
        EXPECT_EQ(NoCase(r.ks, expected[i].ks), 0) << i;
        EXPECT_EQ(r.kd, expected[i].kd) << i;
    }
    // Equal sort values keep ascending position order.
    for (size_t i = 1; i < got.size(); ++i) {
        const Row &a = Large()->ByPos(got[i - 1]), &b = Large()->ByPos(got[i]);
        if (NoCase(a.ks, b.ks) == 0 && a.kd == b.kd) {
            EXPECT_LT(got[i - 1], got[i]);
        }
    }
    ASSERT_TRUE(q.Query("id <= 5 order by id desc"));
    // rows[4] holds id 5, so this is ids 5 down to 1.
    EXPECT_EQ(Positions(q), (std::vector<int32_t>{Large()->rows[4].pos, Large()->rows[3].pos, Large()->rows[2].pos,
                                                   Large()->rows[1].pos, Large()->rows[0].pos}));
}

TEST_F(QueryTest, KeyedAndUnkeyedFindAgree)
{
    CKeld &db = Small()->db;
    const char *ops[] = {"=", "<>", ">", ">=", "<", "<=", " LIKE ", " NOT LIKE "};
    // value must point to the C type of both fields; for strings it points to the characters
    // themselves. Either field gets the same bytes, and the two searches must agree for each
    // operator, LIKE on numbers included.
    auto agree = [&](int keyed, int unkeyed, const void *value, const std::string &what) {
        for (const char *op : ops) {
            CKeldQuery a(&db), b(&db), both(&db);
            a.Find(keyed, op, const_cast<void *>(value));
            b.Find(unkeyed, op, const_cast<void *>(value));
            CKeldQuery::Intersection(a, b, both);   // equal sets without reading records
            // If a, b and their intersection have the same count, the sets are equal: were one
            // record missing from either, the intersection would be smaller. The positions are
            // walked just for the message of a failure.
            if (a.GetCount() != b.GetCount() || both.GetCount() != a.GetCount())
                ADD_FAILURE() << what << " op '" << op << "': keyed " << ::testing::PrintToString(Positions(a))
                              << " unkeyed " << ::testing::PrintToString(Positions(b));
        }
    };
    // -51 and 51 lie just outside the stored range of -50 to 50, so a search starts beyond either
    // end of the key.
    for (int32_t v : {-51, 0, 13, 51})
        agree(Ki, Ui, &v, "int " + std::to_string(v));
    // -2.25 is a multiple of a quarter and can be stored. 0.3 is not, so its search has to start
    // between two key values.
    for (double v : {-2.25, 0.3})
        agree(Kd, Ud, &v, "double " + std::to_string(v));
    for (float v : {0.125f, 2.5f})
        agree(Kf, Uf, &v, "float " + std::to_string(v));
    // 2 is neither of the stored values 0 and 1, and both searches must treat it alike.
    for (uint8_t v : {1, 2})
        agree(Kb, Ub, &v, "bool " + std::to_string(v));
    // -3000 is the smallest stored value and belongs to the first record. 4000 lies above all of
    // them.
    for (int16_t v : {-3000, 4000})
        agree(Sh, Ush, &v, "short " + std::to_string(v));
    // "%A_B%" and "_" are patterns for the two LIKE operators and plain text for the other six.
    for (const char *v : {"", "APPLE", "b", "%A_B%", "_"})
        agree(Ks, Us, v, std::string("text '") + v + "'");
}

TEST_F(QueryTest, CaseSensitiveKeyFollowsByteOrder)
{
    for (const char *v : {"apple", "Apple", "Mango", "b", "a%b"}) {
        for (const char *op : {"=", "<>", ">", ">=", "<", "<="}) {
            CKeldQuery q(&Small()->db);
            q.Find("cs", op, const_cast<char *>(v));
            const std::string value(v), o(op);
            const auto expected = Small()->Where([&](const Row &r) {
                // std::string compares its characters as unsigned bytes, which is the order this
                // key must follow: "Mango" before "apple".
                const int c = r.cs.compare(value);
                return o == "=" ? c == 0 : o == "<>" ? c != 0 : o == ">" ? c > 0 : o == ">=" ? c >= 0 : o == "<" ? c < 0 : c <= 0;
            });
            EXPECT_EQ(Positions(q), expected) << "'" << v << "' " << op;
        }
    }
}

TEST_F(QueryTest, FindEdges)
{
    CKeldQuery q(&Small()->db);
    int32_t v = 1;
    // Each of these gives an empty set and no crash: an unknown field number, an unknown name, an
    // operator that does not exist, a binary field and a null value.
    EXPECT_EQ(q.Find(99, "=", &v).GetCount(), 0);
    EXPECT_EQ(q.Find("nosuch", "=", &v).GetCount(), 0);
    EXPECT_EQ(q.Find(Ki, "==", &v).GetCount(), 0);
    EXPECT_EQ(q.Find(Blob, "=", &v).GetCount(), 0);
    EXPECT_EQ(q.Find(Ki, "=", nullptr).GetCount(), 0);
    // A key on part of a string field does not serve it: the scan compares whole texts.
    EXPECT_EQ(Positions(q.Find("US", " like ", const_cast<char *>("APR%"))),
              Small()->Where([](const Row &r) { return Like(r.us.c_str(), "apr%"); }));

    // Both forms of Find, by number and by name, must cope with a query that has no table. The
    // message is the one Query gives in that case.
    CKeldQuery detached;
    EXPECT_EQ(detached.Find(Ki, "=", &v).GetCount(), 0);
    EXPECT_STREQ(detached.GetErrMsg(), "not found a keld handle");
    EXPECT_EQ(detached.Find("ki", "=", &v).GetCount(), 0);
}

TEST_F(QueryTest, UnionIntersectionAndMoves)
{
    CKeld &db = Small()->db;
    int32_t three = 3, four = 4;
    CKeldQuery a(&db), b(&db), u(&db), n(&db);
    // ui equals ki in each record, so ki >= 3 or ui <= 4 covers the whole table and the
    // intersection is the records with 3 or 4.
    a.Find(Ki, ">=", &three);
    b.Find(Ui, "<=", &four);
    CKeldQuery::Union(a, b, u);
    CKeldQuery::Intersection(a, b, n);
    EXPECT_EQ(Positions(u), Small()->Where([](const Row &r) { return r.ki >= 3 || r.ui <= 4; }));
    EXPECT_EQ(Positions(n), Small()->Where([](const Row &r) { return r.ki >= 3 && r.ui <= 4; }));
    // Overwriting a while it is still being read would lose positions, so the result has to be
    // complete before it is stored.
    CKeldQuery::Intersection(a, b, a);   // the result may be an operand
    EXPECT_EQ(Positions(a), Positions(n));

    // The steps below go forward and back between neighbours, which takes two records.
    ASSERT_GE(n.GetCount(), 2);
    const std::vector<int32_t> all = Positions(n);
    ASSERT_TRUE(n.MoveLast());
    const int32_t last = db.GetCurRec(0);
    // Reading a field shows that MoveLast loaded the record and did not merely set its position.
    int32_t ki = 0;
    ASSERT_TRUE(db.GetField(&ki, Ki));
    EXPECT_EQ(ki, Small()->ByPos(last).ki);
    // A failed step at either end keeps the current record. The set does not run off its end, so
    // the next step in the other direction starts from there.
    EXPECT_FALSE(n.MoveNext());
    EXPECT_EQ(db.GetCurRec(0), last);
    ASSERT_TRUE(n.MoveFirst());
    EXPECT_FALSE(n.MovePrev());
    EXPECT_EQ(db.GetCurRec(0), all.front());
    EXPECT_STREQ(db.GetFieldStr(Ks), Small()->ByPos(all.front()).ks.c_str());
    // After the failed MovePrev the set must still stand on the first record. Had the index
    // slipped below it, one step forward and one back would not end there.
    ASSERT_TRUE(n.MoveNext());
    ASSERT_TRUE(n.MovePrev());
    EXPECT_EQ(db.GetCurRec(0), all.front());

    // A query that shrinks the set keeps the current index; stepping back from beyond
    // the new end lands on the last position.
    CKeldQuery q(&db);
    // MoveLast leaves the index at 9. The new set has 3 positions, so 10 is out of range and
    // MoveNext fails, while MovePrev is brought back to index 2, the record with id 3.
    ASSERT_TRUE(q.Query("id <= 10"));
    ASSERT_TRUE(q.MoveLast());
    ASSERT_TRUE(q.Query("id <= 3"));
    EXPECT_FALSE(q.MoveNext());
    ASSERT_TRUE(q.MovePrev());
    EXPECT_EQ(db.GetCurRec(0), Small()->rows[2].pos);

    // Attached to a table but not yet searched: all four moves must fail on the empty set.
    CKeldQuery empty(&db);
    EXPECT_FALSE(empty.MoveFirst());
    EXPECT_FALSE(empty.MoveLast());
    EXPECT_FALSE(empty.MoveNext());
    EXPECT_FALSE(empty.MovePrev());
}

TEST_F(QueryTest, CopiesOwnTheirPositions)
{
    // On the heap so that it can be deleted before the copies are read. Copies that shared its
    // positions would then point to freed memory.
    auto *source = new CKeldQuery(&Small()->db);
    ASSERT_TRUE(source->Query("ki = 5 ORDER BY id DESC"));
    const std::vector<int32_t> expected = Positions(*source);
    CKeldQuery copy(*source);
    // Starts without a table, so the assignment has to bring the handle along with the positions.
    CKeldQuery assigned;
    assigned = *source;
    delete source;
    EXPECT_EQ(Positions(copy), expected);
    EXPECT_EQ(Positions(assigned), expected);
    // An assignment that cleared its target before copying would leave this one empty.
    const CKeldQuery &self = assigned;
    assigned = self;   // assignment to itself
    EXPECT_EQ(Positions(assigned), expected);
    EXPECT_EQ(assigned.GetDB(), &Small()->db);
}

TEST_F(QueryTest, LikeWalks)
{
    CKeld &db = Small()->db;
    // GetLike stands on the first match in key order and GetLikeNext goes on from there; both load
    // the record, so its fields can be read at once.
    char pattern[] = "APR%";
    ASSERT_TRUE(db.GetLike("ks", pattern, CASE_IGNORE));
    EXPECT_STREQ(db.GetFieldStr(Ks), "apricot");
    // Starts at 1 because GetLike has already found the first record.
    int walked = 1;
    while (db.GetLikeNext("ks"))
        ++walked;
    EXPECT_EQ(walked, static_cast<int>(Small()->Where([](const Row &r) { return r.ks == "apricot"; }).size()));
    // With case respected, "APR%" finds nothing: the one stored word with these letters is
    // "apricot".
    EXPECT_FALSE(db.GetLike("ks", pattern, CASE_SENSITIVE));
    EXPECT_FALSE(db.GetLikeNext("ks"));   // the failed walk ended the walk
    // The first argument is a key number here. 1 is the key on ki, as the autoinc key has 0.
    EXPECT_FALSE(db.GetLike(Ki, pattern, CASE_IGNORE));    // not a string key
    EXPECT_FALSE(db.GetLike("nosuch", pattern, CASE_IGNORE));
    EXPECT_FALSE(db.GetLike(Ks, nullptr, CASE_IGNORE));

    char any[] = "%";
    EXPECT_FALSE(db.GetNotLike("ks", any, CASE_IGNORE));   // every text matches
    char notA[] = "a%";
    ASSERT_TRUE(db.GetNotLike("ks", notA, CASE_IGNORE));
    EXPECT_STREQ(db.GetFieldStr(Ks), "");                  // the empty text sorts first
    // Goes on past the first hit to another record that does not begin with a, which may be a
    // further empty text.
    ASSERT_TRUE(db.GetNotLikeNext("ks"));
    char empty[] = "";
    ASSERT_TRUE(db.GetLike("ks", empty, CASE_IGNORE));   // the empty pattern matches the empty text
    EXPECT_STREQ(db.GetFieldStr(Ks), "");

    // A pattern far longer than any key text still walks.
    std::string longPattern = std::string(300, '%') + "n_n%";
    // "Banana" in either spelling is the one word with two n a single letter apart. The spellings
    // are equal under this key, so which one comes first depends on the generated rows; a new seed
    // or word list may change it.
    ASSERT_TRUE(db.GetLike("ks", longPattern.data(), CASE_IGNORE));
    EXPECT_STREQ(db.GetFieldStr(Ks), "Banana");
}

// A table of its own that the tests may change.
class QueryChangeTest : public keldtest::TempDirTest {
protected:
    // The base class comes first, as Path is used below. Field numbers follow the order of
    // creation: id 0, name 1, n 2.
    void SetUp() override
    {
        TempDirTest::SetUp();
        ASSERT_TRUE(db.CreateField("id", FIELD_AUTOINC, 4));
        ASSERT_TRUE(db.CreateField("name", FIELD_STRING, 16));
        ASSERT_TRUE(db.CreateField("n", FIELD_INT, 4));
        ASSERT_TRUE(db.CreateKey("name", KEY_DUPLICATE, 1, CASE_IGNORE, 0, 16));
        ASSERT_TRUE(db.CreateDB(Path("c.tvx").c_str(), ""));
    }
    // A failed ASSERT leaves just this function; the test that called it carries on.
    void Add(const char *name, int n)
    {
        db.SetFieldStr(name, 1);
        db.SetField(&n, 2);
        ASSERT_TRUE(db.Insert(nullptr, 0));
    }
    CKeld db;
};

TEST_F(QueryChangeTest, SetsGrowWithTheTableAndClausesRunAgain)
{
    // A set sized from the record count at this moment would have room for nothing, so the later
    // queries show that it grows.
    CKeldQuery q(&db);   // attached while the table is empty
    ASSERT_TRUE(q.Query("n >= 0"));
    EXPECT_EQ(q.GetCount(), 0);
    for (int i = 0; i < 50; ++i)
        Add(i % 2 ? "Apple" : "apple", i);
    // The same text as before has to be evaluated anew. A result kept from the first run would
    // still be empty.
    ASSERT_TRUE(q.Query("n >= 0"));   // the same clause after the table changed
    EXPECT_EQ(q.GetCount(), 50);
    Add("APPLE", 7);
    ASSERT_TRUE(q.Query("n >= 0"));
    EXPECT_EQ(q.GetCount(), 51);

    // Every record equal under the key's case mode, whatever case the first one has.
    char value[] = "APPLE";
    // A search that compared the found records byte by byte with the first one would miss the
    // other spellings.
    EXPECT_EQ(q.Find("name", "=", value).GetCount(), 51);
    // Setting the table again empties the set, even when it is the same table.
    q.SetDB(&db);
    EXPECT_EQ(q.GetCount(), 0);
    // Two records have n = 7: the eighth from the loop, spelled "Apple", and the "APPLE" added
    // later.
    ASSERT_TRUE(q.Query("name = 'aPPle' AND n = 7"));
    EXPECT_EQ(q.GetCount(), 2);
}

} // namespace

namespace {

TEST_F(QueryChangeTest, LikeWalkOverAStringKey)
{
    // Zeroed first, so that the length and case mode of the second part, which are not set below,
    // are 0.
    KEY_INFO pair{};
    std::strcpy(pair.name, "pair");
    // Defined on a closed object only; build a second table with a two-field key.
    CKeld two;
    ASSERT_TRUE(two.CreateField("name", FIELD_STRING, 16));
    ASSERT_TRUE(two.CreateField("n", FIELD_INT, 4));
    pair.partCount = 2;
    pair.keyType = KEY_DUPLICATE;
    pair.fieldNo[0] = 0;
    pair.fieldNo[1] = 1;
    pair.length[0] = 16;
    pair.caseMode[0] = CASE_IGNORE;
    // This table has no autoinc field, so numbering starts with this key: "pair" is 0 and "name"
    // is 1, the number passed to the walks below.
    ASSERT_TRUE(two.CreateKey(pair));
    ASSERT_TRUE(two.CreateKey("name", KEY_DUPLICATE, 0, CASE_SENSITIVE, 0, 16));
    ASSERT_TRUE(two.CreateDB(Path("two.tvx").c_str(), ""));
    // Inserted out of alphabetical order, so the walks show the order of the key and not that of
    // insertion.
    for (const char *name : {"banana", "apricot", "apple"}) {
        two.SetFieldStr(name, 0);
        ASSERT_TRUE(two.Insert(nullptr, 0));
    }
    char pattern[] = "ap%";
    EXPECT_FALSE(two.GetLikeNext(1));   // no walk yet
    // A pattern applies to one text, so a key of two fields is refused even though its first part
    // is a string.
    EXPECT_FALSE(two.GetLike("pair", pattern, CASE_IGNORE));   // a key of two fields
    ASSERT_TRUE(two.GetLike("name", pattern, CASE_SENSITIVE));
    EXPECT_STREQ(two.GetFieldStr(0), "apple");
    ASSERT_TRUE(two.GetLikeNext("name"));
    EXPECT_STREQ(two.GetFieldStr(0), "apricot");
    EXPECT_FALSE(two.GetLikeNext("name"));
    // A new walk replaces the finished one. "banana" is the one name that does not begin with
    // "ap", so the next step already fails.
    ASSERT_TRUE(two.GetNotLike(1, pattern, CASE_SENSITIVE));
    EXPECT_STREQ(two.GetFieldStr(0), "banana");
    EXPECT_FALSE(two.GetNotLikeNext(1));
    char upper[] = "AP%";
    // The case mode passed in decides how the pattern is matched, whatever the key's own mode:
    // "AP%" finds nothing with case respected and "apple" when it is ignored.
    EXPECT_FALSE(two.GetLike(1, upper, CASE_SENSITIVE));
    ASSERT_TRUE(two.GetLike(1, upper, CASE_IGNORE));
    EXPECT_STREQ(two.GetFieldStr(0), "apple");

    // Through a result set: the keyed LIKE on the case-sensitive key folds letters.
    CKeldQuery q(&two);
    // DESC puts "apricot" before "apple", the reverse of the walk above, so the first record shows
    // that the set was sorted.
    ASSERT_TRUE(q.Query("name LIKE 'AP%' ORDER BY name DESC"));
    ASSERT_EQ(q.GetCount(), 2);
    ASSERT_TRUE(q.MoveFirst());
    EXPECT_STREQ(two.GetFieldStr(0), "apricot");
}

} // namespace
