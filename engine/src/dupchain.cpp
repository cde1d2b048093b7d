// Duplicate-key chains: the records that share one value of a key with duplicates, as a
// doubly linked list of 24-byte chain records in the order the records were added. The
// leaf entry names the chain's head, whose last field names the chain's last record.

#include "delete_internal.h"
#include "index_internal.h"

using namespace keld;

struct CKeld::Index::Chain {
    static std::int32_t Place(CKeld &db);
    static bool FindLast(CKeld &db, std::int32_t headPos, const DBDUPKEY &head, std::int32_t &lastPos, DBDUPKEY &last);
    static bool SetHeadLast(CKeld &db, std::int32_t headPos, std::int32_t last);
    static bool SetLink(CKeld &db, std::int32_t pos, bool next, std::int32_t value);
    template <class Fn> static bool Edit(CKeld &db, std::int32_t pos, Fn &&change);
    static bool LinkAtEnd(CKeld &db, std::int32_t headPos, DBDUPKEY head, std::int32_t lastPos, DBDUPKEY last,
                          std::int32_t newPos);
    static bool Make(CKeld &db, int keyNo, DBINDEX &leaf, int slot, std::int32_t recPos);
    static bool Append(CKeld &db, int keyNo, const DBINDEX &leaf, int slot, std::int32_t recPos);
    static bool PutBack(CKeld &db, int keyNo, DBINDEX &leaf, int slot, std::int32_t recPos);
    static void Free(CKeld &db, int keyNo, const DBINDEX &leaf, int slot, const DBDUPKEY &d);
    static bool Remove(CKeld &db, int keyNo, DBINDEX &leaf, int slot, std::int32_t recPos, DBDUPKEY &removed,
                       const CKeld::Change::Held *found);
};

// Reserves a chain record's place: a freed chain record or the end of the file; -1 when
// the file has no room left. The caller writes the record there before it reserves another.
std::int32_t CKeld::Index::Chain::Place(CKeld &db)
{
    if (!db.SeekDeleteList(true, -1))
        return -1;
    return static_cast<std::int32_t>(db.m_file.GetPosition());
}

DBDUPKEY CKeld::Index::MakeChainRecord(std::int32_t recPos, std::int32_t next, std::int32_t prev, std::int32_t last)
{
    DBDUPKEY d;
    std::memset(&d, 0, sizeof d);
    std::memcpy(d.tag, fmt::kDupTag, sizeof fmt::kDupTag);
    d.recPos = recPos;
    d.next = next;
    d.prev = prev;
    d.last = last;
    return d;
}

void CKeld::Index::ClearChainCopy(DBDUPKEY &d)
{
    std::memset(&d, 0, sizeof d);
    d.recPos = d.next = d.prev = d.last = -1;
}

bool CKeld::Index::HasChainTag(CKeld &db, std::int32_t pos)
{
    unsigned char tag[fmt::kDupTagCompare];
    if (!InFile(db, pos))
        return false;
    Change::SettleFreeDup(db, pos, sizeof tag);
    db.m_file.Seek(pos, CFile::begin);
    return db.m_file.Read(tag, sizeof tag) == sizeof tag && fmt::HasDupTag(tag);
}

bool CKeld::Index::ReadChainRecord(CKeld &db, std::int32_t pos, DBDUPKEY &d)
{
    Change::SettleFreeDup(db, pos, fmt::kDupKeySize);
    if (!InFile(db, pos) || fmt::ReadDupKey(db.m_file, pos, d) != static_cast<unsigned>(fmt::kDupKeySize))
        return false;
    return fmt::HasDupTag(d) && io::WithLength(db.m_file, [&](std::int64_t length) {
               auto link = [&](std::int32_t p) { return p == -1 || InFile(length, p); };
               return InFile(length, d.recPos) && link(d.next) && link(d.prev);
           });
}

