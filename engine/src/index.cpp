// B+-tree index maintenance: checked node I/O, the node families of the keys, the key
// values of records, and the private SearchIndex, InsertIndex and DeleteIndex families,
// all served by the one tree template of index_tree.h.

#include <algorithm>
#include <climits>
#include <cmath>

#include "index_tree.h"
#include "journal.h"

using namespace keld;

// ---- positions and nodes --------------------------------------------------------------------

std::int64_t CKeld::Index::FileLength(const CKeld &db)
{
    // With a journal, no other process changes the table while it is held exclusively, or
    // inside a change or a read of a shared one (another's change would have been caught up
    // with, its length taken in): the length this process knows is the file's.
    const keld::Journal *journal = db.m_journal.get();
    // Without an open journal nothing vouches for the known length, so even a table that is not
    // shared asks the system below.
    if (journal && journal->IsOpen() && (!db.m_bShared || journal->Locked() || journal->ReadLocked()))
        return io::KnownLength(db.m_file);
    return io::FreshLength(db.m_file);
}

// A node takes at least its common part on disk, so the quotient cannot fall short of the number
// of nodes. The 1 added keeps the bound above zero even for a file shorter than one node, so a
// bounded walk may still take its first step.
std::int64_t CKeld::Index::MaxNodes(const CKeld &db) { return FileLength(db) / fmt::node::kCommonSize + 1; }

std::int64_t CKeld::Index::MaxChainRecords(const CKeld &db) { return FileLength(db) / fmt::kDupKeySize + 1; }

bool CKeld::Index::NodeSound(const CKeld &db, const DBINDEX &n, std::int32_t pos)
{
    return io::WithLength(db.m_file, [&](std::int64_t length) { return NodeSound(length, n, pos); });
}

namespace {

// Whether the slots in use of a node lie where they must: a leaf's children all -1 and its
// entries negative or within [first, last]; an internal node's children within [first,
// last]. The loops reduce to a bitwise and, a smallest and a largest value, all without
// branches, so that they vectorise; where the processor has AVX2 a build for it runs.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx2", "default")))
#endif
bool SlotsSound(const std::int32_t *child, const std::int32_t *entry, int count, bool leaf, std::int32_t first,
                std::int32_t last)
{
    if (leaf) {
        // ANDing works because -1 has every bit set: children -1, -1 and 4096 reduce to 4096, and
        // a single inner position among the children is enough to fail the leaf.
        std::int32_t children = -1;          // -1 exactly when every child is -1
        std::int32_t highest = INT32_MIN;    // largest entry
        // The unsigned view lets one minimum ignore removed entries. With first 100 and last 999,
        // entries -1, 50 and 700 give highest 700, which passes, and lowest 50, which fails;
        // without the 50 the leaf passes. A leaf whose entries are all -1 passes too.
        std::uint32_t lowest = UINT32_MAX;   // smallest entry 0 or more (negatives count as 2^31 and up)
        for (int i = 0; i < count; ++i) {
            children &= child[i];
            highest = std::max(highest, entry[i]);
            lowest = std::min(lowest, static_cast<std::uint32_t>(entry[i]));
        }
        return children == -1 && highest <= last && lowest >= static_cast<std::uint32_t>(first);
    }
    // Here -1 is no valid child: it becomes the lowest value and fails the test against first. The
    // entries of an internal node are not examined.
    std::int32_t highest = INT32_MIN, lowest = INT32_MAX;
    for (int i = 0; i < count; ++i) {
        highest = std::max(highest, child[i]);
        lowest = std::min(lowest, child[i]);
    }
    return lowest >= first && highest <= last;
}

} // namespace

