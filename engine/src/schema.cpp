// Field and key definitions on a closed object, and the accessors that read them back.

#include <cstring>
#include <string_view>

#include "CKeld.h"
#include "format.h"
#include "header_check.h"
#include "sharing.h"

using namespace keld;

namespace {

// Builds the field and key tables in m_header while the object is closed, and answers questions
// about them afterwards. Each definition method runs its checks first and writes the header only
// when they have passed, so a refused call leaves the definitions as they were. Fields must come
// before keys, since a key part stores a field number and takes its width from that field's type
// and size. A key of one part is stored with part count -1, which GetKeyInfo turns back into 1.
// Accessors that index the arrays by number clamp the header's counts first.
const char kErrMustBeClosed[] = "must do before create db";
const char kErrFieldCount[] = "Field count must less than %d  ";
const char kErrFieldExists[] = "The FieldName exist already!";
const char kErrFieldLength[] = "field length must between %d and %d";
const char kErrFieldType[] = "field type must between %d and %d";
const char kErrFieldNameLong[] = "The FieldName is too long!";
const char kErrTooManyAutoInc[] = "Too many AutoInc fields";
const char kErrNoField[] = "must create field first";
const char kErrFieldNo[] = "FieldNo must less than %d";
const char kErrKeyCount[] = "key count must less than %d  ";
const char kErrKeyExists[] = "The KeyName exist already!";
const char kErrKeyNameLong[] = "The KeyName is too long!";
const char kErrKeyType[] = "key type must between %d and %d";
const char kErrNotKey[] = "This field can't be key!";
const char kErrMultiKeyLength[] = "multikey length must <=%d";

const char kEmpty[] = "";

// The text of a name slot, without the bytes after its NUL.
std::string_view SlotText(const char *slot)
{
    // A name that fills the whole slot has no NUL; the bound stops the scan at the slot's end, and
    // the view then covers all its bytes.
    return std::string_view(slot, strnlen(slot, KELD_NAME_SIZE));
}

// Number of the first of count slots whose stripped name equals name without regard to
// case (A-Z folded, unsigned bytes); -1 when none does.
int FindName(const char (*slots)[KELD_NAME_SIZE], int count, const char *name)
{
    if (name == nullptr)
        return -1;
    for (int i = 0; i < count; ++i)
        if (text::EqualNoCase(text::Trim(SlotText(slots[i])), name))
            return i;
    return -1;
}

// Brings a count from the header into 0..max so that it can bound an array index: -3 gives 0, max
// + 1 gives max.
int SafeCount(int count, int max) { return count < 0 ? 0 : (count > max ? max : count); }

// Does not check the length: callers must have refused names of KELD_NAME_SIZE bytes or more. A
// shorter name then keeps at least one NUL after it, and the zero fill leaves nothing of an
// earlier name in the slot.
void StoreName(char *slot, std::string_view name)
{
    std::memset(slot, 0, KELD_NAME_SIZE);
    std::memcpy(slot, name.data(), name.size());
}

// Relies on the order of the type constants: a type added between FIELD_SHORT and FIELD_AUTOINC
// becomes usable as a key unless it is excluded here.
bool CanBeKey(int type) { return type >= FIELD_SHORT && type <= FIELD_AUTOINC && type != FIELD_BINARY; }

// One key part in the form the header keeps, after PartFor has replaced out-of-range requests.
struct Part {
    std::int16_t start, length, caseMode;
};

// What is stored for one key part on a field of the given type and size.
Part PartFor(int type, int fieldSize, int start, int length, int caseMode)
{
    // For other types the requested start, length and case mode are ignored: the part is the whole
    // value, as wide as its type says.
    if (type != FIELD_STRING)
        return {0, static_cast<std::int16_t>(fmt::KeyWidthOf(type)), 0};
    Part p{};
    // A start outside the field, such as -1 or the field size itself, falls back to 0 instead of
    // failing the call.
    p.start = static_cast<std::int16_t>(start >= 0 && start < fieldSize ? start : 0);
    // A length outside 1..KELD_MAX_KEY_LEN means the whole field, up to that limit, so 0 or -1
    // serves as a default.
    p.length = static_cast<std::int16_t>(length >= 1 && length <= KELD_MAX_KEY_LEN
                                             ? length
                                             : (fieldSize < KELD_MAX_KEY_LEN ? fieldSize : KELD_MAX_KEY_LEN));
    p.caseMode = static_cast<std::int16_t>(caseMode == CASE_SENSITIVE || caseMode == CASE_IGNORE ? caseMode : 1);
    // For a field of 20 bytes, start 15 and length 10 would end at 25, so the length becomes 5.
    // The start is already below the field size, so at least one byte is left.
    if (p.start + p.length > fieldSize)
        p.length = static_cast<std::int16_t>(fieldSize - p.start);   // a part never runs past its field
    return p;
}

} // namespace

