#pragma once
// Text helpers for code written against the framework's text class: a byte string whose
// const char* stays valid until the text next changes, locale-free number formats, ASCII
// trimming and case folding on unsigned bytes, and the C library's atoi/atof made safe
// (saturating, decimal only, never dependent on the process locale).

#include <cstdarg>
#include <string>
#include <string_view>

class CString {
public:
    CString() = default;
    CString(const char *text) : m_s(text ? text : "") {}
    CString(const char *text, int length);
    CString(std::string_view text) : m_s(text) {}
    CString(const std::string &text) : m_s(text) {}

    CString &operator=(const char *text)
    {
        m_s.assign(text ? text : "");
        return *this;
    }
    CString &operator=(std::string_view text)
    {
        m_s.assign(text);
        return *this;
    }
    CString &operator=(const std::string &text)
    {
        m_s = text;
        return *this;
    }
    CString &operator=(std::string &&text)
    {
        m_s = std::move(text);
        return *this;
    }
    CString &operator+=(const char *text)
    {
        m_s.append(text ? text : "");
        return *this;
    }
    CString &operator+=(const CString &text)
    {
        m_s.append(text.m_s);
        return *this;
    }
    CString &operator+=(char c)
    {
        m_s.push_back(c);
        return *this;
    }

    operator const char *() const { return m_s.c_str(); }
    const char *c_str() const { return m_s.c_str(); }
    const std::string &str() const { return m_s; }
    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    char GetAt(int i) const { return m_s[static_cast<size_t>(i)]; }

    // printf-style formatting for integers and texts ("%d", "%s"); floating-point values
    // go through FormatFixed so the process locale cannot change the decimal point.
    void Format(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char *format, va_list args);

    CString &TrimLeft();    // ASCII white space: blank, \t, \n, \v, \f, \r
    CString &TrimRight();
    CString &Trim() { return TrimRight().TrimLeft(); }
    int Compare(const char *other) const;          // byte-wise, unsigned
    int CompareNoCase(const char *other) const;    // folds A-Z only, unsigned bytes
    CString Left(int count) const;
    CString Mid(int first, int count = -1) const;
    CString Right(int count) const;
    int Find(char c, int start = 0) const;
    int Find(const char *sub, int start = 0) const;
    void MakeLower();   // A-Z only
    void MakeUpper();   // a-z only

    friend bool operator==(const CString &a, const CString &b) { return a.m_s == b.m_s; }
    friend bool operator==(const CString &a, const char *b) { return a.m_s == (b ? b : ""); }
    friend CString operator+(const CString &a, const CString &b) { return CString(a.m_s + b.m_s); }
    friend CString operator+(const CString &a, const char *b) { return CString(a.m_s + (b ? b : "")); }
    friend CString operator+(const char *a, const CString &b) { return CString((a ? a : "") + b.m_s); }

private:
    std::string m_s;
};

namespace keld::text {

bool IsSpace(unsigned char c);     // the C locale's white space
// A-Z to a-z, every other byte unchanged (inline: key comparisons fold every byte).
inline unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

std::string_view Trim(std::string_view s);
int CompareNoCase(std::string_view a, std::string_view b);   // <0, 0, >0; unsigned bytes
bool EqualNoCase(std::string_view a, std::string_view b);

std::string FormatInt(long long value);                 // "%d"
std::string FormatFixed(double value, int decimals);    // "%.<decimals>f", always '.'

// atoi: leading white space, optional sign, decimal digits; 0 without digits;
// saturates at INT_MIN / INT_MAX instead of overflowing.
int Atoi(const char *text);
// atof restricted to decimal numbers: leading white space, sign, digits, '.', digits,
// exponent. No hex floats, "inf" or "nan"; 0 without digits; overflow gives +-HUGE_VAL.
double Atof(const char *text);

} // namespace keld::text
