// The bulk build of CompactDB: the new table's file is assembled in memory, record by
// record in the source's key 0 order, with the very steps an Insert into a new table
// takes (autoinc numbering, trimmed record at the end of the file, each key's search,
// chain records and node splits, the header's leaf and root positions), and written in
// one go at the end. Nodes are kept decoded, and encoded and written to their places once,
// at the end; records, chain records and blob block heads go into the image, blob data
// straight into the file at its place. The result is byte for byte the file of the
// record-by-record copy.
//
// A new table has no free space, so every item lands at the end of the file. Whatever
// that copy does on a path other than a clean Insert (a source value or blob that does not
// read, a record the target refuses, an image past the build's memory limit, a file near
// the format's size limit) throws Fallback, and the caller makes the target anew record
// by record.

#include <algorithm>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "compact_internal.h"
#include "index_tree.h"
#include "internal/records.h"
#include "sharing.h"

using namespace keld;

namespace {

// Most bytes the image holds (the file without its blob data and nodes; the decoded
// nodes take about as much again). A larger table is copied record by record, whose memory
// does not grow with the table.
constexpr std::int64_t kMaxBuilt = std::int64_t{64} << 20;
// Where the build stops appending: a megabyte below the format's limit of 2^31-1, more
// than any check of the record-by-record copy looks ahead (two nodes at a split), so no
// step of a built file can meet that limit.
constexpr std::int64_t kMaxFileEnd = rec::kMaxFileEnd - (std::int64_t{1} << 20);

constexpr int kKeep = 100;        // entries the left half keeps at a split
constexpr int kMaxEntries = 200;  // entries of a node at rest

} // namespace

struct KeldCompactBuilder::Fallback {};

// ---- the file image -----------------------------------------------------------------------

struct KeldCompactBuilder::Image {
    explicit Image(CFile &file) : m_file(file) {}

    // The file from the end of the header on, except the data of blobs and the nodes:
    // blob data goes to the file at once, nodes at the end, and these bytes leave out the
    // stretches they fill.
    std::vector<unsigned char> bytes;

    std::int64_t End() const { return fmt::kHeaderSize + static_cast<std::int64_t>(bytes.size()) + m_skipped; }
    unsigned char *At(std::int32_t pos)
    {
        std::int64_t skipped = 0;
        if (!m_skips.empty()) {
            // The last stretch of blob data before pos.
            const auto it = std::upper_bound(m_skips.begin(), m_skips.end(), pos,
                                             [](std::int64_t p, const Stretch &s) { return p < s.start; });
            if (it != m_skips.begin())
                skipped = std::prev(it)->through;
        }
        return bytes.data() + (pos - fmt::kHeaderSize - skipped);
    }
    // A position past the header and inside the file.
    bool InFile(std::int64_t pos) const { return pos >= fmt::kHeaderSize && pos < End(); }
    // Whether size bytes at pos lie in the file.
    bool Holds(std::int64_t pos, std::int64_t size) const { return InFile(pos) && pos + size <= End(); }

    // Appends size zero bytes and returns their position.
    std::int32_t Append(std::int64_t size)
    {
        const std::int64_t pos = Room(size);
        if (static_cast<std::int64_t>(bytes.size()) + size > kMaxBuilt)
            throw Fallback{};
        bytes.resize(bytes.size() + static_cast<std::size_t>(size));
        return static_cast<std::int32_t>(pos);
    }

    // Writes size bytes of blob data at the end of the file.
    void AppendToFile(const unsigned char *data, int size)
    {
        WriteAt(Skip(size), data, static_cast<unsigned>(size));
    }

    // Takes size bytes at the end of the file that the caller writes itself (blob data
    // at once, nodes at the end); returns their position.
    std::int32_t Skip(std::int64_t size)
    {
        const std::int64_t pos = Room(size);
        m_skipped += size;
        if (!m_skips.empty() && m_skips.back().start + m_skips.back().length == pos) {
            m_skips.back().length += size;   // the same blob grows
            m_skips.back().through = m_skipped;
        } else {
            m_skips.push_back(Stretch{pos, size, m_skipped});
        }
        return static_cast<std::int32_t>(pos);
    }

