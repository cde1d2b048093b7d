// GDI surfaces for the image library's tests: a memory DC with its own bitmap, and images
// filled straight through their pixel rows (fast enough for large pictures under sanitizers).
#pragma once

#include "TestPictures.h"

#include "gdi/gdi.h"

namespace testpics {

// A memory DC drawing on a new screen-compatible bitmap filled with one colour.
class Canvas {
public:
    Canvas(int width, int height, gdi::COLORREF fill = gdi::RGB(255, 255, 255))
    {
        const gdi::HDC screen = gdi::GetDC(0);
        dc = gdi::CreateCompatibleDC(screen);
        bitmap = gdi::CreateCompatibleBitmap(screen, width, height);
        gdi::ReleaseDC(0, screen);
        previous = gdi::SelectObject(dc, bitmap);
        const gdi::HBRUSH brush = gdi::CreateSolidBrush(fill);
        gdi::RECT all{0, 0, width, height};
        gdi::FillRect(dc, &all, brush);
        gdi::DeleteObject(brush);
    }
    ~Canvas()
    {
        gdi::SelectObject(dc, previous);
        gdi::DeleteObject(bitmap);
        gdi::DeleteDC(dc);
    }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    Rgb at(int x, int y) const
    {
        const gdi::COLORREF c = gdi::GetPixel(dc, x, y);
        return Rgb{gdi::GetRValue(c), gdi::GetGValue(c), gdi::GetBValue(c)};
    }

    gdi::HDC dc = 0;
    gdi::HBITMAP bitmap = 0;
    gdi::HGDIOBJ previous = 0;
};

// Fills a rectangle (top-left origin) of a 24- or 32-bit image through its rows; alpha 255.
inline void fillRows(ImageHandle image, int left, int top, int right, int bottom, Rgb colour, uint8_t alpha = 255)
{
    FIBITMAP *dib = fi::bitmap(image);
    const int height = static_cast<int>(fi::GetHeight(dib));
    const int bytes = static_cast<int>(fi::GetBPP(dib)) / 8;
    BYTE *bits = fi::GetBits(dib);
    const unsigned pitch = fi::GetPitch(dib);
    for (int y = top; y < bottom; ++y) {
        BYTE *row = bits + std::size_t(height - 1 - y) * pitch;
        for (int x = left; x < right; ++x) {
            BYTE *p = row + std::size_t(x) * bytes;
            p[FI_RGBA_BLUE] = colour.b;
            p[FI_RGBA_GREEN] = colour.g;
            p[FI_RGBA_RED] = colour.r;
            if (bytes == 4)
                p[FI_RGBA_ALPHA] = alpha;
        }
    }
}

inline Rgb rgbOf(gdi::COLORREF c) { return Rgb{gdi::GetRValue(c), gdi::GetGValue(c), gdi::GetBValue(c)}; }
inline gdi::COLORREF colourOf(Rgb c) { return gdi::RGB(c.r, c.g, c.b); }

} // namespace testpics
