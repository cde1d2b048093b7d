#pragma once
// Internals shared by the trees, the duplicate chains, the cursors, the key-value stepping
// and Insert: checked reads of nodes and chain records, the landing rule, skipping of
// removed entries, key values built from records, and the upkeep that keeps cursors on
// their records while the trees change.
//
// Everything read from the file is checked before it is used: a node must be read whole,
// hold 1 to 200 entries, name its own position and keep its links inside the file; a
// chain record must be read whole and carry its tag. Walks are bounded by what the file
// can hold, so a damaged file ends a walk with a failure instead of a loop.

#include <cstdint>
#include <cstring>

#include "CKeld.h"
#include "file_length.h"
#include "fileio.h"

struct CKeld::Index {
    // Helpers private to one source file each.
    struct Chain;     // dupchain.cpp
    struct Walk;      // cursor.cpp
    struct Step;      // stepping.cpp
    struct Adding;    // insert.cpp

    // ---- positions and bounds --------------------------------------------------------

    // A position that can designate an item: past the header and inside the file.
    // The file's length now; asks the system only when another process may have changed it.
    static std::int64_t FileLength(const CKeld &db);
    static bool InFile(std::int64_t length, std::int64_t pos) { return pos >= keld::fmt::kHeaderSize && pos < length; }
    static bool InFile(const CKeld &db, std::int64_t pos)
    {
        return keld::io::WithLength(db.m_file, [&](std::int64_t length) { return InFile(length, pos); });
    }
    // Upper bounds for walks over nodes and over chain records of this file.
    static std::int64_t MaxNodes(const CKeld &db);
    static std::int64_t MaxChainRecords(const CKeld &db);
    enum : int { kMaxDepth = 32 };

    // ---- nodes ---------------------------------------------------------------------------

    // Whether a node's common part, read at pos, can be trusted: 1 to 200 entries, self
    // equal to pos, parent, prev, next and the children in use -1 or inside the file, the
    // children either all -1 (a leaf) or all inside the file, and a leaf's entries -1 or
    // inside the file.
    static bool NodeSound(const CKeld &db, const DBINDEX &n, std::int32_t pos);
    static bool NodeSound(std::int64_t length, const DBINDEX &n, std::int32_t pos);
    static bool IsLeaf(const DBINDEX &n) { return n.child[0] < 0; }
    // Reads the node at pos into n with read() (false when the file did not hold all of
    // it) and checks it: pos and then the node against the file's length, which is looked
    // up once for both (the same outcome as InFile followed by NodeSound).
    template <class ReadFn> static bool ReadChecked(const CKeld &db, std::int32_t pos, DBINDEX &n, ReadFn &&read);
    // Reads and checks the common part of the leaf at pos.
    static bool ReadLeaf(CKeld &db, std::int32_t pos, DBINDEX &leaf);
    // Writes a node's common part; keeps the header's last leaf and m_node up to date.
    static void WriteCommon(CKeld &db, int keyNo, const DBINDEX &n);
    // The header's last-leaf rule for a node just written, and the invalidation of the
    // shared leaf buffer when the node written is the one it holds.
    static void NodeWritten(CKeld &db, int keyNo, const DBINDEX &n);

    // ---- node families -----------------------------------------------------------------

    enum class Family { none, boolean, shortInt, integer, real, dbl, text };
    static Family FamilyOf(const CKeld &db, int keyNo);   // inline: every key step asks
    // Bytes of one key value of the family (key length + 1 for text keys; 0 for none).
    static int ValueSize(const CKeld &db, int keyNo);
    // Offset of the key array inside a node of the family.
    static int KeyArrayOffset(Family f);
    // Runs fn(node type tag) for the key's node family; false for a key that has none.
    template <class Fn> static bool WithFamily(const CKeld &db, int keyNo, Fn &&fn);

    // ---- key values of records ----------------------------------------------------------

    // One key value as the trees take it: a number in its binary form at the start of b,
    // or the key bytes of a text or multi-field key followed by zeros.
    struct KeyBytes {
        unsigned char b[KELD_MAX_KEY_LEN + 8];
        KeyBytes() { std::memset(b, 0, sizeof b); }
    };
    // Builds key keyNo's value of record (the write buffer when null, the read buffer
    // when fromReadBuf); false when the key has no value (a binary key) or its bytes
    // cannot be built.
    static bool BuildKey(CKeld &db, int keyNo, char *record, bool fromReadBuf, KeyBytes &out);
    // Whether a key value holds a float or double that is not a number.
    static bool HasNaN(const CKeld &db, int keyNo, const KeyBytes &v);

    // ---- chain records -----------------------------------------------------------------

