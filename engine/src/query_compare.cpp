// Comparing a field value with the operand of a search.

#include "query_compare.h"

#include "CKeld.h"
#include "query_backend.h"

#include "core/Text.h"

#include <cstdint>
#include <cstring>

namespace keld::query {

namespace {

// The bytes are copied out because an untyped pointer promises no alignment for T, so a cast and
// dereference could be undefined behaviour.
template <class T>
T Load(const void *p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Plain C++ comparisons, so a NaN stands in no relation but "<>".
template <class T>
bool Relate(Relation r, T a, T b)
{
    switch (r) {
    case Relation::Equal: return a == b;
    case Relation::Greater: return a > b;
    case Relation::GreaterEqual: return a >= b;
    case Relation::Less: return a < b;
    case Relation::LessEqual: return a <= b;
    case Relation::NotEqual: return a != b;
    // None ends here as well as the two LIKE relations, so an operator text that RelationOf cannot
    // read matches no value.
    default: return false;
    }
}

} // namespace

Relation RelationOf(const char *op)
{
    if (op == nullptr)
        return Relation::None;
    const std::string_view s(op);
    // The surrounding blanks are part of the word operators: "LIKE" without them gives None.
    if (keld::text::EqualNoCase(s, " LIKE "))
        return Relation::Like;
    if (keld::text::EqualNoCase(s, " NOT LIKE "))
        return Relation::NotLike;
    if (s == "=") return Relation::Equal;
    if (s == ">") return Relation::Greater;
    if (s == ">=") return Relation::GreaterEqual;
    if (s == "<") return Relation::Less;
    if (s == "<=") return Relation::LessEqual;
    if (s == "<>") return Relation::NotEqual;
    return Relation::None;
}

bool Holds(Relation relation, int order)
{
    // Only the sign of order counts: -1 satisfies LessEqual because -1 <= 0, and 0 satisfies it
    // too.
    return Relate(relation, order, 0);
}

bool TestValue(const void *fieldValue, const char *op, const void *operand, int type)
{
    return TestRelation(fieldValue, RelationOf(op), operand, type);
}

bool TestRelation(const void *fieldValue, Relation r, const void *operand, int type)
{
    // A missing value on either side fails every relation, "<>" and NOT LIKE included.
    if (fieldValue == nullptr || operand == nullptr)
        return false;
    if (r == Relation::Like || r == Relation::NotLike) {
        if (type != TypeString)
            return false;
        const bool match = MatchLike(static_cast<const char *>(fieldValue), static_cast<const char *>(operand), false);
        // NOT LIKE is the plain opposite of the match, but only for texts; on other types both
        // relations have already returned false.
        return r == Relation::Like ? match : !match;
    }
    // Both sides are read with the field's own type, so the operand must be stored in that layout:
    // for a TypeShort field only its first two bytes are looked at.
    switch (type) {
    case TypeShort: return Relate(r, Load<int16_t>(fieldValue), Load<int16_t>(operand));
    case TypeInteger:
    case TypeAutoInc: return Relate(r, Load<int32_t>(fieldValue), Load<int32_t>(operand));
    case TypeFloat: return Relate(r, Load<float>(fieldValue), Load<float>(operand));
    case TypeDouble: return Relate(r, Load<double>(fieldValue), Load<double>(operand));
    case TypeBool: return Relate(r, Load<uint8_t>(fieldValue), Load<uint8_t>(operand));
    case TypeString:
        return Holds(r, keld::text::CompareNoCase(static_cast<const char *>(fieldValue),
                                                  static_cast<const char *>(operand)));
    default: return false;
    }
}

} // namespace keld::query
