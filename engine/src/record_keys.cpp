// Key bytes of a record: a single field's key value, or a multi-field key's parts
// concatenated in part order (numbers in their record form, string parts as exactly
// their part length).

#include <cstring>

#include "format.h"
#include "internal/records.h"

using namespace keld;

namespace {

bool KeyPartValid(int keyNo, int partNo)
{
    return keyNo >= 0 && keyNo < KELD_MAX_KEYS && partNo >= 0 && partNo < KELD_MAX_KEY_PARTS;
}

} // namespace

// Only string fields use keyNo and partNo, to find which slice of the text belongs to the key. The
// caller provides the room in out: up to KELD_MAX_KEY_LEN bytes for a string part.
bool CKeld::GetKeyVal(void *out, int fieldNo, char *record, int keyNo, int partNo, bool fromReadBuf)
{
    if (!m_bOpen || !out)
        return false;
    const int offset = FieldOffset(fieldNo);
    if (offset < 0)
        return false;
    // The read buffer wins over a record passed in, and the write buffer is the fallback when
    // neither is asked for.
    const char *source = fromReadBuf ? m_pReadBuf.get() : (record ? record : m_pWriteBuf.get());
    if (!source)
        return false;
    const int type = m_header.fieldType[fieldNo];
    if (type == FIELD_STRING) {
        if (!KeyPartValid(keyNo, partNo))
            return false;
        const int start = m_header.keyStart[keyNo][partNo];
        const int length = m_header.keyLength[keyNo][partNo];
        // The slice must lie within the field: start 4 with length 8 needs a field of at least 12
        // bytes.
        if (start < 0 || length < 0 || length > KELD_MAX_KEY_LEN || start + length > m_header.fieldSize[fieldNo])
            return false;
        // Copies the full part length without adding a NUL, so the result is not a C string.
        std::memcpy(out, source + offset + start, static_cast<std::size_t>(length));
        return true;
    }
    const int width = fmt::KeyWidthOf(type);   // 0 for binary: nothing to copy
    std::memcpy(out, source + offset, static_cast<std::size_t>(width));
    return true;
}

bool CKeld::GetMultiKeyVal(int keyNo, char *out, char *record, bool fromReadBuf)
{
    if (!m_bOpen || !out || keyNo < 0 || keyNo >= KELD_MAX_KEYS)
        return false;
    const int parts = m_header.keyPartCount[keyNo];
    // Success here leaves out untouched; the return value alone does not tell that key bytes were
    // written.
    if (parts <= 0)
        return true;   // a single-field key has no multi-field bytes
    if (parts > KELD_MAX_KEY_PARTS)
        return false;
    int total = 0;
    for (int p = 0; p < parts; ++p)
        total += m_header.keyLength[keyNo][p];
    if (total > KELD_MAX_KEY_LEN)
        return false;

    int at = 0;
    for (int p = 0; p < parts; ++p) {
        const int fieldNo = m_header.keyField[keyNo][p];
        if (FieldOffset(fieldNo) < 0)
            return false;
        const int type = m_header.fieldType[fieldNo];
        const int width = type == FIELD_STRING ? m_header.keyLength[keyNo][p] : fmt::KeyWidthOf(type);
        // Checked again per part because a number takes its type's width, which need not equal the
        // keyLength summed above.
        if (width < 0 || at + width > KELD_MAX_KEY_LEN)
            return false;
        char part[KELD_MAX_KEY_LEN] = {};
        // A failure at a later part leaves the earlier parts already written to out.
        if (!GetKeyVal(part, fieldNo, record, keyNo, p, fromReadBuf))
            return false;
        std::memcpy(out + at, part, static_cast<std::size_t>(width));
        // Parts follow each other without separators: after a string part of length 10, the next
        // one starts at byte 10 even if the text is shorter.
        at += width;
    }
    return true;
}