bool CKeld::Index::NodeSound(std::int64_t length, const DBINDEX &n, std::int32_t pos)
{
    // The count must be checked before anything else uses it, since SlotsSound loops over that
    // many array slots without a bound of its own. Comparing self with pos catches a position that
    // leads to something other than the start of a node.
    if (n.count < 1 || n.count > 200 || n.self != pos)
        return false;
    // Only -1 means no neighbour or parent; other negative links are refused, while SlotsSound
    // accepts any negative entry in a leaf.
    auto link = [&](std::int32_t p) { return p == -1 || InFile(length, p); };
    if (!link(n.parent) || !link(n.prev) || !link(n.next))
        return false;
    // A position p is inside the file when first <= p <= last.
    constexpr std::int32_t first = fmt::kHeaderSize;
    // Positions are 32-bit, so a length of 3000000000 gives INT32_MAX instead of wrapping round. A
    // length of 0 gives -1, which still admits a leaf of removed entries but no position at all.
    const auto last = static_cast<std::int32_t>(std::clamp<std::int64_t>(length - 1, -1, INT32_MAX));
    return SlotsSound(n.child, n.entry, n.count, IsLeaf(n), first, last);
}

bool CKeld::Index::ReadLeaf(CKeld &db, std::int32_t pos, DBINDEX &leaf)
{
    // IsLeaf runs last, so child[0] is looked at only in a node that passed the checks. The read
    // goes straight into leaf, so a failed call may leave it overwritten.
    return ReadChecked(db, pos, leaf, [&] {
               return fmt::ReadNodeCommon(db.m_file, pos, leaf) == static_cast<unsigned>(fmt::node::kCommonSize);
           }) &&
           IsLeaf(leaf);
}

void CKeld::Index::NodeWritten(CKeld &db, int keyNo, const DBINDEX &n)
{
    // A leaf without a next leaf is the last one. When the last leaf splits, writing the new right
    // half moves lastLeaf to it, and the left half, written later with next set, leaves it there.
    // An unknown key number of -1 skips this step but not the one below.
    if (keyNo >= 0 && keyNo < KELD_MAX_KEYS && n.next < 0 && n.child[0] < 0)
        db.m_header.lastLeaf[keyNo] = n.self;
    // A self of -1 marks the shared buffer as holding no leaf, so later steps cannot go on with
    // contents older than the file's.
    if (db.m_node.self >= 0 && db.m_node.self == n.self)
        db.m_node.self = -1;
}

void CKeld::Index::WriteCommon(CKeld &db, int keyNo, const DBINDEX &n)
{
    // The keys on disk stay as they are, so this suits changes of links, children and entries
    // only. The header and the shared buffer are touched after the write, not before it.
    fmt::WriteNodeCommon(db.m_file, n.self, n);
    NodeWritten(db, keyNo, n);
}

// ---- node families and key values -------------------------------------------------------------

int CKeld::Index::ValueSize(const CKeld &db, int keyNo)
{
    switch (FamilyOf(db, keyNo)) {
    case Family::boolean: return 1;
    case Family::shortInt: return 2;
    case Family::integer:
    case Family::real: return 4;
    case Family::dbl: return 8;
    case Family::text: return db.GetKeyLen(keyNo) + 1;
    case Family::none: break;
    }
    return 0;
}

int CKeld::Index::KeyArrayOffset(Family f)
{
    // Double nodes start their keys where text nodes do, not right after the common part like the
    // other numeric nodes.
    return f == Family::dbl || f == Family::text ? fmt::node::kCharFixedSize : fmt::node::kCommonSize;
}

template <class Node> bool CKeld::Index::FamilyIs(const CKeld &db, int keyNo)
{
    // Stays false for a key without a family, because WithFamily then never calls the function.
    bool same = false;
    WithFamily(db, keyNo, [&](auto *tag) { same = std::is_same_v<std::remove_pointer_t<decltype(tag)>, Node>; });
    return same;
}

bool CKeld::Index::BuildKey(CKeld &db, int keyNo, char *record, bool fromReadBuf, KeyBytes &out)
{
    // This test also covers a key number out of range, so it has to come before the header arrays
    // are indexed with it.
    if (FamilyOf(db, keyNo) == Family::none)
        return false;
    // Clears what an earlier key left in out, so that a shorter value is followed by zeros.
    out = KeyBytes();
    // A negative part count marks a key on a single field, named by the first slot of keyField;
    // otherwise the parts are joined into one value.
    if (db.m_header.keyPartCount[keyNo] < 0)
        return db.GetKeyVal(out.b, db.m_header.keyField[keyNo][0], record, keyNo, 0, fromReadBuf);
    return db.GetMultiKeyVal(keyNo, reinterpret_cast<char *>(out.b), record, fromReadBuf);
}

