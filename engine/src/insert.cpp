// Insert and CanInsert: a record joins the table. Every key is checked before anything is
// written (a unique key that holds the value already, a float or double key value that is
// not a number, a damaged tree), so a refused Insert leaves the file as it was; then the
// record is written into a free slot or at the end, and its value enters every key.

#include <algorithm>
#include <vector>

#include "delete_internal.h"
#include "index_tree.h"
#include "sharing.h"

using namespace keld;

namespace {

const char kErrNoKey[] = "key not found";
const char kErrDuplicate[] = "the key is unduplicated";
const char kErrDamaged[] = "index file damaged!";
const char kErrNotANumber[] = "key value is not a number";
const char kErrTooLong[] = "record too long";
const char kErrFull[] = "the file is full";

constexpr int kTrimSlack = 386;        // room of the trimmed-record buffer past the record length

// A zeroed buffer of size bytes for a record's trimmed form, kept per thread so a write
// allocates nothing; valid until the next call on the thread.
char *TrimScratch(std::size_t size)
{
    thread_local std::vector<char> buffer;
    if (buffer.size() < size)
        buffer.resize(size);
    std::fill_n(buffer.begin(), size, '\0');
    return buffer.data();
}
constexpr int kMaxTrimmedLength = 32767;

} // namespace

struct CKeld::Index::Adding {
    // Insert's work: held, when given, tells where an update's removal took the record
    // out of each key (see Change::InsertReplacing).
    static bool Add(CKeld &db, void *record, int length, const CKeld::Change::Held *held,
                    CKeld::Change::SamePlace *same = nullptr);

    // Where one key's value belongs, found by the check pass.
    struct KeyPlan {
        bool skip = true;   // the key has no value (a binary key)
        KeyBytes value;
        std::int32_t leaf = -1;
        int slot = 0;
        bool found = false;
        bool beyond = false;
        std::int32_t replaces = -1;   // the old record an update left in this plain entry
    };

    // The key that numbers an autoinc field: its own single-field key, else key 0.
    static int AutoincKey(const CKeld &db, int fieldNo)
    {
        for (int k = 0; k < db.m_header.keyCount && k < KELD_MAX_KEYS; ++k)
            if (db.m_header.keyPartCount[k] < 0 && db.m_header.keyField[k][0] == fieldNo)
                return k;
        return 0;
    }

    // One more than the autoinc value of the last live record in its key's order, 1 in an
    // empty table. The buffers, the cursor and the current key are put back afterwards.
    static std::int32_t NextAutoinc(CKeld &db, int fieldNo)
    {
        const int k = AutoincKey(db, fieldNo);
        const std::size_t n = static_cast<std::size_t>(db.m_nRecLen);
        std::vector<char> readBuf(db.m_pReadBuf.get(), db.m_pReadBuf.get() + n);
        std::vector<char> writeBuf(db.m_pWriteBuf.get(), db.m_pWriteBuf.get() + n);
        const int nodePos = db.m_nodePos[k], nodeSlot = db.m_nodeSlot[k], recPos = db.m_recPos[k];
        const DBDUPKEY dup = db.m_dupRec[k];
        const int dupPos = db.m_dupPos[k];
        const int curKey = db.m_nCurKey;
        const bool stale = db.m_bRecStale, byPosition = db.m_bByPosition;

        std::int32_t number = 1;
        std::int32_t last = 0;
        if (db.GetLast(k, nullptr, 0) && db.GetField(&last, fieldNo))
            number = static_cast<std::int32_t>(static_cast<std::uint32_t>(last) + 1u);

        std::copy(readBuf.begin(), readBuf.end(), db.m_pReadBuf.get());
        std::copy(writeBuf.begin(), writeBuf.end(), db.m_pWriteBuf.get());
        db.m_nodePos[k] = nodePos;
        db.m_nodeSlot[k] = nodeSlot;
        db.m_recPos[k] = recPos;
        db.m_dupRec[k] = dup;
        db.m_dupPos[k] = dupPos;
        db.m_nCurKey = curKey;
        db.m_bRecStale = stale;
        db.m_bByPosition = byPosition;
        return number;
    }

