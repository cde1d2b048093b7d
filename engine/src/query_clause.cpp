// The two passes over a query clause. The checking pass works on texts (a computed
// operand is the empty text); the evaluating pass works on typed values, so a result set
// or a failure can never be mistaken for something written in the clause.

#include "query_clause.h"

#include "query_number.h"
#include "query_parse.h"

#include "core/Text.h"

#include <variant>

namespace keld::query {

namespace {

bool IsComparison(int op)
{
    return op >= OpLike && op <= OpEqual;
}

bool IsArithmetic(int op)
{
    return op >= OpPlus && op <= OpDivide;
}

bool IsQuoted(std::string_view text)
{
    return text.size() >= 2 && text.front() == '\'' && text.back() == '\'';
}

std::string_view Unquote(std::string_view text)
{
    return text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view();
}

char ArithmeticChar(int op)
{
    return "+-*/"[op - OpPlus];
}

// The value written on a comparison's right side, in the layout of the field's type. It
// may be moved: the layout is found from the type each time it is asked for.
class ComparisonValue {
public:
    // False when the type has no searchable value (binary, or no field).
    bool Build(int type, int op, std::string_view right)
    {
        m_type = type;
        switch (type) {
        case TypeShort:
            m_short = static_cast<int16_t>(static_cast<uint16_t>(SaturateToInt32(ReadWhole(right))));
            return true;
        case TypeInteger:
        case TypeAutoInc:
            m_int = op == OpLess ? TruncateToInt32(ReadDecimal(right)) : SaturateToInt32(ReadWhole(right));
            return true;
        case TypeFloat:
            m_float = NarrowToFloat(ReadDecimal(right));
            return true;
        case TypeDouble:
            m_double = ReadDecimal(right);
            return true;
        case TypeBool:
            m_bool = ReadWhole(right) != 0 ? 1 : 0;
            return true;
        case TypeString:
            m_text.assign(Unquote(right));
            return true;
        default:
            m_type = -1;
            return false;
        }
    }
    const void *Get() const
    {
        switch (m_type) {
        case TypeShort: return &m_short;
        case TypeInteger: case TypeAutoInc: return &m_int;
        case TypeFloat: return &m_float;
        case TypeDouble: return &m_double;
        case TypeBool: return &m_bool;
        case TypeString: return m_text.c_str();
        default: return nullptr;
        }
    }

private:
    int m_type = -1;
    int16_t m_short = 0;
    int32_t m_int = 0;
    float m_float = 0;
    double m_double = 0;
    unsigned char m_bool = 0;
    std::string m_text;
};

// Comparisons joined by AND whose searches have not run yet, grouped by field, and the
// result sets already joined to them. AND is an intersection of sets, so the groups
// and sets may be searched and intersected in any order; each group's comparisons go
// to the table together, which can answer them in one pass over the field.
struct Conjunction {
    struct Comparison {
        int op;
        ComparisonValue value;
    };
    struct Group {
        int fieldNo;
        std::vector<Comparison> comparisons;
    };
    std::vector<Group> groups;
    std::vector<PosList> sets;

    void Add(int fieldNo, Comparison &&c)
    {
        for (Group &g : groups)
            if (g.fieldNo == fieldNo) {
                g.comparisons.push_back(std::move(c));
                return;
            }
        groups.push_back(Group{fieldNo, {}});
        groups.back().comparisons.push_back(std::move(c));
    }
    void Join(Conjunction &&other)
    {
        for (Group &g : other.groups)
            for (Comparison &c : g.comparisons)
                Add(g.fieldNo, std::move(c));
        for (PosList &set : other.sets)
            sets.push_back(std::move(set));
    }
};

// An operand of the evaluating pass.
struct Failure {
    std::string text;   // "Error.", "Divided by zero!", or empty for an unusable LIKE
};
using Value = std::variant<std::string, Failure, PosList, Conjunction>;

Value Failed(const char *text)
{
    return Failure{text};
}

class Evaluator {
public:
    explicit Evaluator(Backend &backend) : m_backend(backend) {}