// ---- definitions ----------------------------------------------------------------------

bool CKeld::CreateField(char const *name, int type, int size)
{
    if (m_bOpen) {
        m_strErrMsg = kErrMustBeClosed;
        return false;
    }
    const int n = m_header.fieldCount;
    if (n >= KELD_MAX_FIELDS) {
        m_strErrMsg.Format(kErrFieldCount, KELD_MAX_FIELDS);
        return false;
    }
    const std::string_view given = name ? name : "";
    // The limit applies to the name before stripping, because StoreName writes the unstripped text
    // into the slot.
    if (given.size() >= KELD_NAME_SIZE) {
        m_strErrMsg = kErrFieldNameLong;
        return false;
    }
    const std::string_view stripped = text::Trim(given);
    // Both names are compared stripped and without regard to case, so Price and PRICE clash,
    // though the slot keeps the spelling given.
    for (int i = 0; i < n; ++i)
        if (text::EqualNoCase(text::Trim(SlotText(m_header.fieldName[i])), stripped)) {
            m_strErrMsg = kErrFieldExists;
            return false;
        }
    if (type < FIELD_SHORT || type > FIELD_AUTOINC) {
        m_strErrMsg.Format(kErrFieldType, FIELD_SHORT, FIELD_AUTOINC);
        return false;
    }
    if (type == FIELD_STRING && (size < 1 || size > KELD_MAX_STRING_SIZE)) {
        m_strErrMsg.Format(kErrFieldLength, 1, KELD_MAX_STRING_SIZE);
        return false;
    }
    // The new field is not in the header yet, so a single match already means a second autoinc
    // field.
    if (type == FIELD_AUTOINC)
        for (int i = 0; i < n; ++i)
            if (m_header.fieldType[i] == FIELD_AUTOINC) {
                m_strErrMsg = kErrTooManyAutoInc;
                return false;
            }

    StoreName(m_header.fieldName[n], given);
    m_header.fieldType[n] = static_cast<std::int16_t>(type);
    // Only a string keeps the size given; CreateDB writes the others' sizes.
    m_header.fieldSize[n] = static_cast<std::int16_t>(type == FIELD_STRING ? size : fmt::FieldSizeOf(type, 0));
    // Must be raised before the CreateKey call below, which refuses a field number not under
    // fieldCount: field 3 is accepted only once the count is 4.
    m_header.fieldCount = static_cast<std::int16_t>(n + 1);

    if (type == FIELD_AUTOINC) {
        // The autoinc field gets a unique key of its own when there is room and its name
        // is free; otherwise it simply has none. This is no failure of the field.
        CreateKey(m_header.fieldName[n], KEY_UNIQUE, n, 0, 0, -1);
    }
    // m_strErrMsg may hold the text of a refused autoinc key here, so it tells something only
    // after a false result.
    return true;
}