void CKeld::Index::WriteChainRecord(CKeld &db, std::int32_t pos, const DBDUPKEY &d)
{
    Change::SettleFreeDup(db, pos, fmt::kDupKeySize);
    fmt::WriteDupKey(db.m_file, pos, d);
}

std::int32_t CKeld::Index::AllocChainRecord(CKeld &db, const DBDUPKEY &d)
{
    const std::int32_t pos = Chain::Place(db);
    if (pos >= 0)
        WriteChainRecord(db, pos, d);
    return pos;
}

std::int32_t CKeld::Index::MakeSingleChain(CKeld &db, std::int32_t recPos)
{
    const std::int32_t pos = Chain::Place(db);
    if (pos >= 0)
        WriteChainRecord(db, pos, MakeChainRecord(recPos, -1, -1, pos));
    return pos;
}

std::int32_t CKeld::Index::EntryForRecord(CKeld &db, int keyNo, std::int32_t recPos)
{
    if (keyNo >= 0 && IsChainKey(db, keyNo) && HasChainTag(db, recPos))
        return MakeSingleChain(db, recPos);   // -1 when the file is full
    return recPos;
}

// The chain's last record: the one the head names when it really ends the chain, else
// the end found by walking from the head.
bool CKeld::Index::Chain::FindLast(CKeld &db, std::int32_t headPos, const DBDUPKEY &head, std::int32_t &lastPos, DBDUPKEY &last)
{
    if (head.last == headPos && head.next < 0) {
        lastPos = headPos;
        last = head;
        return true;
    }
    if (head.last >= 0 && head.last != headPos && Index::ReadChainRecord(db, head.last, last) && last.next < 0 &&
        last.prev >= 0) {
        lastPos = head.last;
        return true;
    }
    lastPos = headPos;
    last = head;
    for (std::int64_t left = Index::MaxChainRecords(db); last.next >= 0; --left) {
        if (left < 0)
            return false;
        lastPos = last.next;
        if (!Index::ReadChainRecord(db, lastPos, last))
            return false;
    }
    return true;
}

// Sets the last field of the chain head at headPos.
bool CKeld::Index::Chain::SetHeadLast(CKeld &db, std::int32_t headPos, std::int32_t last)
{
    DBDUPKEY head;
    if (!Index::ReadChainRecord(db, headPos, head))
        return false;
    head.last = last;
    Index::WriteChainRecord(db, headPos, head);
    return true;
}

bool CKeld::Index::Chain::SetLink(CKeld &db, std::int32_t pos, bool next, std::int32_t value)
{
    return Edit(db, pos, [&](DBDUPKEY &d) { (next ? d.next : d.prev) = value; });
}

// Reads the chain record at pos, applies change to it and writes it back: one write for
// what would otherwise be several changes of one record written one after the other.
template <class Fn> bool CKeld::Index::Chain::Edit(CKeld &db, std::int32_t pos, Fn &&change)
{
    DBDUPKEY d;
    if (!Index::ReadChainRecord(db, pos, d))
        return false;
    change(d);
    Index::WriteChainRecord(db, pos, d);
    return true;
}

// Links the record just written at newPos after the chain's last record and names it as
// the chain's last in the head. head and last are the records as read before newPos was
// written; unless that write reached into their bytes (a free list pointing into the
// chain) they still hold what the file holds, and are changed and written without being
// read again (once when the last record is the head). Otherwise both are read afresh.
bool CKeld::Index::Chain::LinkAtEnd(CKeld &db, std::int32_t headPos, DBDUPKEY head, std::int32_t lastPos,
                                    DBDUPKEY last, std::int32_t newPos)
{
    auto overlap = [](std::int32_t a, std::int32_t b) {
        return static_cast<std::int64_t>(a) - b < fmt::kDupKeySize && static_cast<std::int64_t>(b) - a < fmt::kDupKeySize;
    };
    if (overlap(newPos, headPos) || overlap(newPos, lastPos) || (lastPos != headPos && overlap(lastPos, headPos)))
        return SetLink(db, lastPos, true, newPos) && SetHeadLast(db, headPos, newPos);
    if (lastPos == headPos) {
        head.next = head.last = newPos;
        Index::WriteChainRecord(db, headPos, head);
        return true;
    }
    last.next = newPos;
    Index::WriteChainRecord(db, lastPos, last);
    head.last = newPos;
    Index::WriteChainRecord(db, headPos, head);
    return true;
}