    Value Step(Value &&left, Value &&right, int op)
    {
        if (op == OpAnd)
            return And(std::move(left), std::move(right));
        if (op == OpOr) {
            if (!IsSet(left) || !IsSet(right))
                return Failed("Error.");
            const PosList a = Materialize(std::move(left));
            const PosList b = Materialize(std::move(right));
            return UnionRecPos(a, b);
        }
        if (IsArithmetic(op))
            return Arith(left, right, op);
        if (IsComparison(op))
            return Compare(left, right, op);
        return Failed("Error.");
    }

    // The positions a result-set operand stands for, its pending searches run.
    PosList Materialize(Value &&v)
    {
        if (auto *set = std::get_if<PosList>(&v))
            return std::move(*set);
        auto *c = std::get_if<Conjunction>(&v);
        if (c == nullptr)
            return PosList{};
        PosList out;
        bool first = true;
        auto join = [&](PosList &&set) {
            out = first ? std::move(set) : IntersectRecPos(out, set);
            first = false;
        };
        for (PosList &set : c->sets) {
            join(std::move(set));
            if (out.empty())
                return out;
        }
        for (const Conjunction::Group &g : c->groups) {
            std::vector<std::string> ops;
            ops.reserve(g.comparisons.size());
            for (const Conjunction::Comparison &cmp : g.comparisons)
                ops.emplace_back(OperatorText(cmp.op));
            std::vector<FieldTest> tests;
            for (size_t i = 0; i < g.comparisons.size(); ++i)
                tests.push_back({ops[i].c_str(), g.comparisons[i].value.Get()});
            join(m_backend.FindAll(g.fieldNo, tests));
            if (out.empty())
                return out;
        }
        return out;
    }

    static bool IsSet(const Value &v)
    {
        return std::holds_alternative<PosList>(v) || std::holds_alternative<Conjunction>(v);
    }

private:
    static Conjunction AsConjunction(Value &&v)
    {
        if (auto *c = std::get_if<Conjunction>(&v))
            return std::move(*c);
        Conjunction c;
        c.sets.push_back(std::move(std::get<PosList>(v)));
        return c;
    }

    static Value And(Value &&left, Value &&right)
    {
        if (!IsSet(left) || !IsSet(right))
            return Failed("Error.");
        Conjunction c = AsConjunction(std::move(left));
        c.Join(AsConjunction(std::move(right)));
        return c;
    }

    // A failure on either side carries through; a result set is no value.
    static const Value *Unusable(const Value &v)
    {
        return std::holds_alternative<std::string>(v) ? nullptr : &v;
    }
    static Value Propagate(const Value &v)
    {
        if (auto *f = std::get_if<Failure>(&v))
            return *f;
        return Failed("Error.");
    }

    Value Arith(const Value &left, const Value &right, int op)
    {
        if (const Value *bad = Unusable(left))
            return Propagate(*bad);
        if (const Value *bad = Unusable(right))
            return Propagate(*bad);
        auto result = Arithmetic(std::get<std::string>(left), std::get<std::string>(right), ArithmeticChar(op));
        if (!result)
            return Failed("Divided by zero!");
        return std::move(*result);
    }

    // LIKE and NOT LIKE search at once; the other comparisons wait as a conjunction of
    // one, so that AND can gather the comparisons of one field.
    Value Compare(const Value &left, const Value &right, int op)
    {
        if (const Value *bad = Unusable(left))
            return Propagate(*bad);
        if (const Value *bad = Unusable(right))
            return Propagate(*bad);
        const int fieldNo = m_backend.FieldNo(FieldNameOf(std::get<std::string>(left)));
        const int type = fieldNo < 0 ? -1 : m_backend.FieldType(fieldNo);
        const std::string &text = std::get<std::string>(right);
        if (op == OpLike || op == OpNotLike) {
            if (type != TypeString)
                return Failure{};
            const std::string pattern(Unquote(text));
            return m_backend.Find(fieldNo, std::string(OperatorText(op)).c_str(), pattern.c_str());
        }
        ComparisonValue value;
        if (!value.Build(type, op, text))
            return PosList{};
        Conjunction c;
        c.Add(fieldNo, Conjunction::Comparison{op, std::move(value)});
        return c;
    }

