// The bulk build of CompactDB. The new table's file is written front to back with large
// writes: first the records (and the blobs they refer to) in the source's key 0 order,
// numbered and trimmed as Insert would store them, then, key after key, that key's chain
// records and its tree, built bottom-up from the key's values sorted in the key's order.
// Each distinct value is one leaf entry (a record, or a chain of the records sharing the
// value, in the order they were copied); leaves and internal nodes are filled to 200
// entries, spread evenly over the nodes of a level, so every node holds 100 to 200.
//
// Memory stays within a fixed budget whatever the table: the key values wait in memory up
// to compact::SortBudget() bytes (all keys together); beyond it a key's values are sorted in
// runs that go to a temporary file beside the target and are merged from there, through
// buffers that share the same budget. The writes pass through buffers of kWriteBuffer bytes.
// The source is walked by its cursor; its records are read from a window of at most
// kMaxWindow bytes or through the file layer's bounded page cache.
//
// A new table has no free space, so every item lands at the end of the file. Whatever the
// record-by-record copy does other than a clean Insert (a source value or blob that does not
// read, a record the target refuses, a value the orders cannot sort, a file near the
// format's size limit) throws Fallback, and the caller makes the target anew record by
// record.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

#include "compact_internal.h"
#include "core/RawIo.h"
#include "index_tree.h"
#include "internal/records.h"
#include "sharing.h"

using namespace keld;

namespace {

// Bytes a buffered write gathers before it goes to the file.
constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;
// Where the build stops appending: a megabyte below the format's limit of 2^31-1.
constexpr std::int64_t kMaxFileEnd = rec::kMaxFileEnd - (std::int64_t{1} << 20);
constexpr int kMaxEntries = 200;   // entries of a node at rest

std::uint32_t Big32(std::uint32_t v) { return __builtin_bswap32(v); }

} // namespace

std::int64_t &keld::compact::SortBudget()
{
    static std::int64_t budget = std::int64_t{16} << 20;
    return budget;
}

struct KeldCompactBuilder::Fallback {};

// ---- buffered writing of the target ------------------------------------------------------

// Writes one stretch of the target file front to back through a buffer.
class KeldCompactBuilder::Out {
public:
    Out(CFile &file, std::int64_t pos) : m_file(file), m_pos(pos), m_buf(new unsigned char[kWriteBuffer]) {}
    Out(const Out &) = delete;
    Out &operator=(const Out &) = delete;

    // The position of the next byte.
    std::int64_t Pos() const { return m_pos + static_cast<std::int64_t>(m_used); }

    // Room for size bytes at Pos(), to be filled by the caller before the next call.
    unsigned char *Grab(std::size_t size)
    {
        Check(size);
        if (m_used + size > kWriteBuffer)
            Flush();
        unsigned char *p = m_buf.get() + m_used;
        m_used += size;
        return p;
    }

    void Put(const void *data, std::size_t size)
    {
        if (size > kWriteBuffer / 2) {
            Check(size);
            Flush();
            WriteAt(m_pos, data, size);
            m_pos += static_cast<std::int64_t>(size);
            return;
        }
        std::memcpy(Grab(size), data, size);
    }

    // Overwrites 4 bytes written before at pos.
    void PatchI32(std::int64_t pos, std::int32_t v)
    {
        unsigned char b[4];
        fmt::PutI32(b, v);
        if (pos >= m_pos && pos + 4 <= Pos())
            std::memcpy(m_buf.get() + (pos - m_pos), b, 4);
        else
            WriteAt(pos, b, 4);
    }

    void Flush()
    {
        if (m_used > 0)
            WriteAt(m_pos, m_buf.get(), m_used);
        m_pos += static_cast<std::int64_t>(m_used);
        m_used = 0;
    }

    void WriteAt(std::int64_t pos, const void *data, std::size_t size)
    {
        m_file.Seek(pos, CFile::begin);
        m_file.Write(data, static_cast<unsigned>(size));
    }

private:
    void Check(std::size_t size) const
    {
        if (Pos() + static_cast<std::int64_t>(size) > kMaxFileEnd)
            throw Fallback{};
    }

    CFile &m_file;
    std::int64_t m_pos;
    std::size_t m_used = 0;
    std::unique_ptr<unsigned char[]> m_buf;
};

// ---- runs of sorted key values on disk ----------------------------------------------------

