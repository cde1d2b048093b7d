// The clause language over an in-memory table: normalising, tokens, the checking pass
// with its messages, the evaluation against brute-force predicates, and ORDER BY.

#include "../src/query_clause.h"
#include "../src/query_lexer.h"
#include "query_memtable.h"
#include "../src/query_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <limits>

namespace {

using namespace keld::query;
using keld::query::testing::MemField;
using keld::query::testing::MemTable;

// Each clause is split into the condition and the ORDER BY text, so both results are compared: the
// condition as the return value, the order text through the out parameter, which must come back
// empty when the clause has none.
TEST(QueryLexer, Normalize)
{
    struct Case {
        const char *clause, *condition, *order;
    };
    // Blanks go except inside quotes, inside brackets and around word operators. AND, OR and LIKE
    // count as operators only with a blank on both sides, so "a=1OR b=2" becomes "a=1ORb=2" and a
    // closing " OR" shrinks to "OR". The spelling != turns into <> outside quotes but stays as it
    // is in 'x != y'. ORDER BY is cut off with its own case and blanks kept, and inside a string
    // it is plain text.
    const Case cases[] = {
        {"[a] = 1", "[a]=1", ""},
        {"a=1   or  b=2", "a=1 or b=2", ""},
        {"a=1 AND b=2 Or c=3", "a=1 AND b=2 Or c=3", ""},
        {"n LIKE 'a b%' and m NOT LIKE 'c'", "n LIKE 'a b%' and m NOT LIKE 'c'", ""},
        {"a != 3", "a<>3", ""},
        {"t = 'x != y'", "t='x != y'", ""},
        {"[first name] = 'a'", "[first name]='a'", ""},
        {"a=1 ORDER BY b DESC", "a=1", "ORDER BY b DESC"},
        {"a=1 order by b", "a=1", "order by b"},
        {"t='order by x'", "t='order by x'", ""},
        {"a=1OR b=2", "a=1ORb=2", ""},
        {"a=1 OR", "a=1OR", ""},
        {"t='a[b' or u=1", "t='a[b' or u=1", ""},
        {"[it's] = 1 or b = 2", "[it's]=1 or b=2", ""},
        {"a=1\t", "a=1", ""},
        {"   ", "", ""},
    };
    for (const Case &c : cases) {
        std::string order;
        EXPECT_EQ(NormalizeQuery(c.clause, order), c.condition) << c.clause;
        EXPECT_EQ(order, c.order) << c.clause;
    }
}

// Collects the tokens of one condition as strings, with "op:" in front of operators, so one
// comparison checks the text, the kind and the order. The input must already be normalised and end
// in '#', which comes out as the last operator token.
std::vector<std::string> Tokens(std::string_view condition)
{
    std::vector<std::string> out;
    // The scan position lives in this state between calls, so each condition starts with a fresh
    // one and the loop must not reset it.
    ScanState state;
    Token token;
    while (GetNextToken(condition, token, state))
        out.push_back((token.isOperator ? "op:" : "") + std::string(token.text));
    return out;
}

TEST(QueryLexer, Tokens)
{
    using V = std::vector<std::string>;
    // The OR between quotes stays part of the operand.
    EXPECT_EQ(Tokens("[t]='a OR b'#"), (V{"[t]", "op:=", "'a OR b'", "op:#"}));
    // A word operator's token keeps its blanks, as in " or ", while the symbols >= and <> are each
    // taken whole instead of as two operators.
    EXPECT_EQ(Tokens("a>=1 or b<>2#"), (V{"a", "op:>=", "1", "op: or ", "b", "op:<>", "2", "op:#"}));
    // The minus inside [a-b] belongs to the name, while the plus and the slash outside brackets
    // split the text.
    EXPECT_EQ(Tokens("[a-b]=6/(1+2)#"), (V{"[a-b]", "op:=", "6", "op:/", "op:(", "1", "op:+", "2", "op:)", "op:#"}));
    EXPECT_EQ(Tokens("n NOT LIKE 'x%'#"), (V{"n", "op: NOT LIKE ", "'x%'", "op:#"}));
    // An opening bracket inside a string must not start a field name, or the rest of the condition
    // would be swallowed up to a closing bracket that never comes.
    EXPECT_EQ(Tokens("t='a[b' or u=1#"), (V{"t", "op:=", "'a[b'", "op: or ", "u", "op:=", "1", "op:#"}));
}

TEST(QueryLexer, OperatorsAndPrecedence)
{
    // The longer operator has to win: ">=1" also begins with ">", and a match on the shorter one
    // would leave "=1" behind as the operand.
    EXPECT_EQ(GetOperatorNo(">=1"), OpGreaterEqual);
    EXPECT_EQ(GetOperatorNo(">1"), OpGreater);
    EXPECT_EQ(GetOperatorNo(" not like 'x'"), OpNotLike);
    // With no blank after OR this is operand text, the same rule that keeps "1OR" in one piece.
    EXPECT_EQ(GetOperatorNo(" ORx"), OperandCode);
    // The length counts both blanks, so " AND " is 5; text that starts with no operator gives -1.
    EXPECT_EQ(GetOperatorLen(" AND b"), 5);
    EXPECT_EQ(GetOperatorLen("abc"), -1);
    // The first argument is the operator on the left, the second the one that follows it. '<' lets
    // the right one bind tighter, '>' has the left one applied first. So in "id=1 OR id=2 AND
    // id=3" the AND is worked out before the OR.
    EXPECT_EQ(GetPrecedence(OpOr, OpAnd), '<');
    EXPECT_EQ(GetPrecedence(OpAnd, OpOr), '>');
    // Operators of equal rank give '>', which makes them group from the left.
    EXPECT_EQ(GetPrecedence(OpEqual, OpLess), '>');
    EXPECT_EQ(GetPrecedence(OpPlus, OpTimes), '<');
    EXPECT_EQ(GetPrecedence(OpTimes, OpMinus), '>');
    // '=' pairs an opening bracket with its closing one, 'E' marks neighbours that can't follow
    // each other, such as ")(" or a bracket still open at the end, and 'R' means the whole
    // condition has been reduced.
    EXPECT_EQ(GetPrecedence(OpOpen, OpClose), '=');
    EXPECT_EQ(GetPrecedence(OpOpen, OpEnd), 'E');
    EXPECT_EQ(GetPrecedence(OpClose, OpOpen), 'E');
    EXPECT_EQ(GetPrecedence(OpEnd, OpClose), 'E');
    EXPECT_EQ(GetPrecedence(OpEnd, OpEnd), 'R');
    EXPECT_EQ(GetPrecedence(OpEnd, OperandCode), 'E');
}

// A small table with one field of every kind.
class QueryClauseTest : public ::testing::Test {
protected:
    // These values are used as field numbers, so their order must match the field list given to
    // the table in the constructor.
    enum { Id, Name, Score, Small, Flag, Ratio, Blob, First };
    struct Row {
        int32_t id;
        std::string name;
        double score;
        int16_t small;
        uint8_t flag;
        float ratio;
        std::string first;
    };

