// Lines and shapes with the DC's pen and brush, drawn straight onto its surface.
#include "handle_table.h"
#include "internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace gdi {

using namespace detail;

namespace {

// Rectangle, Ellipse and Polygon draw nothing once a coordinate passes 2^28 (268435456) either
// way. This also keeps sums and differences such as right - left within an int.
constexpr long long kFar = 1 << 28;

// Holds what one drawing call needs; Prepare must fill it first, as surface starts out null. The
// pointers are borrowed. Plot and Span clip to the surface and the other methods draw through
// them, so coordinates may lie outside it.
struct Painter {
    Dc* dc = nullptr;
    const Surface* surface = nullptr;
    bool hasPen = false;
    int penWidth = 1;
    Bgrx pen = 0;
    bool hasBrush = false;
    Bgrx brush = 0;

    void Plot(long long x, long long y, Bgrx c) const
    {
        if (x < 0 || y < 0 || x >= surface->width || y >= surface->height)
            return;
        surface->layout.WritePixel(surface->Row(int(y)), int(x), c);
    }
    void Span(long long y, long long x0, long long x1, Bgrx c) const // [x0, x1)
    {
        if (y < 0 || y >= surface->height)
            return;
        // Clipping before the loop keeps a very wide span from walking pixels off the surface.
        x0 = std::max(x0, 0LL);
        x1 = std::min<long long>(x1, surface->width);
        for (long long x = x0; x < x1; ++x)
            surface->layout.WritePixel(surface->Row(int(y)), int(x), c);
    }
    void Box(long long x0, long long y0, long long x1, long long y1, Bgrx c) const
    {
        for (long long y = std::max(y0, 0LL); y < std::min<long long>(y1, surface->height); ++y)
            Span(y, x0, x1, c);
    }
    // A pen dot: a square of the pen's width centred on the point.
    void Dot(long long x, long long y) const
    {
        if (penWidth <= 1) {
            Plot(x, y, pen);
            return;
        }
        // Width 3 covers x - 1 to x + 1; an even width reaches one pixel further left and up, so 4
        // covers x - 2 to x + 1.
        long long h = penWidth / 2;
        Box(x - h, y - h, x - h + penWidth, y - h + penWidth, pen);
    }
    // From (x0, y0) towards (x1, y1), leaving out the end point. Only the part of the line
    // near the surface is walked.
    void Line(long long x0, long long y0, long long x1, long long y1) const
    {
        if (!hasPen || (x0 == x1 && y0 == y1))
            return;
        // The clip box is wider than the surface by the pen's width and a little more, so dots
        // centred just outside still show their edge.
        double m = penWidth + 2.0;
        double lo[2] = {-m, -m}, hi[2] = {surface->width + m, surface->height + m};
        double p0[2] = {double(x0), double(y0)}, d[2] = {double(x1 - x0), double(y1 - y0)};
        // t0 and t1 bound the part of the line inside the box, as fractions of its length, and
        // each axis narrows them. With a pen of 1 and a surface 100 wide, a level line from x =
        // -1000 to 1000 is walked from -3 to 103 only.
        double t0 = 0, t1 = 1;
        for (int k = 0; k < 2; ++k) {
            // The line runs parallel to this pair of sides: it is either wholly between them or
            // not drawn, and dividing by d[k] must be avoided.
            if (d[k] == 0) {
                if (p0[k] < lo[k] || p0[k] > hi[k])
                    return;
                continue;
            }
            double ta = (lo[k] - p0[k]) / d[k], tb = (hi[k] - p0[k]) / d[k];
            if (ta > tb)
                std::swap(ta, tb);
            t0 = std::max(t0, ta);
            t1 = std::min(t1, tb);
        }
        if (t0 > t1)
            return;
        // An end that was not cut keeps its exact integer position; a cut one is rounded to the
        // nearest pixel.
        long long ax = t0 > 0 ? std::llround(p0[0] + t0 * d[0]) : x0, ay = t0 > 0 ? std::llround(p0[1] + t0 * d[1]) : y0;
        long long bx = t1 < 1 ? std::llround(p0[0] + t1 * d[0]) : x1, by = t1 < 1 ? std::llround(p0[1] + t1 * d[1]) : y1;
        long long dx = std::llabs(bx - ax), dy = -std::llabs(by - ay);
        long long sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
        // Bresenham's error term, with dy held negative so one loop serves all directions. From
        // (0, 0) to (3, 1) it starts at 2 and the dots fall on (0, 0), (1, 0) and (2, 1).
        long long err = dx + dy;
        while (!(ax == bx && ay == by)) {
            Dot(ax, ay);
            long long e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                ax += sx;
            }
            if (e2 <= dx) {
                err += dx;
                ay += sy;
            }
        }
    }
};

