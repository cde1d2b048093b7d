/*
 * Translates field type words into type codes, key lengths and part marks through one table, and
 * fills the name slot of an index entry. The lookups share Find, which matches case exactly; a
 * null or unknown word gives 0.
 */
#include "IndexFieldEntry.h"

#include <cstring>
#include <string_view>

namespace keldman {

namespace {

struct TypeWordInfo {
    std::string_view word;
    int type;
    int partLength;   // 0: a string or binary field has no fixed part length
};

constexpr TypeWordInfo kTypeWords[] = {
    {"short", FIELD_SHORT, 2},   {"integer", FIELD_INT, 4}, {"float", FIELD_FLOAT, 4},
    {"double", FIELD_DOUBLE, 8}, {"string", FIELD_STRING, 0}, {"bool", FIELD_BOOL, 1},
    {"binary", FIELD_BINARY, 0}, {"autoinc", FIELD_AUTOINC, 4},
};

const TypeWordInfo *Find(const char *word)
{
    if (!word)
        return nullptr;
    for (const TypeWordInfo &t : kTypeWords)
        if (t.word == word)
            return &t;
    return nullptr;
}

} // namespace

void SetEntryName(IndexFieldEntry &entry, const char *name)
{
    // Clearing the whole slot first supplies the terminator, as at most 31 characters are copied;
    // a name of 40 loses its last 9.
    std::memset(entry.name, 0, sizeof entry.name);
    if (name)
        std::memcpy(entry.name, name, strnlen(name, sizeof entry.name - 1));
}

int PartLengthOfType(const char *typeWord)
{
    const TypeWordInfo *t = Find(typeWord);
    return t ? t->partLength : 0;
}

int PartMarkOfType(const char *typeWord)
{
    const TypeWordInfo *t = Find(typeWord);
    // "double" gives -4, while "string" and "binary" have no fixed length and give 0.
    return t && t->partLength > 0 ? -t->type : 0;
}

int FieldTypeOfWord(const char *typeWord)
{
    const TypeWordInfo *t = Find(typeWord);
    return t ? t->type : 0;
}

} // namespace keldman
