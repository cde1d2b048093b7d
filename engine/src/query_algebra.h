#pragma once
// Result-set algebra over record positions kept in ascending order without repeats.

#include <cstdint>
#include <vector>

namespace keld::query {

using PosList = std::vector<int32_t>;

// The ascending order of two positions: below 0, 0 or above 0.
int CompareRecPos(int32_t a, int32_t b);

// Binary search of value in list[lo..hi]. Found: index is its place, true. Not found:
// index is where it would be inserted, false.
bool SearchRecPos(const PosList &list, int lo, int hi, int32_t value, int &index);

PosList UnionRecPos(const PosList &a, const PosList &b);
PosList IntersectRecPos(const PosList &a, const PosList &b);

// Puts positions gathered in any order into ascending order without repeats.
void NormalizeRecPos(PosList &list);

} // namespace keld::query
