#pragma once
// Finding the bytes a write changes: ForEachChangedRun(before, after, size, gap, run) calls
// run(offset, length) for each run of [0, size) where before and after differ, runs less than
// gap bytes apart joined into one. Bytes are compared in 8-byte words from offset 0, so a run
// may take in up to 7 equal bytes at either end (never past size). Pure functions: safe from
// any thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace keld {

// The start of the first 8-byte word at or after from (a multiple of 8) where a and b differ,
// or size when none does; the last word may be shorter.
inline std::size_t FirstDifferentWord(const unsigned char *a, const unsigned char *b, std::size_t from,
                                      std::size_t size)
{
    std::size_t i = from;
    constexpr std::size_t kBlock = 64;   // equal blocks skipped by memcmp at its speed
    while (i + kBlock <= size && std::memcmp(a + i, b + i, kBlock) == 0)
        i += kBlock;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            return i;
    }
    return i < size && std::memcmp(a + i, b + i, size - i) != 0 ? i : size;
}

template <class Run>
void ForEachChangedRun(const unsigned char *before, const unsigned char *after, std::size_t size, std::size_t gap,
                       Run run)
{
    for (std::size_t i = FirstDifferentWord(before, after, 0, size); i < size;) {
        std::size_t last = i, next;
        while ((next = FirstDifferentWord(before, after, last + 8, size)) < size && next - last - 8 <= gap)
            last = next;
        run(i, std::min(last + 8, size) - i);
        i = next;
    }
}

} // namespace keld
