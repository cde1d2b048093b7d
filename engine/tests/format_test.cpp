// The file-format layer: the encoders are exact inverses of the decoders, every item
// lands at its offsets, and the item reads and writes move whole items.

#include <algorithm>
#include <random>
#include <type_traits>

#include "fileio.h"
#include "keld_test_support.h"

using namespace keldtest;
namespace fmt = keld::fmt;

namespace {

// DBHEADER is filled only by the decoder, and the output buffer starts as zeros. A header byte
// that either direction drops therefore comes back as 0 and differs from the pattern, unless the
// pattern is 0 there too, which the five seeds make unlikely.
TEST(Format, HeaderEncodingIsTheExactInverseOfDecoding)
{
    for (unsigned seed = 1; seed <= 5; ++seed) {
        const Bytes in = PatternBytes(fmt::kHeaderSize, seed);
        DBHEADER h;
        fmt::DecodeHeader(in.data(), h);
        Bytes out(fmt::kHeaderSize);
        fmt::EncodeHeader(h, out.data());
        EXPECT_TRUE(in == out) << "seed " << seed;
    }
}

// The round trip cannot notice two fields swapped the same way in both directions, so this test
// pins absolute offsets. It mostly sets the last element of an array, because a wrong element size
// or dimension shows most at the far end.
TEST(Format, HeaderFieldsLandAtTheirOffsets)
{
    DBHEADER h;
    // The encoder writes the whole struct, so the fields not set below need a defined value.
    std::memset(&h, 0, sizeof h);
    h.recordLength = 0x01020304;
    h.fieldType[127] = -2;
    h.keyLength[9][127] = 0x1234;
    h.keyCount = 10;
    h.lastLeaf[9] = -559038737;
    h.storageMode = -1;
    h.freeChunkHead = 0x7fffffff;
    h.reserved[15] = 0xEE;
    Bytes b(fmt::kHeaderSize);
    fmt::EncodeHeader(h, b.data());
    EXPECT_EQ(I32At(b, 32), 0x01020304);
    EXPECT_EQ(b[32], 0x04) << "little-endian";
    EXPECT_EQ(I16At(b, 4136 + 254), -2);
    // The key lengths are stored row by row, 128 two-byte entries for each key: entry [9][127] is
    // number 9 * 128 + 127 = 1279 and lies at 12670 + 2558 = 15228.
    EXPECT_EQ(I16At(b, 12670 + 2 * (128 * 9 + 127)), 0x1234);
    EXPECT_EQ(I16At(b, 15250), 10);
    EXPECT_EQ(I32At(b, 15332 + 36), -559038737);
    EXPECT_EQ(I16At(b, 15380), -1);
    EXPECT_EQ(I32At(b, 15452), 0x7fffffff);
    EXPECT_EQ(b[15471], 0xEE);
}

// The offsets checked at the end follow from 201 slots of four bytes: count at 0, child from 4 to
// 808, entry from 808 to 1612, then parent, self, prev and next up to 1628. Keys start there or,
// where the layout pads, at 1632.
template <class Node> void CheckNodeRoundTrip(unsigned seed)
{
    using L = fmt::NodeLayout<Node>;
    Bytes in = PatternBytes(L::kDiskSize, seed);
    // Padding carries no meaning and is written as zero.
    if (L::kKeyOffset == 1632)
        std::fill(in.begin() + 1628, in.begin() + 1632, 0);
    // Bytes after the 201st key are padding too. The node has no place to keep them, so pattern
    // bytes left here would fail the comparison below.
    std::fill(in.begin() + L::kKeyOffset + 201 * L::kKeySize, in.end(), 0);
    Node n;
    fmt::DecodeNode(in.data(), n);
    Bytes out(L::kDiskSize);
    fmt::EncodeNode(n, out.data());
    EXPECT_TRUE(in == out) << typeid(Node).name();
    EXPECT_EQ(n.count, I32At(in, 0));
    EXPECT_EQ(n.next, I32At(in, 1624));
    EXPECT_EQ(n.child[200], I32At(in, 4 + 800));
    EXPECT_EQ(n.entry[0], I32At(in, 808));
}

TEST(Format, TypedNodesRoundTrip)
{
    CheckNodeRoundTrip<DBINDEX_BOOL>(1);
    CheckNodeRoundTrip<DBINDEX_SHORT>(2);
    CheckNodeRoundTrip<DBINDEX_INT>(3);
    CheckNodeRoundTrip<DBINDEX_FLOAT>(4);
    CheckNodeRoundTrip<DBINDEX_DOUBLE>(5);
    // Char nodes have no fixed key size: each key takes its length plus a terminator, so length 20
    // gives 1632 + 201 * 21 = 5853 bytes.
    EXPECT_EQ(fmt::CharNodeDiskSize(20), 1632 + 201 * 21);
}

// The number of sizeof(T) bytes at off, least significant byte first, whatever the
// host's byte order.
template <class T> T LittleEndianAt(const Bytes &b, std::size_t off)
{
    using U = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                 std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                                    std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
    // The value is assembled without the fmt decoders, so a mistake in them cannot also hide in
    // the expected value.
    U u = 0;
    for (std::size_t k = 0; k < sizeof(T); ++k)
        u = static_cast<U>(u | static_cast<U>(static_cast<U>(b.at(off + k)) << (8 * k)));
    T v;
    // Copying the bits instead of converting the number keeps a float or double exactly as stored,
    // NaN payload included.
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// Every slot of a decoded node holds the number at its own offset (keys compared bit for
// bit, so that float and double NaNs count too), and the whole-array decoding of the
// stepping's key buffers gives the same keys.
template <class Node> void CheckEverySlotDecodes(unsigned seed)
{
    using L = fmt::NodeLayout<Node>;
    using Key = typename L::Key;
    const Bytes in = PatternBytes(L::kDiskSize, seed);
    Node n;
    fmt::DecodeNode(in.data(), n);
    EXPECT_EQ(n.count, I32At(in, 0));
    EXPECT_EQ(n.parent, I32At(in, 1612));
    EXPECT_EQ(n.self, I32At(in, 1616));
    EXPECT_EQ(n.prev, I32At(in, 1620));
    EXPECT_EQ(n.next, I32At(in, 1624));
    // Keys are decoded in three ways, as part of the node, as a whole array and one at a time, and
    // each result is held against the same independent value.
    Key keys[KELD_NODE_SLOTS];
    fmt::DecodeArray(in.data() + L::kKeyOffset, keys, KELD_NODE_SLOTS);
    for (int i = 0; i < KELD_NODE_SLOTS; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(n.child[i], I32At(in, 4 + 4 * static_cast<std::size_t>(i)));
        ASSERT_EQ(n.entry[i], I32At(in, 808 + 4 * static_cast<std::size_t>(i)));
        const Key want = LittleEndianAt<Key>(in, static_cast<std::size_t>(L::kKeyOffset + L::kKeySize * i));
        // With == a NaN would differ from itself, and pattern bytes may well form one.
        ASSERT_EQ(std::memcmp(&n.key[i], &want, sizeof want), 0);
        ASSERT_EQ(std::memcmp(&keys[i], &want, sizeof want), 0);
        Key one;
        fmt::DecodeKey(in.data() + L::kKeyOffset + L::kKeySize * i, one);
        ASSERT_EQ(std::memcmp(&one, &want, sizeof want), 0);
    }
    // And back: the arrays and single keys encode to the bytes they came from.
    Bytes out(in.size());
    // Only the key range of the output is filled and compared; the rest stays zero.
    fmt::EncodeArray(out.data() + L::kKeyOffset, keys, KELD_NODE_SLOTS);
    EXPECT_TRUE(std::equal(out.begin() + L::kKeyOffset, out.begin() + L::kKeyOffset + L::kKeySize * KELD_NODE_SLOTS,
                           in.begin() + L::kKeyOffset));
    // The single key goes to the start of the buffer, which is free for reuse now that the array
    // has been compared.
    fmt::EncodeKey(out.data(), n.key[7]);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + L::kKeySize, in.begin() + L::kKeyOffset + 7 * L::kKeySize));
}

