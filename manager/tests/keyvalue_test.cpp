// Key values built from seek texts: the engine's layout, the conversions, and the bounds of the
// value buffer whatever the key definition says.
#include <gtest/gtest.h>

#include <cstring>

#include "KeyValue.h"

namespace {

using keldman::Bytes;

KEY_INFO Key(std::initializer_list<int> lengths)
{
    KEY_INFO info{};
    info.partCount = static_cast<short>(lengths.size());
    int j = 0;
    for (int length : lengths)
        info.length[j++] = static_cast<short>(length);
    return info;
}

Bytes B(std::initializer_list<int> bytes)
{
    Bytes out;
    for (int b : bytes)
        out.push_back(static_cast<unsigned char>(b));
    return out;
}

TEST(KeyValue, PartsConvertByTheFieldType)
{
    struct Case {
        int type;
        const char *text;
        int length;
        Bytes bytes;
    } cases[] = {
        {FIELD_INT, "5", 4, B({5, 0, 0, 0})},
        {FIELD_INT, "-2", 4, B({0xFE, 0xFF, 0xFF, 0xFF})},
        {FIELD_INT, "12abc", 4, B({12, 0, 0, 0})},
        {FIELD_AUTOINC, "  +7", 4, B({7, 0, 0, 0})},
        {FIELD_SHORT, "70000", 2, B({0x70, 0x11})},  // the low 16 bits: 4464
        {FIELD_BOOL, "2", 1, B({1})},
        {FIELD_BOOL, "yes", 1, B({0})},
        {FIELD_STRING, "ABCDEFG", 4, B({'A', 'B', 'C', 'D'})},
        {FIELD_STRING, "AB", 10, B({'A', 'B'})},
        {FIELD_BINARY, "AB", 8, Bytes{}},
        {99, "1", 4, Bytes{}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(keldman::PartFromText(c.type, c.text, c.length), c.bytes) << c.type << " " << c.text;

    float f = 0;
    const Bytes fb = keldman::PartFromText(FIELD_FLOAT, "1.5", 4);
    ASSERT_EQ(fb.size(), 4u);
    std::memcpy(&f, fb.data(), 4);
    EXPECT_EQ(f, 1.5f);
    double d = 0;
    const Bytes db = keldman::PartFromText(FIELD_DOUBLE, "-0.25e1", 8);
    ASSERT_EQ(db.size(), 8u);
    std::memcpy(&d, db.data(), 8);
    EXPECT_EQ(d, -2.5);
}

TEST(KeyValue, MultiPartKeysConcatenateThePartsByTheirLengths)
{
    // An integer part of length 4, then a string part of length 10: 5 and AB.
    const keldman::KeyValue v = keldman::PackKey(Key({4, 10}), {B({5, 0, 0, 0}), B({'A', 'B'})});
    const unsigned char expected[14] = {5, 0, 0, 0, 'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(v.bytes.data(), expected, sizeof expected), 0);
    for (std::size_t i = sizeof expected; i < v.bytes.size(); ++i)
        EXPECT_EQ(v.bytes[i], 0) << i;

    // A binary part writes nothing but still takes its room.
    const keldman::KeyValue w = keldman::PackKey(Key({8, 2}), {Bytes{}, B({1, 2})});
    EXPECT_EQ(w.bytes[8], 1);
    EXPECT_EQ(w.bytes[9], 2);
    EXPECT_EQ(w.bytes[0], 0);
}

TEST(KeyValue, AOnePartKeyHoldsItsValueWhateverItsLengthSays)
{
    const keldman::KeyValue v = keldman::PackKey(Key({0}), {B({9, 0, 0, 0})});
    EXPECT_EQ(v.bytes[0], 9);
}

TEST(KeyValue, NoDefinitionWritesPastTheBuffer)
{
    // Parts whose lengths add up past 128, negative lengths, part values longer than their
    // parts, and a part count above what KEY_INFO holds.
    KEY_INFO info = Key({100, -5, 100, 100});
    std::vector<Bytes> parts = {Bytes(200, 'a'), Bytes(10, 'b'), Bytes(200, 'c'), Bytes(200, 'd')};
    keldman::KeyValue v = keldman::PackKey(info, parts);
    EXPECT_EQ(v.bytes[99], 'a');
    EXPECT_EQ(v.bytes[100], 'c');
    EXPECT_EQ(v.bytes[127], 'c');
    EXPECT_EQ(v.bytes[128], 0);

    KEY_INFO many{};
    many.partCount = 30000;
    for (int j = 0; j < KELD_MAX_KEY_PARTS; ++j)
        many.length[j] = 2;
    EXPECT_EQ(keldman::PartCount(many), KELD_MAX_KEY_PARTS);
    std::vector<Bytes> twos(300, B({7, 7}));
    v = keldman::PackKey(many, twos);
    EXPECT_EQ(v.bytes[127], 7);
    EXPECT_EQ(v.bytes[128], 0);

    // A string part's text is never taken past the buffer either.
    EXPECT_EQ(keldman::PartFromText(FIELD_STRING, std::string(500, 'z'), 30000).size(), 128u);
    EXPECT_TRUE(keldman::PartFromText(FIELD_STRING, "abc", -1).empty());
}

} // namespace
