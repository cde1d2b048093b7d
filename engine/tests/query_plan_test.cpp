// Comparisons joined by AND on one field are searched together (one walk of the field's
// key, or one scan). Random clauses over a table full of duplicates must select exactly
// what the comparisons searched one by one and intersected select, in the same order,
// and what a brute-force evaluation over the rows selects.

#include "keld_test_support.h"

#include "../src/query_clause.h"
#include "../src/query_find.h"
#include "../src/query_order.h"
#include "query_memtable.h"

#include "CKeld.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using keld::query::PosList;

// The values serve as field numbers in SetField, CreateKey and GetField, so their order must match
// defs in Build and names in FieldName. FieldCount sizes both arrays.
enum Field { Id, Ki, Ui, Sh, Kd, Ud, Kf, Ks, Cs, Us, Ps, Kb, FieldCount };

// What one record should hold, kept beside the table so that a predicate can be tested without
// reading the table.
struct Row {
    int32_t pos = -1;
    int32_t id = 0, ki = 0, ui = 0;
    int16_t sh = 0;
    double kd = 0, ud = 0;
    float kf = 0;
    std::string ks, cs, us, ps;
    uint8_t kb = 0;
};

constexpr int kText = 8;   // size of the string fields and of their keys

// The longest word has 7 characters, so each fits a field of kText bytes uncut. Spellings that
// differ in case are equal for ks but distinct for cs. In ASCII '_' lies between the capitals and
// the small letters, so "a_b" sorts before "abc" when folded to lower case and after it when
// folded to upper case.
const char *const kWords[] = {"Apple", "apple", "APPLE", "apricot", "Banana", "banana", "b", "", "a_b",
                              "Zeta", "zeta", "mango", "Mango", "ab", "abc", "~x", "cherry"};

// A table with a duplicate int key (ki), an unkeyed int (ui), a unique short key (sh),
// duplicate double and float keys (kd, kf), an unkeyed double holding NaNs (ud; a key
// takes no NaN), a case-ignoring and a
// case-sensitive string key (ks, cs), an unkeyed string (us), a string with a key over
// its first three characters only (ps, so it is scanned) and a bool key (kb).
class PlanTable {
public:
    explicit PlanTable(int records)
    {
        Build(dir.Path("p.tvx"), records);
    }
    // Members are destroyed in reverse order, dir before db. Closing here ends the use of the file
    // while its directory object is still alive.
    ~PlanTable()
    {
        db.CloseDB();
    }

