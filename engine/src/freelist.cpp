// Free space: the deleted-record list and the free chain-record list, both last-in
// first-out with their heads in the header. Every position taken from a list is checked
// before it is reused (past the header, the whole item inside the file); a bad link ends
// the list there, and the new item then goes to the end of the file.

#include <algorithm>

#include "delete_internal.h"
#include "fileio.h"
#include "format.h"
#include "internal/records.h"

using namespace keld;

namespace {

constexpr int kLinkAfterLength = 2;   // a trimmed free record: int16 capacity, then the link
constexpr int kTrimmedFreeMin = 6;    // room for the capacity and the link
constexpr int kTrimmedWalk = 3;       // the first-fit search looks at three free records

} // namespace

bool CKeld::SeekEndFor(std::int64_t size)
{
    const auto end = static_cast<std::int64_t>(m_file.SeekToEnd());
    return end + size <= rec::kMaxFileEnd;
}

// ---- freeing -----------------------------------------------------------------------

bool CKeld::InsertDeleteList(bool chainRecord)
{
    if (!m_bOpen || m_nCurKey < 0 || m_nCurKey >= KELD_MAX_KEYS)
        return false;
    const int k = m_nCurKey;

    if (chainRecord) {
        // The chain record at which the cursor stands: the next of the record before it,
        // or the leaf entry when it is the chain's head.
        Change::SettleFreeDup(*this);
        std::int32_t pos = -1;
        if (m_dupRec[k].prev >= 0) {
            DBDUPKEY before{};
            if (!ItemInFile(m_dupRec[k].prev, fmt::kDupKeySize) ||
                fmt::ReadDupKey(m_file, m_dupRec[k].prev, before) != fmt::kDupKeySize)
                return false;
            pos = before.next;
        } else {
            DBINDEX leaf{};
            if (m_nodeSlot[k] < 0 || m_nodeSlot[k] >= KELD_NODE_SLOTS || !ItemInFile(m_nodePos[k], fmt::node::kCommonSize) ||
                fmt::ReadNodeCommon(m_file, m_nodePos[k], leaf) != fmt::node::kCommonSize)
                return false;
            pos = leaf.entry[m_nodeSlot[k]];
        }
        if (!ItemInFile(pos, fmt::kDupKeySize))
            return false;
        // An Update leaves the link unwritten for now: its re-insertion takes the record
        // straight back as the list's head and writes it whole (see SeekDeleteList).
        if (m_bUpdating) {
            m_freeDupPending = pos;
            m_freeDupPendingLink = m_header.freeDupHead;
        } else {
            fmt::WriteI32At(m_file, pos, m_header.freeDupHead);
        }
        m_header.freeDupHead = pos;
        m_bDirty = true;
        return true;
    }

    const std::int32_t p = m_recPos[k];
    if (!ItemInFile(p, 1)) {
        m_recPos[k] = -1;
        return false;
    }
    Change::SettleFreeDup(*this, p, std::max(m_nRecLen, kTrimmedFreeMin));
    // Blobs of the record: freed unless an update keeps the same reference.
    for (int i = 0; i < m_header.fieldCount && i < KELD_MAX_FIELDS; ++i) {
        const int offset = FieldOffset(i);
        if (offset < 0 || m_header.fieldType[i] != FIELD_BINARY || !m_pReadBuf || !m_pWriteBuf)
            continue;
        const auto *oldRef = reinterpret_cast<const unsigned char *>(m_pReadBuf.get()) + offset;
        const auto *newRef = reinterpret_cast<const unsigned char *>(m_pWriteBuf.get()) + offset;
        const std::int32_t first = fmt::GetI32(oldRef);
        const bool kept = m_bChunkTouched[i] && fmt::GetI32(oldRef) == fmt::GetI32(newRef) &&
                          fmt::GetI32(oldRef + 4) == fmt::GetI32(newRef + 4);
        if (first > 0 && !kept) {
            Change::SettleFreeDup(*this);
            FreeBlob(first);
        }
    }

    if (m_header.storageMode != fmt::kStorageTrimmed) {
        if (m_nRecLen < 4 || !ItemInFile(p, m_nRecLen)) {
            m_recPos[k] = -1;   // too small to hold a link: the space is not reused
            return false;
        }
        fmt::WriteI32At(m_file, p, m_header.deletedHead);
    } else {
        std::int16_t capacity = 0;
        if (!ItemInFile(p, kTrimmedFreeMin) || !fmt::ReadI16At(m_file, p, capacity) || capacity < kTrimmedFreeMin ||
            !ItemInFile(p, capacity)) {
            m_recPos[k] = -1;
            return false;
        }
        fmt::WriteI32At(m_file, p + kLinkAfterLength, m_header.deletedHead);
    }
    m_header.deletedHead = p;
    m_bDirty = true;
    m_recPos[k] = -1;
    return true;
}

// ---- placing -----------------------------------------------------------------------

namespace {

// A link read from a free item: kept when it may designate a further item, else -1 (the
// list ends there). Never the item itself.
std::int32_t NextOrEnd(std::int32_t link, std::int32_t self, bool inFile)
{
    return link > 0 && link != self && inFile ? link : -1;
}

} // namespace