TEST(Format, EverySlotOfEveryNodeFamilyDecodesFromItsOwnBytes)
{
    for (unsigned seed = 11; seed <= 13; ++seed) {
        CheckEverySlotDecodes<DBINDEX_BOOL>(seed);
        CheckEverySlotDecodes<DBINDEX_SHORT>(seed);
        CheckEverySlotDecodes<DBINDEX_INT>(seed);
        CheckEverySlotDecodes<DBINDEX_FLOAT>(seed);
        CheckEverySlotDecodes<DBINDEX_DOUBLE>(seed);
    }
}

TEST(Format, NumbersAreLittleEndian)
{
    unsigned char b[8];
    fmt::PutI16(b, -2);
    EXPECT_EQ(b[0], 0xFE);
    EXPECT_EQ(b[1], 0xFF);
    EXPECT_EQ(fmt::GetI16(b), -2);
    fmt::PutI32(b, 0x01020304);
    EXPECT_EQ(b[0], 0x04);
    EXPECT_EQ(b[3], 0x01);
    EXPECT_EQ(fmt::GetI32(b), 0x01020304);
    fmt::PutF32(b, 1.0f);   // 0x3F800000
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[3], 0x3F);
    EXPECT_EQ(fmt::GetF32(b), 1.0f);
    fmt::PutF64(b, -2.0);   // 0xC000000000000000
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[7], 0xC0);
    EXPECT_EQ(fmt::GetF64(b), -2.0);
}

