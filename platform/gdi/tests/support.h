// Test helpers: a fixture that checks every test leaves no GDI object behind, and a memory DC
// with a bitmap selected.
#pragma once

#include "gdi/gdi.h"

#include <gtest/gtest.h>

namespace gditest {

using namespace gdi;

// Compares the count of live GDI objects before and after each test, and supplies drawing surfaces
// and bitmap headers to test with. A derived fixture calls the base SetUp first and the base
// TearDown last, so its own objects are created after the first count and gone before the second.
// Canvas ties a bitmap to a memory DC and releases both together.
class GdiTest : public ::testing::Test {
protected:
    void SetUp() override { liveAtStart_ = LiveObjectCount(); }
    void TearDown() override { EXPECT_EQ(LiveObjectCount(), liveAtStart_) << "GDI objects leaked"; }

private:
    std::size_t liveAtStart_ = 0;
};

// A memory DC holding `bitmap` (owned) until destruction.
class Canvas {
public:
    explicit Canvas(HBITMAP bitmap) : bitmap_(bitmap)
    {
        dc_ = CreateCompatibleDC(0);
        old_ = SelectObject(dc_, bitmap_);
    }
    static Canvas Compatible(int w, int h)
    {
        HDC screen = GetDC(0);
        HBITMAP b = CreateCompatibleBitmap(screen, w, h);
        ReleaseDC(0, screen);
        return Canvas(b);
    }
    // Zeroing the source handles makes its destructor skip both releases, so each handle is freed
    // once.
    Canvas(Canvas&& o) noexcept : dc_(o.dc_), bitmap_(o.bitmap_), old_(o.old_) { o.dc_ = o.bitmap_ = o.old_ = 0; }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    ~Canvas()
    {
        if (dc_ != 0) {
            // GDI does not delete a bitmap that is still selected into a DC, so the original goes
            // back first.
            SelectObject(dc_, old_);
            DeleteDC(dc_);
        }
        if (bitmap_ != 0)
            DeleteObject(bitmap_);
    }
    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    void Fill(COLORREF c) const
    {
        HBRUSH b = CreateSolidBrush(c);
        RECT rc;
        BITMAP bm;
        GetObject(bitmap_, sizeof bm, &bm);
        SetRect(&rc, 0, 0, bm.bmWidth, bm.bmHeight);
        FillRect(dc_, &rc, b);
        DeleteObject(b);
    }

private:
    HDC dc_ = 0;
    HBITMAP bitmap_ = 0;
    HGDIOBJ old_ = 0;
};

// A BITMAPINFO with room for a full colour table.
struct DibInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];

    DibInfo(int w, int h, int bpp, DWORD compression = BI_RGB)
    {
        header.biWidth = w;
        header.biHeight = h;
        header.biBitCount = WORD(bpp);
        header.biCompression = compression;
    }
    BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(this); }
    void SetMasks(DWORD r, DWORD g, DWORD b)
    {
        // For BI_BITFIELDS the three channel masks sit directly after the header, where the colour
        // table otherwise begins.
        DWORD* m = reinterpret_cast<DWORD*>(colors);
        m[0] = r;
        m[1] = g;
        m[2] = b;
    }
};

} // namespace gditest
