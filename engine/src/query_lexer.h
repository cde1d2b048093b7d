#pragma once
// Lexing of query clauses: normalising the clause, operator codes and their precedence,
// and cutting the condition into operator and operand tokens.

#include <string>
#include <string_view>

namespace keld::query {

// Operator codes; they index the precedence table. OperandCode marks an operand text.
enum OperatorCode : int {
    OpOr = 0, OpAnd, OpLike, OpNotLike,
    OpGreaterEqual, OpLessEqual, OpNotEqual, OpGreater, OpLess, OpEqual,
    OpPlus, OpMinus, OpTimes, OpDivide,
    OpOpen, OpClose, OpEnd,
    OperandCode
};

// The text of each operator as Find and the comparisons take it (" LIKE " with its blanks).
std::string_view OperatorText(int code);

// Quote and bracket context of a scan. Inside quotes brackets are plain characters, and
// inside brackets quotes are plain characters, so a quoted text may hold "[" and a
// bracketed field name may hold "'".
struct ScanState {
    int quoteCount = 0;
    int bracketDepth = 0;

    void Count(char c);
    bool Outside() const { return quoteCount % 2 == 0 && bracketDepth == 0; }
};

// Code of the operator at the beginning of text (word operators in any letter case),
// OperandCode when none begins there.
int GetOperatorNo(std::string_view text);
// Length of the operator at the beginning of text, -1 for an operand.
int GetOperatorLen(std::string_view text);
// Precedence entry for the operator on top of the stack and the incoming one:
// '<' push, '>' apply the top, '=' pop the top and drop the incoming, 'E' error, 'R' end.
char GetPrecedence(int top, int incoming);

// Drops the blanks that do not belong to the word operators, reads "!=" as "<>" and cuts
// off an ORDER BY part into orderText (from "ORDER BY" to the end). Trailing white space
// of the condition is removed.
std::string NormalizeQuery(std::string_view clause, std::string &orderText);

struct Token {
    bool isOperator = false;
    int code = OperandCode;
    std::string_view text;   // the operator's or operand's characters within the condition
};

// Cuts the next token off rest; false when rest is empty. The state carries over from
// token to token within one pass.
bool GetNextToken(std::string_view &rest, Token &token, ScanState &state);

} // namespace keld::query