// A temporary file beside the target (or in the system's temporary folder when that
// cannot hold one), gone from the folder from the start, or as soon as it is made where the
// system cannot make it nameless.
class KeldCompactBuilder::Spill {
public:
    explicit Spill(const std::string &target)
    {
        std::filesystem::path dir = std::filesystem::path(target).parent_path();
        if (dir.empty())
            dir = ".";
        std::error_code ec;
        for (const std::filesystem::path &d : {dir, std::filesystem::temp_directory_path(ec)}) {
            if (m_fd >= 0 || d.empty())
                continue;
            m_fd = ::open(d.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            if (m_fd < 0) {
                std::string name = (d / "keld-compact-XXXXXX").string();
                m_fd = ::mkstemp(name.data());
                if (m_fd >= 0)
                    ::unlink(name.c_str());
            }
        }
        if (m_fd < 0)
            throw Fallback{};
    }
    ~Spill() { ::close(m_fd); }
    Spill(const Spill &) = delete;
    Spill &operator=(const Spill &) = delete;

    std::int64_t Append(const unsigned char *data, std::size_t size)
    {
        const std::int64_t at = m_end;
        if (core::WriteAt(m_fd, at, data, size) != 0)
            throw Fallback{};
        m_end += static_cast<std::int64_t>(size);
        return at;
    }
    // Appends bytes through a buffer; Start tells where the first of them went.
    class Stream {
    public:
        explicit Stream(Spill &spill) : m_spill(spill) { m_buf.reserve(kWriteBuffer); }
        void Put(const unsigned char *data, std::size_t size)
        {
            if (m_buf.size() + size > kWriteBuffer)
                Flush();
            m_buf.insert(m_buf.end(), data, data + size);
        }
        // Writes what is buffered; the position of the first byte put.
        std::int64_t Finish()
        {
            Flush();
            return m_start;
        }

    private:
        void Flush()
        {
            if (m_buf.empty())
                return;
            const std::int64_t at = m_spill.Append(m_buf.data(), m_buf.size());
            if (m_start < 0)
                m_start = at;
            m_buf.clear();
        }
        Spill &m_spill;
        std::vector<unsigned char> m_buf;
        std::int64_t m_start = -1;
    };

    void Read(std::int64_t pos, unsigned char *out, std::size_t size) const
    {
        std::size_t got = 0;
        if (core::ReadAt(m_fd, pos, out, size, &got) != 0 || got != size)
            throw Fallback{};
    }

private:
    int m_fd = -1;
    std::int64_t m_end = 0;
};

// ---- the order of one key --------------------------------------------------------------------

// A key's order as bytes: each value is mapped to a string of bytes whose byte-wise order
// is the key's order (numbers with the sign bit turned and big-endian, texts up to their NUL,
// folded when case is ignored, padded with zeros), so values sort and group by memcmp.
class KeldCompactBuilder::Order {
public:
    // False when the key has no such mapping (a text key of an unknown case mode).
    bool Make(const DBHEADER &h, int k, int width)
    {
        const int field0 = h.keyField[k][0];
        if (h.keyPartCount[k] < 0) {
            if (field0 < 0 || field0 >= h.fieldCount)
                return false;
            const int type = h.fieldType[field0];
            if (type == FIELD_STRING) {
                const int mode = h.keyCase[k][0];
                if (mode != CASE_SENSITIVE && mode != CASE_IGNORE)
                    return false;
                m_parts.push_back(Part{FIELD_STRING, 0, width - 1, mode == CASE_IGNORE});
            } else {
                m_parts.push_back(Part{type, 0, width, false});
            }
        } else {
            int offset = 0;
            for (int p = 0; p < h.keyPartCount[k] && p < KELD_MAX_KEY_PARTS; ++p) {
                const int f = h.keyField[k][p];
                if (f < 0 || f >= KELD_MAX_FIELDS)
                    break;
                const int type = h.fieldType[f];
                const int w = type == FIELD_STRING ? h.keyLength[k][p] : fmt::KeyWidthOf(type);
                if (w < 0 || offset + w > KELD_MAX_KEY_LEN)
                    break;   // the comparison stops here: the rest compares equal
                switch (type) {
                case FIELD_SHORT:
                case FIELD_INT:
                case FIELD_AUTOINC:
                case FIELD_FLOAT:
                case FIELD_DOUBLE:
                case FIELD_BOOL:
                case FIELD_STRING:
                    m_parts.push_back(Part{type, offset, w, h.keyCase[k][p] != CASE_SENSITIVE});
                    break;
                default:
                    continue;   // compared as nothing, no bytes
                }
                offset += w;
            }
        }
        m_size = 0;
        for (const Part &p : m_parts)
            m_size += p.width;
        return m_size <= KELD_MAX_KEY_LEN;
    }

    bool PrefixDecides() const { return m_size <= 8; }

    // The byte string of a value (m_size bytes at out), or only its first upTo bytes (out
    // then needs room for the number part that reaches past them).
    void Map(const unsigned char *v, unsigned char *out, int upTo = KELD_MAX_KEY_LEN) const
    {
        unsigned char *o = out;
        for (const Part &p : m_parts) {
            if (o - out >= upTo)
                break;
            const unsigned char *in = v + p.offset;
            switch (p.type) {
            case FIELD_SHORT: {
                const auto u = static_cast<std::uint16_t>(static_cast<std::uint16_t>(fmt::GetI16(in)) ^ 0x8000u);
                o[0] = static_cast<unsigned char>(u >> 8);
                o[1] = static_cast<unsigned char>(u);
                break;
            }
            case FIELD_INT:
            case FIELD_AUTOINC: {
                const std::uint32_t u = Big32(static_cast<std::uint32_t>(fmt::GetI32(in)) ^ 0x80000000u);
                std::memcpy(o, &u, 4);
                break;
            }
            case FIELD_FLOAT:
                MapReal<std::uint32_t>(fmt::GetF32(in), o);
                break;
            case FIELD_DOUBLE:
                MapReal<std::uint64_t>(fmt::GetF64(in), o);
                break;
            case FIELD_BOOL:
                o[0] = in[0];
                break;
            default: {   // a text: its bytes up to the first NUL
                const int n = std::min(p.width, static_cast<int>(upTo - (o - out)));
                int i = 0;
                for (; i < n && in[i] != 0; ++i)
                    o[i] = p.fold ? keld::text::FoldAscii(in[i]) : in[i];
                std::memset(o + i, 0, static_cast<std::size_t>(n - i));
                if (n < p.width)
                    return;   // the bytes asked for are made
                break;
            }
            }
            o += p.width;
        }
    }

    // The first 8 bytes of the byte string as a number that sorts the same way.
    std::uint64_t Prefix(const unsigned char *v) const
    {
        unsigned char m[KELD_MAX_KEY_LEN + 8];
        std::memset(m, 0, 8);
        Map(v, m, 8);
        std::uint64_t u;
        std::memcpy(&u, m, 8);
        return __builtin_bswap64(u);
    }

    // Compares two values whose prefixes are equal.
    int CompareRest(const unsigned char *a, const unsigned char *b) const
    {
        if (PrefixDecides())
            return 0;
        unsigned char x[KELD_MAX_KEY_LEN + 8], y[KELD_MAX_KEY_LEN + 8];
        Map(a, x);
        Map(b, y);
        return std::memcmp(x + 8, y + 8, static_cast<std::size_t>(m_size - 8));
    }

private:
    // A floating-point value (not a NaN) as big-endian bytes of its order; -0 as 0.
    template <class U, class F> static void MapReal(F v, unsigned char *o)
    {
        if (v == 0)
            v = 0;
        U u;
        std::memcpy(&u, &v, sizeof u);
        constexpr U sign = U{1} << (8 * sizeof(U) - 1);
        u = (u & sign) ? ~u : (u | sign);
        for (int i = static_cast<int>(sizeof u) - 1; i >= 0; --i, u >>= 8)
            o[i] = static_cast<unsigned char>(u);
    }

    struct Part {
        int type;
        int offset;   // in the value's bytes
        int width;
        bool fold;    // a text compared without regard to case
    };
    std::vector<Part> m_parts;
    int m_size = 0;    // bytes of its byte string
};

// ---- the values of one key, sorted -------------------------------------------------------------

// The values of one key with the positions of their records, taken in the order the records
// are copied and given back in the key's order (equal values in copy order). What exceeds the
// key's share of the budget is sorted and written as a run; the runs are merged at the end.
class KeldCompactBuilder::KeySort {
public:
    // One value as given back.
    struct Item {
        std::uint64_t prefix;
        const unsigned char *value;
        std::int32_t recPos;
    };

