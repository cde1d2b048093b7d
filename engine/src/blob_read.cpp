// Reading the blob of the current record: its size, the start of a read, and reads that
// continue where the last one ended. The read keeps its own block position and the
// bytes left, so it never depends on where the file was left, never returns bytes past
// the blob's size, and stops with an error at a block outside the file or at a chain
// that loops.

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "delete_internal.h"
#include "fileio.h"
#include "format.h"
#include "internal/records.h"
#include "sharing.h"

using namespace keld;

namespace {

// Reference of a binary field in a fixed-layout record: first block and total size.
void ReadReference(const char *field, std::int32_t &first, std::int32_t &size)
{
    first = fmt::GetI32(reinterpret_cast<const unsigned char *>(field));
    size = fmt::GetI32(reinterpret_cast<const unsigned char *>(field) + 4);
}

} // namespace

int CKeld::BlobChainBlocks(int firstBlock, std::int64_t size)
{
    // Every block is at least its 8-byte head, so a chain of more blocks than the file
    // can hold has met a loop; a block met twice is one too.
    const std::int64_t maxBlocks = static_cast<std::int64_t>(m_file.GetLength()) / fmt::kChunkHeadSize;
    std::unordered_set<std::int32_t> seen;
    std::int64_t held = 0;
    for (std::int32_t pos = firstBlock;;) {
        DBCHUNK head{};
        if (static_cast<std::int64_t>(seen.size()) >= maxBlocks || !ItemInFile(pos, fmt::kChunkHeadSize) ||
            fmt::ReadChunkHead(m_file, pos, head) != fmt::kChunkHeadSize || head.capacity < 0 ||
            !ItemInFile(pos, fmt::kChunkHeadSize + static_cast<std::int64_t>(head.capacity)))
            return -1;
        seen.insert(pos);
        held += head.capacity;
        if (held >= size)
            return static_cast<int>(seen.size());
        if (head.next <= 0)
            return -1;   // the chain holds fewer bytes than the blob's size
        pos = head.next;
        if (seen.count(pos) != 0)
            return -1;
    }
}

void CKeld::ResetBlobRead() { m_blobRead = BlobRead{}; }

int CKeld::GetChunkSize(int fieldNo)
{
    const int offset = FieldOffset(fieldNo);
    if (!m_bOpen || offset < 0 || !m_pReadBuf || m_header.fieldType[fieldNo] != FIELD_BINARY)
        return -1;
    std::int32_t first, size;
    ReadReference(m_pReadBuf.get() + offset, first, size);
    return size < 0 ? 0 : size;
}

int CKeld::GetChunkSize(char const *fieldName) { return GetChunkSize(GetFieldNo(fieldName)); }

bool CKeld::GotoChunkPos(int fieldNo)
{
    Reading read(*this);
    const int offset = FieldOffset(fieldNo);
    if (!m_bOpen || !read.ok || offset < 0 || !m_pReadBuf || !HasCurrentRecord() ||
        m_header.fieldType[fieldNo] != FIELD_BINARY || !Change::StillThere(*this))
        return false;
    std::int32_t first, size;
    ReadReference(m_pReadBuf.get() + offset, first, size);
    ResetBlobRead();
    DBCHUNK head{};
    const int blocks = first > 0 ? BlobChainBlocks(first, size < 0 ? 0 : size) : -1;
    if (blocks < 1 || fmt::ReadChunkHead(m_file, first, head) != fmt::kChunkHeadSize)
        return false;
    m_blobRead.hopsLeft = blocks - 1;
    m_blobRead.field = fieldNo;
    m_blobRead.firstBlock = first;
    m_blobRead.blockPos = first;
    m_blobRead.head = head;
    m_blobRead.left = size < 0 ? 0 : size;
    return true;   // ReadChunkHead left the file at the blob's first data byte
}

bool CKeld::GotoChunkPos(char const *fieldName) { return GotoChunkPos(GetFieldNo(fieldName)); }

bool CKeld::GetChunk(void *buffer, int size, int fieldNo)
{
    Reading read(*this);
    const int offset = FieldOffset(fieldNo);
    if (!m_bOpen || !read.ok || offset < 0 || !m_pReadBuf || !buffer || !HasCurrentRecord() ||
        m_header.fieldType[fieldNo] != FIELD_BINARY || !Change::StillThere(*this))
        return false;
    // The read must have been started on this field of the record now current.
    std::int32_t first, total;
    ReadReference(m_pReadBuf.get() + offset, first, total);
    if (m_blobRead.field != fieldNo || m_blobRead.firstBlock != first || first <= 0)
        return false;
    // Another process changed the table since the read began: the record may be as it was read
    // while its blob is another one of the same size in the same places.
    if (m_blobRead.caughtUp)
        return Change::Gone(*this);
    if (size <= 0)
        return true;
    m_blobRead.left = std::min(m_blobRead.left, std::max<std::int32_t>(total, 0));
    const int wanted = std::min(size, m_blobRead.left);
    unsigned char *out = static_cast<unsigned char *>(buffer);
    int done = 0;
    while (done < wanted) {
        BlobRead &r = m_blobRead;
        const int room = r.head.capacity - r.offset;
        if (room > 0) {
            const int n = std::min(room, wanted - done);
            m_file.Seek(static_cast<std::int64_t>(r.blockPos) + fmt::kChunkHeadSize + r.offset, CFile::begin);
            if (m_file.Read(out + done, static_cast<unsigned>(n)) != static_cast<unsigned>(n))
                return false;
            done += n;
            r.offset += n;
            r.left -= n;
            continue;
        }
        // The block is used up: go on to the next one.
        DBCHUNK next{};
        const std::int32_t nextPos = r.head.next;
        if (nextPos <= 0 || --r.hopsLeft < 0 || !ItemInFile(nextPos, fmt::kChunkHeadSize) ||
            fmt::ReadChunkHead(m_file, nextPos, next) != 8 || next.capacity < 0 ||
            !ItemInFile(nextPos, fmt::kChunkHeadSize + static_cast<std::int64_t>(next.capacity)))
            return false;   // the chain changed since the read started
        r.blockPos = nextPos;
        r.head = next;
        r.offset = 0;
    }
    return true;
}

bool CKeld::GetChunk(void *buffer, int size, char const *fieldName)
{
    return GetChunk(buffer, size, GetFieldNo(fieldName));
}

void CKeld::ReadChunk(unsigned char *data, int size)
{
    if (m_blobRead.field >= 0)
        GetChunk(data, size, m_blobRead.field);
}
