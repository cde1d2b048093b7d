#pragma once
// What Delete and Update share: the current record read afresh, the check that every key
// holds it before anything changes, its removal from every key and from the file, and
// the checks a new record image must pass before an update removes the old one.

#include <vector>

#include "index_tree.h"

struct CKeld::Change {
    // Reads the current record from the file into the read buffer (the write buffer is
    // left alone); false when there is none or it cannot be read.
    static bool ReadCurrent(CKeld &db);

    // Whether key keyNo holds the current record under value: a plain entry naming it, or
    // a chain that contains it. Keys without a value (binary) hold nothing to look for.
    static bool Holds(CKeld &db, int keyNo, const Index::KeyBytes &value);
    // Whether every key holds the current record under its value in the read buffer.
    static bool EveryKeyHolds(CKeld &db);

    // Removes the current record, as found by EveryKeyHolds, from every key, lists its
    // space as free and frees its blobs unless keepBlobs. The record count drops by one;
    // the current key's record position becomes -1.
    static bool Remove(CKeld &db, bool keepBlobs);

    // Checks a record image that is to replace the current record; sets the error text
    // and returns false when an insert of it would be refused.
    static bool Acceptable(CKeld &db, const std::vector<char> &image);

    // Frees the blobs of old whose references image no longer holds.
    static void FreeReplacedBlobs(CKeld &db, const std::vector<char> &old, const std::vector<char> &image);

    // Forgets the blob append state, as an Insert does.
    static void ForgetAppends(CKeld &db);
};
