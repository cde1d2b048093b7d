// CompactDB: copies a table into a new file that holds only its live records, fresh trees
// and contiguous blobs, using nothing but the public members of CKeld. The copy numbers
// its autoinc fields afresh in the source's key 0 order and stores trimmed records.

#include <filesystem>
#include <system_error>
#include <vector>

#include "CKeld.h"

namespace {

constexpr int kOpenShared = CFile::modeReadWrite | CFile::shareDenyNone;
constexpr int kPiece = 81920;   // bytes of blob moved at a time

// Whether both names designate one existing file (the same device and inode).
bool SameFile(const char *a, const char *b)
{
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a, b, ec);
    return !ec && same;
}

// Defines the source's fields and keys on the closed object t. An autoinc field makes its
// own key at once, so the source key of that field is refused here as a repeated name.
void CopySchema(CKeld &s, CKeld &t)
{
    for (int i = 0; i < s.GetFieldNum(); ++i)
        t.CreateField(s.GetFieldName(i), s.GetFieldType(i), s.GetFieldSize(i));
    for (int k = 0; k < s.GetKeyNum(); ++k) {
        KEY_INFO info;
        if (s.GetKeyInfo(k, info))
            t.CreateKey(info);
    }
}

// Copies one blob of the current source record into field i of t's record being built,
// in the order the pieces are moved: the remainder first, then whole pieces. False when
// the field refers to bytes that cannot be read.
bool CopyBlob(CKeld &s, CKeld &t, int i, std::vector<unsigned char> &buffer)
{
    const int size = s.GetChunkSize(i);
    if (size == 0)
        return true;   // the field holds no blob
    if (size < 0 || !s.GotoChunkPos(i))
        return false;
    bool ok = true;
    auto move = [&](int bytes) {
        ok = s.GetChunk(buffer.data(), bytes, i) && t.AppendChunk(buffer.data(), bytes, i) && ok;
    };
    move(size % kPiece);
    for (int piece = 0; piece < size / kPiece; ++piece)
        move(kPiece);
    return ok;
}

// Copies the current source record into t. Floating-point values are copied in their
// binary form so that they arrive unchanged; the other values pass through their texts;
// autoinc fields are left for t to number.
bool CopyRecord(CKeld &s, CKeld &t, std::vector<unsigned char> &buffer)
{
    bool ok = true;
    for (int i = 0; i < s.GetFieldNum(); ++i) {
        switch (s.GetFieldType(i)) {
        case FIELD_AUTOINC:
            break;
        case FIELD_BINARY:
            ok = CopyBlob(s, t, i, buffer) && ok;
            break;
        case FIELD_FLOAT: {
            float v = 0;
            ok = s.GetField(&v, i) && t.SetField(&v, i) && ok;
            break;
        }
        case FIELD_DOUBLE: {
            double v = 0;
            ok = s.GetField(&v, i) && t.SetField(&v, i) && ok;
            break;
        }
        default:
            t.SetFieldStr(s.GetFieldStr(i), i);
            break;
        }
    }
    return t.Insert(nullptr, 0) && ok;
}

} // namespace

bool CompactDB(char const *source, char const *target)
{
    if (!source || !target || SameFile(source, target))
        return false;
    CKeld s;
    if (!s.OpenDB(source, kOpenShared))
        return false;
    CKeld t;
    CopySchema(s, t);
    if (!t.CreateDB(target, s.GetDescription()))
        return false;

    std::vector<unsigned char> buffer(kPiece);
    bool ok = true;
    int copied = 0;
    for (bool more = s.GetFirst(0, nullptr, 0); more; more = s.GetNext(0, nullptr, 0)) {
        ok = CopyRecord(s, t, buffer) && ok;
        ++copied;
    }
    // A walk that ends before the last record (a damaged tree) leaves records uncopied.
    if (copied < s.GetRecordNum())
        ok = false;
    s.CloseDB();
    t.CloseDB();
    return ok;
}