// The fields before the keys end at 1628, which is not a multiple of 8, so the keys start at 1632.
// With 201 keys of 8 bytes the node ends at 3240, the buffer's exact size, and key 200 fills the
// last 8 bytes.
TEST(Format, DoubleKeysFollowFourBytesOfPadding)
{
    DBINDEX_DOUBLE n;
    std::memset(&n, 0, sizeof n);
    n.key[0] = 1.5;
    n.key[200] = -2.0;
    Bytes b(3240);
    fmt::EncodeNode(n, b.data());
    double v;
    std::memcpy(&v, b.data() + 1632, 8);
    EXPECT_EQ(v, 1.5);
    std::memcpy(&v, b.data() + 1632 + 8 * 200, 8);
    EXPECT_EQ(v, -2.0);
}

TEST(Format, DuplicateRecordsAndBlobHeads)
{
    DBDUPKEY d{};
    // Seven letters and the terminator fill the 8-byte tag; four 32-bit positions bring the record
    // to 24 bytes.
    std::memcpy(d.tag, "fDUPKEY", 8);
    d.recPos = 15472;
    d.next = -1;
    d.prev = 20000;
    d.last = 30000;
    unsigned char b[24];
    fmt::EncodeDupKey(d, b);
    EXPECT_EQ(std::memcmp(b, "fDUPKEY", 8), 0);
    EXPECT_TRUE(fmt::HasDupTag(b));
    b[7] = 'X';   // the eighth byte is not compared
    EXPECT_TRUE(fmt::HasDupTag(b));
    DBDUPKEY back{};
    fmt::DecodeDupKey(b, back);
    EXPECT_EQ(back.recPos, 15472);
    EXPECT_EQ(back.next, -1);
    EXPECT_EQ(back.prev, 20000);
    EXPECT_EQ(back.last, 30000);
    // Freeing a chain record writes the list link over its first four bytes, and this is what
    // destroys the tag.
    b[0] = 0;   // a freed record lost its tag
    EXPECT_FALSE(fmt::HasDupTag(b));

    DBCHUNK c{-1, 4096};
    unsigned char h[8];
    fmt::EncodeChunkHead(c, h);
    DBCHUNK c2{};
    fmt::DecodeChunkHead(h, c2);
    EXPECT_EQ(c2.next, -1);
    EXPECT_EQ(c2.capacity, 4096);
}

class FileIo : public TempDirTest {};