    KeySort(const Order &order, int width, std::int64_t share, Spill *&spill, const std::string &target)
        : m_order(order), m_width(width), m_entry(static_cast<std::size_t>(width) + 4), m_spill(spill), m_target(target)
    {
        // A value's bytes and record position, its slot, and the slot's room while sorting.
        m_capacity = static_cast<std::size_t>(std::max<std::int64_t>(share / static_cast<std::int64_t>(m_entry + 2 * sizeof(Slot)), 1024));
        // Untouched pages of a reservation take no memory.
        m_values.reserve(m_capacity * m_entry);
        m_slots.reserve(m_capacity);
    }

    void Add(const unsigned char *value, std::int32_t recPos)
    {
        if (m_slots.size() >= m_capacity)
            SpillRun();
        const std::size_t at = m_values.size();
        m_values.resize(at + m_entry);
        std::memcpy(m_values.data() + at, value, static_cast<std::size_t>(m_width));
        fmt::PutI32(m_values.data() + at + m_width, recPos);
        m_slots.push_back(Slot{m_order.Prefix(value), static_cast<std::uint32_t>(m_slots.size())});
    }

    // Ends the adding: sorts what is held, or, when runs went to disk, writes it as the last run.
    void Finish()
    {
        if (!m_runs.empty()) {
            if (!m_slots.empty())
                SpillRun();
            std::vector<unsigned char>().swap(m_values);
            std::vector<Slot>().swap(m_slots);
            std::vector<Slot>().swap(m_scratch);
        } else {
            Sort();
        }
    }

    // Walks the values in order; fn(const Item &) for each. May run more than once.
    template <class Fn> void ForEach(Fn &&fn)
    {
        if (m_runs.empty()) {
            for (const Slot &s : m_slots) {
                const unsigned char *e = m_values.data() + static_cast<std::size_t>(s.index) * m_entry;
                fn(Item{s.prefix, e, fmt::GetI32(e + m_width)});
            }
            return;
        }
        Merge(fn);
    }

    // Whether the values went to runs on disk (and are merged from there).
    bool OnDisk() const { return !m_runs.empty(); }

    std::int64_t Bytes() const { return static_cast<std::int64_t>(m_capacity * (m_entry + 2 * sizeof(Slot))); }

private:
    struct Slot {
        std::uint64_t prefix;
        std::uint32_t index;   // in copy order
    };
    struct Run {
        std::int64_t pos;
        std::size_t count;
    };

    void Sort()
    {
        const unsigned char *base = m_values.data();
        const std::size_t entry = m_entry;
        const Order &order = m_order;
        auto less = [&](const Slot &a, const Slot &b) {
            if (a.prefix != b.prefix)
                return a.prefix < b.prefix;
            const int c = order.CompareRest(base + a.index * entry, base + b.index * entry);
            if (c != 0)
                return c < 0;
            return a.index < b.index;
        };
        if (std::is_sorted(m_slots.begin(), m_slots.end(), less))   // a key in copy order needs none
            return;
        RadixByPrefix();
        if (order.PrefixDecides())
            return;
        // Values that share a prefix: by the rest of their bytes, in copy order among equals.
        for (auto i = m_slots.begin(); i != m_slots.end();) {
            auto j = i + 1;
            while (j != m_slots.end() && j->prefix == i->prefix)
                ++j;
            if (j - i > 1)
                std::stable_sort(i, j, [&](const Slot &a, const Slot &b) {
                    return order.CompareRest(base + a.index * entry, base + b.index * entry) < 0;
                });
            i = j;
        }
    }

    // Orders the slots by prefix, keeping the order of equal prefixes: 16 bits a pass, from
    // the lowest, a pass left out where every slot has the same digit.
    void RadixByPrefix()
    {
        const std::size_t n = m_slots.size();
        m_scratch.resize(n);
        Slot *from = m_slots.data(), *to = m_scratch.data();
        std::vector<std::uint32_t> count(std::size_t{1} << 16);
        for (int shift = 0; shift < 64; shift += 16) {
            std::fill(count.begin(), count.end(), 0u);
            for (std::size_t i = 0; i < n; ++i)
                ++count[(from[i].prefix >> shift) & 0xFFFF];
            if (count[(from[0].prefix >> shift) & 0xFFFF] == n)
                continue;
            std::uint32_t sum = 0;
            for (std::uint32_t &c : count)
                sum += std::exchange(c, sum);
            for (std::size_t i = 0; i < n; ++i)
                to[count[(from[i].prefix >> shift) & 0xFFFF]++] = from[i];
            std::swap(from, to);
        }
        if (from != m_slots.data())
            std::copy(from, from + n, m_slots.data());
    }

    void SpillRun()
    {
        Sort();
        if (!m_spill)
            m_spill = new Spill(m_target);
        Spill::Stream out(*m_spill);
        for (const Slot &s : m_slots)
            out.Put(m_values.data() + static_cast<std::size_t>(s.index) * m_entry, m_entry);
        const std::int64_t start = out.Finish();
        m_runs.push_back(Run{start, m_slots.size()});
        m_values.clear();
        m_slots.clear();
    }

    // One run being read during a merge.
    struct Reader {
        std::int64_t pos;
        std::size_t left;    // entries not yet loaded
        std::vector<unsigned char> buf;
        std::size_t at = 0, have = 0;   // entries: the current one, and loaded
        std::uint64_t prefix = 0;
    };