    void WriteAt(std::int64_t pos, const unsigned char *data, unsigned size)
    {
        m_file.Seek(pos, CFile::begin);
        m_file.Write(data, size);
    }

    // Writes the bytes held to their places in the file.
    void WriteHeld()
    {
        std::int64_t pos = fmt::kHeaderSize;
        std::size_t at = 0;
        for (const Stretch &s : m_skips) {
            const auto run = static_cast<std::size_t>(s.start - pos);
            WriteRun(pos, at, run);
            at += run;
            pos = s.start + s.length;
        }
        WriteRun(pos, at, bytes.size() - at);
    }

    bool HasChainTag(std::int32_t pos) { return Holds(pos, fmt::kDupTagCompare) && fmt::HasDupTag(At(pos)); }

    // A chain record as the engine reads one: whole, tagged, its record position and links
    // inside the file.
    DBDUPKEY ReadChain(std::int32_t pos)
    {
        DBDUPKEY d;
        if (!Holds(pos, fmt::kDupKeySize))
            throw Fallback{};
        fmt::DecodeDupKey(At(pos), d);
        auto link = [&](std::int32_t p) { return p == -1 || InFile(p); };
        if (!fmt::HasDupTag(d) || !InFile(d.recPos) || !link(d.next) || !link(d.prev))
            throw Fallback{};
        return d;
    }
    void WriteChain(std::int32_t pos, const DBDUPKEY &d) { fmt::EncodeDupKey(d, At(pos)); }
    std::int32_t AppendChain(const DBDUPKEY &d)
    {
        const std::int32_t pos = Append(fmt::kDupKeySize);
        WriteChain(pos, d);
        return pos;
    }

private:
    // A stretch of the file the image leaves out: where it starts, its length, and the
    // bytes left out up to its end.
    struct Stretch {
        std::int64_t start;
        std::int64_t length;
        std::int64_t through;
    };

    // The end of the file, where size more bytes go; a fallback when they would come
    // near the largest file the format allows.
    std::int64_t Room(std::int64_t size) const
    {
        const std::int64_t pos = End();
        if (size < 0 || pos + size > kMaxFileEnd)
            throw Fallback{};
        return pos;
    }

    void WriteRun(std::int64_t pos, std::size_t at, std::size_t size)
    {
        constexpr std::size_t kStep = std::size_t{64} << 20;
        m_file.Seek(pos, CFile::begin);
        for (std::size_t done = 0; done < size; done += kStep)
            m_file.Write(bytes.data() + at + done, static_cast<unsigned>(std::min(kStep, size - done)));
    }

    CFile &m_file;
    std::vector<Stretch> m_skips;
    std::int64_t m_skipped = 0;   // bytes left out
};

// ---- one key's tree ----------------------------------------------------------------------

// Where a search ended (as Tree::Place).
struct Place {
    std::int32_t leaf = -1;
    int slot = 0;
    bool found = false;
    std::int32_t entry = -1;
    bool beyond = false;
};

struct KeldCompactBuilder::KeyTree {
    virtual ~KeyTree() = default;
    // Searches the value of a key built from a record; false for an empty tree.
    virtual bool Search(const CKeld::Index::KeyBytes &v, bool raiseMax, Place &place) = 0;
    // Adds the value with its entry at (leaf, slot) from a search.
    virtual void Insert(const CKeld::Index::KeyBytes &v, std::int32_t entry, std::int32_t leaf, int slot) = 0;
    // The common part of the node at pos.
    virtual DBINDEX &Common(std::int32_t pos) = 0;
    // Writes every node to its place in the file.
    virtual void WriteAll(Image &image) = 0;
};

