#pragma once
// The operator-precedence parse shared by the checking and the evaluating pass. The
// operand type and the step that applies an operator are the pass's own.

#include "query_lexer.h"

#include <utility>
#include <vector>

namespace keld::query {

enum class ParseEnd {
    Finished,        // the clause's end ("R")
    TableError,      // an "E" entry of the precedence table
    Exhausted,       // the tokens ran out before the end was reached
    MissingOperand,  // an operator found fewer than two operands
    StepFailed,      // the step function refused
};

// makeOperand(std::string_view text) -> Operand
// step(Operand &&left, Operand &&right, int op, Operand &result) -> bool
template <class Operand, class MakeOperand, class Step>
ParseEnd RunParse(std::string_view condition, ScanState &state, std::vector<Operand> &operands,
                  MakeOperand &&makeOperand, Step &&step)
{
    std::vector<int> operators{OpEnd};
    Token token;
    while (GetNextToken(condition, token, state)) {
        if (!token.isOperator) {
            operands.push_back(makeOperand(token.text));
            continue;
        }
        for (;;) {
            const char entry = operators.empty() ? 'E' : GetPrecedence(operators.back(), token.code);
            if (entry == '<') {
                operators.push_back(token.code);
                break;
            }
            if (entry == '=') {
                operators.pop_back();
                break;
            }
            if (entry == 'R')
                return ParseEnd::Finished;
            if (entry != '>')
                return ParseEnd::TableError;
            if (operands.size() < 2)
                return ParseEnd::MissingOperand;
            Operand right = std::move(operands.back());
            operands.pop_back();
            Operand left = std::move(operands.back());
            operands.pop_back();
            Operand result{};
            if (!step(std::move(left), std::move(right), operators.back(), result))
                return ParseEnd::StepFailed;
            operands.push_back(std::move(result));
            operators.pop_back();
        }
    }
    return ParseEnd::Exhausted;
}

} // namespace keld::query
