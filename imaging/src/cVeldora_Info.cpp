// Image information: properties, transparency, all pixels as arrays, and the palette.
#include "cVeldora.h"

#include "FreeImageApi.h"
#include "modBitmap_Adv.h"
#include "modFreeImage3_Class.h"

#include <array>
#include <new>
#include <stdexcept>

using namespace modFreeImage3_Class;
namespace fi = veldora::fi;

namespace {

// Reads and writes an image's properties, pixels and palette through FreeImage. The single-value
// getters mostly pass the handle straight on, while the pixel methods run through two templates,
// colourArrays for reading and setColours for writing, which own the checks and the pixel loop and
// take lambdas that know the array layout. Both work from a PaletteTable copied before the loop:
// an image with a palette is handled by index, one without by colour. The palette methods check
// through mayHavePalette and then fetch the entries with paletteAddress. Array and palette
// failures return false and leave a text through LastError_Set.
const char *const kInvalid = "Specified image is invalid";
const char *const kNoDimensions = "Failed to get the dimentions of the specified image";

FIBITMAP *image(ImageHandle hIMG) { return fi::bitmap(hIMG); }

// Packs red in the low byte, then green, then blue, the layout of a GDI COLORREF. Red 255, green
// 128, blue 0 gives 255 + 128 * 256 + 0 = 33023.
int32_t gdiColour(const RGBQUAD &q) { return q.rgbRed + q.rgbGreen * 256 + q.rgbBlue * 65536; }

// Formats the coordinates that end the pixel error texts. Callers pass array coordinates, so y
// counts from the top and is not the FreeImage row.
std::string at(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }

// An image's palette read once: its entries and their number (0 without a palette).
struct PaletteTable {
    // 256 slots cover every value a BYTE index can hold; slots from count upwards stay zero.
    std::array<RGBQUAD, 256> entries{};
    unsigned count = 0;
    bool present = false;
};

// Copies the entries out, so the pixel loops need no further palette call and later changes to the
// image's palette do not show in the table.
PaletteTable readPalette(FIBITMAP *dib)
{
    PaletteTable table;
    if (const RGBQUAD *palette = fi::GetPalette(dib)) {
        table.present = true;
        // The cap keeps the copy loop below inside the 256-slot array whatever number FreeImage
        // reports.
        table.count = std::min(fi::GetColorsUsed(dib), 256u);
        for (unsigned i = 0; i < table.count; ++i)
            table.entries[i] = palette[i];
    }
    return table;
}

// Reads every pixel, array row y = 0 being the top row, visiting rows from the bottom up;
// `store` receives (x, y, colour). On a failed read the text is stored and false returned.
template <typename Store> bool readAll(FIBITMAP *dib, int32_t width, int32_t height, Store store)
{
    const PaletteTable palette = readPalette(dib);
    for (int32_t y = height - 1; y >= 0; --y) {
        // FreeImage numbers scanlines from the bottom, the arrays from the top. With height 4, y =
        // 3 reads row 0 and y = 0 reads row 3.
        const int32_t row = height - 1 - y;
        for (int32_t x = 0; x < width; ++x) {
            RGBQUAD colour{};
            if (palette.present) {
                BYTE index = 0;
                // An index at or beyond count has no palette colour behind it, so it is treated
                // like a failed read instead of yielding a zeroed entry.
                if (!fi::GetPixelIndex(dib, x, row, &index) || index >= palette.count) {
                    LastError_Set("Failed to get the palette index for the pixel located at X,Y : " + at(x, y), true);
                    return false;
                }
                colour = palette.entries[index];
            } else if (!fi::GetPixelColor(dib, x, row, &colour)) {
                LastError_Set("Failed to get the color value for the pixel located at X,Y : " + at(x, y), true);
                return false;
            }
            store(x, y, colour);
        }
    }
    return true;
}

// The frame of the two array readers: checks, sizing, reading, and empty results on failure.
template <typename Arrays, typename Store>
bool colourArrays(ImageHandle hIMG, Arrays arrays, int32_t *Return_X, int32_t *Return_Y, Store store)
{
    LastError_Set("", false);
    // Emptying the arrays and zeroing the sizes before the first check means that an early return
    // cannot leave results of a previous call behind.
    for (auto *array : arrays)
        array->Erase();
    // Both size outputs are optional, and a null pointer is skipped. It runs twice on success:
    // first with zeros, then with the real size.
    auto sizes = [&](int32_t x, int32_t y) {
        if (Return_X)
            *Return_X = x;
        if (Return_Y)
            *Return_Y = y;
    };
    sizes(0, 0);
    if (hIMG == 0) {
        LastError_Set(kInvalid, false);
        return false;
    }
    const int32_t width = static_cast<int32_t>(fi::GetWidth(image(hIMG)));
    const int32_t height = static_cast<int32_t>(fi::GetHeight(image(hIMG)));
    if (width < 1 || height < 1) {
        LastError_Set(kNoDimensions, true);
        return false;
    }
    try {
        // Bounds are inclusive, so a 640 by 480 image gives 0 to 639 and 0 to 479. The first index
        // is x and the second y.
        for (auto *array : arrays)
            array->Redim(0, width - 1, 0, height - 1);
    } catch (const std::bad_alloc &) {
        // With several arrays, an earlier one may already be sized when a later one runs out of
        // memory, so all of them are emptied.
        for (auto *array : arrays)
            array->Erase();
        LastError_Set("Out of memory", false);
        return false;
    }
    // The store lambda fills the arrays while reading, so a failure partway leaves them partly
    // filled; they are erased to keep the result all or nothing.
    if (!readAll(image(hIMG), width, height, store)) {
        for (auto *array : arrays)
            array->Erase();
        return false;
    }
    // The sizes are published last, so a nonzero width or height goes only with completely filled
    // arrays.
    sizes(width, height);
    return true;
}

// True when the array has bounds (0 to width - 1, 0 to height - 1). Throws std::out_of_range
// for an array with fewer than two dimensions, as asking for a missing bound does.
template <typename T> bool matchesImage(const VeldoraArray<T> &array, int32_t width, int32_t height)
{
    // Every bound is asked for, so an array without a second dimension is an error, not a mismatch.
    const int32_t lower1 = array.LBound(1), upper1 = array.UBound(1);
    const int32_t lower2 = array.LBound(2), upper2 = array.UBound(2);
    // The bound calls above already rule out fewer than two dimensions; the Rank test turns away
    // arrays with three or more whose first two happen to fit.
    return array.Rank() == 2 && lower1 == 0 && upper1 == width - 1 && lower2 == 0 && upper2 == height - 1;
}

// The frame of the two array writers: checks, then one colour per pixel from `colourAt` (false
// with the text stored when a colour is refused); errors raised inside become a text.
template <typename MatchArrays, typename PaletteIndex, typename ColourAt>
bool setColours(ImageHandle hIMG, MatchArrays matchArrays, PaletteIndex paletteIndex, ColourAt colourAt)
{
    try {
        if (hIMG == 0) {
            LastError_Set(kInvalid, false);
            return false;
        }
        FIBITMAP *dib = image(hIMG);
        const int32_t width = static_cast<int32_t>(fi::GetWidth(dib));
        const int32_t height = static_cast<int32_t>(fi::GetHeight(dib));
        if (width < 1 || height < 1) {
            LastError_Set(kNoDimensions, true);
            return false;
        }
        // Runs before the first write, so a mismatch leaves the image untouched. It may also throw
        // for an array without a second dimension, which ends in the out_of_range handler below.
        if (!matchArrays(width, height)) {
            LastError_Set("The dimentions of the image do not match the dimentions of the color array", false);
            return false;
        }
        const PaletteTable palette = readPalette(dib);
        // Pixels are written in place, in the same bottom-up order as readAll. When a later pixel
        // fails, those already written keep their new values.
        for (int32_t y = height - 1; y >= 0; --y) {
            const int32_t row = height - 1 - y;
            for (int32_t x = 0; x < width; ++x) {
                if (palette.present) {
                    // The cast loses nothing: firstEntry returns a position below count, which is
                    // at most 256, so the value lies between 0 and 255.
                    BYTE index = static_cast<BYTE>(paletteIndex(palette, x, y));
                    if (!fi::SetPixelIndex(dib, x, row, &index)) {
                        LastError_Set("Failed to set the palette index for the pixel located at X,Y : " + at(x, y),
                                      true);
                        return false;
                    }
                    continue;
                }
                RGBQUAD colour{};
                // colourAt stores its own text when it refuses a colour, so nothing is added here.
                if (!colourAt(x, y, colour))
                    return false;
                if (!fi::SetPixelColor(dib, x, row, &colour)) {
                    LastError_Set("Failed to set the color value for the pixel located at X,Y : " + at(x, y), true);
                    return false;
                }
            }
        }
        return true;
    } catch (const std::out_of_range &error) {
        // Reached for an array without a second dimension, since matchesImage asks for every
        // bound. The message of the exception is appended to the text.
        LastError_Set(std::string("The following error occured while getting the colors for the specified image: ") +
                          "9 (cVeldora) " + error.what(),
                      false);
        return false;
    } catch (const std::bad_alloc &) {
        LastError_Set("The following error occured while getting the colors for the specified image: 7 (cVeldora) "
                      "Out of memory",
                      false);
        return false;
    }
}

// The first palette entry that `matches`, 0 when none does.
template <typename Matches> int firstEntry(const PaletteTable &palette, Matches matches)
{
    // With duplicate colours the lowest index wins. No nearest colour is sought: a colour missing
    // from the palette falls back to entry 0.
    for (unsigned i = 0; i < palette.count; ++i)
        if (matches(palette.entries[i]))
            return static_cast<int>(i);
    return 0;
}

// The handle and depth checks shared by the palette methods.
bool mayHavePalette(ImageHandle hIMG)
{
    if (hIMG == 0) {
        LastError_Set(kInvalid, false);
        return false;
    }
    // Only depths up to 8 bits per pixel are palette depths. Passing this test does not prove that
    // a palette exists, so callers still check paletteAddress for null.
    if (fi::GetBPP(image(hIMG)) > 8) {
        LastError_Set("Specified image does not use a palette", false);
        return false;
    }
    return true;
}

// Returns the address inside the image, not a copy: writing through it changes the image, and the
// pointer must not be used after the image is unloaded.
RGBQUAD *paletteAddress(ImageHandle hIMG)
{
    RGBQUAD *palette = fi::GetPalette(image(hIMG));
    if (!palette)
        LastError_Set("Either this image does not use a palette, or an error occured while attempting to get the "
                      "pointer to the image's palette",
                      false);
    return palette;
}

} // namespace

