// Fuzz target: a table opened beside an arbitrary journal. The input is either the journal's
// bytes as they are (first byte even), or a description of a change (first byte odd) that the
// target writes as a journal with right checksums, then maybe spoils one byte of. The first
// byte's other bits widen the description: the table's old length given in a wide form (else
// the table's length give or take 32 KiB); each range led by a byte that gives its place in a
// wide form or counted back from the old length (else below 2^24), and its size as any 32-bit
// value (else 1 to 256). A wide form reaches every bound: any 64-bit value, or one near 0,
// 2^63 - 1, -1 or -2^63. A range whose bytes the input runs out of is cut off there, as the
// journal's last. The journal checks must never read or allocate past what the journal holds,
// and OpenDB must agree with them: a live journal puts the table back exactly as its ranges
// and old length say (the target applies the described change itself); a damaged one or an
// earlier version's live one is refused with both files left as they were; an empty or
// finished one changes nothing.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "CKeld.h"
#include "journal_format.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace jnl = keld::jnl;

void Require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "journal_fuzz: %s\n", what);
        std::abort();
    }
}

Bytes ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    Require(out.good(), "cannot write a scratch file");
}

// A small table in a folder of its own, made once.
struct Scratch {
    std::string dir, table, journal;
    Bytes before;

    Scratch()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "journalfuzzXXXXXX").string();
        Require(mkdtemp(tmpl.data()) != nullptr, "mkdtemp failed");
        dir = tmpl;
        table = dir + "/t.tvx";
        journal = table + "-journal";
        CKeld db;
        Require(db.CreateField("id", FIELD_INT, 0) && db.CreateField("name", FIELD_STRING, 16) &&
                    db.CreateKey("id", KEY_UNIQUE, 0, 0, 0, 0) && db.CreateDB(table.c_str(), "fuzz"),
                "cannot make the table");
        for (int id = 0; id < 60; ++id) {
            const std::string name = "n" + std::to_string(id % 7);
            Require(db.SetField(&id, 0) && db.SetFieldStr(name.c_str(), 1) && db.Insert(nullptr, 0), "insert failed");
        }
        db.CloseDB();
        before = ReadFile(table);
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
    static Scratch &Get()
    {
        static Scratch s;
        return s;
    }
};

struct Reader {
    const uint8_t *p;
    size_t left;
    uint64_t Take(int bytes)
    {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v = v << 8 | (left ? *p : 0);
            if (left) {
                ++p;
                --left;
            }
        }
        return v;
    }
    // A value in the wide form form (0 to 4): any 64-bit value (8 bytes), or from a 32-bit m:
    // m, 2^63 - 1 - m, -1 - m, -2^63 + m.
    int64_t TakeWide(unsigned form)
    {
        if (form % 5 == 0)
            return static_cast<int64_t>(Take(8));
        const auto m = static_cast<int64_t>(Take(4));
        switch (form % 5) {
        case 1: return m;
        case 2: return std::numeric_limits<int64_t>::max() - m;
        case 3: return -1 - m;
        default: return std::numeric_limits<int64_t>::min() + m;
        }
    }
};

jnl::Kind KindOf(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return jnl::Kind::empty;
    const jnl::Kind kind = jnl::Inspect(fd).kind;
    ::close(fd);
    return kind;
}

// The size bytes of the file fd from pos (fewer where it ends).
Bytes ReadSpan(int fd, int64_t pos, size_t size)
{
    Bytes out(size);
    const ssize_t got = ::pread(fd, out.data(), size, pos);
    out.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return out;
}

// Whether the file at path holds exactly bytes (its length first: a table a journal grew may
// be near 2 GiB).
bool Holds(const std::string &path, const Bytes &bytes)
{
    std::error_code ec;
    return std::filesystem::file_size(path, ec) == bytes.size() && !ec && ReadFile(path) == bytes;
}

struct Range {
    int64_t place;
    Bytes bytes;
};

// What the input describes: a change's journal with right checksums and what it puts back
// (the table's old length, the ranges laid over the table in order); valid is false when the
// old length, a range's place or size is out of bounds, or a range is cut off (the journal is
// then damaged), spoiled when a byte of the journal was changed afterwards (the checks decide).
struct Described {
    Bytes journal;
    int64_t oldLength = 0;
    std::vector<Range> ranges;
    bool valid = true, spoiled = false;
};

constexpr uint8_t kWideOldLength = 2, kWideRanges = 4;   // bits of the first byte

// The place of a wide range by its leading byte's low three bits: 0 below 2^24, 1 to 5 a wide
// form, 6 and 7 counted back from the old length.
int64_t TakePlace(Reader &in, unsigned form, int64_t oldLength)
{
    if (form == 0)
        return static_cast<int64_t>(in.Take(3));
    if (form <= 5)
        return in.TakeWide(form - 1);
    return static_cast<int64_t>(static_cast<uint64_t>(oldLength) - in.Take(form == 6 ? 2 : 4));
}

