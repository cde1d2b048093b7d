#include "ui/picturebox.h"

#include <algorithm>

#include "gdi/gdi.h"
#include "ui/window.h"

namespace ui {

PictureBox::PictureBox(Window& window, ControlKind kind, int id, std::string name, int index, unsigned style)
    : Control(window, kind, id, std::move(name), index, style) {}

PictureBox::~PictureBox() { release(); }

void PictureBox::release() {
    if (dc_ != 0) gdi::DeleteDC(dc_);
    if (bitmap_ != 0) gdi::DeleteObject(bitmap_);
    dc_ = 0;
    bitmap_ = 0;
    size_ = Size{};
}

// Fills the surface with the back colour outside the rectangle (0, 0, fromX, fromY).
void PictureBox::fill(int fromX, int fromY) {
    gdi::HBRUSH brush = gdi::CreateSolidBrush(backColor_);
    const gdi::RECT right{fromX, 0, size_.cx, size_.cy};
    const gdi::RECT below{0, fromY, std::min(fromX, size_.cx), size_.cy};
    if (fromX < size_.cx) gdi::FillRect(dc_, &right, brush);
    if (fromY < size_.cy) gdi::FillRect(dc_, &below, brush);
    gdi::DeleteObject(brush);
}

void PictureBox::ensureSurface() {
    const int upp = window().unitsPerPixel();
    const Size wanted{std::max(1, rect().w / upp), std::max(1, rect().h / upp)};
    if (dc_ != 0 && wanted == size_) return;
    const gdi::HDC screen = gdi::GetDC(0);
    const gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(screen, wanted.cx, wanted.cy);
    gdi::ReleaseDC(0, screen);
    if (bitmap == 0) return;  // beyond the layer's size caps: the old surface stays
    // The old picture goes over to the new surface at the top-left.
    const Size old = size_;
    if (dc_ != 0) {
        gdi::HDC copy = gdi::CreateCompatibleDC(0);
        gdi::HGDIOBJ previous = gdi::SelectObject(copy, bitmap);
        gdi::BitBlt(copy, 0, 0, std::min(old.cx, wanted.cx), std::min(old.cy, wanted.cy), dc_, 0, 0, gdi::SRCCOPY);
        gdi::SelectObject(copy, previous);
        gdi::DeleteDC(copy);
    }
    release();
    bitmap_ = bitmap;
    dc_ = gdi::CreateSurfaceDC(bitmap_);
    size_ = wanted;
    fill(std::min(old.cx, wanted.cx), std::min(old.cy, wanted.cy));
}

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
    fill(0, 0);
    refresh();
}

void PictureBox::refresh() { changed({ControlChange::Picture}); }

}  // namespace ui
