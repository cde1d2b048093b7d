// Reading the current record into the record buffers. The stored record is checked
// before its bytes are used: it must lie inside the file past the header, and in trimmed
// form its total length and every string length must fit the table's fields.

#include <cstring>
#include <vector>

#include "file_length.h"
#include "fileio.h"
#include "format.h"
#include "internal/records.h"
#include "record_memo.h"

using namespace keld;

namespace {

// Scratch space of the record reads, kept from call to call so that reading a record
// allocates nothing. Every byte a read uses is written by it first.
enum Scratch { readImage, bufferImage, scratchCount };

unsigned char *ScratchOf(Scratch which, std::size_t size)
{
    thread_local std::vector<unsigned char> buffers[scratchCount];
    std::vector<unsigned char> &b = buffers[which];
    if (b.size() < size)
        b.resize(size);
    return b.data();
}

// Records up to this size are read through the stack instead (most are far shorter).
constexpr std::size_t kStackRecord = 512;

} // namespace

bool CKeld::ItemInFile(std::int64_t pos, std::int64_t size) const
{
    if (pos < fmt::kHeaderSize || size < 0)
        return false;
    return io::WithLength(m_file, [&](std::int64_t length) { return pos + size <= length; });
}

bool CKeld::ReadRecordAt(int pos, char *out)
{
    if (m_nRecLen <= 0)
        return false;
    rec::RecordMemo *memo = m_recordMemo.get();
    if (memo && memo->Find(m_file, pos, m_nRecLen, out))
        return true;
    if (memo && !memo->KeepsReads())
        memo = nullptr;
    // A record kept matches the file as of the step before its read (a write meanwhile voids it).
    const std::uint64_t step = memo ? m_file.WriteStep() : 0;
    if (m_header.storageMode != fmt::kStorageTrimmed) {
        if (!ItemInFile(pos, m_nRecLen))
            return false;
        m_file.Seek(pos, CFile::begin);
        if (m_file.Read(out, static_cast<unsigned>(m_nRecLen)) != static_cast<unsigned>(m_nRecLen))
            return false;
        if (memo)
            memo->Keep(step, pos, m_nRecLen, m_nRecLen, out);
        return true;
    }
    // One read takes the length and the longest record the table can hold; the length
    // then says how much of it is the record.
    if (!ItemInFile(pos, 2))
        return false;
    const int longest = rec::MaxTrimmedLength(m_header, m_nRecLen);
    unsigned char local[kStackRecord];
    unsigned char *image = static_cast<std::size_t>(longest) + 1 <= sizeof local
                               ? local
                               : ScratchOf(readImage, static_cast<std::size_t>(longest) + 1);
    m_file.Seek(pos, CFile::begin);
    const unsigned got = m_file.Read(image, static_cast<unsigned>(longest));
    if (got < 2)
        return false;
    const std::int16_t total = fmt::GetI16(image);
    if (total < 2 || total > longest || !ItemInFile(pos, total) || got < static_cast<unsigned>(total))
        return false;
    // Decoded straight into out: a record that does not decode leaves it zeroed.
    if (rec::DecodeTrimmed(m_header, image + 2, total - 2, reinterpret_cast<unsigned char *>(out), m_nRecLen) < 0)
        return false;
    if (memo)
        memo->Keep(step, pos, total, m_nRecLen, out);
    return true;
}

keld::rec::RecordMemo &CKeld::RecordMemo()
{
    if (!m_recordMemo)
        m_recordMemo = std::make_unique<rec::RecordMemo>();
    return *m_recordMemo;
}

bool CKeld::SetRecBuff(void *record, int length, bool byPosition)
{
    if (!m_bOpen || !m_pReadBuf || !m_pWriteBuf || !HasCurrentRecord())
        return false;
    if (record && length == 0)
        length = m_nRecLen;
    if (record && length != m_nRecLen)
        return false;
    m_bByPosition = byPosition;

    const int pos = m_recPos[m_nCurKey];
    const std::size_t size = static_cast<std::size_t>(m_nRecLen);
    char local[kStackRecord];
    char *image = size <= sizeof local ? local : reinterpret_cast<char *>(ScratchOf(bufferImage, size));
    const bool ok = ReadRecordAt(pos, image);
    m_file.Seek(pos, CFile::begin);
    if (!ok) {
        m_bRecStale = true;   // the buffers do not hold the current record
        return false;
    }

    std::memcpy(m_pReadBuf.get(), image, size);
    if (!m_bUpdating)
        std::memcpy(m_pWriteBuf.get(), image, size);
    if (record)
        std::memcpy(record, image, size);
    ResetBlobRead();
    m_bRecStale = false;
    return true;
}
