// CompactDB: copies a table into a new file that holds only its live records, fresh trees
// and contiguous blobs. The copy numbers its autoinc fields afresh in the source's key 0
// order and stores trimmed records. The table holds what inserting the source's records
// one by one into a new table gives (records, values, chains, key order), laid out by the
// bulk build front to back with full nodes; it falls back to those inserts for a source it
// cannot copy whole.

#include "compact_internal.h"

using namespace keld::compact;

bool CompactDB(char const *source, char const *target)
{
    int built = -1;
    {
        CKeld s, t;
        if (!OpenSourceMakeTarget(source, target, s, t))
            return false;
        built = KeldCompactBuilder::Build(s, t);
        s.CloseDB();
        t.CloseDB();
    }
    if (built < 0)
        return CopyRecordByRecord(source, target);
    return built > 0;
}