// Like the other single-value getters below, this makes no handle check and stores no text of its
// own.
int32_t cVeldora::Info_Width(ImageHandle hIMG) { return static_cast<int32_t>(fi::GetWidth(image(hIMG))); }
int32_t cVeldora::Info_Height(ImageHandle hIMG) { return static_cast<int32_t>(fi::GetHeight(image(hIMG))); }

bool cVeldora::Info_TransparentGet(ImageHandle hIMG)
{
    if (hIMG == 0) {
        LastError_Set(kInvalid, false);
        return false;
    }
    const unsigned bpp = fi::GetBPP(image(hIMG));
    // The depth test comes first, so a 24-bit image, for example, answers false without FreeImage
    // being asked, and no text is stored for it.
    return (bpp == 8 || bpp == 32) && fi::IsTransparent(image(hIMG));
}

bool cVeldora::Info_TransparentSet(ImageHandle hIMG, bool blnIsTransparent)
{
    if (hIMG == 0) {
        LastError_Set(kInvalid, false);
        return false;
    }
    const unsigned bpp = fi::GetBPP(image(hIMG));
    // The same two depths that Info_TransparentGet recognises, so a flag accepted here can also be
    // read back there.
    if (bpp != 8 && bpp != 32) {
        LastError_Set("In order to set an image to be transparent, it must have a color depth of 8 or 32 BPP.  The "
                      "specified image was " +
                          std::to_string(bpp) + " BPP.",
                      false);
        return false;
    }
    fi::SetTransparent(image(hIMG), blnIsTransparent);
    return true;
}

