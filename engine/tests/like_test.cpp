// LIKE matching: the pattern cases that matter, and agreement with a plain recursive
// matcher on random texts and patterns.

#include "CKeld.h"
#include "keld_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// One row of the table below. With exactCase false the two arguments are compared with letter case
// folded.
struct LikeCase {
    const char *text;
    const char *pattern;
    bool exactCase;
    bool expected;
};

// The rows fix the rules: % stands for a run of any length, even an empty one, _ for exactly one
// character, and the pattern must cover the whole text. So "a%c" takes "ac" and "abbbc" but not
// "abcd", where the d is left over.
const LikeCase kLikeCases[] = {
    {"", "", true, true},
    {"a", "", true, false},
    {"", "%", true, true},
    {"anything", "%", true, true},
    {"ac", "a%c", true, true},
    {"abc", "a%c", true, true},
    {"abbbc", "a%c", true, true},
    {"abcd", "a%c", true, false},
    {"abc", "a_c", true, true},
    {"ac", "a_c", true, false},
    {"abbc", "a_c", true, false},
    {"b", "%b%", true, true},
    {"abc", "%b%", true, true},
    {"bb", "%b%", true, true},
    {"abc", "%%b%%", true, true},
    {"ac", "%%b%%", true, false},
    {"xyc", "%_c", true, true},
    {"yc", "%_c", true, true},
    {"c", "%_c", true, false},
    {"abc", "abc_", true, false},
    {"abcd", "abc_", true, true},
    {"abcde", "abc_", true, false},
    {"abcd", "ABC%", false, true},
    {"abcd", "ABC%", true, false},
    {"\xc4" "bc", "\xe4" "bc", false, false},   // only A to Z fold
    {"aab", "%a_b%", true, true},
    {"aaab", "%a_b%", true, true},               // a piece found after a false start
    {"xaxbyaab", "%a_b", true, true},
    {"abab", "%ab%ab%", true, true},
    {"aba", "%ab%ab%", true, false},
    {"mississippi", "%iss%ipp%", true, true},
    {"mississippi", "m%s_s%p_", true, true},
    {"abc", "___", true, true},
    {"ab", "___", true, false},
    {"%", "%", true, true},
    {"a%b", "a%b", true, true},
};

TEST(MatchLike, PatternCases)
{
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the message
    // names the row.
    for (const LikeCase &c : kLikeCases)
        EXPECT_EQ(MatchLike(c.text, c.pattern, c.exactCase), c.expected)
            << "text '" << c.text << "' pattern '" << c.pattern << "' exact " << c.exactCase;
}

TEST(MatchLike, NullArgumentsNeverMatch)
{
    // Even "%", which matches the empty text, must not match a null one.
    EXPECT_FALSE(MatchLike(nullptr, "%", true));
    EXPECT_FALSE(MatchLike("a", nullptr, true));
}

TEST(MatchLike, AgreesWithReferenceOnRandomCases)
{
    // The seed is fixed and the values come from plain remainders of mt19937 output, so each run
    // tries the same cases.
    std::mt19937 rng(20261217);
    // Two letters in both cases keep accidental matches frequent and make the case mode matter.
    // Half of the pattern characters are wildcards.
    const std::string textAlphabet = "aAbB";
    const std::string patternAlphabet = "aAbB%%__";
    for (int i = 0; i < 100000; ++i) {
        // Texts have 0 to 8 characters and patterns 0 to 7, so empty ones of both kinds occur.
        std::string text(rng() % 9, 'a'), pattern(rng() % 8, 'a');
        for (char &c : text)
            c = textAlphabet[rng() % textAlphabet.size()];
        for (char &c : pattern)
            c = patternAlphabet[rng() % patternAlphabet.size()];
        const bool exact = rng() % 2 == 0;
        ASSERT_EQ(MatchLike(text.c_str(), pattern.c_str(), exact), keldtest::ReferenceLike(text.c_str(), pattern.c_str(), exact))
            << "text '" << text << "' pattern '" << pattern << "' exact " << exact;
    }
}

TEST(MatchLike, LongPatternsAndTexts)
{
    const std::string text(5000, 'a');
    // Here "a_" can take the first two letters, the next % the remaining a's, and b the final
    // character.
    EXPECT_TRUE(MatchLike((text + "b").c_str(), (std::string(300, '%') + "a_" + "%b").c_str(), true));
    // The text holds no b, so the match must fail however the % is stretched.
    EXPECT_FALSE(MatchLike(text.c_str(), (std::string(200, '_') + "%" + "b").c_str(), true));
    EXPECT_TRUE(MatchLike(text.c_str(), std::string(5000, '_').c_str(), true));
}

// expected is an offset from the beginning of the text, not from start: "bc" in "abcabc" from 2
// gives 4. A result of -1 means not found.
struct FindCase {
    const char *text;
    const char *piece;
    int start;
    int expected;
};

// An empty piece is found at start itself, up to and including the end of the text: 3 is valid for
// "abc", 4 is not.
TEST(FindLikeText, Cases)
{
    const FindCase cases[] = {
        {"aab", "a_b", 0, 0},
        {"aaab", "a_b", 0, 1},     // the first occurrence, also after a false start
        {"abcabc", "bc", 2, 4},
        {"abc", "bc", 1, 1},
        {"abc", "", 2, 2},
        {"abc", "", 3, 3},
        {"abc", "", 4, -1},        // start beyond the text
        {"abc", "abcd", 0, -1},    // piece longer than the text
        {"abc", "bc", 2, -1},      // piece longer than the rest
        {"abc", "b", -1, -1},
        {"xyz", "__", 1, 1},
    };
    for (const FindCase &c : cases)
        EXPECT_EQ(FindLikeText(c.text, c.piece, c.start), c.expected)
            << "'" << c.text << "' '" << c.piece << "' from " << c.start;
    EXPECT_EQ(FindLikeText(nullptr, "a", 0), -1);
    EXPECT_EQ(FindLikeText("a", nullptr, 0), -1);
}

} // namespace
