// Key cursors: one per key, standing on a leaf entry and, for a duplicate chain, on one of
// its records. The moves walk the leaves in key order, a chain from its first record
// forward and from its last record backward, and leave the file at the record reached.

#include <string>

#include "index_internal.h"
#include "sharing.h"

using namespace keld;

// Moves, saves and repairs a table's per-key cursors, each held as a leaf position, a slot, a
// record position and a copy of the current chain record. A public Get call checks the key, has a
// Seek call move the cursor, then reads the record; the Seek runs First or Next inside a Reading
// wrapper. Both finish in Land, except that a step inside a chain finishes in StepInChain. Next
// works in the shared leaf buffer m_node, whose self is -1 while it holds no usable leaf. Code
// that changes a tree calls the Cursor upkeep functions so that live and saved cursors keep
// matching their entries.
struct CKeld::Index::Walk {
    // An open table with keys and keyNo one of them.
    static bool KeyUsable(const CKeld &db, int keyNo)
    {
        // The key count comes from the file's header, so the number is also held below
        // KELD_MAX_KEYS, the bound used for the per-key cursor arrays.
        return db.m_bOpen && db.m_bIndexReady && keyNo >= 0 && keyNo < db.m_header.keyCount && keyNo < KELD_MAX_KEYS;
    }
    // Reads a leaf into the shared leaf buffer m_node; on failure the buffer is invalid.
    static bool ReadShared(CKeld &db, std::int32_t pos)
    {
        db.m_stepKeysPos = -1;
        if (ReadLeaf(db, pos, db.m_node))
            return true;
        // With self at -1, Next's reuse test fails and the leaf is read again instead of a
        // half-filled buffer being used.
        db.m_node.self = -1;
        return false;
    }
    // Starts at slot 0 of the key's first leaf, or at the last slot of its last leaf when going
    // backward. The leaf is read into a local, so m_node and the old cursor stay as they were if
    // nothing is found.
    static bool First(CKeld &db, int keyNo, bool forward)
    {
        if (!KeyUsable(db, keyNo))
            return false;
        DBINDEX leaf;
        if (!ReadLeaf(db, forward ? db.m_header.firstLeaf[keyNo] : db.m_header.lastLeaf[keyNo], leaf))
            return false;
        int slot = forward ? 0 : leaf.count - 1;
        auto read = [&db](std::int32_t pos, DBINDEX &l) { return ReadLeaf(db, pos, l); };
        return SkipRemoved(db, leaf, slot, forward, read) && Land(db, keyNo, leaf, slot, forward);
    }
    // One step from the cursor: within its chain, else to the neighbouring entry.
    static bool Next(CKeld &db, int keyNo, bool forward)
    {
        if (!KeyUsable(db, keyNo) || db.m_nodePos[keyNo] < 0)
            return false;
        DBDUPKEY &copy = db.m_dupRec[keyNo];
        // The links come from the copy, not the file. After a removal the copy still holds the
        // removed record's links, so a step goes on to its former neighbour.
        const std::int32_t link = forward ? copy.next : copy.prev;
        if (IsChainKey(db, keyNo) && copy.recPos >= 0 && link >= 0)
            return StepInChain(db, keyNo, link, forward);
        // The buffer serves only when this key was the last one moved and the buffer holds the
        // very leaf the cursor stands on; otherwise the leaf is read again.
        const bool reuse = keyNo == db.m_nCurKey && db.m_node.self >= 0 && db.m_node.self == db.m_nodePos[keyNo];
        if (!reuse && !ReadShared(db, db.m_nodePos[keyNo]))
            return false;
        DBINDEX &leaf = db.m_node;
        int slot = db.m_nodeSlot[keyNo] + (forward ? 1 : -1);
        // Kept before the next read, because leaf refers to m_node and ReadShared overwrites it.
        const std::int32_t from = leaf.self;
        // With 5 entries and the cursor on slot 4, a forward step gives slot 5, past the last, so
        // the walk goes on at slot 0 of the next leaf. That leaf must link back to the one just
        // left, or the step fails.
        if (forward && slot > leaf.count - 1 && leaf.next >= 0) {
            if (!ReadShared(db, leaf.next) || leaf.prev != from)
                return false;
            slot = 0;
        } else if (!forward && slot < 0 && leaf.prev >= 0) {
            if (!ReadShared(db, leaf.prev) || leaf.next != from)
                return false;
            slot = leaf.count - 1;
        }
        // No neighbouring leaf on that side: the walk has ended. The cursor itself is written only
        // on landing, so it still stands on the last entry reached.
        if (slot < 0 || slot > leaf.count - 1)
            return false;
        // The leaf argument is ignored because the leaf being walked is m_node itself, which
        // ReadShared fills.
        auto read = [&db](std::int32_t pos, DBINDEX &) { return ReadShared(db, pos); };
        return SkipRemoved(db, leaf, slot, forward, read) && Land(db, keyNo, leaf, slot, forward);
    }
    // Key number of a name: the name stripped of white space at both ends, compared with
    // the stripped key names without regard to case.
    static int KeyByName(const CKeld &db, const char *name)
    {
        if (name == nullptr)
            return -1;
        const std::string stripped(text::Trim(name));
        return db.GetKeyNo(stripped.c_str());
    }
    static bool ReadRecord(CKeld &db, void *record, int length) { return db.SetRecBuff(record, length, false); }
    static bool HasRecords(CKeld &db, int keyNo) { return KeyUsable(db, keyNo) && db.m_header.recordCount >= 1; }
    // Calls fn(leaf position, slot, chain copy) for the live and the kept cursor of a key.
    template <class Fn> static void ForEachCursor(CKeld &db, int keyNo, Fn &&fn)
    {
        // Chain positions are not passed: a saved cursor keeps none, and RestorePosition finds its
        // place in the chain again.
        fn(db.m_nodePos[keyNo], db.m_nodeSlot[keyNo], db.m_dupRec[keyNo]);
        fn(db.m_savedNodePos[keyNo], db.m_savedSlot[keyNo], db.m_savedDupRec[keyNo]);
    }
};