bool CKeld::Index::HasNaN(const CKeld &db, int keyNo, const KeyBytes &v)
{
    const DBHEADER &h = db.m_header;
    // A single-field key stores a negative count, which as a loop limit would skip its one part.
    // The key number is not checked here and must be valid.
    const int parts = h.keyPartCount[keyNo] < 0 ? 1 : h.keyPartCount[keyNo];
    const bool single = h.keyPartCount[keyNo] < 0;
    int offset = 0;
    // KeyBytes holds KELD_MAX_KEY_LEN + 8 bytes, so an 8-byte double read at the largest offset
    // allowed ends exactly at the end of the buffer.
    for (int p = 0; p < parts && offset <= KELD_MAX_KEY_LEN; ++p) {
        const int type = h.fieldType[h.keyField[keyNo][p]];
        if (type == FIELD_FLOAT && std::isnan(fmt::GetF32(v.b + offset)))
            return true;
        if (type == FIELD_DOUBLE && std::isnan(fmt::GetF64(v.b + offset)))
            return true;
        // Parts lie end to end without a terminator: after a string part of length 10 the next
        // part is read at offset 10. A single-field key has no next part, so its step does not
        // matter.
        if (type == FIELD_STRING)
            offset += single ? 0 : h.keyLength[keyNo][p];
        else
            offset += fmt::KeyWidthOf(type);
    }
    return false;
}

// ---- the typed families -----------------------------------------------------------------------

template <class Node, class V>
int CKeld::Index::SearchTyped(CKeld &db, int keyNo, V value, int &slot, bool &found, int &entry, Node *node, bool raiseMax,
                       bool *beyondLast)
{
    found = false;
    if (beyondLast)
        *beyondLast = false;
    // Tested before the family, so that an index that is not ready leaves its message even when
    // the key is of another type.
    if (!db.m_bIndexReady) {
        db.m_strErrMsg = "index file not found!";
        return -1;
    }
    if (!FamilyIs<Node>(db, keyNo))
        return -1;
    CKeld::Tree<Node> tree(db, keyNo);
    typename CKeld::Tree<Node>::Place place;
    // An empty tree and a damaged node both return -1, with slot and entry left as the caller had
    // them.
    if (tree.Search(value, raiseMax, place, node) != CKeld::Tree<Node>::Status::ok)
        return -1;
    // In a leaf with keys 10, 20 and 30, value 20 gives slot 1 and found, 25 gives slot 2 and 40
    // gives slot 3, one past the last key; the last two are not found.
    slot = place.slot;
    found = place.found;
    // A removed key stays in its leaf, so found may be true with an entry of -1; callers must test
    // the entry before using it as a position.
    if (found)
        entry = place.entry;
    if (beyondLast)
        *beyondLast = place.beyond;
    return place.leaf;
}

template <class Node, class V>
void CKeld::Index::InsertTyped(CKeld &db, int keyNo, V value, int recPos, int nodePos, int slot)
{
    // The place must come from a search for the same value with no change to the tree in between;
    // a nodePos of -1 makes the root of an empty tree. A key of another family is left untouched.
    if (FamilyIs<Node>(db, keyNo))
        CKeld::Tree<Node>(db, keyNo).Insert(value, recPos, nodePos, slot);
}

template <class V> CKeld::Index::KeyBytes CKeld::Index::BytesOf(V value)
{
    KeyBytes b;
    fmt::EncodeKey(b.b, value);
    return b;
}

