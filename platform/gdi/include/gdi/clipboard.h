// The process-wide clipboard: pictures by format (bitmap, DIB, Windows metafile, enhanced
// metafile) and a text.
//
// The clipboard keeps its own copies of what is put on it: putting a picture copies its
// contents (the caller's picture and handle stay the caller's), and every take hands out a new
// picture that owns a new handle. The copies are kept outside the handle table, so they do not
// count as live GDI objects.
#pragma once

#include "gdi/picture.h"
#include "gdi/types.h"

#include <string>

namespace gdi {

enum : UINT {
    CF_TEXT = 1,
    CF_BITMAP = 2,
    CF_METAFILEPICT = 3,
    CF_DIB = 8,
    CF_ENHMETAFILE = 14,
};

// Empties every format.
void ClipboardClear();
// True when the format can be taken. A bitmap is offered both as CF_BITMAP and as CF_DIB.
bool ClipboardHasFormat(UINT format);
// A new picture of the format's contents (a bitmap picture for CF_BITMAP and CF_DIB, a metafile
// picture for CF_METAFILEPICT, an enhanced-metafile picture for CF_ENHMETAFILE); null when the
// format is not there or its copy cannot be made.
PicturePtr ClipboardGetPicture(UINT format);
// Puts a copy of the picture as the format, replacing that format's contents (and, for the two
// bitmap formats, each other's). False, with the clipboard unchanged, when the picture is empty,
// its kind does not fit the format or its contents cannot be read.
bool ClipboardSetPicture(const PicturePtr& picture, UINT format);
std::string ClipboardGetText(); // "" when no text is there
void ClipboardSetText(const std::string& text);

} // namespace gdi