// Adds a key of one part. Start, length and case mode are adjusted by PartFor, never refused,
// while a bad field number, name, field type or key type fails the call with its text in
// m_strErrMsg.
bool CKeld::CreateKey(char const *name, int keyType, int fieldNo, int caseMode, int start, int length)
{
    if (m_bOpen) {
        m_strErrMsg = kErrMustBeClosed;
        return false;
    }
    const int fields = m_header.fieldCount;
    if (fields < 1) {
        m_strErrMsg = kErrNoField;
        return false;
    }
    if (fieldNo < 0 || fieldNo >= fields) {
        m_strErrMsg.Format(kErrFieldNo, fields);
        return false;
    }
    const int k = m_header.keyCount;
    if (k >= KELD_MAX_KEYS) {
        m_strErrMsg.Format(kErrKeyCount, KELD_MAX_KEYS);
        return false;
    }
    const std::string_view given = name ? name : "";
    if (given.size() >= KELD_NAME_SIZE) {
        m_strErrMsg = kErrKeyNameLong;
        return false;
    }
    // FindName strips only the slots, so the new name is stripped here. It is copied to a string
    // because FindName takes NUL-terminated text, which a view does not promise; the temporary
    // lives until the call has returned.
    if (FindName(m_header.keyName, k, std::string(text::Trim(given)).c_str()) >= 0) {
        m_strErrMsg = kErrKeyExists;
        return false;
    }
    const int type = m_header.fieldType[fieldNo];
    if (!CanBeKey(type)) {
        m_strErrMsg = kErrNotKey;
        return false;
    }
    if (keyType != KEY_DUPLICATE && keyType != KEY_UNIQUE) {
        m_strErrMsg.Format(kErrKeyType, KEY_DUPLICATE, KEY_UNIQUE);
        return false;
    }
    const Part part = PartFor(type, m_header.fieldSize[fieldNo], start, length, caseMode);

    StoreName(m_header.keyName[k], given);
    m_header.keyType[k] = static_cast<std::int16_t>(keyType);
    // Only part 0 is written below; clearing the arrays keeps old values out of the other parts.
    std::memset(m_header.keyField[k], 0, sizeof m_header.keyField[k]);
    std::memset(m_header.keyCase[k], 0, sizeof m_header.keyCase[k]);
    std::memset(m_header.keyStart[k], 0, sizeof m_header.keyStart[k]);
    std::memset(m_header.keyLength[k], 0, sizeof m_header.keyLength[k]);
    m_header.keyField[k][0] = static_cast<std::int16_t>(fieldNo);
    m_header.keyStart[k][0] = part.start;
    m_header.keyLength[k][0] = part.length;
    m_header.keyCase[k][0] = part.caseMode;
    // Readers test for a negative count and then use part 0 only. The string seeks rely on it too,
    // to tell a plain text from a value made of several parts.
    m_header.keyPartCount[k] = -1;
    m_header.keyCount = static_cast<std::int16_t>(k + 1);
    return true;
}

