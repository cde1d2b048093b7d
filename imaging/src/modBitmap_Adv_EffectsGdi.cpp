// The pixel effects that work through GDI rather than a pixel array: mosaic (two stretches) and
// colour replacement (on a copy of the source).
#include "modBitmap_Adv_Effects.h"

#include "modBitmap_Adv.h"
#include "modBitmap_Adv_Pixels.h"
#include "modFreeImage3_Gdi.h"
#include "GdiScopes.h"

#include <algorithm>
#include <cmath>

namespace modBitmap_Adv {

namespace {

using veldora_gdi::SelectedDC;

// A bitmap deleted at the end of the scope unless handed out.
class OwnedBitmap {
public:
    // Takes over the bitmap; 0 is allowed and means there is nothing to delete.
    explicit OwnedBitmap(gdi::HBITMAP bitmap) : bitmap_(bitmap) {}
    ~OwnedBitmap()
    {
        if (bitmap_ != 0)
            gdi::DeleteObject(bitmap_);
    }
    OwnedBitmap(const OwnedBitmap &) = delete;
    OwnedBitmap &operator=(const OwnedBitmap &) = delete;
    gdi::HBITMAP get() const { return bitmap_; }
    // The member is zeroed so that the destructor leaves the bitmap to the caller, who must delete
    // it from then on.
    gdi::HBITMAP release()
    {
        const gdi::HBITMAP out = bitmap_;
        bitmap_ = 0;
        return out;
    }

private:
    gdi::HBITMAP bitmap_ = 0;
};

using veldora_gdi::ScreenDC;

// Bitmap_GetInfo takes the height before the width, the reverse of the order here. Sides of zero
// or less count as failure, and smallSide relies on that for its upper bound.
bool sizeOf(gdi::HBITMAP hBitmap, int32_t &width, int32_t &height)
{
    int16_t bpp = 0;
    double bytes = 0;
    void *bits = nullptr;
    return Bitmap_GetInfo(hBitmap, height, width, bpp, bytes, bits) && width > 0 && height > 0;
}

// The side of the intermediate bitmap: side * keep / 100, rounded halves to even, 1..side.
int32_t smallSide(int32_t side, int keep)
{
    // Side 250 with keep 25 gives 62.5, which becomes 62 in the default rounding mode. Side 30
    // with keep 1 gives 0.3, rounds to 0 and is raised to 1 so that the small bitmap has a size.
    const double small = std::nearbyint(double(side) * keep / 100.0);
    return static_cast<int32_t>(std::clamp(small, 1.0, double(side)));
}

// Replaces the colour in the bitmap's pixels in place (the bitmap is not selected anywhere).
bool replaceInPlace(gdi::HBITMAP bitmap, gdi::COLORREF from, gdi::COLORREF to, gdi::HBITMAP progressSource)
{
    pixels::DirectRows rows;
    if (pixels::directRows(bitmap, rows)) {
        // A COLORREF holds red in its low byte while the rows begin with blue, so the channels are
        // compared one by one. The fourth byte is ignored: a pixel matches whatever it holds
        // there.
        const gdi::BYTE fb = gdi::GetBValue(from), fg = gdi::GetGValue(from), fr = gdi::GetRValue(from);
        for (int32_t y = 0; y < rows.height; ++y) {
            gdi::BYTE *p = rows.row(y);
            for (int32_t x = 0; x < rows.width; ++x, p += 4) {
                if (p[0] == fb && p[1] == fg && p[2] == fr) {
                    p[0] = gdi::GetBValue(to);
                    p[1] = gdi::GetGValue(to);
                    p[2] = gdi::GetRValue(to);
                    p[3] = 0;
                }
            }
            Bitmap_ProgressStep(progressSource, y, 0, rows.height - 1);
        }
        return true;
    }
    int32_t width = 0, height = 0;
    if (!sizeOf(bitmap, width, height))
        return false;
    ScreenDC screen;
    if (screen.get() == 0)
        return false;
    SelectedDC dc(screen.get(), bitmap);
    if (!dc.ready())
        return false;
    for (int32_t x = 0; x < width; ++x) {
        for (int32_t y = 0; y < height; ++y) {
            const gdi::COLORREF c = gdi::GetPixel(dc.get(), x, y);
            // GetPixel answers CLR_INVALID for a pixel it cannot read, and such a pixel is left
            // alone.
            if (c != gdi::CLR_INVALID && c == from)
                gdi::SetPixel(dc.get(), x, y, to);
        }
        Bitmap_ProgressStep(progressSource, x, 0, width - 1);
    }
    return true;
}

} // namespace

// Shrinks the source and stretches it back, so each small pixel becomes a block. MosaicPercent 75
// keeps 25 percent: 400 x 300 shrinks to 100 x 75 and returns as blocks of 4 x 4. The old
// Return_hBitmap is deleted before the source is read, so it must not be the source itself.
bool Bitmap_Mosaic(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, uint8_t MosaicPercent)
{
    modFreeImage3_Class::Bitmap_Delete(Return_hBitmap);
    if (hBitmap == 0 || gdi::GetObjectType(hBitmap) != gdi::OBJ_BITMAP || MosaicPercent < 1 || MosaicPercent > 100)
        return false;
    int32_t width = 0, height = 0;
    if (!sizeOf(hBitmap, width, height))
        return false;
    Bitmap_ProgressReset(hBitmap);
    // MosaicPercent 100 would keep nothing, so it is treated like 99.
    const int keep = std::max(1, 100 - int(MosaicPercent));
    const int32_t smallWidth = smallSide(width, keep), smallHeight = smallSide(height, keep);

    ScreenDC screen;
    if (screen.get() == 0)
        return false;
    OwnedBitmap full(gdi::CreateCompatibleBitmap(screen.get(), width, height));
    OwnedBitmap small(gdi::CreateCompatibleBitmap(screen.get(), smallWidth, smallHeight));
    if (full.get() == 0 || small.get() == 0)
        return false;
    bool ok = false;
    {
        // The block destroys these objects before full is handed out or deleted, because a bitmap
        // can be selected into one DC at a time.
        SelectedDC source(screen.get(), hBitmap), fullDC(screen.get(), full.get()),
            smallDC(screen.get(), small.get());
        if (source.ready() && fullDC.ready() && smallDC.ready()) {
            // COLORONCOLOR drops surplus pixels instead of combining them, so a block shows a
            // colour taken from the source rather than a mix.
            gdi::SetStretchBltMode(fullDC.get(), gdi::COLORONCOLOR);
            gdi::SetStretchBltMode(smallDC.get(), gdi::COLORONCOLOR);
            ok = gdi::StretchBlt(smallDC.get(), 0, 0, smallWidth, smallHeight, source.get(), 0, 0, width, height,
                                 gdi::SRCCOPY) != 0;
            if (ok) {
                Bitmap_ProgressStep(hBitmap, 1, 0, 2);
                ok = gdi::StretchBlt(fullDC.get(), 0, 0, width, height, smallDC.get(), 0, 0, smallWidth, smallHeight,
                                     gdi::SRCCOPY) != 0;
            }
            if (ok)
                Bitmap_ProgressStep(hBitmap, 2, 0, 2);
        }
    }
    if (!ok)
        return false;
    Return_hBitmap = full.release();
    Bitmap_ProgressReset(hBitmap);
    return true;
}

bool Bitmap_ReplaceColor(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, int32_t ColorToReplace,
                         int32_t NewColor)
{
    modFreeImage3_Class::Bitmap_Delete(Return_hBitmap);
    if (hBitmap == 0 || gdi::GetObjectType(hBitmap) != gdi::OBJ_BITMAP)
        return false;
    // A colour that cannot be translated is refused before anything is copied, but the old result
    // is already gone by then.
    const int32_t from = TranslateColor(ColorToReplace, 0), to = TranslateColor(NewColor, 0);
    if (from == -1 || to == -1)
        return false;
    int32_t width = 0, height = 0;
    if (!sizeOf(hBitmap, width, height))
        return false;
    Bitmap_ProgressReset(hBitmap);
    gdi::HANDLE copy = 0;
    if (!CopyGdiImage(hBitmap, copy, gdi::IMAGE_BITMAP, width, height, false))
        return false;
    OwnedBitmap result(copy);
    // With equal colours the copy is already the result, so the pixel scan is skipped and one
    // finished step is reported.
    if (from == to) {
        Bitmap_ProgressStep(hBitmap, 1, 0, 1);
    } else if (!replaceInPlace(result.get(), gdi::COLORREF(from), gdi::COLORREF(to), hBitmap)) {
        return false;
    }
    Return_hBitmap = result.release();
    Bitmap_ProgressReset(hBitmap);
    return true;
}

} // namespace modBitmap_Adv
