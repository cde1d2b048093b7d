/*
 * Turns the program's words into a checked command in two stages: the words are joined into one
 * text, which is then cut at the stars and its three number fields converted. A refusal gives an
 * empty optional, with the reason in the caller's string.
 */
#include "KetraCommand.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace ketra {

// Rejoins a path that was split at a single blank; an empty word still gets its separator, and no
// words give an empty text.
std::string joinArguments(const std::vector<std::string> &words)
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            text += ' ';
        text += words[i];
    }
    return text;
}

std::optional<int64_t> parseWholeNumber(const std::string &field, int64_t low, int64_t high)
{
    const std::size_t first = field.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::nullopt;
    const std::size_t last = field.find_last_not_of(' ');
    const char *begin = field.data() + first;
    const char *end = field.data() + last + 1;
    // from_chars takes no leading plus, so it is skipped here. In "+-5" it stays, which makes the
    // conversion fail.
    if (*begin == '+' && end - begin > 1 && begin[1] != '-')
        ++begin;
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    // Requiring the conversion to reach the end refuses "12px"; the finite check refuses "inf" and
    // "nan", which from_chars accepts.
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    const double rounded = std::nearbyint(value); // the default rounding: to nearest, halves to even
    // The range is tested after rounding: with a high of 32767, 32767.4 passes as 32767, while
    // 32767.5 becomes 32768 and is refused.
    if (rounded < static_cast<double>(low) || rounded > static_cast<double>(high))
        return std::nullopt;
    return static_cast<int64_t>(rounded);
}

std::optional<KetraCommand> parseCommandText(const std::string &text, std::string &problem)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t star = text.find('*', start);
        // The piece after the last star is stored before the loop ends, so "a*b" gives two fields
        // and an empty text gives one empty field.
        fields.push_back(text.substr(start, star == std::string::npos ? std::string::npos : star - start));
        if (star == std::string::npos)
            break;
        start = star + 1;
    }
    if (fields.size() < 5) {
        problem = "the command needs five fields joined by \"*\"";
        return std::nullopt;
    }
    constexpr int64_t int32Min = std::numeric_limits<int32_t>::min(), int32Max = std::numeric_limits<int32_t>::max();
    constexpr int64_t int16Min = std::numeric_limits<int16_t>::min(), int16Max = std::numeric_limits<int16_t>::max();
    const auto width = parseWholeNumber(fields[2], int32Min, int32Max);
    const auto height = parseWholeNumber(fields[3], int32Min, int32Max);
    const auto angle = parseWholeNumber(fields[4], int16Min, int16Max);
    if (!width || !height || !angle) {
        problem = !width ? "the width is not a whole number in range"
                  : !height ? "the height is not a whole number in range"
                            : "the angle is not a whole number in range";
        return std::nullopt;
    }
    KetraCommand command;
    command.input = fields[0];
    command.output = fields[1];
    // The narrowing casts lose nothing, as parseWholeNumber was given the limits of each target
    // type.
    command.width = static_cast<int32_t>(*width);
    command.height = static_cast<int32_t>(*height);
    command.angle = static_cast<int16_t>(*angle);
    return command;
}

} // namespace ketra
