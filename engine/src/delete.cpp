// Delete: the current record leaves every key and the file. The record is read again and
// every key must hold it before anything is changed, so a record is never half deleted
// and its space and blobs are never freed twice.

#include <cstring>

#include "delete_internal.h"
#include "sharing.h"

using namespace keld;

namespace {

const char kErrNoCursor[] = "Can't locate a record  ";
const char kErrNoKey[] = "key not found";
const char kErrGone[] = "the record was changed or deleted by another program";

} // namespace

bool CKeld::Change::Unchanged(CKeld &db)
{
    // A record the buffers do not hold was never read: the catch-up dropped it when its
    // cursor's entry no longer names it, and a call reads it afresh.
    if (db.m_bRecStale || !db.HasCurrentRecord() || !db.m_pReadBuf)
        return true;
    thread_local std::vector<char> image;   // kept per thread: a check allocates nothing
    image.resize(static_cast<std::size_t>(db.m_nRecLen));
    Held held[KELD_MAX_KEYS];
    if (!db.ReadRecordAt(db.m_recPos[db.m_nCurKey], image.data()) ||
        std::memcmp(image.data(), db.m_pReadBuf.get(), image.size()) != 0 || !EveryKeyHolds(db, held))
        return Gone(db);
    db.m_bRecCheck = false;
    return true;
}

bool CKeld::Change::Gone(CKeld &db)
{
    db.m_strErrMsg = kErrGone;
    return false;
}

bool CKeld::Change::ReadCurrent(CKeld &db)
{
    if (!db.HasCurrentRecord() || !db.m_pReadBuf)
        return false;
    const std::int32_t pos = db.m_recPos[db.m_nCurKey];
    thread_local std::vector<char> image;   // kept per thread: a read allocates nothing
    image.resize(static_cast<std::size_t>(db.m_nRecLen));
    if (!db.ReadRecordAt(pos, image.data()))
        return false;
    std::memcpy(db.m_pReadBuf.get(), image.data(), image.size());
    db.m_bRecStale = false;
    db.m_file.Seek(pos, CFile::begin);
    return true;
}

bool CKeld::Change::Holds(CKeld &db, int keyNo, Held &held)
{
    const std::int32_t recPos = db.m_recPos[db.m_nCurKey];
    bool holds = false;
    Index::WithFamily(db, keyNo, [&](auto *tag) {
        using Node = std::remove_pointer_t<decltype(tag)>;
        CKeld::Tree<Node> tree(db, keyNo);
        typename CKeld::Tree<Node>::Place place;
        if (tree.Search(CKeld::Tree<Node>::ValueOf(held.value), false, place, nullptr) != CKeld::Tree<Node>::Status::ok ||
            !place.found || place.entry < 0)
            return;
        const std::int32_t e = place.entry;
        held.leaf = place.leaf;
        held.slot = place.slot;
        held.entry = e;
        held.beyond = place.beyond;
        if (!Index::IsChainKey(db, keyNo) || !Index::HasChainTag(db, e)) {
            holds = e == recPos;
            return;
        }
        // Walk the chain from its head, its back links checked on the way.
        std::int32_t pos = e, before = -1;
        DBDUPKEY d;
        for (std::int64_t left = Index::MaxChainRecords(db); left >= 0; --left) {
            if (!Index::ReadChainRecord(db, pos, d) || d.prev != before)
                return;
            if (d.recPos == recPos) {
                // Its removal relinks the record after it too: that one must be sound.
                DBDUPKEY after;
                holds = d.next < 0 || (Index::ReadChainRecord(db, d.next, after) && after.prev == pos);
                held.chainPos = pos;
                held.chainBefore = before;
                held.chainRec = d;
                return;
            }
            if (d.next < 0)
                return;
            before = pos;
            pos = d.next;
        }
    });
    return holds;
}

bool CKeld::Change::EveryKeyHolds(CKeld &db, Held *held)
{
    for (int k = 0; k < db.m_header.keyCount && k < KELD_MAX_KEYS; ++k) {
        held[k] = Held();
        if (!Index::BuildKey(db, k, nullptr, true, held[k].value))
            continue;   // a key without a value holds no entry of the record
        held[k].keyed = true;
        if (!Holds(db, k, held[k]))
            return false;
    }
    return true;
}

