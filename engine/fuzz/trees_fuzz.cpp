// Fuzz target: the trees and chains of arbitrary table files. The file is opened as a
// table; every key is walked both ways, stepped by key values, kept and restored, and a
// few records are inserted. Damaged nodes and chains must end walks and refuse inserts,
// never crash or hang; file errors reach the caller as the file layer's exception.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "CKeld.h"
#include "scratch_file.h"

namespace {

constexpr int kMaxSteps = 3000;

void Walk(CKeld &db, int k)
{
    int steps = 0;
    for (bool ok = db.GetFirst(k, nullptr, 0); ok && steps < kMaxSteps; ok = db.GetNext(k, nullptr, 0), ++steps)
        if (steps == 3)
            db.SavePosition(k);
    for (bool ok = db.GetLast(k, nullptr, 0); ok && steps < 2 * kMaxSteps; ok = db.GetPrev(k, nullptr, 0), ++steps)
        (void)db.GetFieldStr(0);
    db.RestorePosition(k);
    db.GetNext(k, nullptr, 0);
    unsigned char value[KELD_MAX_KEY_LEN + 8];
    for (bool ok = db.GetKeyFirst(k, value); ok && steps < 3 * kMaxSteps; ok = db.GetKeyNext(k, value), ++steps)
        (void)db.GetFieldStr(0);
    short zero = 0;
    for (bool ok = db.GetKeyLast(k, value); ok && steps < 4 * kMaxSteps;
         ok = db.CompareKeyPrev(k, value, &zero) || db.GetKeyPrev(k, value), ++steps) {
    }
}

void Exercise(CKeld &db)
{
    for (int k = 0; k < db.GetKeyNum(); ++k)
        Walk(db, k);
    for (int i = 0; i < 3; ++i) {
        for (int f = 0; f < db.GetFieldNum(); ++f)
            db.SetFieldStr(std::to_string(i * 37 + f).c_str(), f);
        db.CanInsert();
        db.Insert(nullptr, 0);
    }
    if (db.GetKeyNum() > 0)
        Walk(db, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RunOnTable(data, size, Exercise);
    return 0;
}
