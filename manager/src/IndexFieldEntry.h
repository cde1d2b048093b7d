#pragma once
// One part of an index as the schema editor keeps it: the item data of its index rows points
// at an array of these, one per part, in part order.

#include <cstdint>

#include "CKeld.h"

struct IndexFieldEntry {
    std::int32_t position;        // start offset in a string field (0 for other types)
    std::int32_t length;          // part length in bytes
    std::int32_t caseMode;        // 1 case-sensitive, 2 not, -1 a part on a non-string field
    char name[KELD_NAME_SIZE];    // field name, zero-terminated
    std::int32_t count;           // number of records in the array, in every record
};

namespace keldman {

// Longest field or index name the dialogs take: the engine's name slots hold 31 characters.
inline constexpr int kMaxNameLength = KELD_NAME_SIZE - 1;

// Stores a name into an entry, cut to what the slot holds.
void SetEntryName(IndexFieldEntry &entry, const char *name);

// Key bytes of a part on a field of the given type word ("short" 2, "integer" 4, "autoinc" 4,
// "float" 4, "double" 8, "bool" 1); 0 for any other word.
int PartLengthOfType(const char *typeWord);

// The negated type code that marks a non-string part in the index dialog's part list (-1
// short, -2 integer, -3 float, -4 double, -6 bool, -8 autoinc); 0 for any other word.
int PartMarkOfType(const char *typeWord);

// Type code of a field type word; 0 for an unknown word.
int FieldTypeOfWord(const char *typeWord);

} // namespace keldman
