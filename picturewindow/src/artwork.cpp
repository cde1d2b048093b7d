/*
 * Draws small pictures in memory at run time. Each picture function makes a Canvas with a ground
 * colour, draws shapes or text on it and ends with take(), which turns the bitmap into a picture
 * that owns it. Text goes through a Lettering, which borrows the canvas's device context and so
 * must be gone before take() deletes that context. What is not handed over is released when the
 * canvas goes out of scope.
 */
#include "artwork.h"

#include "gdi/gdi.h"

#include <algorithm>
#include <vector>

namespace lumeret::artwork {
namespace {

// A memory canvas of the given size; take() hands its bitmap over as a picture.
class Canvas {
public:
    // Sizes below 1 are raised to 1, so drawing code must measure with width() and height(), not
    // with the sizes it was called with.
    Canvas(int width, int height, gdi::COLORREF ground)
        : w_(std::max(1, width)), h_(std::max(1, height))
    {
        dc_ = gdi::CreateCompatibleDC(0);
        bitmap_ = gdi::CreateCompatibleBitmap(dc_, w_, h_);
        old_ = gdi::SelectObject(dc_, bitmap_);
        fill(0, 0, w_, h_, ground);
    }
    // After a successful take() both handles are 0 and nothing is released here; after a failed
    // one only the bitmap is left to delete.
    ~Canvas()
    {
        if (dc_) {
            gdi::SelectObject(dc_, old_);
            gdi::DeleteDC(dc_);
        }
        if (bitmap_)
            gdi::DeleteObject(bitmap_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int width() const { return w_; }
    int height() const { return h_; }
    gdi::HDC dc() const { return dc_; }

    void fill(int x, int y, int w, int h, gdi::COLORREF colour)
    {
        gdi::RECT rc;
        rc.left = x;
        rc.top = y;
        rc.right = x + w;
        rc.bottom = y + h;
        gdi::HBRUSH brush = gdi::CreateSolidBrush(colour);
        gdi::FillRect(dc_, &rc, brush);
        gdi::DeleteObject(brush);
    }
    void polygon(const std::vector<gdi::POINT>& points, gdi::COLORREF colour)
    {
        gdi::HBRUSH brush = gdi::CreateSolidBrush(colour);
        // The pen has the fill's colour, since the default black pen would draw a dark outline
        // round the shape.
        gdi::HPEN pen = gdi::CreatePen(0, 1, colour);
        gdi::HGDIOBJ oldBrush = gdi::SelectObject(dc_, brush);
        gdi::HGDIOBJ oldPen = gdi::SelectObject(dc_, pen);
        gdi::Polygon(dc_, points.data(), static_cast<int>(points.size()));
        gdi::SelectObject(dc_, oldBrush);
        gdi::SelectObject(dc_, oldPen);
        gdi::DeleteObject(brush);
        gdi::DeleteObject(pen);
    }
    // Must be the last use of the canvas, as no context is left to draw on. The bitmap leaves the
    // context first, because a bitmap still selected there is not free for a new owner.
    gdi::PicturePtr take()
    {
        gdi::SelectObject(dc_, old_);
        gdi::DeleteDC(dc_);
        dc_ = 0;
        gdi::PICTDESC desc;
        desc.picType = gdi::PICTYPE_BITMAP;
        desc.bmp.hbitmap = bitmap_;
        desc.bmp.hpal = 0;
        gdi::PicturePtr picture;
        // Passing true makes the picture the bitmap's owner; bitmap_ is cleared only on success,
        // so exactly one side deletes it.
        if (gdi::OleCreatePictureIndirect(&desc, true, &picture) != gdi::S_OK)
            return nullptr;
        bitmap_ = 0;
        return picture;
    }

private:
    int w_, h_;
    gdi::HDC dc_ = 0;
    gdi::HBITMAP bitmap_ = 0;
    gdi::HGDIOBJ old_ = 0;
};

gdi::POINT pt(double x, double y) { return gdi::POINT{static_cast<gdi::LONG>(x), static_cast<gdi::LONG>(y)}; }

// White letters of the given size and weight on a canvas, for as long as it lives.
class Lettering {
public:
    // The negative height asks for letters of that size rather than for a line cell that includes
    // the leading.
    Lettering(Canvas& c, int size, int weight)
        : dc_(c.dc()), font_(gdi::CreateFontA(-size, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, "Liberation Sans"))
    {
        old_ = gdi::SelectObject(dc_, font_);
        gdi::SetBkMode(dc_, gdi::TRANSPARENT);
        gdi::SetTextColor(dc_, gdi::RGB(255, 255, 255));
    }
    ~Lettering()
    {
        gdi::SelectObject(dc_, old_);
        gdi::DeleteObject(font_);
    }
    Lettering(const Lettering&) = delete;
    Lettering& operator=(const Lettering&) = delete;

private:
    gdi::HDC dc_;
    gdi::HFONT font_;
    gdi::HGDIOBJ old_ = 0;
};

}  // namespace

gdi::PicturePtr arrow(Direction direction, int width, int height)
{
    Canvas c(width, height, gdi::RGB(212, 208, 200));
    const double w = c.width(), h = c.height();
    const double mx = w / 2, my = h / 2;
    // For 49 x 25 this is 8.75, so Left has its tip at (15, 12) and its base from (33, 3) to (33,
    // 21), fractions dropped by pt().
    const double ax = std::min(w, h) * 0.35;  // half the arrow's extent
    std::vector<gdi::POINT> p;
    switch (direction) {
    case Left: p = {pt(mx - ax, my), pt(mx + ax, my - ax), pt(mx + ax, my + ax)}; break;
    case Right: p = {pt(mx + ax, my), pt(mx - ax, my - ax), pt(mx - ax, my + ax)}; break;
    case Up: p = {pt(mx, my - ax), pt(mx - ax, my + ax), pt(mx + ax, my + ax)}; break;
    case Down: p = {pt(mx, my + ax), pt(mx - ax, my - ax), pt(mx + ax, my - ax)}; break;
    }
    c.polygon(p, gdi::RGB(0, 0, 96));
    return c.take();
}

gdi::PicturePtr quitCross(int width, int height)
{
    Canvas c(width, height, gdi::RGB(192, 0, 0));
    // For 40 x 40, t is 5 and the first bar runs through (10, 15), (15, 10), (30, 25) and (25,
    // 30); the second is its mirror image.
    const double w = c.width(), h = c.height(), t = std::max(1.0, std::min(w, h) / 8);
    const double l = w * 0.25, r = w * 0.75, u = h * 0.25, d = h * 0.75;
    c.polygon({pt(l, u + t), pt(l + t, u), pt(r, d - t), pt(r - t, d)}, gdi::RGB(255, 255, 255));
    c.polygon({pt(r - t, u), pt(r, u + t), pt(l + t, d), pt(l, d - t)}, gdi::RGB(255, 255, 255));
    return c.take();
}

gdi::PicturePtr menuMark(int width, int height)
{
    Canvas c(width, height, gdi::RGB(212, 208, 200));
    // For a height of 24 each bar is 3 high, and the tops lie at 5, 11 and 17.
    const int bar = std::max(1, c.height() / 8);
    for (int k = 1; k <= 3; ++k)
        c.fill(c.width() / 5, c.height() * k / 4 - bar / 2, c.width() * 3 / 5, bar, gdi::RGB(0, 0, 96));
    return c.take();
}

gdi::PicturePtr banner(const std::string& text, int width, int height)
{
    Canvas c(width, height, gdi::RGB(0, 0, 64));
    // As large as fits: two thirds of the height, and about the width for the text's letters.
    const int byWidth = c.width() * 3 / (2 * std::max<int>(1, static_cast<int>(text.size())));
    // Ten letters on 300 x 30 give min(20, 45) = 20. The floor of 8 wins for very long texts,
    // which may then run past the right edge.
    const int size = std::max(8, std::min(c.height() * 2 / 3, byWidth));
    {
        Lettering letters(c, size, 700);
        gdi::TextOutA(c.dc(), 6, std::max(0, (c.height() - size) / 2), text.c_str(), static_cast<int>(text.size()));
    }
    return c.take();
}

gdi::PicturePtr note(const std::string& text, int width, int height, gdi::COLORREF ground)
{
    Canvas c(width, height, ground);
    {
        // 25 pixels high on a 600-pixel view, a tenth of the width left free on either side.
        Lettering letters(c, std::max(8, c.height() / 24), 400);
        const unsigned format = gdi::DT_CENTER | gdi::DT_WORDBREAK | gdi::DT_NOPREFIX;
        gdi::RECT area{c.width() / 10, 0, c.width() - c.width() / 10, c.height()};
        // DT_CALCRECT draws nothing and rewrites its rectangle, so a copy is measured and `area`
        // keeps the full width for centring.
        gdi::RECT measured = area;
        gdi::DrawTextA(c.dc(), text.c_str(), -1, &measured, format | gdi::DT_CALCRECT);
        const int textHeight = measured.bottom - measured.top;
        // A text 50 high on a 600-pixel canvas starts at 275; one taller than the canvas starts at
        // 0 and loses its end, not its beginning.
        area.top = std::max(0, (c.height() - textHeight) / 2);
        area.bottom = area.top + textHeight;
        gdi::DrawTextA(c.dc(), text.c_str(), -1, &area, format);
    }
    return c.take();
}

}  // namespace lumeret::artwork
