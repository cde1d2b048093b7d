#pragma once
// What the clause checker and evaluator need from a table. The query class answers it
// from a CKeld; tests answer it from small in-memory tables.

#include "CKeld.h"
#include "query_algebra.h"
#include "query_compare.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keld::query {

enum FieldType : int {
    TypeShort = FIELD_SHORT, TypeInteger = FIELD_INT, TypeFloat = FIELD_FLOAT, TypeDouble = FIELD_DOUBLE,
    TypeString = FIELD_STRING, TypeBool = FIELD_BOOL, TypeBinary = FIELD_BINARY, TypeAutoInc = FIELD_AUTOINC,
};

class Catalog {
public:
    virtual ~Catalog() = default;
    virtual int FieldNo(const std::string &name) const = 0;   // -1 when no field bears it
    virtual int FieldType(int fieldNo) const = 0;             // -1 outside the fields
    virtual int FieldSize(int fieldNo) const = 0;             // bytes of the field's value
};

class Backend : public Catalog {
public:
    // Positions of the records whose field stands in relation op (an operator text such
    // as "=" or " LIKE ") to value, in ascending order without repeats. value has the
    // field's layout (a zero-terminated text for strings and patterns).
    virtual PosList Find(int fieldNo, const char *op, const void *value) = 0;
    // Positions of the records whose field stands in every one of the relations (the
    // AND of them), in the same order. This one intersects the searches one by one; a
    // table can answer all of them in one pass over the field.
    virtual PosList FindAll(int fieldNo, const std::vector<FieldTest> &tests)
    {
        PosList out;
        for (size_t i = 0; i < tests.size(); ++i) {
            PosList one = Find(fieldNo, tests[i].op, tests[i].value);
            out = i == 0 ? std::move(one) : IntersectRecPos(out, one);
        }
        return out;
    }
    // Makes the record at pos current, then reads one of its fields (GetField layout).
    virtual bool ReadRecord(int32_t pos) = 0;
    virtual bool ReadField(int fieldNo, void *out) = 0;
};

} // namespace keld::query
