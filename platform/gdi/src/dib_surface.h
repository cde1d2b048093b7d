// Views of caller memory laid out as a DIB.
#pragma once

#include "objects.h"

namespace gdi::detail {

// Describes `bits` laid out as `info` says. Checks the header, the colour table and the size
// caps; the caller's buffer is trusted to hold the rows the header describes.
bool DibSurface(const BITMAPINFO* info, UINT usage, const void* bits, Surface* out);

} // namespace gdi::detail