int32_t cVeldora::Info_BitsPerPixel(ImageHandle hIMG) { return static_cast<int32_t>(fi::GetBPP(image(hIMG))); }
// The pitch is the byte length of a row including its padding to a multiple of 4. A 24-bit image 5
// pixels wide has 15 bytes of colour and a pitch of 16.
int32_t cVeldora::Info_Pitch(ImageHandle hIMG) { return static_cast<int32_t>(fi::GetPitch(image(hIMG))); }
int32_t cVeldora::Info_DotsPerMeterX(ImageHandle hIMG)
{
    return static_cast<int32_t>(fi::GetDotsPerMeterX(image(hIMG)));
}
int32_t cVeldora::Info_DotsPerMeterY(ImageHandle hIMG)
{
    return static_cast<int32_t>(fi::GetDotsPerMeterY(image(hIMG)));
}

// Supplies setColours with two ways to use an element: the first lambda after the size check
// serves images with a palette, the second those without.
bool cVeldora::Info_ColorSet(ImageHandle hIMG, VeldoraArray<int32_t> &alngColorArray)
{
    return setColours(
        hIMG, [&](int32_t w, int32_t h) { return matchesImage(alngColorArray, w, h); },
        [&](const PaletteTable &palette, int32_t x, int32_t y) {
            // The element is compared as it stands with the packed palette colours, which run from
            // 0 to 16777215. A value outside that range matches nothing and gives index 0.
            const int32_t wanted = alngColorArray(x, y);
            return firstEntry(palette, [wanted](const RGBQUAD &entry) { return gdiColour(entry) == wanted; });
        },
        [&](int32_t x, int32_t y, RGBQUAD &colour) {
            const int32_t element = alngColorArray(x, y);
            gdi::COLORREF translated = 0;
            // Turns an OLE colour, which may name a system colour, into a plain COLORREF before it
            // is split. A refused value stops the whole run at this pixel.
            if (gdi::OleTranslateColor(static_cast<gdi::OLE_COLOR>(element), 0, &translated) != gdi::S_OK) {
                LastError_Set("Failed to validate the color '" + std::to_string(element) + "' located at X,Y : " +
                                  at(x, y),
                              false);
                return false;
            }
            colour.rgbRed = gdi::GetRValue(translated);
            colour.rgbGreen = gdi::GetGValue(translated);
            colour.rgbBlue = gdi::GetBValue(translated);
            return true;
        });
}

