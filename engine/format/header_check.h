#pragma once
// The rules a header block must keep before the engine trusts it. OpenDB refuses a
// header that breaks any of them, CreateDB checks the header it is about to write with
// the same rules, and tvxcheck prints every broken one.

#include <cstdint>
#include <string>
#include <vector>

#include "CKeld.h"

namespace keld::fmt {

using Problems = std::vector<std::string>;

// Field table: count 0..128, types 1..8 with their sizes, string sizes 1..1024, names
// terminated in their slots, record length equal to the sum of the sizes.
void CheckFieldTable(const DBHEADER &h, Problems &out);
// Key table: count 0..10, key types 1 or 2, part counts -1 or 2..128, part fields that
// exist and can be keys, every part inside its field, key length 1..128, case modes of
// string parts 1 or 2, names terminated.
void CheckKeyTable(const DBHEADER &h, Problems &out);
// Storage mode 0 or -1, description and version terminated, and every position (roots,
// first and last leaves of the defined keys, the three free-list heads) -1 or inside the
// file past the header. A negative fileLength skips the position checks.
void CheckHeaderRest(const DBHEADER &h, std::int64_t fileLength, Problems &out);

// All three.
Problems CheckHeader(const DBHEADER &h, std::int64_t fileLength);
inline bool HeaderIsSound(const DBHEADER &h, std::int64_t fileLength) { return CheckHeader(h, fileLength).empty(); }

// Whether a text slot of size bytes holds a NUL.
bool IsTerminated(const char *slot, std::size_t size);
// Whether part p of key k names a field that can be a key and lies inside it (with
// the reason in *why when not); CreateKey keeps what it stores inside these rules.
bool PartIsSound(const DBHEADER &h, int k, int p, std::string *why = nullptr);

} // namespace keld::fmt