    template <class Fn> void Merge(Fn &&fn)
    {
        const std::size_t runs = m_runs.size();
        // The runs share the key's part of the budget, which its values held.
        const std::size_t perRun = std::max<std::size_t>(static_cast<std::size_t>(Bytes()) / runs / m_entry, 1);
        std::vector<Reader> readers(runs);
        auto load = [&](Reader &r) {
            const std::size_t n = std::min(r.left, perRun);
            r.buf.resize(n * m_entry);
            m_spill->Read(r.pos, r.buf.data(), r.buf.size());
            r.pos += static_cast<std::int64_t>(r.buf.size());
            r.left -= n;
            r.at = 0;
            r.have = n;
        };
        auto current = [&](const Reader &r) { return r.buf.data() + r.at * m_entry; };
        std::vector<std::size_t> heap;   // readers with an entry, smallest at the front
        auto later = [&](std::size_t a, std::size_t b) {   // the heap's order: true when a comes after b
            const Reader &x = readers[a], &y = readers[b];
            if (x.prefix != y.prefix)
                return x.prefix > y.prefix;
            const int c = m_order.CompareRest(current(x), current(y));
            if (c != 0)
                return c > 0;
            return a > b;   // earlier runs hold earlier records
        };
        for (std::size_t i = 0; i < runs; ++i) {
            readers[i].pos = m_runs[i].pos;
            readers[i].left = m_runs[i].count;
            load(readers[i]);
            if (readers[i].have > 0) {
                readers[i].prefix = m_order.Prefix(current(readers[i]));
                heap.push_back(i);
            }
        }
        std::make_heap(heap.begin(), heap.end(), later);
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), later);
            const std::size_t i = heap.back();
            Reader &r = readers[i];
            const unsigned char *e = current(r);
            fn(Item{r.prefix, e, fmt::GetI32(e + m_width)});
            if (++r.at == r.have && r.left > 0)
                load(r);
            if (r.at < r.have) {
                r.prefix = m_order.Prefix(current(r));
                std::push_heap(heap.begin(), heap.end(), later);
            } else {
                heap.pop_back();
                std::vector<unsigned char>().swap(r.buf);
            }
        }
    }

    const Order &m_order;
    int m_width;
    std::size_t m_entry;
    std::size_t m_capacity;   // values held before a run is written
    Spill *&m_spill;
    const std::string &m_target;
    std::vector<unsigned char> m_values;   // value bytes and record position, in copy order
    std::vector<Slot> m_slots;
    std::vector<Slot> m_scratch;   // the slots' room while sorting
    std::vector<Run> m_runs;
};

// ---- a tree built bottom-up -----------------------------------------------------------------

// The shape of a key's nodes on disk.
struct KeldCompactBuilder::NodeGeometry {
    int width = 0;       // bytes of one key in a node (a text key with its NUL); 0: the key has no tree
    int keyOffset = 0;   // of the key array
    int size = 0;        // of a node

    static NodeGeometry Of(CKeld &t, int k)
    {
        NodeGeometry g;
        CKeld::Index::WithFamily(t, k, [&](auto *tag) {
            using Node = std::remove_pointer_t<decltype(tag)>;
            if constexpr (std::is_same_v<Node, DBINDEX_CHAR>) {
                g.width = t.GetKeyLen(k) + 1;
                g.keyOffset = fmt::node::kCharFixedSize;
                g.size = fmt::CharNodeDiskSize(g.width - 1);
            } else {
                using L = fmt::NodeLayout<Node>;
                g.width = L::kKeySize;
                g.keyOffset = L::kKeyOffset;
                g.size = L::kDiskSize;
            }
        });
        return g;
    }
};

// The nodes of one key's tree, level by level, from the sorted entries of its leaves. Every
// position is known beforehand from the number of entries: the leaves one after another from
// leafBase, then each level above them.
class KeldCompactBuilder::TreeWriter {
public:
    TreeWriter(CKeld &t, int k, Out &leaves, std::int64_t entries)
        : m_t(t), m_k(k), m_leaves(leaves)
    {
        const NodeGeometry g = NodeGeometry::Of(t, k);
        m_width = g.width;
        m_keyOffset = g.keyOffset;
        m_size = g.size;
        if (m_width < 1 || m_size < fmt::node::kCharFixedSize)
            throw Fallback{};
        const std::int64_t base = leaves.Pos();
        std::int64_t items = entries;
        std::int64_t at = base;
        do {
            Level level;
            level.items = items;
            level.nodes = (items + kMaxEntries - 1) / kMaxEntries;
            level.base = at;
            level.node.assign(static_cast<std::size_t>(m_size), 0);
            level.last.assign(static_cast<std::size_t>(m_width), 0);
            at += level.nodes * m_size;
            items = level.nodes;
            m_levels.push_back(std::move(level));
        } while (items > 1);
        m_end = at;
        if (m_end > kMaxFileEnd)
            throw Fallback{};
        for (Level &l : m_levels)
            Open(l);
    }

    int Width() const { return m_width; }
    std::int64_t End() const { return m_end; }

    // The next entry of the leaves, in order: its key bytes (Width() bytes) and entry.
    void Add(const unsigned char *key, std::int32_t entry) { Put(0, key, entry, -1); }

    // After the last entry: the header's root and leaf positions.
    void Finish()
    {
        DBHEADER &h = m_t.m_header;
        const Level &leaves = m_levels.front();
        h.rootPos[m_k] = static_cast<std::int32_t>(m_levels.back().base);
        h.firstLeaf[m_k] = static_cast<std::int32_t>(leaves.base);
        h.lastLeaf[m_k] = static_cast<std::int32_t>(leaves.base + (leaves.nodes - 1) * m_size);
    }

private:
    struct Level {
        std::int64_t items = 0, nodes = 0, base = 0;
        std::int64_t index = 0;   // of the node being filled
        std::int64_t end = 0;     // items before the end of that node
        std::int64_t done = 0;    // items placed
        int count = 0;            // entries in the node being filled
        std::vector<unsigned char> node;   // its bytes
        std::vector<unsigned char> last;   // its largest key so far
        std::int32_t lastEntry = -1;
    };

    // First item of node i of a level of n nodes over m items: the items spread evenly.
    static std::int64_t Start(std::int64_t i, std::int64_t n, std::int64_t m) { return i * m / n; }

    std::int32_t PosOf(const Level &l, std::int64_t i) const { return static_cast<std::int32_t>(l.base + i * m_size); }

    void Open(Level &l)
    {
        unsigned char *n = l.node.data();
        std::memset(n, 0xFF, static_cast<std::size_t>(fmt::node::kParent));   // children and entries -1
        std::memset(n + fmt::node::kParent, 0, static_cast<std::size_t>(m_size - fmt::node::kParent));
        l.end = Start(l.index + 1, l.nodes, l.items);
        l.count = 0;
    }