    static bool IsChainKey(const CKeld &db, int keyNo) { return db.m_header.keyType[keyNo] == KEY_DUPLICATE; }
    // Whether the item at pos begins with the chain record tag.
    static bool HasChainTag(CKeld &db, std::int32_t pos);
    // Reads a chain record: whole, tagged, its record position inside the file.
    static bool ReadChainRecord(CKeld &db, std::int32_t pos, DBDUPKEY &d);
    static void WriteChainRecord(CKeld &db, std::int32_t pos, const DBDUPKEY &d);
    static DBDUPKEY MakeChainRecord(std::int32_t recPos, std::int32_t next, std::int32_t prev, std::int32_t last);
    // Places a chain record in a freed slot or at the end of the file, writes d there
    // and returns its position.
    static std::int32_t AllocChainRecord(CKeld &db, const DBDUPKEY &d);
    // A chain of the one record recPos; returns its head's position.
    static std::int32_t MakeSingleChain(CKeld &db, std::int32_t recPos);
    // The entry to store for a record that is alone with its value: the record itself,
    // or, when the record's own bytes begin with the chain tag, a chain of one record, so
    // that no plain entry of a key with duplicates can be mistaken for a chain.
    static std::int32_t EntryForRecord(CKeld &db, int keyNo, std::int32_t recPos);

    // Adds recPos under the leaf entry at (nodePos, slot) of key keyNo (-1: unknown key,
    // no cursor upkeep). False when the leaf or its chain is damaged.
    static bool AddToChain(CKeld &db, int keyNo, std::int32_t nodePos, int slot, std::int32_t recPos);
    // Removes record recPos from the chain or plain entry at slot of leaf; false when the
    // record is not there or the chain is damaged. The unlinked chain record goes onto
    // the free list; removed holds its copy with its former links.
    static bool RemoveFromEntry(CKeld &db, int keyNo, DBINDEX &leaf, int slot, std::int32_t recPos,
                                DBDUPKEY &removed);

    // ---- cursors ---------------------------------------------------------------------------

    // The landing rule: the cursor of keyNo stands on slot of leaf (whose entry is 0 or
    // more), on the first record of a chain going forward or its last going backward; the
    // file is left at the record. False, with the cursor unchanged, when the chain is damaged.
    static bool Land(CKeld &db, int keyNo, const DBINDEX &leaf, int slot, bool forward);
    // Skips removed entries from slot in the given direction, reading neighbouring leaves
    // with readLeaf(pos, leaf) (a neighbour must link back); true when slot ends on an
    // entry of 0 or more.
    template <class ReadLeafFn>
    static bool SkipRemoved(CKeld &db, DBINDEX &leaf, int &slot, bool forward, ReadLeafFn &&readLeaf);
    static void ClearChainCopy(DBDUPKEY &d);
    // A chain step of keyNo's cursor to the record at link (forward along next): it must
    // link back to the record the cursor stands on, when that record's position is known.
    static bool StepInChain(CKeld &db, int keyNo, std::int32_t link, bool forward);

    // Cursor upkeep while a tree changes (live cursors and those kept by SavePosition):
    // an entry inserted at slot of leaf moves the entries from slot on one place up;
    static void CursorsAfterInsert(CKeld &db, int keyNo, std::int32_t leaf, int slot);
    // a split moves the entries from firstMoved on of left into right, from slot 0;
    static void CursorsAfterSplit(CKeld &db, int keyNo, std::int32_t left, std::int32_t right, int firstMoved);
    // a plain entry that became a chain: cursors on it now stand on the chain's head;
    static void CursorsAfterChainMade(CKeld &db, int keyNo, std::int32_t leaf, int slot, const DBDUPKEY &head,
                                      std::int32_t headPos);
    // a chain that grew at its end: cursors on its former last record step on to it.
    static void CursorsAfterChainGrew(CKeld &db, int keyNo, std::int32_t leaf, int slot, std::int32_t oldLastRec,
                                      std::int32_t newPos);
    // The current record left key keyNo at (leaf, slot): when keyNo is the current key, its
    // cursor keeps that place, and in a chain the removed record's former links (removed),
    // so the walk goes on from there and an Update puts the record back where it was.
    static void CursorAfterRemoval(CKeld &db, int keyNo, std::int32_t leaf, int slot, const DBDUPKEY &removed);
    // Another process changed the table (the catch-up read its header afresh): the leaf the
    // steps reuse is read again, each chain copy takes the links its chain record has now (or,
    // when that record no longer holds the cursor's record, is dropped: the next step leaves
    // the chain), and a current record the buffers do not hold yet that the cursor's entry no
    // longer names is no current record; one they hold is checked before a call acts on it
    // (Change::StillThere). A blob read under way is not gone on with (GetChunk).
    static void CursorsAfterCatchUp(CKeld &db);

    // ---- the typed families behind the private SearchIndex, InsertIndex, DeleteIndex ----