    CKeld db;
    // In order of insertion: the record with id n is rows[n - 1].
    std::vector<Row> rows;
    keldtest::TempDir dir;

private:
    // Aborts instead of recording a test failure, since the table is built once and shared; going
    // on with half a table would give misleading failures in later tests.
    static void Require(bool ok, const char *what)
    {
        if (!ok) {
            std::fprintf(stderr, "plan table: %s failed\n", what);
            std::abort();
        }
    }
    // Fields and keys are defined first, then CreateDB makes the file, then the records go in.
    // Positions are collected last, in a walk over the finished table.
    void Build(const std::string &path, int records)
    {
        struct Def {
            const char *name;
            int type, size;
        };
        const Def defs[FieldCount] = {
            {"id", FIELD_AUTOINC, 4}, {"ki", FIELD_INT, 4},      {"ui", FIELD_INT, 4},
            {"sh", FIELD_SHORT, 2},   {"kd", FIELD_DOUBLE, 8},   {"ud", FIELD_DOUBLE, 8}, {"kf", FIELD_FLOAT, 4},
            {"ks", FIELD_STRING, kText}, {"cs", FIELD_STRING, kText}, {"us", FIELD_STRING, kText},
            {"ps", FIELD_STRING, kText}, {"kb", FIELD_BOOL, 1},
        };
        for (const Def &d : defs)
            Require(db.CreateField(d.name, d.type, d.size), d.name);
        const bool keys = db.CreateKey("ki", KEY_DUPLICATE, Ki, 0, 0, 0) && db.CreateKey("sh", KEY_UNIQUE, Sh, 0, 0, 0) &&
                          db.CreateKey("kd", KEY_DUPLICATE, Kd, 0, 0, 0) && db.CreateKey("kf", KEY_DUPLICATE, Kf, 0, 0, 0) &&
                          db.CreateKey("ks", KEY_DUPLICATE, Ks, CASE_IGNORE, 0, kText) &&
                          db.CreateKey("cs", KEY_DUPLICATE, Cs, CASE_SENSITIVE, 0, kText) &&
                          db.CreateKey("ps3", KEY_DUPLICATE, Ps, CASE_IGNORE, 0, 3) &&
                          db.CreateKey("kb", KEY_DUPLICATE, Kb, 0, 0, 0);
        Require(keys, "keys");
        Require(db.CreateDB(path.c_str(), "plan test"), "create");
        // mt19937 yields the same sequence with every standard library, while the library
        // distributions may differ. Taking plain remainders keeps the rows the same everywhere.
        std::mt19937 rng(4321);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (int i = 0; i < records; ++i) {
            Row r;
            r.ki = static_cast<int32_t>(rng() % 41) - 20;
            r.ui = static_cast<int32_t>(rng() % 41) - 20;
            // The key is unique, so the values must not repeat. 37 shares no factor with 600, so i
            // * 37 % 600 meets each number from 0 to 599 once, giving -300 to 299: i = 0 gives
            // -300, i = 1 gives -263, i = 17 gives -271. A record count divisible by 37 would
            // produce duplicates and stop at the insert.
            r.sh = static_cast<int16_t>((i * 37) % records - records / 2);
            // The cast must come before the subtraction: the remainder is unsigned, and 3 - 16
            // would wrap to a huge number before the multiplication. Halves from -8 to 8 are exact
            // in binary, so the predicates can test for equality.
            r.kd = (static_cast<int>(rng() % 33) - 16) * 0.5;
            r.ud = rng() % 7 == 0 ? nan : (static_cast<int>(rng() % 33) - 16) * 0.5;
            // Quarters from -4 to 4. The clauses ask for halves, so some stored values fall
            // between the constants they are compared with.
            r.kf = static_cast<float>(static_cast<int>(rng() % 33) - 16) / 4.0f;
            r.ks = kWords[rng() % std::size(kWords)];
            r.cs = kWords[rng() % std::size(kWords)];
            r.us = kWords[rng() % std::size(kWords)];
            r.ps = kWords[rng() % std::size(kWords)];
            r.kb = static_cast<uint8_t>(rng() % 2);
            db.SetField(&r.ki, Ki);
            db.SetField(&r.ui, Ui);
            db.SetField(&r.sh, Sh);
            db.SetField(&r.kd, Kd);
            db.SetField(&r.ud, Ud);
            db.SetField(&r.kf, Kf);
            db.SetFieldStr(r.ks.c_str(), Ks);
            db.SetFieldStr(r.cs.c_str(), Cs);
            db.SetFieldStr(r.us.c_str(), Us);
            db.SetFieldStr(r.ps.c_str(), Ps);
            db.SetField(&r.kb, Kb);
            Require(db.Insert(nullptr, 0), "insert");
            // The id is not set on insert; the table counts it up from 1, and the walk below
            // depends on this to find the row for a record.
            r.id = i + 1;
            rows.push_back(r);
        }
        // Key 0 visits the records by id. Each one's position is stored in its row, and at()
        // throws if an id falls outside the rows.
        for (bool more = db.GetFirst(0, nullptr, 0); more; more = db.GetNext(0, nullptr, 0)) {
            int32_t id = 0;
            db.GetField(&id, Id);
            rows.at(static_cast<size_t>(id - 1)).pos = db.GetCurRec(0);
        }
    }
};