// ---- landing -----------------------------------------------------------------------------------

bool CKeld::Index::StepInChain(CKeld &db, int keyNo, std::int32_t link, bool forward)
{
    DBDUPKEY d;
    // The record reached must link back to the one being left. A position of -1, as after a
    // removal, has nothing to compare with, so the check is skipped.
    const std::int32_t from = db.m_dupPos[keyNo];
    if (!ReadChainRecord(db, link, d) || (from >= 0 && (forward ? d.prev : d.next) != from))
        return false;
    db.m_dupRec[keyNo] = d;
    db.m_dupPos[keyNo] = link;
    db.m_recPos[keyNo] = d.recPos;
    db.m_nCurKey = keyNo;
    db.m_file.Seek(d.recPos, CFile::begin);
    return true;
}

// Puts the key's cursor on a leaf entry and makes the key current. Every chain read comes before
// the first cursor write, so a failed read leaves the old cursor whole.
bool CKeld::Index::Land(CKeld &db, int keyNo, const DBINDEX &leaf, int slot, bool forward)
{
    const std::int32_t e = leaf.entry[slot];
    std::int32_t recPos = e;
    std::int32_t copyPos = db.m_dupPos[keyNo];
    DBDUPKEY copy = db.m_dupRec[keyNo];
    if (IsChainKey(db, keyNo)) {
        ClearChainCopy(copy);
        copyPos = -1;
        if (HasChainTag(db, e)) {
            DBDUPKEY head;
            if (!ReadChainRecord(db, e, head))
                return false;
            copy = head;
            copyPos = e;
            // A backward move enters a chain at its end: for a chain A, B, C it lands on C, while
            // a forward move lands on A. A head that names itself as last is already the record
            // wanted.
            if (!forward && head.last >= 0 && head.last != e) {
                if (!ReadChainRecord(db, head.last, copy))
                    return false;
                copyPos = head.last;
            }
            recPos = copy.recPos;
        }
    }
    db.m_nodePos[keyNo] = leaf.self;
    db.m_nodeSlot[keyNo] = slot;
    db.m_recPos[keyNo] = recPos;
    db.m_dupRec[keyNo] = copy;
    db.m_dupPos[keyNo] = copyPos;
    db.m_nCurKey = keyNo;
    db.m_file.Seek(recPos, CFile::begin);
    return true;
}