bool cVeldora::Info_ColorSetEx(ImageHandle hIMG, VeldoraArray<uint8_t> &abytArrayR, VeldoraArray<uint8_t> &abytArrayG,
                               VeldoraArray<uint8_t> &abytArrayB)
{
    return setColours(
        hIMG,
        [&](int32_t w, int32_t h) {
            // Evaluation stops at the first array that does not fit, so the bounds of the green
            // and blue arrays are asked for only when those before them match.
            return matchesImage(abytArrayR, w, h) && matchesImage(abytArrayG, w, h) && matchesImage(abytArrayB, w, h);
        },
        [&](const PaletteTable &palette, int32_t x, int32_t y) {
            // The three channels are compared together; an entry matches only when red, green and
            // blue are all equal.
            const uint8_t r = abytArrayR(x, y), g = abytArrayG(x, y), b = abytArrayB(x, y);
            return firstEntry(palette, [=](const RGBQUAD &entry) {
                return entry.rgbRed == r && entry.rgbGreen == g && entry.rgbBlue == b;
            });
        },
        [&](int32_t x, int32_t y, RGBQUAD &colour) {
            colour.rgbRed = abytArrayR(x, y);
            colour.rgbGreen = abytArrayG(x, y);
            colour.rgbBlue = abytArrayB(x, y);
            return true;
        });
}

bool cVeldora::Info_ColorArray(ImageHandle hIMG, VeldoraArray<int32_t> &Return_Array, int32_t *Return_X,
                               int32_t *Return_Y)
{
    // Each element holds one packed colour, the same layout that Info_ColorSet compares and
    // accepts, so the result can be edited and handed back.
    return colourArrays(hIMG, std::array{&Return_Array}, Return_X, Return_Y,
                        [&](int32_t x, int32_t y, const RGBQUAD &colour) { Return_Array(x, y) = gdiColour(colour); });
}

bool cVeldora::Info_ColorArrayEx(ImageHandle hIMG, VeldoraArray<uint8_t> &Return_ArrayR,
                                 VeldoraArray<uint8_t> &Return_ArrayG, VeldoraArray<uint8_t> &Return_ArrayB,
                                 int32_t *Return_X, int32_t *Return_Y)
{
    // The three arrays share one Redim and Erase path in colourArrays, so they end up either all
    // sized alike or all empty.
    return colourArrays(hIMG, std::array{&Return_ArrayR, &Return_ArrayG, &Return_ArrayB}, Return_X, Return_Y,
                        [&](int32_t x, int32_t y, const RGBQUAD &colour) {
                            Return_ArrayR(x, y) = colour.rgbRed;
                            Return_ArrayG(x, y) = colour.rgbGreen;
                            Return_ArrayB(x, y) = colour.rgbBlue;
                        });
}

// The address as an integer. It points at the pixel data inside the image, whose first row is the
// bottom one, and holds only while the image stays loaded.
std::intptr_t cVeldora::Info_Bits(ImageHandle hIMG)
{
    return reinterpret_cast<std::intptr_t>(fi::GetBits(image(hIMG)));
}

int32_t cVeldora::Info_ColorsUsed(ImageHandle hIMG) { return static_cast<int32_t>(fi::GetColorsUsed(image(hIMG))); }

bool cVeldora::Info_Palletized(ImageHandle hIMG)
{
    // The order matters: a zero handle ends the test before FreeImage is called. No text is stored
    // for a false answer.
    return hIMG != 0 && fi::GetBPP(image(hIMG)) <= 8 && fi::GetPalette(image(hIMG)) != nullptr;
}

