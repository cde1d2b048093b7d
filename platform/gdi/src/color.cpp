// System colours and OLE colour translation.
#include "handle_table.h"
#include "internal.h"

#include <array>

namespace gdi {

using namespace detail;

namespace {

std::array<COLORREF, SYS_COLOR_COUNT>& SysColors()
{
    // A light desktop scheme: grey faces, white windows, black text, blue highlights.
    static std::array<COLORREF, SYS_COLOR_COUNT> colors = {
        RGB(200, 200, 200), // scroll bar
        RGB(0, 78, 152),    // desktop
        RGB(153, 180, 209), // active caption
        RGB(191, 205, 219), // inactive caption
        RGB(240, 240, 240), // menu
        RGB(255, 255, 255), // window
        RGB(100, 100, 100), // window frame
        RGB(0, 0, 0),       // menu text
        RGB(0, 0, 0),       // window text
        RGB(0, 0, 0),       // caption text
        RGB(180, 180, 180), // active border
        RGB(244, 247, 252), // inactive border
        RGB(171, 171, 171), // application workspace
        RGB(0, 120, 215),   // highlight
        RGB(255, 255, 255), // highlight text
        RGB(240, 240, 240), // button face
        RGB(160, 160, 160), // button shadow
        RGB(109, 109, 109), // grey text
        RGB(0, 0, 0),       // button text
        RGB(67, 78, 84),    // inactive caption text
        RGB(255, 255, 255), // button highlight
        RGB(105, 105, 105), // 3D dark shadow
        RGB(227, 227, 227), // 3D light
        RGB(0, 0, 0),       // tooltip text
        RGB(255, 255, 225), // tooltip background
        RGB(180, 180, 180), // (unused index 25)
        RGB(0, 102, 204),   // hot-tracked item
        RGB(185, 209, 234), // active caption gradient
        RGB(215, 228, 242), // inactive caption gradient
        RGB(0, 120, 215),   // highlighted menu item
        RGB(240, 240, 240), // menu bar
    };
    return colors;
}

} // namespace

DWORD GetSysColor(int index)
{
    if (index < 0 || index >= SYS_COLOR_COUNT)
        return 0;
    return SysColors()[std::size_t(index)];
}

BOOL SetSysColors(int count, const int* indexes, const COLORREF* colours)
{
    if (count < 0 || (count > 0 && (indexes == nullptr || colours == nullptr)))
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    for (int i = 0; i < count; ++i)
        if (indexes[i] >= 0 && indexes[i] < SYS_COLOR_COUNT)
            SysColors()[std::size_t(indexes[i])] = colours[i] & 0x00FFFFFF;
    return TRUE;
}

HRESULT OleTranslateColor(OLE_COLOR colour, HPALETTE pal, COLORREF* out)
{
    if (pal != 0 && FindPalette(pal) == nullptr)
        return E_INVALIDARG;
    COLORREF result;
    switch (colour >> 24) {
    case 0x00: // a plain colour
        result = colour;
        break;
    case 0x01: { // an index into the given palette
        Palette* p = pal != 0 ? FindPalette(pal) : nullptr;
        if (p == nullptr || (colour & 0xFFFF) >= p->entries.size() || (colour & 0x00FF0000) != 0)
            return E_INVALIDARG;
        result = colour;
        break;
    }
    case 0x02: // a palette-relative colour: plain without a palette
        result = pal == 0 ? (colour & 0x00FFFFFF) : colour;
        break;
    case 0x80: { // a system colour
        DWORD index = colour & 0x00FFFFFF;
        if (index >= DWORD(SYS_COLOR_COUNT))
            return E_INVALIDARG;
        result = GetSysColor(int(index));
        break;
    }
    default:
        return E_INVALIDARG;
    }
    if (out != nullptr)
        *out = result;
    return S_OK;
}

} // namespace gdi