void Describe(uint8_t widths, Reader in, const Bytes &before, Described &d)
{
    Bytes &journal = d.journal;
    const uint32_t flip = static_cast<uint32_t>(in.Take(2));   // 0: none, else the byte (less one) to spoil
    const auto shift = static_cast<int16_t>(in.Take(2));
    jnl::Header h;
    h.live = 1;
    h.counter = in.Take(1);
    h.change = static_cast<uint32_t>(in.Take(1));
    h.salt = in.Take(8);
    h.oldLength = (widths & kWideOldLength) ? in.TakeWide(static_cast<unsigned>(in.Take(1)))
                                            : std::max<int64_t>(0, static_cast<int64_t>(before.size()) + shift);
    d.oldLength = h.oldLength;
    d.valid = h.oldLength >= 0 && h.oldLength <= jnl::kMaxOldLength;
    journal.assign(jnl::kHeaderSize, 0);
    while (in.left > 0 && h.ranges < 64) {
        const unsigned form = (widths & kWideRanges) ? static_cast<unsigned>(in.Take(1)) : 0;
        const int64_t place = TakePlace(in, form & 7, h.oldLength);
        const auto size = static_cast<uint32_t>((form & 8) ? in.Take(4) : 1 + in.Take(1));
        // The bytes the input still holds, no more.
        Bytes bytes(std::min<size_t>(size, in.left));
        for (auto &b : bytes)
            b = static_cast<uint8_t>(in.Take(1));
        const bool cut = bytes.size() < size;
        uint8_t head[jnl::kRangeHead];
        jnl::EncodeRangeHead(head, h.salt, place, bytes.data(), static_cast<uint32_t>(bytes.size()));
        if (cut)   // the head names all its bytes (its checksum then cannot be right)
            for (int i = 0; i < 4; ++i)
                head[8 + i] = static_cast<uint8_t>(size >> (8 * i));
        journal.insert(journal.end(), head, head + sizeof head);
        journal.insert(journal.end(), bytes.begin(), bytes.end());
        ++h.ranges;
        // Bounds checked before any sum that relies on them.
        const bool inside = d.valid && size > 0 && size <= jnl::kMaxRange && place >= 0 &&
                            place <= h.oldLength - static_cast<int64_t>(size);
        if (!inside || cut)
            d.valid = false;
        else
            d.ranges.push_back(Range{place, std::move(bytes)});
        if (cut)
            break;
    }
    h.end = static_cast<int64_t>(journal.size());
    jnl::EncodeHeader(h, journal.data());
    if (flip > 0 && flip - 1 < journal.size()) {
        journal[flip - 1] ^= 0x5a;
        d.spoiled = true;
    }
}

// Whether the table at path is as the described change puts it back: oldLength bytes long,
// the bytes it had before (zeros past them) with the ranges laid over them in order. Its first
// bytes and those of every range are compared: a table put back long is sparse past them.
bool PutBack(const std::string &path, const Bytes &before, const Described &d)
{
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) != static_cast<uintmax_t>(d.oldLength) || ec)
        return false;
    std::vector<std::pair<int64_t, int64_t>> spans;   // [from, to)
    spans.emplace_back(0, std::min<int64_t>(d.oldLength, static_cast<int64_t>(before.size()) + 4096));
    for (const Range &r : d.ranges)
        spans.emplace_back(r.place, r.place + static_cast<int64_t>(r.bytes.size()));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    Require(fd >= 0, "cannot open the table");
    bool same = true;
    for (const auto &[from, to] : spans) {
        Bytes expected(static_cast<size_t>(to - from), 0);
        for (int64_t at = from; at < std::min<int64_t>(to, static_cast<int64_t>(before.size())); ++at)
            expected[static_cast<size_t>(at - from)] = before[static_cast<size_t>(at)];
        for (const Range &r : d.ranges) {
            const int64_t a = std::max(from, r.place);
            const int64_t b = std::min(to, r.place + static_cast<int64_t>(r.bytes.size()));
            if (a < b)
                std::memcpy(expected.data() + (a - from), r.bytes.data() + (a - r.place), static_cast<size_t>(b - a));
        }
        same = same && ReadSpan(fd, from, expected.size()) == expected;
    }
    ::close(fd);
    return same;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Scratch &s = Scratch::Get();
    const bool described = size > 0 && (data[0] & 1);
    Described d;
    if (described)
        Describe(data[0], Reader{data + 1, size - 1}, s.before, d);
    else
        d.journal.assign(data + (size > 0), data + size);
    const Bytes &journal = d.journal;
    WriteFile(s.table, s.before);
    WriteFile(s.journal, journal);

    const int fd = ::open(s.journal.c_str(), O_RDONLY | O_CLOEXEC);
    Require(fd >= 0, "cannot open the journal");
    const jnl::Verdict v = jnl::Inspect(fd);
    ::close(fd);
    Require(v.error == 0, "the journal could not be read");
    if (described && !d.spoiled)
        Require(v.kind == (d.valid ? jnl::Kind::live : jnl::Kind::damaged), "the checks misjudge a journal");

    CKeld db;
    const bool opened = db.OpenDB(s.table.c_str(), CFile::modeReadWrite | CFile::shareDenyNone);
    const std::string error = db.GetErrMsg();
    db.CloseDB();
    switch (v.kind) {
    case jnl::Kind::empty:
    case jnl::Kind::finished:
        Require(opened && Holds(s.table, s.before), "a journal with nothing to put back changed the table");
        break;
    case jnl::Kind::live:
        // Put back, the table may still not open (the change described may damage it).
        Require(error.rfind("the journal beside", 0) != 0 && error.find("middle of a change") == std::string::npos,
                "a live journal was refused");
        if (described && !d.spoiled)
            Require(PutBack(s.table, s.before, d), "the table is not as the journal puts it back");
        Require(KindOf(s.journal) != jnl::Kind::live, "the journal is still live after its change was put back");
        break;
    case jnl::Kind::older:
    case jnl::Kind::damaged:
        Require(!opened && !error.empty(), "opened beside a journal that cannot be put back");
        Require(Holds(s.table, s.before) && Holds(s.journal, journal), "a refused open changed a file");
        break;
    }
    return 0;
}
