// The private typed seek members: SeekEqual, SeekGreaterEqual, SeekGreater, SeekLessEqual
// and SeekLess for the bool, short, int, float, double and string node families.

#include "seek_internal.h"

// Finds the leaf place of a value and lands the cursor on the record the operator asks for. Typed
// lets the tree search fill the caller's node, lands at once on a live equal key when the operator
// accepts one, and otherwise walks from a neighbouring slot in the operator's direction. The
// members generated at the end only convert the value and name the operator; CallTyped reaches
// them through its table. Typed is defined here and not in the header, so these members are what
// instantiate it for each node type.
template <class Node, class V>
bool CKeld::Seeking::Typed(CKeld &db, int keyNo, V value, Node *node, Op op)
{
    // A node of another family would have its bytes read in the wrong layout, so a mismatch is
    // refused before the search.
    if (!node || Index::FamilyOf(db, keyNo) != FamilyOfNode<Node>())
        return false;
    using Tree = CKeld::Tree<Node>;
    Tree tree(db, keyNo);
    typename Tree::Place place;
    if (tree.Search(static_cast<typename Tree::Value>(value), false, place, node) != Tree::Status::ok)
        return false;

    // Refers to the caller's node itself: reading a neighbour overwrites it, and place.slot then
    // no longer applies.
    DBINDEX &leaf = *node;
    const bool forward = Forward(op);
    // A negative entry marks a key that is still in the leaf but has been removed.
    const bool live = place.found && place.entry >= 0;
    if (live && (op == Op::equal || op == Op::greaterEqual || op == Op::lessEqual))
        return Index::Land(db, keyNo, leaf, place.slot, forward);
    if (op == Op::equal)
        return false;   // absent, or its key was removed

    // Where the walk starts: the removed equal key itself for the "or equal" operators,
    // else the neighbour of the value's place in the walk's direction.
    int slot;
    // Take a leaf with keys 10, 20, 30. Value 20 is found at slot 1, so greater starts at slot 2
    // (30) and less at slot 0 (10). Value 25 is absent with place 2, so forward starts at 2 (30)
    // and backward at 1 (20).
    if (forward)
        slot = place.found && op == Op::greater ? place.slot + 1 : place.slot;
    else
        slot = place.found && op == Op::lessEqual ? place.slot : place.slot - 1;

    // pos is taken by value, so passing leaf.next together with leaf itself still works once the
    // read overwrites the leaf.
    auto readLeaf = [&db](std::int32_t pos, DBINDEX &l) { return Index::ReadLeaf(db, pos, l); };
    // With three keys, a start at slot 3 lies past the end and moves to slot 0 of the next leaf.
    // Without a next leaf the slot stays 3 and the range check below ends the seek.
    if (forward && slot > leaf.count - 1 && leaf.next >= 0) {
        if (!readLeaf(leaf.next, leaf))
            return false;
        slot = 0;
    } else if (!forward && slot < 0 && leaf.prev >= 0) {
        if (!readLeaf(leaf.prev, leaf))
            return false;
        // Uses the count of the leaf just read, so it must follow the read; an empty leaf gives -1
        // and fails below.
        slot = leaf.count - 1;
    }
    // The range is tested first, so SkipRemoved starts on an existing slot. It may cross further
    // leaves, and the landing uses the leaf and slot it leaves.
    if (slot < 0 || slot > leaf.count - 1 || !Index::SkipRemoved(db, leaf, slot, forward, readLeaf))
        return false;
    return Index::Land(db, keyNo, leaf, slot, forward);
}

// ---- the thirty members ------------------------------------------------------------------

#define KELD_SEEK_MEMBERS(Member, op)                                                                              \
    bool CKeld::Member(int keyNo, bool value, DBINDEX_BOOL *node)                                                  \
    {                                                                                                              \
        return Seeking::Typed(*this, keyNo, static_cast<unsigned char>(value ? 1 : 0), node, op);                  \
    }                                                                                                              \
    bool CKeld::Member(int keyNo, short value, DBINDEX_SHORT *node)                                                \
    {                                                                                                              \
        return Seeking::Typed(*this, keyNo, static_cast<std::int16_t>(value), node, op);                           \
    }                                                                                                              \
    bool CKeld::Member(int keyNo, int value, DBINDEX_INT *node)                                                    \
    {                                                                                                              \
        return Seeking::Typed(*this, keyNo, static_cast<std::int32_t>(value), node, op);                           \
    }                                                                                                              \
    bool CKeld::Member(int keyNo, float value, DBINDEX_FLOAT *node)                                                \
    {                                                                                                              \
        return Seeking::Typed(*this, keyNo, value, node, op);                                                      \
    }                                                                                                              \
    bool CKeld::Member(int keyNo, double value, DBINDEX_DOUBLE *node)                                              \
    {                                                                                                              \
        return Seeking::Typed(*this, keyNo, value, node, op);                                                      \
    }                                                                                                              \
    bool CKeld::Member(int keyNo, char *value, DBINDEX_CHAR *node)                                                 \
    {                                                                                                              \
        return value != nullptr && Seeking::Typed(*this, keyNo, static_cast<const char *>(value), node, op);       \
    }

// Each line defines six overloads, one per node family. The member name and operator must agree,
// because CallTyped picks the member by the operator's position in Op.
KELD_SEEK_MEMBERS(SeekEqual, Seeking::Op::equal)
KELD_SEEK_MEMBERS(SeekGreaterEqual, Seeking::Op::greaterEqual)
KELD_SEEK_MEMBERS(SeekGreater, Seeking::Op::greater)
KELD_SEEK_MEMBERS(SeekLessEqual, Seeking::Op::lessEqual)
KELD_SEEK_MEMBERS(SeekLess, Seeking::Op::less)

#undef KELD_SEEK_MEMBERS