    QueryClauseTest()
        : table({{"id", TypeInteger, 4}, {"Name", TypeString, 20}, {"score", TypeDouble, 8},
                 {"small", TypeShort, 2}, {"flag", TypeBool, 1}, {"ratio", TypeFloat, 4},
                 {"blob", TypeBinary, 8}, {"first name", TypeString, 10}})
    {
        // The names are picked to be awkward: two that differ in case only at the start, an
        // operator word, a percent sign, an empty string and an unclosed bracket.
        const char *names[] = {"apple", "Apricot", "banana", "a OR b", "ab%", "Zed", "", "a[b"};
        for (int i = 0; i < 40; ++i) {
            // Row i has id i, a score from -3 up in steps of 0.5, small running from -3 to 3, flag
            // 1 on multiples of three, and a ratio in quarters, which a float holds exactly. Row
            // 10, for example, has name "banana", score 2, small 0, flag 0, ratio 2.5 and first
            // name "jill".
            Row r{i, names[i % 8], i * 0.5 - 3, static_cast<int16_t>(i % 7 - 3), static_cast<uint8_t>(i % 3 == 0),
                  static_cast<float>(i) / 4, i % 2 ? "Jack" : "jill"};
            const int32_t pos = table.Add();
            table.Set(pos, Id, r.id);
            table.SetText(pos, Name, r.name);
            table.Set(pos, Score, r.score);
            table.Set(pos, Small, r.small);
            table.Set(pos, Flag, r.flag);
            table.Set(pos, Ratio, r.ratio);
            table.SetText(pos, First, r.first);
            // The copy is added in step with the table, so rows[i] describes the record at
            // MemTable::PosOf(i); Where and the order test rely on that. The blob field is left
            // unset and has no copy.
            rows.push_back(r);
        }
    }

