// Generic evaluation of ternary raster operations.
#pragma once

#include "gdi/types.h"
#include "pixel_layout.h"

namespace gdi::detail {

// The truth-table byte of a raster operation: bit (P*4 + S*2 + D) gives the result.
inline BYTE RopCode(DWORD rop) { return BYTE((rop >> 16) & 0xFF); }
inline bool RopUsesSource(BYTE code) { return ((code >> 2) & 0x33) != (code & 0x33); }
inline bool RopUsesPattern(BYTE code) { return ((code >> 4) & 0x0F) != (code & 0x0F); }
inline bool RopUsesDestination(BYTE code) { return ((code >> 1) & 0x55) != (code & 0x55); }

// Applies the operation bitwise to 24-bit pixels.
inline Bgrx ApplyRop(BYTE code, Bgrx p, Bgrx s, Bgrx d)
{
    switch (code) {
    case 0xCC:
        return s;
    case 0xF0:
        return p;
    case 0xAA:
        return d;
    default:
        break;
    }
    std::uint32_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if (code & (1 << i)) {
            std::uint32_t term = ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
            r |= term;
        }
    }
    return r & 0xFFFFFF;
}

} // namespace gdi::detail
