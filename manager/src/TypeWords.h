#pragma once
// The words the manager's screens show for field types, key types and case modes.

namespace keldman {

// "short", "integer", "float", "double", "string", "bool", "binary", "autoinc"; "" for an
// unknown code.
const char *FieldTypeText(int type);

// The case column of a key part: "Yes" for a string part with case mode 1, "No" for another
// string part, "" for a part on a field of any other type.
const char *CaseText(int fieldType, int caseMode);

} // namespace keldman