// ---- cursor upkeep while a tree changes ----------------------------------------------------

void CKeld::Index::CursorAfterRemoval(CKeld &db, int keyNo, std::int32_t leaf, int slot, const DBDUPKEY &removed)
{
    // Only the current key's cursor is moved to the removed entry's slot, so that the next step
    // starts from there; other keys' cursors stay where they were.
    if (keyNo != db.m_nCurKey || db.m_bByPosition)
        return;
    db.m_nodePos[keyNo] = leaf;
    db.m_nodeSlot[keyNo] = slot;
    db.m_dupRec[keyNo] = removed;
    db.m_dupPos[keyNo] = -1;   // unlinked: its neighbours no longer link back to it
}

// Entries from slot on have shifted up by one, and cursors on them follow: after an insert at slot
// 2, a cursor on 2 moves to 3 and one on 1 stays.
void CKeld::Index::CursorsAfterInsert(CKeld &db, int keyNo, std::int32_t leaf, int slot)
{
    if (keyNo < 0 || keyNo >= KELD_MAX_KEYS)
        return;
    Index::Walk::ForEachCursor(db, keyNo, [&](int &pos, int &s, DBDUPKEY &) {
        if (pos == leaf && s >= slot)
            ++s;
    });
}

// Entries from firstMoved on now live in the right leaf, renumbered from 0: with firstMoved 5, a
// cursor on slot 7 of the left leaf goes to slot 2 of the right one.
void CKeld::Index::CursorsAfterSplit(CKeld &db, int keyNo, std::int32_t left, std::int32_t right, int firstMoved)
{
    if (keyNo < 0 || keyNo >= KELD_MAX_KEYS)
        return;
    Index::Walk::ForEachCursor(db, keyNo, [&](int &pos, int &s, DBDUPKEY &) {
        if (pos == left && s >= firstMoved) {
            pos = right;
            s -= firstMoved;
        }
    });
}

// A plain entry has become the head of a chain, so cursors on it take a copy of the head; without
// its links they would step over the records that follow in the chain.
void CKeld::Index::CursorsAfterChainMade(CKeld &db, int keyNo, std::int32_t leaf, int slot, const DBDUPKEY &head,
                                         std::int32_t headPos)
{
    if (keyNo < 0 || keyNo >= KELD_MAX_KEYS)
        return;
    // Must come before the loop below, which gives the copy its tag and would make this test fail.
    if (db.m_nodePos[keyNo] == leaf && db.m_nodeSlot[keyNo] == slot && !fmt::HasDupTag(db.m_dupRec[keyNo]))
        db.m_dupPos[keyNo] = headPos;
    Index::Walk::ForEachCursor(db, keyNo, [&](int &pos, int &s, DBDUPKEY &copy) {
        if (pos == leaf && s == slot && !fmt::HasDupTag(copy))
            copy = head;
    });
    // A live cursor without a record (its record was removed) keeps no chain copy.
    if (db.m_nodePos[keyNo] == leaf && db.m_nodeSlot[keyNo] == slot && db.m_recPos[keyNo] != head.recPos &&
        db.m_dupRec[keyNo].recPos == head.recPos) {
        ClearChainCopy(db.m_dupRec[keyNo]);
        db.m_dupPos[keyNo] = -1;
    }
}

// A cursor on the former last record has a copy that ends the chain. Giving it the new link lets
// the next forward step reach the added record instead of leaving for the next entry.
void CKeld::Index::CursorsAfterChainGrew(CKeld &db, int keyNo, std::int32_t leaf, int slot, std::int32_t oldLastRec,
                                  std::int32_t newPos)
{
    if (keyNo < 0 || keyNo >= KELD_MAX_KEYS)
        return;
    Index::Walk::ForEachCursor(db, keyNo, [&](int &pos, int &s, DBDUPKEY &copy) {
        if (pos == leaf && s == slot && fmt::HasDupTag(copy) && copy.recPos == oldLastRec && copy.next < 0)
            copy.next = newPos;
    });
}

