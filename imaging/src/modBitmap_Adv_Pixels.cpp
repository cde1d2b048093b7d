// Pixel access for the pixel effects (see modBitmap_Adv_Pixels.h).
#include "modBitmap_Adv_Pixels.h"


namespace modBitmap_Adv::pixels {

namespace {

// Read as a little-endian 32-bit value, the first byte of a pixel is the low one, hence blue has
// the mask 0x000000FF.
constexpr gdi::DWORD kRedMask = 0x00FF0000, kGreenMask = 0x0000FF00, kBlueMask = 0x000000FF;

} // namespace

bool directRows(gdi::HBITMAP hBitmap, DirectRows &rows)
{
    rows = DirectRows{};
    if (gdi::GetObjectType(hBitmap) != gdi::OBJ_BITMAP)
        return false;
    gdi::BitmapPixels pixels;
    if (!gdi::GetBitmapPixels(hBitmap, &pixels) || pixels.bitsPerPixel != 32 || pixels.firstRow == nullptr)
        return false;
    gdi::DIBSECTION section{};
    // GetObject fills a whole DIBSECTION just for DIB sections; other bitmaps give a smaller size
    // and skip the mask test. Masks in another order would swap channels when the rows are read as
    // bytes, so they are refused.
    if (gdi::GetObject(hBitmap, sizeof section, &section) == int(sizeof section) &&
        section.dsBmih.biCompression == gdi::BI_BITFIELDS &&
        (section.dsBitfields[0] != kRedMask || section.dsBitfields[1] != kGreenMask ||
         section.dsBitfields[2] != kBlueMask))
        return false;
    rows.width = pixels.width;
    rows.height = pixels.height;
    rows.step = pixels.rowStep;
    rows.first = pixels.firstRow;
    return true;
}

// Ends in one of three states: written through rows, written through a DC that holds the bitmap
// selected, or empty with ok() false.
NewBitmap::NewBitmap(int32_t width, int32_t height) : width_(width)
{
    const gdi::HDC screen = gdi::GetDC(0);
    if (screen == 0)
        return;
    bitmap_ = gdi::CreateCompatibleBitmap(screen, width, height);
    if (bitmap_ != 0 && !directRows(bitmap_, rows_)) {
        dc_ = gdi::CreateCompatibleDC(screen);
        previous_ = dc_ != 0 ? gdi::SelectObject(dc_, bitmap_) : 0;
        if (previous_ == 0) {
            if (dc_ != 0)
                gdi::DeleteDC(dc_);
            dc_ = 0;
            gdi::DeleteObject(bitmap_);
            bitmap_ = 0;
        }
    } else {
        direct_ = bitmap_ != 0;
    }
    gdi::ReleaseDC(0, screen);
}

NewBitmap::~NewBitmap()
{
    // take() deselects the bitmap first, which GDI needs before it can delete it.
    const gdi::HBITMAP left = take();
    if (left != 0)
        gdi::DeleteObject(left);
}

// Needs ok(), a y inside the height and at least width_ colours; none of this is checked.
void NewBitmap::writeRow(int32_t y, const gdi::COLORREF *colours)
{
    if (direct_) {
        gdi::BYTE *p = rows_.row(y);
        for (int32_t x = 0; x < width_; ++x, p += 4) {
            const gdi::COLORREF c = colours[x];
            p[0] = gdi::GetBValue(c);
            p[1] = gdi::GetGValue(c);
            p[2] = gdi::GetRValue(c);
            p[3] = 0;
        }
        return;
    }
    for (int32_t x = 0; x < width_; ++x)
        gdi::SetPixel(dc_, x, y, colours[x]);
}

gdi::HBITMAP NewBitmap::take()
{
    if (dc_ != 0) {
        gdi::SelectObject(dc_, previous_);
        gdi::DeleteDC(dc_);
        dc_ = 0;
    }
    // From here the writer is empty: ok() is false and a second take() gives 0.
    direct_ = false;
    const gdi::HBITMAP out = bitmap_;
    bitmap_ = 0;
    return out;
}

} // namespace modBitmap_Adv::pixels
