// Fuzz target: CompactDB on arbitrary file contents. The bulk build must give the result and
// the table of the record-by-record copy through Insert that it stands for (and fails over
// to): the same records, walked in the same order along every key in both directions, in a
// file no larger; and neither may change the source.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../src/compact_internal.h"
#include "scratch_file.h"
#include "../tests/table_walks.h"

namespace {

void Require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "compact_fuzz: %s\n", what);
        std::abort();
    }
}

// The result of one compaction: false, true, or 2 for a file error thrown.
template <class Fn> int Outcome(Fn &&compact)
{
    try {
        return compact() ? 1 : 0;
    } catch (const CFileException &) {
        return 2;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static ScratchFile source, viaInserts, bulk;
    source.Fill(data, size);
    viaInserts.Fill(nullptr, 0);
    bulk.Fill(nullptr, 0);
    const std::vector<uint8_t> before = source.Contents();

    // Both without journals: none can be made beside the targets' files (see scratch_file.h).
    const int a = Outcome([&] { return keld::compact::CopyRecordByRecord(source.path.c_str(), viaInserts.path.c_str(), false); });
    Require(source.Contents() == before, "the record-by-record copy changed the source");
    const int b = Outcome([&] { return keld::compact::Compact(source.path.c_str(), bulk.path.c_str(), false); });
    Require(source.Contents() == before, "CompactDB changed the source");
    Require(a == b, "CompactDB's result differs from the record-by-record copy's");
    Require(bulk.Contents().size() <= viaInserts.Contents().size(), "CompactDB's file is larger than the record-by-record copy's");
    Require(keldtest::Walks(viaInserts.path) == keldtest::Walks(bulk.path), "CompactDB's table differs from the record-by-record copy's");
    return 0;
}