bool CKeld::Change::RemoveFrom(CKeld &db, int keyNo, Held &held, bool unchanged)
{
    if (db.m_nCurKey < 0 || db.m_nCurKey >= KELD_MAX_KEYS)
        return false;
    const std::int32_t recPos = db.m_recPos[db.m_nCurKey];
    if (recPos < 0)
        return false;
    // Removing the record from the keys before this one changed none of this key's
    // nodes in a sound file; the leaf is read again and must still hold the entry found.
    DBINDEX leaf;
    if (!Index::ReadLeaf(db, held.leaf, leaf) || held.slot < 0 || held.slot >= leaf.count ||
        leaf.entry[held.slot] != held.entry)
        return Index::RemoveCurrent(db, keyNo, held.value);
    DBDUPKEY copy;
    if (held.stays && !Index::IsChainKey(db, keyNo) && held.entry == recPos) {
        // The entry -1 a removal writes is left to the re-insertion, which overwrites it.
        Index::ClearChainCopy(copy);
        held.deferred = true;
    } else if (unchanged && held.chainPos >= 0 ? !RemoveFromChainAt(db, keyNo, leaf, held, copy)
                                               : !Index::RemoveFromEntry(db, keyNo, leaf, held.slot, recPos, copy)) {
        return false;
    }
    held.removedThere = true;
    Index::CursorAfterRemoval(db, keyNo, leaf.self, held.slot, copy);
    return true;
}

void CKeld::Change::SettleDeferred(CKeld &db, const Held *held, int from, int to)
{
    for (int k = from; k < to && k < db.m_header.keyCount && k < KELD_MAX_KEYS; ++k) {
        DBINDEX leaf;
        if (!held[k].deferred || !Index::ReadLeaf(db, held[k].leaf, leaf) || held[k].slot < 0 ||
            held[k].slot >= leaf.count || leaf.entry[held[k].slot] != held[k].entry)
            continue;
        leaf.entry[held[k].slot] = -1;
        Index::WriteCommon(db, k, leaf);
    }
}

bool CKeld::Change::Remove(CKeld &db, bool keepBlobs, Held *held, SamePlace *same)
{
    // Until a removal writes, the file is as the check found it: a chain's record need
    // not be walked to again.
    bool unchanged = true;
    for (int k = 0; k < db.m_header.keyCount && k < KELD_MAX_KEYS; ++k) {
        if (!held[k].keyed)
            continue;
        if (!RemoveFrom(db, k, held[k], unchanged)) {
            SettleDeferred(db, held, 0, k);
            return false;
        }
        unchanged = unchanged && held[k].deferred;
    }
    --db.m_header.recordCount;
    db.m_bDirty = true;
    db.m_node.self = -1;

    // The record's space goes onto the deleted-record list; its blobs are freed unless
    // the write buffer refers to each of them as the read buffer does.
    bool touched[KELD_MAX_FIELDS];
    std::memcpy(touched, db.m_bChunkTouched, sizeof touched);
    thread_local std::vector<char> writeBuf;   // kept per thread
    if (keepBlobs) {
        writeBuf.assign(db.m_pWriteBuf.get(), db.m_pWriteBuf.get() + db.m_nRecLen);
        std::memcpy(db.m_pWriteBuf.get(), db.m_pReadBuf.get(), static_cast<std::size_t>(db.m_nRecLen));
        std::memset(db.m_bChunkTouched, 1, sizeof db.m_bChunkTouched);
    } else {
        std::memset(db.m_bChunkTouched, 0, sizeof db.m_bChunkTouched);
    }
    if (!(same && keepBlobs && KeepSpace(db, *same)))
        db.InsertDeleteList(false);
    std::memcpy(db.m_bChunkTouched, touched, sizeof touched);
    if (keepBlobs)
        std::memcpy(db.m_pWriteBuf.get(), writeBuf.data(), writeBuf.size());
    db.m_recPos[db.m_nCurKey] = -1;
    return true;
}

bool CKeld::Delete()
{
    Sharing change(*this, true);
    if (!change.ok)
        return false;
    if (!m_bOpen || m_header.recordCount < 1)
        return false;
    if (m_nCurKey < 0) {
        m_strErrMsg = kErrNoCursor;
        return false;
    }
    if (m_header.keyCount < 1) {
        m_strErrMsg = kErrNoKey;
        return false;
    }
    Change::Held held[KELD_MAX_KEYS];
    if (!HasCurrentRecord() || !Change::StillThere(*this) || !Change::ReadCurrent(*this) ||
        !Change::EveryKeyHolds(*this, held))
        return false;
    return change.Ends(Change::Remove(*this, false, held));
}