CKeld::Index::KeyBytes CKeld::Index::TextBytesOf(const char *value, int width)
{
    KeyBytes b;
    // Copies the full width without stopping at a zero byte, so value must have that many readable
    // bytes. The cap leaves at least 7 zero bytes at the end; a null value or a width of 0 or less
    // gives all zeros.
    if (value && width > 0)
        std::memcpy(b.b, value, static_cast<std::size_t>(std::min(width, KELD_MAX_KEY_LEN + 1)));
    return b;
}

int CKeld::SearchIndex(int keyNo, bool value, int &slot, bool &found, int &entry, DBINDEX_BOOL *node, bool raiseMax,
                       bool *beyondLast)
{
    // The bool travels as a byte of 0 or 1, so false sorts before true. The node family is deduced
    // from the type of node, even when the pointer is null.
    return Index::SearchTyped(*this, keyNo, static_cast<unsigned char>(value ? 1 : 0), slot, found, entry, node,
                              raiseMax, beyondLast);
}
int CKeld::SearchIndex(int keyNo, short value, int &slot, bool &found, int &entry, DBINDEX_SHORT *node, bool raiseMax,
                       bool *beyondLast)
{
    return Index::SearchTyped(*this, keyNo, static_cast<std::int16_t>(value), slot, found, entry, node, raiseMax,
                              beyondLast);
}
int CKeld::SearchIndex(int keyNo, int value, int &slot, bool &found, int &entry, DBINDEX_INT *node, bool raiseMax,
                       bool *beyondLast)
{
    return Index::SearchTyped(*this, keyNo, static_cast<std::int32_t>(value), slot, found, entry, node, raiseMax,
                              beyondLast);
}
int CKeld::SearchIndex(int keyNo, float value, int &slot, bool &found, int &entry, DBINDEX_FLOAT *node, bool raiseMax,
                       bool *beyondLast)
{
    return Index::SearchTyped(*this, keyNo, value, slot, found, entry, node, raiseMax, beyondLast);
}
int CKeld::SearchIndex(int keyNo, double value, int &slot, bool &found, int &entry, DBINDEX_DOUBLE *node,
                       bool raiseMax, bool *beyondLast)
{
    return Index::SearchTyped(*this, keyNo, value, slot, found, entry, node, raiseMax, beyondLast);
}
int CKeld::SearchIndex(int keyNo, char *value, int &slot, bool &found, int &entry, DBINDEX_CHAR *node, bool raiseMax,
                       bool *beyondLast)
{
    // The text is not copied first. With raiseMax its key length + 1 bytes may be written into
    // internal nodes, so the buffer must be at least that long.
    return Index::SearchTyped(*this, keyNo, static_cast<const char *>(value), slot, found, entry, node, raiseMax,
                              beyondLast);
}

void CKeld::InsertIndex(int keyNo, bool value, int recPos, int nodePos, int slot)
{
    // No argument here carries the node type, so the family is named explicitly.
    Index::InsertTyped<DBINDEX_BOOL>(*this, keyNo, static_cast<unsigned char>(value ? 1 : 0), recPos, nodePos, slot);
}
void CKeld::InsertIndex(int keyNo, short value, int recPos, int nodePos, int slot)
{
    Index::InsertTyped<DBINDEX_SHORT>(*this, keyNo, static_cast<std::int16_t>(value), recPos, nodePos, slot);
}
void CKeld::InsertIndex(int keyNo, int value, int recPos, int nodePos, int slot)
{
    Index::InsertTyped<DBINDEX_INT>(*this, keyNo, static_cast<std::int32_t>(value), recPos, nodePos, slot);
}
void CKeld::InsertIndex(int keyNo, float value, int recPos, int nodePos, int slot)
{
    Index::InsertTyped<DBINDEX_FLOAT>(*this, keyNo, value, recPos, nodePos, slot);
}
void CKeld::InsertIndex(int keyNo, double value, int recPos, int nodePos, int slot)
{
    Index::InsertTyped<DBINDEX_DOUBLE>(*this, keyNo, value, recPos, nodePos, slot);
}
void CKeld::InsertIndex(int keyNo, char *value, int recPos, int nodePos, int slot)
{
    Index::InsertTyped<DBINDEX_CHAR>(*this, keyNo, static_cast<const char *>(value), recPos, nodePos, slot);
}

