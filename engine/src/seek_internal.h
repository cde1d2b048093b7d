#pragma once
// The seeks by comparison operator. The thirty private typed members (five operators
// over six node families) share one descent and one walk, written once here over the
// node type; the public members prepare the value by the key's type and pick the member.

#include <type_traits>

#include "index_tree.h"

struct CKeld::Seeking {
    enum class Op { equal, greaterEqual, greater, lessEqual, less };

    // Descends key keyNo's tree to the leaf of value (node receives it) and lands the
    // cursor on the first (equal, greater-or-equal, greater) or last (less-or-equal,
    // less) qualifying record, crossing into neighbouring leaves and over removed keys.
    template <class Node, class V>
    static bool Typed(CKeld &db, int keyNo, V value, Node *node, Op op);

    // The public members: checks, the value taken by the key's type, the typed member,
    // then the record read.
    static bool ByNumber(CKeld &db, int keyNo, void *keyValue, void *record, int length, Op op);
    static bool ByName(CKeld &db, char const *keyName, void *keyValue, void *record, int length, Op op);

private:
    // The node family whose nodes a typed member reads.
    template <class Node> static constexpr Index::Family FamilyOfNode()
    {
        if constexpr (std::is_same_v<Node, DBINDEX_BOOL>)
            return Index::Family::boolean;
        else if constexpr (std::is_same_v<Node, DBINDEX_SHORT>)
            return Index::Family::shortInt;
        else if constexpr (std::is_same_v<Node, DBINDEX_INT>)
            return Index::Family::integer;
        else if constexpr (std::is_same_v<Node, DBINDEX_FLOAT>)
            return Index::Family::real;
        else if constexpr (std::is_same_v<Node, DBINDEX_DOUBLE>)
            return Index::Family::dbl;
        else
            return Index::Family::text;
    }
    static bool Forward(Op op) { return op == Op::equal || op == Op::greaterEqual || op == Op::greater; }

    // The typed member of operator op for the value type V: one table per family.
    template <class Node, class V> static bool CallTyped(CKeld &db, int keyNo, V value, Op op)
    {
        static bool (CKeld::*const members[5])(int, V, Node *) = {
            &CKeld::SeekEqual, &CKeld::SeekGreaterEqual, &CKeld::SeekGreater, &CKeld::SeekLessEqual, &CKeld::SeekLess};
        Node node;   // the search fills it before any use
        return (db.*members[static_cast<int>(op)])(keyNo, value, &node);
    }
};