    // Gives the expected answer by testing the predicate on the copied rows, without any of the
    // query code, and lists the positions in row order.
    PosList Where(const std::function<bool(const Row &)> &pred) const
    {
        PosList out;
        for (size_t i = 0; i < rows.size(); ++i)
            if (pred(rows[i]))
                out.push_back(MemTable::PosOf(i));
        return out;
    }

    // Runs both passes; the message of the first failure, or empty with result filled.
    std::string Run(std::string_view clause, PosList &result)
    {
        // The same state goes through both passes, and the second one reads checked.condition, not
        // the clause as it was typed.
        ScanState state;
        CheckedClause checked;
        std::string error;
        if (!CheckClause(clause, table, state, checked, error))
            return error;
        if (!EvaluateCondition(checked.condition, table, state, result, error))
            return error;
        // Runs for clauses without ORDER BY too, where the positions must keep the order the
        // evaluation gave them.
        SortPositions(result, checked.order, table);
        return std::string();
    }

    MemTable table;
    std::vector<Row> rows;
};

// Uses the engine's own comparison, so the rows built on it check how clauses handle strings, not
// how letters are folded.
static bool NoCaseEq(const std::string &a, const std::string &b)
{
    return keld::text::EqualNoCase(a, b);
}

TEST_F(QueryClauseTest, ClausesSelectWhatBruteForceSelects)
{
    struct Case {
        const char *clause;
        std::function<bool(const Row &)> pred;
    };
    // Constants take on the field's type: 2.9 against id becomes 2, so "id < 2.9" leaves out row
    // 2; 65536 against small wraps to 0; 7 against flag counts as 1. A number too large for id
    // must not wrap, so "<" selects all rows and ">" none. Negative values are written as 0-5,
    // since there is no unary minus. "id=7 OR" normalises to "id=7OR", whose operand still reads
    // as 7. A comparison with the binary field selects nothing but is no error.
    const Case cases[] = {
        {"[id]>=10 AND [id]<20", [](const Row &r) { return r.id >= 10 && r.id < 20; }},
        {"id = 7", [](const Row &r) { return r.id == 7; }},
        {"(id)=7", [](const Row &r) { return r.id == 7; }},
        {"id=7 OR", [](const Row &r) { return r.id == 7; }},
        {"id <> 7", [](const Row &r) { return r.id != 7; }},
        {"id != 7", [](const Row &r) { return r.id != 7; }},
        {"id<=3 or id>36", [](const Row &r) { return r.id <= 3 || r.id > 36; }},
        {"id=1 OR id=2 AND id=3", [](const Row &r) { return r.id == 1; }},
        {"(id=1 OR id=2) AND id=2", [](const Row &r) { return r.id == 2; }},
        {"id=1 OR (id>=2 AND small=0)", [](const Row &r) { return r.id == 1 || (r.id >= 2 && r.small == 0); }},
        {"id=0-5", [](const Row &) { return false; }},
        {"id = 6/4", [](const Row &r) { return r.id == 1; }},
        {"id = 6/3", [](const Row &r) { return r.id == 2; }},
        {"id = 2*3+1", [](const Row &r) { return r.id == 7; }},
        {"id = 2*(3+1)", [](const Row &r) { return r.id == 8; }},
        {"id = 10-2-3", [](const Row &r) { return r.id == 5; }},
        {"id = 12/2/3", [](const Row &r) { return r.id == 2; }},
        {"id < 2.9", [](const Row &r) { return r.id < 2; }},
        {"id <= 2.9", [](const Row &r) { return r.id <= 2; }},
        {"id > 99999999999999999999", [](const Row &) { return false; }},
        {"id < 99999999999999999999", [](const Row &) { return true; }},
        {"id = 3000000000-2999999990", [](const Row &r) { return r.id == 10; }},
        {"score = 6.0/4", [](const Row &r) { return r.score == 1.5; }},
        {"score > 0-1.5", [](const Row &r) { return r.score > -1.5; }},
        {"score >= 2.25*2", [](const Row &r) { return r.score >= 4.5; }},
        {"ratio < 1.25", [](const Row &r) { return r.ratio < 1.25f; }},
        {"small = 0-3", [](const Row &r) { return r.small == -3; }},
        {"small = 65536", [](const Row &r) { return r.small == 0; }},
        {"flag = 1", [](const Row &r) { return r.flag == 1; }},
        {"flag = 7", [](const Row &r) { return r.flag == 1; }},
        {"flag <> 1", [](const Row &r) { return r.flag != 1; }},
        {"name = 'APPLE'", [](const Row &r) { return NoCaseEq(r.name, "apple"); }},
        {"name > 'b'", [](const Row &r) { return keld::text::CompareNoCase(r.name, "b") > 0; }},
        {"name = ''", [](const Row &r) { return r.name.empty(); }},
        {"name LIKE 'ap%'", [](const Row &r) { return r.name.rfind("ap", 0) == 0 || r.name.rfind("Ap", 0) == 0; }},
        {"name like 'ab%' or name='Zed'", [](const Row &r) { return r.name == "ab%" || r.name == "Zed"; }},
        {"name NOT LIKE '%a%'", [](const Row &r) { return r.name.find_first_of("aA") == std::string::npos; }},
        {"name = 'a OR b'", [](const Row &r) { return r.name == "a OR b"; }},
        {"name = 'a[b' or id = 0", [](const Row &r) { return r.name == "a[b" || r.id == 0; }},
        {"[first name] = 'JACK'", [](const Row &r) { return r.first == "Jack"; }},
        {"[first name] = 'jack' AND id < 10", [](const Row &r) { return r.first == "Jack" && r.id < 10; }},
        {"blob = 1", [](const Row &) { return false; }},
        {"blob = 1 or id = 3", [](const Row &r) { return r.id == 3; }},
    };
    for (const Case &c : cases) {
        PosList result;
        EXPECT_EQ(Run(c.clause, result), "") << c.clause;
        // Compares the lists element by element, so a right set of records in another order fails
        // as well.
        EXPECT_EQ(result, Where(c.pred)) << c.clause;
    }
}

TEST_F(QueryClauseTest, BadClausesGiveTheirMessage)
{
    struct Case {
        const char *clause, *message;
    };
    // The messages are matched to the letter, full stops and double blanks included. An empty
    // clause and one of blanks give different texts. Brackets are dropped from an unknown name in
    // a condition, but "[id]DESC" without a blank is looked up as one whole item. "id=1OR id=2"
    // loses its blank, so the second "=" has no field name on its left and the message ends with
    // an empty name. A condition that yields a value instead of a set of records, such as "1+2",
    // gives "Syntax error 1".
    const Case cases[] = {
        {"", "Not found Query clause"},
        {"    ", "Syntax error"},
        {"id=-5", "Syntax error"},
        {"id=6/(1+2)", "Syntax error in Query clause: Divided by zero!"},
        {"id=6/0", "Syntax error in Query clause: Divided by zero!"},
        {"id=6/0.5", "Syntax error in Query clause: Divided by zero!"},
        {"name=abc", "Syntax error in Query clause: abc should be 'abc'"},
        {"name='", "Syntax error"},
        {"name='a'+'b'", "Syntax error in Query clause:  should be ''"},
        {"name LIKE abc%", "Syntax error in Query clause: abc% should be 'abc%'"},
        {"nosuch=1", "Syntax error in Query clause: unknown field nosuch"},
        {"[no such] LIKE 'x'", "Syntax error in Query clause: unknown field no such"},
        {"(1+1)=1", "Syntax error in Query clause: unknown field "},
        {"1+2", "Syntax error 1"},
        {"id", "Syntax error 1"},
        {"id=1 AND 5", "Syntax error 1"},
        {"id=1 AND (2+3)", "Syntax error 1"},
        {"small LIKE '1%'", "Syntax error 1"},
        {"small LIKE '1%' OR id=1", "Syntax error 1"},
        {"id=(id=1)", "Syntax error 1"},
        {"id=(2 AND 3)", "Syntax error 1"},
        {"id=1 OR x", "Syntax error 1"},
        {"id=1OR id=2", "Syntax error in Query clause: unknown field "},
        {"(id=1", "Syntax error in Query clause."},
        {"id=1)", "Syntax error in Query clause."},
        {"(id=1)(id=2)", "Syntax error"},
        {"id=1 ORDER BY nosuch", "Syntax error in Query clause: unknown field nosuch"},
        {"id=1 ORDER BY id,", "Syntax error in Query clause: unknown field "},
        {"id=1 ORDER BY [id]DESC", "Syntax error in Query clause: unknown field [id]DESC"},
        {"ORDER BY id", "Syntax error"},
        {"name='abc", "Syntax error"},
    };
    for (const Case &c : cases) {
        PosList result;
        EXPECT_EQ(Run(c.clause, result), c.message) << c.clause;
    }
}

TEST_F(QueryClauseTest, OrderByFieldsAndDirections)
{
    PosList result;
    ASSERT_EQ(Run("id < 16 ORDER BY name DESC, id", result), "");
    // Names descending without regard to case; equal names by id ascending.
    std::vector<int32_t> ids;
    // Turns a position back into a row index: records start at 1000 and lie 40 apart, so 1200 is
    // row 5. The numbers must follow any change to the table's layout.
    for (int32_t pos : result)
        ids.push_back(rows[static_cast<size_t>((pos - 1000) / 40)].id);
    // "ab%" (4, 12) comes before "a[b" (7, 15) only if letters are folded to lower case: '[' sorts
    // below 'b' but above 'B'.
    EXPECT_EQ(ids, (std::vector<int32_t>{5, 13, 2, 10, 1, 9, 0, 8, 4, 12, 7, 15, 3, 11, 6, 14}));

    ASSERT_EQ(Run("id < 8 order by [first name] asc, score DESC", result), "");
    ids.clear();
    for (int32_t pos : result)
        ids.push_back(rows[static_cast<size_t>((pos - 1000) / 40)].id);
    // Odd rows are "Jack" and even ones "jill", so the first key splits them and the second, the
    // score that grows with the id, puts the higher ids first in each half.
    EXPECT_EQ(ids, (std::vector<int32_t>{7, 5, 3, 1, 6, 4, 2, 0}));
}

TEST(QueryOrder, CompareOrderItemIsConsistent)
{
    std::vector<SortField> text{{0, TypeString, 4, false}};
    const unsigned char abc[4] = {'a', 'b', 'c', 0}, ABC[4] = {'A', 'B', 'C', 0}, abd[4] = {'a', 'b', 'd', 0};
    EXPECT_EQ(CompareOrderItem(text, abc, ABC), 0);
    EXPECT_EQ(CompareOrderItem(text, ABC, abc), 0);
    EXPECT_LT(CompareOrderItem(text, ABC, abd), 0);
    text[0].descending = true;
    EXPECT_GT(CompareOrderItem(text, ABC, abd), 0);

    // NaN compares false with every number, which would give a sort no consistent order. It is
    // therefore placed after the numbers in both directions, and two NaNs count as equal.
    const double nan = std::numeric_limits<double>::quiet_NaN(), one = 1, two = 2;
    for (bool desc : {false, true}) {
        std::vector<SortField> num{{0, TypeDouble, 8, desc}};
        // Takes the value by reference because the pointer is used after the lambda returns; a
        // copy would be gone by then.
        auto bytes = [](const double &d) { return reinterpret_cast<const unsigned char *>(&d); };
        EXPECT_GT(CompareOrderItem(num, bytes(nan), bytes(one)), 0);
        EXPECT_LT(CompareOrderItem(num, bytes(two), bytes(nan)), 0);
        EXPECT_EQ(CompareOrderItem(num, bytes(nan), bytes(nan)), 0);
        EXPECT_EQ(CompareOrderItem(num, bytes(one), bytes(two)) < 0, !desc);
    }
}

TEST(QueryOrder, ParseOrderText)
{
    MemTable table({{"a", TypeInteger, 4}, {"b c", TypeString, 8}, {"desc", TypeShort, 2}, {"d", TypeBinary, 8}});
    std::vector<SortField> fields;
    std::string unknown;
    // The field named "desc" tests that the first word of an item is always the name: "desc asc"
    // is that field ascending, and "DESC" alone is the same field again, not a direction.
    ASSERT_TRUE(ParseOrderText("ORDER BY a DESC ,[b c] , desc asc, DESC, d", table, fields, unknown));
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[0].fieldNo, 0);
    EXPECT_TRUE(fields[0].descending);
    EXPECT_EQ(fields[1].fieldNo, 1);
    EXPECT_EQ(fields[1].size, 8);
    EXPECT_FALSE(fields[1].descending);
    EXPECT_EQ(fields[2].fieldNo, 2);
    EXPECT_FALSE(fields[2].descending);
    EXPECT_EQ(fields[3].fieldNo, 2);
    // A binary field is accepted but gets size 0 instead of the 8 bytes it has in the table.
    EXPECT_EQ(fields[4].size, 0);
    // "d" is no direction, so the whole item "b d" is taken as a name and reported back.
    EXPECT_FALSE(ParseOrderText("order by a, b d", table, fields, unknown));
    EXPECT_EQ(unknown, "b d");
}