// Looks up the surface, pen and brush of the DC for one call. A pen or brush handle that finds no
// object of its kind is no error: hasPen or hasBrush stays false and that part is not drawn.
bool Prepare(HDC hdc, Painter* p)
{
    Dc* dc = FindDc(hdc);
    if (dc == nullptr)
        return false;
    Bitmap* bmp = DcSurface(*dc);
    if (bmp == nullptr)
        return Fail(ERROR_INVALID_HANDLE, false);
    p->dc = dc;
    p->surface = &bmp->surface;
    Kind kind;
    if (Object* o = HandleTable::Instance().Peek(dc->state.pen, &kind); o && kind == Kind::Pen) {
        const Pen& pen = *static_cast<Pen*>(o);
        p->hasPen = pen.style != PS_NULL;
        // Width 0 draws as 1, and the upper bound of 4096 limits the work for each dot.
        p->penWidth = std::clamp(pen.width, 1, 1 << 12);
        // Quantized once here, so on a palette surface later writes of this colour find an exact
        // entry.
        p->pen = p->surface->layout.Quantize(BgrxFromColor(pen.color));
    }
    if (Object* o = HandleTable::Instance().Peek(dc->state.brush, &kind); o && kind == Kind::Brush) {
        const Brush& b = *static_cast<Brush*>(o);
        // Only solid brushes fill; with another style the inside is left as it is.
        p->hasBrush = b.style == BS_SOLID;
        p->brush = p->surface->layout.Quantize(BgrxFromColor(b.color));
    }
    return true;
}

bool Far(long long v) { return v < -kFar || v > kFar; }

