/*
 * Carries out one blit request by raster operation on in-memory surfaces of differing pixel
 * layouts. Blit checks the request, turns negative extents into mirror flags and picks one of
 * three paths: pattern only, same size, or scaled. Each path clips first and then works a row at a
 * time in BGRX, and Combine applies the raster operation and writes the row back in the
 * destination's layout. Scaling works from tap lists, built once per axis, that say which source
 * pixels feed each destination pixel. Blits within one surface need care with order: the same-size
 * path chooses its row direction, and the scaled path reads from a snapshot.
 */
#include "blit_engine.h"

#include "rop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace gdi::detail {
namespace {

// How one destination column (or row) takes its source pixels.
struct Taps {
    // Holds one entry more than there are destination indexes, so Count can read i + 1 for the
    // last one. Starts of 0, 3, 3 mean three taps for index 0 and none for index 1.
    std::vector<int> first;   // per destination index: start into index/weight
    std::vector<int> index;   // source pixel
    std::vector<float> weight;

    int Count(int i) const { return first[std::size_t(i) + 1] - first[std::size_t(i)]; }
};

// How several source pixels merge into one destination pixel: And favours dark pixels, Or favours
// bright ones, Average weighs them by area.
enum class Filter { Nearest, Average, And, Or };

// Taps for destination indexes [from, to) of an axis of `dstLen` pixels mapped onto `srcLen`
// source pixels starting at `srcStart`; `flip` mirrors the mapping. Source pixels outside
// [0, limit) are left out.
Taps MakeTaps(int from, int to, int dstLen, int srcStart, int srcLen, bool flip, Filter filter, int limit)
{
    Taps t;
    t.first.reserve(std::size_t(to - from) + 1);
    double scale = double(srcLen) / double(dstLen);
    for (int i = from; i < to; ++i) {
        t.first.push_back(int(t.index.size()));
        // Mirroring happens in the mapping, so the destination is still written from left to right
        // and top to bottom.
        int j = flip ? dstLen - 1 - i : i;
        if (filter == Filter::Nearest) {
            // Samples at the centre of the destination pixel. Stretching 2 pixels to 4 gives
            // positions 0.25, 0.75, 1.25 and 1.75, so the source pixels are 0, 0, 1, 1.
            int s = srcStart + int(std::floor((j + 0.5) * scale));
            if (s >= 0 && s < limit) {
                t.index.push_back(s);
                t.weight.push_back(1.0f);
            }
            continue;
        }
        // [a, b) is the stretch of source that this pixel covers. Shrinking 10 to 4 gives a scale
        // of 2.5, so index 1 covers 2.5 to 5: half of pixel 2 and all of pixels 3 and 4.
        double a = srcStart + j * scale, b = srcStart + (j + 1) * scale;
        int k0 = std::max(int(std::floor(a)), 0), k1 = std::min(int(std::ceil(b)), limit);
        for (int k = k0; k < k1; ++k) {
            double w = std::min(b, double(k + 1)) - std::max(a, double(k));
            // Drops slivers that come from floating-point rounding at a pixel edge.
            if (w <= 1e-9)
                continue;
            t.index.push_back(k);
            t.weight.push_back(float(w));
        }
    }
    t.first.push_back(int(t.index.size()));
    return t;
}

Filter AxisFilter(int mode, int srcLen, int dstLen)
{
    // An axis that grows or keeps its size has no pixels to merge, so the stretch mode matters
    // just for shrinking.
    if (srcLen <= dstLen || mode == COLORONCOLOR)
        return Filter::Nearest;
    switch (mode) {
    case HALFTONE:
        return Filter::Average;
    case BLACKONWHITE:
        return Filter::And;
    case WHITEONBLACK:
        return Filter::Or;
    default:
        return Filter::Nearest;
    }
}

struct Span {
    int x0, x1; // destination columns, clipped
    int y0, y1; // destination rows, clipped
};

bool ClipDestination(const BlitRequest& r, int x, int y, int w, int h, Span* s)
{
    s->x0 = std::max(x, 0);
    s->y0 = std::max(y, 0);
    // Summed in 64 bits and then capped at the surface size, so the result fits an int again. An
    // empty intersection returns false.
    s->x1 = std::min<long long>(static_cast<long long>(x) + w, r.dst->width);
    s->y1 = std::min<long long>(static_cast<long long>(y) + h, r.dst->height);
    return s->x0 < s->x1 && s->y0 < s->y1;
}

// Applies the raster operation to one clipped row. A null `srcRow` stands for no source, a null
// `valid` for all pixels valid; `dstRow` is scratch space of at least `count` pixels.
void Combine(const BlitRequest& r, BYTE code, int y, int x0, int count, const Bgrx* srcRow,
             const bool* valid, std::vector<Bgrx>& dstRow)
{
    BYTE* row = r.dst->Row(y);
    // With a validity mask the destination is read even for a plain copy, because WriteSpan writes
    // the full span and the skipped pixels must go back unchanged.
    bool needD = RopUsesDestination(code) || valid != nullptr;
    if (needD)
        r.dst->layout.ReadSpan(row, x0, count, dstRow.data());
    for (int i = 0; i < count; ++i) {
        if (valid != nullptr && !valid[i])
            continue;
        Bgrx s = srcRow ? srcRow[i] : 0;
        dstRow[std::size_t(i)] = ApplyRop(code, r.pattern, s, needD ? dstRow[std::size_t(i)] : 0);
    }
    r.dst->layout.WriteSpan(row, x0, count, dstRow.data());
}

bool SameLayout32(const Surface& a, const Surface& b)
{
    return a.layout.bpp() == 32 && b.layout.bpp() == 32 && !a.layout.hasMasks() && !b.layout.hasMasks();
}

// A source of the same size: clip against both surfaces and combine row by row.
void UnscaledBlit(const BlitRequest& r, BYTE code, int x, int y, int w, int h, int sx, int sy)
{
    const Surface& src = *r.src;
    // Clip the source rectangle and move the destination with it.
    int dx0 = std::max({x, 0, x + (0 - sx)});
    int dy0 = std::max({y, 0, y + (0 - sy)});
    // The third bound is where the source runs out: with x 10, sx 30 and a source 50 wide, drawing
    // stops at column 30. The lower bounds work the same way: x 10 and sx -5 start at column 15,
    // which reads source column 0.
    long long dx1 = std::min<long long>({static_cast<long long>(x) + w, r.dst->width, static_cast<long long>(x) + (src.width - sx)});
    long long dy1 = std::min<long long>({static_cast<long long>(y) + h, r.dst->height, static_cast<long long>(y) + (src.height - sy)});
    if (dx0 >= dx1 || dy0 >= dy1)
        return;
    int count = int(dx1 - dx0);
    std::vector<Bgrx> srcRow(static_cast<std::size_t>(count)), dstRow(static_cast<std::size_t>(count));
    bool sameSurface = src.data == r.dst->data;
    // Overlap within a row does no harm, as the row is read into a buffer before it is written.
    bool upwards = sameSurface && sy < y; // copy from the bottom so no row is read after it is written
    int rows = int(dy1 - dy0);
    for (int n = 0; n < rows; ++n) {
        int dy = upwards ? int(dy1) - 1 - n : dy0 + n;
        int syRow = sy + (dy - y);
        int sxCol = sx + (dx0 - x);
        // Plain copies between equal 32-bit layouts skip the conversion. One shared surface is
        // excluded because memcpy does not allow overlapping ranges.
        if (code == 0xCC && !sameSurface && SameLayout32(src, *r.dst)) {
            std::memcpy(r.dst->Row(dy) + 4 * std::size_t(dx0), src.Row(syRow) + 4 * std::size_t(sxCol), 4 * std::size_t(count));
            continue;
        }
        src.layout.ReadSpan(src.Row(syRow), sxCol, count, srcRow.data());
        Combine(r, code, dy, dx0, count, srcRow.data(), nullptr, dstRow);
    }
}

void ScaledBlit(const BlitRequest& r, BYTE code, int x, int y, int w, int h, bool flipX, bool flipY,
                int sx, int sy, int sw, int sh)
{
    Span s;
    if (!ClipDestination(r, x, y, w, h, &s))
        return;
    const Surface& src = *r.src;
    // Both axes get the same mode, so the two filters differ only when one of them is Nearest.
    Filter fx = AxisFilter(r.stretchMode, sw, w), fy = AxisFilter(r.stretchMode, sh, h);
    // A combining mode applies when either axis shrinks.
    Filter combine = fx != Filter::Nearest ? fx : fy;
    // Taps are built for the clipped range but measured from the unclipped origin, so clipping
    // does not shift or rescale the picture.
    Taps tx = MakeTaps(s.x0 - x, s.x1 - x, w, sx, sw, flipX, fx, src.width);
    Taps ty = MakeTaps(s.y0 - y, s.y1 - y, h, sy, sh, flipY, fy, src.height);
    if (tx.index.empty() || ty.index.empty())
        return;
    // Only the source columns between the lowest and highest tap are read, so `line` is indexed
    // relative to minX.
    int minX = *std::min_element(tx.index.begin(), tx.index.end());
    int maxX = *std::max_element(tx.index.begin(), tx.index.end());
    int count = s.x1 - s.x0;
    std::vector<Bgrx> line(static_cast<std::size_t>(maxX - minX + 1)), out(static_cast<std::size_t>(count)), dstRow(static_cast<std::size_t>(count));
    std::vector<float> acc(std::size_t(count) * 4);
    std::vector<std::uint32_t> bits(static_cast<std::size_t>(count));
    std::unique_ptr<bool[]> valid(new bool[std::size_t(count)]);

    for (int dy = s.y0; dy < s.y1; ++dy) {
        int iy = dy - s.y0;
        int rowTaps = ty.Count(iy);
        std::fill(acc.begin(), acc.end(), 0.0f);
        // And needs all colour bits set as its starting value, or its result would be black
        // throughout; Or needs zero.
        std::fill(bits.begin(), bits.end(), combine == Filter::And ? 0xFFFFFFu : 0u);
        std::fill(valid.get(), valid.get() + count, false);
        for (int k = 0; k < rowTaps; ++k) {
            int ti = ty.first[std::size_t(iy)] + k;
            int syRow = ty.index[std::size_t(ti)];
            float wy = ty.weight[std::size_t(ti)];
            src.layout.ReadSpan(src.Row(syRow), minX, maxX - minX + 1, line.data());
            for (int i = 0; i < count; ++i) {
                int begin = tx.first[std::size_t(i)], end = tx.first[std::size_t(i) + 1];
                for (int t = begin; t < end; ++t) {
                    Bgrx p = line[std::size_t(tx.index[std::size_t(t)] - minX)];
                    valid[std::size_t(i)] = true;
                    switch (combine) {
                    case Filter::Average: {
                        // The product of both weights is the covered area, and a[3] sums those
                        // areas. Dividing by it keeps averages right where taps outside the source
                        // were left out: half a pixel of 200 and a whole one of 50 give 150 / 1.5
                        // = 100.
                        float wgt = wy * tx.weight[std::size_t(t)];
                        float* a = &acc[std::size_t(i) * 4];
                        a[0] += wgt * float(p & 0xFF);
                        a[1] += wgt * float((p >> 8) & 0xFF);
                        a[2] += wgt * float((p >> 16) & 0xFF);
                        a[3] += wgt;
                        break;
                    }
                    case Filter::And:
                        bits[std::size_t(i)] &= p;
                        break;
                    case Filter::Or:
                        bits[std::size_t(i)] |= p;
                        break;
                    // Reached when both axes are Nearest, so there is at most one tap per pixel
                    // and nothing to merge.
                    case Filter::Nearest:
                        bits[std::size_t(i)] = p;
                        break;
                    }
                }
            }
        }
        for (int i = 0; i < count; ++i) {
            // No tap fell inside the source here; Combine skips the pixel as well, so the
            // destination shows through.
            if (!valid[std::size_t(i)])
                continue;
            if (combine == Filter::Average) {
                const float* a = &acc[std::size_t(i) * 4];
                auto ch = [&](int c) { return std::uint32_t(std::lround(std::clamp(a[c] / a[3], 0.0f, 255.0f))); };
                out[std::size_t(i)] = ch(0) | (ch(1) << 8) | (ch(2) << 16);
            } else {
                out[std::size_t(i)] = bits[std::size_t(i)] & 0xFFFFFF;
            }
        }
        Combine(r, code, dy, s.x0, count, out.data(), valid.get(), dstRow);
    }
}

void PatternOnly(const BlitRequest& r, BYTE code, int x, int y, int w, int h)
{
    Span s;
    if (!ClipDestination(r, x, y, w, h, &s))
        return;
    int count = s.x1 - s.x0;
    std::vector<Bgrx> dstRow(static_cast<std::size_t>(count));
    for (int dy = s.y0; dy < s.y1; ++dy)
        Combine(r, code, dy, s.x0, count, nullptr, nullptr, dstRow);
}

} // namespace