    // Numbers autoinc fields (outside an update) and clears binary fields that received no
    // blob for this record; then forgets the blob append state.
    static void PrepareFields(CKeld &db, char *image, void *callerRecord, int callerLength)
    {
        for (int f = 0; f < db.m_header.fieldCount; ++f) {
            const int offset = db.FieldOffset(f);
            const int type = db.m_header.fieldType[f];
            if (type == FIELD_AUTOINC && !db.m_bUpdating) {
                const std::int32_t number = NextAutoinc(db, f);
                unsigned char bytes[4];
                fmt::PutI32(bytes, number);
                std::memcpy(db.m_pWriteBuf.get() + offset, bytes, 4);
                if (image) {
                    std::memcpy(image + offset, bytes, 4);
                    if (offset + 4 <= callerLength)
                        std::memcpy(static_cast<char *>(callerRecord) + offset, bytes, 4);
                }
            } else if (type == FIELD_BINARY && !db.m_bChunkTouched[f]) {
                std::memset(db.m_pWriteBuf.get() + offset, 0, 8);
            }
        }
        db.m_nChunkSize = 0;
        db.m_nChunkField = -1;
        std::memset(db.m_bChunkTouched, 0, sizeof db.m_bChunkTouched);
    }

    // Searches one key's value; the error text when it cannot be inserted.
    static const char *Plan(CKeld &db, int k, char *record, KeyPlan &plan)
    {
        plan = KeyPlan();
        if (!BuildKey(db, k, record, false, plan.value))
            return nullptr;
        plan.skip = false;
        if (HasNaN(db, k, plan.value))
            return kErrNotANumber;
        const char *error = nullptr;
        WithFamily(db, k, [&](auto *tag) {
            using Node = std::remove_pointer_t<decltype(tag)>;
            CKeld::Tree<Node> tree(db, k);
            typename CKeld::Tree<Node>::Place place;
            const auto status = tree.Search(CKeld::Tree<Node>::ValueOf(plan.value), false, place, nullptr);
            if (status == CKeld::Tree<Node>::Status::damaged) {
                error = kErrDamaged;
                return;
            }
            plan.leaf = place.leaf;
            plan.slot = place.slot;
            plan.found = place.found;
            plan.beyond = place.beyond;
            if (place.found && place.entry >= 0 && db.m_header.keyType[k] == KEY_UNIQUE)
                error = kErrDuplicate;
        });
        return error;
    }

    // An update's key whose value stays: the plan is the slot the record's removal left
    // (found, its entry no longer naming the record), as a search would find it again.
    // False when the value changed or the removal did not happen at that slot.
    static bool Kept(CKeld &db, int k, char *record, const CKeld::Change::Held &held, KeyPlan &plan)
    {
        if (!held.keyed || !held.removedThere)
            return false;
        KeyPlan kept;
        if (!BuildKey(db, k, record, false, kept.value) || std::memcmp(kept.value.b, held.value.b, sizeof kept.value.b) != 0)
            return false;
        kept.skip = false;
        kept.leaf = held.leaf;
        kept.slot = held.slot;
        kept.found = true;
        kept.beyond = held.beyond;
        if (held.deferred)
            kept.replaces = held.entry;
        plan = kept;
        return true;
    }

    // Checks every key; false with the error text set when one refuses the record. held,
    // when given, tells where an update's removal took the record out of each key.
    static bool PlanAll(CKeld &db, char *record, KeyPlan *plans, const CKeld::Change::Held *held = nullptr)
    {
        for (int k = 0; k < db.m_header.keyCount && k < KELD_MAX_KEYS; ++k) {
            if (held && Kept(db, k, record, held[k], plans[k]))
                continue;
            if (const char *error = Plan(db, k, record, plans[k])) {
                db.m_strErrMsg = error;
                return false;
            }
        }
        return true;
    }