// The table seen through the comparisons one by one: every comparison its own search,
// AND an intersection of their sets.
class OneByOne : public keld::query::Backend {
public:
    explicit OneByOne(CKeld &table) : m_table(table) {}
    int FieldNo(const std::string &name) const override { return m_table.GetFieldNo(name.c_str()); }
    int FieldType(int fieldNo) const override { return m_table.GetFieldType(fieldNo); }
    int FieldSize(int fieldNo) const override { return m_table.GetFieldSize(fieldNo); }
    // Find is the search overridden here. FindAll stays as inherited, so the joined search of the
    // real table is not what answers on this side.
    PosList Find(int fieldNo, const char *op, const void *value) override
    {
        return keld::query::FindPositions(m_table, fieldNo, op, value);
    }
    // Moves the current record of the table that the query under test uses too. Walk copies its
    // positions into a vector, so the two do not disturb each other.
    bool ReadRecord(int32_t pos) override
    {
        m_table.SetCurRec(pos);
        return true;
    }
    bool ReadField(int fieldNo, void *out) override { return m_table.GetField(out, fieldNo); }

private:
    CKeld &m_table;
};

// A random clause and, beside it, the predicate it stands for.
struct Clause {
    std::string text;
    // Holds copies of all it needs, so it outlives the local clauses it was put together from.
    std::function<bool(const Row &)> pred;
    bool loose = false;   // an OR at the top, to be bracketed under AND
};

int Sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Turns a three-way comparison into the answer for an operator. Whatever is not listed counts as
// >=, so "!=" has to be changed to "<>" before it gets here.
bool Holds(const std::string &op, int order)
{
    if (op == "=") return order == 0;
    if (op == "<>") return order != 0;
    if (op == "<") return order < 0;
    if (op == "<=") return order <= 0;
    if (op == ">") return order > 0;
    return order >= 0;
}

// Compares the values directly because NaN has no place in a three-way order. For a NaN in ud,
// "<>" holds and the other five relations fail; a comparison result of 0 would wrongly make it
// equal. As in Holds, an unlisted operator counts as >=.
template <class T>
bool Relate(const std::string &op, T a, T b)
{
    if (op == "=") return a == b;
    if (op == "<>") return a != b;
    if (op == "<") return a < b;
    if (op == "<=") return a <= b;
    if (op == ">") return a > b;
    return a >= b;
}

// strcmp compares bytes as unsigned values, so "Zeta" comes before "apple".
int CaseSensitive(const std::string &a, const std::string &b)
{
    return Sign(std::strcmp(a.c_str(), b.c_str()));
}

// Letters are folded for all string fields, cs included, although its other comparisons are
// case-sensitive.
bool Like(const char *t, const char *p) { return keldtest::ReferenceLike(t, p, false); }

// Text and predicate are built from the same random draws, so they cannot drift apart. The seed
// fixes the whole series of clauses; an added or removed draw changes all that follow it.
class ClauseMaker {
public:
    explicit ClauseMaker(uint32_t seed) : m_rng(seed) {}

