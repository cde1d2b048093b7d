// Scope guards for the GDI objects the image library borrows: the screen DC, and a memory DC
// with one bitmap selected into it.
#pragma once

#include "gdi/gdi.h"

namespace veldora_gdi {

// The screen DC for the length of a scope.
class ScreenDC {
public:
    ScreenDC() : dc_(gdi::GetDC(0)) {}
    ~ScreenDC()
    {
        if (dc_ != 0)
            gdi::ReleaseDC(0, dc_);
    }
    ScreenDC(const ScreenDC &) = delete;
    ScreenDC &operator=(const ScreenDC &) = delete;
    gdi::HDC get() const { return dc_; }

private:
    gdi::HDC dc_ = 0;
};

// A memory DC compatible with `reference` (the screen when 0) with a bitmap selected into it;
// the previous bitmap goes back and the DC is deleted at the end of the scope. The bitmap stays
// the caller's.
class SelectedDC {
public:
    SelectedDC(gdi::HDC reference, gdi::HBITMAP bitmap)
    {
        if (reference == 0) {
            ScreenDC screen;
            dc_ = screen.get() != 0 ? gdi::CreateCompatibleDC(screen.get()) : 0;
        } else {
            dc_ = gdi::CreateCompatibleDC(reference);
        }
        if (dc_ != 0 && bitmap != 0)
            previous_ = gdi::SelectObject(dc_, bitmap);
    }
    ~SelectedDC()
    {
        if (previous_ != 0)
            gdi::SelectObject(dc_, previous_);
        if (dc_ != 0)
            gdi::DeleteDC(dc_);
    }
    SelectedDC(const SelectedDC &) = delete;
    SelectedDC &operator=(const SelectedDC &) = delete;
    gdi::HDC get() const { return dc_; }
    bool ready() const { return dc_ != 0 && previous_ != 0; }

private:
    gdi::HDC dc_ = 0;
    gdi::HGDIOBJ previous_ = 0;
};

} // namespace veldora_gdi