    Backend &m_backend;
};

} // namespace

std::string FieldNameOf(std::string_view left)
{
    std::string_view name = keld::text::Trim(left);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    return std::string(name);
}

std::string PreCalculate(std::string_view left, std::string_view right, int op, const Catalog &catalog)
{
    if (op == OpDivide && ReadWhole(right) == 0)
        return "Syntax error in Query clause: Divided by zero!";
    if (!IsComparison(op))
        return std::string();
    const std::string name = FieldNameOf(left);
    const int fieldNo = catalog.FieldNo(name);
    if (fieldNo < 0)
        return "Syntax error in Query clause: unknown field " + name;
    if (catalog.FieldType(fieldNo) == TypeString && !IsQuoted(right)) {
        const std::string r(right);
        return "Syntax error in Query clause: " + r + " should be '" + r + "'";
    }
    return std::string();
}

bool CheckClause(std::string_view clause, const Catalog &catalog, ScanState &state, CheckedClause &out,
                 std::string &error)
{
    state = ScanState{};
    error.clear();
    out = CheckedClause{};
    if (clause.empty()) {
        error = "Not found Query clause";
        return false;
    }
    out.condition = NormalizeQuery(clause, out.orderText) + "#";

    std::vector<std::string_view> operands;
    const ParseEnd end = RunParse(
        std::string_view(out.condition), state, operands, [](std::string_view text) { return text; },
        [&](std::string_view left, std::string_view right, int op, std::string_view &result) {
            error = PreCalculate(left, right, op, catalog);
            result = std::string_view();
            return error.empty();
        });
    switch (end) {
    case ParseEnd::Finished:
        // Exactly one operand must remain: "(a=1)(b=2)" is not a clause.
        if (operands.size() != 1) {
            error = "Syntax error";
            return false;
        }
        break;
    case ParseEnd::StepFailed:
        return false;
    case ParseEnd::TableError:
        error = "Syntax error in Query clause.";
        return false;
    case ParseEnd::MissingOperand:
    case ParseEnd::Exhausted:
        error = "Syntax error";
        return false;
    }

    if (!out.orderText.empty()) {
        std::string unknown;
        if (!ParseOrderText(out.orderText, catalog, out.order, unknown)) {
            error = "Syntax error in Query clause: unknown field " + unknown;
            return false;
        }
    }
    return true;
}

bool EvaluateCondition(std::string_view condition, Backend &backend, ScanState &state, PosList &result,
                       std::string &error)
{
    state = ScanState{};
    error.clear();
    Evaluator evaluator(backend);
    std::vector<Value> operands;
    const ParseEnd end = RunParse(
        condition, state, operands, [](std::string_view text) { return Value(std::string(text)); },
        [&](Value &&left, Value &&right, int op, Value &out) {
            out = evaluator.Step(std::move(left), std::move(right), op);
            return true;
        });
    switch (end) {
    case ParseEnd::Finished:
        break;
    case ParseEnd::TableError:
        error = "Syntax error 2";
        return false;
    case ParseEnd::Exhausted:
        error = "Syntax error 3";
        return false;
    default:
        error = "Syntax error";
        return false;
    }
    if (operands.empty()) {
        error = "Syntax error";
        return false;
    }
    if (!Evaluator::IsSet(operands.back())) {
        error = "Syntax error 1";
        return false;
    }
    result = evaluator.Materialize(std::move(operands.back()));
    return true;
}

} // namespace keld::query
