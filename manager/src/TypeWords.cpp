/*
 * Stateless lookups that turn field type and case mode codes into display words, returned as
 * string literals that callers must not free.
 */
#include "TypeWords.h"

#include "CKeld.h"

namespace keldman {

const char *FieldTypeText(int type)
{
    switch (type) {
    case FIELD_SHORT: return "short";
    case FIELD_INT: return "integer";
    case FIELD_FLOAT: return "float";
    case FIELD_DOUBLE: return "double";
    case FIELD_STRING: return "string";
    case FIELD_BOOL: return "bool";
    case FIELD_BINARY: return "binary";
    case FIELD_AUTOINC: return "autoinc";
    default: return "";
    }
}

const char *CaseText(int fieldType, int caseMode)
{
    if (fieldType != FIELD_STRING)
        return "";
    // A mode other than CASE_SENSITIVE, even an unknown one, reads "No".
    return caseMode == CASE_SENSITIVE ? "Yes" : "No";
}

} // namespace keldman
