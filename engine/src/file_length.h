#pragma once
// The length of an open table file as the engine's bounds checks use it.
//
// Nearly every item the engine reads is first checked against the file's length, and
// asking the system each time costs a call per check. While a table object holds its
// file open the file only grows (emptying it needs the exclusive lock that the open
// object's own lock denies), so the length last seen is a lower bound of the true one: a
// check that passes against it passes against the file, and a check that fails against
// it must ask the system again before it fails. The file layer keeps that length for every
// object of the process on the file, raised by their writes.

#include <cstdint>

#include "core/File.h"

namespace keld::io {

// The length last seen, without asking the system.
std::int64_t KnownLength(const CFile &file);
// The length the system reports now, which is then remembered.
std::int64_t FreshLength(const CFile &file);

// Runs check(length) against the known length and, when it fails there, once more
// against the fresh length if the file has grown since.
template <class Check> bool WithLength(const CFile &file, Check &&check)
{
    const std::int64_t known = KnownLength(file);
    if (check(known))
        return true;
    const std::int64_t fresh = FreshLength(file);
    return fresh != known && check(fresh);
}

} // namespace keld::io