    // Mostly runs of comparisons on one or two fields joined by AND, now and then
    // nested in brackets, OR and LIKE.
    Clause Make(int depth = 0)
    {
        // Of ten draws, two make an OR, one a bracketed AND and the rest a flat run of
        // comparisons. At depth 3 the flat run is the one choice left, which ends the recursion:
        // at most 8 runs of up to 4 comparisons each.
        const unsigned pick = m_rng() % 10;
        if (depth < 3 && pick < 2) {
            // Declarators in one statement are evaluated left to right, so a takes its draws
            // before b. As arguments of a single call their order would be open, and the clauses
            // could differ between platforms.
            Clause a = Make(depth + 1), b = Make(depth + 1);
            return {"(" + a.text + ") OR (" + b.text + ")",
                    [pa = a.pred, pb = b.pred](const Row &r) { return pa(r) || pb(r); }, true};
        }
        if (depth < 3 && pick < 3) {
            Clause a = Make(depth + 1), b = Make(depth + 1);
            // AND binds tighter than OR. Without the brackets "(x) AND y OR z" would read as (x
            // AND y) OR z, while the predicate means x AND (y OR z). A side that is not loose
            // stays bare, so flat and nested chains of AND both occur.
            const std::string right = b.loose ? "(" + b.text + ")" : b.text;
            return {"(" + a.text + ") AND " + right, [pa = a.pred, pb = b.pred](const Row &r) { return pa(r) && pb(r); }};
        }
        const int field = RandomField();
        // Two times in three this is the same field again, so many runs stay on one field, which
        // is the case that gets searched together.
        const int other = m_rng() % 3 == 0 ? RandomField() : field;
        Clause c = Comparison(field);
        const int more = static_cast<int>(m_rng() % 4);
        for (int i = 0; i < more; ++i) {
            Clause next = Comparison(m_rng() % 2 == 0 ? field : other);
            // The braces build a complete new Clause before c is assigned, so c.text and c.pred
            // still have their old contents when they are read. loose falls back to false, which
            // is right for a plain AND.
            c = {c.text + (m_rng() % 2 ? " AND " : " and ") + next.text,
                 [pa = c.pred, pb = next.pred](const Row &r) { return pa(r) && pb(r); }};
        }
        return c;
    }

private:
    int RandomField()
    {
        // Repeated entries are weights: Ki comes up 3 times in 17, Kd, Ks and Cs twice, the others
        // once.
        static const int fields[] = {Id, Ki, Ki, Ki, Ui, Sh, Kd, Kd, Ud, Kf, Ks, Ks, Cs, Cs, Us, Ps, Kb};
        return fields[m_rng() % std::size(fields)];
    }
    std::string Op()
    {
        // ">=" and "<" stand here twice, which makes half-open ranges more frequent. "!=" is a
        // second spelling of "<>".
        static const char *ops[] = {">=", ">", "<", "<=", "=", "<>", ">=", "<", "!="};
        return ops[m_rng() % std::size(ops)];
    }
    // A whole number written so the clause reads it back exactly (a minus through
    // arithmetic).
    static std::string Whole(int v)
    {
        // -5 becomes "0-5", because the clause language refuses a minus sign in front of a number.
        return v < 0 ? "0-" + std::to_string(-v) : std::to_string(v);
    }
    // Takes twice the value, to stay in whole numbers: 4 gives "2.0", 1 gives "0.5" and -3 gives
    // "0-1.5". The decimal point is written for whole values too.
    static std::string Halves(int twice)
    {
        const std::string digits = std::to_string(std::abs(twice) / 2) + (std::abs(twice) % 2 ? ".5" : ".0");
        return twice < 0 ? "0-" + digits : digits;
    }
    std::string Text()
    {
        std::string t = kWords[m_rng() % std::size(kWords)];
        // Half the draws leave the word as it is. Case 0 keeps the first half, "apricot" giving
        // "apr", a bound that need not be stored anywhere. Case 1 makes a text that equals no
        // stored word, since even the empty one grows to 8 characters, but still has its place in
        // the order. Case 2 needs the cast to unsigned char because toupper is undefined for
        // negative values other than EOF.
        switch (m_rng() % 6) {
        case 0: t = t.substr(0, t.size() / 2); break;
        case 1: t += "zzzzzzzz"; break;   // longer than the key
        case 2: for (char &c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c))); break;
        default: break;
        }
        return t;
    }

    // Numeric fields return from within the switch; the four string fields fall through to the
    // code below it. The constants reach a little beyond the stored values, so some comparisons
    // select everything or nothing.
    Clause Comparison(int field)
    {
        std::string op = Op();
        // Holds and Relate know "<>" but not "!=", while the text keeps the spelling that was
        // drawn.
        const std::string relation = op == "!=" ? "<>" : op;
        const std::string name = m_rng() % 4 == 0 ? "[" + FieldName(field) + "]" : FieldName(field);
        switch (field) {
        case Id: {
            // From -10 to 609, around the ids 1 to 600.
            const int v = static_cast<int>(m_rng() % 620) - 10;
            return {name + " " + op + " " + Whole(v), [=](const Row &r) { return Relate(relation, r.id, v); }};
        }
        case Ki:
        case Ui: {
            const int v = static_cast<int>(m_rng() % 47) - 23;
            // Here v = 3 is written as 3.5 and v = -3 as 0-3.5. The half is added away from zero,
            // so cutting it off leads back to v, and the predicate compares with v alone.
            if (m_rng() % 5 == 0) {
                // x.5 reads as its whole part, toward zero, for every relation.
                const int twice = 2 * v + (v < 0 ? -1 : 1);
                return {name + op + Halves(twice), [=](const Row &r) { return Relate(relation, field == Ki ? r.ki : r.ui, v); }};
            }
            return {name + op + Whole(v), [=](const Row &r) { return Relate(relation, field == Ki ? r.ki : r.ui, v); }};
        }
        case Sh: {
            // From -320 to 319, while the stored values run from -300 to 299.
            const int v = static_cast<int>(m_rng() % 640) - 320;
            return {name + op + Whole(v), [=](const Row &r) { return Relate<int16_t>(relation, r.sh, static_cast<int16_t>(v)); }};
        }
        case Kd:
        case Ud:
        case Kf: {
            // Halves from -9 to 9. They are exact as float too, so the cast for kf loses nothing.
            const int twice = static_cast<int>(m_rng() % 37) - 18;
            const double v = twice / 2.0;
            return {name + " " + op + " " + Halves(twice), [=](const Row &r) {
                        return field == Kf ? Relate(relation, r.kf, static_cast<float>(v)) : Relate(relation, field == Kd ? r.kd : r.ud, v);
                    }};
        }
        case Kb: {
            // 2 is true just like 1 and is compared as 1: "kb<2" selects what "kb<1" does.
            const int v = static_cast<int>(m_rng() % 3);
            const uint8_t b = v != 0 ? 1 : 0;
            return {name + op + std::to_string(v), [=](const Row &r) { return Relate(relation, r.kb, b); }};
        }
        default: break;
        }
        const std::string text = Text();
        // Picks the Row member once; the lambdas capture the member pointer by value and apply it
        // to each row.
        std::string Row::*member = field == Ks ? &Row::ks : field == Cs ? &Row::cs : field == Us ? &Row::us : &Row::ps;
        // One string comparison in eight becomes a LIKE, and the operator drawn above is then left
        // out. The empty text gives the pattern "%", which matches all texts. "a_b" gives "a_%",
        // where the underscore stands for any one character, so "ab" and "Apple" match as well.
        if (m_rng() % 8 == 0) {
            const std::string pattern = text.substr(0, 2) + "%";
            const bool negate = m_rng() % 2 == 0;
            return {name + (negate ? " NOT LIKE '" : " LIKE '") + pattern + "'",
                    [=](const Row &r) { return Like((r.*member).c_str(), pattern.c_str()) != negate; }};
        }
        // The case-sensitive key compares byte-wise, every other string search ignores case.
        const bool sensitive = field == Cs;
        return {name + " " + op + " '" + text + "'", [=](const Row &r) {
                    return Holds(relation, sensitive ? CaseSensitive(r.*member, text) : keld::text::CompareNoCase(r.*member, text));
                }};
    }
    static std::string FieldName(int field)
    {
        static const char *names[FieldCount] = {"id", "ki", "ui", "sh", "kd", "ud", "kf", "ks", "cs", "us", "ps", "kb"};
        return names[field];
    }

    std::mt19937 m_rng;
};

