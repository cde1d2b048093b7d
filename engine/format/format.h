#pragma once
// The table file layout: offsets, sizes and the field-by-field little-endian encoding of
// every on-disk structure. Nothing else in the engine may know a byte offset of the file;
// in-memory structs are never written as images.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "CKeld.h"

namespace keld::fmt {

// ---- little-endian primitives -------------------------------------------------------

// On a little-endian host the file's byte order is the host's, so numbers and arrays of
// numbers move with memcpy; elsewhere they are assembled byte by byte.
inline constexpr bool kHostLittleEndian = std::endian::native == std::endian::little;

inline void PutI16(unsigned char *p, std::int16_t v)
{
    if constexpr (kHostLittleEndian) {
        std::memcpy(p, &v, 2);
    } else {
        const auto u = static_cast<std::uint16_t>(v);
        p[0] = static_cast<unsigned char>(u);
        p[1] = static_cast<unsigned char>(u >> 8);
    }
}
inline std::int16_t GetI16(const unsigned char *p)
{
    if constexpr (kHostLittleEndian) {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    }
}
inline void PutI32(unsigned char *p, std::int32_t v)
{
    if constexpr (kHostLittleEndian) {
        std::memcpy(p, &v, 4);
    } else {
        const auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<unsigned char>(u >> (8 * i));
    }
}
inline std::int32_t GetI32(const unsigned char *p)
{
    if constexpr (kHostLittleEndian) {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        std::uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= static_cast<std::uint32_t>(p[i]) << (8 * i);
        return static_cast<std::int32_t>(u);
    }
}
inline void PutF32(unsigned char *p, float v)
{
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    PutI32(p, static_cast<std::int32_t>(u));
}
inline float GetF32(const unsigned char *p)
{
    const auto u = static_cast<std::uint32_t>(GetI32(p));
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}
inline void PutF64(unsigned char *p, double v)
{
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    PutI32(p, static_cast<std::int32_t>(static_cast<std::uint32_t>(u)));
    PutI32(p + 4, static_cast<std::int32_t>(static_cast<std::uint32_t>(u >> 32)));
}
inline double GetF64(const unsigned char *p)
{
    const std::uint64_t u = static_cast<std::uint32_t>(GetI32(p)) |
                            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(GetI32(p + 4))) << 32);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

// ---- header block -------------------------------------------------------------------

namespace hdr {
constexpr int kSignature = 0;
constexpr int kRecordLength = 32;
constexpr int kRecordCount = 36;
constexpr int kFieldName = 40;
constexpr int kFieldType = 4136;
constexpr int kFieldSize = 4392;
constexpr int kFieldCount = 4648;
constexpr int kKeyName = 4650;
constexpr int kKeyType = 4970;
constexpr int kKeyField = 4990;
constexpr int kKeyCase = 7550;
constexpr int kKeyStart = 10110;
constexpr int kKeyLength = 12670;
constexpr int kKeyPartCount = 15230;
constexpr int kKeyCount = 15250;
constexpr int kRootPos = 15252;
constexpr int kFirstLeaf = 15292;
constexpr int kLastLeaf = 15332;
constexpr int kDeletedHead = 15372;
constexpr int kFreeDupHead = 15376;
constexpr int kStorageMode = 15380;
constexpr int kDescription = 15382;
constexpr int kVersion = 15442;
constexpr int kFreeChunkHead = 15452;
constexpr int kReserved = 15456;
constexpr int kSize = 15472;
} // namespace hdr

constexpr int kHeaderSize = hdr::kSize;
constexpr char kVersionText[] = "2.60";
constexpr std::int16_t kStorageTrimmed = 0;
constexpr std::int16_t kStorageFixed = -1;

// Encodes the whole header block into out (kHeaderSize bytes).
void EncodeHeader(const DBHEADER &h, unsigned char *out);
// Decodes a header block image of kHeaderSize bytes.
void DecodeHeader(const unsigned char *in, DBHEADER &h);

// ---- index nodes --------------------------------------------------------------------

namespace node {
constexpr int kCount = 0;
constexpr int kChild = 4;
constexpr int kEntry = 808;
constexpr int kParent = 1612;
constexpr int kSelf = 1616;
constexpr int kPrev = 1620;
constexpr int kNext = 1624;
constexpr int kCommonSize = 1628;
constexpr int kCharFixedSize = 1632;   // common part and 4 reserved bytes
} // namespace node