TEST_F(FileIo, ItemsGoToTheirPositionsAndShortReadsAreCounted)
{
    CFile f;
    ASSERT_TRUE(f.Open(Path("items").c_str(), CFile::modeCreate | CFile::modeReadWrite));
    DBHEADER h;
    std::memset(&h, 0, sizeof h);
    h.keyCount = 3;
    fmt::WriteHeader(f, h);

    DBINDEX_CHAR node;
    std::memset(&node, 0, sizeof node);
    const int keyLength = 5;
    // The node holds only pointers, so this block must outlive it. Keys lie 6 bytes apart, 201 * 6
    // = 1206 bytes in all, and "k200" with its terminator fits in 5.
    std::vector<char> keys(201 * (keyLength + 1));
    for (int i = 0; i < 201; ++i) {
        node.key[i] = keys.data() + i * (keyLength + 1);
        std::snprintf(node.key[i], keyLength + 1, "k%03d", i);
    }
    node.count = 201;
    node.self = fmt::kHeaderSize;
    fmt::WriteCharNode(f, fmt::kHeaderSize, node, keyLength);
    const int after = fmt::kHeaderSize + fmt::CharNodeDiskSize(keyLength);
    EXPECT_EQ(f.GetLength(), static_cast<std::uint64_t>(after));

    std::vector<char> keys2(keys.size());
    DBINDEX_CHAR back;
    std::memset(&back, 0, sizeof back);
    // Only the first key pointer is set: the reader fills the keys as one contiguous block from
    // there, so the buffer must have room for all 201. The count it returns covers the 1632 bytes
    // before the keys, not the keys themselves.
    back.key[0] = keys2.data();
    EXPECT_EQ(fmt::ReadCharNode(f, fmt::kHeaderSize, back, keyLength), 1632u);
    EXPECT_EQ(back.count, 201);
    EXPECT_EQ(back.self, fmt::kHeaderSize);
    EXPECT_STREQ(keys2.data() + 200 * (keyLength + 1), "k200");

    DBDUPKEY d{};
    std::memcpy(d.tag, "fDUPKEY", 8);
    d.recPos = 99999;
    fmt::WriteDupKey(f, after, d);
    DBDUPKEY d2{};
    EXPECT_EQ(fmt::ReadDupKey(f, after, d2), 24u);
    EXPECT_EQ(d2.recPos, 99999);
    // The file ends at after + 24 here, so the order of writes and reads matters in this test:
    // each later write extends the file and changes what a short read finds.
    EXPECT_EQ(fmt::ReadDupKey(f, after + 10, d2), 14u) << "only 14 bytes remain";

    std::int32_t v = 0;
    fmt::WriteI32At(f, after + 24, -5);
    EXPECT_TRUE(fmt::ReadI32At(f, after + 24, v));
    EXPECT_EQ(v, -5);
    // The file now ends at after + 28, which leaves two of the four bytes, and a partial number
    // counts as failure.
    EXPECT_FALSE(fmt::ReadI32At(f, after + 26, v));
    std::int16_t s = 0;
    fmt::WriteI16At(f, after + 28, 32767);
    EXPECT_TRUE(fmt::ReadI16At(f, after + 28, s));
    EXPECT_EQ(s, 32767);

    DBINDEX common{};
    // The 16-bit write moved the end to after + 30, so 10 bytes remain from after + 20.
    EXPECT_EQ(fmt::ReadNodeCommon(f, after + 20, common), 10u);
}

// A caller must initialise the header before reading, since fields beyond the end of the file keep
// their earlier values.
TEST_F(FileIo, AShortHeaderReadKeepsWhatTheFileLacks)
{
    WriteBytes(Path("short"), Bytes{0x41, 0x42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x00});
    CFile f;
    ASSERT_TRUE(f.Open(Path("short").c_str(), kOpenShared));
    DBHEADER h;
    std::memset(&h, 0, sizeof h);
    h.recordLength = 0x7f7f0000;   // the file has only its first two bytes
    h.rootPos[0] = -1;
    EXPECT_EQ(fmt::ReadHeader(f, h), 34u);
    EXPECT_EQ(h.signature[0], 'A');
    // The record length starts at offset 32 and the file has 34 bytes, so 0x10 and 0x00 replace
    // the low half while the high half 0x7f7f stays.
    EXPECT_EQ(h.recordLength, 0x7f7f0010);
    EXPECT_EQ(h.rootPos[0], -1);
}

} // namespace
