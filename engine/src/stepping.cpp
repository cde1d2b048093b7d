// Key-value stepping: the cursor moves of the record walks that hand back the key value
// stored in the leaf instead of reading the record. A leaf is read together with its key
// array (into the table's key-array buffers), and one leaf read serves every step inside
// it; the record itself is read only when a field is asked for.

#include "index_internal.h"
#include "sharing.h"

using namespace keld;

// Moves a key's cursor to the first, last, next or previous record and hands back the key value
// from the leaf, leaving the record unread. The public members open a read scope, then go through
// KeyStep, the comparing ones by way of CompareStep; the SeekKey members go through RawStep. Both
// routes meet in Move, which differs only in where the key array is read to. The leaf in m_node
// and the typed key buffers are shared state: m_stepKeysPos and m_stepKeysKey tell which leaf and
// key the buffers hold, and a step inside that leaf reads neither again.
struct CKeld::Index::Step {
    enum class Dir { first, last, next, prev };

    static int Width(const CKeld &db, int keyNo) { return ValueSize(db, keyNo); }

    // The checks common to every member: an open table with records, a key with a tree.
    static bool Usable(const CKeld &db, int keyNo)
    {
        // The range tests on keyNo stand before firstLeaf is indexed and FamilyOf is asked, so a
        // negative or too large number is refused before it can reach an array.
        return db.m_bOpen && db.m_bIndexReady && db.m_header.recordCount >= 1 && keyNo >= 0 &&
               keyNo < db.m_header.keyCount && keyNo < KELD_MAX_KEYS && db.m_header.firstLeaf[keyNo] >= 0 &&
               FamilyOf(db, keyNo) != Family::none;
    }
    // Usable runs first because it bounds keyNo for the m_nodePos lookup. A next or previous step
    // needs this; first and last need only Usable.
    static bool Placed(const CKeld &db, int keyNo) { return Usable(db, keyNo) && db.m_nodePos[keyNo] >= 0; }

    // The key-array buffer of the key's family exists (allocating one invalidates m_node).
    static void EnsureBuffer(CKeld &db, int keyNo)
    {
        bool fresh = false;
        auto make = [&fresh](auto &buf) {
            using T = std::remove_reference_t<decltype(buf[0])>;
            if (!buf) {
                buf = std::make_unique<T[]>(KELD_NODE_SLOTS);
                fresh = true;
            }
        };
        switch (FamilyOf(db, keyNo)) {
        case Family::boolean: make(db.m_pBoolKeys); break;
        case Family::shortInt: make(db.m_pShortKeys); break;
        case Family::integer: make(db.m_pIntKeys); break;
        case Family::real: make(db.m_pFloatKeys); break;
        case Family::dbl: make(db.m_pDoubleKeys); break;
        case Family::text:
            // Rows of the text buffer are as long as the key, so a buffer made for another key
            // cannot be reused even though it exists. The numeric buffers depend on the type alone
            // and serve every key of their family.
            if (db.m_pCharKeys[0] == nullptr || db.m_charKeysKey != keyNo) {
                db.CreateCharKeyBuff(db.m_pCharKeys, db.GetKeyLen(keyNo));
                db.m_charKeysKey = keyNo;
                fresh = true;
            }
            break;
        case Family::none: break;
        }
        // A new buffer holds no leaf's keys yet. Clearing both marks makes the next Move read the
        // leaf again rather than take the buffer as filled.
        if (fresh) {
            db.m_node.self = -1;
            db.m_stepKeysPos = -1;
        }
    }

    // Reads the key array of the leaf at pos into the key's buffer.
    static bool ReadTypedKeys(CKeld &db, int keyNo, std::int32_t pos)
    {
        const Family f = FamilyOf(db, keyNo);
        const int width = Width(db, keyNo);
        // The array is read for all KELD_NODE_SLOTS slots, however many the leaf uses, so a slot
        // number indexes the buffer directly.
        const unsigned bytes = static_cast<unsigned>(width) * KELD_NODE_SLOTS;
        db.m_file.Seek(static_cast<std::int64_t>(pos) + KeyArrayOffset(f), CFile::begin);
        // Text needs no decoding: one read starting at row 0 fills every row, which relies on the
        // rows lying one after another, each width bytes long.
        if (f == Family::text)
            return db.m_file.Read(db.m_pCharKeys[0], bytes) == bytes;
        // Sized for the widest decoded key, an 8-byte double; the narrower families fill only the
        // front of it.
        unsigned char raw[KELD_NODE_SLOTS * 8];
        if (db.m_file.Read(raw, bytes) != bytes)
            return false;
        auto decode = [&](auto *keys) { fmt::DecodeArray(raw, keys, KELD_NODE_SLOTS); };
        switch (f) {
        case Family::boolean: decode(db.m_pBoolKeys.get()); break;
        case Family::shortInt: decode(db.m_pShortKeys.get()); break;
        case Family::integer: decode(db.m_pIntKeys.get()); break;
        case Family::real: decode(db.m_pFloatKeys.get()); break;
        case Family::dbl: decode(db.m_pDoubleKeys.get()); break;
        default: return false;
        }
        return true;
    }

