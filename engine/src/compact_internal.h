#pragma once
// CompactDB's two ways of filling the new table. The record-by-record copy goes through
// the public members of CKeld, one Insert per record; the bulk build writes the same
// records, chains and keys front to back, each key's tree built bottom-up from its sorted
// values, in memory bounded whatever the table. The bulk build hands the work back to the
// record-by-record copy whenever a record would take a path it does not reproduce (a source
// that does not read back whole, a record the target refuses).

#include <string>

#include "CKeld.h"

namespace keld::compact {

constexpr int kOpenShared = CFile::modeReadWrite | CFile::shareDenyNone;
constexpr int kPiece = 81920;   // bytes of blob moved at a time

// Bytes of key values the bulk build keeps in memory, all keys together, before it sorts
// them into runs in a temporary file beside the target (16 MiB; tests make it small).
std::int64_t &SortBudget();

// Whether both names designate one existing file (the same device and inode).
bool SameFile(const char *a, const char *b);

// Defines the source's fields and keys on the closed object t. An autoinc field makes its
// own key at once, so the source key of that field is refused here as a repeated name.
void CopySchema(CKeld &s, CKeld &t);

// CompactDB's work. journals false: both tables go without a journal (the fuzz targets, whose
// tables are nameless in-memory files beside which none can be made).
bool Compact(const char *source, const char *target, bool journals = true);

// Opens the source as s and makes the target t with its schema and description; false when
// either cannot be (or both name one file).
bool OpenSourceMakeTarget(const char *source, const char *target, CKeld &s, CKeld &t, bool journals = true);

// The whole compaction, record by record through Insert: the behaviour the bulk build
// reproduces (the same records, values, chains and key order, in another layout), and its
// fallback. *began (when given) tells whether it opened the source and made the target.
bool CopyRecordByRecord(const char *source, const char *target, bool journals = true, bool *began = nullptr);

} // namespace keld::compact

// The bulk build over an open source s (walked along its key 0) and a target t that
// CreateDB has just made. Returns 1 (the copy is complete), 0 (a walk that ended before
// the last record: the copy holds the records reached), -1 (the caller must make the
// target anew and copy record by record: the header is as CreateDB wrote it, blob data
// may lie past it) or kUnreadable (the source could not be read at all: nothing was copied).
struct KeldCompactBuilder {
    static constexpr int kUnreadable = -2;
    static int Build(CKeld &s, CKeld &t);
    // Keeps the writes to the new table t, which it holds alone, in memory until it closes.
    static void DeferWrites(CKeld &t);
    // Makes t's CreateDB begin a change that only its CloseDB ends: a compaction that dies
    // before then leaves a target that its next opening empties.
    static void LeaveUnfinished(CKeld &t);
    // The file t holds open ("" when none): a compaction that fails removes the target it made.
    static std::string FileOf(const CKeld &t);
    // Has t go without a journal from its next CreateDB or OpenDB on (Compact's journals).
    static void WithoutJournal(CKeld &t);

    // Defined in compact_build.cpp.
    struct Fallback;                  // thrown when the build hands the work back
    class Out;                        // buffered writing of a stretch of the new file
    class Spill;                      // the temporary file of sorted runs
    class Order;                      // a key's order as bytes
    class KeySort;                    // one key's values, sorted within a fixed budget
    struct NodeGeometry;              // the shape of a key's nodes
    class TreeWriter;                 // one key's tree, bottom-up
    class Source;                     // the source's records in key 0 order
    class Run;
};
