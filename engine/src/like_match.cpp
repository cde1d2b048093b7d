// LIKE pattern matching over 8-bit texts.

#include "CKeld.h"

#include <cstdint>
#include <cstring>

namespace {

inline unsigned char Fold(unsigned char c, bool exactCase)
{
    return (!exactCase && c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

} // namespace

bool MatchLike(char const *text, char const *pattern, bool exactCase)
{
    if (text == nullptr || pattern == nullptr)
        return false;
    const auto *t = reinterpret_cast<const unsigned char *>(text);
    const auto *p = reinterpret_cast<const unsigned char *>(pattern);

    // Greedy walk with one resume point: the most recent '%' and the text position it
    // has swallowed up to. A later '%' supersedes an earlier one, because whatever the
    // earlier one could still absorb, the later one can absorb as well.
    size_t ti = 0, pi = 0;
    size_t starPi = SIZE_MAX, starTi = 0;
    while (t[ti] != 0) {
        if (p[pi] == '%') {
            starPi = pi++;
            starTi = ti;
        } else if (p[pi] != 0 && (p[pi] == '_' || Fold(p[pi], exactCase) == Fold(t[ti], exactCase))) {
            ++pi;
            ++ti;
        } else if (starPi != SIZE_MAX) {
            pi = starPi + 1;
            ti = ++starTi;
        } else {
            return false;
        }
    }
    while (p[pi] == '%')
        ++pi;
    return p[pi] == 0;
}

int FindLikeText(char const *text, char const *piece, int start)
{
    if (text == nullptr || piece == nullptr || start < 0)
        return -1;
    const size_t n = std::strlen(text);
    const size_t m = std::strlen(piece);
    if (static_cast<size_t>(start) > n || m > n - static_cast<size_t>(start))
        return -1;
    if (m == 0)
        return start;
    for (size_t at = static_cast<size_t>(start); at + m <= n; ++at) {
        size_t k = 0;
        while (k < m && (piece[k] == '_' || piece[k] == text[at + k]))
            ++k;
        if (k == m)
            return static_cast<int>(at);
    }
    return -1;
}
