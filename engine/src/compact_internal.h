#pragma once
// CompactDB's two ways of filling the new table. The record-by-record copy goes through
// the public members of CKeld, one Insert per record; the bulk build produces the same
// file from the source's records in memory and writes it at once. The bulk build hands
// the work back to the record-by-record copy whenever a record would take a path it does
// not reproduce (a source that does not read back whole, a record the target refuses).

#include "CKeld.h"

namespace keld::compact {

constexpr int kOpenShared = CFile::modeReadWrite | CFile::shareDenyNone;
constexpr int kPiece = 81920;   // bytes of blob moved at a time

// Whether both names designate one existing file (the same device and inode).
bool SameFile(const char *a, const char *b);

// Defines the source's fields and keys on the closed object t. An autoinc field makes its
// own key at once, so the source key of that field is refused here as a repeated name.
void CopySchema(CKeld &s, CKeld &t);

// Opens the source as s and makes the target t with its schema and description; false when
// either cannot be (or both name one file).
bool OpenSourceMakeTarget(const char *source, const char *target, CKeld &s, CKeld &t);

// The whole compaction, record by record through Insert: the behaviour the bulk build
// reproduces, and its fallback.
bool CopyRecordByRecord(const char *source, const char *target);

} // namespace keld::compact

// The bulk build over an open source s (walked along its key 0) and a target t that
// CreateDB has just made. Returns 1 (the copy is complete), 0 (a walk that ended before
// the last record: the copy holds the records reached) or -1 (the caller must make the
// target anew and copy record by record: the header is as CreateDB wrote it, blob data
// may lie past it).
struct KeldCompactBuilder {
    static int Build(CKeld &s, CKeld &t);
    // Keeps the writes to the new table t, which it holds alone, in memory until it closes.
    static void DeferWrites(CKeld &t);
    // Makes t's CreateDB begin a change that only its CloseDB ends: a compaction that dies
    // before then leaves a target that its next opening empties.
    static void LeaveUnfinished(CKeld &t);

    // Defined in compact_build.cpp.
    struct Fallback;                  // thrown when the build hands the work back
    struct Image;                     // the new file past its header, in memory
    struct KeyTree;                   // one key's tree in memory
    template <class Node> class TypedTree;
    class Run;
};
