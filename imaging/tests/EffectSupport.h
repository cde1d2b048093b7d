// GDI bitmaps of given pixels for the tests of the pixel effects and the text procedures, and a
// fixture that finds GDI objects left behind.
#pragma once

#include "gdi/gdi.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace fxtest {

// Pixels of a width x height bitmap, row by row from the top.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<gdi::COLORREF> colours;
    gdi::COLORREF at(int x, int y) const { return colours[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// A new screen-compatible bitmap holding the pixels.
inline gdi::HBITMAP makeBitmap(const Pixels &p)
{
    const gdi::HDC screen = gdi::GetDC(0);
    const gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(screen, p.width, p.height);
    const gdi::HDC dc = gdi::CreateCompatibleDC(screen);
    gdi::ReleaseDC(0, screen);
    const gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            gdi::SetPixel(dc, x, y, p.at(x, y));
    gdi::SelectObject(dc, old);
    gdi::DeleteDC(dc);
    return bitmap;
}

inline Pixels uniform(int width, int height, gdi::COLORREF c)
{
    return Pixels{width, height, std::vector<gdi::COLORREF>(std::size_t(width) * std::size_t(height), c)};
}

// The pixels of any bitmap, read through a DC.
inline Pixels readBitmap(gdi::HBITMAP bitmap)
{
    gdi::BITMAP bm{};
    gdi::GetObject(bitmap, sizeof bm, &bm);
    Pixels p{bm.bmWidth, bm.bmHeight, {}};
    const gdi::HDC dc = gdi::CreateCompatibleDC(0);
    const gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.colours.push_back(gdi::GetPixel(dc, x, y));
    gdi::SelectObject(dc, old);
    gdi::DeleteDC(dc);
    return p;
}

class GdiLeakTest : public ::testing::Test {
protected:
    void SetUp() override { live_ = gdi::LiveObjectCount(); }
    void TearDown() override { EXPECT_EQ(gdi::LiveObjectCount(), live_) << "GDI objects left behind"; }

private:
    std::size_t live_ = 0;
};

} // namespace fxtest
