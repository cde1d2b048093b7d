// Fuzz target: records, free lists and blobs of a damaged table. A sound table with
// records of every field type, blobs, duplicate keys and filled free lists is built once;
// each input patches bytes of it (the free-list heads of the header and anything after
// the header), then the table is opened and walked, every field and blob is read, and
// records are deleted, inserted and updated. Nothing may read or write outside its
// buffers or hang; a refusal is fine, and so is the file exception the engine lets
// through.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "CKeld.h"
#include "scratch_file.h"

namespace {

constexpr int kFreeHeads = 15372;   // first header byte a patch may reach

void Require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "records_fuzz: %s\n", what);
        std::abort();
    }
}

ScratchFile &Scratch()
{
    static ScratchFile f;
    return f;
}

std::vector<uint8_t> Bytes(size_t n, unsigned seed)
{
    std::vector<uint8_t> b(n);
    for (auto &c : b)
        c = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    return b;
}

void AddRecord(CKeld &db, const char *name, const char *value, size_t blob, unsigned seed)
{
    db.SetFieldStr(name, "name");
    db.SetFieldStr(value, "v");
    db.SetFieldStr(value, "s");
    db.SetFieldStr(value, "flag");
    std::vector<uint8_t> b = Bytes(blob, seed);
    const size_t half = blob / 3;
    if (blob) {
        db.AppendChunk(b.data(), static_cast<int>(half), "pic");
        db.AppendChunk(b.data() + half, static_cast<int>(blob - half), "pic");
    }
    db.Insert(nullptr, 0);
}

// The table every input starts from: trimmed records, blobs in one or several blocks,
// and entries on all three free lists.
std::vector<uint8_t> Base()
{
    ScratchFile &f = Scratch();
    CKeld db;
    KeldJournalTestPeer::WithoutJournal(db);
    Require(db.CreateField("id", FIELD_AUTOINC, 0), "define id");
    Require(db.CreateField("name", FIELD_STRING, 12), "define name");
    Require(db.CreateField("v", FIELD_DOUBLE, 0), "define v");
    Require(db.CreateField("s", FIELD_SHORT, 0), "define s");
    Require(db.CreateField("flag", FIELD_BOOL, 0), "define flag");
    Require(db.CreateField("pic", FIELD_BINARY, 0), "define pic");
    Require(db.CreateKey("name", KEY_DUPLICATE, 1, CASE_IGNORE, 0, 12), "define key");
    Require(db.CreateDB(f.path.c_str(), "fuzz"), "create");
    const char *names[] = {"alpha", "beta", "Alpha", "gamma", "beta", "delta", "alpha", "omega"};
    for (int i = 0; i < 8; ++i)
        AddRecord(db, names[i], std::to_string(i * 7 - 10).c_str(), static_cast<size_t>((i * 397) % 1500), i + 1u);
    // Free a record in a chain, a record with a blob, and the head of a chain.
    for (int id : {2, 4, 7}) {
        if (db.GetEqual(0, &id, nullptr, 0))
            db.Delete();
    }
    db.CloseDB();
    return f.Contents();
}

void ReadCurrent(CKeld &db, int fields)
{
    for (int i = 0; i < fields; ++i)
        Require(std::strlen(db.GetFieldStr(i)) <= 1024 + 400, "field text too long");
    const int size = db.GetChunkSize("pic");
    if (size > 0 && db.GotoChunkPos("pic")) {
        std::vector<uint8_t> buf(static_cast<size_t>(std::min(size, 1 << 20)) + 1);
        const int first = static_cast<int>(buf.size() / 3);
        db.GetChunk(buf.data(), first, "pic");
        db.GetChunk(buf.data() + first, static_cast<int>(buf.size()) - first, "pic");
    }
}

void Exercise(CKeld &db)
{
    const int fields = db.GetFieldNum();
    for (int k = 0; k < db.GetKeyNum(); ++k) {
        int steps = 0;
        for (bool ok = db.GetFirst(k, nullptr, 0); ok && steps < 64; ok = db.GetNext(k, nullptr, 0), ++steps)
            ReadCurrent(db, fields);
    }
    // Changes: they take space from the free lists and free records and blobs.
    if (db.GetLast(0, nullptr, 0))
        db.Delete();
    if (db.GetFirst(1, nullptr, 0))
        db.Delete();
    AddRecord(db, "new", "3", 700, 99);
    AddRecord(db, "beta", "4", 40, 98);
    if (db.GetFirst(0, nullptr, 0)) {
        db.SetFieldStr("changed", "name");
        std::vector<uint8_t> b = Bytes(90, 97);
        db.AppendChunk(b.data(), 90, "pic");
        db.Update(nullptr, 0);
    }
    if (db.GetFirst(0, nullptr, 0))
        ReadCurrent(db, fields);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::vector<uint8_t> base = Base();
    std::vector<uint8_t> bytes = base;
    // Patches: 2 bytes of place (from the free-list heads to the end of the file), one
    // byte of length (1 to 8), then that many bytes.
    const size_t span = bytes.size() - kFreeHeads;
    for (size_t i = 0; data && i + 3 <= size;) {
        const size_t at = kFreeHeads + (static_cast<size_t>(data[i]) | (static_cast<size_t>(data[i + 1]) << 8)) % span;
        const size_t n = std::min<size_t>(data[i + 2] % 8 + 1, size - i - 3);
        for (size_t j = 0; j < n && at + j < bytes.size(); ++j)
            bytes[at + j] = data[i + 3 + j];
        i += 3 + n;
    }
    Scratch().Fill(bytes);
    try {
        CKeld db;
        KeldJournalTestPeer::WithoutJournal(db);
        if (db.OpenDB(Scratch().path.c_str(), kOpenShared))
            Exercise(db);
        db.CloseDB();
    } catch (const CFileException &) {
        // A read, write or seek error of the file layer reaches the caller.
    }
    return 0;
}
