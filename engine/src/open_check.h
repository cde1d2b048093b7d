#pragma once
// The cheap look OpenDB takes at a table past its header, so that a file damaged elsewhere (a
// program without the journal killed half-way, a copy cut short) is refused at once instead of
// being changed further: every key's root and end leaves read as such and agree with each other
// and with the record count where a single leaf tells it, and the head of each free list that
// marks its items is not a live item. Reads at most a few items per key; a file error throws
// CFileException.

#include <cstdint>

#include "CKeld.h"

namespace keld {

// Whether the items the header names look whole (fileLength: the file's length now).
bool TableLooksWhole(CFile &file, const DBHEADER &h, std::int64_t fileLength);

} // namespace keld