// Brings the live cursors back in line with a file that may have changed underneath them: the leaf
// buffer is dropped, the current record is marked for checking, and each chain copy is renewed or
// cleared.
void CKeld::Index::CursorsAfterCatchUp(CKeld &db)
{
    db.m_node.self = -1;
    db.m_bRecCheck = true;
    if (db.m_blobRead.field >= 0)
        db.m_blobRead.caughtUp = true;   // its blob may have been replaced in the same places
    for (int k = 0; k < db.m_header.keyCount && k < KELD_MAX_KEYS; ++k) {
        DBDUPKEY &copy = db.m_dupRec[k];
        if (!fmt::HasDupTag(copy))
            continue;
        DBDUPKEY now;
        // The chain record must still name the same data record; its links are then taken as they
        // are now. Otherwise the place may belong to something else, and the copy is dropped.
        if (db.m_dupPos[k] >= 0 && ReadChainRecord(db, db.m_dupPos[k], now) && now.recPos == copy.recPos) {
            copy = now;
        } else {
            ClearChainCopy(copy);
            db.m_dupPos[k] = -1;
        }
    }
    const int k = db.m_nCurKey;
    if (!db.m_bRecStale || db.m_bByPosition || !db.HasCurrentRecord())
        return;
    // A chain copy that survived the loop above has just been confirmed in the file. For a plain
    // entry, the leaf slot must still name the record.
    bool held = fmt::HasDupTag(db.m_dupRec[k]) && db.m_dupRec[k].recPos == db.m_recPos[k];
    DBINDEX leaf;
    const int slot = db.m_nodeSlot[k];
    if (!held && ReadLeaf(db, db.m_nodePos[k], leaf) && slot >= 0 && slot < leaf.count)
        held = leaf.entry[slot] == db.m_recPos[k];
    // Only the record position is dropped. The leaf and slot stay, so a later step can still go on
    // from there.
    if (!held)
        db.m_recPos[k] = -1;
}

// ---- the moves ---------------------------------------------------------------------------------

// Every public move first catches up with other processes' changes (Reading, sharing.h).
bool CKeld::SeekFirst(int keyNo)
{
    return Reading::Retrying(*this, [&] { return Index::Walk::First(*this, keyNo, true); });
}
bool CKeld::SeekLast(int keyNo)
{
    return Reading::Retrying(*this, [&] { return Index::Walk::First(*this, keyNo, false); });
}
bool CKeld::SeekNext(int keyNo)
{
    return Reading::Stepping(*this, keyNo, [&] { return Index::Walk::Next(*this, keyNo, true); });
}
bool CKeld::SeekPrev(int keyNo)
{
    return Reading::Stepping(*this, keyNo, [&] { return Index::Walk::Next(*this, keyNo, false); });
}

bool CKeld::GetFirst(int keyNo, void *record, int length)
{
    // The seek lands on the record and the read then loads that record, so the order matters. The
    // record-by-record copy passes a null record and length 0, and takes the values through the
    // field getters.
    return Reading::Retrying(*this, [&] {
        return Index::Walk::HasRecords(*this, keyNo) && m_header.firstLeaf[keyNo] >= 0 && SeekFirst(keyNo) &&
               Index::Walk::ReadRecord(*this, record, length);
    });
}
bool CKeld::GetLast(int keyNo, void *record, int length)
{
    return Reading::Retrying(*this, [&] {
        return Index::Walk::HasRecords(*this, keyNo) && m_header.lastLeaf[keyNo] >= 0 && SeekLast(keyNo) &&
               Index::Walk::ReadRecord(*this, record, length);
    });
}
bool CKeld::GetNext(int keyNo, void *record, int length)
{
    return Reading::Stepping(*this, keyNo, [&] {
        // A step needs a cursor set by an earlier landing on this key; without one the call fails
        // rather than starting at the first record.
        return Index::Walk::HasRecords(*this, keyNo) && m_nodePos[keyNo] >= 0 && SeekNext(keyNo) &&
               Index::Walk::ReadRecord(*this, record, length);
    });
}
bool CKeld::GetPrev(int keyNo, void *record, int length)
{
    return Reading::Stepping(*this, keyNo, [&] {
        return Index::Walk::HasRecords(*this, keyNo) && m_nodePos[keyNo] >= 0 && SeekPrev(keyNo) &&
               Index::Walk::ReadRecord(*this, record, length);
    });
}