// Normalises a shape's rectangle; false when it is far outside anything drawable.
bool ShapeRect(int& l, int& t, int& r, int& b)
{
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    return !(Far(l) || Far(t) || Far(r) || Far(b));
}

} // namespace

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous)
{
    Dc* dc = FindDc(hdc);
    if (dc == nullptr)
        return FALSE;
    if (previous != nullptr)
        *previous = dc->state.position;
    dc->state.position = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y)
{
    Painter p;
    if (!Prepare(hdc, &p))
        return FALSE;
    POINT from = p.dc->state.position;
    // The old position is read first, as it is the line's start. The new one is stored even when
    // nothing of the line is visible.
    p.dc->state.position = POINT{x, y};
    p.Line(from.x, from.y, x, y);
    return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom)
{
    Painter p;
    if (!Prepare(hdc, &p))
        return FALSE;
    // A shape too far out draws nothing, yet the call succeeds.
    if (!ShapeRect(left, top, right, bottom))
        return TRUE;
    if (p.hasBrush)
        p.Box(left, top, right, bottom, p.brush);
    if (p.hasPen) {
        // The border lies inside the rectangle, over the fill, and is no thicker than the shorter
        // side: a 10 x 4 rectangle with a pen of 6 gets w = 4.
        long long w = std::min<long long>(p.penWidth, std::max(1, std::min(right - left, bottom - top)));
        p.Box(left, top, right, top + w, p.pen);
        p.Box(left, bottom - w, right, bottom, p.pen);
        p.Box(left, top, left + w, bottom, p.pen);
        p.Box(right - w, top, right, bottom, p.pen);
    }
    return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom)
{
    Painter p;
    if (!Prepare(hdc, &p))
        return FALSE;
    if (!ShapeRect(left, top, right, bottom) || right == left || bottom == top)
        return TRUE;
    double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
    double a = (right - left) / 2.0, b = (bottom - top) / 2.0;
    double w = p.hasPen ? p.penWidth : 0;
    // The test for positive radii matters when the pen is as thick as a radius: the inner ellipse
    // is then empty and the whole shape takes the pen's colour.
    auto inside = [](double dx, double dy, double ra, double rb) {
        return ra > 0 && rb > 0 && (dx * dx) / (ra * ra) + (dy * dy) / (rb * rb) <= 1.0;
    };
    int y0 = std::max(top, 0), y1 = std::min(bottom, p.surface->height);
    int x0 = std::max(left, 0), x1 = std::min(right, p.surface->width);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            // Pixels are tested at their centres, hence the half.
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (!inside(dx, dy, a, b))
                continue;
            if (w > 0 && !inside(dx, dy, a - w, b - w))
                p.Plot(x, y, p.pen);
            else if (p.hasBrush)
                p.Plot(x, y, p.brush);
        }
    return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count)
{
    if (points == nullptr || count < 2)
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    Painter p;
    if (!Prepare(hdc, &p))
        return FALSE;
    // One far point drops the whole polygon, outline included.
    for (int i = 0; i < count; ++i)
        if (Far(points[i].x) || Far(points[i].y))
            return TRUE;
    if (p.hasBrush) {
        // Even-odd fill at pixel centres.
        std::vector<double> crossings;
        long long minY = points[0].y, maxY = points[0].y;
        for (int i = 1; i < count; ++i) {
            minY = std::min<long long>(minY, points[i].y);
            maxY = std::max<long long>(maxY, points[i].y);
        }
        int yEnd = int(std::min<long long>(maxY + 1, p.surface->height));
        for (int y = int(std::max<long long>(minY, 0)); y < yEnd; ++y) {
            double yc = y + 0.5;
            crossings.clear();
            for (int i = 0; i < count; ++i) {
                const POINT& a = points[i];
                const POINT& b = points[(i + 1) % count];
                // An edge counts only when its ends lie on different sides of the row's centre.
                // Level edges are thus skipped before the division by b.y - a.y, and a closed
                // outline gives an even number of crossings.
                if ((a.y <= yc) == (b.y <= yc))
                    continue;
                crossings.push_back(a.x + (yc - a.y) * double(b.x - a.x) / double(b.y - a.y));
            }
            std::sort(crossings.begin(), crossings.end());
            // Each pair of crossings bounds a filled stretch. Rounding up from the centre fills
            // pixels 2, 3 and 4 for crossings at 2.0 and 5.0, so shapes sharing an edge do not
            // both fill its pixels.
            for (std::size_t k = 0; k + 1 < crossings.size(); k += 2)
                p.Span(y, std::llround(std::ceil(crossings[k] - 0.5)), std::llround(std::ceil(crossings[k + 1] - 0.5)),
                       p.brush);
        }
    }
    for (int i = 0; i < count; ++i) {
        const POINT& a = points[i];
        // The remainder leads from the last point back to the first, closing the outline.
        const POINT& b = points[(i + 1) % count];
        p.Line(a.x, a.y, b.x, b.y);
    }
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count)
{
    if (points == nullptr || count < 2)
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    Painter p;
    if (!Prepare(hdc, &p))
        return FALSE;
    // The outline is left open, and the DC's current position is neither used nor moved.
    for (int i = 0; i + 1 < count; ++i)
        p.Line(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
    return TRUE;
}

} // namespace gdi