bool CKeld::DeleteIndex(int keyNo, bool value)
{
    // RemoveCurrent decodes the bytes by the key's own family, so a value of another type has to
    // be turned away before it is encoded.
    return Index::FamilyIs<DBINDEX_BOOL>(*this, keyNo) &&
           Index::RemoveCurrent(*this, keyNo, Index::BytesOf(static_cast<unsigned char>(value ? 1 : 0)));
}
bool CKeld::DeleteIndex(int keyNo, short value)
{
    return Index::FamilyIs<DBINDEX_SHORT>(*this, keyNo) &&
           Index::RemoveCurrent(*this, keyNo, Index::BytesOf(static_cast<std::int16_t>(value)));
}
bool CKeld::DeleteIndex(int keyNo, int value)
{
    return Index::FamilyIs<DBINDEX_INT>(*this, keyNo) &&
           Index::RemoveCurrent(*this, keyNo, Index::BytesOf(static_cast<std::int32_t>(value)));
}
bool CKeld::DeleteIndex(int keyNo, float value)
{
    return Index::FamilyIs<DBINDEX_FLOAT>(*this, keyNo) && Index::RemoveCurrent(*this, keyNo, Index::BytesOf(value));
}
bool CKeld::DeleteIndex(int keyNo, double value)
{
    return Index::FamilyIs<DBINDEX_DOUBLE>(*this, keyNo) && Index::RemoveCurrent(*this, keyNo, Index::BytesOf(value));
}
bool CKeld::DeleteIndex(int keyNo, char *value)
{
    // The family test also keeps GetKeyLen from being asked about an invalid key number.
    return Index::FamilyIs<DBINDEX_CHAR>(*this, keyNo) &&
           Index::RemoveCurrent(*this, keyNo, Index::TextBytesOf(value, GetKeyLen(keyNo) + 1));
}

// ---- removal of the current record ------------------------------------------------------------

bool CKeld::Index::RemoveCurrent(CKeld &db, int keyNo, const KeyBytes &v)
{
    if (db.m_nCurKey < 0 || db.m_nCurKey >= KELD_MAX_KEYS)
        return false;
    // The record comes from the current key's cursor, while keyNo may be a different key: one
    // current record can thus be removed from each key's tree in turn.
    const std::int32_t recPos = db.m_recPos[db.m_nCurKey];
    if (recPos < 0)
        return false;
    bool removed = false;
    WithFamily(db, keyNo, [&](auto *tag) {
        using Node = std::remove_pointer_t<decltype(tag)>;
        CKeld::Tree<Node> tree(db, keyNo);
        typename CKeld::Tree<Node>::Place place;
        DBINDEX leaf;
        // The search runs without raiseMax, since a removal must not alter the largest keys of
        // internal nodes. An entry below 0 means the key was removed already. The leaf is then
        // read on its own because RemoveFromEntry needs a common part it can change.
        if (tree.Search(CKeld::Tree<Node>::ValueOf(v), false, place, nullptr) != CKeld::Tree<Node>::Status::ok ||
            !place.found || place.entry < 0 || !ReadLeaf(db, place.leaf, leaf))
            return;
        DBDUPKEY copy;
        if (!RemoveFromEntry(db, keyNo, leaf, place.slot, recPos, copy))
            return;
        removed = true;
        // The unlinked chain record is on the free list by now, so the cursor takes its former
        // links from copy and not from the file.
        CursorAfterRemoval(db, keyNo, leaf.self, place.slot, copy);
    });
    return removed;
}

bool CKeld::Index::RemoveCurrentFromReadBuf(CKeld &db, int keyNo)
{
    KeyBytes v;
    // Call this while the read buffer still holds the record as it was indexed; once the buffer
    // has other contents, the search looks for another value.
    return BuildKey(db, keyNo, nullptr, true, v) && RemoveCurrent(db, keyNo, v);
}