    void Put(std::size_t h, const unsigned char *key, std::int32_t entry, std::int32_t child)
    {
        Level &l = m_levels[h];
        unsigned char *n = l.node.data();
        const int i = l.count++;
        fmt::PutI32(n + fmt::node::kChild + 4 * i, child);
        fmt::PutI32(n + fmt::node::kEntry + 4 * i, entry);
        std::memcpy(n + m_keyOffset + static_cast<std::ptrdiff_t>(i) * m_width, key, static_cast<std::size_t>(m_width));
        std::memcpy(l.last.data(), key, static_cast<std::size_t>(m_width));
        l.lastEntry = entry;
        if (++l.done < l.end)
            return;
        // The node is full: its links, then out, and its largest key up a level.
        const std::int32_t self = PosOf(l, l.index);
        fmt::PutI32(n + fmt::node::kCount, l.count);
        std::int32_t parent = -1;
        if (h + 1 < m_levels.size()) {
            const Level &up = m_levels[h + 1];
            parent = PosOf(up, ((l.index + 1) * up.nodes - 1) / l.nodes);
        }
        fmt::PutI32(n + fmt::node::kParent, parent);
        fmt::PutI32(n + fmt::node::kSelf, self);
        fmt::PutI32(n + fmt::node::kPrev, l.index > 0 ? PosOf(l, l.index - 1) : -1);
        fmt::PutI32(n + fmt::node::kNext, l.index + 1 < l.nodes ? PosOf(l, l.index + 1) : -1);
        if (h == 0)
            m_leaves.Put(n, static_cast<std::size_t>(m_size));
        else
            m_leaves.WriteAt(self, n, static_cast<std::size_t>(m_size));
        ++l.index;
        if (h + 1 < m_levels.size()) {
            std::vector<unsigned char> key(l.last);
            const std::int32_t lastEntry = l.lastEntry;
            if (l.index < l.nodes)
                Open(l);
            Put(h + 1, key.data(), lastEntry, self);
        } else if (l.index < l.nodes) {
            Open(l);
        }
    }

    CKeld &m_t;
    int m_k;
    Out &m_leaves;
    int m_width = 0;       // bytes of one key in the node
    int m_keyOffset = 0;   // of the key array
    int m_size = 0;        // of a node on disk
    std::vector<Level> m_levels;   // leaves first
    std::int64_t m_end = 0;
};

// ---- the source's records -----------------------------------------------------------------

// The source's records in its key 0 order, as its cursor walks them (GetFirst, GetNext). A
// table without binary fields has its records read from a window of the file that moves
// along with the walk, in large reads that pass the page cache by where it holds nothing;
// the window grows while the records it holds are taken and shrinks while they are not, and
// a record outside it, or one that does not decode, is read as the cursor reads it.
class KeldCompactBuilder::Source {
public:
    explicit Source(CKeld &s) : m_s(s), m_fixed(static_cast<std::size_t>(std::max(s.m_nRecLen, 1)))
    {
        m_fast = s.m_nRecLen > 0;
        for (int f = 0; f < s.m_header.fieldCount && f < KELD_MAX_FIELDS; ++f)
            if (s.m_header.fieldType[f] == FIELD_BINARY)
                m_fast = false;   // the blob members read the cursor's record buffer
        m_trimmed = s.m_header.storageMode == fmt::kStorageTrimmed;
        m_longest = m_trimmed ? rec::MaxTrimmedLength(s.m_header, s.m_nRecLen) : s.m_nRecLen;
    }

    // Moves to the first or the next record and reads it; false at the end of the walk.
    bool Step(bool first)
    {
        CKeld &s = m_s;
        if (s.m_header.recordCount < 1)
            return false;
        const bool moved = first ? s.m_header.firstLeaf[0] >= 0 && s.SeekFirst(0) : s.m_nodePos[0] >= 0 && s.SeekNext(0);
        if (!moved)
            return false;
        if (m_fast && Decode()) {
            m_record = m_fixed.data();
            return true;
        }
        if (!s.SetRecBuff(nullptr, 0, false))
            return false;
        m_record = reinterpret_cast<const unsigned char *>(s.m_pReadBuf.get());
        return true;
    }

    // The record reached, in the fixed layout.
    const unsigned char *Record() const { return m_record; }

private:
    static constexpr std::int64_t kMinWindow = 4096, kMaxWindow = std::int64_t{1} << 20;

    bool Decode()
    {
        CKeld &s = m_s;
        if (s.m_nCurKey < 0 || s.m_nCurKey >= KELD_MAX_KEYS)
            return false;
        const std::int64_t pos = s.m_recPos[s.m_nCurKey];
        if (!m_trimmed) {
            const unsigned char *p = Window(pos, s.m_nRecLen);
            if (!p || !s.ItemInFile(pos, s.m_nRecLen))
                return false;
            std::memcpy(m_fixed.data(), p, m_fixed.size());
            return true;
        }
        const unsigned char *p = Window(pos, 2);
        if (!p)
            return false;
        const int total = fmt::GetI16(p);
        if (total < 2 || total > m_longest || !s.ItemInFile(pos, total))
            return false;
        p = Window(pos, total);
        return p && rec::DecodeTrimmed(s.m_header, p + 2, total - 2, m_fixed.data(), s.m_nRecLen) >= 0;
    }

    // The size bytes at pos from the window, which moves there when pos lies a little ahead
    // of the last record taken; null when they are not there.
    const unsigned char *Window(std::int64_t pos, std::int64_t size)
    {
        if (pos < fmt::kHeaderSize)
            return nullptr;
        if (pos < m_start || pos + size > m_end) {
            const bool ahead = pos >= m_last && pos - m_last < m_size;
            if (!ahead && m_end > 0)
                return nullptr;
            // How well the window served: grow it when most of it was taken, shrink it when little was.
            const std::int64_t loaded = m_end - m_start;
            if (loaded > 0 && m_taken * 2 >= loaded)
                m_size = std::min(m_size * 2, kMaxWindow);
            else if (loaded > 0 && m_taken * 8 < loaded)
                m_size = std::max(m_size / 2, kMinWindow);
            const std::int64_t want = std::max(m_size, size);
            if (static_cast<std::int64_t>(m_window.size()) < want)
                m_window.resize(static_cast<std::size_t>(want));
            const unsigned got = m_s.m_file.ReadAt(pos, m_window.data(), static_cast<unsigned>(want));
            m_start = pos;
            m_end = pos + got;
            m_taken = 0;
            if (pos + size > m_end)
                return nullptr;
        }
        m_last = pos;
        m_taken += size;
        return m_window.data() + (pos - m_start);
    }

    CKeld &m_s;
    bool m_fast = false;
    bool m_trimmed = false;
    int m_longest = 0;
    std::vector<unsigned char> m_fixed;
    const unsigned char *m_record = nullptr;
    std::vector<unsigned char> m_window;
    std::int64_t m_start = 0, m_end = 0;   // of the file bytes the window holds
    std::int64_t m_last = 0;               // position of the last record taken
    std::int64_t m_taken = 0;              // bytes taken from the window since it was read
    std::int64_t m_size = std::int64_t{64} << 10;
};

// ---- the build -------------------------------------------------------------------------

