// Normalising and tokenising query clauses.

#include "query_lexer.h"

#include "core/Text.h"

#include <array>

namespace keld::query {

namespace {

// An operator's position in kOperators is its code, and the same code picks its row and column in
// kPrecedence, so the two tables must change together.
struct OperatorDef {
    std::string_view text;
    bool anyCase;
};

// Tested in this order, so ">=" wins over ">".
constexpr std::array<OperatorDef, OperandCode> kOperators{{
    {" OR ", true}, {" AND ", true}, {" LIKE ", true}, {" NOT LIKE ", true},
    {">=", false}, {"<=", false}, {"<>", false}, {">", false}, {"<", false}, {"=", false},
    {"+", false}, {"-", false}, {"*", false}, {"/", false},
    {"(", false}, {")", false}, {"#", false},
}};

// Rows: operator on top of the stack; columns: incoming operator (codes 0 to 16).
constexpr std::array<std::string_view, OperandCode> kPrecedence{{
    //         OR AND LK NLK >= <= <> > < = + - * / ( ) #
    /* OR  */ "><<<<<<<<<<<<<<>>",
    /* AND */ ">><<<<<<<<<<<<<>>",
    /* LK  */ ">>>>>>>>>><<<<<>>",
    /* NLK */ ">>>>>>>>>><<<<<>>",
    /* >=  */ ">>>>>>>>>><<<<<>>",
    /* <=  */ ">>>>>>>>>><<<<<>>",
    /* <>  */ ">>>>>>>>>><<<<<>>",
    /* >   */ ">>>>>>>>>><<<<<>>",
    /* <   */ ">>>>>>>>>><<<<<>>",
    /* =   */ ">>>>>>>>>><<<<<>>",
    /* +   */ ">>>>>>>>>>>><<<>>",
    /* -   */ ">>>>>>>>>>>><<<>>",
    /* *   */ ">>>>>>>>>>>>>><>>",
    /* /   */ ">>>>>>>>>>>>>><>>",
    /* (   */ "<<<<<<<<<<<<<<<=E",
    /* )   */ ">>>>>>>>>>>>>>E>>",
    /* #   */ "<<<<<<<<<<<<<<<ER",
}};

bool StartsWith(std::string_view text, std::string_view prefix, bool anyCase)
{
    if (text.size() < prefix.size())
        return false;
    text = text.substr(0, prefix.size());
    return anyCase ? keld::text::EqualNoCase(text, prefix) : text == prefix;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() &&
           keld::text::EqualNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// A blank outside quotes and brackets is kept only as part of a word operator.
bool BlankBelongsToWord(std::string_view before, std::string_view after)
{
    // Both parts leave out the blank being judged, so each word is listed without the blank on
    // that side. In "a = 1 AND b", the blank before AND is kept because "AND " follows, the one
    // after it because " AND" precedes; the blanks around "=" match nothing and go.
    for (std::string_view word : {"OR ", "AND ", "LIKE ", "NOT LIKE "})
        if (StartsWith(after, word, true))
            return true;
    for (std::string_view word : {" OR", " AND", " LIKE", " NOT LIKE"})
        if (EndsWithNoCase(before, word))
            return true;
    return false;
}

} // namespace

std::string_view OperatorText(int code)
{
    return code >= 0 && code < OperandCode ? kOperators[static_cast<size_t>(code)].text : std::string_view();
}

void ScanState::Count(char c)
{
    // Quotes inside brackets and brackets inside quotes are plain text: "[it's]" leaves quoteCount
    // at 0. A doubled quote flips the parity twice, so 'it''s' counts four and ends even.
    if (c == '\'' && bracketDepth <= 0)
        ++quoteCount;
    else if (quoteCount % 2 == 0 && c == '[')
        ++bracketDepth;
    else if (quoteCount % 2 == 0 && c == ']')
        --bracketDepth;
}

int GetOperatorNo(std::string_view text)
{
    for (int code = 0; code < OperandCode; ++code) {
        const OperatorDef &def = kOperators[static_cast<size_t>(code)];
        if (StartsWith(text, def.text, def.anyCase))
            return code;
    }
    // OperandCode is one past the last operator and doubles as the answer for text that starts
    // with none.
    return OperandCode;
}

int GetOperatorLen(std::string_view text)
{
    const int code = GetOperatorNo(text);
    return code == OperandCode ? -1 : static_cast<int>(kOperators[static_cast<size_t>(code)].text.size());
}

char GetPrecedence(int top, int incoming)
{
    // The check keeps both indexes inside the table, so passing OperandCode yields the table's own
    // error mark.
    if (top < 0 || top >= OperandCode || incoming < 0 || incoming >= OperandCode)
        return 'E';
    // AND on the stack with OR incoming gives '>', the reverse gives '<': this is how AND binds
    // tighter than OR.
    return kPrecedence[static_cast<size_t>(top)][static_cast<size_t>(incoming)];
}

std::string NormalizeQuery(std::string_view clause, std::string &orderText)
{
    // Cleared first, so a clause without ORDER BY does not keep the text of an earlier call.
    orderText.clear();
    std::string result;
    result.reserve(clause.size());
    ScanState state;
    for (size_t i = 0; i < clause.size(); ++i) {
        const char c = clause[i];
        // The state is tested before c is counted, so it describes the text up to c; characters
        // within a quoted text or brackets skip these rewrites and are copied as they are.
        if (state.Outside()) {
            const std::string_view rest = clause.substr(i);
            if (StartsWith(rest, "ORDER BY", true)) {
                orderText.assign(rest);
                break;
            }
            if (c == ' ') {
                // The neighbours are taken from the original clause, not from result, so blanks
                // already dropped still count. Of two blanks before "AND " only the second is
                // kept.
                if (BlankBelongsToWord(clause.substr(0, i), clause.substr(i + 1)))
                    result += c;
                continue;
            }
            // The operator table knows only "<>". The extra step passes over the "=", and neither
            // character matters to Count.
            if (StartsWith(rest, "!=", false)) {
                result += "<>";
                ++i;
                continue;
            }
        }
        result += c;
        state.Count(c);
    }
    while (!result.empty() && keld::text::IsSpace(static_cast<unsigned char>(result.back())))
        result.pop_back();
    return result;
}

bool GetNextToken(std::string_view &rest, Token &token, ScanState &state)
{
    if (rest.empty())
        return false;
    // Counting comes before the operator test, so an opening quote or bracket already puts the
    // scan inside and begins an operand.
    state.Count(rest[0]);
    const int len = GetOperatorLen(rest);
    if (len > 0 && state.Outside()) {
        token.isOperator = true;
        token.code = GetOperatorNo(rest);
        token.text = rest.substr(0, static_cast<size_t>(len));
        rest.remove_prefix(static_cast<size_t>(len));
        return true;
    }
    // The first character is already counted and always belongs to the operand, so each call
    // shortens rest and a token loop comes to an end.
    size_t i = 1;
    for (; i < rest.size(); ++i) {
        // In "[a-b]>5" the "-" is passed over inside the brackets and the operand ends before ">".
        // That character is counted again by the next call, which is harmless since no operator
        // starts with a quote or bracket.
        state.Count(rest[i]);
        if (state.Outside() && GetOperatorLen(rest.substr(i)) > 0)
            break;
    }
    token.isOperator = false;
    token.code = OperandCode;
    token.text = rest.substr(0, i);
    rest.remove_prefix(i);
    return true;
}

} // namespace keld::query
