// Reading and computing the numbers of query clauses: whole numbers in 64 bits with
// saturation, narrowed to 32 bits only when a result is formatted or compared.

#include "query_number.h"

#include "core/Text.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace keld::query {

namespace {

// Takes a 128-bit intermediate, so the sum, difference or product of two 64-bit values arrives
// exact and is clamped here instead of wrapping.
int64_t Saturate(__int128 value)
{
    if (value > std::numeric_limits<int64_t>::max())
        return std::numeric_limits<int64_t>::max();
    if (value < std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// The search starts at index 1, so "0.5" and "-.5" count as decimal while ".5" does not and goes
// down the whole-number path.
bool IsDecimal(std::string_view text)
{
    return text.size() > 1 && text.find('.', 1) != std::string_view::npos;
}

} // namespace

int64_t ReadWhole(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && keld::text::IsSpace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    __int128 value = 0;
    // One above the largest int64_t, because the magnitude of the smallest one is that much
    // larger. "-9223372036854775808" therefore reads exactly, and the same digits without the sign
    // are clamped by Saturate.
    const __int128 limit = static_cast<__int128>(std::numeric_limits<int64_t>::max()) + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping after each digit keeps the next multiplication by ten well inside 128 bits,
        // however many digits follow.
        if (value > limit)
            value = limit;
    }
    return Saturate(negative ? -value : value);
}

double ReadDecimal(std::string_view text)
{
    return keld::text::Atof(std::string(text).c_str());
}

int32_t SaturateToInt32(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t TruncateToInt32(double value)
{
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

float NarrowToFloat(double value)
{
    // Converting a finite double outside float's range is undefined, so the infinity is chosen by
    // hand; infinities and NaN convert normally.
    if (std::isfinite(value) && std::fabs(value) > FLT_MAX)
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

std::optional<std::string> Arithmetic(std::string_view left, std::string_view right, char op)
{
    // The divisor is tested as a whole number even for decimal operands, so "0.5" reads as 0 and
    // yields the empty optional too.
    if (op == '/' && ReadWhole(right) == 0)
        return std::nullopt;
    if (IsDecimal(left) || IsDecimal(right)) {
        const double a = ReadDecimal(left), b = ReadDecimal(right);
        double r = 0;
        switch (op) {
        case '+': r = a + b; break;
        case '-': r = a - b; break;
        case '*': r = a * b; break;
        default: r = a / b; break;
        }
        return keld::text::FormatFixed(r, 6);
    }
    const __int128 a = ReadWhole(left), b = ReadWhole(right);
    __int128 r = 0;
    switch (op) {
    case '+': r = a + b; break;
    case '-': r = a - b; break;
    case '*': r = a * b; break;
    default: r = a / b; break;   // b is not 0; truncates toward zero
    }
    // Narrowed in two steps, 128 to 64 to 32 bits: "2147483647" + "1" is computed as 2147483648
    // and formatted as 2147483647.
    return keld::text::FormatInt(SaturateToInt32(Saturate(r)));
}

} // namespace keld::query
