// The orders of the index keys: numbers by value, texts byte-wise or ignoring ASCII
// case, and multi-field keys part by part in part order.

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

// A string part: exactly length bytes, compared as the text before their first NUL (a
// text that fills them all ends with them), case folded unless the part is case-sensitive.
int CompareStringPart(const char *a, const char *b, int length, int caseMode)
{
    const auto *x = reinterpret_cast<const unsigned char *>(a);
    const auto *y = reinterpret_cast<const unsigned char *>(b);
    if (caseMode == CASE_SENSITIVE) {
        for (int i = 0; i < length; ++i) {
            if (x[i] != y[i])
                return x[i] < y[i] ? -1 : 1;
            if (x[i] == 0)
                return 0;
        }
        return 0;
    }
    for (int i = 0; i < length; ++i) {
        const unsigned char cx = keld::text::FoldAscii(x[i]), cy = keld::text::FoldAscii(y[i]);
        if (cx != cy)
            return cx < cy ? -1 : 1;
        if (cx == 0)
            return 0;
    }
    return 0;
}

} // namespace

int CompareDouble(double a, double b) { return CompareValues(a, b); }

int CompareFloat(float a, float b) { return CompareValues(a, b); }

int CompareKeyText(char const *a, char const *b, int caseMode)
{
    if (caseMode != CASE_SENSITIVE && caseMode != CASE_IGNORE)
        return -2;
    const auto *x = reinterpret_cast<const unsigned char *>(a);
    const auto *y = reinterpret_cast<const unsigned char *>(b);
    if (caseMode == CASE_SENSITIVE) {
        for (;; ++x, ++y) {
            if (*x != *y)
                return *x < *y ? -1 : 1;
            if (*x == 0)
                return 0;
        }
    }
    for (;; ++x, ++y) {
        const int cx = keld::text::FoldAscii(*x), cy = keld::text::FoldAscii(*y);
        if (cx != cy)
            return cx - cy;
        if (cx == 0)
            return 0;
    }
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
