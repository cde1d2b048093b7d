#pragma once
// Walks over the records that share one key value, in the key's order (a duplicate chain in
// the order its records were added), and making a remembered record current again.

#include <functional>
#include <vector>

#include "KeyValue.h"

namespace keldman {

// Lands on the first record whose key equals `value` and steps forward while the records still
// have that value, calling visit with each record's position (the record is current and read
// when visit runs). visit returns false to stop the walk. Returns false when visit stopped it.
bool WalkEqual(CKeld &db, int key, KeyValue value, const std::function<bool(int position)> &visit);

// The positions of the records whose key equals value, in key order.
std::vector<int> EqualPositions(CKeld &db, int key, const KeyValue &value);

// Makes the record at `position`, whose key value is `value`, current through `key` and reads
// it: seeks the value, then walks its duplicate chain to that position. False when it is not
// there any more.
bool MakeCurrent(CKeld &db, int key, const KeyValue &value, int position);

} // namespace keldman
