/*
 * Checks the number parsing, number formatting, trimming, case folding and CString behaviour of
 * keld::text. Tables pair an input with its expected value for the two parsers, and a seeded
 * random run then holds Atof to strtod bit by bit. The tests share nothing but the process's
 * numeric locale, which one of them changes and must put back, because strtod reads the decimal
 * point from it.
 */
#include "core/Text.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

using namespace keld::text;

TEST(Text, AtoiLikeTheCLibraryButSaturating)
{
    // Reading stops at the first character that cannot continue a decimal number: "- 5" gives 0
    // because of the space after the sign, "0x10" gives 0 because of the x. One past either limit
    // clamps, so 2147483648 reads as INT_MAX.
    struct Case {
        const char *text;
        int value;
    } cases[] = {
        {"12abc", 12}, {"abc", 0}, {"", 0}, {"  \t-42", -42}, {"+7", 7}, {"- 5", 0},
        {"70000", 70000}, {"2147483647", INT_MAX}, {"2147483648", INT_MAX},
        {"99999999999999999999", INT_MAX}, {"-2147483648", INT_MIN}, {"-2147483649", INT_MIN},
        {"0x10", 0}, {"007", 7},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Atoi(c.text), c.value) << c.text;
    EXPECT_EQ(Atoi(nullptr), 0);
}

TEST(Text, AtofReadsDecimalNumbersOnly)
{
    // An exponent mark without digits is left unread, so "1e+" is 1.0. strtod would take "0x1p3"
    // as 8 and accept "inf" and "nan"; here all three must give 0.
    struct Case {
        const char *text;
        double value;
    } cases[] = {
        {"1.5", 1.5}, {" -0.25xyz", -0.25}, {".5", 0.5}, {"5.", 5.0}, {"1e3", 1000.0},
        {"1e", 1.0}, {"1e+", 1.0}, {"2E-2", 0.02}, {"abc", 0.0}, {".", 0.0}, {"", 0.0},
        {"0x1p3", 0.0}, {"inf", 0.0}, {"nan", 0.0}, {"-", 0.0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(Atof(c.text), c.value) << c.text;
    // Overflow keeps its sign and becomes infinity; underflow becomes zero.
    EXPECT_EQ(Atof("1e999"), HUGE_VAL);
    EXPECT_EQ(Atof("-1e999"), -HUGE_VAL);
    EXPECT_EQ(Atof("1e-999"), 0.0);
    EXPECT_EQ(Atof(nullptr), 0.0);
}

// Random decimal texts (signs, dots, long digit runs, exponents up to the edges of the
// double range, denormals) read to the same bits as the C library's strtod.
TEST(Text, AtofRoundsAsStrtodDoes)
{
    // The fixed seed makes a failing text come back on the next run.
    std::mt19937 rng(20261217);
    auto digits = [&](int most) {
        // The length runs from 0 to most - 1, so texts without any digit, such as "-" or ".", turn
        // up as well.
        std::string d(static_cast<size_t>(rng() % static_cast<unsigned>(most)), '0');
        for (char &c : d)
            c = static_cast<char>('0' + rng() % 10);
        return d;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string t;
        const unsigned sign = rng() % 3;
        t += sign == 0 ? "" : (sign == 1 ? "-" : "+");
        t += digits(rng() % 4 == 0 ? 40 : 8);
        if (rng() % 2)
            t += "." + digits(30);
        if (rng() % 2)
            t += (rng() % 2 ? "e" : "E") + std::string(rng() % 2 ? "-" : "") + std::to_string(rng() % 330);
        const double want = std::strtod(t.c_str(), nullptr);
        const double got = Atof(t.c_str());
        // Comparing bytes also tells -0.0 from 0.0, which == would let pass.
        ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << t << ": " << got << " against " << want;
    }
}

TEST(Text, NumberFormatsIgnoreTheProcessLocale)
{
    // Under a decimal-comma locale when the machine has one, else under "C".
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    std::string saved = old ? old : "C";
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    EXPECT_EQ(FormatFixed(1.5, 6), "1.500000");
    EXPECT_EQ(FormatFixed(0.25, 14), "0.25000000000000");
    EXPECT_EQ(FormatFixed(-2.0 / 3.0, 6), "-0.666667");
    // 1e308 has 309 digits before the point; the point and 14 decimals add 15.
    EXPECT_EQ(FormatFixed(1e308, 14).size(), 309u + 15u);
    EXPECT_DOUBLE_EQ(Atof("2.5"), 2.5);
    EXPECT_EQ(FormatInt(-2147483648LL), "-2147483648");
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma)
        std::printf("note: no decimal-comma locale installed; formats checked under C\n");
}

TEST(Text, TrimAndFoldAsciiOnly)
{
    EXPECT_EQ(Trim("  a b \t\r\n"), "a b");
    EXPECT_EQ(Trim(" \v\f "), "");
    EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");   // a UTF-8 or Latin-1 byte is no white space
    EXPECT_TRUE(EqualNoCase("Name", "nAME"));
    EXPECT_FALSE(EqualNoCase("Name", "Names"));
    EXPECT_FALSE(EqualNoCase("\xC3\x84", "\xC3\xA4"));   // only A-Z fold
    // As a signed char 0xC8 would be -56 and sort before 'z' (122); unsigned it is 200.
    EXPECT_GT(CompareNoCase("\xC8", "z"), 0);              // unsigned bytes
    EXPECT_LT(CompareNoCase("abc", "ABD"), 0);
    // '[' (91) follows 'Z' directly. A fold range one too long would add 32, giving '{' (123), and
    // call the two equal.
    EXPECT_EQ(CompareNoCase("[", "{"), '[' - '{');        // '[' is not folded
}

TEST(Text, CStringBasics)
{
    CString s("  Hello  ");
    const char *p = s;
    EXPECT_STREQ(p, "  Hello  ");
    s.Trim();
    EXPECT_STREQ(s, "Hello");
    EXPECT_EQ(s.CompareNoCase("hELLO"), 0);
    EXPECT_EQ(s.Compare("Hello"), 0);
    EXPECT_LT(s.Compare("\xC8"), 0);
    CString f;
    f.Format("Field count must less than %d  ", 128);
    EXPECT_STREQ(f, "Field count must less than 128  ");
    EXPECT_STREQ(s.Left(2), "He");
    EXPECT_STREQ(s.Mid(1, 3), "ell");
    // A start past the end gives an empty string.
    EXPECT_STREQ(s.Mid(9), "");
    EXPECT_STREQ(s.Right(3), "llo");
    EXPECT_EQ(s.Find('l'), 2);
    EXPECT_EQ(s.Find("lo"), 3);
    EXPECT_EQ(s.Find('z'), -1);
    CString n(nullptr);
    EXPECT_TRUE(n.IsEmpty());
    EXPECT_STREQ(CString("ab", 1), "a");
    EXPECT_STREQ(CString("x") + "y" + CString("z"), "xyz");
}

TEST(Text, CStringTakesEveryTextForm)
{
    CString s;
    std::string owned = "owned";
    s = owned;
    EXPECT_STREQ(s, "owned");
    s = std::string("moved");
    EXPECT_STREQ(s, "moved");
    s = std::string_view("view");
    EXPECT_STREQ(s, "view");
    s = "chars";
    EXPECT_STREQ(s, "chars");
    // The cast names the const char* form; a null pointer must leave an empty string.
    s = static_cast<const char *>(nullptr);
    EXPECT_STREQ(s, "");
}
