#include "RecordWalk.h"

namespace keldman {

bool WalkEqual(CKeld &db, int key, KeyValue value, const std::function<bool(int position)> &visit)
{
    // The first record past the equal ones ends the walk; without one the walk runs to the
    // key's end. The walk is bounded by the record count whatever the file says.
    int stop = -1;
    if (db.GetGreater(key, value.data(), nullptr, 0))
        stop = db.GetCurRec(key);
    if (!db.GetEqual(key, value.data(), nullptr, 0))
        return true;
    long steps = static_cast<long>(db.GetRecordNum()) + 1;
    do {
        const int position = db.GetCurRec(key);
        if (position == stop || position < 0)
            break;
        if (!visit(position))
            return false;
    } while (--steps > 0 && db.GetNext(key, nullptr, 0));
    return true;
}

std::vector<int> EqualPositions(CKeld &db, int key, const KeyValue &value)
{
    std::vector<int> positions;
    WalkEqual(db, key, value, [&](int position) {
        positions.push_back(position);
        return true;
    });
    return positions;
}

bool MakeCurrent(CKeld &db, int key, const KeyValue &value, int position)
{
    if (position <= 0)
        return false;
    return !WalkEqual(db, key, value, [&](int at) { return at != position; });
}

} // namespace keldman
