// The record-by-record compaction: every record of the source through the target's
// Insert, values through the public members (floating-point values in their binary form
// so that they arrive unchanged, the others through their texts; autoinc fields are left
// for the target to number), blobs piece by piece.

#include <filesystem>
#include <system_error>
#include <vector>

#include "compact_internal.h"

namespace keld::compact {

namespace {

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

bool SameFile(const char *a, const char *b)
{
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a, b, ec);
    return !ec && same;
}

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

bool OpenSourceMakeTarget(const char *source, const char *target, CKeld &s, CKeld &t, bool journals)
{
    if (!journals) {
        KeldCompactBuilder::WithoutJournal(s);
        KeldCompactBuilder::WithoutJournal(t);
    }
    if (!source || !target || SameFile(source, target) || !s.OpenDB(source, kOpenShared))
        return false;
    CopySchema(s, t);
    KeldCompactBuilder::LeaveUnfinished(t);
    return t.CreateDB(target, s.GetDescription());
}

bool CopyRecordByRecord(const char *source, const char *target, bool journals, bool *began)
{
    CKeld s, t;
    const bool made = OpenSourceMakeTarget(source, target, s, t, journals);
    if (began)
        *began = made;
    if (!made)
        return false;
    KeldCompactBuilder::DeferWrites(t);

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

} // namespace keld::compact