// Where a typed node's key array starts and how large the node is on disk.
template <class Node> struct NodeLayout;
template <> struct NodeLayout<DBINDEX_BOOL> {
    using Key = unsigned char;
    static constexpr int kKeyOffset = 1628, kKeySize = 1, kDiskSize = 1832;
};
template <> struct NodeLayout<DBINDEX_SHORT> {
    using Key = std::int16_t;
    static constexpr int kKeyOffset = 1628, kKeySize = 2, kDiskSize = 2032;
};
template <> struct NodeLayout<DBINDEX_INT> {
    using Key = std::int32_t;
    static constexpr int kKeyOffset = 1628, kKeySize = 4, kDiskSize = 2432;
};
template <> struct NodeLayout<DBINDEX_FLOAT> {
    using Key = float;
    static constexpr int kKeyOffset = 1628, kKeySize = 4, kDiskSize = 2432;
};
template <> struct NodeLayout<DBINDEX_DOUBLE> {
    using Key = double;
    static constexpr int kKeyOffset = 1632, kKeySize = 8, kDiskSize = 3240;
};
// Size on disk of a string node whose keys are keyLength bytes long.
constexpr int CharNodeDiskSize(int keyLength) { return node::kCharFixedSize + KELD_NODE_SLOTS * (keyLength + 1); }

void EncodeNodeCommon(const DBINDEX &n, unsigned char *out);   // node::kCommonSize bytes
void DecodeNodeCommon(const unsigned char *in, DBINDEX &n);

// One key of a typed key array, at slot i of an array that starts at p.
inline void EncodeKey(unsigned char *p, unsigned char v) { *p = v; }
inline void EncodeKey(unsigned char *p, std::int16_t v) { PutI16(p, v); }
inline void EncodeKey(unsigned char *p, std::int32_t v) { PutI32(p, v); }
inline void EncodeKey(unsigned char *p, float v) { PutF32(p, v); }
inline void EncodeKey(unsigned char *p, double v) { PutF64(p, v); }
inline void DecodeKey(const unsigned char *p, unsigned char &v) { v = *p; }
inline void DecodeKey(const unsigned char *p, std::int16_t &v) { v = GetI16(p); }
inline void DecodeKey(const unsigned char *p, std::int32_t &v) { v = GetI32(p); }
inline void DecodeKey(const unsigned char *p, float &v) { v = GetF32(p); }
inline void DecodeKey(const unsigned char *p, double &v) { v = GetF64(p); }

// count numbers of an array (node slots, keys): from the file's bytes at p into a, and back.
template <class T> void DecodeArray(const unsigned char *p, T *a, int count)
{
    if constexpr (kHostLittleEndian) {
        std::memcpy(a, p, static_cast<std::size_t>(count) * sizeof(T));
    } else {
        for (int i = 0; i < count; ++i)
            DecodeKey(p + static_cast<std::size_t>(i) * sizeof(T), a[i]);
    }
}
template <class T> void EncodeArray(unsigned char *p, const T *a, int count)
{
    if constexpr (kHostLittleEndian) {
        std::memcpy(p, a, static_cast<std::size_t>(count) * sizeof(T));
    } else {
        for (int i = 0; i < count; ++i)
            EncodeKey(p + static_cast<std::size_t>(i) * sizeof(T), a[i]);
    }
}

// A whole typed node (NodeLayout<Node>::kDiskSize bytes); padding bytes are written as 0.
template <class Node> void EncodeNode(const Node &n, unsigned char *out)
{
    using L = NodeLayout<Node>;
    static_assert(std::is_same_v<std::remove_cv_t<std::remove_extent_t<decltype(n.key)>>, typename L::Key> &&
                  sizeof(typename L::Key) == L::kKeySize);
    std::memset(out + node::kCommonSize, 0, L::kDiskSize - node::kCommonSize);
    EncodeNodeCommon(n, out);
    EncodeArray(out + L::kKeyOffset, n.key, KELD_NODE_SLOTS);
}
template <class Node> void DecodeNode(const unsigned char *in, Node &n)
{
    using L = NodeLayout<Node>;
    DecodeNodeCommon(in, n);
    DecodeArray(in + L::kKeyOffset, n.key, KELD_NODE_SLOTS);
}
// The fixed part of a string node (node::kCharFixedSize bytes); the key block follows it
// in the file as plain bytes.
void EncodeCharNodeFixed(const DBINDEX_CHAR &n, unsigned char *out);
void DecodeCharNodeFixed(const unsigned char *in, DBINDEX_CHAR &n);

// ---- duplicate-chain records and blob block heads --------------------------------------

constexpr int kDupKeySize = 24;
constexpr char kDupTag[] = "fDUPKEY";
constexpr int kDupTagCompare = 7;   // the eighth byte is not compared
constexpr int kChunkHeadSize = 8;

void EncodeDupKey(const DBDUPKEY &d, unsigned char *out);
void DecodeDupKey(const unsigned char *in, DBDUPKEY &d);
bool HasDupTag(const unsigned char *bytes);   // the first seven bytes are "fDUPKEY"
inline bool HasDupTag(const DBDUPKEY &d) { return std::memcmp(d.tag, kDupTag, kDupTagCompare) == 0; }
void EncodeChunkHead(const DBCHUNK &c, unsigned char *out);
void DecodeChunkHead(const unsigned char *in, DBCHUNK &c);

// ---- field sizes ---------------------------------------------------------------------

// Size in the record of a field of the given type; for strings the defined size.
int FieldSizeOf(int type, int definedSize);
// Key width of a non-string type (0 for binary and unknown codes).
int KeyWidthOf(int type);

} // namespace keld::fmt
