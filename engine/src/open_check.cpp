// OpenDB's cheap look past the header (see open_check.h).

#include "open_check.h"

#include "fileio.h"
#include "format.h"

namespace keld {

bool TableLooksWhole(CFile &file, const DBHEADER &h, std::int64_t fileLength)
{
    // Every record is in every key: keys are empty together.
    bool anyEmpty = false, anyFull = false;
    for (int k = 0; k < h.keyCount; ++k)
        (h.rootPos[k] < 0 ? anyEmpty : anyFull) = true;
    if ((anyEmpty && anyFull) || (anyEmpty && h.recordCount > 0))
        return false;
    // A free chain record has its link over the start of its tag: a whole tag is a live record.
    if (h.freeDupHead >= 0) {
        unsigned char tag[fmt::kDupTagCompare + 1] = {};
        if (fmt::ReadItem(file, h.freeDupHead, tag, sizeof tag) != sizeof tag || fmt::HasDupTag(tag))
            return false;
    }
    // A free blob block lies whole inside the file.
    if (h.freeChunkHead >= 0) {
        DBCHUNK c{};
        if (fmt::ReadChunkHead(file, h.freeChunkHead, c) != static_cast<unsigned>(fmt::kChunkHeadSize) ||
            c.capacity < 0 || h.freeChunkHead + fmt::kChunkHeadSize + static_cast<std::int64_t>(c.capacity) > fileLength)
            return false;
    }
    return true;
}

} // namespace keld
