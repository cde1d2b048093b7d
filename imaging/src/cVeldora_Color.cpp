// Single pixels of an image and arithmetic on colour values.
#include "cVeldora.h"

#include "FreeImageApi.h"
#include "modBitmap_Adv.h"
#include "modFreeImage3_Class.h"

#include <optional>

using namespace modFreeImage3_Class;
namespace fi = veldora::fi;

namespace {

const char *const kOutside = "The specified coordinates where outside the bounds of the specified image";

std::string at(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }

// The checks the pixel methods share; the image's height when they pass.
std::optional<int32_t> pixelReachable(ImageHandle hIMG, int32_t X, int32_t Y)
{
    // Tested before the handle, so a negative coordinate is reported as outside even when there is
    // no image.
    if (X < 0 || Y < 0) {
        LastError_Set(kOutside, false);
        return std::nullopt;
    }
    if (hIMG == 0) {
        LastError_Set("No image handle specified", false);
        return std::nullopt;
    }
    // 64 bits hold the library's unsigned sizes without turning large ones negative.
    const int64_t width = fi::GetWidth(fi::bitmap(hIMG)), height = fi::GetHeight(fi::bitmap(hIMG));
    if (height < 1 || width < 1) {
        LastError_Set("Failed to get the dimentions of the specified image", false);
        return std::nullopt;
    }
    // Widened before adding 1, so that X = 2147483647 does not overflow. With a width of 10, X = 9
    // passes and X = 10 is refused.
    if (int64_t(X) + 1 > width || int64_t(Y) + 1 > height) {
        LastError_Set(kOutside, false);
        return std::nullopt;
    }
    return static_cast<int32_t>(height);
}

// The first palette entry that `matches`, or -1.
template <typename Matches> int paletteIndex(FIBITMAP *image, const RGBQUAD *palette, Matches matches)
{
    // Stopping at 256 keeps the index within the one byte that setPixel writes.
    const unsigned count = fi::GetColorsUsed(image);
    for (unsigned i = 0; i < count && i < 256; ++i)
        if (matches(palette[i]))
            return static_cast<int>(i);
    return -1;
}

// Red is the lowest byte: red 255, green 128, blue 0 gives 255 + 32768 = 33023.
int32_t gdiColour(const RGBQUAD &q) { return q.rgbRed + q.rgbGreen * 256 + q.rgbBlue * 65536; }

// Sets one pixel: through the palette entry that `matches`, or to the colour itself.
template <typename Matches>
bool setPixel(ImageHandle hIMG, int32_t X, int32_t Y, Matches matches, std::optional<RGBQUAD> colour)
{
    const std::optional<int32_t> height = pixelReachable(hIMG, X, Y);
    if (!height)
        return false;
    FIBITMAP *image = fi::bitmap(hIMG);
    // FreeImage counts rows from the bottom, while Y counts from the top: in an image 100 high, Y
    // = 0 is row 99.
    const int32_t row = *height - 1 - Y;
    // An image with a palette takes only colours already in it. There is no search for the nearest
    // entry, and the palette is not changed.
    if (const RGBQUAD *palette = fi::GetPalette(image)) {
        const int index = paletteIndex(image, palette, matches);
        if (index < 0) {
            LastError_Set("The specified color was not found in the image's color palette", false);
            return false;
        }
        BYTE value = static_cast<BYTE>(index);
        if (!fi::SetPixelIndex(image, X, row, &value)) {
            LastError_Set("Failed to successfully set the color palette index for the pixel located at X,Y : " +
                              at(X, Y),
                          true);
            return false;
        }
        return true;
    }
    // Checked only here because the palette path works through `matches` and never needs the
    // separate channels.
    if (!colour) {
        LastError_Set("Failed to successfully get the R,G,B colors for the specified color", false);
        return false;
    }
    RGBQUAD value = *colour;
    if (!fi::SetPixelColor(image, X, row, &value)) {
        LastError_Set("Failed to successfully set the color of the pixel located at X,Y : " + at(X, Y), true);
        return false;
    }
    return true;
}

RGBQUAD quad(uint8_t red, uint8_t green, uint8_t blue)
{
    // Zeroed so that the reserved byte, which is not set below, has a defined value.
    RGBQUAD q{};
    q.rgbRed = red;
    q.rgbGreen = green;
    q.rgbBlue = blue;
    return q;
}

} // namespace

