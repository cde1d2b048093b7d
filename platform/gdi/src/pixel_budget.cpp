/*
 * Caps pictures by their number of pixels: the cap is read once from an environment variable, when
 * PixelBudget is first called, and the size check, the byte figure and the refusal text then use
 * that stored value.
 */
#include "gdi/pixel_budget.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace gdi {

namespace {

std::uint64_t ReadBudget()
{
    const char* text = std::getenv(kPixelBudgetVariable);
    if (!text || !*text)
        return kDefaultPixelBudget;
    std::uint64_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    // The whole text must be a number: "12x", "-5", 0 and values over 64 bits give the default.
    if (error != std::errc() || stop != end || value == 0)
        return kDefaultPixelBudget;
    return value;
}

} // namespace

std::uint64_t PixelBudget()
{
    static const std::uint64_t budget = ReadBudget();
    return budget;
}

std::string TooLargeOpening(std::uint64_t width, std::uint64_t height)
{
    return "The picture is too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels, ";
}

std::string PixelBudgetRefusal(std::uint64_t width, std::uint64_t height)
{
    return TooLargeOpening(width, height) + "over the pixel budget of " + std::to_string(PixelBudget()) + " pixels (" +
           kPixelBudgetVariable + " raises it)";
}

// Capping at 2^40 first keeps the product within 2^42, so it cannot wrap.
std::uint64_t PixelBudgetBytes() { return std::min<std::uint64_t>(PixelBudget(), std::uint64_t(1) << 40) * 4; }

bool WithinPixelBudget(std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        return false;
    const std::uint64_t budget = PixelBudget();
    // Dividing avoids the overflow that width * height could have.
    return width <= budget && height <= budget / width;
}

} // namespace gdi
