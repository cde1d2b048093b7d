#pragma once
// Key values in the engine's layout, as the seeks take them: a single non-string part as its
// binary value, a single string part as a zero-terminated text of at most the part length, a
// multi-part key as its parts' bytes concatenated in part order. Every write into the value
// buffer is bounded by its size, whatever the key definition says.

#include <array>
#include <string>
#include <vector>

#include "CKeld.h"

namespace keldman {

using Bytes = std::vector<unsigned char>;

// 128 key bytes and a terminating zero.
inline constexpr int kKeyBufferSize = KELD_MAX_KEY_LEN + 1;

struct KeyValue {
    std::array<unsigned char, kKeyBufferSize> bytes{};
    void *data() { return bytes.data(); }
    bool operator==(const KeyValue &) const = default;
};

// The part count of a key definition, limited to what KEY_INFO can hold.
int PartCount(const KEY_INFO &info);

// A part's bytes from a seek text, converted by the part field's type: short the low 16 bits
// of atoi, integer and autoinc atoi, float and double atof, bool 1 or 0 by atoi, string the
// text cut to the part length; binary and unknown types give no bytes.
Bytes PartFromText(int fieldType, const std::string &text, int partLength);

// A part's bytes from the table's current record, exactly as stored: the field's binary value,
// or for a string the part's byte range of the field.
Bytes PartFromRecord(CKeld &db, int fieldNo, int fieldType, int start, int partLength);

// Builds the key value from one byte string per part. A one-part key holds its part at the
// start; a multi-part key places part j after the lengths of parts 0 to j-1, copying at most
// the part's length and never past the buffer.
KeyValue PackKey(const KEY_INFO &info, const std::vector<Bytes> &parts);

} // namespace keldman
