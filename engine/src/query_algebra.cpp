// Union and intersection of sorted position lists.

#include "query_algebra.h"

#include <algorithm>
#include <iterator>

namespace keld::query {

int CompareRecPos(int32_t a, int32_t b)
{
    // Compares instead of subtracting, since the difference of two distant int32_t values can
    // overflow.
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool SearchRecPos(const PosList &list, int lo, int hi, int32_t value, int &index)
{
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = CompareRecPos(list[static_cast<size_t>(mid)], value);
        if (c == 0) {
            index = mid;
            return true;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    // Entries before lo are smaller than value and those after hi are larger, so lo may be one
    // past the range.
    index = lo;
    return false;
}

PosList UnionRecPos(const PosList &a, const PosList &b)
{
    PosList out;
    out.reserve(a.size() + b.size());
    // Needs both inputs ascending; a position present in both comes out once.
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

PosList IntersectRecPos(const PosList &a, const PosList &b)
{
    // Search each element of the shorter list in the longer one; the lower bound of the
    // search only moves forward.
    const PosList &small = a.size() <= b.size() ? a : b;
    const PosList &large = a.size() <= b.size() ? b : a;
    PosList out;
    // An empty list gives -1, which ends the loop at its first test.
    const int last = static_cast<int>(large.size()) - 1;
    int lo = 0;
    for (int32_t value : small) {
        if (lo > last)
            break;
        int index = lo;
        if (SearchRecPos(large, lo, last, value, index)) {
            out.push_back(value);
            lo = index + 1;
        } else {
            // The next value is larger, so entries before the insertion point cannot match it:
            // with 5 against {2, 4, 7}, lo becomes 2.
            lo = index;
        }
    }
    return out;
}

void NormalizeRecPos(PosList &list)
{
    std::sort(list.begin(), list.end());
    // unique drops only adjacent repeats, hence the sort first.
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

} // namespace keld::query