class KeldCompactBuilder::Run {
public:
    Run(CKeld &s, CKeld &t) : m_s(s), m_t(t), m_h(t.m_header), m_recLen(t.m_nRecLen), m_target(t.m_file.GetFilePath()) {}
    ~Run() { delete m_spill; }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    int Go()
    {
        CheckTarget();
        for (int f = 0; f < m_h.fieldCount; ++f)
            m_offsets.push_back(rec::FieldOffset(m_h, f, m_recLen));
        int keys = 0;
        for (int k = 0; k < m_h.keyCount && k < KELD_MAX_KEYS; ++k) {
            m_widths[k] = NodeGeometry::Of(m_t, k).width;
            if (m_widths[k] > 0) {
                if (!m_orders[k].Make(m_h, k, m_widths[k]))
                    throw Fallback{};
                ++keys;
            }
        }
        for (int k = 0; k < m_h.keyCount && k < KELD_MAX_KEYS; ++k)
            if (m_widths[k] > 0)
                FindRange(k);
        for (int k = 0; k < m_h.keyCount && k < KELD_MAX_KEYS; ++k)
            if (m_widths[k] > 0)
                m_sorts[k] = std::make_unique<KeySort>(m_orders[k], m_widths[k], compact::SortBudget() / std::max(keys, 1), m_spill, m_target);

        Out out(m_t.m_file, fmt::kHeaderSize);
        std::vector<unsigned char> buffer(compact::kPiece);
        std::vector<unsigned char> record(static_cast<std::size_t>(m_recLen));
        int copied = 0;
        Source source(m_s);
        for (bool more = source.Step(true); more; more = source.Step(false)) {
            std::fill(record.begin(), record.end(), 0);
            m_src = source.Record();
            ReadRecord(record.data(), buffer, out);
            Insert(record.data(), out);
            ++copied;
        }
        const bool whole = copied >= m_s.GetRecordNum();
        std::sort(m_tagged.begin(), m_tagged.end());
        std::int64_t end = out.Pos();
        out.Flush();
        for (int k = 0; k < m_h.keyCount && k < KELD_MAX_KEYS; ++k)
            if (m_sorts[k])
                end = BuildKey(k, end);
        m_t.m_bDirty = true;
        return whole ? 1 : 0;
    }

private:
    // The target as CreateDB leaves it: trimmed records, nothing past the header, no
    // tree, no free space, the source's fields; every autoinc field numbered through a
    // key of its own.
    void CheckTarget()
    {
        const DBHEADER &h = m_h;
        if (!m_t.m_bOpen || !m_t.m_bIndexReady || !m_t.m_pWriteBuf || h.storageMode != fmt::kStorageTrimmed ||
            h.keyCount < 1 || h.deletedHead != -1 || h.freeDupHead != -1 || h.freeChunkHead != -1 ||
            m_t.m_file.GetLength() != static_cast<std::uint64_t>(fmt::kHeaderSize) || m_s.m_nRecLen != m_recLen ||
            h.fieldCount != m_s.GetFieldNum() || m_recLen < 1)
            throw Fallback{};
        for (int k = 0; k < h.keyCount && k < KELD_MAX_KEYS; ++k)
            if (h.rootPos[k] != -1)
                throw Fallback{};
        for (int f = 0; f < h.fieldCount; ++f) {
            if (h.fieldType[f] != m_s.m_header.fieldType[f] || h.fieldSize[f] != m_s.m_header.fieldSize[f] ||
                rec::FieldOffset(h, f, m_recLen) < 0)
                throw Fallback{};
            if (h.fieldType[f] == FIELD_AUTOINC && !HasOwnKey(f))
                throw Fallback{};
        }
    }

    // Whether the key that numbers autoinc field f is a single-field key on f. The numbers
    // then rise with every record, so each record's number is one more than the records
    // before it.
    bool HasOwnKey(int f) const
    {
        for (int k = 0; k < m_h.keyCount && k < KELD_MAX_KEYS; ++k)
            if (m_h.keyPartCount[k] < 0 && m_h.keyField[k][0] == f)
                return true;
        return false;
    }

    // ---- the source record as the record-by-record copy builds it ---------------------

    void ReadRecord(unsigned char *record, std::vector<unsigned char> &buffer, Out &out)
    {
        for (int f = 0; f < m_h.fieldCount; ++f) {
            unsigned char *field = record + m_offsets[static_cast<std::size_t>(f)];
            // Field f of the source record, as GetField gives it.
            const unsigned char *value = m_src + m_offsets[static_cast<std::size_t>(f)];
            const int type = m_h.fieldType[f];
            switch (type) {
            case FIELD_AUTOINC:
                break;
            case FIELD_BINARY:
                CopyBlob(f, field, buffer, out);
                break;
            case FIELD_SHORT:
            case FIELD_INT:
            case FIELD_FLOAT:
            case FIELD_DOUBLE:
                // Integers pass their texts unchanged, floating-point values move in binary.
                std::memcpy(field, value, static_cast<std::size_t>(fmt::KeyWidthOf(type)));
                break;
            case FIELD_BOOL:
                field[0] = value[0] != 0 ? 1 : 0;
                break;
            case FIELD_STRING: {
                // The text up to its NUL, and the NUL when the field has room for it.
                const int size = m_h.fieldSize[f];
                const void *nul = std::memchr(value, 0, static_cast<std::size_t>(size));
                const int n = nul ? static_cast<int>(static_cast<const unsigned char *>(nul) - value) + 1 : size;
                std::memcpy(field, value, static_cast<std::size_t>(n));
                break;
            }
            default:
                throw Fallback{};
            }
        }
        const std::int32_t number = m_h.recordCount + 1;
        for (int f = 0; f < m_h.fieldCount; ++f)
            if (m_h.fieldType[f] == FIELD_AUTOINC)
                fmt::PutI32(record + m_offsets[static_cast<std::size_t>(f)], number);
    }

    // The blob of field f as one block before the record: its head, then the data, moved
    // in the pieces of the record-by-record copy.
    void CopyBlob(int f, unsigned char *field, std::vector<unsigned char> &buffer, Out &out)
    {
        const int size = m_s.GetChunkSize(f);
        if (size == 0)
            return;
        if (size < 0 || !m_s.GotoChunkPos(f))
            throw Fallback{};
        const std::int64_t block = out.Pos();
        fmt::EncodeChunkHead(DBCHUNK{-1, size}, out.Grab(fmt::kChunkHeadSize));
        auto move = [&](int bytes) {
            if (!m_s.GetChunk(buffer.data(), bytes, f))
                throw Fallback{};
            out.Put(buffer.data(), static_cast<std::size_t>(bytes));
        };
        move(size % compact::kPiece);
        for (int piece = 0; piece < size / compact::kPiece; ++piece)
            move(compact::kPiece);
        fmt::PutI32(field, static_cast<std::int32_t>(block));
        fmt::PutI32(field + 4, size);
    }

