// Fuzz target: seeks, Delete, Update and compaction on arbitrary table files. Every key
// is sought with each operator from the values it holds, records are deleted and updated
// through several keys, and the table is compacted into a second file. Damaged nodes,
// chains, records and blobs must end in refusals, never in a crash or a hang; file errors
// reach the caller as the file layer's exception.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "../src/compact_internal.h"
#include "CKeld.h"
#include "scratch_file.h"

namespace {

constexpr int kMaxSteps = 200;

// Seeks key k with every operator from value, then walks a few steps on.
void SeekAll(CKeld &db, int k, unsigned char *value)
{
    using Seek = bool (CKeld::*)(int, void *, void *, int);
    const Seek seeks[] = {&CKeld::GetEqual, &CKeld::GetGreaterEqual, &CKeld::GetGreater, &CKeld::GetLessEqual,
                          &CKeld::GetLess};
    for (Seek seek : seeks) {
        if ((db.*seek)(k, value, nullptr, 0)) {
            (void)db.GetFieldStr(0);
            for (int i = 0; i < 3 && db.GetNext(k, nullptr, 0); ++i) {
            }
            for (int i = 0; i < 3 && db.GetPrev(k, nullptr, 0); ++i) {
            }
        }
    }
}

void Exercise(CKeld &db)
{
    unsigned char value[KELD_MAX_KEY_LEN + 8] = {};
    for (int k = 0; k < db.GetKeyNum(); ++k) {
        if (db.GetKeyFirst(k, value))
            SeekAll(db, k, value);
        if (db.GetKeyLast(k, value))
            SeekAll(db, k, value);
    }
    // Delete and update through every key, from both ends.
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < db.GetKeyNum(); ++k) {
            if (db.GetFirst(k, nullptr, 0))
                db.Delete();
            if (db.GetLast(k, nullptr, 0)) {
                for (int f = 0; f < db.GetFieldNum(); ++f)
                    db.SetFieldStr(std::to_string(round * 7 + f).c_str(), f);
                db.Update(nullptr, 0);
            }
            if (db.GetKeyFirst(k, value) && db.GetKeyNext(k, value))
                db.Update(nullptr, 0);   // a stale record: Update reads it again
            if (db.GetFirst(k, nullptr, 0) && db.GetNext(k, nullptr, 0)) {
                db.SetCurRec(db.GetCurRec(k));
                db.Delete();
            }
        }
    }
    if (db.GetKeyNum() > 0) {
        int steps = 0;
        for (bool ok = db.GetFirst(0, nullptr, 0); ok && steps < kMaxSteps; ok = db.GetNext(0, nullptr, 0), ++steps)
            (void)db.GetFieldStr(0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ScratchFile source("tvx"), target("copy");
    source.Fill(data, size);
    try {
        keld::compact::Compact(source.path.c_str(), target.path.c_str(), false);
        CKeld db;
        KeldJournalTestPeer::WithoutJournal(db);
        if (db.OpenDB(source.path.c_str(), kOpenShared))
            Exercise(db);
        db.CloseDB();
        keld::compact::Compact(source.path.c_str(), target.path.c_str(), false);
    } catch (const CFileException &) {
        // A read, write or seek the file layer refused: reported to the caller by design.
    }
    return 0;
}