bool CKeld::SeekDeleteList(bool chainRecord, int size)
{
    if (!m_bOpen)
        return false;

    if (chainRecord) {
        const std::int32_t head = m_header.freeDupHead;
        std::int32_t link = -1;
        if (m_freeDupPending >= 0 && head == m_freeDupPending && ItemInFile(head, fmt::kDupKeySize)) {
            // The chain record an Update freed comes straight back: the link the listing
            // would have written is the one kept, and the caller writes the whole record.
            link = m_freeDupPendingLink;
            m_freeDupPending = -1;
            m_header.freeDupHead = NextOrEnd(link, head, ItemInFile(link, fmt::kDupKeySize));
            m_bDirty = true;
            m_file.Seek(head, CFile::begin);
            return true;
        }
        Change::SettleFreeDup(*this);
        if (head < 0 || !ItemInFile(head, fmt::kDupKeySize) || !fmt::ReadI32At(m_file, head, link))
            return SeekEndFor(fmt::kDupKeySize);
        m_header.freeDupHead = NextOrEnd(link, head, ItemInFile(link, fmt::kDupKeySize));
        m_bDirty = true;
        m_file.Seek(head, CFile::begin);
        return true;
    }

    if (m_header.storageMode != fmt::kStorageTrimmed) {
        const std::int32_t head = m_header.deletedHead;
        std::int32_t link = -1;
        Change::SettleFreeDup(*this, head, m_nRecLen);
        if (head < 0 || m_nRecLen < 4 || !ItemInFile(head, m_nRecLen) || !fmt::ReadI32At(m_file, head, link))
            return SeekEndFor(m_nRecLen);
        m_header.deletedHead = NextOrEnd(link, head, ItemInFile(link, m_nRecLen));
        m_bDirty = true;
        m_file.Seek(head, CFile::begin);
        return true;
    }

    // Trimmed records: first fit among the first three free records.
    if (size < 0)
        size = m_nRecLen;
    std::int32_t before = -1, q = m_header.deletedHead;
    for (int i = 0; i < kTrimmedWalk; ++i) {
        std::int16_t capacity = 0;
        std::int32_t link = -1;
        Change::SettleFreeDup(*this, q, kTrimmedFreeMin);
        if (q <= 0 || !ItemInFile(q, kTrimmedFreeMin) || !fmt::ReadI16At(m_file, q, capacity) ||
            capacity < kTrimmedFreeMin || !ItemInFile(q, capacity) || !fmt::ReadI32At(m_file, q + kLinkAfterLength, link))
            break;   // the end of the list, or a link that designates no free record
        if (capacity >= size) {
            Change::SettleFreeDup(*this, q, capacity);   // the caller writes the record there
            const std::int32_t next = NextOrEnd(link, q, ItemInFile(link, kTrimmedFreeMin));
            if (before < 0) {
                m_header.deletedHead = next;
                m_bDirty = true;
            } else {
                fmt::WriteI32At(m_file, before + kLinkAfterLength, next);
            }
            m_file.Seek(q, CFile::begin);
            return true;
        }
        before = q;
        q = link;
    }
    return SeekEndFor(size);
}

// ---- an update's record written back into its own space --------------------------------


bool CKeld::Change::KeepSpace(CKeld &db, SamePlace &same)
{
    // The checks the listing of the space and the first fit that takes it back would make:
    // the space is listed and handed straight back when the new record fits it, and the
    // new record covers the link the listing writes into it.
    const std::int32_t p = db.m_recPos[db.m_nCurKey];
    const int mode = db.m_header.storageMode;
    Change::SettleFreeDup(db, p, std::max(db.m_nRecLen, kTrimmedFreeMin));
    if (same.newLength < 0 || (mode != fmt::kStorageFixed && mode != fmt::kStorageTrimmed))
        return false;
    if (db.m_header.storageMode != fmt::kStorageTrimmed) {
        if (db.m_nRecLen < 4 || !db.ItemInFile(p, db.m_nRecLen) || same.newLength != db.m_nRecLen)
            return false;
    } else {
        std::int16_t capacity = 0;
        if (p <= 0 || !db.ItemInFile(p, kTrimmedFreeMin) || !fmt::ReadI16At(db.m_file, p, capacity) ||
            capacity < kTrimmedFreeMin || !db.ItemInFile(p, capacity) || capacity < same.newLength ||
            same.newLength < kLinkAfterLength + 4)
            return false;
        Change::SettleFreeDup(db, p, capacity);
    }
    same.pos = p;
    return true;
}

std::int32_t CKeld::Change::TakeSpace(CKeld &db, SamePlace &same)
{
    // The list's head after the listing and the taking back: the head before, as the link
    // the listing would have written is read back.
    const std::int32_t p = same.pos;
    const std::int32_t link = db.m_header.deletedHead;
    const int size = db.m_header.storageMode == fmt::kStorageTrimmed ? kTrimmedFreeMin : db.m_nRecLen;
    db.m_header.deletedHead = NextOrEnd(link, p, db.ItemInFile(link, size));
    db.m_bDirty = true;
    db.m_file.Seek(p, CFile::begin);
    same.pos = -1;
    return p;
}

void CKeld::Change::SettleSamePlace(CKeld &db, SamePlace *same)
{
    if (!same || same->pos < 0)
        return;
    const std::int32_t p = same->pos;
    const int at = db.m_header.storageMode == fmt::kStorageTrimmed ? p + kLinkAfterLength : p;
    fmt::WriteI32At(db.m_file, at, db.m_header.deletedHead);
    db.m_header.deletedHead = p;
    db.m_bDirty = true;
    same->pos = -1;
}

// ---- an update's freed chain record taken straight back -----------------------------

void CKeld::Change::SettleFreeDup(CKeld &db, std::int64_t pos, std::int64_t size)
{
    const std::int32_t p = db.m_freeDupPending;
    if (p < 0 || pos >= static_cast<std::int64_t>(p) + 4 || pos + size <= p)
        return;
    db.m_freeDupPending = -1;
    fmt::WriteI32At(db.m_file, p, db.m_freeDupPendingLink);
}
