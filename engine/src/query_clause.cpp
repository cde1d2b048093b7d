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

// An operand of the evaluating pass.
struct Failure {
    std::string text;   // "Error.", "Divided by zero!", or empty for an unusable LIKE
};
using Value = std::variant<std::string, Failure, PosList>;

Value Failed(const char *text)
{
    return Failure{text};
}

// The value written on a comparison's right side, in the layout of the field's type.
class ComparisonValue {
public:
    // False when the type has no searchable value (binary, or no field).
    bool Build(int type, int op, std::string_view right)
    {
        switch (type) {
        case TypeShort:
            m_short = static_cast<int16_t>(static_cast<uint16_t>(SaturateToInt32(ReadWhole(right))));
            m_ptr = &m_short;
            return true;
        case TypeInteger:
        case TypeAutoInc:
            m_int = op == OpLess ? TruncateToInt32(ReadDecimal(right)) : SaturateToInt32(ReadWhole(right));
            m_ptr = &m_int;
            return true;
        case TypeFloat:
            m_float = NarrowToFloat(ReadDecimal(right));
            m_ptr = &m_float;
            return true;
        case TypeDouble:
            m_double = ReadDecimal(right);
            m_ptr = &m_double;
            return true;
        case TypeBool:
            m_bool = ReadWhole(right) != 0 ? 1 : 0;
            m_ptr = &m_bool;
            return true;
        case TypeString:
            m_text.assign(Unquote(right));
            m_ptr = m_text.c_str();
            return true;
        default:
            return false;
        }
    }
    const void *Get() const { return m_ptr; }

private:
    int16_t m_short = 0;
    int32_t m_int = 0;
    float m_float = 0;
    double m_double = 0;
    unsigned char m_bool = 0;
    std::string m_text;
    const void *m_ptr = nullptr;
};

class Evaluator {
public:
    explicit Evaluator(Backend &backend) : m_backend(backend) {}

    Value Step(Value &&left, Value &&right, int op)
    {
        if (op == OpAnd || op == OpOr) {
            auto *a = std::get_if<PosList>(&left);
            auto *b = std::get_if<PosList>(&right);
            if (a == nullptr || b == nullptr)
                return Failed("Error.");
            return op == OpAnd ? IntersectRecPos(*a, *b) : UnionRecPos(*a, *b);
        }
        if (IsArithmetic(op))
            return Arith(left, right, op);
        if (IsComparison(op))
            return Compare(left, right, op);
        return Failed("Error.");
    }

private:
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
        return m_backend.Find(fieldNo, std::string(OperatorText(op)).c_str(), value.Get());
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
    auto *set = std::get_if<PosList>(&operands.back());
    if (set == nullptr) {
        error = "Syntax error 1";
        return false;
    }
    result = std::move(*set);
    return true;
}

} // namespace keld::query
