// Update: the current record is replaced by the record being built (the write buffer, or
// the caller's record). The new record is checked against every key first (a unique key
// may hold the value only under this very record), so a refused update changes nothing:
// the record keeps its place, its autoinc number and its blobs. Then the old record
// leaves every key, the new one is inserted in updating mode (it keeps the autoinc
// number and goes back to its place in its duplicate chains), and only then are the
// blobs it no longer refers to freed.

#include <algorithm>
#include <cstring>
#include <string>

#include "delete_internal.h"
#include "internal/records.h"
#include "sharing.h"

using namespace keld;

namespace {

const char kErrNoKey[] = "key not found";
const char kErrNoCursor[] = "current key invalid";
const char kErrDuplicate[] = "the key is unduplicated";
const char kErrNotANumber[] = "key value is not a number";
const char kErrDamaged[] = "index file damaged!";
const char kErrTooLong[] = "record too long";

} // namespace

void CKeld::Change::ForgetAppends(CKeld &db)
{
    db.m_nChunkSize = 0;
    db.m_nChunkField = -1;
    std::memset(db.m_bChunkTouched, 0, sizeof db.m_bChunkTouched);
}

namespace {

// Bytes the record image takes in the file: the record length, or its trimmed form's
// length (below 2 when it has none).
int StoredLength(const std::vector<char> &image, const DBHEADER &header, int recLen)
{
    if (header.storageMode != fmt::kStorageTrimmed)
        return recLen;
    thread_local std::vector<unsigned char> stored;
    stored.assign(image.size() + rec::kTrimExtra, 0);
    return rec::EncodeTrimmed(header, reinterpret_cast<const unsigned char *>(image.data()), recLen, stored.data(),
                              static_cast<int>(stored.size()));
}

} // namespace

bool CKeld::Change::Acceptable(CKeld &db, const std::vector<char> &image, Held *held)
{
    char *rec = const_cast<char *>(image.data());
    const std::int32_t recPos = db.m_recPos[db.m_nCurKey];
    for (int k = 0; k < db.m_header.keyCount && k < KELD_MAX_KEYS; ++k) {
        Index::KeyBytes value;
        if (!Index::BuildKey(db, k, rec, false, value))
            continue;
        if (Index::HasNaN(db, k, value)) {
            db.m_strErrMsg = kErrNotANumber;
            return false;
        }
        // The value the key holds this record under already: its search just found it
        // there, and nothing has been written since.
        if (held[k].keyed && std::memcmp(held[k].value.b, value.b, sizeof value.b) == 0) {
            held[k].stays = true;
            continue;
        }
        const char *error = nullptr;
        Index::WithFamily(db, k, [&](auto *tag) {
            using Node = std::remove_pointer_t<decltype(tag)>;
            CKeld::Tree<Node> tree(db, k);
            typename CKeld::Tree<Node>::Place place;
            const auto status = tree.Search(CKeld::Tree<Node>::ValueOf(value), false, place, nullptr);
            if (status == CKeld::Tree<Node>::Status::damaged)
                error = kErrDamaged;
            else if (db.m_header.keyType[k] == KEY_UNIQUE && place.found && place.entry >= 0 && place.entry != recPos)
                error = kErrDuplicate;
        });
        if (error) {
            db.m_strErrMsg = error;
            return false;
        }
    }

    // A trimmed record must fit its length field. (A record whose stored bytes begin like
    // a chain record is stored as Insert stores it: keys with duplicates name it through
    // a chain of one record.)
    if (StoredLength(image, db.m_header, db.m_nRecLen) < 2) {
        db.m_strErrMsg = kErrTooLong;
        return false;
    }
    return true;
}

