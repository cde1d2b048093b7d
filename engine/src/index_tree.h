#pragma once
// One key's B+-tree over its typed node family. The six families (bool, short, int,
// float, double and the string node of string and multi-field keys) differ only in the
// key type, the node's size on disk and the comparison; NodeBuf hides the first two and
// Tree::Compare the third, so search, insertion with its splits and removal are written
// once.
//
// Tree rules kept here: leaves hold each key value once in ascending order; an internal
// node's key i is the largest key of its child i's subtree; a node holds 1 to 200
// entries (201 only just before it splits 100/101); the left half of a split stays in
// place, so the first leaf never moves; removed keys stay with entry -1.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

#include "index_internal.h"
#include "node_memo.h"

namespace keld::idx {

// Slot searches over a node of count keys, compareAt(i) comparing the value sought with
// slot i's key. LowerSlot: the first slot whose key is not below the value (which lies
// within the node's keys). CarriedSlot: where a key carried up from a split child goes in
// its parent (before the first key, after the last, or at its lower slot).
template <class CompareAt> int LowerSlot(int count, CompareAt compareAt)
{
    int lo = 0, hi = count - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int c = compareAt(mid);
        if (c == 0)
            return mid;
        if (c > 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

template <class CompareAt> int CarriedSlot(int count, CompareAt compareAt)
{
    if (compareAt(0) < 0)
        return 0;
    if (compareAt(count - 1) > 0)
        return count;
    return LowerSlot(count, compareAt);
}

// A node of a numeric family in memory, with its whole-node I/O.
template <class Node> struct NodeBuf {
    using Key = typename fmt::NodeLayout<Node>::Key;
    using Value = Key;           // what a search takes
    using Hold = Key;            // a key kept aside while the node buffer is reused

    Node n;
    explicit NodeBuf(int /*width*/) : n{} {}
    NodeBuf(int /*width*/, ForRead) {}

    static int DiskSize(int /*width*/) { return fmt::NodeLayout<Node>::kDiskSize; }
    Value KeyAt(int i) const { return n.key[i]; }
    void SetKey(int i, Value v) { n.key[i] = v; }
    Hold HoldKey(int i) const { return n.key[i]; }
    static Value View(const Hold &h) { return h; }
    static Value FromBytes(const unsigned char *b)
    {
        Key k;
        fmt::DecodeKey(b, k);
        return k;
    }
    // Moves keys [from, from + count) one place up.
    void ShiftUp(int from, int count) { std::copy_backward(n.key + from, n.key + from + count, n.key + from + count + 1); }
    void CopyKeysFrom(const NodeBuf &src, int from, int count) { std::copy(src.n.key + from, src.n.key + from + count, n.key); }
    // Whole node; false when the file did not hold all of it.
    bool Read(CFile &f, std::int32_t pos) { return fmt::ReadNode(f, pos, n) == static_cast<unsigned>(DiskSize(0)); }
    void Write(CFile &f) const { fmt::WriteNode(f, n.self, n); }
    // Key v into slot i in the file alone, where the whole node's write would put it (the
    // buffer is not changed).
    void WriteKey(CFile &f, int i, Value v) const
    {
        unsigned char b[sizeof(Key)];
        fmt::EncodeKey(b, v);
        f.Seek(static_cast<std::int64_t>(n.self) + fmt::NodeLayout<Node>::kKeyOffset +
                   static_cast<std::int64_t>(i) * static_cast<std::int64_t>(sizeof(Key)),
               CFile::begin);
        f.Write(b, sizeof b);
    }
    // The copy handed to a caller of SearchIndex: the whole node.
    void CopyOut(Node &out) const { out = n; }
    void CopyFrom(const NodeBuf &o) { CopyNodeBytes(&n, &o.n, sizeof n); }
    bool Same(const NodeBuf &o) const
    {
        return std::memcmp(static_cast<const DBINDEX *>(&n), static_cast<const DBINDEX *>(&o.n), sizeof(DBINDEX)) == 0 &&
               std::memcmp(n.key, o.n.key, sizeof n.key) == 0;
    }
};

// The string node: the fixed part and 201 slots of width (key length + 1) bytes in one
// block that the slot pointers address.
template <> struct NodeBuf<DBINDEX_CHAR> {
    using Value = const char *;
    using Hold = std::array<char, KELD_MAX_KEY_LEN + 2>;

    DBINDEX_CHAR n;
    int width;
    std::unique_ptr<char[]> block;

    explicit NodeBuf(int w) : n{}, width(w), block(new char[static_cast<std::size_t>(w) * KELD_NODE_SLOTS]()) { Point(); }
    NodeBuf(int w, ForRead) : width(w), block(new char[static_cast<std::size_t>(w) * KELD_NODE_SLOTS]) { Point(); }
    NodeBuf(const NodeBuf &) = delete;
    NodeBuf &operator=(const NodeBuf &) = delete;

    static int DiskSize(int w) { return fmt::CharNodeDiskSize(w - 1); }
    Value KeyAt(int i) const { return n.key[i]; }
    void SetKey(int i, Value v) { std::memcpy(n.key[i], v, static_cast<std::size_t>(width)); }
    Hold HoldKey(int i) const
    {
        Hold h{};
        std::memcpy(h.data(), n.key[i], static_cast<std::size_t>(width));
        return h;
    }
    static Value View(const Hold &h) { return h.data(); }
    static Value FromBytes(const unsigned char *b) { return reinterpret_cast<const char *>(b); }
    void ShiftUp(int from, int count)
    {
        // From the slot's own pointer: slot 201 does not exist when from is the last slot.
        std::memmove(n.key[from] + width, n.key[from], static_cast<std::size_t>(count) * static_cast<std::size_t>(width));
    }
    void CopyKeysFrom(const NodeBuf &src, int from, int count)
    {
        std::memcpy(n.key[0], src.n.key[from], static_cast<std::size_t>(count) * static_cast<std::size_t>(width));
    }
    bool Read(CFile &f, std::int32_t pos)
    {
        if (fmt::ReadCharNodeFixed(f, pos, n) != static_cast<unsigned>(fmt::node::kCharFixedSize))
            return false;
        const unsigned bytes = static_cast<unsigned>(width) * KELD_NODE_SLOTS;
        return f.Read(n.key[0], bytes) == bytes;
    }
    void Write(CFile &f) const { fmt::WriteCharNode(f, n.self, n, width - 1); }
    // Key v into slot i in the file alone, where the whole node's write would put it (the
    // buffer is not changed).
    void WriteKey(CFile &f, int i, Value v) const
    {
        f.Seek(static_cast<std::int64_t>(n.self) + fmt::node::kCharFixedSize + static_cast<std::int64_t>(i) * width,
               CFile::begin);
        f.Write(v, static_cast<unsigned>(width));
    }
    // Only the fixed part reaches the caller; its slot pointers stay its own.
    void CopyOut(DBINDEX_CHAR &out) const
    {
        static_cast<DBINDEX &>(out) = n;
        out.reserved = n.reserved;
    }
    // The fixed part and the key block of a buffer of the same width; the slot pointers
    // stay this buffer's own.
    void CopyFrom(const NodeBuf &o)
    {
        CopyNodeBytes(static_cast<DBINDEX *>(&n), static_cast<const DBINDEX *>(&o.n), sizeof(DBINDEX));
        n.reserved = o.n.reserved;
        CopyNodeBytes(block.get(), o.block.get(), static_cast<std::size_t>(width) * KELD_NODE_SLOTS);
    }
    bool Same(const NodeBuf &o) const
    {
        const std::size_t keys = static_cast<std::size_t>(width) * KELD_NODE_SLOTS;
        return width == o.width && n.reserved == o.n.reserved &&
               std::memcmp(static_cast<const DBINDEX *>(&n), static_cast<const DBINDEX *>(&o.n), sizeof(DBINDEX)) == 0 &&
               std::memcmp(block.get(), o.block.get(), keys) == 0;
    }

private:
    void Point()
    {
        for (int i = 0; i < KELD_NODE_SLOTS; ++i)
            n.key[i] = block.get() + static_cast<std::size_t>(i) * static_cast<std::size_t>(width);
    }
};

// The nodes a table object keeps decoded, one table per node family.
struct NodeMemo {
    NodeMemoOf<NodeBuf<DBINDEX_BOOL>> bools;
    NodeMemoOf<NodeBuf<DBINDEX_SHORT>> shorts;
    NodeMemoOf<NodeBuf<DBINDEX_INT>> ints;
    NodeMemoOf<NodeBuf<DBINDEX_FLOAT>> floats;
    NodeMemoOf<NodeBuf<DBINDEX_DOUBLE>> doubles;
    NodeMemoOf<NodeBuf<DBINDEX_CHAR>> texts;

    template <class Node> NodeMemoOf<NodeBuf<Node>> &Of()
    {
        if constexpr (std::is_same_v<Node, DBINDEX_BOOL>)
            return bools;
        else if constexpr (std::is_same_v<Node, DBINDEX_SHORT>)
            return shorts;
        else if constexpr (std::is_same_v<Node, DBINDEX_INT>)
            return ints;
        else if constexpr (std::is_same_v<Node, DBINDEX_FLOAT>)
            return floats;
        else if constexpr (std::is_same_v<Node, DBINDEX_DOUBLE>)
            return doubles;
        else
            return texts;
    }
    void Clear()
    {
        bools.Clear();
        shorts.Clear();
        ints.Clear();
        floats.Clear();
        doubles.Clear();
        texts.Clear();
    }
};

} // namespace keld::idx

template <class Node> class CKeld::Tree {
public:
    using Buf = keld::idx::NodeBuf<Node>;
    using Value = typename Buf::Value;
    using Hold = typename Buf::Hold;

    enum class Status { ok, empty, damaged };

    // Where a search ended.
    struct Place {
        std::int32_t leaf = -1;   // the leaf reached
        int slot = 0;             // matching slot, or insertion slot (count past the last key)
        bool found = false;       // the leaf holds the value
        std::int32_t entry = -1;  // its entry when found
        bool beyond = false;      // the value lay above the largest key of a node on the way
    };

    Tree(CKeld &db, int keyNo) : m_db(db), m_k(keyNo), m_width(WidthOf(db, keyNo)) {}

    int Width() const { return m_width; }

    // The value of a key built from a record (Index::BuildKey).
    static Value ValueOf(const CKeld::Index::KeyBytes &v) { return Buf::FromBytes(v.b); }

    // Three-way comparison of two key values in the key's order.
    int Compare(Value a, Value b) const
    {
        if constexpr (std::is_same_v<Node, DBINDEX_CHAR>) {
            return m_db.CompareKey(const_cast<char *>(a), const_cast<char *>(b), m_k);
        } else if constexpr (std::is_same_v<Node, DBINDEX_FLOAT>) {
            return CompareFloat(a, b);
        } else if constexpr (std::is_same_v<Node, DBINDEX_DOUBLE>) {
            return CompareDouble(a, b);
        } else {
            return a < b ? -1 : (a > b ? 1 : 0);   // bool as an unsigned byte, short and int signed
        }
    }

    // Descends from the root to the leaf where v is or would be. With raiseMax the largest
    // key of every internal node passed is raised to v when v lies beyond it. out, when
    // given, receives the leaf reached (its contents are unspecified on a failure).
    Status Search(Value v, bool raiseMax, Place &place, Node *out)
    {
        place = Place{};
        if (!m_db.m_bIndexReady) {
            m_db.m_strErrMsg = "index file not found!";
            return Status::damaged;
        }
        const std::int32_t root = m_db.m_header.rootPos[m_k];
        if (root < 0)
            return Status::empty;
        // Nodes are looked at where they are kept; a node to change is copied.
        std::optional<Buf> own;
        const Buf *cur = ViewNode(root);
        if (!cur)
            return Status::damaged;
        for (int depth = 0;; ++depth) {
            if (depth >= CKeld::Index::kMaxDepth)
                return Status::damaged;
            const int last = cur->n.count - 1;
            int slot;
            bool atEnd = false;
            if (Compare(v, cur->KeyAt(0)) < 0) {
                slot = 0;
            } else if (Compare(v, cur->KeyAt(last)) > 0) {
                slot = last;
                atEnd = true;
                place.beyond = true;
                if (raiseMax && cur->n.child[last] >= 0 && !RaiseKept(cur, last, v)) {
                    if (!own)
                        own.emplace(m_width, keld::idx::kForRead);
                    if (cur != &*own)
                        own->CopyFrom(*cur);
                    own->SetKey(last, v);
                    WriteNode(*own);
                    cur = &*own;
                }
            } else {
                slot = LowerBound(*cur, v);
            }
            const DBINDEX &c = cur->n;
            if (c.child[slot] < 0 && Compare(v, cur->KeyAt(slot)) == 0) {
                place.found = true;
                place.entry = c.entry[slot];
                place.slot = slot;
                place.leaf = c.self;
                if (out)
                    cur->CopyOut(*out);
                return Status::ok;
            }
            place.leaf = c.self;
            place.slot = slot;
            if (c.child[slot] < 0) {
                if (atEnd)
                    place.slot = c.count;
                if (out)
                    cur->CopyOut(*out);
                return Status::ok;
            }
            cur = ViewNode(c.child[slot]);
            if (!cur)
                return Status::damaged;
        }
    }

    // Adds v with entry recPos at (nodePos, slot) from a search for v (run with raiseMax
    // when v lies beyond the largest key); an empty tree (nodePos -1) gets its root.
    // False when a node on the way up is damaged.
    bool Insert(Value v, std::int32_t recPos, std::int32_t nodePos, int slot)
    {
        if (nodePos < 0)
            return m_db.m_bIndexReady && CreateRoot(v, recPos);

        Buf n(m_width, keld::idx::kForRead);
        if (!ReadNode(nodePos, n) || slot < 0 || slot > n.n.count)
            return false;
        Hold carried = HoldOf(v);
        std::int32_t carriedEntry = recPos, left = -1, right = -1;
        for (int level = 0; level < CKeld::Index::kMaxDepth; ++level) {
            const bool leaf = CKeld::Index::IsLeaf(n.n);
            Put(n, slot, Buf::View(carried), carriedEntry, left, right);
            if (leaf)
                CKeld::Index::CursorsAfterInsert(m_db, m_k, n.n.self, slot);
            if (n.n.count <= 200) {
                WriteNode(n);
                return true;
            }
            // Room for the new node (and a new root) must be there before anything moves.
            if (!m_db.SeekEndFor(static_cast<std::int64_t>(Buf::DiskSize(m_width)) * 2))
                return false;
            Buf r(m_width);
            Split(n, r);
            if (n.n.parent < 0) {
                GrowRoot(n, r);
                if (leaf)
                    CKeld::Index::CursorsAfterSplit(m_db, m_k, n.n.self, r.n.self, kKeep);
                return true;
            }
            r.n.self = EndOfFile();
            WriteNode(r);
            if (leaf)
                CKeld::Index::CursorsAfterSplit(m_db, m_k, n.n.self, r.n.self, kKeep);
            if (!AdoptChildren(r))
                return false;
            if (n.n.next >= 0 && !SetPrev(n.n.next, r.n.self))
                return false;
            n.n.next = r.n.self;
            WriteNode(n);

            carried = n.HoldKey(kKeep - 1);
            carriedEntry = n.n.entry[kKeep - 1];
            left = n.n.self;
            right = r.n.self;
            if (!ReadNode(n.n.parent, n))
                return false;
            slot = ParentSlot(n, Buf::View(carried));
        }
        return false;
    }

    // Sets the entry of the removed key at (leaf, slot) to -1 (common part only).
    void ClearEntry(DBINDEX &leaf, int slot)
    {
        leaf.entry[slot] = -1;
        CKeld::Index::WriteCommon(m_db, m_k, leaf);
    }

private:
    enum : int { kKeep = 100 };   // entries the left half keeps at a split

    static int WidthOf(const CKeld &db, int k)
    {
        if constexpr (std::is_same_v<Node, DBINDEX_CHAR>)
            return db.GetKeyLen(k) + 1;
        else
            return static_cast<int>(sizeof(typename keld::fmt::NodeLayout<Node>::Key));
    }

    Hold HoldOf(Value v) const
    {
        if constexpr (std::is_same_v<Node, DBINDEX_CHAR>) {
            Hold h{};
            std::memcpy(h.data(), v, static_cast<std::size_t>(m_width));
            return h;
        } else {
            return v;
        }
    }

    // The node at pos, checked as every node read is: the one kept decoded when it is there
    // unchanged, else read from the file into the kept nodes. Null when the read or the check
    // fails. The node returned stays valid until the next read or write of a node.
    const Buf *ViewNode(std::int32_t pos)
    {
        auto &memo = m_db.NodeMemo().template Of<Node>();
        const int size = Buf::DiskSize(m_width);
        if (auto *e = memo.Find(m_db.m_file, pos, m_width, size)) {
#ifdef KELD_CHECK_NODE_MEMO
            CheckKept(pos, *e->buf);
#endif
            // The file stands after the node, as after reading it.
            m_db.m_file.Seek(static_cast<std::int64_t>(pos) + size, CFile::begin);
            if (!e->checked) {
                // Written by this object: checked once, as a read of it would be.
                if (!CKeld::Index::ReadChecked(m_db, pos, e->buf->n, [] { return true; }))
                    return nullptr;
                e->checked = true;
            }
            return e->buf.get();
        }
        auto *e = memo.Load(m_db.m_file, pos, m_width, size, [&](Buf &b) {
            return CKeld::Index::ReadChecked(m_db, pos, b.n, [&] { return b.Read(m_db.m_file, pos); });
        });
        return e ? e->buf.get() : nullptr;
    }

    // The node at pos in b, to be changed there.
    bool ReadNode(std::int32_t pos, Buf &b)
    {
        const Buf *node = ViewNode(pos);
        if (node)
            b.CopyFrom(*node);
        return node != nullptr;
    }

    // Sets key slot of the node kept decoded at node (as ViewNode just gave it) to v and
    // writes that key's bytes alone: the rest of the node is what the file holds already, so
    // the file ends as a write of the whole node would leave it. False when node is not the
    // kept one (nothing done).
    bool RaiseKept(const Buf *node, int slot, Value v)
    {
        auto &memo = m_db.NodeMemo().template Of<Node>();
        auto *e = memo.Holding(node);
        if (!e)
            return false;
        Buf &b = *e->buf;
        // The kept node changes only once the file took the key (a refused write leaves it).
        b.WriteKey(m_db.m_file, slot, v);
        b.SetKey(slot, v);
        memo.Matches(m_db.m_file, *e);
        CKeld::Index::NodeWritten(m_db, m_k, b.n);
        return true;
    }

    void WriteNode(const Buf &b)
    {
        b.Write(m_db.m_file);
        m_db.NodeMemo().template Of<Node>().Keep(m_db.m_file, b.n.self, m_width, Buf::DiskSize(m_width), false, b);
        CKeld::Index::NodeWritten(m_db, m_k, b.n);
    }

#ifdef KELD_CHECK_NODE_MEMO
    // Self-checking builds: a kept node must be what the file holds.
    void CheckKept(std::int32_t pos, const Buf &kept)
    {
        Buf fresh(m_width);
        if (!fresh.Read(m_db.m_file, pos) || !fresh.Same(kept)) {
            std::fprintf(stderr, "kept index node at %d differs from the file\n", pos);
            std::abort();
        }
    }
#endif

    // Position of a node appended now (room for it was checked by the caller).
    std::int32_t EndOfFile() { return static_cast<std::int32_t>(m_db.m_file.SeekToEnd()); }

    // First slot whose key is not below v (v lies within the node's keys).
    int LowerBound(const Buf &b, Value v) const
    {
        return keld::idx::LowerSlot(b.n.count, [&](int i) { return Compare(v, b.KeyAt(i)); });
    }

    // Slot of a key carried up from a split child in its parent.
    int ParentSlot(const Buf &p, Value v) const
    {
        return keld::idx::CarriedSlot(p.n.count, [&](int i) { return Compare(v, p.KeyAt(i)); });
    }

    // Inserts (v, entry) at slot with child left; the entry that was at slot keeps its key
    // and moves up with child right (when slot was inside the node).
    static void Put(Buf &b, int slot, Value v, std::int32_t entry, std::int32_t left, std::int32_t right)
    {
        DBINDEX &c = b.n;
        const int moved = c.count - slot;
        std::copy_backward(c.child + slot, c.child + c.count, c.child + c.count + 1);
        std::copy_backward(c.entry + slot, c.entry + c.count, c.entry + c.count + 1);
        b.ShiftUp(slot, moved);
        b.SetKey(slot, v);
        c.entry[slot] = entry;
        c.child[slot] = left;
        if (moved > 0)
            c.child[slot + 1] = right;
        ++c.count;
    }

    // n keeps entries 0..99; r receives 100..200 and links in after n.
    static void Split(Buf &n, Buf &r)
    {
        const int moved = n.n.count - kKeep;
        std::fill(r.n.child, r.n.child + KELD_NODE_SLOTS, -1);
        std::fill(r.n.entry, r.n.entry + KELD_NODE_SLOTS, -1);
        std::copy(n.n.child + kKeep, n.n.child + n.n.count, r.n.child);
        std::copy(n.n.entry + kKeep, n.n.entry + n.n.count, r.n.entry);
        r.CopyKeysFrom(n, kKeep, moved);
        r.n.count = moved;
        n.n.count = kKeep;
        r.n.parent = n.n.parent;
        r.n.prev = n.n.self;
        r.n.next = n.n.next;
    }

    bool CreateRoot(Value v, std::int32_t recPos)
    {
        if (!m_db.SeekEndFor(Buf::DiskSize(m_width)))
            return false;
        Buf b(m_width);
        InitNode(b.n);
        b.n.count = 1;
        b.SetKey(0, v);
        b.n.entry[0] = recPos;
        b.n.self = EndOfFile();
        WriteNode(b);
        m_db.m_header.rootPos[m_k] = m_db.m_header.firstLeaf[m_k] = m_db.m_header.lastLeaf[m_k] = b.n.self;
        return true;
    }

    // The root n split into n and r: a new root above them, written before r.
    void GrowRoot(Buf &n, Buf &r)
    {
        Buf t(m_width);
        InitNode(t.n);
        t.n.count = 2;
        t.SetKey(0, n.KeyAt(kKeep - 1));
        t.SetKey(1, r.KeyAt(r.n.count - 1));
        t.n.entry[0] = n.n.entry[kKeep - 1];
        t.n.entry[1] = r.n.entry[r.n.count - 1];
        t.n.child[0] = n.n.self;
        t.n.self = EndOfFile();
        WriteNode(t);
        m_db.m_header.rootPos[m_k] = t.n.self;

        r.n.parent = t.n.self;
        r.n.next = -1;
        r.n.self = EndOfFile();
        WriteNode(r);
        AdoptChildren(r);
        n.n.parent = t.n.self;
        n.n.next = r.n.self;
        WriteNode(n);
        t.n.child[1] = r.n.self;
        WriteNode(t);
    }

    static void InitNode(DBINDEX &c)
    {
        c.count = 0;
        std::fill(c.child, c.child + KELD_NODE_SLOTS, -1);
        std::fill(c.entry, c.entry + KELD_NODE_SLOTS, -1);
        c.parent = c.prev = c.next = c.self = -1;
    }

    // The children of an internal node r name it as their parent.
    bool AdoptChildren(const Buf &r)
    {
        if (CKeld::Index::IsLeaf(r.n))
            return true;
        for (int i = 0; i < r.n.count; ++i) {
            DBINDEX c;
            if (!ReadCommon(r.n.child[i], c))
                return false;
            c.parent = r.n.self;
            CKeld::Index::WriteCommon(m_db, m_k, c);
        }
        return true;
    }

    bool SetPrev(std::int32_t pos, std::int32_t prev)
    {
        DBINDEX c;
        if (!ReadCommon(pos, c))
            return false;
        c.prev = prev;
        CKeld::Index::WriteCommon(m_db, m_k, c);
        return true;
    }

    bool ReadCommon(std::int32_t pos, DBINDEX &c)
    {
        return CKeld::Index::ReadChecked(m_db, pos, c, [&] {
            return keld::fmt::ReadNodeCommon(m_db.m_file, pos, c) == static_cast<unsigned>(keld::fmt::node::kCommonSize);
        });
    }

    CKeld &m_db;
    int m_k;
    int m_width;
};