    // ---- the record into the new table ------------------------------------------------------

    void Insert(unsigned char *record, Out &out)
    {
        char *rec = reinterpret_cast<char *>(record);
        m_trimmed.resize(static_cast<std::size_t>(m_recLen + rec::kTrimExtra));
        const int length = rec::EncodeTrimmed(m_h, record, m_recLen, m_trimmed.data(), m_recLen + rec::kTrimExtra);
        if (length < 2 || length > rec::kMaxTrimmed)
            throw Fallback{};
        const std::int64_t pos = out.Pos();
        out.Put(m_trimmed.data(), static_cast<std::size_t>(length));
        if (length >= fmt::kDupTagCompare && fmt::HasDupTag(m_trimmed.data()))
            m_tagged.push_back(static_cast<std::int32_t>(pos));
        for (int k = 0; k < m_h.keyCount && k < KELD_MAX_KEYS; ++k) {
            if (!m_sorts[k])
                continue;
            const KeyRange &r = m_ranges[k];
            const unsigned char *value;
            if (r.length > 0) {
                std::memcpy(m_key.b, record + r.offset, static_cast<std::size_t>(r.length));
                m_key.b[r.length] = 0;   // a text's NUL (a longer key's bytes may lie there)
                value = m_key.b;
            } else if (r.length < 0) {
                continue;   // a key the record has no value for
            } else {
                if (!CKeld::Index::BuildKey(m_t, k, rec, false, m_slowKey))
                    continue;
                value = m_slowKey.b;
            }
            if (r.mayBeNaN && CKeld::Index::HasNaN(m_t, k, value == m_key.b ? m_key : m_slowKey))
                throw Fallback{};
            m_sorts[k]->Add(value, static_cast<std::int32_t>(pos));
        }
        ++m_h.recordCount;
    }

    // Where a single-field key's value lies in a record: the engine takes such a value as one
    // stretch of the record's bytes, so the stretch that a record of distinct bytes gives
    // away is the one to copy. Other keys build their values through the engine.
    void FindRange(int k)
    {
        KeyRange &r = m_ranges[k];
        const DBHEADER &h = m_h;
        const int parts = h.keyPartCount[k] < 0 ? 1 : h.keyPartCount[k];
        for (int p = 0; p < parts && p < KELD_MAX_KEY_PARTS; ++p) {
            const int f = h.keyField[k][p];
            if (f >= 0 && f < h.fieldCount && (h.fieldType[f] == FIELD_FLOAT || h.fieldType[f] == FIELD_DOUBLE))
                r.mayBeNaN = true;
        }
        if (h.keyPartCount[k] >= 0 || m_recLen > 255)
            return;   // through the engine
        std::vector<unsigned char> probe(static_cast<std::size_t>(m_recLen));
        for (int i = 0; i < m_recLen; ++i)
            probe[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i + 1);
        CKeld::Index::KeyBytes v;
        if (!CKeld::Index::BuildKey(m_t, k, reinterpret_cast<char *>(probe.data()), false, v)) {
            r.length = -1;
            return;
        }
        const int width = h.fieldType[h.keyField[k][0]] == FIELD_STRING ? m_widths[k] - 1 : m_widths[k];
        if (width < 1 || width > KELD_MAX_KEY_LEN || v.b[0] < 1 || v.b[0] + width - 1 > m_recLen)
            return;
        const int offset = v.b[0] - 1;
        for (int i = 0; i < width; ++i)
            if (v.b[i] != probe[static_cast<std::size_t>(offset + i)])
                return;
        for (std::size_t i = static_cast<std::size_t>(width); i < sizeof v.b; ++i)
            if (v.b[i] != 0)
                return;
        r.offset = offset;
        r.length = width;
    }

    bool Tagged(std::int32_t pos) const { return std::binary_search(m_tagged.begin(), m_tagged.end(), pos); }

    // ---- one key's chain records and tree --------------------------------------------------

    // Writes key k's chain records from end on, then its tree; returns the end of the file.
    // The tree's place follows from the number of chain records and the leaves' shape from
    // the number of distinct values: values held in memory are counted first; values merged
    // from runs on disk are walked once, their leaf entries kept in the temporary file.
    std::int64_t BuildKey(int k, std::int64_t end)
    {
        KeySort &sort = *m_sorts[k];
        sort.Finish();
        const int width = m_widths[k];
        Out chainOut(m_t.m_file, end);
        std::int64_t values = 0;
        std::unique_ptr<Out> nodeOut;
        std::unique_ptr<TreeWriter> tree;
        if (!sort.OnDisk()) {
            std::int64_t chainRecords = 0;
            Groups(k, [&](std::int64_t size, std::int32_t firstRec) {
                ++values;
                if (size > 1 || (m_h.keyType[k] == KEY_DUPLICATE && Tagged(firstRec)))
                    chainRecords += size;
            });
            if (values == 0)
                return end;
            nodeOut = std::make_unique<Out>(m_t.m_file, end + chainRecords * fmt::kDupKeySize);
            tree = std::make_unique<TreeWriter>(m_t, k, *nodeOut, values);
            WriteGroups(k, chainOut, [&](const unsigned char *v, std::int32_t entry) { tree->Add(v, entry); });
            if (chainOut.Pos() != end + chainRecords * fmt::kDupKeySize)
                throw Fallback{};
        } else {
            const std::size_t entrySize = static_cast<std::size_t>(width) + 4;
            Spill::Stream spool(*m_spill);
            unsigned char leaf[KELD_MAX_KEY_LEN + 8];
            WriteGroups(k, chainOut, [&](const unsigned char *v, std::int32_t entry) {
                std::memcpy(leaf, v, static_cast<std::size_t>(width));
                fmt::PutI32(leaf + width, entry);
                spool.Put(leaf, entrySize);
                ++values;
            });
            const std::int64_t spoolStart = spool.Finish();
            if (values == 0)
                return end;
            nodeOut = std::make_unique<Out>(m_t.m_file, chainOut.Pos());
            tree = std::make_unique<TreeWriter>(m_t, k, *nodeOut, values);
            const std::int64_t per = static_cast<std::int64_t>(kWriteBuffer / entrySize);
            std::vector<unsigned char> back(static_cast<std::size_t>(per) * entrySize);
            for (std::int64_t done = 0; done < values;) {
                const std::int64_t n = std::min(per, values - done);
                m_spill->Read(spoolStart + done * static_cast<std::int64_t>(entrySize), back.data(),
                              static_cast<std::size_t>(n) * entrySize);
                for (std::int64_t i = 0; i < n; ++i) {
                    const unsigned char *e = back.data() + static_cast<std::size_t>(i) * entrySize;
                    tree->Add(e, fmt::GetI32(e + width));
                }
                done += n;
            }
        }
        chainOut.Flush();
        nodeOut->Flush();
        tree->Finish();
        m_sorts[k].reset();
        return tree->End();
    }