    // The value of slot into out (the key value's size).
    static void CopyValue(const CKeld &db, int keyNo, int slot, void *out)
    {
        const int width = Width(db, keyNo);
        switch (FamilyOf(db, keyNo)) {
        case Family::boolean: std::memcpy(out, &db.m_pBoolKeys[slot], 1); break;
        case Family::shortInt: std::memcpy(out, &db.m_pShortKeys[slot], 2); break;
        case Family::integer: std::memcpy(out, &db.m_pIntKeys[slot], 4); break;
        case Family::real: std::memcpy(out, &db.m_pFloatKeys[slot], 4); break;
        case Family::dbl: std::memcpy(out, &db.m_pDoubleKeys[slot], 8); break;
        // The full width is copied, not just the characters up to a terminator, so out must have
        // room for the whole key.
        case Family::text: std::memcpy(out, db.m_pCharKeys[slot], static_cast<std::size_t>(width)); break;
        case Family::none: break;
        }
    }

    // Reads the leaf at pos into m_node and its key array with readKeys(pos); typed tells
    // that the key array went into the table's key-array buffers, which then belong to m_node.
    template <class ReadKeys>
    static bool ReadLeafWithKeys(CKeld &db, int keyNo, std::int32_t pos, ReadKeys &readKeys, bool typed)
    {
        // Cleared before anything is read: if a read fails or throws, the buffers may be half
        // overwritten and must not pass for any leaf's keys.
        db.m_stepKeysPos = -1;
        if (!ReadLeaf(db, pos, db.m_node) || !readKeys(pos)) {
            db.m_node.self = -1;
            return false;
        }
        if (typed) {
            db.m_stepKeysPos = pos;
            db.m_stepKeysKey = keyNo;
        }
        return true;
    }

    // One move of the cursor of keyNo, reading every leaf with its key array; slot is the
    // slot reached (whose key value the stepping hands back).
    template <class ReadKeys>
    static bool Move(CKeld &db, int keyNo, Dir dir, ReadKeys &&readKeys, bool typed, int &slot)
    {
        const bool forward = dir == Dir::first || dir == Dir::next;
        // The DBINDEX argument is ignored because the leaf is read into db.m_node, which is what
        // leaf below refers to. SkipRemoved gets the same callback, so a leaf it reads brings its
        // key array along.
        auto read = [&](std::int32_t pos, DBINDEX &) { return ReadLeafWithKeys(db, keyNo, pos, readKeys, typed); };
        DBINDEX &leaf = db.m_node;
        int s;
        if (dir == Dir::first || dir == Dir::last) {
            if (!read(forward ? db.m_header.firstLeaf[keyNo] : db.m_header.lastLeaf[keyNo], leaf))
                return false;
            // With a count of 5 the last slot is 4.
            s = forward ? 0 : leaf.count - 1;
        } else {
            // The leaf is reused only if it is the one this key's cursor stands on and the typed
            // buffers hold that leaf's keys for this key. A raw step is never synced, as the
            // caller's own array has to be filled each time.
            const bool synced = typed && keyNo == db.m_nCurKey && leaf.self >= 0 && leaf.self == db.m_nodePos[keyNo] &&
                                db.m_stepKeysPos == leaf.self && db.m_stepKeysKey == keyNo;
            if (!synced && !read(db.m_nodePos[keyNo], leaf))
                return false;
            DBDUPKEY &copy = db.m_dupRec[keyNo];
            const std::int32_t link = forward ? copy.next : copy.prev;
            // Records with equal keys share one slot and are linked in a chain. While a link
            // remains in the direction of travel the step stays on the slot and returns the same
            // key value: three records at slot 3 give slot 3 three times, and only then does the
            // walk go on to slot 4.
            if (IsChainKey(db, keyNo) && copy.recPos >= 0 && link >= 0) {
                const int at = db.m_nodeSlot[keyNo];
                if (at < 0 || at >= leaf.count || !StepInChain(db, keyNo, link, forward))
                    return false;
                slot = at;
                return true;
            }
            s = db.m_nodeSlot[keyNo] + (forward ? 1 : -1);
            // Kept now because reading the neighbour overwrites leaf.
            const std::int32_t from = leaf.self;
            if (forward && s > leaf.count - 1 && leaf.next >= 0) {
                // The neighbour must link back to the leaf just left; otherwise the two disagree
                // about the order and the step fails before the cursor is landed. From slot 4 of
                // 5, s becomes 5, the next leaf is read and s restarts at 0.
                if (!read(leaf.next, leaf) || leaf.prev != from)
                    return false;
                s = 0;
            } else if (!forward && s < 0 && leaf.prev >= 0) {
                if (!read(leaf.prev, leaf) || leaf.next != from)
                    return false;
                s = leaf.count - 1;
            }
            // Reached with s outside the leaf when there is no neighbour, which is the end of the
            // walk, or when the neighbour has no slots.
            if (s < 0 || s > leaf.count - 1)
                return false;
        }
        if (!SkipRemoved(db, leaf, s, forward, read) || !Land(db, keyNo, leaf, s, forward))
            return false;
        // Taken only after both calls succeed, since skipping removed entries can change s and the
        // leaf.
        slot = s;
        return true;
    }

