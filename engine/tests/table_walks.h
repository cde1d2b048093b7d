#pragma once
// A table's contents for comparing two tables whole (the compaction tests and fuzz target set a
// compacted copy against the record-by-record one): every record of every key walked forwards
// and backwards, each field as text (floating-point values as their bytes, blobs whole), and
// every key's values. Opens the table shared, without a journal (it only reads; the fuzz
// target's tables are nameless files beside which none can be made); "<does not open>" when
// it cannot.

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "CKeld.h"
#include "journal_test_peer.h"

namespace keldtest {

// Every field of the current record as text (floating-point values as their bytes, blobs
// whole), so that two records compare whole.
inline std::string RecordText(CKeld &db)
{
    std::string out;
    for (int f = 0; f < db.GetFieldNum(); ++f) {
        const int type = db.GetFieldType(f);
        if (type == FIELD_BINARY) {
            const int n = db.GetChunkSize(f);
            std::string blob(static_cast<std::size_t>(std::max(n, 0)), '\0');
            if (n > 0 && (!db.GotoChunkPos(f) || !db.GetChunk(blob.data(), n, f)))
                blob = "<unreadable>";
            out += "|" + std::to_string(n) + ":" + blob;
        } else if (type == FIELD_FLOAT || type == FIELD_DOUBLE) {
            unsigned char v[8] = {};
            db.GetField(v, f);
            out += "|" + std::string(reinterpret_cast<char *>(v), type == FIELD_FLOAT ? 4 : 8);
        } else {
            out += std::string("|") + db.GetFieldStr(f);
        }
    }
    return out;
}

// The records of each key of a table, walked forwards and backwards, and the key's values.
inline std::vector<std::string> Walks(const std::string &path)
{
    std::vector<std::string> walks;
    CKeld db;
    KeldJournalTestPeer::WithoutJournal(db);
    db.OpenDB(path.c_str(), CFile::modeReadWrite | CFile::shareDenyNone);
    if (!db.IsDBOpen())
        return {"<does not open>"};
    walks.push_back("records " + std::to_string(db.GetRecordNum()));
    for (int k = 0; k < db.GetKeyNum(); ++k) {
        std::string forward, backward;
        for (bool more = db.GetFirst(k, nullptr, 0); more; more = db.GetNext(k, nullptr, 0))
            forward += RecordText(db) + "\n";
        for (bool more = db.GetLast(k, nullptr, 0); more; more = db.GetPrev(k, nullptr, 0))
            backward += RecordText(db) + "\n";
        walks.push_back(forward);
        walks.push_back(backward);
        // The values the leaves hold, each as its bytes with what follows them.
        std::string values;
        unsigned char value[KELD_MAX_KEY_LEN + 16] = {};
        const std::size_t width = static_cast<std::size_t>(std::max(db.GetKeyLen(k), 8)) + 1;
        for (bool more = db.GetKeyFirst(k, value); more; more = db.GetKeyNext(k, value)) {
            values += std::string(reinterpret_cast<char *>(value), width) + "\n";
            std::fill(std::begin(value), std::end(value), 0);
        }
        walks.push_back(values);
    }
    return walks;
}

} // namespace keldtest