// A plain entry (one record so far) becomes a chain of that record and recPos.
bool CKeld::Index::Chain::Make(CKeld &db, int keyNo, DBINDEX &leaf, int slot, std::int32_t recPos)
{
    const std::int32_t first = leaf.entry[slot];
    DBDUPKEY head = Index::MakeChainRecord(first, -1, -1, -1);
    const std::int32_t headPos = Index::AllocChainRecord(db, head);
    const std::int32_t newPos = headPos < 0 ? -1 : Chain::Place(db);
    if (newPos < 0)
        return false;
    Index::WriteChainRecord(db, newPos, Index::MakeChainRecord(recPos, -1, headPos, newPos));
    head.next = head.last = newPos;
    Index::WriteChainRecord(db, headPos, head);
    leaf.entry[slot] = headPos;
    Index::WriteCommon(db, keyNo, leaf);
    Index::CursorsAfterChainMade(db, keyNo, leaf.self, slot, head, headPos);
    return true;
}

// recPos joins the chain at entry slot of leaf at its end.
bool CKeld::Index::Chain::Append(CKeld &db, int keyNo, const DBINDEX &leaf, int slot, std::int32_t recPos)
{
    const std::int32_t headPos = leaf.entry[slot];
    DBDUPKEY head, last;
    std::int32_t lastPos;
    if (!Index::ReadChainRecord(db, headPos, head) || head.prev >= 0 || !FindLast(db, headPos, head, lastPos, last))
        return false;
    const std::int32_t newPos = Chain::Place(db);
    if (newPos < 0)
        return false;
    Index::WriteChainRecord(db, newPos, Index::MakeChainRecord(recPos, -1, lastPos, newPos));
    if (!LinkAtEnd(db, headPos, head, lastPos, last, newPos))
        return false;
    Index::CursorsAfterChainGrew(db, keyNo, leaf.self, slot, last.recPos, newPos);
    return true;
}

// During an Update the record goes back to the place in its chain that its removal left:
// the cursor's copy of the removed chain record still holds its former next and prev.
// False when that place is no longer in the chain (the caller then appends).
bool CKeld::Index::Chain::PutBack(CKeld &db, int keyNo, DBINDEX &leaf, int slot, std::int32_t recPos)
{
    const DBDUPKEY copy = db.m_dupRec[keyNo];
    const std::int32_t headPos = leaf.entry[slot];
    DBDUPKEY head;
    if (!Index::ReadChainRecord(db, headPos, head))
        return false;
    DBDUPKEY placed = Index::MakeChainRecord(recPos, copy.next, -1, copy.last);
    if (copy.next < 0) {
        DBDUPKEY last;
        std::int32_t lastPos;
        if (!FindLast(db, headPos, head, lastPos, last))
            return false;
        placed.prev = lastPos;
        const std::int32_t newPos = Index::AllocChainRecord(db, placed);
        if (newPos < 0 || !LinkAtEnd(db, headPos, head, lastPos, last, newPos))
            return false;
        db.m_dupPos[keyNo] = newPos;
    } else {
        // Walk to the record that followed the removed one.
        std::int32_t pos = headPos;
        DBDUPKEY s = head;
        for (std::int64_t left = Index::MaxChainRecords(db); pos != copy.next; --left) {
            if (left < 0 || s.next < 0)
                return false;
            pos = s.next;
            if (!Index::ReadChainRecord(db, pos, s))
                return false;
        }
        placed.prev = s.prev;
        placed.last = s.last;
        const std::int32_t newPos = Index::AllocChainRecord(db, placed);
        if (newPos < 0)
            return false;
        db.m_dupPos[keyNo] = newPos;
        s.prev = newPos;
        Index::WriteChainRecord(db, pos, s);
        if (placed.prev < 0) {
            leaf.entry[slot] = newPos;
            Index::WriteCommon(db, keyNo, leaf);
        } else if (!SetLink(db, placed.prev, true, newPos)) {
            return false;
        }
    }
    db.m_dupRec[keyNo] = placed;
    return true;
}