    // A step of the public members: the value reached is copied to out when given.
    static bool KeyStep(CKeld &db, int keyNo, Dir dir, void *out)
    {
        // Must come before Move: a buffer made here resets the marks that Move checks to decide
        // whether to read the leaf.
        EnsureBuffer(db, keyNo);
        int slot = -1;
        auto readKeys = [&db, keyNo](std::int32_t pos) { return ReadTypedKeys(db, keyNo, pos); };
        if (!Move(db, keyNo, dir, readKeys, true, slot))
            return false;
        if (out)
            CopyValue(db, keyNo, slot, out);
        // The cursor now stands on a record that has not been read, so the record held is marked
        // stale. A failed move returns earlier and leaves the flag alone.
        db.m_bRecStale = true;
        return true;
    }

    // The move of the private SeekKey members: raw key-array bytes into the caller's array.
    static bool RawStep(CKeld &db, int keyNo, Dir dir, void *keyArray, int keyArraySize, int &slot)
    {
        if (!Usable(db, keyNo) || ((dir == Dir::next || dir == Dir::prev) && db.m_nodePos[keyNo] < 0))
            return false;
        const int offset = KeyArrayOffset(FamilyOf(db, keyNo));
        auto readKeys = [&](std::int32_t pos) {
            // Without an array the move still runs and only the slot is reported.
            if (keyArray == nullptr || keyArraySize <= 0)
                return true;
            db.m_file.Seek(static_cast<std::int64_t>(pos) + offset, CFile::begin);
            return db.m_file.Read(keyArray, static_cast<unsigned>(keyArraySize)) == static_cast<unsigned>(keyArraySize);
        };
        // Passing false leaves m_stepKeysPos at -1 after the leaf is read, so a later typed step
        // reads the keys into its own buffer instead of trusting old ones.
        return Move(db, keyNo, dir, readKeys, false, slot);
    }

    // Whether value differs from the key value v by difference (see CompareKeyNext).
    static bool Differs(const CKeld &db, int keyNo, const void *value, const unsigned char *v, short difference)
    {
        switch (FamilyOf(db, keyNo)) {
        case Family::boolean: return static_cast<const unsigned char *>(value)[0] - v[0] == difference;
        case Family::shortInt: {
            std::int16_t a, b;
            std::memcpy(&a, value, 2);
            std::memcpy(&b, v, 2);
            // Widened first, so 30000 against -10000 gives 40000, which no short can equal, rather
            // than a wrapped value.
            return static_cast<std::int32_t>(a) - static_cast<std::int32_t>(b) == difference;
        }
        case Family::integer: {
            std::int32_t a, b;
            std::memcpy(&a, value, 4);
            std::memcpy(&b, v, 4);
            // Subtracting as unsigned avoids signed overflow; 5 against 7 wraps to 4294967294 and
            // converts back to -2.
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)) == difference;
        }
        case Family::real: {
            float a, b;
            std::memcpy(&a, value, 4);
            std::memcpy(&b, v, 4);
            // The match is exact: 2.5 against 1.5 matches 1, while 2.5 against 1.25 matches no
            // difference, as that is a whole number.
            return a - b == static_cast<float>(difference);
        }
        case Family::dbl: {
            double a, b;
            std::memcpy(&a, value, 8);
            std::memcpy(&b, v, 8);
            return a - b == static_cast<double>(difference);
        }
        case Family::text: {
            const auto *a = static_cast<const unsigned char *>(value);
            const int width = Width(db, keyNo);
            int c = 0;
            for (int i = 0; i < width && v[i] != 0 && c == 0; ++i)
                c = a[i] < v[i] ? -1 : (a[i] > v[i] ? 1 : 0);
            // Text yields only -1, 0 or 1, the sign of the first differing byte compared as
            // unsigned, so no other difference can match.
            return c == difference;
        }
        case Family::none: break;
        }
        return false;
    }

    // With difference given, tells whether value differs from the key reached by that much; with
    // value alone, stores the key there; with neither, just moves. The cursor has moved even when
    // the comparison comes out false.
    static bool CompareStep(CKeld &db, int keyNo, Dir dir, void *value, short *difference)
    {
        if (!Placed(db, keyNo) || (difference && !value))
            return false;
        // The key goes into a local first, because value is still needed as the left side of the
        // comparison.
        KeyBytes v;
        if (!KeyStep(db, keyNo, dir, v.b))
            return false;
        if (difference)
            return Differs(db, keyNo, value, v.b, *difference);
        if (value)
            std::memcpy(value, v.b, static_cast<std::size_t>(Width(db, keyNo)));
        return true;
    }
};

