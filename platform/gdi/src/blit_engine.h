// The one clipped blit engine behind BitBlt, StretchBlt, StretchDIBits, PatBlt and FillRect.
#pragma once

#include "objects.h"

namespace gdi::detail {

struct BlitRequest {
    const Surface* dst = nullptr;
    int xDst = 0, yDst = 0, wDst = 0, hDst = 0; // negative extents mirror
    const Surface* src = nullptr;               // may be null when the operation takes no source
    int xSrc = 0, ySrc = 0, wSrc = 0, hSrc = 0; // source rectangle in visual rows of src
    DWORD rop = 0;
    int stretchMode = COLORONCOLOR;
    bool hasPattern = false; // a solid brush; hollow brushes leave pattern operations undone
    Bgrx pattern = 0;
};

// Draws the request clipped to both surfaces. False only for malformed requests (a source
// operation without a source, an empty source rectangle).
bool Blit(const BlitRequest& r);

} // namespace gdi::detail
