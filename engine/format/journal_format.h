#pragma once
// The rollback journal's file layout: the file beside a table (its name with "-journal"
// added) that keeps what puts a half-made change back. The engine writes it (engine/src/
// journal.cpp); recovery and tvxcheck read it through Inspect, which trusts nothing it has not
// checked.
//
// Layout, little-endian:
//   the header (64 bytes):
//      0 magic "KeldJnl2"        8 counter (raised by every commit and rollback)
//     16 live (1 while a change is under way, else 0)                 20 change number
//     24 the table's length before the change                         32 salt
//     40 count of saved ranges   44 zero   48 where the ranges end    56 checksum of 0..55
//   from byte 64: the saved ranges, each a head (place in the table 8, size 4, zero 4,
//   checksum 8) and its bytes. The file is at least a page (4,096 bytes) long, so that the
//   page holding the header can be mapped.
// The salt is chosen at random for every change and seeds the checksum of every range, which
// covers the range's place, size and bytes: bytes an earlier change left in the file never
// pass for this one's. A header goes out together with, or after, every range it counts, and
// before any byte of the table they restore: ranges past the first page are written before
// it, and the first page's part (the header and the ranges in it) in one write, which a death
// leaves whole or not done. So a death leaves either a header that does not count the ranges
// yet or one whose every range is whole. A header of zero bytes is a journal no change ever
// wrote; a journal an earlier version of the engine wrote ("KeldJnl1", 32 bytes, no
// checksums) is recognised so that its state can be told.
//
// Pure functions over bytes and a descriptor: safe from any thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>

#include "format.h"

namespace keld::jnl {

// The journal of a table: the table's real path (every symbolic link resolved, so that a table
// reached by several names has one journal) with "-journal" added.
inline std::string PathOf(const std::string &realTablePath) { return realTablePath + "-journal"; }

// After an open of the journal at path failed with err: why it cannot be read, in words for a
// message ("no right to read it"), when a file that holds bytes is there (it may keep a change
// left half-made, never to be passed over); "" when none is (nothing there, an empty file, a
// folder, a link). *there, when given, receives what lstat found (st_mode 0: nothing).
std::string UnreadableJournal(const std::string &path, int err, struct stat *there = nullptr);

inline constexpr std::int64_t kPage = 4096;          // the page that holds the header
inline constexpr std::size_t kHeaderSize = 64;
inline constexpr std::size_t kRangeHead = 24;
inline constexpr std::int64_t kMaxOldLength = 0x7fffffff;   // the largest table the engine makes
inline constexpr std::uint32_t kMaxRange = 1u << 30;        // a write is less than that

struct Header {
    std::uint64_t counter = 0;
    std::uint32_t live = 0;
    std::uint32_t change = 0;
    std::int64_t oldLength = 0;
    std::uint64_t salt = 0;
    std::uint32_t ranges = 0;
    std::int64_t end = static_cast<std::int64_t>(kHeaderSize);   // where the counted ranges end
};

// The header's kHeaderSize bytes, its checksum included.
void EncodeHeader(const Header &h, unsigned char *out);

// The counter, live flag and change number of a header as a reader looks at them between
// changes, from its first kHeaderSize bytes (a never-written journal reads 0 and not live),
// without the checksum. Bytes of neither this nor the earlier layout read as live: a reader
// then takes the path that inspects them. Inline: every read of a shared table looks twice.
struct Glance {
    std::uint64_t counter;
    bool live;
    std::uint32_t change;
};
inline std::uint32_t GetU32(const unsigned char *p) { return static_cast<std::uint32_t>(fmt::GetI32(p)); }
inline std::uint64_t GetU64(const unsigned char *p) { return GetU32(p) | static_cast<std::uint64_t>(GetU32(p + 4)) << 32; }
inline bool AllZero(const unsigned char *p, std::size_t size)
{
    return std::all_of(p, p + size, [](unsigned char c) { return c == 0; });
}
inline constexpr char kMagic[8] = {'K', 'e', 'l', 'd', 'J', 'n', 'l', '2'};
inline constexpr char kOlderMagic[8] = {'K', 'e', 'l', 'd', 'J', 'n', 'l', '1'};
inline Glance GlanceAt(const unsigned char *header)
{
    // Both layouts keep these numbers in the same places.
    if (std::memcmp(header, kMagic, sizeof kMagic) == 0 || std::memcmp(header, kOlderMagic, sizeof kOlderMagic) == 0)
        return Glance{GetU64(header + 8), GetU32(header + 16) != 0, GetU32(header + 20)};
    return Glance{0, !AllZero(header, kHeaderSize), 0};
}

// A saved range's head (kRangeHead bytes) for the bytes it keeps.
void EncodeRangeHead(unsigned char *out, std::uint64_t salt, std::int64_t place, const unsigned char *bytes,
                     std::uint32_t size);

enum class Kind {
    empty,     // no change ever wrote it (no byte, or a header of zeros)
    finished,  // its last change is over (committed or put back): nothing to do
    live,      // a change is under way and every check passed: it can be put back
    older,     // an earlier version of the engine left a change under way in it
    damaged,   // a header or a range that fails a check
};

// What a journal holds, every range of a live one checked (inside the table's old length,
// inside the journal, checksum right). why says what is wrong with a damaged one.
struct Verdict {
    Kind kind = Kind::empty;
    Header header;
    std::string why;
    int error = 0;          // errno of a failed read (the verdict is then damaged)
    bool olderLayout = false;   // the header is of the earlier layout (no checksum)
};
// ranges false: the header alone is checked (a live one's ranges are not looked at).
Verdict Inspect(int fd, bool ranges = true);
// The header alone, from the size bytes the file has at its start (a live one's ranges not
// checked).
Verdict InspectHeader(const unsigned char *header, std::size_t size);

// Calls put(place, bytes, size) for each range of a journal Inspect found live, in order,
// checking each again as it goes. Returns 0, or the errno of a failed read (EIO for a range
// that no longer passes).
using PutRange = std::function<void(std::int64_t place, const unsigned char *bytes, std::uint32_t size)>;
int ForEachRange(int fd, const Header &h, const PutRange &put);

} // namespace keld::jnl
