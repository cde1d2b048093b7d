// Fuzz target: CompactDB on arbitrary file contents. The bulk build must give the result and
// the table of the record-by-record copy through Insert that it stands for (and fails over
// to): the same records, walked in the same order along every key in both directions, in a
// file no larger; and neither may change the source.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "../src/compact_internal.h"
#include "scratch_file.h"

namespace {

void Require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "compact_fuzz: %s\n", what);
        std::abort();
    }
}

// An in-memory file reused by every run, opened by path like a real table file.
// The result of one compaction: false, true, or 2 for a file error thrown.
template <class Fn> int Outcome(Fn &&compact)
{
    try {
        return compact() ? 1 : 0;
    } catch (const CFileException &) {
        return 2;
    }
}

// Every record of every key, forwards then backwards, each field as text (binary fields as
// their blob sizes), and every key's values, so that two tables compare whole.
std::string Walks(const std::string &path)
{
    CKeld db(path.c_str(), CFile::modeReadWrite | CFile::shareDenyNone);
    if (!db.IsDBOpen())
        return "<does not open>";
    std::string out = std::to_string(db.GetRecordNum()) + "\n";
    auto record = [&] {
        for (int f = 0; f < db.GetFieldNum(); ++f)
            out += std::string("|") + (db.GetFieldType(f) == FIELD_BINARY ? std::to_string(db.GetChunkSize(f)) : db.GetFieldStr(f));
        out += "\n";
    };
    for (int k = 0; k < db.GetKeyNum(); ++k) {
        for (bool more = db.GetFirst(k, nullptr, 0); more; more = db.GetNext(k, nullptr, 0))
            record();
        for (bool more = db.GetLast(k, nullptr, 0); more; more = db.GetPrev(k, nullptr, 0))
            record();
        unsigned char value[KELD_MAX_KEY_LEN + 16] = {};
        const std::size_t width = static_cast<std::size_t>(db.GetKeyLen(k) > 8 ? db.GetKeyLen(k) : 8) + 1;
        for (bool more = db.GetKeyFirst(k, value); more; more = db.GetKeyNext(k, value)) {
            out += std::string(reinterpret_cast<char *>(value), width) + "\n";
            std::memset(value, 0, sizeof value);
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ScratchFile source, viaInserts, bulk;
    source.Fill(data, size);
    viaInserts.Fill(nullptr, 0);
    bulk.Fill(nullptr, 0);
    const std::vector<uint8_t> before = source.Contents();

    const int a = Outcome([&] { return keld::compact::CopyRecordByRecord(source.path.c_str(), viaInserts.path.c_str()); });
    Require(source.Contents() == before, "the record-by-record copy changed the source");
    const int b = Outcome([&] { return CompactDB(source.path.c_str(), bulk.path.c_str()); });
    Require(source.Contents() == before, "CompactDB changed the source");
    Require(a == b, "CompactDB's result differs from the record-by-record copy's");
    Require(bulk.Contents().size() <= viaInserts.Contents().size(), "CompactDB's file is larger than the record-by-record copy's");
    Require(Walks(viaInserts.path) == Walks(bulk.path), "CompactDB's table differs from the record-by-record copy's");
    return 0;
}
