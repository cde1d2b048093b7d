// The picture box of the forms flavour: a control with a GDI surface of its own size in pixels
// and an hDC drawing on it. What is drawn stays on the surface; the screen shows the surface
// when the box is repainted (Refresh, or a repaint of the window). AutoRedraw is kept as the
// program sets it: with it on, drawings persist across repaints, which the surface always does.
#pragma once

#include "gdi/types.h"
#include "ui/control.h"

namespace ui {

class PictureBox : public Control {
public:
    PictureBox(Window& window, ControlKind kind, int id, std::string name, int index, unsigned style);
    ~PictureBox() override;

    // A device context on the box's surface, valid while the box lives. The surface follows the
    // box's size: a resized box keeps its picture at the top-left and fills the rest with the
    // back colour.
    gdi::HDC hDC();
    // The surface bitmap (32-bit BGRX, top-down), at the box's current size.
    gdi::HBITMAP surface();

    bool autoRedraw() const { return autoRedraw_; }
    void setAutoRedraw(bool on) { autoRedraw_ = on; }
    gdi::COLORREF backColor() const { return backColor_; }
    // The colour Cls clears to (a GDI colour value).
    void setBackColor(gdi::COLORREF colour) { backColor_ = colour; }

    // Clears the surface to the back colour and repaints the box.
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
    void fill(int fromX, int fromY);

    gdi::HBITMAP bitmap_ = 0;
    gdi::HDC dc_ = 0;
    Size size_{};
    bool autoRedraw_ = false;
    gdi::COLORREF backColor_ = 0x00FFFFFF;
};

}  // namespace ui
