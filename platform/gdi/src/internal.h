// Helpers shared inside the layer.
#pragma once

#include "gdi/gdi.h"
#include "objects.h"

#include <memory>

namespace gdi::detail {

// Sets the last error and returns `result`, for one-line failure paths.
template <class T>
T Fail(DWORD code, T result)
{
    SetLastError(code);
    return result;
}

// A new bitmap object of the given size and layout with zeroed pixels, or null when the size is
// not positive or over the caps (last error set).
std::unique_ptr<Bitmap> NewBitmap(int width, int height, const PixelLayout& layout, bool topDown,
                                  int rowAlign = 4);
// The screen-format (32-bit BGRX, top-down) bitmap every compatible bitmap is.
std::unique_ptr<Bitmap> NewCompatibleBitmap(int width, int height);
// A copy of `src` in the same layout, or scaled to width x height in screen format.
std::unique_ptr<Bitmap> CloneBitmap(const Bitmap& src);

// The surface a DC draws on (its selected bitmap or its window surface), null when none.
Bitmap* DcSurface(const Dc& dc);
// Lets go of every object a DC holds selected (before the DC is removed).
void ReleaseDcState(Dc& dc, HDC hdc);
// Records a blit into an enhanced-metafile DC; false when hdc is not one.
bool RecordBlt(HDC hdc, int x, int y, int w, int h, const Surface* src, int sx, int sy, int sw, int sh, DWORD rop);
// The bitmap behind a handle, without touching the last error.
Bitmap* PeekBitmap(HBITMAP h);

} // namespace gdi::detail
