// The seeks by comparison operator: GetEqual, GetGreaterEqual, GetGreater, GetLessEqual
// and GetLess, by key number and by key name. Each takes the value in the key's layout,
// calls the typed member of the key's type and reads the record it lands on.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "seek_internal.h"
#include "sharing.h"

using namespace keld;

namespace {

// Turns an untyped key value into the type of the key, moves the cursor with the matching typed
// seek and reads the record found there. The public members only choose the operator: the ones
// taking a name look up its number in ByName, and both kinds end in ByNumber. Values are copied
// out with memcpy because the caller's pointer may be unaligned, for instance when it points into
// a packed record.
template <class T> T ValueAt(const void *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

bool CKeld::Seeking::ByNumber(CKeld &db, int keyNo, void *keyValue, void *record, int length, Op op)
{
    if (!db.m_bOpen)
        return false;
    // Length 0 stands for the full record length. Any other wrong length is refused only by
    // SetRecBuff, after the cursor has landed.
    if (record && length == 0)
        length = db.m_nRecLen;
    if (keyNo < 0 || keyNo > db.GetKeyNum() - 1 || db.m_header.recordCount < 1 || !keyValue)
        return false;

    bool landed = false;
    const int keyLen = db.GetKeyLen(keyNo);
    switch (Index::FamilyOf(db, keyNo)) {
    case Index::Family::boolean:
        // Read as a byte and compared with 0, since a bool holding anything but 0 or 1 is not
        // valid: a byte of 2 counts as true.
        landed = CallTyped<DBINDEX_BOOL>(db, keyNo, ValueAt<unsigned char>(keyValue) != 0, op);
        break;
    case Index::Family::shortInt:
        landed = CallTyped<DBINDEX_SHORT>(db, keyNo, ValueAt<short>(keyValue), op);
        break;
    case Index::Family::integer:
        landed = CallTyped<DBINDEX_INT>(db, keyNo, ValueAt<int>(keyValue), op);
        break;
    case Index::Family::real:
        landed = CallTyped<DBINDEX_FLOAT>(db, keyNo, ValueAt<float>(keyValue), op);
        break;
    case Index::Family::dbl:
        landed = CallTyped<DBINDEX_DOUBLE>(db, keyNo, ValueAt<double>(keyValue), op);
        break;
    case Index::Family::text: {
        // Keeps the copies below inside value, whose extra byte stays zero and ends even a key of
        // full length.
        if (keyLen < 1 || keyLen > KELD_MAX_KEY_LEN)
            break;
        char value[KELD_MAX_KEY_LEN + 1] = {};
        const bool single = db.m_header.keyPartCount[keyNo] < 0;
        if (single) {
            // A text: only its first key-length characters take part; a longer text can
            // equal no key.
            const auto *text = static_cast<const char *>(keyValue);
            // Scanning one character past the key length is enough to tell a longer text from one
            // that just fits. With a key length of 10, a text of 12 gives 11 and fails the equal
            // seek, while the other operators go on with its first 10 characters.
            const std::size_t textLen = strnlen(text, static_cast<std::size_t>(keyLen) + 1);
            if (op == Op::equal && textLen > static_cast<std::size_t>(keyLen))
                break;
            std::memcpy(value, text, std::min(textLen, static_cast<std::size_t>(keyLen)));
        } else {
            // Several parts are copied by length, not up to a NUL, because the bytes of a numeric
            // part may contain zeros. The caller must supply all keyLen bytes.
            std::memcpy(value, keyValue, static_cast<std::size_t>(keyLen));
        }
        landed = CallTyped<DBINDEX_CHAR>(db, keyNo, static_cast<char *>(value), op);
        break;
    }
    case Index::Family::none:
        break;
    }

    // The string-key slots of the key-value stepping are given up, found or not; the
    // next step over a string key makes them again.
    if (db.m_pCharKeys[0] != nullptr)
        db.DeleteCharKeyBuff(db.m_pCharKeys);

    // The landing must come first, as SetRecBuff reads at the cursor's position. When that read
    // fails the seek returns false although the cursor may have moved. The last argument records
    // that the position was reached by key.
    return landed && db.SetRecBuff(record, length, false);
}

// Tries the keys in number order and takes the first match, with both names stripped. An unknown
// name fails without touching the cursor.
bool CKeld::Seeking::ByName(CKeld &db, char const *keyName, void *keyValue, void *record, int length, Op op)
{
    if (!db.m_bOpen || !keyName)
        return false;
    const std::string_view name = text::Trim(keyName);
    for (int k = 0; k < db.GetKeyNum(); ++k) {
        // Bounded because a name may fill its slot without a NUL.
        const char *slot = db.m_header.keyName[k];
        if (text::EqualNoCase(text::Trim(std::string_view(slot, strnlen(slot, KELD_NAME_SIZE))), name))
            return ByNumber(db, k, keyValue, record, length, op);
    }
    return false;
}

// ---- the public members ----------------------------------------------------------------------

bool CKeld::GetEqual(int keyNo, void *keyValue, void *record, int length)
{
    // The lambda holds the whole seek, from descent to record read, so if Retrying runs it again
    // it starts afresh from keyValue rather than from a half-moved cursor.
    return Reading::Retrying(*this, [&] { return Seeking::ByNumber(*this, keyNo, keyValue, record, length, Seeking::Op::equal); });
}
bool CKeld::GetGreaterEqual(int keyNo, void *keyValue, void *record, int length)
{
    return Reading::Retrying(*this, [&] { return Seeking::ByNumber(*this, keyNo, keyValue, record, length, Seeking::Op::greaterEqual); });
}
bool CKeld::GetGreater(int keyNo, void *keyValue, void *record, int length)
{
    return Reading::Retrying(*this, [&] { return Seeking::ByNumber(*this, keyNo, keyValue, record, length, Seeking::Op::greater); });
}
bool CKeld::GetLessEqual(int keyNo, void *keyValue, void *record, int length)
{
    return Reading::Retrying(*this, [&] { return Seeking::ByNumber(*this, keyNo, keyValue, record, length, Seeking::Op::lessEqual); });
}
bool CKeld::GetLess(int keyNo, void *keyValue, void *record, int length)
{
    return Reading::Retrying(*this, [&] { return Seeking::ByNumber(*this, keyNo, keyValue, record, length, Seeking::Op::less); });
}

bool CKeld::GetEqual(char const *keyName, void *keyValue, void *record, int length)
{
    return Seeking::ByName(*this, keyName, keyValue, record, length, Seeking::Op::equal);
}
bool CKeld::GetGreaterEqual(char const *keyName, void *keyValue, void *record, int length)
{
    return Seeking::ByName(*this, keyName, keyValue, record, length, Seeking::Op::greaterEqual);
}
bool CKeld::GetGreater(char const *keyName, void *keyValue, void *record, int length)
{
    return Seeking::ByName(*this, keyName, keyValue, record, length, Seeking::Op::greater);
}
bool CKeld::GetLessEqual(char const *keyName, void *keyValue, void *record, int length)
{
    return Seeking::ByName(*this, keyName, keyValue, record, length, Seeking::Op::lessEqual);
}
bool CKeld::GetLess(char const *keyName, void *keyValue, void *record, int length)
{
    return Seeking::ByName(*this, keyName, keyValue, record, length, Seeking::Op::less);
}
