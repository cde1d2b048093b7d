#pragma once
// Checking and evaluating query clauses against a table.

#include "query_backend.h"
#include "query_lexer.h"
#include "query_order.h"

#include <string>
#include <string_view>
#include <vector>

namespace keld::query {

struct CheckedClause {
    std::string condition;   // normalised, closed by "#"
    std::string orderText;   // from "ORDER BY" to the end; empty without one
    std::vector<SortField> order;
};

// The checking pass: normalises the clause, runs the parse with the checks of each step,
// and looks up the ORDER BY names. False with the message in error.
bool CheckClause(std::string_view clause, const Catalog &catalog, ScanState &state, CheckedClause &out,
                 std::string &error);

// The evaluating pass over a checked condition: every comparison becomes a result set
// through backend.Find, AND and OR combine them. False with the message in error.
bool EvaluateCondition(std::string_view condition, Backend &backend, ScanState &state, PosList &result,
                       std::string &error);

// The checking step: an empty text when the step passes, else a message.
std::string PreCalculate(std::string_view left, std::string_view right, int op, const Catalog &catalog);

// Field named by a comparison's left side: white space around it and one pair of
// enclosing brackets removed.
std::string FieldNameOf(std::string_view left);

} // namespace keld::query
