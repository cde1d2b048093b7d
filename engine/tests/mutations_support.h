#pragma once
// Helpers of the record-changing, seek, compaction and model tests: adding records by
// their field texts, reading fields back and walking a key into a list.

#include <string>
#include <vector>

#include "keld_test_support.h"

namespace keldtest {

// Sets the given field texts (field number, text) and inserts the record; returns the
// current error text on failure as a gtest failure.
inline ::testing::AssertionResult AddRecord(CKeld &db, const std::vector<std::pair<int, std::string>> &fields)
{
    for (const auto &[no, text] : fields)
        if (!db.SetFieldStr(text.c_str(), no))
            return ::testing::AssertionFailure() << "SetFieldStr(" << text << ", " << no << ") refused";
    if (!db.Insert(nullptr, 0))
        return ::testing::AssertionFailure() << "Insert refused: " << db.GetErrMsg();
    return ::testing::AssertionSuccess();
}

inline std::string Field(CKeld &db, int fieldNo) { return db.GetFieldStr(fieldNo); }

// The texts of field fieldNo over a whole walk of key keyNo, forward or backward.
inline std::vector<std::string> Walk(CKeld &db, int keyNo, int fieldNo, bool forward = true)
{
    std::vector<std::string> out;
    bool more = forward ? db.GetFirst(keyNo, nullptr, 0) : db.GetLast(keyNo, nullptr, 0);
    while (more) {
        out.push_back(db.GetFieldStr(fieldNo));
        more = forward ? db.GetNext(keyNo, nullptr, 0) : db.GetPrev(keyNo, nullptr, 0);
    }
    return out;
}

// Makes the record whose field fieldNo reads text current through key keyNo (a walk).
inline bool FindByWalk(CKeld &db, int keyNo, int fieldNo, const std::string &text)
{
    for (bool more = db.GetFirst(keyNo, nullptr, 0); more; more = db.GetNext(keyNo, nullptr, 0))
        if (text == db.GetFieldStr(fieldNo))
            return true;
    return false;
}

} // namespace keldtest
