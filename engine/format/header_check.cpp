/*
 * Checks a decoded header against the format's rules and collects a readable sentence for each
 * broken one, so an empty list means a sound header. CheckHeader runs the field table, the key
 * table and the remaining members in that order, and a failure in one does not stop the next. Each
 * check therefore bounds the counts it uses as indexes itself, even when an earlier check has
 * already reported them. PartIsSound holds the rules for a single key part and can also be called
 * alone.
 */
#include "header_check.h"

#include <cstring>

#include "format.h"

namespace keld::fmt {

namespace {

std::string Str(long long v) { return std::to_string(v); }

void Add(Problems &out, std::string text) { out.push_back(std::move(text)); }

// The range test also turns away unknown type codes, so no separate check for them is needed
// before a key part is judged.
bool CanBeKey(int type) { return type >= FIELD_SHORT && type <= FIELD_AUTOINC && type != FIELD_BINARY; }

} // namespace

// The search stops at size, so it is fit for a slot with no NUL, where strlen would run on into
// the next member.
bool IsTerminated(const char *slot, std::size_t size) { return std::memchr(slot, 0, size) != nullptr; }

void CheckFieldTable(const DBHEADER &h, Problems &out)
{
    // A bad count ends the check, since the loop below would index past the field arrays.
    if (h.fieldCount < 0 || h.fieldCount > KELD_MAX_FIELDS) {
        Add(out, "field count " + Str(h.fieldCount) + " is outside 0..128");
        return;
    }
    long long sum = 0;
    for (int i = 0; i < h.fieldCount; ++i) {
        const std::string f = "field " + Str(i);
        const int type = h.fieldType[i];
        const int size = h.fieldSize[i];
        if (!IsTerminated(h.fieldName[i], KELD_NAME_SIZE))
            Add(out, f + ": name is not terminated in its slot");
        if (type < FIELD_SHORT || type > FIELD_AUTOINC) {
            Add(out, f + ": type " + Str(type) + " is outside 1..8");
            // The size of a field with an unknown type is left out of the sum, so one bad type can
            // also bring up the record length message below.
            continue;
        }
        if (type == FIELD_STRING) {
            if (size < 1 || size > KELD_MAX_STRING_SIZE)
                Add(out, f + ": string size " + Str(size) + " is outside 1..1024");
        } else if (size != FieldSizeOf(type, 0)) {
            Add(out, f + ": size " + Str(size) + " does not match type " + Str(type));
        }
        // Adds the stored size even when it was just reported as wrong. A short, a string of 30
        // and a double give 2 + 30 + 8 = 40, which recordLength must equal.
        sum += size;
    }
    if (h.recordLength != sum)
        Add(out, "record length " + Str(h.recordLength) + " differs from the sum of the field sizes " + Str(sum));
}

// The caller must keep k and p inside the key arrays; they are not checked here. The tests stop at
// the first failure, and their order matters: the field number is proved before it indexes the
// field table.
bool PartIsSound(const DBHEADER &h, int k, int p, std::string *why)
{
    auto fail = [&](std::string text) {
        if (why)
            *why = std::move(text);
        return false;
    };
    const int f = h.keyField[k][p];
    // The limit is tested besides fieldCount because CheckKeyTable still runs after
    // CheckFieldTable has refused a count above 128.
    if (f < 0 || f >= h.fieldCount || f >= KELD_MAX_FIELDS)
        return fail("field number " + Str(f) + " does not exist");
    const int type = h.fieldType[f];
    const int start = h.keyStart[k][p];
    const int length = h.keyLength[k][p];
    if (!CanBeKey(type))
        return fail("field " + Str(f) + " of type " + Str(type) + " cannot be a key");
    // A numeric part covers its whole field: start 0 and the full width, such as 4 for an int. Its
    // case mode is not looked at.
    if (type != FIELD_STRING) {
        if (start != 0 || length != KeyWidthOf(type))
            return fail("numeric part of field " + Str(f) + " has start " + Str(start) + " and length " + Str(length));
        return true;
    }
    // The end may touch the field's end but not pass it: in a field of 30, 10+20 is accepted and
    // 11+20 is refused.
    if (start < 0 || length < 1 || length > KELD_MAX_KEY_LEN || start + length > h.fieldSize[f])
        return fail("string part " + Str(start) + "+" + Str(length) + " runs outside field " + Str(f) + " of size " +
                    Str(h.fieldSize[f]));
    const int mode = h.keyCase[k][p];
    if (mode != CASE_SENSITIVE && mode != CASE_IGNORE)
        return fail("string part has case mode " + Str(mode));
    return true;
}

void CheckKeyTable(const DBHEADER &h, Problems &out)
{
    if (h.keyCount < 0 || h.keyCount > KELD_MAX_KEYS) {
        Add(out, "key count " + Str(h.keyCount) + " is outside 0..10");
        return;
    }
    for (int k = 0; k < h.keyCount; ++k) {
        const std::string key = "key " + Str(k);
        if (!IsTerminated(h.keyName[k], KELD_NAME_SIZE))
            Add(out, key + ": name is not terminated in its slot");
        if (h.keyType[k] != KEY_DUPLICATE && h.keyType[k] != KEY_UNIQUE)
            Add(out, key + ": key type " + Str(h.keyType[k]) + " is neither 1 nor 2");
        const int count = h.keyPartCount[k];
        // A key of one part is stored as -1, so a count of 1 is refused. Leaving the key here also
        // keeps the part loop inside its arrays.
        if (count != -1 && (count < 2 || count > KELD_MAX_KEY_PARTS)) {
            Add(out, key + ": part count " + Str(count) + " is neither -1 nor 2..128");
            continue;
        }
        const int parts = count == -1 ? 1 : count;
        long long length = 0;
        bool sound = true;
        for (int p = 0; p < parts; ++p) {
            std::string why;
            if (!PartIsSound(h, k, p, &why)) {
                Add(out, key + " part " + Str(p) + ": " + why);
                sound = false;
            }
            length += h.keyLength[k][p];
        }
        // The total is judged only when every part passed, since a bad part's length would make it
        // meaningless. Parts of 100 and 40 each pass alone, but their 140 exceeds the limit of
        // 128.
        if (sound && (length < 1 || length > KELD_MAX_KEY_LEN))
            Add(out, key + ": key length " + Str(length) + " is outside 1..128");
    }
}

void CheckHeaderRest(const DBHEADER &h, std::int64_t fileLength, Problems &out)
{
    if (h.storageMode != kStorageTrimmed && h.storageMode != kStorageFixed)
        Add(out, "storage mode " + Str(h.storageMode) + " is neither 0 nor -1");
    if (!IsTerminated(h.description, sizeof h.description))
        Add(out, "description is not terminated in its slot");
    if (!IsTerminated(h.version, sizeof h.version))
        Add(out, "version text is not terminated in its slot");
    if (fileLength < 0)
        return;
    // -1 stands for no position. In a file of 20000 bytes the others must lie in 15472..19999; in
    // a file that is just the header, only -1 passes.
    auto position = [&](const std::string &what, std::int32_t pos) {
        if (pos != -1 && (pos < kHeaderSize || pos >= fileLength))
            Add(out, what + " " + Str(pos) + " is neither -1 nor inside the file (" + Str(kHeaderSize) + ".." +
                         Str(fileLength - 1) + ")");
    };
    // With a count out of range no key positions are looked at, as the loop would leave the
    // arrays; the three list heads are still checked.
    const int keys = h.keyCount >= 0 && h.keyCount <= KELD_MAX_KEYS ? h.keyCount : 0;
    for (int k = 0; k < keys; ++k) {
        position("key " + Str(k) + " root", h.rootPos[k]);
        position("key " + Str(k) + " first leaf", h.firstLeaf[k]);
        position("key " + Str(k) + " last leaf", h.lastLeaf[k]);
    }
    position("deleted-record list head", h.deletedHead);
    position("free duplicate-record list head", h.freeDupHead);
    position("free blob-block list head", h.freeChunkHead);
}

Problems CheckHeader(const DBHEADER &h, std::int64_t fileLength)
{
    Problems out;
    CheckFieldTable(h, out);
    CheckKeyTable(h, out);
    CheckHeaderRest(h, fileLength, out);
    return out;
}

} // namespace keld::fmt