// Built by the first test that asks and shared by the later ones, so tests must leave its records
// and their order alone.
PlanTable &Table()
{
    static PlanTable table(600);
    return table;
}

// Takes the positions from the table's current record and not from the query's own list, so the
// moves are tested along with the selection. An empty set gives an empty vector, as MoveFirst
// already fails.
std::vector<int32_t> Walk(CKeldQuery &q)
{
    std::vector<int32_t> out;
    for (bool more = q.MoveFirst(); more; more = q.MoveNext())
        out.push_back(q.GetDB()->GetCurRec(0));
    return out;
}

// Goes through check, evaluation and sorting by hand over the OneByOne backend. state must be the
// same object in both calls, as CheckClause gets it before EvaluateCondition does.
PosList OneByOneResult(const std::string &clause)
{
    OneByOne backend(Table().db);
    keld::query::ScanState state;
    keld::query::CheckedClause checked;
    std::string error;
    if (!keld::query::CheckClause(clause, backend, state, checked, error)) {
        // ADD_FAILURE and not ASSERT, because the ASSERT macros return without a value and so fit
        // only functions returning void.
        ADD_FAILURE() << clause << ": " << error;
        return {};
    }
    PosList out;
    if (!keld::query::EvaluateCondition(checked.condition, backend, state, out, error))
        ADD_FAILURE() << clause << ": " << error;
    if (!checked.order.empty())
        keld::query::SortPositions(out, checked.order, backend);
    return out;
}

