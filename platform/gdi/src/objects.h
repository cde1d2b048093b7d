// The objects behind GDI handles.
#pragma once

#include "gdi/types.h"
#include "pixel_layout.h"

#include <memory>
#include <string>
#include <vector>

namespace gdi::detail {

// Kinds of handle-table entries. GDI object kinds carry their object type code; icons are
// user objects and report type 0.
enum class Kind : int {
    Pen = OBJ_PEN,
    Brush = OBJ_BRUSH,
    WindowDc = OBJ_DC,
    Palette = OBJ_PAL,
    Font = OBJ_FONT,
    Bitmap = OBJ_BITMAP,
    MemoryDc = OBJ_MEMDC,
    EnhMetaDc = OBJ_ENHMETADC,
    EnhMetafile = OBJ_ENHMETAFILE,
    WinMetafile = OBJ_METAFILE,
    Icon = 100,
};

struct Object {
    virtual ~Object() = default;
    int selectCount = 0; // DCs holding this object selected; such objects cannot be deleted
};

// A surface of pixels in some layout; rows in memory top-down or bottom-up.
struct Surface {
    int width = 0;
    int height = 0;
    PixelLayout layout;
    std::size_t stride = 0;
    bool topDown = true;
    BYTE* data = nullptr;

    BYTE* Row(int y) const
    {
        std::size_t r = topDown ? std::size_t(y) : std::size_t(height - 1 - y);
        return data + r * stride;
    }
};

struct Bitmap : Object {
    Surface surface;              // data points into pixels
    std::vector<BYTE> pixels;
    bool dibSection = false;
    BITMAPINFOHEADER dibHeader;   // as declared, for DIB sections
    HANDLE selectedInto = 0;      // the DC holding it, 0 when free
};

struct Brush : Object {
    UINT style = BS_SOLID;
    COLORREF color = 0;
};

struct Pen : Object {
    UINT style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

struct Palette : Object {
    std::vector<PALETTEENTRY> entries;
};

struct FontFace; // FreeType face state, font.cpp

struct Font : Object {
    LOGFONTA logFont;
    std::shared_ptr<FontFace> face; // opened on first use
    ~Font() override;
};

struct Icon : Object {
    bool isIcon = true;
    DWORD xHotspot = 0;
    DWORD yHotspot = 0;
    std::unique_ptr<Bitmap> mask;
    std::unique_ptr<Bitmap> color; // null for monochrome icons
};

// Drawing state that SaveDC and RestoreDC keep.
struct DcState {
    HBITMAP bitmap = 0;
    HBRUSH brush = 0;
    HPEN pen = 0;
    HFONT font = 0;
    HPALETTE palette = 0;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
    int graphicsMode = GM_COMPATIBLE;
    POINT brushOrigin;
    POINT position; // MoveToEx / LineTo
};

struct Dc : Object {
    Kind kind = Kind::MemoryDc;
    HWND window = 0;        // window DCs from GetDC
    bool surfaceDc = false; // CreateSurfaceDC: state.bitmap is the fixed surface
    DcState state;
    std::vector<DcState> saved;
};

} // namespace gdi::detail
