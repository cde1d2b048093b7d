// Pictures on the clipboard (see modBitmap_Adv_Clipboard.h).
#include "modBitmap_Adv_Clipboard.h"

#include "gdi/clipboard.h"

namespace modBitmap_Adv {

// The first format present decides the outcome: if its picture cannot be fetched the result is
// false, and the later formats are not tried.
bool Clipboard_GetPicture(gdi::PicturePtr &Return_Picture)
{
    Return_Picture.reset();
    for (gdi::UINT format : {gdi::UINT(gdi::CF_BITMAP), gdi::UINT(gdi::CF_METAFILEPICT), gdi::UINT(gdi::CF_ENHMETAFILE)}) {
        if (gdi::ClipboardHasFormat(format)) {
            Return_Picture = gdi::ClipboardGetPicture(format);
            return Return_Picture != nullptr;
        }
    }
    return false;
}

bool Clipboard_SetPicture(const gdi::PicturePtr &objPicture)
{
    if (!objPicture)
        return false;
    gdi::UINT format = 0;
    switch (objPicture->Type()) {
    case gdi::PICTYPE_BITMAP: format = gdi::CF_BITMAP; break;
    case gdi::PICTYPE_METAFILE: format = gdi::CF_METAFILEPICT; break;
    case gdi::PICTYPE_ENHMETAFILE: format = gdi::CF_ENHMETAFILE; break;
    default: return false;
    }
    // Clearing waits until the picture has passed the checks above. If the call below then fails,
    // the earlier contents are not put back.
    gdi::ClipboardClear();
    return gdi::ClipboardSetPicture(objPicture, format);
}

} // namespace modBitmap_Adv
