/*
 * Draws pictures into off-screen bitmaps, either for a one-off copy of their pixels or for a
 * picture box that other code can draw on. The box owns a DC and the bitmap behind it, which
 * ensureSurface() makes on first demand and replaces when the box's pixel size changes, carrying
 * the old drawing over. paintOutside() fills what a kept top-left rectangle leaves open with
 * background and picture, so clearing is the same job with nothing kept. Temporary bitmaps and
 * memory DCs live in scope guards, while the surface's pair is freed by release().
 */
#include "ui/picturebox.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "gdi/gdi.h"
#include "gdi/metafile.h"
#include "ui/window.h"

namespace ui {

namespace {

void fillRect(gdi::HDC dc, const gdi::RECT& rc, gdi::COLORREF colour) {
    // Empty rectangles are normal here: paintOutside() produces them when the kept area spans a
    // whole side.
    if (rc.right <= rc.left || rc.bottom <= rc.top) return;
    gdi::HBRUSH brush = gdi::CreateSolidBrush(colour);
    gdi::FillRect(dc, &rc, brush);
    gdi::DeleteObject(brush);
}

// A memory DC with a bitmap selected into it, put back and deleted at the end of the scope.
class MemoryDC {
public:
    explicit MemoryDC(gdi::HBITMAP bitmap) : dc_(gdi::CreateCompatibleDC(0)) {
        if (dc_ != 0) previous_ = gdi::SelectObject(dc_, bitmap);
    }
    ~MemoryDC() {
        if (dc_ == 0) return;
        // The bitmap must leave the DC before either is deleted, as GDI does not delete a bitmap
        // that is still selected.
        if (previous_ != 0) gdi::SelectObject(dc_, previous_);
        gdi::DeleteDC(dc_);
    }
    MemoryDC(const MemoryDC&) = delete;
    MemoryDC& operator=(const MemoryDC&) = delete;
    bool ok() const { return dc_ != 0 && previous_ != 0; }
    gdi::HDC dc() const { return dc_; }

private:
    gdi::HDC dc_;
    gdi::HGDIOBJ previous_ = 0;
};

// A 32-bit top-down bitmap compatible with the screen (0 beyond the layer's size caps).
gdi::HBITMAP screenBitmap(int w, int h) {
    const gdi::HDC screen = gdi::GetDC(0);
    const gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(screen, w, h);
    gdi::ReleaseDC(0, screen);
    return bitmap;
}

// A bitmap deleted at the end of the scope.
struct OwnedBitmap {
    // Declare this guard before the MemoryDC that selects the handle: locals are destroyed in
    // reverse order, so the DC lets go of the bitmap first.
    gdi::HBITMAP handle;
    explicit OwnedBitmap(gdi::HBITMAP h) : handle(h) {}
    ~OwnedBitmap() {
        if (handle != 0) gdi::DeleteObject(handle);
    }
    OwnedBitmap(const OwnedBitmap&) = delete;
    OwnedBitmap& operator=(const OwnedBitmap&) = delete;
};

void drawIcon(gdi::HDC dc, gdi::HICON icon, int w, int h) {
    gdi::ICONINFO info;
    if (!gdi::GetIconInfo(icon, &info)) return;
    // GetIconInfo makes new bitmaps that the caller has to delete. The colour one is 0 for a
    // monochrome icon.
    OwnedBitmap mask(info.hbmMask), colour(info.hbmColor);
    MemoryDC maskDC(mask.handle);
    if (!maskDC.ok()) return;
    // The AND pass keeps the canvas where the mask is white and blackens it under the icon; the
    // XOR pass then lays the colours onto that black. The order cannot be swapped.
    gdi::BitBlt(dc, 0, 0, w, h, maskDC.dc(), 0, 0, gdi::SRCAND);
    if (colour.handle != 0) {
        MemoryDC colourDC(colour.handle);
        if (colourDC.ok()) gdi::BitBlt(dc, 0, 0, w, h, colourDC.dc(), 0, 0, gdi::SRCINVERT);
    } else {
        gdi::BitBlt(dc, 0, 0, w, h, maskDC.dc(), 0, h, gdi::SRCINVERT);  // monochrome: AND then XOR half
    }
}

// Runs `use` with a DC whose top-left holds the picture (over `ground` where it is not opaque).
// False when the picture cannot be drawn.
bool withPictureDC(const gdi::PicturePtr& picture, gdi::COLORREF ground, const std::function<void(gdi::HDC)>& use) {
    if (!picture || picture->Handle() == 0) return false;
    const int w = picture->WidthPixels(), h = picture->HeightPixels();
    if (w <= 0 || h <= 0) return false;
    if (picture->Type() == gdi::PICTYPE_BITMAP) {
        // A bitmap is handed over as it is, without a canvas, so ground plays no part and `use`
        // should only read from the DC.
        MemoryDC source(picture->Handle());
        if (!source.ok()) return false;
        use(source.dc());
        return true;
    }
    if (picture->Type() != gdi::PICTYPE_ICON && picture->Type() != gdi::PICTYPE_ENHMETAFILE) return false;
    OwnedBitmap canvas(screenBitmap(w, h));
    if (canvas.handle == 0) return false;
    MemoryDC dc(canvas.handle);
    if (!dc.ok()) return false;
    // An icon or metafile may leave pixels untouched, so the ground has to be there first.
    fillRect(dc.dc(), gdi::RECT{0, 0, w, h}, ground);
    if (picture->Type() == gdi::PICTYPE_ICON) {
        drawIcon(dc.dc(), picture->Handle(), w, h);
    } else {
        const gdi::RECT frame{0, 0, w, h};
        gdi::PlayEnhMetaFile(dc.dc(), picture->Handle(), &frame);
    }
    use(dc.dc());
    return true;
}

}  // namespace

bool renderPicture(const gdi::PicturePtr& picture, gdi::COLORREF ground, PicturePixels& out) {
    // Cleared first, so that a failed call leaves no pixels of an earlier picture behind.
    out = PicturePixels{};
    if (!picture) return false;
    const int w = picture->WidthPixels(), h = picture->HeightPixels();
    if (w <= 0 || h <= 0) return false;
    OwnedBitmap target(screenBitmap(w, h));
    if (target.handle == 0) return false;
    {
        // The inner scope ends this DC, and with it the selection of the bitmap, before the pixels
        // are read below.
        MemoryDC dc(target.handle);
        if (!dc.ok()) return false;
        fillRect(dc.dc(), gdi::RECT{0, 0, w, h}, ground);
        if (!withPictureDC(picture, ground, [&](gdi::HDC source) { gdi::BitBlt(dc.dc(), 0, 0, w, h, source, 0, 0, gdi::SRCCOPY); }))
            return false;
    }
    gdi::BitmapPixels pixels;
    if (!gdi::GetBitmapPixels(target.handle, &pixels) || pixels.bitsPerPixel != 32) return false;
    out.width = w;
    out.height = h;
    out.bgrx.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    // Source rows lie rowStep bytes apart, which need not be w * 4, so they are copied one at a
    // time into the packed output. The four bytes per pixel rely on the check for 32 bits above.
    for (int y = 0; y < h; ++y)
        std::memcpy(&out.bgrx[static_cast<size_t>(y) * static_cast<size_t>(w)], pixels.firstRow + y * pixels.rowStep,
                    static_cast<size_t>(w) * 4);
    return true;
}

PictureBox::PictureBox(Window& window, ControlKind kind, int id, std::string name, int index, unsigned style)
    : Control(window, kind, id, std::move(name), index, style) {}

PictureBox::~PictureBox() { release(); }

void PictureBox::release() {
    // The DC was made on bitmap_, so it goes before the bitmap. Zeroing the fields makes a second
    // call harmless.
    if (dc_ != 0) gdi::DeleteDC(dc_);
    if (bitmap_ != 0) gdi::DeleteObject(bitmap_);
    dc_ = 0;
    bitmap_ = 0;
    size_ = Size{};
}

void PictureBox::paintOutside(int keepX, int keepY) {
    // On a 100 by 50 surface, keeping 60 by 80 is cut to 60 by 50; the first area is then the
    // right 40 columns and the second is empty.
    keepX = std::min(keepX, size_.cx);
    keepY = std::min(keepY, size_.cy);
    // the area right of the kept rectangle, then the area below it
    const gdi::RECT areas[2] = {{keepX, 0, size_.cx, size_.cy}, {0, keepY, keepX, size_.cy}};
    for (const gdi::RECT& rc : areas) fillRect(dc_, rc, backColor_);
    // If the picture is missing or cannot be drawn, this does nothing and the background stays
    // alone.
    withPictureDC(picture_, backColor_, [&](gdi::HDC source) {
        const int pw = picture_->WidthPixels(), ph = picture_->HeightPixels();
        for (const gdi::RECT& rc : areas) {
            // The picture sits unscaled at the top-left, so source and target share coordinates
            // and each area is cut at the picture's edge.
            const int right = std::min<int>(rc.right, pw), bottom = std::min<int>(rc.bottom, ph);
            if (right > rc.left && bottom > rc.top)
                gdi::BitBlt(dc_, rc.left, rc.top, right - rc.left, bottom - rc.top, source, rc.left, rc.top, gdi::SRCCOPY);
        }
    });
}

void PictureBox::ensureSurface() {
    const int upp = window().unitsPerPixel();
    // The division drops part pixels: at 15 units per pixel, 100 units give 6. A box of no size
    // still gets a 1 by 1 surface.
    const Size wanted{std::max(1, rect().w / upp), std::max(1, rect().h / upp)};
    if (dc_ != 0 && wanted == size_) return;
    const gdi::HBITMAP bitmap = screenBitmap(wanted.cx, wanted.cy);
    if (bitmap == 0) return;  // beyond the layer's size caps: the old surface stays
    // The old surface goes over to the new one at the top-left.
    const Size old = size_;
    if (dc_ != 0) {
        // This scope must close before CreateSurfaceDC takes the bitmap, as a bitmap can be
        // selected into only one DC at a time.
        MemoryDC copy(bitmap);
        gdi::BitBlt(copy.dc(), 0, 0, std::min(old.cx, wanted.cx), std::min(old.cy, wanted.cy), dc_, 0, 0, gdi::SRCCOPY);
    }
    release();
    bitmap_ = bitmap;
    dc_ = gdi::CreateSurfaceDC(bitmap_);
    size_ = wanted;
    paintOutside(old.cx, old.cy);
}

// The handle lasts until a size change makes ensureSurface() replace it, so callers should ask
// again rather than store it.
gdi::HDC PictureBox::hDC() {
    ensureSurface();
    return dc_;
}

gdi::HBITMAP PictureBox::surface() {
    ensureSurface();
    return bitmap_;
}

void PictureBox::cls() {
    ensureSurface();
    if (dc_ != 0) paintOutside(0, 0);
    refresh();
}

void PictureBox::setBackColor(gdi::COLORREF colour) {
    if (backColor_ == colour) return;
    backColor_ = colour;
    // Without a surface there is nothing to repaint; the first one made will use the new colour.
    if (dc_ != 0) cls();
}

void PictureBox::fitToPicture() {
    if (!autoSize_ || !picture_ || picture_->WidthPixels() <= 0 || picture_->HeightPixels() <= 0) return;
    const int upp = window().unitsPerPixel();
    Rect r = rect();
    r.w = picture_->WidthPixels() * upp;
    r.h = picture_->HeightPixels() * upp;
    move(r);
}

void PictureBox::setPicture(gdi::PicturePtr picture) {
    picture_ = std::move(picture);
    // Resizing comes first, so that cls() paints a surface of the final size.
    fitToPicture();
    cls();
}

void PictureBox::setAutoSize(bool on) {
    if (autoSize_ == on) return;
    autoSize_ = on;
    if (!on || !picture_) return;
    fitToPicture();
    // An existing surface is resized at once, while one not yet made can wait for hDC() or
    // surface().
    if (dc_ != 0) ensureSurface();
    refresh();
}

void PictureBox::refresh() { changed({ControlChange::Picture}); }

}  // namespace ui