void CKeld::Change::FreeReplacedBlobs(CKeld &db, const std::vector<char> &old, const std::vector<char> &image)
{
    auto firstBlock = [&db](const std::vector<char> &rec, int f) {
        const int offset = db.FieldOffset(f);
        if (db.m_header.fieldType[f] != FIELD_BINARY || offset < 0)
            return -1;
        return static_cast<int>(fmt::GetI32(reinterpret_cast<const unsigned char *>(rec.data()) + offset));
    };
    const int fields = std::min<int>(db.m_header.fieldCount, KELD_MAX_FIELDS);
    for (int f = 0; f < fields; ++f) {
        const int was = firstBlock(old, f);
        if (was <= 0)
            continue;
        // A blob the new record still refers to, in any of its binary fields, stays.
        bool kept = false;
        for (int g = 0; g < fields && !kept; ++g)
            kept = firstBlock(image, g) == was;
        if (!kept)
            db.FreeBlob(was);
    }
}

bool CKeld::Update(void *record, int length)
{
    Sharing change(*this, true);
    if (!change.ok)
        return false;
    if (!m_bOpen || m_header.recordCount < 1 || !m_pWriteBuf)
        return false;
    if (m_header.keyCount < 1) {
        m_strErrMsg = kErrNoKey;
        return false;
    }
    if (m_nCurKey < 0) {
        m_strErrMsg = kErrNoCursor;
        return false;
    }
    if (!HasCurrentRecord())
        return false;
    if (record && length == 0)
        length = m_nRecLen;

    // The new record: the caller's (a shorter one zero-filled) or the write buffer.
    const std::size_t n = static_cast<std::size_t>(m_nRecLen);
    thread_local std::vector<char> image, old;   // kept per thread: an update allocates nothing
    image.assign(n, 0);
    if (record)
        std::memcpy(image.data(), record, std::min(n, static_cast<std::size_t>(std::max(length, 0))));
    else
        std::memcpy(image.data(), m_pWriteBuf.get(), n);

    Change::Held held[KELD_MAX_KEYS];
    if (!Change::StillThere(*this) || !Change::ReadCurrent(*this) || !Change::EveryKeyHolds(*this, held)) {
        Change::ForgetAppends(*this);
        return false;
    }
    old.assign(m_pReadBuf.get(), m_pReadBuf.get() + n);

    // Autoinc fields keep the record's own numbers.
    for (int f = 0; f < m_header.fieldCount && f < KELD_MAX_FIELDS; ++f) {
        const int offset = FieldOffset(f);
        if (m_header.fieldType[f] == FIELD_AUTOINC && offset >= 0)
            std::memcpy(image.data() + offset, old.data() + offset, 4);
    }
    if (!Change::Acceptable(*this, image, held)) {
        Change::ForgetAppends(*this);
        return false;
    }

    // Replace: binary fields keep the references the new record holds.
    m_bUpdating = true;
    std::memset(m_bChunkTouched, 1, sizeof m_bChunkTouched);
    Change::SamePlace same;
    same.newLength = StoredLength(image, m_header, m_nRecLen);
    bool removed = false, replaced = false;
    try {
        removed = Change::Remove(*this, true, held, &same);
        // A chain record the removal freed is mostly taken straight back by the
        // re-insertion; when it was not, its link is written below, before anything else
        // reads the file.
        if (removed)
            replaced = Change::InsertReplacing(*this, image.data(), held, &same);
    } catch (...) {
        // A file error part way: the freed chain record still gets its link if it can.
        try {
            Change::SettleFreeDup(*this);
        } catch (const CFileException &) {
        }
        throw;
    }
    if (!removed) {
        m_bUpdating = false;
        Change::SettleFreeDup(*this);
        Change::ForgetAppends(*this);
        return change.Ends(false);
    }
    Change::SettleFreeDup(*this);
    if (replaced) {
        m_bUpdating = false;
        Change::FreeReplacedBlobs(*this, old, image);
        return true;
    }
    Change::SettleSamePlace(*this, &same);

    // The insert failed after all (the file could not take the record): the old record
    // goes back as it was, with its number and its blobs.
    const std::string why = static_cast<const char *>(m_strErrMsg);
    std::memset(m_bChunkTouched, 1, sizeof m_bChunkTouched);
    Insert(const_cast<char *>(old.data()), m_nRecLen);
    m_bUpdating = false;
    m_strErrMsg = why.c_str();
    return change.Ends(false);
}
