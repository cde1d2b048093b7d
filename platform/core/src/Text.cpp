/*
 * Parses, formats, trims and compares text byte by byte, so that results do not change with the
 * process locale, and implements part of CString on top of that. The free functions work on views
 * or C strings and keep no state except one C locale. CString keeps its bytes in m_s and borrows
 * the blank test, case folding and caseless compare from them. Null text counts as empty or zero,
 * and positions out of range are clamped or give an empty result or -1.
 */
#include "core/Text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace keld::text {

bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The result points into the caller's bytes, so it must not outlive them; text of blanks alone
// gives an empty view.
std::string_view Trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsSpace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && IsSpace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// Bytes are compared unsigned, so those above 127 sort after ASCII. Only the sign of the result
// means anything: a differing byte returns the difference, a mere prefix -1 or 1.
int CompareNoCase(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = FoldAscii(static_cast<unsigned char>(a[i]));
        const int cb = FoldAscii(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca - cb;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareNoCase(a, b) == 0; }

std::string FormatInt(long long value)
{
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string FormatFixed(double value, int decimals)
{
    // %.14f of 1e308 needs 309 digits plus the fraction.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    // Text that does not fit gives an empty string: 1e308 with 100 decimals would need 410
    // characters.
    if (r.ec != std::errc())
        return std::string();
    return std::string(buf, r.ptr);
}

int Atoi(const char *text)
{
    if (text == nullptr)
        return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (IsSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    // INT_MIN is widened before it is negated, since 2147483648 does not fit an int. "-2147483649"
    // thus stops at that limit and returns INT_MIN.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > limit)
            value = limit;   // stays saturated for the remaining digits
    }
    return static_cast<int>(negative ? -value : value);
}

namespace {

// Length of the decimal number at the start of p (after sign), 0 when there is none.
size_t DecimalLength(const char *p)
{
    size_t i = 0, digits = 0;
    while (p[i] >= '0' && p[i] <= '9')
        ++i, ++digits;
    if (p[i] == '.') {
        ++i;
        while (p[i] >= '0' && p[i] <= '9')
            ++i, ++digits;
    }
    // A lone "." is no number, while "5." and ".5" are.
    if (digits == 0)
        return 0;
    // An exponent counts only with a digit after it: "1e+" has length 1, "1e+5" has 4.
    if (p[i] == 'e' || p[i] == 'E') {
        size_t j = i + 1;
        if (p[j] == '+' || p[j] == '-')
            ++j;
        if (p[j] >= '0' && p[j] <= '9') {
            while (p[j] >= '0' && p[j] <= '9')
                ++j;
            i = j;
        }
    }
    return i;
}

// Created on first use and kept for the life of the process, so callers must not free it.
locale_t CLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

} // namespace

// DecimalLength decides what belongs to the number, so "inf" gives 0 and "0x10" stops after its
// first 0.
double Atof(const char *text)
{
    if (text == nullptr)
        return 0.0;
    const char *p = text;
    while (IsSpace(static_cast<unsigned char>(*p)))
        ++p;
    const char *start = p;
    if (*p == '+' || *p == '-')
        ++p;
    const size_t n = DecimalLength(p);
    if (n == 0)
        return 0.0;
    // from_chars rounds as strtod does; what it does not take whole (a range error) goes
    // the long way.
    double value = 0.0;
    // from_chars takes a leading minus but rejects a plus, so the plus is skipped.
    const char *from = *start == '+' ? start + 1 : start;
    const auto [end, error] = std::from_chars(from, p + n, value);
    if (error == std::errc() && end == p + n)
        return value;
    // The copy ends where the number does, so strtod_l cannot read on into the text behind it; on
    // overflow it gives an infinity.
    std::string number(start, static_cast<size_t>(p - start) + n);
    return strtod_l(number.c_str(), nullptr, CLocale());
}

} // namespace keld::text

CString::CString(const char *text, int length)
{
    if (text && length > 0)
        m_s.assign(text, static_cast<size_t>(length));
}

void CString::Format(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(const char *format, va_list args)
{
    // Measuring uses up a va_list, so the first pass runs on a copy and args stays fresh for the
    // second.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) {
        m_s.clear();
        return;
    }
    // One byte more for the terminator vsnprintf writes, cut off again below. Building apart from
    // m_s lets an argument point into this string's own text.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    m_s = std::move(out);
}

CString &CString::TrimLeft()
{
    size_t b = 0;
    while (b < m_s.size() && keld::text::IsSpace(static_cast<unsigned char>(m_s[b])))
        ++b;
    m_s.erase(0, b);
    return *this;
}

CString &CString::TrimRight()
{
    size_t e = m_s.size();
    while (e > 0 && keld::text::IsSpace(static_cast<unsigned char>(m_s[e - 1])))
        --e;
    m_s.resize(e);
    return *this;
}

// Stops at the first zero byte, even when m_s holds more after it.
int CString::Compare(const char *other) const
{
    const int r = std::strcmp(m_s.c_str(), other ? other : "");   // strcmp compares as unsigned char
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char *other) const
{
    return keld::text::CompareNoCase(m_s, other ? other : "");
}

CString CString::Left(int count) const
{
    if (count <= 0)
        return CString();
    return CString(m_s.substr(0, static_cast<size_t>(count)));
}

// A negative first becomes 0 without shortening count, so Mid(-2, 3) gives the first three
// characters; a negative count takes the rest.
CString CString::Mid(int first, int count) const
{
    if (first < 0)
        first = 0;
    // substr throws when the start lies past the end, so this check has to come first.
    if (static_cast<size_t>(first) >= m_s.size())
        return CString();
    if (count < 0)
        return CString(m_s.substr(static_cast<size_t>(first)));
    return CString(m_s.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Right(int count) const
{
    if (count <= 0)
        return CString();
    const size_t n = std::min(m_s.size(), static_cast<size_t>(count));
    return CString(m_s.substr(m_s.size() - n));
}

int CString::Find(char c, int start) const
{
    if (start < 0)
        start = 0;
    const size_t r = m_s.find(c, static_cast<size_t>(start));
    return r == std::string::npos ? -1 : static_cast<int>(r);
}

// An empty or null sub is found at start itself, unless start lies past the end.
int CString::Find(const char *sub, int start) const
{
    if (start < 0)
        start = 0;
    const size_t r = m_s.find(sub ? sub : "", static_cast<size_t>(start));
    return r == std::string::npos ? -1 : static_cast<int>(r);
}

void CString::MakeLower()
{
    for (char &c : m_s)
        c = static_cast<char>(keld::text::FoldAscii(static_cast<unsigned char>(c)));
}

// Changes ASCII letters only; bytes of multibyte characters stay as they are.
void CString::MakeUpper()
{
    for (char &c : m_s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
}
