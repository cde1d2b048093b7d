// The screen: fixed, configurable metrics and one surface that window DCs of the desktop draw on.
#include "internal.h"
#include "handle_table.h"

#include "gdi/pixel_budget.h"

#include <algorithm>

namespace gdi {
namespace {

ScreenMetrics& Metrics()
{
    static ScreenMetrics metrics;
    return metrics;
}

SizeLimits StartingLimits()
{
    SizeLimits limits;
    // The byte limit is raised, where needed, to hold a picture of the full pixel budget at 4
    // bytes a pixel; a larger default stays.
    limits.maxBytes = std::max(limits.maxBytes, PixelBudgetBytes());
    return limits;
}

SizeLimits& Limits()
{
    static SizeLimits limits = StartingLimits();
    return limits;
}

HBITMAP& ScreenSurfaceHandle()
{
    static HBITMAP handle = 0;
    return handle;
}

} // namespace

const ScreenMetrics& GetScreenMetrics() { return Metrics(); }

void SetScreenMetrics(const ScreenMetrics& metrics)
{
    Metrics() = metrics;
    // An existing screen bitmap is refilled in place, so its handle stays the same while its size
    // and pixels change. What was drawn on it is lost.
    if (detail::Bitmap* screen = detail::FindBitmap(ScreenSurfaceHandle())) {
        auto fresh = detail::NewCompatibleBitmap(metrics.widthPixels, metrics.heightPixels);
        if (fresh) {
            screen->pixels = std::move(fresh->pixels);
            screen->surface = fresh->surface;
            // The surface must point at the storage the screen bitmap now owns, so this follows
            // the move of the pixels.
            screen->surface.data = screen->pixels.data();
        }
    }
}

const SizeLimits& GetSizeLimits() { return Limits(); }
void SetSizeLimits(const SizeLimits& limits) { Limits() = limits; }

namespace detail {

HBITMAP ScreenSurface()
{
    HBITMAP& h = ScreenSurfaceHandle();
    // Made on first use. If that fails the handle stays 0, and the next call tries again.
    if (h == 0) {
        EnsureStockObjects();
        auto bmp = NewCompatibleBitmap(Metrics().widthPixels, Metrics().heightPixels);
        if (bmp)
            h = HandleTable::Instance().Add(Kind::Bitmap, std::move(bmp), true);
    }
    return h;
}

} // namespace detail
} // namespace gdi
