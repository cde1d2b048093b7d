// Fuzz target: OpenDB on arbitrary file contents. Every outcome must be one of the three
// the engine promises (opened, open without keys, refused), every accessor must stay
// inside its slots, and the attempt must not change the file beyond rewriting the same
// header on Flush.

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

constexpr std::size_t kHeaderSize = 15472;

void Require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "opendb_fuzz: %s\n", what);
        std::abort();
    }
}

// One in-memory file reused by every run, opened by path like a real table file.
void TouchEverything(CKeld &db)
{
    const int fields = db.GetFieldNum();
    const int keys = db.GetKeyNum();
    Require(fields >= -1 && fields <= KELD_MAX_FIELDS, "field count out of range");
    Require(keys >= 0 && keys <= KELD_MAX_KEYS, "key count out of range");
    int length = 0;
    for (int i = -1; i <= KELD_MAX_FIELDS; ++i) {
        Require(std::strlen(db.GetFieldName(i)) < KELD_NAME_SIZE, "field name overruns its slot");
        const int size = db.GetFieldSize(i);
        if (i >= 0 && i < fields)
            length += db.GetFieldType(i) == FIELD_BINARY ? 8 : size;
        (void)db.GetFieldType(i);
        (void)db.GetFieldNo(db.GetFieldName(i));
    }
    for (int k = -1; k <= KELD_MAX_KEYS; ++k) {
        Require(std::strlen(db.GetKeyName(k)) < KELD_NAME_SIZE, "key name overruns its slot");
        (void)db.GetKeyNo(db.GetKeyName(k));
        (void)db.GetKeyType(k);
        const int len = db.GetKeyLen(k);
        if (k >= 0 && k < keys && db.IsDBOpen())
            Require(len >= 1 && len <= KELD_MAX_KEY_LEN, "key length out of range");
        for (int p = -1; p <= 2; ++p)
            (void)db.GetKeyFieldNo(k, p);
        (void)db.GetKeyFieldNum(k);
        KEY_INFO info{};
        if (db.GetKeyInfo(k, info))
            Require(std::memchr(info.name, 0, sizeof info.name) != nullptr, "KEY_INFO name unterminated");
    }
    Require(std::strlen(db.GetDescription()) < 60, "description overruns its slot");
    (void)std::strlen(db.GetVersion());
    (void)db.GetRecordNum();
    (void)length;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ScratchFile file;
    file.Fill(data, size);
    const std::vector<uint8_t> before(data, data + size);

    bool opened;
    {
        CKeld db;
        KeldJournalTestPeer::WithoutJournal(db);
        opened = db.OpenDB(file.path.c_str(), kOpenShared);
        const std::string error = db.GetErrMsg();
        if (opened) {
            Require(db.IsDBOpen() && error.empty(), "a successful open reports an error");
            Require(db.GetKeyNum() >= 1, "opened without keys");
            // A second object may share the file but not create over it.
            CKeld other;
            KeldJournalTestPeer::WithoutJournal(other);
            other.CreateField("x", FIELD_INT, 0);
            other.CreateKey("x", KEY_UNIQUE, 0, 0, 0, 0);
            Require(!other.CreateDB(file.path.c_str(), ""), "created over a held file");
        } else if (db.IsDBOpen()) {
            Require(error == "key not found", "unexpected text of an open without keys");
        } else {
            Require(error == "file can't be  opened!", "unexpected refusal text");
        }
        TouchEverything(db);
        db.Flush();
        db.CloseDB();
        TouchEverything(db);
    }

    const std::vector<uint8_t> after = file.Contents();
    if (opened) {
        // Flush wrote the header it read: the same bytes, a short file filled out to a
        // whole header block.
        Require(after.size() == (size < kHeaderSize ? kHeaderSize : size), "file length changed");
        Require(std::memcmp(after.data(), before.data(), size < kHeaderSize ? size : after.size()) == 0,
                "file contents changed");
    } else {
        Require(after == before, "a failed open changed the file");
    }
    return 0;
}