TEST(QueryPlan, RandomClausesSelectWhatOneByOneAndBruteForceSelect)
{
    PlanTable &t = Table();
    ClauseMaker maker(97);
    int nonEmpty = 0;
    for (int i = 0; i < 800; ++i) {
        const Clause c = maker.Make();
        CKeldQuery q(&t.db);
        // Stops at the first refused clause and prints it, since there is no result set to compare
        // with.
        ASSERT_TRUE(q.Query(c.text.c_str())) << c.text << ": " << q.GetErrMsg();
        const std::vector<int32_t> got = Walk(q);
        EXPECT_EQ(got, OneByOneResult(c.text)) << c.text;
        std::vector<int32_t> brute;
        for (const Row &r : t.rows)
            if (c.pred(r))
                brute.push_back(r.pos);
        // The rows are in id order, while a query without ORDER BY delivers ascending positions.
        // Sorting makes the lists comparable without assuming that positions grow with the ids.
        std::sort(brute.begin(), brute.end());
        EXPECT_EQ(got, brute) << c.text;
        // Two empty sets agree trivially, so the test counts the clauses that select something and
        // demands more than 250 of the 800.
        nonEmpty += got.empty() ? 0 : 1;
    }
    EXPECT_GT(nonEmpty, 250);   // the clauses select something often enough to tell
}

TEST(QueryPlan, OrderedClausesKeepTheOneByOneOrder)
{
    PlanTable &t = Table();
    ClauseMaker maker(5);
    // Each ending is used for 50 of the 200 clauses. They cover a keyed number, two fields with
    // mixed directions, brackets in lower case and an unkeyed string. kd has 33 possible values
    // for 600 rows, so ties are common and their order is compared as well.
    const char *orders[] = {" ORDER BY kd", " ORDER BY ks DESC, ki", " order by [kb], sh desc", " ORDER BY us"};
    for (int i = 0; i < 200; ++i) {
        const std::string clause = maker.Make().text + orders[i % std::size(orders)];
        CKeldQuery q(&t.db);
        ASSERT_TRUE(q.Query(clause.c_str())) << clause << ": " << q.GetErrMsg();
        EXPECT_EQ(Walk(q), OneByOneResult(clause)) << clause;
    }
}