    // Whether the file holds at the leaf's place exactly the bytes its write would put
    // there; the file then stands right after them, as after the write.
    static bool SameInFile(CKeld &db, const DBINDEX &leaf)
    {
        unsigned char encoded[fmt::node::kCommonSize], held[fmt::node::kCommonSize];
        fmt::EncodeNodeCommon(leaf, encoded);
        return fmt::ReadItem(db.m_file, leaf.self, held, sizeof held) == sizeof held &&
               std::memcmp(encoded, held, sizeof held) == 0;
    }

    // Enters the record at recPos into key k as planned.
    static bool Enter(CKeld &db, int k, KeyPlan &plan, std::int32_t recPos)
    {
        if (plan.replaces >= 0) {
            // The entry still names the old record (see Change::Held::deferred).
            DBINDEX leaf;
            if (!ReadLeaf(db, plan.leaf, leaf) || plan.slot < 0 || plan.slot >= leaf.count ||
                leaf.entry[plan.slot] != plan.replaces)
                return false;
            const std::int32_t entry = EntryForRecord(db, k, recPos);
            if (entry < 0)
                return false;
            leaf.entry[plan.slot] = entry;
            // The record back at its old place leaves the entry as it was: the leaf's
            // bytes are then written only where they differ from the file's.
            if (entry == plan.replaces && SameInFile(db, leaf))
                NodeWritten(db, k, leaf);
            else
                WriteCommon(db, k, leaf);
            return true;
        }
        if (plan.found)
            return AddToChain(db, k, plan.leaf, plan.slot, recPos);
        bool ok = false;
        WithFamily(db, k, [&](auto *tag) {
            using Node = std::remove_pointer_t<decltype(tag)>;
            CKeld::Tree<Node> tree(db, k);
            const auto value = CKeld::Tree<Node>::ValueOf(plan.value);
            if (plan.beyond) {
                typename CKeld::Tree<Node>::Place place;
                if (tree.Search(value, true, place, nullptr) != CKeld::Tree<Node>::Status::ok)
                    return;
                plan.leaf = place.leaf;
                plan.slot = place.slot;
            }
            const std::int32_t entry = EntryForRecord(db, k, recPos);
            ok = entry >= 0 && tree.Insert(value, entry, plan.leaf, plan.slot);
        });
        return ok;
    }

    // Writes the record (image, or the write buffer when null) where the deleted-record
    // list or the end of the file puts it; -1 (nothing written) when its trimmed form is
    // too long or the file has no room for it.
    static std::int32_t WriteRecord(CKeld &db, const char *image, CKeld::Change::SamePlace *same)
    {
        const std::size_t n = static_cast<std::size_t>(db.m_nRecLen);
        // An update's new record goes into the old one's space when Remove kept it.
        auto place = [&](int length, int size) {
            if (same && same->pos >= 0) {
                if (length == same->newLength)
                    return CKeld::Change::TakeSpace(db, *same) >= 0;
                CKeld::Change::SettleSamePlace(db, same);
            }
            return db.SeekDeleteList(false, size);
        };
        if (db.m_header.storageMode == fmt::kStorageFixed) {
            if (!place(db.m_nRecLen, -1))
                return -1;
            const auto pos = static_cast<std::int32_t>(db.m_file.GetPosition());
            db.m_file.Write(image ? image : db.m_pWriteBuf.get(), static_cast<unsigned>(n));
            return pos;
        }
        if (image)
            std::memcpy(db.m_pWriteBuf.get(), image, n);
        char *const trimmed = TrimScratch(n + kTrimSlack);
        const int length = db.TrimRecBuff(trimmed);
        if (length < 2 || length > kMaxTrimmedLength) {
            CKeld::Change::SettleSamePlace(db, same);
            return -1;
        }
        if (!place(length, length))
            return -1;
        const auto pos = static_cast<std::int32_t>(db.m_file.GetPosition());
        db.m_file.Write(trimmed, static_cast<unsigned>(length));
        return pos;
    }