// False means the request was refused and callers report an invalid parameter. True also covers
// requests that draw nothing, such as an empty or fully clipped destination.
bool Blit(const BlitRequest& r)
{
    // Coordinates this far out are no drawing anyone asked for; refusing them keeps every sum
    // below within int.
    constexpr int kFar = 1 << 28;
    for (int v : {r.xDst, r.yDst, r.wDst, r.hDst, r.xSrc, r.ySrc, r.wSrc, r.hSrc})
        if (v > kFar || v < -kFar)
            return false;
    BYTE code = RopCode(r.rop);
    bool usesSource = RopUsesSource(code);
    if (usesSource && r.src == nullptr)
        return false;
    if (RopUsesPattern(code) && !r.hasPattern)
        return true; // a hollow brush paints nothing
    int x = r.xDst, y = r.yDst, w = r.wDst, h = r.hDst;
    bool flipX = false, flipY = false;
    // A negative width extends to the left of x: x 100 and width -20 become x 80 and width 20,
    // mirrored. Height is treated alike.
    if (w < 0) {
        x += w;
        w = -w;
        flipX = true;
    }
    if (h < 0) {
        y += h;
        h = -h;
        flipY = true;
    }
    if (w == 0 || h == 0)
        return true;
    if (!usesSource) {
        PatternOnly(r, code, x, y, w, h);
        return true;
    }
    int sx = r.xSrc, sy = r.ySrc, sw = r.wSrc, sh = r.hSrc;
    // Tested after the empty destination case, so a zero source extent fails only when there is
    // something to draw.
    if (sw == 0 || sh == 0)
        return false;
    if (sw < 0) {
        sx += sw;
        sw = -sw;
        // Toggled, not set, so that mirroring both source and destination cancels out and can
        // still take the unscaled path.
        flipX = !flipX;
    }
    if (sh < 0) {
        sy += sh;
        sh = -sh;
        flipY = !flipY;
    }
    if (sw == w && sh == h && !flipX && !flipY) {
        UnscaledBlit(r, code, x, y, w, h, sx, sy);
        return true;
    }
    if (r.src->data == r.dst->data) {
        // Stretching within one surface: read from a snapshot so no source row is read after
        // it was written.
        std::vector<BYTE> copy(r.src->data, r.src->data + r.src->stride * std::size_t(r.src->height));
        // Keeps the source's size, layout and row order but reads from the copied bytes, while
        // r.dst still points at the real surface.
        Surface snapshot = *r.src;
        snapshot.data = copy.data();
        BlitRequest fromCopy = r;
        fromCopy.src = &snapshot;
        ScaledBlit(fromCopy, code, x, y, w, h, flipX, flipY, sx, sy, sw, sh);
        return true;
    }
    ScaledBlit(r, code, x, y, w, h, flipX, flipY, sx, sy, sw, sh);
    return true;
}

} // namespace gdi::detail
