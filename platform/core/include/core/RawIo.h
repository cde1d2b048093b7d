#pragma once
// Whole reads and writes at a position of a descriptor, past short transfers and
// interruptions. Both return 0 or the errno of the failing call; no exceptions.

#include <cstddef>
#include <cstdint>

namespace keld::core {

// Reads count bytes at pos, fewer only at the end of the file; *got is the count read.
int ReadAt(int fd, std::int64_t pos, unsigned char *out, std::size_t count, std::size_t *got);
// Writes count bytes at pos (ENOSPC when the system takes none).
int WriteAt(int fd, std::int64_t pos, const unsigned char *in, std::size_t count);

} // namespace keld::core