    // Whether the trimmed form of the record would fit its int16 length.
    static bool TrimmedFits(CKeld &db, const char *image)
    {
        if (db.m_header.storageMode == fmt::kStorageFixed)
            return true;
        const std::size_t n = static_cast<std::size_t>(db.m_nRecLen);
        thread_local std::vector<char> keep;
        keep.assign(db.m_pWriteBuf.get(), db.m_pWriteBuf.get() + n);
        if (image)
            std::memcpy(db.m_pWriteBuf.get(), image, n);
        char *const trimmed = TrimScratch(n + kTrimSlack);
        const int length = db.TrimRecBuff(trimmed);
        std::copy(keep.begin(), keep.end(), db.m_pWriteBuf.get());
        return length >= 2 && length <= kMaxTrimmedLength;
    }
};

bool CKeld::Insert(void *record, int length)
{
    Sharing change(*this, true);
    return change.ok && change.Ends(Index::Adding::Add(*this, record, length, nullptr));
}

bool CKeld::Change::InsertReplacing(CKeld &db, char *image, const Held *held, SamePlace *same)
{
    return Index::Adding::Add(db, image, db.m_nRecLen, held, same);
}

bool CKeld::Index::Adding::Add(CKeld &db, void *record, int length, const CKeld::Change::Held *held,
                               CKeld::Change::SamePlace *same)
{
    if (!db.m_bOpen || !db.m_pWriteBuf)
        return false;

    // A caller's record is taken as a whole record image (a shorter one is zero-filled).
    thread_local std::vector<char> image;   // kept per thread: an insert allocates nothing
    if (record) {
        if (length <= 0)
            length = db.m_nRecLen;
        image.assign(static_cast<std::size_t>(db.m_nRecLen), 0);
        std::memcpy(image.data(), record, static_cast<std::size_t>(std::min(length, db.m_nRecLen)));
    }
    char *rec = record ? image.data() : nullptr;

    PrepareFields(db, rec, record, length);
    if (db.m_header.keyCount < 1) {
        db.m_strErrMsg = kErrNoKey;
        return false;
    }
    // An update's deferred removals are completed for the keys this insert does not enter.
    auto settle = [&](int from) {
        if (held)
            CKeld::Change::SettleDeferred(db, held, from, KELD_MAX_KEYS);
        CKeld::Change::SettleSamePlace(db, same);
    };
    // Kept per thread: each plan the insert uses is filled afresh by PlanAll.
    thread_local KeyPlan plans[KELD_MAX_KEYS];
    if (!PlanAll(db, rec, plans, held)) {
        settle(0);
        return false;
    }
    if (!TrimmedFits(db, rec)) {
        settle(0);
        db.m_strErrMsg = kErrTooLong;
        return false;
    }

    db.m_node.self = -1;
    const std::int32_t pos = WriteRecord(db, rec, same);
    if (pos < 0) {
        settle(0);
        db.m_strErrMsg = kErrFull;
        return false;
    }
    bool entered = true;
    int k = 0;
    for (; entered && k < db.m_header.keyCount && k < KELD_MAX_KEYS; ++k)
        entered = plans[k].skip || Enter(db, k, plans[k], pos);
    if (!entered)
        settle(k - 1);

    ++db.m_header.recordCount;
    db.m_bDirty = true;
    db.m_node.self = -1;
    std::memset(db.m_pWriteBuf.get(), 0, static_cast<std::size_t>(db.m_nRecLen));
    if (!entered) {
        db.m_strErrMsg = kErrDamaged;
        return false;
    }
    return true;
}

bool CKeld::CanInsert()
{
    if (!m_bOpen || !m_pWriteBuf)
        return false;
    if (m_header.keyCount < 1) {
        m_strErrMsg = kErrNoKey;
        return false;
    }
    Index::Adding::KeyPlan plans[KELD_MAX_KEYS];
    return Index::Adding::PlanAll(*this, nullptr, plans);
}
