/*
 * Moves database records between a CFile and their structures in memory. Each function seeks to an
 * absolute position and transfers a block of bytes, while the Encode, Decode, Get and Put
 * functions settle the layout. Record reads accept a short file: they fill the gap and return the
 * number of bytes found, so the caller must compare that number to notice it. The single-number
 * reads return false instead.
 */
#include "fileio.h"

#include <cstring>
#include <vector>

namespace keld::fmt {

void WriteHeader(CFile &file, const DBHEADER &h)
{
    std::vector<unsigned char> buf(kHeaderSize);
    EncodeHeader(h, buf.data());
    file.Seek(0, CFile::begin);
    file.Write(buf.data(), kHeaderSize);
}

// h is input as well as output and must hold usable values beforehand: an empty file returns 0 and
// hands them back.
unsigned ReadHeader(CFile &file, DBHEADER &h)
{
    std::vector<unsigned char> buf(kHeaderSize);
    EncodeHeader(h, buf.data());   // what the file lacks keeps the current values
    file.Seek(0, CFile::begin);
    const unsigned got = file.Read(buf.data(), kHeaderSize);
    DecodeHeader(buf.data(), h);
    return got;
}

// Zeros whatever the file could not supply, so the decoders never see leftover memory: with 3 of 4
// bytes present, the last becomes 0. buf must have room for size bytes.
unsigned ReadItem(CFile &file, std::int32_t pos, unsigned char *buf, unsigned size)
{
    file.Seek(pos, CFile::begin);
    const unsigned got = file.Read(buf, size);
    if (got < size)
        std::memset(buf + got, 0, size - got);
    return got;
}

unsigned ReadNodeCommon(CFile &file, std::int32_t pos, DBINDEX &n)
{
    unsigned char buf[node::kCommonSize];
    const unsigned got = ReadItem(file, pos, buf, sizeof buf);
    DecodeNodeCommon(buf, n);
    return got;
}

void WriteNodeCommon(CFile &file, std::int32_t pos, const DBINDEX &n)
{
    unsigned char buf[node::kCommonSize];
    EncodeNodeCommon(n, buf);
    file.Seek(pos, CFile::begin);
    file.Write(buf, sizeof buf);
}

unsigned ReadCharNodeFixed(CFile &file, std::int32_t pos, DBINDEX_CHAR &n)
{
    unsigned char buf[node::kCharFixedSize];
    const unsigned got = ReadItem(file, pos, buf, sizeof buf);
    DecodeCharNodeFixed(buf, n);
    return got;
}

// The result counts the fixed part alone; missing key bytes show only as zeros. n.key[0] must
// point to one continuous block for all slots.
unsigned ReadCharNode(CFile &file, std::int32_t pos, DBINDEX_CHAR &n, int keyLength)
{
    const unsigned got = ReadCharNodeFixed(file, pos, n);
    // Each slot takes keyLength + 1 bytes, so a key length of 10 needs 11 bytes per slot.
    const unsigned block = static_cast<unsigned>(KELD_NODE_SLOTS * (keyLength + 1));
    // There is no seek here: the keys follow the fixed part directly, and the previous read has
    // left the file position there.
    const unsigned keys = file.Read(n.key[0], block);
    if (keys < block)
        std::memset(n.key[0] + keys, 0, block - keys);
    return got;
}

void WriteCharNode(CFile &file, std::int32_t pos, const DBINDEX_CHAR &n, int keyLength)
{
    // The fixed part and the key block go out in one write.
    thread_local std::vector<unsigned char> buf;
    const auto keys = static_cast<std::size_t>(KELD_NODE_SLOTS * (keyLength + 1));
    // The buffer is kept between calls, so it is set to this node's exact size; otherwise bytes of
    // an earlier node with longer keys would be written too.
    buf.resize(node::kCharFixedSize + keys);
    EncodeCharNodeFixed(n, buf.data());
    std::memcpy(buf.data() + node::kCharFixedSize, n.key[0], keys);
    file.Seek(pos, CFile::begin);
    file.Write(buf.data(), static_cast<unsigned>(buf.size()));
}

unsigned ReadDupKey(CFile &file, std::int32_t pos, DBDUPKEY &d)
{
    unsigned char buf[kDupKeySize];
    const unsigned got = ReadItem(file, pos, buf, sizeof buf);
    DecodeDupKey(buf, d);
    return got;
}

void WriteDupKey(CFile &file, std::int32_t pos, const DBDUPKEY &d)
{
    unsigned char buf[kDupKeySize];
    EncodeDupKey(d, buf);
    file.Seek(pos, CFile::begin);
    file.Write(buf, sizeof buf);
}

unsigned ReadChunkHead(CFile &file, std::int32_t pos, DBCHUNK &c)
{
    unsigned char buf[kChunkHeadSize];
    const unsigned got = ReadItem(file, pos, buf, sizeof buf);
    DecodeChunkHead(buf, c);
    return got;
}

void WriteChunkHead(CFile &file, std::int32_t pos, const DBCHUNK &c)
{
    unsigned char buf[kChunkHeadSize];
    EncodeChunkHead(c, buf);
    file.Seek(pos, CFile::begin);
    file.Write(buf, sizeof buf);
}

// On a short read v keeps its old value, so a partial number is never delivered.
bool ReadI32At(CFile &file, std::int32_t pos, std::int32_t &v)
{
    unsigned char buf[4] = {};
    file.Seek(pos, CFile::begin);
    if (file.Read(buf, 4) != 4)
        return false;
    v = GetI32(buf);
    return true;
}

void WriteI32At(CFile &file, std::int32_t pos, std::int32_t v)
{
    unsigned char buf[4];
    PutI32(buf, v);
    file.Seek(pos, CFile::begin);
    file.Write(buf, 4);
}

bool ReadI16At(CFile &file, std::int32_t pos, std::int16_t &v)
{
    unsigned char buf[2] = {};
    file.Seek(pos, CFile::begin);
    if (file.Read(buf, 2) != 2)
        return false;
    v = GetI16(buf);
    return true;
}

// Overwrites just these two bytes, so one field can change without its whole record being
// rewritten.
void WriteI16At(CFile &file, std::int32_t pos, std::int16_t v)
{
    unsigned char buf[2];
    PutI16(buf, v);
    file.Seek(pos, CFile::begin);
    file.Write(buf, 2);
}

} // namespace keld::fmt
