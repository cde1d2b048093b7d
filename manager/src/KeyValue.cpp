/*
 * Builds the key buffer for a seek. PartFromText or PartFromRecord produces the bytes of one part,
 * and PackKey lays the parts into a zero-filled buffer. Numbers are copied in the machine's own
 * byte order, and lengths and counts from the key definition are clamped before use.
 */
#include "KeyValue.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/Text.h"

namespace keldman {

namespace {

template <class T> Bytes BytesOf(T value)
{
    Bytes out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

// The bytes of a text cut to a part length (at most the key buffer's 128 bytes), ending at the
// text's first zero byte as a C text would.
Bytes TextPart(const char *text, std::size_t available, int partLength)
{
    // A negative part length counts as 0 and gives no bytes.
    const std::size_t limit = static_cast<std::size_t>(std::clamp(partLength, 0, static_cast<int>(KELD_MAX_KEY_LEN)));
    std::size_t n = 0;
    while (n < available && n < limit && text[n] != '\0')
        ++n;
    return Bytes(text, text + n);
}

} // namespace

int PartCount(const KEY_INFO &info)
{
    return std::clamp(static_cast<int>(info.partCount), 0, static_cast<int>(KELD_MAX_KEY_PARTS));
}

Bytes PartFromText(int fieldType, const std::string &text, int partLength)
{
    const char *c = text.c_str();
    switch (fieldType) {
    case FIELD_SHORT:
        // The value wraps to 16 bits: 70000 becomes 4464 and 40000 becomes -25536.
        return BytesOf(static_cast<std::int16_t>(static_cast<std::uint16_t>(keld::text::Atoi(c))));
    case FIELD_INT:
    case FIELD_AUTOINC:
        return BytesOf(static_cast<std::int32_t>(keld::text::Atoi(c)));
    case FIELD_FLOAT:
        return BytesOf(static_cast<float>(keld::text::Atof(c)));
    case FIELD_DOUBLE:
        return BytesOf(keld::text::Atof(c));
    case FIELD_BOOL:
        return BytesOf(static_cast<unsigned char>(keld::text::Atoi(c) != 0 ? 1 : 0));
    case FIELD_STRING:
        return TextPart(c, text.size(), partLength);
    default:
        return {};
    }
}

Bytes PartFromRecord(CKeld &db, int fieldNo, int fieldType, int start, int partLength)
{
    switch (fieldType) {
    case FIELD_SHORT:
    case FIELD_INT:
    case FIELD_AUTOINC:
    case FIELD_FLOAT:
    case FIELD_DOUBLE:
    case FIELD_BOOL: {
        // Eight bytes hold the largest of these types, the double.
        unsigned char value[8] = {};
        if (!db.GetField(value, fieldNo))
            return {};
        const std::size_t size = fieldType == FIELD_SHORT ? 2 : fieldType == FIELD_DOUBLE ? 8 : fieldType == FIELD_BOOL ? 1 : 4;
        return Bytes(value, value + size);
    }
    case FIELD_STRING: {
        // GetField copies the whole field; the size slot is an int16 in the file.
        const int size = std::clamp(db.GetFieldSize(fieldNo), 0, 0x7FFF);
        Bytes field(static_cast<std::size_t>(size) + 1, 0);
        // A start outside the field gives an empty part; this also covers a field of size 0.
        if (!db.GetField(field.data(), fieldNo) || start < 0 || start >= size)
            return {};
        // The part ends with the field: size 20, start 15 and part length 10 give 5 bytes. Unlike
        // TextPart, this does not stop at a zero byte.
        const int n = std::clamp(std::min(partLength, size - start), 0, static_cast<int>(KELD_MAX_KEY_LEN));
        return Bytes(field.begin() + start, field.begin() + start + n);
    }
    default:
        return {};
    }
}

KeyValue PackKey(const KEY_INFO &info, const std::vector<Bytes> &parts)
{
    KeyValue key;
    const int count = std::min(PartCount(info), static_cast<int>(parts.size()));
    const std::size_t room = KELD_MAX_KEY_LEN;
    // Both counts must be 1: if a multi-part definition comes with one part, that part is still
    // cut to its defined length below.
    if (count == 1 && PartCount(info) == 1) {
        std::copy_n(parts[0].begin(), std::min(parts[0].size(), room), key.bytes.begin());
        return key;
    }
    std::size_t offset = 0;
    // Stopping once the offset reaches the room keeps the unsigned room - offset from wrapping
    // around.
    for (int j = 0; j < count && offset < room; ++j) {
        const std::size_t length = static_cast<std::size_t>(std::max(0, static_cast<int>(info.length[j])));
        const std::size_t n = std::min({length, parts[static_cast<std::size_t>(j)].size(), room - offset});
        std::copy_n(parts[static_cast<std::size_t>(j)].begin(), n, key.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        // The offset advances by the defined length, not by the bytes copied. With lengths 4 and
        // 10, a first part of 2 bytes leaves two zeros and the second part still starts at 4.
        offset += length;
    }
    return key;
}

} // namespace keldman
