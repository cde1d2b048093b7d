#pragma once
// Whether a field value stands in a relation to an operand: the test of a result-set
// search that reads records instead of walking a key.

namespace keld::query {

// One relation of a field search: an operator text as Find takes it and a value in the
// field's layout.
struct FieldTest {
    char const *op;
    const void *value;
};

enum class Relation { None, Like, NotLike, Equal, Greater, GreaterEqual, Less, LessEqual, NotEqual };

// The relation named by an operator text (" LIKE ", " NOT LIKE ", "=", ">", ">=", "<",
// "<=", "<>"; letters in any case); None for any other text.
Relation RelationOf(const char *op);

// Whether the sign of a three-way comparison satisfies the relation (Like and NotLike
// never do).
bool Holds(Relation relation, int order);

// The field value (in GetField's layout; a string zero-terminated) against the operand:
// numbers by their type, texts without regard to case, LIKE patterns on texts only.
bool TestValue(const void *fieldValue, const char *op, const void *operand, int type);

// The same with the relation already read from its operator text.
bool TestRelation(const void *fieldValue, Relation relation, const void *operand, int type);

} // namespace keld::query
