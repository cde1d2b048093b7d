#pragma once
// Searching one field of a table: through a key that covers the field when there is
// one, otherwise by reading every record.

#include "query_algebra.h"
#include "query_compare.h"

#include <vector>

class CKeld;

namespace keld::query {

// The first single-field key that covers the whole field (for a string field: from its
// first byte over its full size), -1 when none does.
int KeyServingField(CKeld &table, int fieldNo);

// Positions of the records whose field stands in relation op to value, ascending
// without repeats.
PosList FindPositions(CKeld &table, int fieldNo, char const *op, const void *value);

// Positions of the records whose field stands in every one of the relations, ascending
// without repeats: the intersection of FindPositions over them, found in one walk of
// the field's key (from the highest lower bound up to the first entry past an upper
// bound) or in one scan.
PosList FindPositionsAll(CKeld &table, int fieldNo, const std::vector<FieldTest> &tests);

} // namespace keld::query
