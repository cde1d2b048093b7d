// Writing a blob for the record being built: the first append of a field starts a blob in
// a freed block or at the end of the file, later appends continue it. A block that ends
// the file grows in place; a full block inside the file is continued in a freed block or
// a new block at the end, linked from it. The append keeps its own block position, so it
// never depends on where the file was left, and it refuses (writing nothing) an append
// that could put a byte past 2^31-1.

#include <algorithm>

#include "fileio.h"
#include "format.h"
#include "internal/records.h"
#include "sharing.h"

using namespace keld;

namespace {

void PutReference(char *field, std::int32_t first, std::int32_t size)
{
    fmt::PutI32(reinterpret_cast<unsigned char *>(field), first);
    fmt::PutI32(reinterpret_cast<unsigned char *>(field) + 4, size);
}

} // namespace

bool CKeld::AppendChunk(void *data, int size, int fieldNo)
{
    Sharing change(*this, true);
    if (!change.ok)
        return false;
    const int offset = FieldOffset(fieldNo);
    if (!m_bOpen || offset < 0 || !m_pWriteBuf || m_header.fieldType[fieldNo] != FIELD_BINARY || size < 0 ||
        (size > 0 && !data))
        return false;
    // What may reach past the current end: the data, and a new block head unless the
    // blob goes on in a block that ends the file and grows. Checked before anything
    // changes, so a refused append leaves the record being built as it was.
    const bool continues = fieldNo == m_nChunkField && m_nChunkSize > 0;
    const auto fileEnd = static_cast<std::int64_t>(m_file.GetLength());
    const bool grows = continues && m_nChunkOffset >= m_chunk.capacity &&
                       static_cast<std::int64_t>(m_nChunkBlockPos) + fmt::kChunkHeadSize + m_chunk.capacity == fileEnd;
    if (fileEnd + (grows ? 0 : fmt::kChunkHeadSize) + size > rec::kMaxFileEnd ||
        (continues && static_cast<std::int64_t>(m_nChunkSize) + size > rec::kMaxFileEnd))
        return false;

    if (fieldNo != m_nChunkField) {   // a new blob for this field
        m_nChunkSize = 0;
        m_bChunkTouched[fieldNo] = true;
        m_nChunkField = fieldNo;
    }
    char *field = m_pWriteBuf.get() + offset;
    const auto *bytes = static_cast<const unsigned char *>(data);

    if (m_nChunkSize > 0) {   // the blob goes on
        if (!AppendBlobBytes(bytes, size))
            return change.Ends(false);
        m_nChunkSize += size;
        // The whole reference: a record read in between may have refilled the buffer.
        PutReference(field, m_nChunkFirstBlock, m_nChunkSize);
        return true;
    }

    PutReference(field, 0, 0);
    if (size == 0)
        return true;
    m_nChunkBlockPos = -1;
    m_nChunkOffset = 0;
    // The first block is a freed block when the list hands one out, else a new block at
    // the end of the file.
    const int first = SeekChunkDeleteList() ? m_nChunkBlockPos : static_cast<int>(fileEnd);
    if (!AppendBlobBytes(bytes, size))
        return change.Ends(false);
    m_nChunkSize += size;
    m_nChunkFirstBlock = first;
    PutReference(field, first, m_nChunkSize);
    return true;
}

bool CKeld::AppendChunk(void *data, int size, char const *fieldName)
{
    return AppendChunk(data, size, GetFieldNo(fieldName));
}

void CKeld::WriteChunk(unsigned char *data, int size) { AppendBlobBytes(data, size); }

bool CKeld::AppendBlobBytes(const unsigned char *data, int size)
{
    if (size < 1)
        return true;
    const auto fileEnd = static_cast<std::int64_t>(m_file.GetLength());
    if (m_nChunkBlockPos < 0) {   // the blob's first block, at the end of the file
        m_nChunkBlockPos = static_cast<int>(fileEnd);
        m_chunk = DBCHUNK{-1, size};
        fmt::WriteChunkHead(m_file, m_nChunkBlockPos, m_chunk);
        m_file.Write(data, static_cast<unsigned>(size));
        m_nChunkOffset = size;
        return true;
    }
    const std::int64_t blockEnd = static_cast<std::int64_t>(m_nChunkBlockPos) + fmt::kChunkHeadSize + m_chunk.capacity;
    if (m_nChunkOffset >= m_chunk.capacity && blockEnd == fileEnd) {   // the last item of the file grows
        m_file.Seek(fileEnd, CFile::begin);
        m_file.Write(data, static_cast<unsigned>(size));
        m_chunk.capacity += size;
        m_nChunkOffset = m_chunk.capacity;
        fmt::WriteChunkHead(m_file, m_nChunkBlockPos, m_chunk);
        return true;
    }
    // Fill the current block, then continue in linked blocks. Every block taken holds at
    // least one byte, so the loop ends.
    for (;;) {
        const int room = std::max(0, m_chunk.capacity - m_nChunkOffset);
        const int n = std::min(room, size);
        if (n > 0) {
            m_file.Seek(static_cast<std::int64_t>(m_nChunkBlockPos) + fmt::kChunkHeadSize + m_nChunkOffset, CFile::begin);
            m_file.Write(data, static_cast<unsigned>(n));
            m_nChunkOffset += n;
            data += n;
            size -= n;
        }
        if (size == 0)
            return true;
        if (!LinkNextBlock(size))
            return false;
    }
}

bool CKeld::LinkNextBlock(int bytesLeft)
{
    const int fullPos = m_nChunkBlockPos;
    DBCHUNK full = m_chunk;
    if (!SeekChunkDeleteList()) {   // a new block at the end, as large as what is left
        const auto fileEnd = static_cast<std::int64_t>(m_file.GetLength());
        if (fileEnd + fmt::kChunkHeadSize + bytesLeft > rec::kMaxFileEnd)
            return false;
        m_nChunkBlockPos = static_cast<int>(fileEnd);
        m_chunk = DBCHUNK{-1, bytesLeft};
        m_nChunkOffset = 0;
        fmt::WriteChunkHead(m_file, m_nChunkBlockPos, m_chunk);
    }
    full.next = m_nChunkBlockPos;
    fmt::WriteChunkHead(m_file, fullPos, full);
    return true;
}
