// The rollback journal's file layout and its checks (see journal_format.h).

#include "journal_format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "core/RawIo.h"
#include "format.h"

namespace keld::jnl {

namespace {

constexpr std::size_t kOlderHeaderSize = 32;
constexpr std::size_t kSummed = kHeaderSize - 8;   // the header's bytes its checksum covers
constexpr std::uint64_t kHeaderSeed = 0x4b656c644a6e6c32ull;

void PutU32(unsigned char *p, std::uint32_t v) { fmt::PutI32(p, static_cast<std::int32_t>(v)); }
void PutU64(unsigned char *p, std::uint64_t v)
{
    PutU32(p, static_cast<std::uint32_t>(v));
    PutU32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// A 64-bit checksum taken eight bytes a step (each word mixed in by a multiply and a shift),
// from a seed.
class Sum {
public:
    explicit Sum(std::uint64_t seed) : m_h(seed ^ 0x9e3779b97f4a7c15ull) {}
    void Word(std::uint64_t w)
    {
        m_h ^= w;
        m_h *= 0xff51afd7ed558ccdull;
        m_h ^= m_h >> 29;
    }
    void Bytes(const unsigned char *p, std::size_t size)
    {
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8)
            Word(GetU64(p + i));
        std::uint64_t tail = 0;
        for (std::size_t k = 0; i + k < size; ++k)
            tail |= static_cast<std::uint64_t>(p[i + k]) << (8 * k);
        Word(tail ^ static_cast<std::uint64_t>(size) << 56);
    }
    std::uint64_t Value() const
    {
        std::uint64_t h = m_h ^ (m_h >> 32);
        h *= 0xc4ceb9fe1a85ec53ull;
        return h ^ (h >> 29);
    }

private:
    std::uint64_t m_h;
};

std::uint64_t RangeSum(std::uint64_t salt, std::int64_t place, std::uint32_t size, const unsigned char *bytes)
{
    Sum s(salt);
    s.Word(static_cast<std::uint64_t>(place));
    s.Word(size);
    s.Bytes(bytes, size);
    return s.Value();
}

std::uint64_t HeaderSum(const unsigned char *header)
{
    Sum s(kHeaderSeed);
    s.Bytes(header, kSummed);
    return s.Value();
}

Verdict Damaged(std::string why)
{
    Verdict v;
    v.kind = Kind::damaged;
    v.why = std::move(why);
    return v;
}

std::string N(std::int64_t v) { return std::to_string(v); }

// Reads the ranges of h one by one from the journal, checking each as Inspect promises.
class RangeReader {
public:
    RangeReader(int fd, std::int64_t length) : m_fd(fd), m_length(length) {}

    // Range i (from 0), at *at: false, with why (or error), when it fails a check.
    bool Next(const Header &h, std::uint32_t i, std::int64_t *at, std::string *why)
    {
        const auto fail = [&](const std::string &what) {
            *why = "saved range " + N(i + 1) + " of " + N(h.ranges) + what;
            return false;
        };
        unsigned char head[kRangeHead];
        if (!Read(*at, head, sizeof head))
            return fail(" is cut off");
        place = static_cast<std::int64_t>(GetU64(head));
        size = GetU32(head + 8);
        // Every bound is checked before the sums that rely on it (oldLength is within
        // [0, kMaxOldLength], at within the file): none of them can overflow.
        if (size == 0 || size > kMaxRange || place < 0 || place > h.oldLength - size)
            return fail(" (" + N(size) + " bytes at " + N(place) + ") lies outside the table's old length " +
                        N(h.oldLength));
        // The bytes are in the file before room is taken for them.
        const std::int64_t from = *at + static_cast<std::int64_t>(kRangeHead);
        if (!Holds(from, size))
            return fail(" is cut off");
        if (m_bytes.size() < size)
            m_bytes.resize(size);
        if (!Read(from, m_bytes.data(), size))
            return fail(" is cut off");
        if (GetU64(head + 16) != RangeSum(h.salt, place, size, m_bytes.data()))
            return fail(" has a wrong checksum");
        *at += static_cast<std::int64_t>(kRangeHead + size);
        return true;
    }
    const unsigned char *bytes() const { return m_bytes.data(); }

    std::int64_t place = 0;
    std::uint32_t size = 0;
    int error = 0;

private:
    // Whether the journal, as long as it was when looked at, holds count bytes from pos.
    bool Holds(std::int64_t pos, std::size_t count) const
    {
        return pos >= 0 && pos <= m_length && count <= static_cast<std::uint64_t>(m_length - pos);
    }

    // Whole or not at all; nothing read past the end the journal had when it was looked at.
    bool Read(std::int64_t pos, unsigned char *out, std::size_t count)
    {
        if (!Holds(pos, count))
            return false;
        std::size_t got = 0;
        if (const int err = core::ReadAt(m_fd, pos, out, count, &got)) {
            error = err;
            return false;
        }
        return got == count;
    }

    int m_fd;
    std::int64_t m_length;
    std::vector<unsigned char> m_bytes;
};

// Reads and checks the ranges of h in order from the first, handing each to put when given; on
// success *end is where the last one ends, else why (and error, for a failed read) say what.
bool WalkRanges(int fd, std::int64_t length, const Header &h, const PutRange *put, std::int64_t *end, std::string *why,
                int *error)
{
    RangeReader reader(fd, length);
    auto at = static_cast<std::int64_t>(kHeaderSize);
    for (std::uint32_t i = 0; i < h.ranges; ++i) {
        if (!reader.Next(h, i, &at, why)) {
            *error = reader.error;
            return false;
        }
        if (put)
            (*put)(reader.place, reader.bytes(), reader.size);
    }
    *end = at;
    return true;
}

std::int64_t LengthOf(int fd, int *error)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *error = errno;
        return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
}

} // namespace

