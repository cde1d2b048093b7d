// Field values of the record buffers: typed values in and out, and their text forms.
// Writes go to the write buffer (the record being built), reads come from the read
// buffer (the current record).

#include <bit>
#include <cstring>

#include "internal/records.h"
#include "sharing.h"

static_assert(std::endian::native == std::endian::little, "record buffers hold little-endian values");

using namespace keld;

namespace {

const char kErrFieldInvalid[] = "field invalidation";
const char kEmpty[] = "";

// Bytes of a plain value of the type (strings aside); 0 for types without one.
int ValueWidth(int type)
{
    switch (type) {
    case FIELD_BOOL: return 1;
    case FIELD_SHORT: return 2;
    case FIELD_INT:
    case FIELD_FLOAT:
    case FIELD_AUTOINC: return 4;
    case FIELD_DOUBLE: return 8;
    default: return 0;
    }
}

} // namespace

bool CKeld::SetField(void *value, int fieldNo)
{
    if (!m_bOpen || !m_pWriteBuf || !value)
        return false;
    const int offset = FieldOffset(fieldNo);
    if (offset < 0)
        return false;
    const int type = m_header.fieldType[fieldNo];
    char *field = m_pWriteBuf.get() + offset;
    if (type == FIELD_STRING) {
        // At most the field's size; the copy stops after the text's NUL.
        const char *text = static_cast<const char *>(value);
        for (int i = 0; i < m_header.fieldSize[fieldNo]; ++i) {
            field[i] = text[i];
            if (text[i] == '\0')
                break;
        }
        return true;
    }
    if (type == FIELD_AUTOINC || ValueWidth(type) == 0) {
        m_strErrMsg = kErrFieldInvalid;
        return false;
    }
    std::memcpy(field, value, static_cast<std::size_t>(ValueWidth(type)));
    return true;
}

bool CKeld::SetField(void *value, char const *fieldName) { return SetField(value, GetFieldNo(fieldName)); }

bool CKeld::GetField(void *value, int fieldNo)
{
    // The header's FieldOffset, inline: a record walk reads every field.
    if (!m_bOpen || !m_pReadBuf || !value || !HasCurrentRecord())
        return false;
    const int offset = rec::FieldOffset(m_header, fieldNo, m_nRecLen);
    if (offset < 0)
        return false;
    // A key-value step moved the cursor without reading its record: it is read now, after
    // catching up with other processes' changes (which may have taken it away).
    if (m_bRecStale &&
        !Reading::Retrying(*this, [this] { return HasCurrentRecord() && SetRecBuff(nullptr, 0, false); }))
        return false;
    const int type = m_header.fieldType[fieldNo];
    const int width = type == FIELD_STRING ? m_header.fieldSize[fieldNo] : ValueWidth(type);
    if (width == 0) {
        m_strErrMsg = kErrFieldInvalid;
        return false;
    }
    std::memcpy(value, m_pReadBuf.get() + offset, static_cast<std::size_t>(width));
    return true;
}

bool CKeld::GetField(void *value, char const *fieldName) { return GetField(value, GetFieldNo(fieldName)); }

bool CKeld::SetFieldStr(char const *text, int fieldNo)
{
    if (!m_bOpen || !text || FieldOffset(fieldNo) < 0)
        return false;
    switch (m_header.fieldType[fieldNo]) {
    case FIELD_SHORT: {
        auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(text::Atoi(text)));
        return SetField(&v, fieldNo);
    }
    case FIELD_INT: {
        std::int32_t v = text::Atoi(text);
        return SetField(&v, fieldNo);
    }
    case FIELD_FLOAT: {
        auto v = static_cast<float>(text::Atof(text));
        return SetField(&v, fieldNo);
    }
    case FIELD_DOUBLE: {
        double v = text::Atof(text);
        return SetField(&v, fieldNo);
    }
    case FIELD_STRING: return SetField(const_cast<char *>(text), fieldNo);
    case FIELD_BOOL: {
        unsigned char v = text::Atoi(text) != 0 ? 1 : 0;
        return SetField(&v, fieldNo);
    }
    default: return false;   // autoinc and binary fields take no text
    }
}

bool CKeld::SetFieldStr(char const *text, char const *fieldName) { return SetFieldStr(text, GetFieldNo(fieldName)); }

char const *CKeld::GetFieldStr(int fieldNo)
{
    if (!m_bOpen || FieldOffset(fieldNo) < 0 || !HasCurrentRecord())
        return kEmpty;
    const int type = m_header.fieldType[fieldNo];
    if (type == FIELD_BINARY || (type != FIELD_STRING && ValueWidth(type) == 0))
        return kEmpty;
    unsigned char value[KELD_MAX_STRING_SIZE + 1] = {};
    if (!GetField(value, fieldNo))
        return kEmpty;
    switch (type) {
    case FIELD_SHORT: {
        std::int16_t v;
        std::memcpy(&v, value, sizeof v);
        m_strText = text::FormatInt(v);
        break;
    }
    case FIELD_INT:
    case FIELD_AUTOINC: {
        std::int32_t v;
        std::memcpy(&v, value, sizeof v);
        m_strText = text::FormatInt(v);
        break;
    }
    case FIELD_FLOAT: {
        float v;
        std::memcpy(&v, value, sizeof v);
        m_strText = text::FormatFixed(static_cast<double>(v), 6);
        break;
    }
    case FIELD_DOUBLE: {
        double v;
        std::memcpy(&v, value, sizeof v);
        m_strText = text::FormatFixed(v, 14);
        break;
    }
    case FIELD_BOOL: m_strText = text::FormatInt(value[0]); break;
    case FIELD_STRING: {
        const int size = m_header.fieldSize[fieldNo];
        const void *nul = std::memchr(value, 0, static_cast<std::size_t>(size));
        const int n = nul ? static_cast<int>(static_cast<const unsigned char *>(nul) - value) : size;
        m_strText = CString(reinterpret_cast<const char *>(value), n);
        break;
    }
    }
    return m_strText;
}

char const *CKeld::GetFieldStr(char const *fieldName) { return GetFieldStr(GetFieldNo(fieldName)); }
