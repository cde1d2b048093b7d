// The free blob-block list: a freed blob's chain is put in front of the list whole; a
// new blob takes freed blocks one at a time with their full capacities.

#include <algorithm>
#include <vector>

#include "fileio.h"
#include "format.h"
#include "internal/records.h"

using namespace keld;

namespace {

constexpr int kMaxFreedBlocks = 1002;   // a longer chain is left where it is

} // namespace

bool CKeld::FreeBlob(int firstBlock)
{
    if (!m_bOpen)
        return false;
    // Walk the whole chain first: every block inside the file, the walk bounded (a loop
    // never reaches the end), and none of its blocks already on the free list.
    std::vector<std::int32_t> blocks;
    std::int32_t pos = firstBlock;
    DBCHUNK head{};
    for (;;) {
        if (static_cast<int>(blocks.size()) == kMaxFreedBlocks || !ItemInFile(pos, fmt::kChunkHeadSize) ||
            fmt::ReadChunkHead(m_file, pos, head) != fmt::kChunkHeadSize || head.capacity < 0 ||
            !ItemInFile(pos, fmt::kChunkHeadSize + static_cast<std::int64_t>(head.capacity)))
            return false;
        blocks.push_back(pos);
        if (head.next <= 0)
            break;
        pos = head.next;
    }
    const std::int32_t oldHead = m_header.freeChunkHead;
    if (std::find(blocks.begin(), blocks.end(), oldHead) != blocks.end())
        return false;   // already freed
    head.next = oldHead > 0 ? oldHead : -1;
    fmt::WriteChunkHead(m_file, blocks.back(), head);
    m_header.freeChunkHead = firstBlock;
    m_bDirty = true;
    return true;
}

bool CKeld::InsertChunkDeleteList()
{
    if (!m_bOpen)
        return false;
    return FreeBlob(static_cast<int>(m_file.GetPosition()));
}

bool CKeld::SeekChunkDeleteList()
{
    if (!m_bOpen)
        return false;
    const std::int32_t pos = m_header.freeChunkHead;
    DBCHUNK head{};
    // A block is reused only when it lies inside the file and can hold data.
    if (pos <= 0 || !ItemInFile(pos, fmt::kChunkHeadSize) || fmt::ReadChunkHead(m_file, pos, head) != fmt::kChunkHeadSize ||
        head.capacity < 1 || !ItemInFile(pos, fmt::kChunkHeadSize + static_cast<std::int64_t>(head.capacity))) {
        m_file.SeekToEnd();
        return false;
    }
    m_header.freeChunkHead = head.next > 0 && head.next != pos ? head.next : -1;
    m_bDirty = true;
    head.next = -1;
    fmt::WriteChunkHead(m_file, pos, head);   // leaves the file at the block's first data byte
    m_chunk = head;
    m_nChunkBlockPos = pos;
    m_nChunkOffset = 0;
    return true;
}
