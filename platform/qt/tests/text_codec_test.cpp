// Bytes on screen: valid UTF-8 as it is, other bytes reversibly.
#include <gtest/gtest.h>

#include <random>

#include "text_codec.h"

namespace {

using ui::qt::fromQString;
using ui::qt::toQString;

TEST(TextCodec, ValidUtf8ShowsAsItIsAndOtherBytesRoundTrip) {
    // A byte that is no part of valid UTF-8 is expected as U+F700 plus its value, so A3 gives
    // U+F7A3. Valid text from that same range is broken into bytes too, which keeps the range free
    // to stand for single bytes.
    struct Case {
        std::string bytes;
        std::u32string shown;
    } cases[] = {
        {"Name", U"Name"},
        {"caf\xC3\xA9", U"caf\u00E9"},
        {"\xEF\xBC\x8C", U"\uFF0C"},                        // the full-width comma
        {"\xA3\xAC", U"\uF7A3\uF7AC"},                      // the same comma in a legacy code page
        {"a\xFF" "b", U"a\uF7FF" "b"},
        {"\xC3", U"\uF7C3"},                                // truncated sequence
        {"\xC0\x80", U"\uF7C0\uF780"},                      // overlong form
        {"\xED\xA0\x80", U"\uF7ED\uF7A0\uF780"},            // encoded surrogate
        {"\xEF\x9C\x80", U"\uF7EF\uF79C\uF780"},            // U+F700 itself is shown byte-wise
        {std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xEF\xBB\xBF" "x", U"\uFEFFx"},                    // a leading byte-order mark stays
    };
    for (const auto& c : cases) {
        QString shown = toQString(c.bytes);
        // Code points rather than UTF-16 units, so U+1F600 compares as one element and not as a
        // surrogate pair.
        const QList<uint> points = shown.toUcs4();
        EXPECT_EQ(std::u32string(points.begin(), points.end()), c.shown) << c.bytes;
        EXPECT_EQ(fromQString(shown), c.bytes);
    }
}

TEST(TextCodec, RandomBytesRoundTrip) {
    std::mt19937 rng(12345);
    // Both bounds are included, so the empty string and all 256 byte values can come up.
    std::uniform_int_distribution<int> byte(0, 255), len(0, 40);
    for (int i = 0; i < 5000; ++i) {
        std::string s;
        int n = len(rng);
        for (int k = 0; k < n; ++k) s.push_back(static_cast<char>(byte(rng)));
        ASSERT_EQ(fromQString(toQString(s)), s);
    }
}

TEST(TextCodec, TypedTextBecomesUtf8) {
    EXPECT_EQ(fromQString(QString::fromUtf8("\xC3\xA9t\xC3\xA9")), "\xC3\xA9t\xC3\xA9");
}

TEST(TextCodec, FiltersKeepTheirDescriptions) {
    // The first description already names its pattern and must not get it twice; the second gains
    // its patterns, with ";" turned into a blank.
    auto filters = ui::qt::toQtFilters(ui::parseFilter("Keld Files(*.tvx)|*.tvx|Pictures|*.jpg;*.gif||"));
    // Stops here on a wrong count, since the lines below index the list.
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(filters[0], "Keld Files(*.tvx)");
    EXPECT_EQ(filters[1], "Pictures (*.jpg *.gif)");
}

}  // namespace
