#pragma once
// Reading and writing the table file's items through the file class. Each call seeks to
// the item's position, moves the whole item in one read or write and leaves the file
// right after it. Reads return the number of bytes the file had (a short read leaves the
// missing bytes of the item zero); file errors propagate as CFileException.

#include "format.h"

namespace keld::fmt {

void WriteHeader(CFile &file, const DBHEADER &h);    // at offset 0
// Reads up to a header block at offset 0 over h: bytes the file does not have keep
// the values h had. Returns the count read.
unsigned ReadHeader(CFile &file, DBHEADER &h);

unsigned ReadNodeCommon(CFile &file, std::int32_t pos, DBINDEX &n);
void WriteNodeCommon(CFile &file, std::int32_t pos, const DBINDEX &n);

// Reads size bytes at pos into buf; what the file does not have is left zero. Returns the
// count read.
unsigned ReadItem(CFile &file, std::int32_t pos, unsigned char *buf, unsigned size);

template <class Node> unsigned ReadNode(CFile &file, std::int32_t pos, Node &n)
{
    unsigned char buf[NodeLayout<Node>::kDiskSize];
    const unsigned got = ReadItem(file, pos, buf, sizeof buf);
    DecodeNode(buf, n);
    return got;
}
template <class Node> void WriteNode(CFile &file, std::int32_t pos, const Node &n)
{
    unsigned char buf[NodeLayout<Node>::kDiskSize];
    EncodeNode(n, buf);
    file.Seek(pos, CFile::begin);
    file.Write(buf, sizeof buf);
}

// String nodes: the fixed part, then the key block of 201 x (keyLength + 1) bytes, read
// into and written from the contiguous buffer that n.key[0] points at. The count
// returned is that of the fixed part.
unsigned ReadCharNode(CFile &file, std::int32_t pos, DBINDEX_CHAR &n, int keyLength);
void WriteCharNode(CFile &file, std::int32_t pos, const DBINDEX_CHAR &n, int keyLength);
unsigned ReadCharNodeFixed(CFile &file, std::int32_t pos, DBINDEX_CHAR &n);

unsigned ReadDupKey(CFile &file, std::int32_t pos, DBDUPKEY &d);
void WriteDupKey(CFile &file, std::int32_t pos, const DBDUPKEY &d);

unsigned ReadChunkHead(CFile &file, std::int32_t pos, DBCHUNK &c);
void WriteChunkHead(CFile &file, std::int32_t pos, const DBCHUNK &c);

// Single numbers at a position (free-list links, trimmed-record lengths). The read form
// returns false when the file ends before the number.
bool ReadI32At(CFile &file, std::int32_t pos, std::int32_t &v);
void WriteI32At(CFile &file, std::int32_t pos, std::int32_t v);
bool ReadI16At(CFile &file, std::int32_t pos, std::int16_t &v);
void WriteI16At(CFile &file, std::int32_t pos, std::int16_t v);

} // namespace keld::fmt
