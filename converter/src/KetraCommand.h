// The converter's command text: five fields joined by "*": input path, output path, width,
// height and angle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ketra {

struct KetraCommand {
    std::string input;
    std::string output;
    int32_t width = 0;
    int32_t height = 0;
    int16_t angle = 0;
};

// The words after the program name joined by single blanks.
std::string joinArguments(const std::vector<std::string> &words);

// Splits the command text at every "*" and converts the first five fields; further fields are
// ignored. Numbers may carry a fraction, rounded to the nearest whole number with halves to even.
// Gives nothing (and the reason in `problem`) for fewer than five fields or a number that is not
// one or is out of range.
std::optional<KetraCommand> parseCommandText(const std::string &text, std::string &problem);

// Rounds a number field to a whole number in [low, high]; nothing when it is not a number or
// falls outside the range after rounding.
std::optional<int64_t> parseWholeNumber(const std::string &field, int64_t low, int64_t high);

} // namespace ketra