// Puts the chain record at pos (in the chain at slot of leaf, copy d) onto the free list
// of chain records through the cursor of keyNo, as the free list expects, before it is
// unlinked; the cursor and the current key are left as they were.
void CKeld::Index::Chain::Free(CKeld &db, int keyNo, const DBINDEX &leaf, int slot, const DBDUPKEY &d)
{
    const int curKey = db.m_nCurKey;
    const int nodePos = db.m_nodePos[keyNo], nodeSlot = db.m_nodeSlot[keyNo];
    const DBDUPKEY copy = db.m_dupRec[keyNo];
    db.m_nCurKey = keyNo;
    db.m_nodePos[keyNo] = leaf.self;
    db.m_nodeSlot[keyNo] = slot;
    db.m_dupRec[keyNo] = d;
    db.InsertDeleteList(true);
    db.m_nCurKey = curKey;
    db.m_nodePos[keyNo] = nodePos;
    db.m_nodeSlot[keyNo] = nodeSlot;
    db.m_dupRec[keyNo] = copy;
}

bool CKeld::Index::AddToChain(CKeld &db, int keyNo, std::int32_t nodePos, int slot, std::int32_t recPos)
{
    DBINDEX leaf;
    if (!ReadLeaf(db, nodePos, leaf) || slot < 0 || slot >= leaf.count)
        return false;
    const std::int32_t e = leaf.entry[slot];
    if (e < 0) {
        const std::int32_t entry = EntryForRecord(db, keyNo, recPos);
        if (entry < 0)
            return false;
        leaf.entry[slot] = entry;
        WriteCommon(db, keyNo, leaf);
        return true;
    }
    if (keyNo >= 0 && !IsChainKey(db, keyNo))
        return false;   // a unique key holds the value already
    if (!HasChainTag(db, e))
        return Chain::Make(db, keyNo, leaf, slot, recPos);
    const bool updating = keyNo >= 0 && db.m_bUpdating && keyNo == db.m_nCurKey && !db.m_bByPosition &&
                          db.m_nodePos[keyNo] == nodePos && db.m_nodeSlot[keyNo] == slot &&
                          db.m_dupRec[keyNo].recPos >= 0 && fmt::HasDupTag(db.m_dupRec[keyNo]);
    if (updating && Chain::PutBack(db, keyNo, leaf, slot, recPos))
        return true;
    return Chain::Append(db, keyNo, leaf, slot, recPos);
}

bool CKeld::Index::RemoveFromEntry(CKeld &db, int keyNo, DBINDEX &leaf, int slot, std::int32_t recPos, DBDUPKEY &removed)
{
    return Chain::Remove(db, keyNo, leaf, slot, recPos, removed, nullptr);
}

bool CKeld::Change::RemoveFromChainAt(CKeld &db, int keyNo, DBINDEX &leaf, const Held &held, DBDUPKEY &removed)
{
    return Index::Chain::Remove(db, keyNo, leaf, held.slot, db.m_recPos[db.m_nCurKey], removed, &held);
}

