/*
 * Translates the engine's structures to and from their little-endian file bytes, one member at a
 * time. The static_asserts tie each structure's memory layout to the offsets and sizes in
 * format.h, so a changed struct stops the build. The small array helpers carry the header's number
 * tables; node arrays go through EncodeArray and DecodeArray instead. Encoders and decoders come
 * in pairs that must name the same members at the same offsets, and they work on caller-supplied
 * buffers without checking size or content. Two size functions at the end give the width of a
 * field in a record and of a key in a node.
 */
#include "format.h"

namespace keld::fmt {

// The in-memory header mirrors the file offsets; the encoder below still writes each
// member at its offset by itself, so a layout change here cannot reach the file.
static_assert(offsetof(DBHEADER, signature) == hdr::kSignature);
static_assert(offsetof(DBHEADER, recordLength) == hdr::kRecordLength);
static_assert(offsetof(DBHEADER, recordCount) == hdr::kRecordCount);
static_assert(offsetof(DBHEADER, fieldName) == hdr::kFieldName);
static_assert(offsetof(DBHEADER, fieldType) == hdr::kFieldType);
static_assert(offsetof(DBHEADER, fieldSize) == hdr::kFieldSize);
static_assert(offsetof(DBHEADER, fieldCount) == hdr::kFieldCount);
static_assert(offsetof(DBHEADER, keyName) == hdr::kKeyName);
static_assert(offsetof(DBHEADER, keyType) == hdr::kKeyType);
static_assert(offsetof(DBHEADER, keyField) == hdr::kKeyField);
static_assert(offsetof(DBHEADER, keyCase) == hdr::kKeyCase);
static_assert(offsetof(DBHEADER, keyStart) == hdr::kKeyStart);
static_assert(offsetof(DBHEADER, keyLength) == hdr::kKeyLength);
static_assert(offsetof(DBHEADER, keyPartCount) == hdr::kKeyPartCount);
static_assert(offsetof(DBHEADER, keyCount) == hdr::kKeyCount);
static_assert(offsetof(DBHEADER, rootPos) == hdr::kRootPos);
static_assert(offsetof(DBHEADER, firstLeaf) == hdr::kFirstLeaf);
static_assert(offsetof(DBHEADER, lastLeaf) == hdr::kLastLeaf);
static_assert(offsetof(DBHEADER, deletedHead) == hdr::kDeletedHead);
static_assert(offsetof(DBHEADER, freeDupHead) == hdr::kFreeDupHead);
static_assert(offsetof(DBHEADER, storageMode) == hdr::kStorageMode);
static_assert(offsetof(DBHEADER, description) == hdr::kDescription);
static_assert(offsetof(DBHEADER, version) == hdr::kVersion);
static_assert(offsetof(DBHEADER, freeChunkHead) == hdr::kFreeChunkHead);
static_assert(offsetof(DBHEADER, reserved) == hdr::kReserved);
static_assert(sizeof(DBHEADER) == hdr::kSize);

// EncodeArray and DecodeArray move child and entry as whole blocks, so these offsets also fix the
// slot count: 201 slots of 4 bytes take 804, which puts entry at 4 + 804 = 808 and parent at 808 +
// 804 = 1612.
static_assert(offsetof(DBINDEX, count) == node::kCount);
static_assert(offsetof(DBINDEX, child) == node::kChild);
static_assert(offsetof(DBINDEX, entry) == node::kEntry);
static_assert(offsetof(DBINDEX, parent) == node::kParent);
static_assert(offsetof(DBINDEX, self) == node::kSelf);
static_assert(offsetof(DBINDEX, prev) == node::kPrev);
static_assert(offsetof(DBINDEX, next) == node::kNext);
static_assert(sizeof(DBINDEX) == node::kCommonSize);
// These sizes include the padding at the end of the struct. 201 one-byte keys after 1628 end at
// 1829, rounded up to 1832; 201 two-byte keys end at 2030, rounded up to 2032. Double keys start
// at 1632, the next multiple of 8, and end at 3240 with nothing to pad.
static_assert(sizeof(DBINDEX_BOOL) == NodeLayout<DBINDEX_BOOL>::kDiskSize);
static_assert(sizeof(DBINDEX_SHORT) == NodeLayout<DBINDEX_SHORT>::kDiskSize);
static_assert(sizeof(DBINDEX_INT) == NodeLayout<DBINDEX_INT>::kDiskSize);
static_assert(sizeof(DBINDEX_FLOAT) == NodeLayout<DBINDEX_FLOAT>::kDiskSize);
static_assert(sizeof(DBINDEX_DOUBLE) == NodeLayout<DBINDEX_DOUBLE>::kDiskSize);
// EncodeDupKey and DecodeDupKey use these offsets as bare numbers, so a change here has to be made
// there as well.
static_assert(offsetof(DBDUPKEY, recPos) == 8 && offsetof(DBDUPKEY, next) == 12 &&
              offsetof(DBDUPKEY, prev) == 16 && offsetof(DBDUPKEY, last) == 20 &&
              sizeof(DBDUPKEY) == kDupKeySize);
static_assert(offsetof(DBCHUNK, capacity) == 4 && sizeof(DBCHUNK) == kChunkHeadSize);

namespace {

// N is deduced from the member passed in, so the loop covers exactly the declared array; a pointer
// would not compile here.
template <class T, std::size_t N> void PutI16s(unsigned char *p, const T (&a)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        PutI16(p + 2 * i, a[i]);
}
template <class T, std::size_t N> void GetI16s(const unsigned char *p, T (&a)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        a[i] = GetI16(p + 2 * i);
}
template <class T, std::size_t N> void PutI32s(unsigned char *p, const T (&a)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        PutI32(p + 4 * i, a[i]);
}
template <class T, std::size_t N> void GetI32s(const unsigned char *p, T (&a)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        a[i] = GetI32(p + 4 * i);
}
// Rows lie one after another without gaps, row r starting 2 * C * r bytes in. For keyField, with
// 128 parts a key, a row is 256 bytes, so key 3 starts at 4990 + 768 = 5758.
template <std::size_t R, std::size_t C> void PutI16s2(unsigned char *p, const std::int16_t (&a)[R][C])
{
    for (std::size_t r = 0; r < R; ++r)
        PutI16s(p + 2 * C * r, a[r]);
}
template <std::size_t R, std::size_t C> void GetI16s2(const unsigned char *p, std::int16_t (&a)[R][C])
{
    for (std::size_t r = 0; r < R; ++r)
        GetI16s(p + 2 * C * r, a[r]);
}

} // namespace

// Nothing is cleared beforehand, unlike in EncodeNode: what ends up in out comes from these member
// writes alone. A member added to DBHEADER therefore needs its own line here and in DecodeHeader,
// or its bytes in out stay whatever the caller had there.
void EncodeHeader(const DBHEADER &h, unsigned char *out)
{
    std::memcpy(out + hdr::kSignature, h.signature, sizeof h.signature);
    PutI32(out + hdr::kRecordLength, h.recordLength);
    PutI32(out + hdr::kRecordCount, h.recordCount);
    // Text slots are copied at full size, including whatever follows the terminator, so a header
    // that is read and written back keeps those bytes.
    std::memcpy(out + hdr::kFieldName, h.fieldName, sizeof h.fieldName);
    PutI16s(out + hdr::kFieldType, h.fieldType);
    PutI16s(out + hdr::kFieldSize, h.fieldSize);
    PutI16(out + hdr::kFieldCount, h.fieldCount);
    std::memcpy(out + hdr::kKeyName, h.keyName, sizeof h.keyName);
    PutI16s(out + hdr::kKeyType, h.keyType);
    PutI16s2(out + hdr::kKeyField, h.keyField);
    PutI16s2(out + hdr::kKeyCase, h.keyCase);
    PutI16s2(out + hdr::kKeyStart, h.keyStart);
    PutI16s2(out + hdr::kKeyLength, h.keyLength);
    PutI16s(out + hdr::kKeyPartCount, h.keyPartCount);
    PutI16(out + hdr::kKeyCount, h.keyCount);
    PutI32s(out + hdr::kRootPos, h.rootPos);
    PutI32s(out + hdr::kFirstLeaf, h.firstLeaf);
    PutI32s(out + hdr::kLastLeaf, h.lastLeaf);
    PutI32(out + hdr::kDeletedHead, h.deletedHead);
    PutI32(out + hdr::kFreeDupHead, h.freeDupHead);
    PutI16(out + hdr::kStorageMode, h.storageMode);
    std::memcpy(out + hdr::kDescription, h.description, sizeof h.description);
    std::memcpy(out + hdr::kVersion, h.version, sizeof h.version);
    PutI32(out + hdr::kFreeChunkHead, h.freeChunkHead);
    std::memcpy(out + hdr::kReserved, h.reserved, sizeof h.reserved);
}

// Takes every value as it stands, so counts may be out of range and text may lack its NUL until
// CheckHeader has passed the result. The full kHeaderSize bytes are read from in; a shorter block
// must be filled up by the caller first.
void DecodeHeader(const unsigned char *in, DBHEADER &h)
{
    std::memcpy(h.signature, in + hdr::kSignature, sizeof h.signature);
    h.recordLength = GetI32(in + hdr::kRecordLength);
    h.recordCount = GetI32(in + hdr::kRecordCount);
    std::memcpy(h.fieldName, in + hdr::kFieldName, sizeof h.fieldName);
    GetI16s(in + hdr::kFieldType, h.fieldType);
    GetI16s(in + hdr::kFieldSize, h.fieldSize);
    h.fieldCount = GetI16(in + hdr::kFieldCount);
    std::memcpy(h.keyName, in + hdr::kKeyName, sizeof h.keyName);
    GetI16s(in + hdr::kKeyType, h.keyType);
    GetI16s2(in + hdr::kKeyField, h.keyField);
    GetI16s2(in + hdr::kKeyCase, h.keyCase);
    GetI16s2(in + hdr::kKeyStart, h.keyStart);
    GetI16s2(in + hdr::kKeyLength, h.keyLength);
    GetI16s(in + hdr::kKeyPartCount, h.keyPartCount);
    h.keyCount = GetI16(in + hdr::kKeyCount);
    GetI32s(in + hdr::kRootPos, h.rootPos);
    GetI32s(in + hdr::kFirstLeaf, h.firstLeaf);
    GetI32s(in + hdr::kLastLeaf, h.lastLeaf);
    h.deletedHead = GetI32(in + hdr::kDeletedHead);
    h.freeDupHead = GetI32(in + hdr::kFreeDupHead);
    h.storageMode = GetI16(in + hdr::kStorageMode);
    std::memcpy(h.description, in + hdr::kDescription, sizeof h.description);
    std::memcpy(h.version, in + hdr::kVersion, sizeof h.version);
    h.freeChunkHead = GetI32(in + hdr::kFreeChunkHead);
    std::memcpy(h.reserved, in + hdr::kReserved, sizeof h.reserved);
}

// Writes all slots whatever n.count says, so the slots past the count reach the file with their
// current contents. Both the typed nodes and the string nodes start with this part.
void EncodeNodeCommon(const DBINDEX &n, unsigned char *out)
{
    PutI32(out + node::kCount, n.count);
    EncodeArray(out + node::kChild, n.child, KELD_NODE_SLOTS);
    EncodeArray(out + node::kEntry, n.entry, KELD_NODE_SLOTS);
    PutI32(out + node::kParent, n.parent);
    PutI32(out + node::kSelf, n.self);
    PutI32(out + node::kPrev, n.prev);
    PutI32(out + node::kNext, n.next);
}

// The count is not compared with the number of slots; a caller that loops up to n.count has to
// bound it itself.
void DecodeNodeCommon(const unsigned char *in, DBINDEX &n)
{
    n.count = GetI32(in + node::kCount);
    DecodeArray(in + node::kChild, n.child, KELD_NODE_SLOTS);
    DecodeArray(in + node::kEntry, n.entry, KELD_NODE_SLOTS);
    n.parent = GetI32(in + node::kParent);
    n.self = GetI32(in + node::kSelf);
    n.prev = GetI32(in + node::kPrev);
    n.next = GetI32(in + node::kNext);
}

// The reserved number sits directly after the common part, at 1628, which brings the fixed part to
// 1632 bytes. The key block is not touched here; WriteCharNode is declared to write it from the
// buffer behind n.key[0].
void EncodeCharNodeFixed(const DBINDEX_CHAR &n, unsigned char *out)
{
    EncodeNodeCommon(n, out);
    PutI32(out + node::kCommonSize, n.reserved);
}

// Leaves n.key alone, so the key buffer attached to the node before the call is still attached
// after it.
void DecodeCharNodeFixed(const unsigned char *in, DBINDEX_CHAR &n)
{
    DecodeNodeCommon(in, n);
    n.reserved = GetI32(in + node::kCommonSize);
}

// The tag is copied from d, not stamped from kDupTag, so d.tag must be set before a record is
// encoded. All eight bytes are stored, although HasDupTag looks at seven.
void EncodeDupKey(const DBDUPKEY &d, unsigned char *out)
{
    std::memcpy(out, d.tag, sizeof d.tag);
    PutI32(out + 8, d.recPos);
    PutI32(out + 12, d.next);
    PutI32(out + 16, d.prev);
    PutI32(out + 20, d.last);
}

// Decodes any 24 bytes without complaint; whether they are a duplicate record is for HasDupTag to
// tell.
void DecodeDupKey(const unsigned char *in, DBDUPKEY &d)
{
    std::memcpy(d.tag, in, sizeof d.tag);
    d.recPos = GetI32(in + 8);
    d.next = GetI32(in + 12);
    d.prev = GetI32(in + 16);
    d.last = GetI32(in + 20);
}

// Works on raw bytes, before any decoding, and needs at least seven of them to be readable.
bool HasDupTag(const unsigned char *bytes) { return std::memcmp(bytes, kDupTag, kDupTagCompare) == 0; }

void EncodeChunkHead(const DBCHUNK &c, unsigned char *out)
{
    PutI32(out, c.next);
    PutI32(out + 4, c.capacity);
}

void DecodeChunkHead(const unsigned char *in, DBCHUNK &c)
{
    c.next = GetI32(in);
    c.capacity = GetI32(in + 4);
}

// definedSize matters for strings alone, so callers that have ruled strings out pass 0. An unknown
// type gives 0 instead of an error: FieldSizeOf(FIELD_DOUBLE, 0) is 8 and
// FieldSizeOf(FIELD_STRING, 30) is 30.
int FieldSizeOf(int type, int definedSize)
{
    switch (type) {
    case FIELD_SHORT: return 2;
    case FIELD_INT:
    case FIELD_FLOAT:
    case FIELD_AUTOINC: return 4;
    case FIELD_DOUBLE:
    case FIELD_BINARY: return 8;
    case FIELD_BOOL: return 1;
    case FIELD_STRING: return definedSize;
    default: return 0;
    }
}

// Binary fields take 8 bytes in a record but give 0 here because they cannot be keys. Strings give
// 0 because their key width is the length stored with each key part, not a property of the type.
int KeyWidthOf(int type)
{
    return type == FIELD_BINARY || type == FIELD_STRING ? 0 : FieldSizeOf(type, 0);
}

} // namespace keld::fmt