    template <class Node, class V>
    static int SearchTyped(CKeld &db, int keyNo, V value, int &slot, bool &found, int &entry, Node *node,
                           bool raiseMax, bool *beyondLast);
    template <class Node, class V>
    static void InsertTyped(CKeld &db, int keyNo, V value, int recPos, int nodePos, int slot);
    template <class Node> static bool FamilyIs(const CKeld &db, int keyNo);
    template <class V> static KeyBytes BytesOf(V value);
    static KeyBytes TextBytesOf(const char *value, int width);

    // ---- removal of the current record from one key -------------------------------------

    // Removes the current record (m_recPos[m_nCurKey]) from key keyNo, whose value is v:
    // the entry is found by searching the value, and a chain is walked to the record.
    static bool RemoveCurrent(CKeld &db, int keyNo, const KeyBytes &v);
    // The same with the key value taken from the read buffer (the record being removed).
    static bool RemoveCurrentFromReadBuf(CKeld &db, int keyNo);
};

// ---- template members ---------------------------------------------------------------------

template <class Fn> bool CKeld::Index::WithFamily(const CKeld &db, int keyNo, Fn &&fn)
{
    switch (FamilyOf(db, keyNo)) {
    case Family::boolean: fn(static_cast<DBINDEX_BOOL *>(nullptr)); return true;
    case Family::shortInt: fn(static_cast<DBINDEX_SHORT *>(nullptr)); return true;
    case Family::integer: fn(static_cast<DBINDEX_INT *>(nullptr)); return true;
    case Family::real: fn(static_cast<DBINDEX_FLOAT *>(nullptr)); return true;
    case Family::dbl: fn(static_cast<DBINDEX_DOUBLE *>(nullptr)); return true;
    case Family::text: fn(static_cast<DBINDEX_CHAR *>(nullptr)); return true;
    case Family::none: break;
    }
    return false;
}

inline CKeld::Index::Family CKeld::Index::FamilyOf(const CKeld &db, int keyNo)
{
    const DBHEADER &h = db.m_header;
    if (keyNo < 0 || keyNo >= h.keyCount || keyNo >= KELD_MAX_KEYS)
        return Family::none;
    if (h.keyPartCount[keyNo] >= 0)
        return Family::text;
    const int field = h.keyField[keyNo][0];
    if (field < 0 || field >= h.fieldCount)
        return Family::none;
    switch (h.fieldType[field]) {
    case FIELD_BOOL: return Family::boolean;
    case FIELD_SHORT: return Family::shortInt;
    case FIELD_INT:
    case FIELD_AUTOINC: return Family::integer;
    case FIELD_FLOAT: return Family::real;
    case FIELD_DOUBLE: return Family::dbl;
    case FIELD_STRING: return Family::text;
    default: return Family::none;
    }
}

template <class ReadFn>
bool CKeld::Index::ReadChecked(const CKeld &db, std::int32_t pos, DBINDEX &n, ReadFn &&read)
{
    std::int64_t length = keld::io::KnownLength(db.m_file);
    if (!InFile(length, pos)) {
        const std::int64_t fresh = keld::io::FreshLength(db.m_file);
        if (fresh == length || !InFile(fresh, pos))
            return false;
        length = fresh;
    }
    if (!read())
        return false;
    if (NodeSound(length, n, pos))
        return true;
    const std::int64_t fresh = keld::io::FreshLength(db.m_file);
    return fresh != length && NodeSound(fresh, n, pos);
}

template <class ReadLeafFn>
bool CKeld::Index::SkipRemoved(CKeld &db, DBINDEX &leaf, int &slot, bool forward, ReadLeafFn &&readLeaf)
{
    // The bound on the leaves visited asks the system for the file's length, so it is
    // taken at the first step to another leaf only.
    std::int64_t leavesLeft = -1;
    bool bounded = false;
    auto anotherLeaf = [&] {
        if (!bounded) {
            leavesLeft = MaxNodes(db);
            bounded = true;
        }
        return --leavesLeft >= 0;
    };
    while (slot >= 0 && slot < leaf.count && leaf.entry[slot] < 0) {
        if (forward) {
            if (slot < leaf.count - 1) {
                ++slot;
                continue;
            }
            const std::int32_t from = leaf.self;
            if (leaf.next < 0 || !anotherLeaf() || !readLeaf(leaf.next, leaf) || leaf.prev != from)
                return false;
            slot = 0;
        } else {
            if (slot > 0) {
                --slot;
                continue;
            }
            const std::int32_t from = leaf.self;
            if (leaf.prev < 0 || !anotherLeaf() || !readLeaf(leaf.prev, leaf) || leaf.next != from)
                return false;
            slot = leaf.count - 1;
        }
    }
    return slot >= 0 && slot < leaf.count && leaf.entry[slot] >= 0;
}
