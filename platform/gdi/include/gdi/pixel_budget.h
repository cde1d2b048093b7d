// The pixel budget: the largest picture, counted in pixels, that any decoder of the system
// makes a pixel buffer for (the picture loader here, the image library's FreeImage loads, the
// album's quarter turns). A decoder reads the picture's width and height from its header first
// and refuses a picture above the budget before it allocates anything, so a file of a few bytes
// whose header claims a huge picture costs nothing. A multi-frame GIF counts its logical screen.
//
// The budget is kDefaultPixelBudget (a 100-megapixel camera picture fits, a 65000 x 65000
// header does not), or the number of pixels in the environment variable VELDORA_MAX_PIXELS
// when it holds a positive decimal number; it is read once, at the first call.
//
// Thread contract: every call may be made from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace gdi {

inline constexpr std::uint64_t kDefaultPixelBudget = 180'000'000;
inline constexpr const char* kPixelBudgetVariable = "VELDORA_MAX_PIXELS";

// The budget in force, in pixels.
std::uint64_t PixelBudget();
// True when a picture of width x height pixels (both at least 1) is within the budget.
bool WithinPixelBudget(std::uint64_t width, std::uint64_t height);
// The bytes of the budget's pixels at 32 bits (the budget counted up to 2^40 pixels).
std::uint64_t PixelBudgetBytes();
// How the programs refuse a picture of width x height pixels over the budget: "The picture is
// too large: W x H pixels, over the pixel budget of N pixels (VELDORA_MAX_PIXELS raises it)".
std::string PixelBudgetRefusal(std::uint64_t width, std::uint64_t height);
// The opening of every such refusal, the limit left to the caller: "The picture is too large:
// W x H pixels, ".
std::string TooLargeOpening(std::uint64_t width, std::uint64_t height);

} // namespace gdi
