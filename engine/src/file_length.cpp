// Lengths of open table files (see file_length.h): the file layer keeps the length the
// process knows with the file's shared pages.

#include "file_length.h"

namespace keld::io {

std::int64_t KnownLength(const CFile &file) { return static_cast<std::int64_t>(file.GetKnownLength()); }

std::int64_t FreshLength(const CFile &file) { return static_cast<std::int64_t>(file.GetLength()); }

} // namespace keld::io
