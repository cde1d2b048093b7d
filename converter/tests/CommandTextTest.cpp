// The converter's command text: fields, number conversion and the texts it refuses.
#include "KetraCommand.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ketra;

namespace {

// Halves go to the even neighbour, so 800.5 gives 800 while 801.5 gives 802. The range is checked
// after rounding: 2147483647.4 rounds down to the highest 32-bit value and is accepted, but
// 2147483648 is refused.
TEST(WholeNumbers, RoundHalvesToEvenAndStayInRange)
{
    constexpr int64_t lo32 = std::numeric_limits<int32_t>::min(), hi32 = std::numeric_limits<int32_t>::max();
    const struct {
        const char *text;
        // Both limits belong to the range: -32768 is accepted where it is the low limit.
        int64_t low, high;
        std::optional<int64_t> expected;
    } cases[] = {
        {"800", lo32, hi32, 800},
        {" 600 ", lo32, hi32, 600},
        {"800.5", lo32, hi32, 800},
        {"801.5", lo32, hi32, 802},
        {"44.5", -32768, 32767, 44},
        {"45.5", -32768, 32767, 46},
        {"-0.5", lo32, hi32, 0},
        {"-2.5", lo32, hi32, -2},
        {"+90", lo32, hi32, 90},
        {"1e3", lo32, hi32, 1000},
        {"2147483647.4", lo32, hi32, 2147483647},
        {"2147483648", lo32, hi32, std::nullopt},
        {"32767.5", -32768, 32767, std::nullopt}, // rounds to 32768
        {"-32768", -32768, 32767, -32768},
        {"", lo32, hi32, std::nullopt},
        {"   ", lo32, hi32, std::nullopt},
        {"12px", lo32, hi32, std::nullopt},
        {"abc", lo32, hi32, std::nullopt},
        {"nan", lo32, hi32, std::nullopt},
        {"inf", lo32, hi32, std::nullopt},
        {"+-5", lo32, hi32, std::nullopt},
        {"1e400", lo32, hi32, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseWholeNumber(c.text, c.low, c.high), c.expected);
    }
}

TEST(CommandText, FiveFieldsAndMore)
{
    std::string problem;
    auto command = parseCommandText("in.jpg*out.jpg*800*600*90", problem);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->input, "in.jpg");
    EXPECT_EQ(command->output, "out.jpg");
    EXPECT_EQ(command->width, 800);
    EXPECT_EQ(command->height, 600);
    EXPECT_EQ(command->angle, 90);

    // The opening mark becomes part of the first path, while the closing one lands in the ignored
    // sixth field, so the angle still reads as 3.
    command = parseCommandText("\"a.jpg*b.jpg*1*2*3*extra\"", problem);
    ASSERT_TRUE(command); // only the first five fields count; quotation marks stay in the paths
    EXPECT_EQ(command->input, "\"a.jpg");
    EXPECT_EQ(command->angle, 3);
}

TEST(CommandText, Refusals)
{
    // In the last text the closing quotation mark falls into the fifth field, so the angle is 3
    // followed by a mark and is no number. 40000 is a number, but too large for an angle.
    for (const char *text : {"", "a.jpg", "a*b*1*2", "a*b*wide*2*3", "a*b*1*2*ninety", "a*b*1*2*40000",
                             "a*b*1*99999999999*0", "\"a*b*1*2*3\""}) {
        SCOPED_TRACE(text);
        // A new string for each text, so that a message left by an earlier refusal cannot satisfy
        // the check below.
        std::string problem;
        EXPECT_FALSE(parseCommandText(text, problem));
        EXPECT_FALSE(problem.empty());
    }
}

TEST(CommandText, WordsAreJoinedBySingleBlanks)
{
    // The blank restores a path that the shell split in two. No words must give an empty text,
    // because main shows the window on exactly that.
    EXPECT_EQ(joinArguments({"my", "photo.jpg*out.jpg*8*6*0"}), "my photo.jpg*out.jpg*8*6*0");
    EXPECT_EQ(joinArguments({}), "");
}

} // namespace
