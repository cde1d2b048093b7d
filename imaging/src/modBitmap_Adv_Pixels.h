// Pixel access for the pixel effects: the rows of the source and of a new
// screen-compatible bitmap. Bitmaps whose rows hold 32-bit blue, green, red, unused bytes (every
// screen-compatible bitmap and the plain 32-bit DIB sections) are read and written straight
// through their rows; any other layout goes through the DC, pixel by pixel, with the same result.
#pragma once

#include "modBitmap_Adv.h"

#include "gdi/gdi.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace modBitmap_Adv::pixels {

// The rows of a bitmap laid out as 32-bit blue, green, red, unused.
struct DirectRows {
    int32_t width = 0;
    int32_t height = 0;
    std::ptrdiff_t step = 0;
    gdi::BYTE *first = nullptr;
    gdi::BYTE *row(int32_t y) const { return first + step * y; }
};
// False when the bitmap is not such a bitmap (the caller then takes the DC's way).
bool directRows(gdi::HBITMAP hBitmap, DirectRows &rows);

// A new bitmap of the given size compatible with the screen, written pixel by pixel and handed
// out by take(); deleted with the writer when it was not taken.
class NewBitmap {
public:
    NewBitmap(int32_t width, int32_t height);
    ~NewBitmap();
    NewBitmap(const NewBitmap &) = delete;
    NewBitmap &operator=(const NewBitmap &) = delete;

    bool ok() const { return bitmap_ != 0; }
    // Writes one row of GDI colours (red in the low byte).
    void writeRow(int32_t y, const gdi::COLORREF *colours);
    gdi::HBITMAP take();

private:
    int32_t width_ = 0;
    gdi::HBITMAP bitmap_ = 0;
    gdi::HDC dc_ = 0;          // only for bitmaps not written through their rows
    gdi::HGDIOBJ previous_ = 0;
    DirectRows rows_;
    bool direct_ = false;
};

} // namespace modBitmap_Adv::pixels
