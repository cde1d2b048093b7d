/*
 * Makes, paints and reads FreeImage bitmaps for the tests, with y counted from the top. FreeImage
 * stores rows from the bottom, so reading and painting both turn y round; in an image four high, y
 * = 0 is row 3. The image makers return handles that the caller must release.
 */
#include "FreeImageApi.h"
#include "VeldoraTestSupport.h"

namespace testpics {

namespace fi = veldora::fi;

Rgb pixelAt(ImageHandle image, int x, int y)
{
    FIBITMAP *dib = fi::bitmap(image);
    const int row = static_cast<int>(fi::GetHeight(dib)) - 1 - y;
    RGBQUAD q{};
    if (fi::GetBPP(dib) <= 8) {
        BYTE index = 0;
        const RGBQUAD *palette = fi::GetPalette(dib);
        // A failed read gives the odd colour {1, 2, 3} instead of stopping, so a comparison fails
        // visibly.
        if (!palette || !fi::GetPixelIndex(dib, x, row, &index) || index >= fi::GetColorsUsed(dib))
            return Rgb{1, 2, 3};
        q = palette[index];
    } else if (!fi::GetPixelColor(dib, x, row, &q)) {
        return Rgb{1, 2, 3};
    }
    return Rgb{q.rgbRed, q.rgbGreen, q.rgbBlue};
}

void fillRect(ImageHandle image, int left, int top, int right, int bottom, Rgb colour)
{
    FIBITMAP *dib = fi::bitmap(image);
    const int height = static_cast<int>(fi::GetHeight(dib));
    // Alpha is set to 255, so 32-bit images come out opaque.
    RGBQUAD q{colour.b, colour.g, colour.r, 255};
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            fi::SetPixelColor(dib, x, height - 1 - y, &q);
}

ImageHandle makeImage(int width, int height, int bpp, Rgb fill)
{
    ImageHandle image = fi::handle(fi::Allocate(width, height, bpp));
    fillRect(image, 0, 0, width, height, fill);
    return image;
}

ImageHandle makePaletteImage(int width, int height, std::initializer_list<Rgb> stripes)
{
    ImageHandle colour = makeImage(width, height, 24, kWhite);
    int i = 0;
    // The list must not be empty. Columns left by the division stay white: three stripes in width
    // 10 leave column 9.
    const int stripe = width / static_cast<int>(stripes.size());
    for (Rgb c : stripes) {
        fillRect(colour, i * stripe, 0, (i + 1) * stripe, height, c);
        ++i;
    }
    ImageHandle palette = fi::handle(fi::ColorQuantize(fi::bitmap(colour), FIQ_WUQUANT));
    fi::Unload(fi::bitmap(colour));
    return palette;
}

ImageHandle stretchedCopy(ImageHandle image, int width, int height)
{
    return fi::handle(fi::Rescale(fi::bitmap(image), width, height, FILTER_BOX));
}

unsigned widthOf(ImageHandle image) { return fi::GetWidth(fi::bitmap(image)); }
unsigned heightOf(ImageHandle image) { return fi::GetHeight(fi::bitmap(image)); }
unsigned bppOf(ImageHandle image) { return fi::GetBPP(fi::bitmap(image)); }

} // namespace testpics
