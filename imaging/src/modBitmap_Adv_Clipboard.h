// Pictures on the clipboard: taking the first picture there (bitmap, then Windows metafile, then
// enhanced metafile) and putting a picture under the format of its kind.
#pragma once

#include "gdi/picture.h"

namespace modBitmap_Adv {

// Empties the variable, then takes the picture of the first of CF_BITMAP, CF_METAFILEPICT and
// CF_ENHMETAFILE that is on the clipboard; false when none is.
bool Clipboard_GetPicture(gdi::PicturePtr &Return_Picture);
// Clears the clipboard and puts the picture as CF_BITMAP, CF_METAFILEPICT or CF_ENHMETAFILE by
// its type; false, with the clipboard untouched, for an empty variable or another type.
bool Clipboard_SetPicture(const gdi::PicturePtr &objPicture);

} // namespace modBitmap_Adv