// RemoveFromEntry's work; found, when given, holds where the check's walk over the same
// unchanged chain found the record, and stands for the walk.
bool CKeld::Index::Chain::Remove(CKeld &db, int keyNo, DBINDEX &leaf, int slot, std::int32_t recPos, DBDUPKEY &removed,
                                 const CKeld::Change::Held *found)
{
    ClearChainCopy(removed);
    if (slot < 0 || slot >= leaf.count)
        return false;
    const std::int32_t e = leaf.entry[slot];
    if (e < 0)
        return false;
    if (!IsChainKey(db, keyNo) || !HasChainTag(db, e)) {
        if (e != recPos)
            return false;
        leaf.entry[slot] = -1;
        WriteCommon(db, keyNo, leaf);
        return true;
    }

    // Walk from the head to the record, checking the back links on the way.
    std::int32_t pos = e, before = -1;
    DBDUPKEY d;
    if (found && found->chainPos >= 0 && found->entry == e && found->chainRec.recPos == recPos) {
        pos = found->chainPos;
        d = found->chainRec;
    } else {
        for (std::int64_t left = MaxChainRecords(db);; --left) {
            if (left < 0 || !ReadChainRecord(db, pos, d) || d.prev != before)
                return false;
            if (d.recPos == recPos)
                break;
            if (d.next < 0)
                return false;
            before = pos;
            pos = d.next;
        }
    }

    Chain::Free(db, keyNo, leaf, slot, d);
    // Two changes of one record are made in one write: the head's successor becoming the
    // head (no previous record, and the chain's last), or the head ending the chain.
    if (d.prev < 0 && d.next >= 0) {
        if (!Chain::Edit(db, d.next, [&](DBDUPKEY &n) {
                n.prev = -1;
                n.last = d.last;
            }))
            return false;
        leaf.entry[slot] = d.next;
        WriteCommon(db, keyNo, leaf);
        removed = d;
        return true;
    }
    if (d.prev >= 0 && d.next < 0 && d.prev == e) {
        if (!Chain::Edit(db, e, [&](DBDUPKEY &h) {
                h.last = d.prev;
                h.next = -1;
            }))
            return false;
        removed = d;
        return true;
    }
    if (d.next >= 0) {
        if (!Chain::SetLink(db, d.next, false, d.prev))
            return false;
    } else if (d.prev >= 0 && !Chain::SetHeadLast(db, e, d.prev)) {
        return false;
    }
    if (d.prev >= 0) {
        if (!Chain::SetLink(db, d.prev, true, d.next))
            return false;
    } else {
        if (d.next >= 0 && !Chain::SetHeadLast(db, d.next, d.last))
            return false;
        leaf.entry[slot] = d.next >= 0 ? d.next : -1;
        WriteCommon(db, keyNo, leaf);
    }
    removed = d;
    return true;
}

// ---- the private members ----------------------------------------------------------------------

void CKeld::InsertDupIndex(int nodePos, int slot, int recPos)
{
    // The key is the current key when its cursor stands on this entry (the updating form
    // needs it); otherwise the record simply joins the chain.
    const int k = m_nCurKey;
    const bool onEntry = k >= 0 && k < KELD_MAX_KEYS && m_nodePos[k] == nodePos && m_nodeSlot[k] == slot;
    Index::AddToChain(*this, onEntry ? k : -1, nodePos, slot, recPos);
}

bool CKeld::DeleteDupIndex(int keyNo, DBINDEX *node, int slot)
{
    if (keyNo < 0 || keyNo >= m_header.keyCount || keyNo >= KELD_MAX_KEYS || !Index::IsChainKey(*this, keyNo))
        return false;
    if (m_nCurKey < 0 || m_nCurKey >= KELD_MAX_KEYS)
        return false;
    DBDUPKEY removed;
    if (node)
        return Index::RemoveFromEntry(*this, keyNo, *node, slot, m_recPos[m_nCurKey], removed);
    if (keyNo != m_nCurKey || m_dupRec[keyNo].recPos < 0)
        return false;
    DBINDEX leaf;
    if (!Index::ReadLeaf(*this, m_nodePos[keyNo], leaf) ||
        !Index::RemoveFromEntry(*this, keyNo, leaf, m_nodeSlot[keyNo], m_recPos[keyNo], removed))
        return false;
    m_dupRec[keyNo] = removed;
    m_dupPos[keyNo] = -1;
    return true;
}
