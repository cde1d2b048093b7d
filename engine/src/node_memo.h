#pragma once
// Index nodes a table object read or wrote lately, kept decoded, so a descent that passes
// the same nodes again (an insert's check and its entry, the next insert, a run of seeks)
// skips reading, decoding and checking them. Each node is kept with the file's write step
// at which it was known to match the file, and is used only while no write of this
// process to the file (through any object) has touched its bytes since; a hit moves the
// step on. A node this object wrote is checked as a read of it would be, once, at its
// first use. One table per node family (Buf: its node buffer type, index_tree.h).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/File.h"

namespace keld::idx {

// Asks for a node buffer whose contents a read fills before any use: it is not cleared.
struct ForRead {};
inline constexpr ForRead kForRead{};

// A node-sized copy through the C library's copy, which beats the string move the compiler
// would inline for a copy of known size.
[[gnu::noinline]] inline void CopyNodeBytes(void *to, const void *from, std::size_t size) { std::memcpy(to, from, size); }

template <class Buf> class NodeMemoOf {
public:
    struct Entry {
        std::int32_t pos = -1;
        int width = 0;        // key width the node was decoded with
        int diskSize = 0;     // the node's bytes in the file
        std::uint64_t step = 0;
        bool checked = false;
        std::unique_ptr<Buf> buf;
    };

    // The node at pos when it is kept and unchanged in the file; null otherwise.
    Entry *Find(const CFile &file, std::int32_t pos, int width, int diskSize)
    {
        Entry &e = m_entries[Slot(pos)];
        if (e.pos != pos || e.width != width || e.diskSize != diskSize)
            return nullptr;
        std::uint64_t now = 0;
        if (!file.UnchangedSince(e.step, pos, diskSize, &now)) {
            e.pos = -1;
            return nullptr;
        }
        e.step = now;
        return &e;
    }

    // Reads the node at pos straight into its slot: fill(buf) reads and checks it. The kept
    // node, or null when fill fails (the slot then keeps nothing). Like every kept node it
    // stays valid only until the next Load or Keep of this table.
    template <class Fill> Entry *Load(const CFile &file, std::int32_t pos, int width, int diskSize, Fill &&fill)
    {
        Entry &e = m_entries[Slot(pos)];
        e.pos = -1;
        if (!e.buf || e.width != width) {
            e.buf = std::make_unique<Buf>(width, kForRead);
            e.width = width;
        }
        if (!fill(*e.buf))
            return nullptr;
        e.pos = pos;
        e.diskSize = diskSize;
        e.step = file.WriteStep();
        e.checked = true;
        return &e;
    }

    // The entry keeping b, a node Find or Load just gave (nothing written since); null when b
    // is not a kept node.
    Entry *Holding(const Buf *b)
    {
        Entry &e = m_entries[Slot(b->n.self)];
        return e.buf.get() == b && e.pos == b->n.self ? &e : nullptr;
    }

    // The kept node e was changed as the file's last write changed its bytes: it matches the
    // file again.
    void Matches(const CFile &file, Entry &e) { e.step = file.WriteStep(); }

    // Keeps a copy of the node b at pos, which now matches the file.
    void Keep(const CFile &file, std::int32_t pos, int width, int diskSize, bool checked, const Buf &b)
    {
        Entry &e = m_entries[Slot(pos)];
        if (!e.buf || e.width != width)
            e.buf = std::make_unique<Buf>(width, kForRead);
        e.buf->CopyFrom(b);
        e.pos = pos;
        e.width = width;
        e.diskSize = diskSize;
        e.step = file.WriteStep();
        e.checked = checked;
    }

    void Clear()
    {
        for (Entry &e : m_entries)
            e.pos = -1;
    }

private:
    static constexpr unsigned kSlots = 64;
    static unsigned Slot(std::int32_t pos) { return (static_cast<std::uint32_t>(pos) * 2654435761u) >> 26; }

    Entry m_entries[kSlots];
};

} // namespace keld::idx