bool cVeldora::Info_GetPalette(ImageHandle hIMG, VeldoraArray<int32_t> &Return_PaletteColors)
{
    LastError_Set("", false);
    Return_PaletteColors.Erase();
    if (!mayHavePalette(hIMG))
        return false;
    const RGBQUAD *palette = paletteAddress(hIMG);
    if (!palette)
        return false;
    // The result has 256 elements however few colours the image uses; the loop below assigns only
    // the first count. A 16-colour image gets elements 0 to 15 filled.
    Return_PaletteColors.Redim(0, 255);
    const unsigned count = std::min(fi::GetColorsUsed(image(hIMG)), 256u);
    for (unsigned i = 0; i < count; ++i)
        Return_PaletteColors(static_cast<int32_t>(i)) = gdiColour(palette[i]);
    return true;
}

bool cVeldora::Info_SetPalette(ImageHandle hIMG, VeldoraArray<int32_t> &lngPaletteColors)
{
    LastError_Set("", false);
    if (!mayHavePalette(hIMG))
        return false;
    // The shape is fixed at 256 elements even for images with fewer colours, which matches the
    // array Info_GetPalette returns.
    if (lngPaletteColors.Rank() != 1 || lngPaletteColors.LBound() != 0 || lngPaletteColors.UBound() != 255) {
        LastError_Set("The 'lngPaletteColors' parameter must be an ZERO-BASED array of 256 LONG values (0 - 255)",
                      false);
        return false;
    }
    RGBQUAD *palette = paletteAddress(hIMG);
    if (!palette)
        return false;
    // Colours are split into this buffer first, so one that cannot be converted leaves the image's
    // palette unchanged.
    std::array<RGBQUAD, 256> split{};
    // All 256 values must convert, including those beyond the image's own colour count that are
    // never copied.
    for (int32_t i = 0; i <= 255; ++i) {
        uint8_t red = 0, green = 0, blue = 0;
        if (!modBitmap_Adv::GetColorRGB(lngPaletteColors(i), red, green, blue)) {
            LastError_Set("Failed to get the R,G, & B values for the palette index " + std::to_string(i) + " [" +
                              std::to_string(lngPaletteColors(i)) + "]",
                          false);
            return false;
        }
        split[std::size_t(i)].rgbRed = red;
        split[std::size_t(i)].rgbGreen = green;
        split[std::size_t(i)].rgbBlue = blue;
    }
    // Limits the write to the entries the image really has. For a 2-colour image only the first
    // two go in, as writing more would run past its palette.
    const unsigned count = std::min(fi::GetColorsUsed(image(hIMG)), 256u);
    std::copy(split.begin(), split.begin() + count, palette);
    return true;
}

bool cVeldora::Info_ALL(ImageHandle hIMG, int32_t *Return_Width, int32_t *Return_Height, int32_t *Return_BitsPerPixel,
                        int32_t *Return_Pitch, int32_t *Return_ColorsUsed, int32_t *Return_DotsPerMeterX,
                        int32_t *Return_DotsPerMeterY, std::intptr_t *Return_Bits)
{
    LastError_Set("", false);
    // Generic so that it serves both the int32_t outputs and the pointer-sized address; a null
    // output is skipped.
    auto set = [](auto *out, auto value) {
        if (out)
            *out = value;
    };
    // Zeroing comes before the checks, so a failed call leaves zeros rather than the caller's old
    // values.
    for (int32_t *out : {Return_Width, Return_Height, Return_BitsPerPixel, Return_Pitch, Return_ColorsUsed,
                         Return_DotsPerMeterX, Return_DotsPerMeterY})
        set(out, 0);
    set(Return_Bits, std::intptr_t(0));
    if (hIMG == 0) {
        LastError_Set(kInvalid, false);
        return false;
    }
    // Most values come from this one header instead of the separate getters; only the pitch and
    // the pixel address need calls of their own.
    const BITMAPINFOHEADER *header = fi::GetInfoHeader(image(hIMG));
    if (!header)
        return false;
    set(Return_Width, header->biWidth);
    set(Return_Height, header->biHeight);
    set(Return_BitsPerPixel, int32_t(header->biBitCount));
    set(Return_DotsPerMeterX, header->biXPelsPerMeter);
    set(Return_DotsPerMeterY, header->biYPelsPerMeter);
    set(Return_ColorsUsed, static_cast<int32_t>(header->biClrUsed));
    set(Return_Pitch, static_cast<int32_t>(fi::GetPitch(image(hIMG))));
    set(Return_Bits, reinterpret_cast<std::intptr_t>(fi::GetBits(image(hIMG))));
    return true;
}