// Adds a key of one to KELD_MAX_KEY_PARTS parts, in the order info gives them. The parts are
// adjusted into a local array first, so one refused late leaves the header untouched.
bool CKeld::CreateKey(KEY_INFO &info)
{
    if (m_bOpen) {
        m_strErrMsg = kErrMustBeClosed;
        return false;
    }
    const int fields = m_header.fieldCount;
    if (fields < 1) {
        m_strErrMsg = kErrNoField;
        return false;
    }
    const int parts = info.partCount;
    // Tested before p indexes info's arrays. This refusal leaves m_strErrMsg as it was.
    if (parts < 1 || parts > KELD_MAX_KEY_PARTS)
        return false;
    for (int p = 0; p < parts; ++p)
        if (info.fieldNo[p] < 0 || info.fieldNo[p] >= fields) {
            m_strErrMsg.Format(kErrFieldNo, fields);
            return false;
        }
    const int k = m_header.keyCount;
    if (k >= KELD_MAX_KEYS) {
        m_strErrMsg.Format(kErrKeyCount, KELD_MAX_KEYS);
        return false;
    }
    const std::size_t nameLength = strnlen(info.name, KELD_NAME_SIZE);
    if (nameLength >= KELD_NAME_SIZE) {
        m_strErrMsg = kErrKeyNameLong;   // no NUL inside the 32-byte name
        return false;
    }
    const std::string_view given(info.name, nameLength);
    if (FindName(m_header.keyName, k, std::string(text::Trim(given)).c_str()) >= 0) {
        m_strErrMsg = kErrKeyExists;
        return false;
    }
    if (info.keyType != KEY_DUPLICATE && info.keyType != KEY_UNIQUE) {
        m_strErrMsg.Format(kErrKeyType, KEY_DUPLICATE, KEY_UNIQUE);
        return false;
    }
    Part stored[KELD_MAX_KEY_PARTS];
    int total = 0;
    for (int p = 0; p < parts; ++p) {
        const int f = info.fieldNo[p];
        const int type = m_header.fieldType[f];
        if (!CanBeKey(type)) {
            m_strErrMsg = kErrNotKey;
            return false;
        }
        stored[p] = PartFor(type, m_header.fieldSize[f], info.start[p], info.length[p], info.caseMode[p]);
        // Sums the lengths as adjusted, not as asked for: a string part with start 0 and length 0
        // counts its whole field, up to KELD_MAX_KEY_LEN.
        total += stored[p].length;
    }
    // The limit holds for the parts together, so each may fit alone and the key still be refused.
    if (total > KELD_MAX_KEY_LEN) {
        m_strErrMsg.Format(kErrMultiKeyLength, KELD_MAX_KEY_LEN);
        return false;
    }

    StoreName(m_header.keyName[k], given);
    m_header.keyType[k] = info.keyType;
    std::memset(m_header.keyField[k], 0, sizeof m_header.keyField[k]);
    std::memset(m_header.keyCase[k], 0, sizeof m_header.keyCase[k]);
    std::memset(m_header.keyStart[k], 0, sizeof m_header.keyStart[k]);
    std::memset(m_header.keyLength[k], 0, sizeof m_header.keyLength[k]);
    for (int p = 0; p < parts; ++p) {
        m_header.keyField[k][p] = info.fieldNo[p];
        m_header.keyStart[k][p] = stored[p].start;
        m_header.keyLength[k][p] = stored[p].length;
        m_header.keyCase[k][p] = stored[p].caseMode;
    }
    // A definition with one part is stored just as the other CreateKey stores it, so readers need
    // to know only one form.
    m_header.keyPartCount[k] = static_cast<std::int16_t>(parts == 1 ? -1 : parts);
    m_header.keyCount = static_cast<std::int16_t>(k + 1);
    return true;
}

// ---- accessors --------------------------------------------------------------------------

int CKeld::GetFieldNum() const { return m_bOpen ? m_header.fieldCount : -1; }

// The Reading object lives until the count has been copied out, so the header is read within its
// scope.
int CKeld::GetRecordNum()
{
    if (!m_bOpen)
        return -1;
    Reading read(*this);
    return m_header.recordCount;
}

// Works on a closed object too, so definitions can be read back while they are being made.
int CKeld::GetFieldType(int fieldNo) const
{
    if (fieldNo < 0 || fieldNo >= SafeCount(m_header.fieldCount, KELD_MAX_FIELDS))
        return -1;
    return m_header.fieldType[fieldNo];
}

// An unknown name becomes field number -1, which the range check of the other overload answers
// with -1.
int CKeld::GetFieldType(char const *name) const { return GetFieldType(GetFieldNo(name)); }

// A binary field reports 0 whatever its slot holds; -1 is kept for a number out of range.
int CKeld::GetFieldSize(int fieldNo) const
{
    if (fieldNo < 0 || fieldNo >= SafeCount(m_header.fieldCount, KELD_MAX_FIELDS))
        return -1;
    return m_header.fieldType[fieldNo] == FIELD_BINARY ? 0 : m_header.fieldSize[fieldNo];
}

int CKeld::GetFieldSize(char const *name) const { return GetFieldSize(GetFieldNo(name)); }

// The text is put into m_strText, which GetKeyName writes as well, so copy it before asking for
// another name. A number out of range gives kEmpty, not null.
char const *CKeld::GetFieldName(int fieldNo)
{
    if (fieldNo < 0 || fieldNo >= SafeCount(m_header.fieldCount, KELD_MAX_FIELDS))
        return kEmpty;
    m_strText = SlotText(m_header.fieldName[fieldNo]);
    return m_strText;
}