// Returns the packed colour, or -1 on failure. Black is 0, so a failure cannot be mistaken for a
// colour. The channel pointers may be null.
int32_t cVeldora::Color_GetPixel(ImageHandle hIMG, int32_t X, int32_t Y, uint8_t *Return_Red, uint8_t *Return_Green,
                                 uint8_t *Return_Blue)
{
    // Done before the checks, so every failure leaves the requested channels at 0.
    for (uint8_t *channel : {Return_Red, Return_Green, Return_Blue})
        if (channel)
            *channel = 0;
    const std::optional<int32_t> height = pixelReachable(hIMG, X, Y);
    if (!height)
        return -1;
    FIBITMAP *image = fi::bitmap(hIMG);
    const int32_t row = *height - 1 - Y;
    RGBQUAD colour{};
    bool read = false;
    if (const RGBQUAD *palette = fi::GetPalette(image)) {
        BYTE index = 0;
        // The index must also lie below the number of colours in use, or the palette would be read
        // past its entries: with 16 colours, 15 is the last one accepted.
        read = fi::GetPixelIndex(image, X, row, &index) && index < fi::GetColorsUsed(image);
        if (read)
            colour = palette[index];
    } else {
        read = fi::GetPixelColor(image, X, row, &colour);
    }
    if (!read) {
        LastError_Set("Failed to successfully get the color value of the pixel located at X,Y : " + at(X, Y), true);
        return -1;
    }
    if (Return_Red)
        *Return_Red = colour.rgbRed;
    if (Return_Green)
        *Return_Green = colour.rgbGreen;
    if (Return_Blue)
        *Return_Blue = colour.rgbBlue;
    return gdiColour(colour);
}

bool cVeldora::Color_SetPixel(ImageHandle hIMG, int32_t lngColorValue, int32_t X, int32_t Y)
{
    uint8_t red = 0, green = 0, blue = 0;
    std::optional<RGBQUAD> colour;
    // A value that cannot be split leaves `colour` empty. Setting the pixel then fails on an image
    // without a palette, but a palette is still searched by the packed value.
    if (modBitmap_Adv::GetColorRGB(lngColorValue, red, green, blue))
        colour = quad(red, green, blue);
    // Compares whole packed values, so a number outside 0 to 16777215 matches no entry.
    return setPixel(
        hIMG, X, Y, [lngColorValue](const RGBQUAD &entry) { return gdiColour(entry) == lngColorValue; }, colour);
}

bool cVeldora::Color_SetPixelEx(ImageHandle hIMG, uint8_t bytColorR, uint8_t bytColorG, uint8_t bytColorB, int32_t X,
                                int32_t Y)
{
    return setPixel(
        hIMG, X, Y,
        [=](const RGBQUAD &entry) {
            // The channels are compared directly and the reserved byte is ignored, so entries
            // differing only there count as equal and the first one wins.
            return entry.rgbRed == bytColorR && entry.rgbGreen == bytColorG && entry.rgbBlue == bytColorB;
        },
        quad(bytColorR, bytColorG, bytColorB));
}

int32_t cVeldora::Color_Blend(int32_t lngColor1, int32_t lngColor2, uint8_t alphablend)
{
    return modBitmap_Adv::BlendColors(lngColor1, lngColor2, alphablend);
}

int32_t cVeldora::Color_Grayscale(int32_t ColorToConvert, int32_t ExceptColor)
{
    return modBitmap_Adv::GrayscaleColor(ColorToConvert, ExceptColor);
}

int32_t cVeldora::Color_Negative(int32_t ColorToConvert) { return modBitmap_Adv::NegativeColor(ColorToConvert); }

// Any of the three pointers may be null when the caller does not need that channel.
bool cVeldora::Color_RGB(int32_t lngColor, uint8_t *Return_Red, uint8_t *Return_Green, uint8_t *Return_Blue)
{
    // Locals take the result first, because GetColorRGB needs three real variables. The channels
    // are handed on even when it returns false, so callers should check the result before using
    // them.
    uint8_t red = 0, green = 0, blue = 0;
    const bool ok = modBitmap_Adv::GetColorRGB(lngColor, red, green, blue);
    if (Return_Red)
        *Return_Red = red;
    if (Return_Green)
        *Return_Green = green;
    if (Return_Blue)
        *Return_Blue = blue;
    return ok;
}

int32_t cVeldora::Color_Translate(int32_t ColorToConvert, gdi::HPALETTE hPalette)
{
    return modBitmap_Adv::TranslateColor(ColorToConvert, hPalette);
}
