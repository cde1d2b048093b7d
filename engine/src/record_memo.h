#pragma once
// Records a table object read lately, kept decoded (fixed layout), so a second read of the
// same record (a query's pass over its result set after the key walk that found it, the
// records of an ORDER BY after the sort that read them) takes neither a page of the cache
// nor a decode. Each record is kept with the file's write step at which it matched the file
// and is used only while no write of this process to the file (through any object) has
// touched its bytes since (the test the node memo makes, node_memo.h); a hit moves the step
// on. Another process's change voids it too: the catch-up drops the file's pages, which ends
// every write step before it (FileCache::Reset). Closing and opening empty it.
//
// Records are kept only while some caller holds a Keeping scope (a query's evaluation, whose
// reads are followed by a pass over the same records): other reads (a walk, a seek) seldom
// come back to a record, and keeping each would cost them more than it saves.
// Direct-mapped by position: a record read later pushes out the one in its slot. Its memory
// is bounded: at most kBudget bytes of records (and their slot data), whatever the table.
// Not thread-safe: one memo per table object.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/File.h"

namespace keld::rec {

class RecordMemo {
public:
    static constexpr std::size_t kBudget = std::size_t{2} << 20;

    // How many records the memo can hold for records of recLen bytes (0: none).
    static std::size_t SlotsFor(int recLen)
    {
        if (recLen <= 0)
            return 0;
        std::size_t slots = 1;
        while (slots * 2 * (static_cast<std::size_t>(recLen) + sizeof(Slot)) <= kBudget && slots < kMaxSlots)
            slots *= 2;
        return slots < 64 ? 0 : slots;
    }

    // Copies the record at pos into out (recLen bytes) when it is kept and its diskSize bytes
    // in the file are unchanged since; false otherwise.
    bool Find(const CFile &file, std::int32_t pos, int recLen, char *out)
    {
        if (!m_fresh || recLen != m_recLen || m_slots.empty())
            return false;
        const std::size_t i = Index(pos);
        Slot &s = m_slots[i];
        if (s.pos != pos)
            return false;
        std::uint64_t now = 0;
        if (!file.UnchangedSince(s.step, pos, s.diskSize, &now)) {
            s.pos = -1;
            return false;
        }
        s.step = now;
        std::memcpy(out, &m_bytes[i * static_cast<std::size_t>(recLen)], static_cast<std::size_t>(recLen));
        return true;
    }

    // Keeps the record at pos (recLen bytes decoded, diskSize bytes in the file), which
    // matched the file at the write step `step` (taken before its read).
    void Keep(std::uint64_t step, std::int32_t pos, int diskSize, int recLen, const char *record)
    {
        if (recLen != m_recLen) {
            m_recLen = recLen;
            m_slots.assign(SlotsFor(recLen), Slot{});
            m_bytes.assign(m_slots.size() * static_cast<std::size_t>(recLen > 0 ? recLen : 0), 0);
            m_shift = 64;
            for (std::size_t n = m_slots.size(); n > 1; n /= 2)
                --m_shift;
        }
        if (m_slots.empty())
            return;
        m_fresh = true;
        const std::size_t i = Index(pos);
        m_slots[i] = Slot{pos, diskSize, step};
        std::memcpy(&m_bytes[i * static_cast<std::size_t>(recLen)], record, static_cast<std::size_t>(recLen));
    }

    // While one exists, the records read are kept.
    class Keeping {
    public:
        explicit Keeping(RecordMemo &memo) : m_memo(memo)
        {
            if (m_memo.m_keeping++ == 0)
                m_memo.m_fresh = false;
        }
        ~Keeping() { --m_memo.m_keeping; }
        Keeping(const Keeping &) = delete;
        Keeping &operator=(const Keeping &) = delete;

    private:
        RecordMemo &m_memo;
    };
    bool KeepsReads() const { return m_keeping > 0; }

    void Clear()
    {
        for (Slot &s : m_slots)
            s.pos = -1;
    }

private:
    static constexpr std::size_t kMaxSlots = std::size_t{1} << 16;
    struct Slot {
        std::int32_t pos = -1;
        int diskSize = 0;
        std::uint64_t step = 0;
    };
    std::size_t Index(std::int32_t pos) const
    {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(pos)) *
                                         0x9E3779B97F4A7C15ull) >> m_shift);
    }

    int m_keeping = 0;
    // Whether the last outermost scope kept anything: the reads after one that kept nothing
    // (a query whose pass reads no record twice) do not look here at all.
    bool m_fresh = false;
    int m_recLen = 0;
    unsigned m_shift = 64;
    std::vector<Slot> m_slots;
    std::vector<char> m_bytes;
};

} // namespace keld::rec
