// Icons and cursors: a mask bitmap and an optional colour bitmap, copied in and out.
#include "handle_table.h"
#include "internal.h"

namespace gdi {

using namespace detail;

// The icon owns clones of both bitmaps, so the caller keeps its own and may delete them
// afterwards. Both handles are resolved before anything is allocated.
HICON CreateIconIndirect(const ICONINFO* info)
{
    if (info == nullptr)
        return Fail<HICON>(ERROR_INVALID_PARAMETER, 0);
    Bitmap* mask = FindBitmap(info->hbmMask);
    if (mask == nullptr)
        return 0;
    Bitmap* color = nullptr;
    // A zero colour handle means a mask-only icon; only a non-zero handle that does not resolve is
    // an error.
    if (info->hbmColor != 0 && (color = FindBitmap(info->hbmColor)) == nullptr)
        return 0;
    auto icon = std::make_unique<Icon>();
    icon->isIcon = info->fIcon != FALSE;
    icon->xHotspot = info->xHotspot;
    icon->yHotspot = info->yHotspot;
    icon->mask = CloneBitmap(*mask);
    icon->mask->dibSection = false;
    if (color != nullptr) {
        icon->color = CloneBitmap(*color);
        icon->color->dibSection = false;
    }
    return HandleTable::Instance().Add(Kind::Icon, std::move(icon));
}

// Each successful call adds fresh bitmaps to the table, which the caller has to delete.
BOOL GetIconInfo(HICON hicon, ICONINFO* info)
{
    Icon* icon = FindIcon(hicon);
    if (icon == nullptr)
        return FALSE;
    if (info == nullptr)
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    HBITMAP mask = HandleTable::Instance().Add(Kind::Bitmap, CloneBitmap(*icon->mask));
    if (mask == 0)
        return FALSE;
    HBITMAP color = 0;
    if (icon->color) {
        color = HandleTable::Instance().Add(Kind::Bitmap, CloneBitmap(*icon->color));
        if (color == 0) {
            // Drops the mask already added, so a failed call leaves no stray handle. info is
            // filled only once both bitmaps exist.
            DeleteObject(mask);
            return FALSE;
        }
    }
    info->fIcon = icon->isIcon ? TRUE : FALSE;
    info->xHotspot = icon->xHotspot;
    info->yHotspot = icon->yHotspot;
    info->hbmMask = mask;
    info->hbmColor = color;
    return TRUE;
}

BOOL DestroyIcon(HICON hicon)
{
    // Remove accepts any kind, so this check keeps other objects' handles from being destroyed
    // here.
    if (FindIcon(hicon) == nullptr)
        return FALSE;
    return HandleTable::Instance().Remove(hicon) ? TRUE : FALSE;
}

} // namespace gdi