void EncodeHeader(const Header &h, unsigned char *out)
{
    std::memset(out, 0, kHeaderSize);
    std::memcpy(out, kMagic, sizeof kMagic);
    PutU64(out + 8, h.counter);
    PutU32(out + 16, h.live);
    PutU32(out + 20, h.change);
    PutU64(out + 24, static_cast<std::uint64_t>(h.oldLength));
    PutU64(out + 32, h.salt);
    PutU32(out + 40, h.ranges);
    PutU64(out + 48, static_cast<std::uint64_t>(h.end));
    PutU64(out + kSummed, HeaderSum(out));
}

void EncodeRangeHead(unsigned char *out, std::uint64_t salt, std::int64_t place, const unsigned char *bytes,
                     std::uint32_t size)
{
    PutU64(out, static_cast<std::uint64_t>(place));
    PutU32(out + 8, size);
    PutU32(out + 12, 0);
    PutU64(out + 16, RangeSum(salt, place, size, bytes));
}

Verdict InspectHeader(const unsigned char *in, std::size_t size)
{
    Verdict v;
    if (AllZero(in, std::min(size, kHeaderSize)))
        return v;   // empty: a change that had not begun to write, or none ever
    Header &h = v.header;
    if (size >= sizeof kOlderMagic && std::memcmp(in, kOlderMagic, sizeof kOlderMagic) == 0) {
        if (size < kOlderHeaderSize)
            return Damaged("its header is cut off");
        h.counter = GetU64(in + 8);
        v.kind = GetU32(in + 16) != 0 ? Kind::older : Kind::finished;
        v.olderLayout = true;
        return v;
    }
    if (size < sizeof kMagic || std::memcmp(in, kMagic, sizeof kMagic) != 0)
        return Damaged("its first bytes are not a journal's header");
    if (size < kHeaderSize)
        return Damaged("its header is cut off (" + N(static_cast<std::int64_t>(size)) + " of " +
                       N(static_cast<std::int64_t>(kHeaderSize)) + " bytes)");
    if (GetU64(in + kSummed) != HeaderSum(in))
        return Damaged("its header's checksum is wrong");
    h.counter = GetU64(in + 8);
    h.live = GetU32(in + 16);
    h.change = GetU32(in + 20);
    h.oldLength = static_cast<std::int64_t>(GetU64(in + 24));
    h.salt = GetU64(in + 32);
    h.ranges = GetU32(in + 40);
    h.end = static_cast<std::int64_t>(GetU64(in + 48));
    if (h.live > 1)
        return Damaged("its live flag is " + N(h.live));
    if (h.live == 0) {
        v.kind = Kind::finished;
        return v;
    }
    if (h.oldLength < 0 || h.oldLength > kMaxOldLength)
        return Damaged("it says the table was " + N(h.oldLength) + " bytes long before the change (a table holds at most " +
                       N(kMaxOldLength) + ")");
    constexpr auto first = static_cast<std::int64_t>(kHeaderSize);
    if (h.end < first || (h.end - first) / static_cast<std::int64_t>(kRangeHead + 1) < h.ranges)
        return Damaged("its " + N(h.ranges) + " saved ranges cannot end at byte " + N(h.end));
    v.kind = Kind::live;
    return v;
}

Verdict Inspect(int fd, bool ranges)
{
    int error = 0;
    const std::int64_t length = LengthOf(fd, &error);
    unsigned char head[kHeaderSize] = {};
    std::size_t got = 0;
    if (length >= 0)
        error = core::ReadAt(fd, 0, head, std::min(kHeaderSize, static_cast<std::size_t>(length)), &got);
    if (error) {
        Verdict v = Damaged("it cannot be read");
        v.error = error;
        return v;
    }
    Verdict v = InspectHeader(head, got);
    if (v.kind != Kind::live || !ranges)
        return v;
    const Header &h = v.header;
    if (length < h.end)
        return Damaged("it ends at byte " + N(length) + ", before the end of its " + N(h.ranges) +
                       " saved ranges at byte " + N(h.end));
    std::string why;
    std::int64_t at = 0;
    if (!WalkRanges(fd, length, h, nullptr, &at, &why, &error)) {
        Verdict bad = Damaged(why);
        bad.error = error;
        return bad;
    }
    if (at != h.end)
        return Damaged("its saved ranges end at byte " + N(at) + ", its header says at byte " + N(h.end));
    return v;
}

int ForEachRange(int fd, const Header &h, const PutRange &put)
{
    int error = 0;
    const std::int64_t length = LengthOf(fd, &error);
    if (length < 0)
        return error;
    std::string why;
    std::int64_t end = 0;
    if (!WalkRanges(fd, length, h, &put, &end, &why, &error))
        return error ? error : EIO;
    return 0;
}

std::string UnreadableJournal(const std::string &path, int err, struct stat *there)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        st.st_mode = 0;
    if (there)
        *there = st;
    if (!S_ISREG(st.st_mode) || st.st_size <= 0)
        return "";
    if (err == EACCES || err == EPERM)
        return "no right to read it";
    return std::strerror(err);
}

} // namespace keld::jnl
