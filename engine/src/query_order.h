#pragma once
// ORDER BY: the list of sort fields and the ordering of result positions by them.

#include "query_backend.h"

#include <string>
#include <string_view>
#include <vector>

namespace keld::query {

constexpr int kMaxSortFields = 128;

struct SortField {
    int fieldNo = -1;
    int type = 0;
    int size = 0;      // bytes of the field's sort key: 0 for binary fields
    bool descending = false;
};

// Reads "ORDER BY a, [b c] DESC, d ASC": items split at commas (at most 128 items; later
// commas stay in the last one), ASC or DESC only as a final word of its own, one pair of
// brackets around a name. False with unknownName set when a name is no field.
bool ParseOrderText(std::string_view orderText, const Catalog &catalog, std::vector<SortField> &fields,
                    std::string &unknownName);

// Compares two records' sort-key bytes field by field: below 0 when a sorts first.
// Texts compare without regard to case; a NaN sorts after every number in either direction.
int CompareOrderItem(const std::vector<SortField> &fields, const unsigned char *a, const unsigned char *b);

// Sorts positions stably by the fields, reading each record once through the backend.
// A record that cannot be read sorts as if its values were all zero.
void SortPositions(PosList &positions, const std::vector<SortField> &fields, Backend &backend);

} // namespace keld::query