template <class Node> class KeldCompactBuilder::TypedTree final : public KeldCompactBuilder::KeyTree {
public:
    static constexpr bool kText = std::is_same_v<Node, DBINDEX_CHAR>;
    using Tree = CKeld::Tree<Node>;
    using Value = typename Tree::Value;
    using Hold = typename Tree::Hold;

    TypedTree(CKeld &t, Image &image, int keyNo) : m_t(t), m_image(image), m_k(keyNo), m_tree(t, keyNo), m_width(m_tree.Width()) {}

    bool Search(const CKeld::Index::KeyBytes &bytes, bool raiseMax, Place &place) override
    {
        const Value v = Tree::ValueOf(bytes);
        place = Place{};
        const std::int32_t root = m_t.m_header.rootPos[m_k];
        if (root < 0)
            return false;
        Mem *cur = &Find(root);
        for (int depth = 0;; ++depth) {
            if (depth >= CKeld::Index::kMaxDepth)
                throw Fallback{};
            DBINDEX &c = cur->n;
            const int last = c.count - 1;
            int slot;
            bool atEnd = false;
            if (m_tree.Compare(v, KeyAt(*cur, 0)) < 0) {
                slot = 0;
            } else if (m_tree.Compare(v, KeyAt(*cur, last)) > 0) {
                slot = last;
                atEnd = true;
                place.beyond = true;
                if (raiseMax && c.child[last] >= 0) {
                    SetKey(*cur, last, v);
                    Written(c);
                }
            } else {
                slot = LowerBound(*cur, v);
            }
            if (c.child[slot] < 0 && m_tree.Compare(v, KeyAt(*cur, slot)) == 0) {
                place.found = true;
                place.entry = c.entry[slot];
                place.slot = slot;
                place.leaf = c.self;
                return true;
            }
            place.leaf = c.self;
            place.slot = slot;
            if (c.child[slot] < 0) {
                if (atEnd)
                    place.slot = c.count;
                return true;
            }
            cur = &Find(c.child[slot]);
        }
    }

    void Insert(const CKeld::Index::KeyBytes &bytes, std::int32_t entry, std::int32_t nodePos, int slot) override
    {
        const Value v = Tree::ValueOf(bytes);
        if (nodePos < 0) {
            CreateRoot(v, entry);
            return;
        }
        Mem *n = &Find(nodePos);
        if (slot < 0 || slot > n->n.count)
            throw Fallback{};
        Hold carried = HoldOf(v);
        std::int32_t carriedEntry = entry, left = -1, right = -1;
        for (int level = 0; level < CKeld::Index::kMaxDepth; ++level) {
            Put(*n, slot, View(carried), carriedEntry, left, right);
            if (n->n.count <= kMaxEntries) {
                Written(n->n);
                return;
            }
            Mem &r = Make();
            Split(*n, r);
            if (n->n.parent < 0) {
                GrowRoot(*n, r);
                return;
            }
            Locate(r);
            Written(r.n);
            AdoptChildren(r);
            if (n->n.next >= 0) {
                DBINDEX &next = Find(n->n.next).n;
                next.prev = r.n.self;
                Written(next);
            }
            n->n.next = r.n.self;
            Written(n->n);

            carried = HoldKey(*n, kKeep - 1);
            carriedEntry = n->n.entry[kKeep - 1];
            left = n->n.self;
            right = r.n.self;
            n = &Find(n->n.parent);
            slot = ParentSlot(*n, View(carried));
        }
        throw Fallback{};
    }

    DBINDEX &Common(std::int32_t pos) override { return Find(pos).n; }

    void WriteAll(Image &image) override
    {
        std::vector<unsigned char> buffer(static_cast<std::size_t>(DiskSize()));
        unsigned char *out = buffer.data();
        for (const auto &m : m_nodes) {
            if constexpr (kText) {
                fmt::EncodeCharNodeFixed(m->n, out);
                std::memcpy(out + fmt::node::kCharFixedSize, m->keys.get(), KeyBlockSize());
            } else {
                fmt::EncodeNode(m->n, out);
            }
            image.WriteAt(m->n.self, out, static_cast<unsigned>(buffer.size()));
        }
    }

private:
    // A node in memory: the typed node, and for string nodes the key block its slots point into.
    struct Mem {
        Node n{};
        std::unique_ptr<char[]> keys;
    };

    std::size_t KeyBlockSize() const { return static_cast<std::size_t>(m_width) * KELD_NODE_SLOTS; }
    std::int64_t DiskSize() const
    {
        if constexpr (kText)
            return fmt::CharNodeDiskSize(m_width - 1);
        else
            return fmt::NodeLayout<Node>::kDiskSize;
    }

    Mem &Find(std::int32_t pos)
    {
        const auto it = m_at.find(pos);
        if (it == m_at.end())
            throw Fallback{};
        return *it->second;
    }

    // A new node, all zero, not yet in the file.
    Mem &Make()
    {
        auto m = std::make_unique<Mem>();
        if constexpr (kText) {
            m->keys.reset(new char[KeyBlockSize()]());
            for (int i = 0; i < KELD_NODE_SLOTS; ++i)
                m->n.key[i] = m->keys.get() + static_cast<std::size_t>(i) * static_cast<std::size_t>(m_width);
        }
        m_nodes.push_back(std::move(m));
        return *m_nodes.back();
    }

    // Gives the node its place at the end of the file.
    void Locate(Mem &m)
    {
        m.n.self = m_image.Skip(DiskSize());
        m_at.emplace(m.n.self, &m);
    }

    // The header's last-leaf rule for a node just written.
    void Written(const DBINDEX &n)
    {
        if (n.next < 0 && n.child[0] < 0)
            m_t.m_header.lastLeaf[m_k] = n.self;
    }

    static Value KeyAt(const Mem &m, int i) { return m.n.key[i]; }
    void SetKey(Mem &m, int i, Value v) const
    {
        if constexpr (kText)
            std::memcpy(m.n.key[i], v, static_cast<std::size_t>(m_width));
        else
            m.n.key[i] = v;
    }
    Hold HoldOf(Value v) const
    {
        if constexpr (kText) {
            Hold h{};
            std::memcpy(h.data(), v, static_cast<std::size_t>(m_width));
            return h;
        } else {
            return v;
        }
    }
    Hold HoldKey(const Mem &m, int i) const { return HoldOf(m.n.key[i]); }
    static Value View(const Hold &h)
    {
        if constexpr (kText)
            return h.data();
        else
            return h;
    }

    int LowerBound(const Mem &m, Value v) const
    {
        return idx::LowerSlot(m.n.count, [&](int i) { return m_tree.Compare(v, KeyAt(m, i)); });
    }

    int ParentSlot(const Mem &p, Value v) const
    {
        return idx::CarriedSlot(p.n.count, [&](int i) { return m_tree.Compare(v, KeyAt(p, i)); });
    }

    void Put(Mem &m, int slot, Value v, std::int32_t entry, std::int32_t left, std::int32_t right) const
    {
        DBINDEX &c = m.n;
        const int moved = c.count - slot;
        std::copy_backward(c.child + slot, c.child + c.count, c.child + c.count + 1);
        std::copy_backward(c.entry + slot, c.entry + c.count, c.entry + c.count + 1);
        if constexpr (kText)
            std::memmove(m.n.key[slot] + m_width, m.n.key[slot], static_cast<std::size_t>(moved) * static_cast<std::size_t>(m_width));
        else
            std::copy_backward(m.n.key + slot, m.n.key + slot + moved, m.n.key + slot + moved + 1);
        SetKey(m, slot, v);
        c.entry[slot] = entry;
        c.child[slot] = left;
        if (moved > 0)
            c.child[slot + 1] = right;
        ++c.count;
    }

    void Split(Mem &n, Mem &r) const
    {
        const int moved = n.n.count - kKeep;
        std::fill(r.n.child, r.n.child + KELD_NODE_SLOTS, -1);
        std::fill(r.n.entry, r.n.entry + KELD_NODE_SLOTS, -1);
        std::copy(n.n.child + kKeep, n.n.child + n.n.count, r.n.child);
        std::copy(n.n.entry + kKeep, n.n.entry + n.n.count, r.n.entry);
        if constexpr (kText)
            std::memcpy(r.n.key[0], n.n.key[kKeep], static_cast<std::size_t>(moved) * static_cast<std::size_t>(m_width));
        else
            std::copy(n.n.key + kKeep, n.n.key + n.n.count, r.n.key);
        r.n.count = moved;
        n.n.count = kKeep;
        r.n.parent = n.n.parent;
        r.n.prev = n.n.self;
        r.n.next = n.n.next;
    }

    static void InitNode(DBINDEX &c)
    {
        c.count = 0;
        std::fill(c.child, c.child + KELD_NODE_SLOTS, -1);
        std::fill(c.entry, c.entry + KELD_NODE_SLOTS, -1);
        c.parent = c.prev = c.next = c.self = -1;
    }

    void CreateRoot(Value v, std::int32_t entry)
    {
        Mem &b = Make();
        InitNode(b.n);
        b.n.count = 1;
        SetKey(b, 0, v);
        b.n.entry[0] = entry;
        Locate(b);
        Written(b.n);
        m_t.m_header.rootPos[m_k] = m_t.m_header.firstLeaf[m_k] = m_t.m_header.lastLeaf[m_k] = b.n.self;
    }

    // The root n split into n and r: a new root above them, placed before r.
    void GrowRoot(Mem &n, Mem &r)
    {
        Mem &t = Make();
        InitNode(t.n);
        t.n.count = 2;
        SetKey(t, 0, KeyAt(n, kKeep - 1));
        SetKey(t, 1, KeyAt(r, r.n.count - 1));
        t.n.entry[0] = n.n.entry[kKeep - 1];
        t.n.entry[1] = r.n.entry[r.n.count - 1];
        t.n.child[0] = n.n.self;
        Locate(t);
        Written(t.n);
        m_t.m_header.rootPos[m_k] = t.n.self;

        r.n.parent = t.n.self;
        r.n.next = -1;
        Locate(r);
        Written(r.n);
        AdoptChildren(r);
        n.n.parent = t.n.self;
        n.n.next = r.n.self;
        Written(n.n);
        t.n.child[1] = r.n.self;
        Written(t.n);
    }

    void AdoptChildren(const Mem &r)
    {
        if (CKeld::Index::IsLeaf(r.n))
            return;
        for (int i = 0; i < r.n.count; ++i) {
            DBINDEX &c = Find(r.n.child[i]).n;
            c.parent = r.n.self;
            Written(c);
        }
    }

    CKeld &m_t;
    Image &m_image;
    int m_k;
    Tree m_tree;   // the key's comparison
    int m_width;
    std::vector<std::unique_ptr<Mem>> m_nodes;
    std::unordered_map<std::int32_t, Mem *> m_at;
};

