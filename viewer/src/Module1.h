// Module1: the viewer's picture sizing over the GDI+ stand-in. `makethumb` turns a picture into a
// new picture of exactly the size asked (proportions not kept: shrunk by area averaging, enlarged
// smoothly); `handletopicture` wraps a bitmap handle in a picture object that owns it.
//
// Use: `preview.setPicture(makethumb(loaded, 90, 75));` GDI+ is started and shut down around
// every call, so no GDI+ object lives between calls.
//
// Failures: makethumb raises ui::RuntimeError 5 "Cannot load file" when any GDI+ call reports a
// status other than Ok (a null or non-bitmap picture, a zero or oversized size); nothing leaks.
// handletopicture gives a null picture when the handle is not of the type named, and then does
// not own it. Any thread may call them (the stand-in locks its own table).
#pragma once

#include "gdi/picture.h"
#include "gdi/types.h"

#include <cstdint>

namespace pavolin {

gdi::PicturePtr makethumb(const gdi::PicturePtr& picture, std::int32_t width, std::int32_t height);

gdi::PicturePtr handletopicture(gdi::HBITMAP handle, std::int32_t picType, gdi::HPALETTE palette);

}  // namespace pavolin