TEST(QueryAlgebra, UnionAndIntersection)
{
    // Both lists are in ascending order without duplicates, as are the results; the shared 9
    // appears once in the union.
    const PosList a{4, 9}, b{1, 9, 12}, none;
    EXPECT_EQ(UnionRecPos(a, b), (PosList{1, 4, 9, 12}));
    EXPECT_EQ(IntersectRecPos(a, b), (PosList{9}));
    EXPECT_EQ(UnionRecPos(a, none), a);
    EXPECT_EQ(UnionRecPos(none, b), b);
    EXPECT_TRUE(IntersectRecPos(a, none).empty());
    EXPECT_TRUE(IntersectRecPos(none, b).empty());

    // The fixed seed makes a failure repeatable. Counting v upwards keeps both lists sorted and
    // free of duplicates, which the standard set functions used as the reference need too.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        PosList x, y;
        for (int v = 0; v < 300; ++v) {
            if (rng() % 3 == 0) x.push_back(v);
            if (rng() % 5 == 0) y.push_back(v);
        }
        PosList u, n;
        std::set_union(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(u));
        std::set_intersection(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(n));
        ASSERT_EQ(UnionRecPos(x, y), u);
        ASSERT_EQ(IntersectRecPos(x, y), n);
        // The lists differ in length, about 100 against 60 entries, so swapping them checks that
        // the result doesn't depend on which one comes first.
        ASSERT_EQ(IntersectRecPos(y, x), n);
    }
}

TEST(QueryAlgebra, SearchRecPos)
{
    const PosList list{10, 20, 30};
    int index = -1;
    // Both bounds are inclusive, so 0 and 2 cover all three entries. On a miss the index is where
    // the value would have to be inserted: 25 gives 2, 5 gives 0, and 35 gives 3, one past the
    // last entry.
    EXPECT_TRUE(SearchRecPos(list, 0, 2, 20, index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(SearchRecPos(list, 0, 2, 25, index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(SearchRecPos(list, 0, 2, 5, index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(SearchRecPos(list, 0, 2, 35, index));
    EXPECT_EQ(index, 3);
}

} // namespace