// ---- the build -------------------------------------------------------------------------

class KeldCompactBuilder::Run {
public:
    Run(CKeld &s, CKeld &t) : m_s(s), m_t(t), m_h(t.m_header), m_recLen(t.m_nRecLen), m_image(t.m_file) {}

    int Go()
    {
        CheckTarget();
        for (int f = 0; f < m_h.fieldCount; ++f)
            m_offsets.push_back(rec::FieldOffset(m_h, f, m_recLen));
        // The live part of the source is about the size of the copy.
        m_image.bytes.reserve(static_cast<std::size_t>(
            std::clamp<std::int64_t>(static_cast<std::int64_t>(m_s.m_file.GetLength()) - fmt::kHeaderSize, 0, kMaxBuilt)));
        for (int k = 0; k < m_h.keyCount && k < KELD_MAX_KEYS; ++k) {
            CKeld::Index::WithFamily(m_t, k, [&](auto *tag) {
                using Node = std::remove_pointer_t<decltype(tag)>;
                m_trees[k] = std::make_unique<TypedTree<Node>>(m_t, m_image, k);
            });
        }
        std::vector<unsigned char> buffer(compact::kPiece);
        std::vector<unsigned char> record(static_cast<std::size_t>(m_recLen));
        int copied = 0;
        for (bool more = m_s.GetFirst(0, nullptr, 0); more; more = m_s.GetNext(0, nullptr, 0)) {
            std::fill(record.begin(), record.end(), 0);
            ReadRecord(record.data(), buffer);
            Insert(record.data());
            ++copied;
        }
        const bool whole = copied >= m_s.GetRecordNum();
        Write();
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

    void ReadRecord(unsigned char *record, std::vector<unsigned char> &buffer)
    {
        unsigned char value[KELD_MAX_STRING_SIZE + 1];
        for (int f = 0; f < m_h.fieldCount; ++f) {
            unsigned char *field = record + m_offsets[static_cast<std::size_t>(f)];
            const int type = m_h.fieldType[f];
            switch (type) {
            case FIELD_AUTOINC:
                break;
            case FIELD_BINARY:
                CopyBlob(f, field, buffer);
                break;
            case FIELD_SHORT:
            case FIELD_INT:
            case FIELD_FLOAT:
            case FIELD_DOUBLE:
                // Integers pass their texts unchanged, floating-point values move in binary.
                Get(value, f);
                std::memcpy(field, value, static_cast<std::size_t>(fmt::KeyWidthOf(type)));
                break;
            case FIELD_BOOL:
                Get(value, f);
                field[0] = value[0] != 0 ? 1 : 0;
                break;
            case FIELD_STRING: {
                // The text up to its NUL, and the NUL when the field has room for it.
                const int size = m_h.fieldSize[f];
                Get(value, f);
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

    // GetField on the source: its read buffer straight when the record in it is current.
    void Get(unsigned char *value, int f)
    {
        if (m_s.m_bOpen && m_s.m_pReadBuf && m_s.HasCurrentRecord() && !m_s.m_bRecStale) {
            const int width = m_h.fieldType[f] == FIELD_STRING ? m_h.fieldSize[f] : fmt::KeyWidthOf(m_h.fieldType[f]);
            std::memcpy(value, m_s.m_pReadBuf.get() + m_offsets[static_cast<std::size_t>(f)], static_cast<std::size_t>(width));
            return;
        }
        if (!m_s.GetField(value, f))
            throw Fallback{};
    }

    // The blob of field f, moved in the pieces of the record-by-record copy through the
    // same buffer: one block at the end of the file that grows with every piece.
    void CopyBlob(int f, unsigned char *field, std::vector<unsigned char> &buffer)
    {
        const int size = m_s.GetChunkSize(f);
        if (size == 0)
            return;
        if (size < 0 || !m_s.GotoChunkPos(f))
            throw Fallback{};
        std::int32_t block = -1;
        std::int32_t total = 0;
        auto move = [&](int bytes) {
            if (!m_s.GetChunk(buffer.data(), bytes, f))
                throw Fallback{};
            if (bytes == 0)
                return;
            if (block < 0)
                block = m_image.Append(fmt::kChunkHeadSize);
            m_image.AppendToFile(buffer.data(), bytes);
            total += bytes;
        };
        move(size % compact::kPiece);
        for (int piece = 0; piece < size / compact::kPiece; ++piece)
            move(compact::kPiece);
        if (block < 0)
            return;
        fmt::EncodeChunkHead(DBCHUNK{-1, total}, m_image.At(block));
        fmt::PutI32(field, block);
        fmt::PutI32(field + 4, total);
    }

    // ---- Insert into the new table ------------------------------------------------------

    struct KeyPlan {
        bool skip = true;
        CKeld::Index::KeyBytes value;
        Place place;
    };

    void Insert(unsigned char *record)
    {
        char *rec = reinterpret_cast<char *>(record);
        KeyPlan *plans = m_plans;
        for (int k = 0; k < m_h.keyCount && k < KELD_MAX_KEYS; ++k) {
            KeyPlan &plan = plans[k];
            plan.skip = true;
            plan.place = Place{};
            if (!m_trees[k] || !CKeld::Index::BuildKey(m_t, k, rec, false, plan.value))
                continue;
            plan.skip = false;
            if (CKeld::Index::HasNaN(m_t, k, plan.value))
                throw Fallback{};
            m_trees[k]->Search(plan.value, false, plan.place);
            if (plan.place.found && plan.place.entry >= 0 && m_h.keyType[k] == KEY_UNIQUE)
                throw Fallback{};   // the target refuses the record
        }

        std::vector<unsigned char> &out = m_trimmed;
        out.resize(static_cast<std::size_t>(m_recLen + rec::kTrimExtra));
        const int length = rec::EncodeTrimmed(m_h, record, m_recLen, out.data(), m_recLen + rec::kTrimExtra);
        if (length < 2 || length > rec::kMaxTrimmed)
            throw Fallback{};
        const std::int32_t pos = m_image.Append(length);
        std::memcpy(m_image.At(pos), out.data(), static_cast<std::size_t>(length));

        for (int k = 0; k < m_h.keyCount && k < KELD_MAX_KEYS; ++k) {
            KeyPlan &plan = plans[k];
            if (plan.skip)
                continue;
            if (plan.place.found) {
                AddToChain(k, plan.place.leaf, plan.place.slot, pos);
                continue;
            }
            if (plan.place.beyond) {
                Place again;
                if (!m_trees[k]->Search(plan.value, true, again))
                    throw Fallback{};
                plan.place.leaf = again.leaf;
                plan.place.slot = again.slot;
            }
            m_trees[k]->Insert(plan.value, EntryForRecord(k, pos), plan.place.leaf, plan.place.slot);
        }
        ++m_h.recordCount;
        m_t.m_bDirty = true;
    }

    bool IsChainKey(int k) const { return m_h.keyType[k] == KEY_DUPLICATE; }

    // The record itself, or a chain of it alone when its bytes begin with the chain tag.
    std::int32_t EntryForRecord(int k, std::int32_t recPos)
    {
        if (!IsChainKey(k) || !m_image.HasChainTag(recPos))
            return recPos;
        const std::int32_t pos = m_image.Append(fmt::kDupKeySize);
        m_image.WriteChain(pos, CKeld::Index::MakeChainRecord(recPos, -1, -1, pos));
        return pos;
    }

    void LeafWritten(int k, const DBINDEX &n)
    {
        if (n.next < 0 && n.child[0] < 0)
            m_h.lastLeaf[k] = n.self;
    }

    // recPos joins the records under the leaf entry at (leafPos, slot).
    void AddToChain(int k, std::int32_t leafPos, int slot, std::int32_t recPos)
    {
        DBINDEX &leaf = m_trees[k]->Common(leafPos);
        if (!CKeld::Index::IsLeaf(leaf) || slot < 0 || slot >= leaf.count)
            throw Fallback{};
        const std::int32_t e = leaf.entry[slot];
        if (e < 0) {
            leaf.entry[slot] = EntryForRecord(k, recPos);
            LeafWritten(k, leaf);
            return;
        }
        if (!IsChainKey(k))
            throw Fallback{};
        if (!m_image.HasChainTag(e)) {
            // A plain entry becomes a chain of its record and recPos.
            DBDUPKEY head = CKeld::Index::MakeChainRecord(e, -1, -1, -1);
            const std::int32_t headPos = m_image.AppendChain(head);
            const std::int32_t newPos = m_image.Append(fmt::kDupKeySize);
            m_image.WriteChain(newPos, CKeld::Index::MakeChainRecord(recPos, -1, headPos, newPos));
            head.next = head.last = newPos;
            m_image.WriteChain(headPos, head);
            leaf.entry[slot] = headPos;
            LeafWritten(k, leaf);
            return;
        }
        // The chain grows at its end.
        const std::int32_t headPos = e;
        const DBDUPKEY head = m_image.ReadChain(headPos);
        if (head.prev >= 0)
            throw Fallback{};
        const std::int32_t lastPos = FindLast(headPos, head);
        const std::int32_t newPos = m_image.Append(fmt::kDupKeySize);
        m_image.WriteChain(newPos, CKeld::Index::MakeChainRecord(recPos, -1, lastPos, newPos));
        DBDUPKEY last = m_image.ReadChain(lastPos);
        last.next = newPos;
        m_image.WriteChain(lastPos, last);
        DBDUPKEY h = m_image.ReadChain(headPos);
        h.last = newPos;
        m_image.WriteChain(headPos, h);
    }

    // The chain's last record: the one its head names when that ends the chain.
    std::int32_t FindLast(std::int32_t headPos, const DBDUPKEY &head)
    {
        if (head.last == headPos && head.next < 0)
            return headPos;
        if (head.last >= 0 && head.last != headPos) {
            const DBDUPKEY last = m_image.ReadChain(head.last);
            if (last.next < 0 && last.prev >= 0)
                return head.last;
        }
        throw Fallback{};   // a chain whose head does not name its end: not in a new table
    }

    // ---- the file -----------------------------------------------------------------------

    void Write()
    {
        for (auto &tree : m_trees)
            if (tree)
                tree->WriteAll(m_image);
        m_image.WriteHeld();
    }

    CKeld &m_s;
    CKeld &m_t;
    DBHEADER &m_h;   // the target's header
    int m_recLen;
    std::vector<int> m_offsets;   // of the fields in a record
    Image m_image;
    std::unique_ptr<KeyTree> m_trees[KELD_MAX_KEYS];
    std::vector<unsigned char> m_trimmed;
    KeyPlan m_plans[KELD_MAX_KEYS];   // of the record being inserted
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
        return 0;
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