// Gives -1 for null or an unknown name. The argument is compared as passed, since FindName strips
// only the stored side.
int CKeld::GetFieldNo(char const *name) const
{
    return FindName(m_header.fieldName, SafeCount(m_header.fieldCount, KELD_MAX_FIELDS), name);
}

// A closed object gives 0, so a loop over its keys does not run; GetFieldNum gives -1 in that
// case.
int CKeld::GetKeyNum() const { return m_bOpen ? m_header.keyCount : 0; }

int CKeld::GetKeyType(int keyNo) const
{
    if (!m_bOpen || keyNo < 0 || keyNo >= SafeCount(m_header.keyCount, KELD_MAX_KEYS))
        return -1;
    return m_header.keyType[keyNo];
}

int CKeld::GetKeyType(char const *name) const { return GetKeyType(GetKeyNo(name)); }

int CKeld::GetKeyNo(char const *name) const
{
    if (!m_bOpen)
        return -1;
    return FindName(m_header.keyName, SafeCount(m_header.keyCount, KELD_MAX_KEYS), name);
}

char const *CKeld::GetKeyName(int keyNo)
{
    if (keyNo < 0 || keyNo >= SafeCount(m_header.keyCount, KELD_MAX_KEYS))
        return kEmpty;
    m_strText = SlotText(m_header.keyName[keyNo]);
    return m_strText;
}

// Width in bytes of the whole key value, which the string seeks use to size the value they take.
// Parts of 4 and 10 bytes give 14.
int CKeld::GetKeyLen(int keyNo) const
{
    if (keyNo < 0 || keyNo >= SafeCount(m_header.keyCount, KELD_MAX_KEYS))
        return -1;
    const int count = m_header.keyPartCount[keyNo];
    if (count < 0)
        return m_header.keyLength[keyNo][0];
    int sum = 0;
    for (int p = 0; p < count && p < KELD_MAX_KEY_PARTS; ++p)
        sum += m_header.keyLength[keyNo][p];
    return sum;
}

// Returns the stored count unchanged: a key of one part gives -1, not 1, and 0 means no such key.
int CKeld::GetKeyFieldNum(int keyNo) const
{
    if (keyNo < 0 || keyNo >= SafeCount(m_header.keyCount, KELD_MAX_KEYS))
        return 0;
    return m_header.keyPartCount[keyNo];
}

int CKeld::GetKeyFieldNo(int keyNo, int partNo) const
{
    if (keyNo < 0 || keyNo >= SafeCount(m_header.keyCount, KELD_MAX_KEYS))
        return -1;
    const int count = m_header.keyPartCount[keyNo];
    const int parts = count < 0 ? 1 : count;
    if (partNo < 0 || partNo >= parts)
        return -1;
    return m_header.keyField[keyNo][partNo];
}

// Fills info in a form CreateKey accepts: a single part comes out as partCount 1 and would be
// stored as -1 again. Array entries after the last part keep what the caller had there.
bool CKeld::GetKeyInfo(int keyNo, KEY_INFO &info)
{
    if (!m_bOpen || keyNo < 0 || keyNo >= SafeCount(m_header.keyCount, KELD_MAX_KEYS))
        return false;
    const int count = m_header.keyPartCount[keyNo];
    const int parts = count < 0 ? 1 : count;
    info.keyType = m_header.keyType[keyNo];
    info.partCount = static_cast<short>(parts);
    std::memset(info.name, 0, sizeof info.name);
    const std::string_view name = SlotText(m_header.keyName[keyNo]);
    // Stops one byte short of the slot size, so the cleared last byte remains as the NUL even when
    // the slot is full.
    std::memcpy(info.name, name.data(), name.size() < KELD_NAME_SIZE ? name.size() : KELD_NAME_SIZE - 1);
    for (int p = 0; p < parts; ++p) {
        info.fieldNo[p] = m_header.keyField[keyNo][p];
        info.caseMode[p] = m_header.keyCase[keyNo][p];
        info.start[p] = m_header.keyStart[keyNo][p];
        info.length[p] = m_header.keyLength[keyNo][p];
    }
    return true;
}