TEST(QueryPlan, ContradictionsAndEdgesOfTheKey)
{
    PlanTable &t = Table();
    // Expected sets come from the one-by-one search, so these clauses need no predicates. Some
    // ranges are empty, such as ki >= 5 AND ki < 5. "sh >= 0-300 AND sh < 0-299" leaves the single
    // record with -300. "ks >= 'APPLE' AND ks <= 'apple'" is one key value in several spellings,
    // while "cs >= 'A' AND cs < 'a'" takes the words that begin with a capital. Constants beyond
    // 32 bits have to be treated alike by both ways.
    const char *clauses[] = {
        "ki >= 5 AND ki < 5",       "ki > 20 AND ki <= 20",        "ki >= 0-20 AND ki <= 20",
        "ki = 3 AND ki = 3",        "ki = 3 AND ki = 4",           "ki >= 3 AND ki >= 7 AND ki < 9 AND ki < 12",
        "ki < 9 AND ki >= 7 AND ki <> 8", "ki > 2147483647 AND ki < 0", "ki >= 0-99999999999 AND ki < 99999999999",
        "sh >= 0-300 AND sh < 0-299", "ks >= 'APPLE' AND ks <= 'apple'", "ks > 'a' AND ks < 'b' AND ks <> 'abc'",
        "cs >= 'A' AND cs < 'a'",   "ks >= 'applezzzzzz' AND ks < 'b'", "ks = 'appleapple' AND ks >= 'a'",
        "kd >= 0-1 AND kd < 1",     "ud <> 0 AND ud <> 0.5",  "ud >= 0-1 AND ud < 1 AND kd > 0",       "kf > 0-0.5 AND kf <= 2",
        "kb >= 1 AND kb <= 1",      "kb > 0 AND kb < 1",           "ps >= 'a' AND ps < 'b'",
        "ui >= 0 AND ui < 5 AND ki >= 0 AND ki < 5", "(ki >= 0 AND ki < 5) OR (ki > 10 AND ki <= 12)",
        "ki >= 0 AND (ki < 5 AND ki <> 2)", "id >= 100 AND id < 110",
    };
    for (const char *clause : clauses) {
        CKeldQuery q(&t.db);
        ASSERT_TRUE(q.Query(clause)) << clause << ": " << q.GetErrMsg();
        EXPECT_EQ(Walk(q), OneByOneResult(clause)) << clause;
    }
}

// A backend that answers every search by brute force and counts how the comparisons
// reach it.
class CountingTable : public keld::query::testing::MemTable {
public:
    using MemTable::MemTable;
    // tests holds the comparisons that met on one field. The call names MemTable because a plain
    // FindAll would call this override again without end.
    PosList FindAll(int fieldNo, const std::vector<keld::query::FieldTest> &tests) override
    {
        ++findAllCalls;
        widest = std::max(widest, tests.size());
        return MemTable::FindAll(fieldNo, tests);
    }
    int findAllCalls = 0;
    size_t widest = 0;
};

TEST(QueryPlan, ComparisonsOfOneFieldUnderAndMeetInOneSearch)
{
    using keld::query::testing::MemField;
    struct Case {
        const char *condition;
        int searches;      // FindAll calls
        size_t widest;     // most comparisons in one of them
    };
    // In the third case the three comparisons on n meet across the brackets and m takes a search
    // of its own: two searches, the widest with three. OR keeps its sides apart, hence two
    // searches of one. A LIKE does not come through FindAll, which leaves one in the fifth case.
    // In the last, n<5 cannot join the n>=1 inside the OR, so there are three. The conditions skip
    // CheckClause and carry their closing # themselves.
    const Case cases[] = {
        {"n>=1 AND n<5#", 1, 2},
        {"n>=1 AND m=2 AND n<5#", 2, 2},
        {"(n>=1 AND m=2) AND (n<5 AND n<>3)#", 2, 3},
        {"n>=1 OR n<5#", 2, 1},
        {"t LIKE 'a%' AND n<5#", 1, 1},
        {"(n>=1 OR m=1) AND n<5#", 3, 1},
    };
    for (const Case &c : cases) {
        // A new table for each case, so that both counters start at zero.
        CountingTable table({{"n", keld::query::TypeInteger, 4}, {"m", keld::query::TypeInteger, 4},
                             {"t", keld::query::TypeString, 4}});
        for (int i = 0; i < 10; ++i) {
            // m is not set and stays 0 from the zeroed image. m=2 therefore selects nothing, yet
            // its search counts.
            const int32_t pos = table.Add();
            table.Set(pos, 0, i);
            table.SetText(pos, 2, "ab");
        }
        keld::query::ScanState state;
        PosList out;
        std::string error;
        ASSERT_TRUE(keld::query::EvaluateCondition(c.condition, table, state, out, error)) << c.condition << error;
        EXPECT_EQ(table.findAllCalls, c.searches) << c.condition;
        EXPECT_EQ(table.widest, c.widest) << c.condition;
    }
}

} // namespace

