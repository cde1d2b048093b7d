// The orders of the index keys: numbers by value, texts byte-wise or ignoring ASCII
// case, and multi-field keys part by part in part order.

#include <cstdint>
#include <cstring>

#include "format.h"
#include "internal/records.h"

namespace {

template <class T> int CompareValues(T a, T b)
{
    if (a < b)
        return -1;
    if (b < a)
        return 1;
    return 0;   // equal, or unordered (a NaN compares equal to everything)
}

template <class T> int ComparePart(const char *a, const char *b)
{
    T x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return CompareValues(x, y);
}

// Texts ending at their first NUL or after limit bytes, case folded unless caseSensitive: the
// difference of the first bytes that differ (as compared), 0 when none do.
int CompareTextBytes(const char *a, const char *b, std::size_t limit, bool caseSensitive)
{
    const auto *x = reinterpret_cast<const unsigned char *>(a);
    const auto *y = reinterpret_cast<const unsigned char *>(b);
    for (std::size_t i = 0; i < limit; ++i) {
        const int cx = caseSensitive ? x[i] : keld::text::FoldAscii(x[i]);
        const int cy = caseSensitive ? y[i] : keld::text::FoldAscii(y[i]);
        if (cx != cy)
            return cx - cy;
        if (cx == 0)
            return 0;
    }
    return 0;
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// A string part: exactly length bytes, compared as the text before their first NUL (a
// text that fills them all ends with them), case folded unless the part is case-sensitive.
int CompareStringPart(const char *a, const char *b, int length, int caseMode)
{
    return Sign(CompareTextBytes(a, b, static_cast<std::size_t>(length), caseMode == CASE_SENSITIVE));
}

} // namespace

int CompareDouble(double a, double b) { return CompareValues(a, b); }

int CompareFloat(float a, float b) { return CompareValues(a, b); }

int CompareKeyText(char const *a, char const *b, int caseMode)
{
    if (caseMode != CASE_SENSITIVE && caseMode != CASE_IGNORE)
        return -2;
    // Byte-wise texts give -1 or 1; folded ones the difference of the folded bytes.
    if (caseMode == CASE_SENSITIVE)
        return Sign(CompareTextBytes(a, b, SIZE_MAX, true));
    return CompareTextBytes(a, b, SIZE_MAX, false);
}

int CKeld::CompareKey(char *a, char *b, int keyNo)
{
    if (!a || !b || keyNo < 0 || keyNo >= KELD_MAX_KEYS)
        return 0;
    const int parts = m_header.keyPartCount[keyNo];
    if (parts < 0)
        return CompareKeyText(a, b, m_header.keyCase[keyNo][0]);

    int offset = 0;
    for (int p = 0; p < parts && p < KELD_MAX_KEY_PARTS; ++p) {
        const int fieldNo = m_header.keyField[keyNo][p];
        if (fieldNo < 0 || fieldNo >= KELD_MAX_FIELDS)
            return 0;
        const int type = m_header.fieldType[fieldNo];
        const int width = type == FIELD_STRING ? m_header.keyLength[keyNo][p] : keld::fmt::KeyWidthOf(type);
        if (width < 0 || offset + width > KELD_MAX_KEY_LEN)
            return 0;   // a key the header cannot describe; never past the key bytes
        const char *x = a + offset, *y = b + offset;
        int result = 0;
        switch (type) {
        case FIELD_SHORT: result = ComparePart<std::int16_t>(x, y); break;
        case FIELD_INT:
        case FIELD_AUTOINC: result = ComparePart<std::int32_t>(x, y); break;
        case FIELD_FLOAT: result = ComparePart<float>(x, y); break;
        case FIELD_DOUBLE: result = ComparePart<double>(x, y); break;
        case FIELD_BOOL: result = ComparePart<unsigned char>(x, y); break;
        case FIELD_STRING: result = CompareStringPart(x, y, width, m_header.keyCase[keyNo][p]); break;
        default: break;   // a binary field is never a key part
        }
        if (result != 0)
            return result;
        offset += width;
    }
    return 0;
}
