// Record layouts of enhanced and Windows metafiles, and bounds-checked little-endian access.
#pragma once

#include "gdi/types.h"
#include "objects.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace gdi::detail {

// Enhanced metafile record types.
enum : DWORD {
    EMR_HEADER = 1,
    EMR_POLYGON = 3,
    EMR_POLYLINE = 4,
    EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10,
    EMR_EOF = 14,
    EMR_SETMAPMODE = 17,
    EMR_SETBKMODE = 18,
    EMR_SETSTRETCHBLTMODE = 21,
    EMR_SETTEXTCOLOR = 24,
    EMR_SETBKCOLOR = 25,
    EMR_MOVETOEX = 27,
    EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43,
    EMR_LINETO = 54,
    EMR_BITBLT = 76,
    EMR_STRETCHBLT = 77,
    EMR_STRETCHDIBITS = 81,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTW = 84,
    EMR_POLYGON16 = 86,
    EMR_POLYLINE16 = 87,
};
constexpr DWORD kStockIndexFlag = 0x80000000;

// Windows metafile record functions.
enum : WORD {
    META_EOF = 0x0000,
    META_SAVEDC = 0x001E,
    META_CREATEPALETTE = 0x00F7,
    META_SETBKMODE = 0x0102,
    META_RESTOREDC = 0x0127,
    META_SELECTOBJECT = 0x012D,
    META_DIBCREATEPATTERNBRUSH = 0x0142,
    META_DELETEOBJECT = 0x01F0,
    META_CREATEPATTERNBRUSH = 0x01F9,
    META_SETBKCOLOR = 0x0201,
    META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_ELLIPSE = 0x0418,
    META_RECTANGLE = 0x041B,
    META_TEXTOUT = 0x0521,
    META_EXTTEXTOUT = 0x0A32,
    META_CREATEREGION = 0x06FF,
};

constexpr std::size_t kEmfHeaderMin = 88;
constexpr std::size_t kWmfHeaderSize = 18;

// Little-endian reads that never leave the buffer: out-of-range reads give 0 and mark failure.
class Bytes {
public:
    Bytes(const BYTE* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t size() const { return size_; }
    bool Has(std::size_t offset, std::size_t count) const { return offset <= size_ && count <= size_ - offset; }
    std::uint32_t U32(std::size_t off) const { return Has(off, 4) ? Load<std::uint32_t>(off) : Bad<std::uint32_t>(); }
    std::int32_t I32(std::size_t off) const { return std::int32_t(U32(off)); }
    std::uint16_t U16(std::size_t off) const { return Has(off, 2) ? Load<std::uint16_t>(off) : Bad<std::uint16_t>(); }
    std::int16_t I16(std::size_t off) const { return std::int16_t(U16(off)); }
    const BYTE* At(std::size_t off) const { return data_ + off; }
    bool ok() const { return ok_; }

private:
    template <class T>
    T Load(std::size_t off) const
    {
        T v{};
        for (std::size_t i = 0; i < sizeof(T); ++i)
            v = T(v | (T(data_[off + i]) << (8 * i)));
        return v;
    }
    template <class T>
    T Bad() const
    {
        ok_ = false;
        return T{};
    }
    const BYTE* data_;
    std::size_t size_;
    mutable bool ok_ = true;
};

class Writer {
public:
    std::vector<BYTE> bytes;
    void U32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(BYTE(v >> (8 * i)));
    }
    void I32(std::int32_t v) { U32(std::uint32_t(v)); }
    void U16(std::uint16_t v)
    {
        bytes.push_back(BYTE(v));
        bytes.push_back(BYTE(v >> 8));
    }
    void Raw(const void* p, std::size_t n)
    {
        const BYTE* b = static_cast<const BYTE*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    void Pad4()
    {
        while (bytes.size() % 4)
            bytes.push_back(0);
    }
    void PutU32(std::size_t off, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes[off + std::size_t(i)] = BYTE(v >> (8 * i));
    }
};

// Metafile objects.
struct EnhMetafile : Object {
    std::vector<BYTE> bytes; // validated: header first, records inside, EOF last
};
struct WinMetafile : Object {
    std::vector<BYTE> bytes; // validated header and records
};

// Checks a byte vector as an EMF or WMF; on success trims EMF bytes to the header's length.
bool ValidEmf(std::vector<BYTE>& bytes);
bool ValidWmf(const std::vector<BYTE>& bytes);

HENHMETAFILE AddEnhMetafile(std::vector<BYTE> bytes); // validates; 0 when invalid
EnhMetafile* FindEnhMetafile(HENHMETAFILE h);
WinMetafile* FindWinMetafile(HMETAFILE h);

// Builds a complete EMF from its body records: header (bounds in device pixels, frame in
// 0.01 mm, description in UTF-16) and end record.
std::vector<BYTE> BuildEmf(const std::vector<BYTE>& body, DWORD records, const RECT& bounds, const RECT& frame,
                           const std::u16string& description, WORD handles);

} // namespace gdi::detail