// Sorting by one number takes a path of its own; it must order exactly as the general
// comparison of sort items does, ties in position order and NaN last either way.
TEST(QueryPlan, OrderByOneNumberMatchesTheItemComparison)
{
    using keld::query::SortField;
    using keld::query::testing::MemField;
    using keld::query::testing::MemTable;
    struct Case {
        int type, size;
    };
    // Each size must equal that of the C++ type put writes for that type, since put copies sizeof
    // value bytes into a buffer of c.size.
    const Case cases[] = {{keld::query::TypeDouble, 8}, {keld::query::TypeFloat, 4}, {keld::query::TypeInteger, 4},
                          {keld::query::TypeShort, 2},  {keld::query::TypeBool, 1},  {keld::query::TypeAutoInc, 4}};
    std::mt19937 rng(77);
    for (const Case &c : cases) {
        MemTable table({{"v", c.type, c.size}});
        // The field bytes of each record, at the same index as its entry in positions.
        std::vector<std::vector<unsigned char>> bytes;
        PosList positions;
        for (int i = 0; i < 300; ++i) {
            const int32_t pos = table.Add();
            positions.push_back(pos);
            std::vector<unsigned char> b(static_cast<size_t>(c.size), 0);
            // 21 values for 300 records, so there are many ties to put in position order.
            const int v = static_cast<int>(rng() % 21) - 10;
            const bool nan = rng() % 9 == 0;
            // Writes the same bytes to the table, which SortPositions is given, and to b, which
            // the reference order is computed from.
            auto put = [&](auto value) {
                std::memcpy(b.data(), &value, sizeof value);
                table.Set(pos, 0, value);
            };
            switch (c.type) {
            case keld::query::TypeDouble: put(nan ? std::numeric_limits<double>::quiet_NaN() : v * 0.5); break;
            case keld::query::TypeFloat: put(nan ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(v) * 0.25f); break;
            // At most 30000 either way, within the range of int16_t.
            case keld::query::TypeShort: put(static_cast<int16_t>(v * 3000)); break;
            case keld::query::TypeBool: put(static_cast<uint8_t>(v & 1)); break;
            // Reaches 2,000,000,000 either way, which fits 32 bits. The difference of two such
            // values may not, so an order found by subtraction would come out wrong here.
            default: put(static_cast<int32_t>(v * 200000000)); break;
            }
            bytes.push_back(b);
        }
        for (const bool descending : {false, true}) {
            std::vector<SortField> fields{{0, c.type, c.size, descending}};
            std::vector<size_t> order(positions.size());
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            // Sorts indexes, since both values and positions are looked up by index. The stable
            // sort leaves ties in index order, which is position order because Add hands out
            // rising positions.
            std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
                return keld::query::CompareOrderItem(fields, bytes[x].data(), bytes[y].data()) < 0;
            });
            PosList expected;
            for (size_t i : order)
                expected.push_back(positions[i]);
            // A fresh copy in insertion order for each direction, so the second sort does not
            // start from the result of the first.
            PosList got = positions;
            keld::query::SortPositions(got, fields, table);
            EXPECT_EQ(got, expected) << "type " << c.type << (descending ? " DESC" : " ASC");
        }
    }
}
