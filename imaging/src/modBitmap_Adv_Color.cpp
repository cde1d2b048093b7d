// Colour arithmetic of the GDI module: translation of OLE colours, blending, grey values,
// negatives and channels. Every procedure translates its colour arguments first and gives -1
// (or false) when a colour cannot be translated.
#include "modBitmap_Adv.h"

#include <cmath>

namespace modBitmap_Adv {

namespace {

// An RGB colour value lies between 0 and 16777215, so -1 cannot be mistaken for one.
constexpr int32_t kNoColour = -1;

// Each channel must be 0 to 255, or it spills into the next one. Red 255, green 128, blue 0 gives
// 255 + 32768 = 33023.
int32_t compose(int32_t red, int32_t green, int32_t blue) { return red + green * 256 + blue * 65536; }

// A channel of the blend of two colours: alpha parts of the first, the rest of the second.
int32_t blendChannel(int32_t first, int32_t second, int32_t alpha)
{
    // With first 200, second 100 and alpha 51 this is 204 * 100 / 255 + 51 * 200 / 255 = 80 + 40 =
    // 120. Alpha 255 gives the first colour, 0 the second.
    const double value = (255.0 - alpha) * second / 255.0 + double(alpha) * first / 255.0;
    return static_cast<int32_t>(std::nearbyint(value));
}

} // namespace

int32_t TranslateColor(int32_t ColorToConvert, gdi::HPALETTE hPalette)
{
    gdi::COLORREF out = 0;
    if (gdi::OleTranslateColor(static_cast<gdi::OLE_COLOR>(ColorToConvert), hPalette, &out) != gdi::S_OK)
        return kNoColour;
    return static_cast<int32_t>(out);
}

int32_t BlendColors(int32_t lngColor1, int32_t lngColor2, uint8_t alpha)
{
    // Refusing -1 up front lets a failed result of another colour procedure be passed straight in
    // and come out as a failure again.
    if (lngColor1 == kNoColour || lngColor2 == kNoColour)
        return kNoColour;
    const int32_t first = TranslateColor(lngColor1, 0);
    const int32_t second = TranslateColor(lngColor2, 0);
    if (first == kNoColour || second == kNoColour)
        return kNoColour;
    // Compared after translation, so a system colour and the RGB value it stands for count as
    // equal.
    if (first == second)
        return first;
    return compose(blendChannel(first & 255, second & 255, alpha),
                   blendChannel((first >> 8) & 255, (second >> 8) & 255, alpha),
                   blendChannel((first >> 16) & 255, (second >> 16) & 255, alpha));
}

int32_t GrayscaleColor(int32_t ColorToConvert, int32_t ExceptColor)
{
    const int32_t colour = TranslateColor(ColorToConvert, 0);
    // A colour equal to `ExceptColor` gives the same -1 as a failed translation, so the caller
    // cannot tell the two apart by the result.
    if (colour == kNoColour || colour == ExceptColor)
        return kNoColour;
    const double grey = 0.33 * (colour & 255) + 0.59 * ((colour >> 8) & 255) + 0.11 * ((colour >> 16) & 255);
    int32_t value = static_cast<int32_t>(std::nearbyint(grey));
    // The weights add up to 1.03, so white comes to 262.65 and rounds to 263; without the limit it
    // would carry into the neighbouring channels.
    if (value > 255)
        value = 255;
    return compose(value, value, value);
}

// GDI does the inversion: the colour is set in a 1 x 1 source bitmap, copied inverted to a second
// one and read back. The bitmaps have the screen's format, so its colour depth can affect the
// result. In true colour, red (255) becomes 16776960.
int32_t NegativeColor(int32_t ColorToConvert)
{
    const int32_t colour = TranslateColor(ColorToConvert, 0);
    if (colour == kNoColour)
        return kNoColour;
    const gdi::HDC screen = gdi::GetDC(0);
    if (screen == 0)
        return kNoColour;
    const gdi::HDC target = gdi::CreateCompatibleDC(screen);
    const gdi::HDC source = gdi::CreateCompatibleDC(screen);
    const gdi::HBITMAP targetBitmap = gdi::CreateCompatibleBitmap(screen, 1, 1);
    const gdi::HBITMAP sourceBitmap = gdi::CreateCompatibleBitmap(screen, 1, 1);
    gdi::ReleaseDC(0, screen);
    int32_t result = kNoColour;
    gdi::HGDIOBJ oldTarget = 0, oldSource = 0;
    // The four handles are tested together, not one by one, so every outcome runs through the same
    // cleanup below.
    if (target != 0 && source != 0 && targetBitmap != 0 && sourceBitmap != 0) {
        oldTarget = gdi::SelectObject(target, targetBitmap);
        oldSource = gdi::SelectObject(source, sourceBitmap);
        if (oldTarget != 0 && oldSource != 0 &&
            gdi::SetPixel(source, 0, 0, static_cast<gdi::COLORREF>(colour)) != gdi::CLR_INVALID &&
            gdi::BitBlt(target, 0, 0, 1, 1, source, 0, 0, gdi::NOTSRCCOPY)) {
            const gdi::COLORREF negative = gdi::GetPixel(target, 0, 0);
            if (negative != gdi::CLR_INVALID)
                result = static_cast<int32_t>(negative);
        }
    }
    // The original objects go back first, because a bitmap still selected into a DC would not be
    // deleted.
    if (oldTarget != 0)
        gdi::SelectObject(target, oldTarget);
    if (oldSource != 0)
        gdi::SelectObject(source, oldSource);
    for (gdi::HBITMAP bitmap : {targetBitmap, sourceBitmap})
        if (bitmap != 0)
            gdi::DeleteObject(bitmap);
    for (gdi::HDC dc : {target, source})
        if (dc != 0)
            gdi::DeleteDC(dc);
    return result;
}

bool GetColorRGB(int32_t lngColor, uint8_t &Return_Red, uint8_t &Return_Green, uint8_t &Return_Blue)
{
    Return_Red = 0;
    Return_Green = 0;
    Return_Blue = 0;
    const int32_t colour = TranslateColor(lngColor, 0);
    // Black also gives three zeros, so only the return value tells it from a failure.
    if (colour == kNoColour)
        return false;
    Return_Red = static_cast<uint8_t>(colour & 255);
    Return_Green = static_cast<uint8_t>((colour >> 8) & 255);
    Return_Blue = static_cast<uint8_t>((colour >> 16) & 255);
    return true;
}

} // namespace modBitmap_Adv
