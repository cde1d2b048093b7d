// The picture box of the forms flavour: a control with a GDI surface of its own size in pixels
// and an hDC drawing on it. What is drawn stays on the surface; the screen shows the surface
// when the box is repainted (Refresh, or a repaint of the window). AutoRedraw is kept as the
// program sets it: with it on, drawings persist across repaints, which the surface always does.
//
// The box's Picture is painted over the back colour at the top-left: setting it, cls() and a
// change of the back colour paint the whole surface afresh (back colour, then the picture;
// drawings are gone), and a box that grows paints its new area the same way while the old area
// keeps what was drawn. With AutoSize on, the box takes the picture's size (pixels x the
// window's units per pixel).
//
//   box.setAutoSize(true);
//   gdi::PicturePtr pic;
//   if (gdi::LoadPictureFile(path, &pic) == gdi::S_OK) box.setPicture(pic);
//
// Failures: a surface beyond the GDI layer's size caps is not made (the old one stays); a
// picture that cannot be drawn (a bitmap selected into another DC, a plain metafile) leaves the
// back colour. One thread (the user-interface thread).
#pragma once

#include <cstdint>
#include <vector>

#include "gdi/picture.h"
#include "gdi/types.h"
#include "ui/control.h"

namespace ui {

class PictureBox : public Control {
public:
    PictureBox(Window& window, ControlKind kind, int id, std::string name, int index, unsigned style);
    ~PictureBox() override;

    // A device context on the box's surface, valid while the box lives. The surface follows the
    // box's size (see above).
    gdi::HDC hDC();
    // The surface bitmap (32-bit BGRX, top-down), at the box's current size.
    gdi::HBITMAP surface();

    bool autoRedraw() const { return autoRedraw_; }
    void setAutoRedraw(bool on) { autoRedraw_ = on; }
    gdi::COLORREF backColor() const { return backColor_; }
    // The colour Cls clears to (a GDI colour value); a change repaints the surface like cls().
    void setBackColor(gdi::COLORREF colour);

    // The picture shown under the drawings; null removes it. Repaints the surface and the box.
    void setPicture(gdi::PicturePtr picture);
    const gdi::PicturePtr& picture() const { return picture_; }
    bool autoSize() const { return autoSize_; }
    // With AutoSize on, the box sizes itself to its picture now and whenever one is set.
    void setAutoSize(bool on);

    // Clears the surface to the back colour, paints the picture again and repaints the box.
    void cls();
    // Repaints the box on the screen from its surface.
    void refresh();

    // The surface's size in pixels.
    Size pixelSize() {
        ensureSurface();
        return size_;
    }

private:
    void ensureSurface();
    void release();
    // Paints back colour and picture outside the rectangle (0, 0, keepX, keepY).
    void paintOutside(int keepX, int keepY);
    void fitToPicture();

    gdi::HBITMAP bitmap_ = 0;
    gdi::HDC dc_ = 0;
    Size size_{};
    bool autoRedraw_ = false;
    bool autoSize_ = false;
    gdi::COLORREF backColor_ = 0x00FFFFFF;
    gdi::PicturePtr picture_;
};

// A picture's pixels, as a backend shows them: 32-bit BGRX (0x00RRGGBB) rows, top-down.
struct PicturePixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> bgrx;
};
// Renders a picture (bitmap, icon or enhanced metafile) over `ground`; false for an empty or
// undrawable picture.
bool renderPicture(const gdi::PicturePtr& picture, gdi::COLORREF ground, PicturePixels& out);

}  // namespace ui