bool CKeld::GetFirst(char const *keyName, void *record, int length)
{
    // A null name gives -1, which ends the call before any cursor is touched.
    const int k = Index::Walk::KeyByName(*this, keyName);
    return k >= 0 && GetFirst(k, record, length);
}
bool CKeld::GetLast(char const *keyName, void *record, int length)
{
    const int k = Index::Walk::KeyByName(*this, keyName);
    return k >= 0 && GetLast(k, record, length);
}
bool CKeld::GetNext(char const *keyName, void *record, int length)
{
    const int k = Index::Walk::KeyByName(*this, keyName);
    return k >= 0 && GetNext(k, record, length);
}
bool CKeld::GetPrev(char const *keyName, void *record, int length)
{
    const int k = Index::Walk::KeyByName(*this, keyName);
    return k >= 0 && GetPrev(k, record, length);
}

// ---- direct positioning ------------------------------------------------------------------------

void CKeld::SetCurRec(int recPos)
{
    if (!m_bOpen)
        return;
    Reading::Retrying(*this, [&] {
        // A position outside the file is refused before anything is set, so the earlier cursor
        // stays.
        if (m_header.keyCount < 1 || !Index::InFile(*this, recPos))
            return false;
        m_recPos[0] = recPos;
        m_nCurKey = 0;
        // Clears the chain state, so a following step on key 0 does not follow links of the former
        // record. Key 0's leaf and slot are not moved, and such a step starts from them.
        m_dupRec[0].recPos = -1;
        m_file.Seek(recPos, CFile::begin);
        SetRecBuff(nullptr, 0, true);
        return true;
    });
}

// Gives -1 for a key number out of range, and also when the key's cursor has no record, as after a
// delete.
int CKeld::GetCurRec(int keyNo) const
{
    return keyNo >= 0 && keyNo < KELD_MAX_KEYS ? m_recPos[keyNo] : -1;
}

// Keeps one position per key, so a second save replaces the first. The record position is not
// kept; RestorePosition takes it from the leaf entry or the chain.
bool CKeld::SavePosition(int keyNo)
{
    if (!Index::Walk::KeyUsable(*this, keyNo))
        return false;
    m_savedDupRec[keyNo] = m_dupRec[keyNo];
    m_savedNodePos[keyNo] = m_nodePos[keyNo];
    m_savedSlot[keyNo] = m_nodeSlot[keyNo];
    return true;
}

bool CKeld::RestorePosition(int keyNo)
{
    if (!Index::Walk::KeyUsable(*this, keyNo))
        return false;
    m_nodeSlot[keyNo] = m_savedSlot[keyNo];
    m_nodePos[keyNo] = m_savedNodePos[keyNo];
    if (m_nodePos[keyNo] < 0 || !Index::Walk::ReadShared(*this, m_nodePos[keyNo]))
        return false;
    const int slot = m_nodeSlot[keyNo];
    // The slot may have gone, or its entry may be the -1 a removal leaves; neither names a record
    // to stand on.
    if (slot < 0 || slot >= m_node.count || m_node.entry[slot] < 0)
        return false;
    const std::int32_t e = m_node.entry[slot];
    if (!Index::IsChainKey(*this, keyNo) || !Index::HasChainTag(*this, e))
        return Index::Land(*this, keyNo, m_node, slot, true);

    // A chain: stand on the kept record when it is still in the chain (with its links as
    // they are now), else on the chain's first record.
    const DBDUPKEY &kept = m_savedDupRec[keyNo];
    DBDUPKEY d;
    std::int32_t pos = e;
    // The count bounds the walk, so a chain whose links form a loop still ends. A saved copy
    // without a chain tag skips the walk and goes to the chain's first record.
    for (std::int64_t left = Index::MaxChainRecords(*this); fmt::HasDupTag(kept) && pos >= 0 && left >= 0; --left) {
        if (!Index::ReadChainRecord(*this, pos, d))
            break;
        if (d.recPos == kept.recPos) {
            m_nodePos[keyNo] = m_node.self;
            m_recPos[keyNo] = d.recPos;
            m_dupRec[keyNo] = d;
            m_dupPos[keyNo] = pos;
            m_nCurKey = keyNo;
            m_file.Seek(d.recPos, CFile::begin);
            return true;
        }
        pos = d.next;
    }
    return Index::Land(*this, keyNo, m_node, slot, true);
}