// The four SeekKey members open no Reading scope, so locking a shared table is left to their
// caller. slot is written only on success.
bool CKeld::SeekKeyFirst(int keyNo, void *keyArray, int keyArraySize, int &slot)
{
    return Index::Step::RawStep(*this, keyNo, Index::Step::Dir::first, keyArray, keyArraySize, slot);
}
bool CKeld::SeekKeyLast(int keyNo, void *keyArray, int keyArraySize, int &slot)
{
    return Index::Step::RawStep(*this, keyNo, Index::Step::Dir::last, keyArray, keyArraySize, slot);
}
bool CKeld::SeekKeyNext(int keyNo, void *keyArray, int keyArraySize, int &slot)
{
    return Index::Step::RawStep(*this, keyNo, Index::Step::Dir::next, keyArray, keyArraySize, slot);
}
bool CKeld::SeekKeyPrev(int keyNo, void *keyArray, int keyArraySize, int &slot)
{
    return Index::Step::RawStep(*this, keyNo, Index::Step::Dir::prev, keyArray, keyArraySize, slot);
}

// The lambda may run twice, once without the lock and again under it. That is harmless because the
// first leaf comes from the header, not from the cursor. Usable is inside it so that a header
// replaced by a catch-up is checked again.
bool CKeld::GetKeyFirst(int keyNo, void *keyValue)
{
    return keyValue && Reading::Retrying(*this, [&] {
               return Index::Step::Usable(*this, keyNo) &&
                      Index::Step::KeyStep(*this, keyNo, Index::Step::Dir::first, keyValue);
           });
}
bool CKeld::GetKeyLast(int keyNo, void *keyValue)
{
    return keyValue && Reading::Retrying(*this, [&] {
               return Index::Step::Usable(*this, keyNo) &&
                      Index::Step::KeyStep(*this, keyNo, Index::Step::Dir::last, keyValue);
           });
}
// A step starts from the cursor, so it is not simply repeatable; the scope covers it from start to
// end. Placed is asked after the scope opens, since catching up may change the cursors.
bool CKeld::GetKeyNext(int keyNo, void *keyValue)
{
    Reading read(*this);
    return keyValue && read.ok && Index::Step::Placed(*this, keyNo) &&
           Index::Step::KeyStep(*this, keyNo, Index::Step::Dir::next, keyValue);
}
bool CKeld::GetKeyPrev(int keyNo, void *keyValue)
{
    Reading read(*this);
    return keyValue && read.ok && Index::Step::Placed(*this, keyNo) &&
           Index::Step::KeyStep(*this, keyNo, Index::Step::Dir::prev, keyValue);
}
// The number found for the name gets its range check in Usable, as a number passed directly does.
bool CKeld::GetKeyFirst(char const *keyName, void *keyValue) { return GetKeyFirst(GetKeyNo(keyName), keyValue); }
bool CKeld::GetKeyLast(char const *keyName, void *keyValue) { return GetKeyLast(GetKeyNo(keyName), keyValue); }
bool CKeld::GetKeyNext(char const *keyName, void *keyValue) { return GetKeyNext(GetKeyNo(keyName), keyValue); }
bool CKeld::GetKeyPrev(char const *keyName, void *keyValue) { return GetKeyPrev(GetKeyNo(keyName), keyValue); }

// The scope lasts until the comparison is done. If it could not be opened, the result is false and
// the cursor is not stepped.
bool CKeld::CompareKeyNext(int keyNo, void *value, short *difference)
{
    Reading read(*this);
    return read.ok && Index::Step::CompareStep(*this, keyNo, Index::Step::Dir::next, value, difference);
}
bool CKeld::CompareKeyPrev(int keyNo, void *value, short *difference)
{
    Reading read(*this);
    return read.ok && Index::Step::CompareStep(*this, keyNo, Index::Step::Dir::prev, value, difference);
}
bool CKeld::CompareKeyNext(char const *keyName, void *value, short *difference)
{
    return CompareKeyNext(GetKeyNo(keyName), value, difference);
}
bool CKeld::CompareKeyPrev(char const *keyName, void *value, short *difference)
{
    return CompareKeyPrev(GetKeyNo(keyName), value, difference);
}