    // Walks key k's values in order, run by run of equal values: start(item) for a run's
    // first value, more(item) for each further one, end(first value's bytes) after its last.
    // A key without duplicates that holds a value twice hands the work back.
    template <class Start, class More, class End> void ForEachRun(int k, Start &&start, More &&more, End &&end)
    {
        const Order &order = m_orders[k];
        const bool chains = m_h.keyType[k] == KEY_DUPLICATE;
        std::vector<unsigned char> first(static_cast<std::size_t>(m_widths[k]));
        std::uint64_t firstPrefix = 0;
        bool open = false;
        m_sorts[k]->ForEach([&](const KeySort::Item &it) {
            if (open && it.prefix == firstPrefix && order.CompareRest(first.data(), it.value) == 0) {
                if (!chains)
                    throw Fallback{};
                more(it);
                return;
            }
            if (open)
                end(first.data());
            open = true;
            firstPrefix = it.prefix;
            std::memcpy(first.data(), it.value, first.size());
            start(it);
        });
        if (open)
            end(first.data());
    }

    // Calls group(size, first record) for each run of equal values of key k, in order.
    template <class Group> void Groups(int k, Group &&group)
    {
        std::int32_t firstRec = -1;
        std::int64_t run = 0;
        ForEachRun(
            k,
            [&](const KeySort::Item &it) {
                firstRec = it.recPos;
                run = 1;
            },
            [&](const KeySort::Item &) { ++run; }, [&](const unsigned char *) { group(run, firstRec); });
    }

    // Walks key k's values in order: the records sharing a value become a chain (in copy
    // order) written through chainOut, and leaf(value bytes, entry) takes each distinct
    // value with its record or chain.
    template <class Leaf> void WriteGroups(int k, Out &chainOut, Leaf &&leaf)
    {
        const bool chains = m_h.keyType[k] == KEY_DUPLICATE;
        std::int32_t firstPos = -1;
        std::int64_t run = 0;
        std::int64_t headPos = -1, heldPos = -1, prevPos = -1;
        std::int32_t heldRec = -1;
        auto chain = [&](std::int32_t recPos, std::int64_t next, std::int64_t prev, std::int64_t last) {
            const DBDUPKEY d = CKeld::Index::MakeChainRecord(recPos, static_cast<std::int32_t>(next),
                                                             static_cast<std::int32_t>(prev), static_cast<std::int32_t>(last));
            fmt::EncodeDupKey(d, chainOut.Grab(fmt::kDupKeySize));
        };
        auto closeGroup = [&](const unsigned char *value) {
            std::int32_t entry = firstPos;
            if (run == 1 && chains && Tagged(firstPos)) {
                const std::int64_t pos = chainOut.Pos();
                chain(firstPos, -1, -1, pos);
                entry = static_cast<std::int32_t>(pos);
            } else if (run > 1) {
                chain(heldRec, -1, prevPos, heldPos);    // the chain's last record
                chainOut.PatchI32(headPos + 20, static_cast<std::int32_t>(heldPos));
                entry = static_cast<std::int32_t>(headPos);
            }
            leaf(value, entry);
        };
        auto another = [&](const KeySort::Item &it) {
            if (run == 1) {
                headPos = chainOut.Pos();
                chain(firstPos, headPos + fmt::kDupKeySize, -1, -1);   // its end is set when known
                prevPos = headPos;
            } else {
                chain(heldRec, heldPos + fmt::kDupKeySize, prevPos, heldPos);
                prevPos = heldPos;
            }
            heldPos = chainOut.Pos();
            heldRec = it.recPos;
            ++run;
        };
        ForEachRun(
            k,
            [&](const KeySort::Item &it) {
                firstPos = it.recPos;
                run = 1;
            },
            another, closeGroup);
    }

    CKeld &m_s;
    CKeld &m_t;
    DBHEADER &m_h;   // the target's header
    int m_recLen;
    std::string m_target;
    std::vector<int> m_offsets;   // of the fields in a record
    const unsigned char *m_src = nullptr;   // the source record being copied, fixed layout
    std::vector<unsigned char> m_trimmed;
    std::vector<std::int32_t> m_tagged;   // records whose bytes begin with the chain tag
    int m_widths[KELD_MAX_KEYS] = {};     // bytes of a key's value in its nodes; 0 for a key without a tree
    Order m_orders[KELD_MAX_KEYS];
    // Each key's value in a record: length bytes at offset (the bytes after them zero);
    // length 0: built by the engine, -1: no record has one.
    struct KeyRange {
        int offset = 0;
        int length = 0;
        bool mayBeNaN = false;
    };
    KeyRange m_ranges[KELD_MAX_KEYS];
    CKeld::Index::KeyBytes m_key;       // the value copied from a record, and a NUL
    CKeld::Index::KeyBytes m_slowKey;
    std::unique_ptr<KeySort> m_sorts[KELD_MAX_KEYS];
    Spill *m_spill = nullptr;
};

int KeldCompactBuilder::Build(CKeld &s, CKeld &t)
{
    // The build changes the target's header as it goes; a fallback puts it back, so that
    // closing the target writes nothing new.
    const DBHEADER header = t.m_header;
    const bool dirty = t.m_bDirty;
    // The source is read as one state: other processes' changes wait until the copy is made.
    CKeld::Reading read(s);
    if (!read.ok)
        return kUnreadable;
    try {
        Run run(s, t);
        return run.Go();
    } catch (const Fallback &) {
        t.m_header = header;
        t.m_bDirty = dirty;
        return -1;
    }
}

void KeldCompactBuilder::DeferWrites(CKeld &t) { t.m_file.DeferWrites(); }

void KeldCompactBuilder::LeaveUnfinished(CKeld &t) { t.m_bCreateUncommitted = true; }

std::string KeldCompactBuilder::FileOf(const CKeld &t) { return t.m_bOpen ? t.m_file.GetFilePath() : std::string(); }

void KeldCompactBuilder::WithoutJournal(CKeld &t) { t.m_testJournal = CKeld::TestJournal::none; }
