#pragma once
// Numbers written in query clauses and the arithmetic on them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keld::query {

// Leading white space, an optional sign and the digits that follow; 0 without digits.
// Saturates at the 64-bit limits.
int64_t ReadWhole(std::string_view text);
// The longest leading decimal number (digits, point, exponent); 0 without digits.
double ReadDecimal(std::string_view text);

int32_t SaturateToInt32(int64_t value);
int32_t TruncateToInt32(double value);   // toward zero, saturating; NaN gives 0
float NarrowToFloat(double value);       // out of range gives an infinity

// The arithmetic of the clause language for '+', '-', '*' and '/': decimal ("%f") when
// either text has a '.' after its first character, whole numbers ("%d") otherwise.
// Empty optional for a division whose divisor reads as the whole number 0.
std::optional<std::string> Arithmetic(std::string_view left, std::string_view right, char op);

} // namespace keld::query
