// The metafile module: measuring an EMF in pixels and playing it into a bitmap.
#include "modMetafile.h"

#include "modMetafile_Support.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

namespace modMetafile {

using namespace detail;

namespace {

// Measures an EMF in pixels and draws metafiles into new bitmaps. MF_ConvertMetafileToBmp opens a
// file as an EMF, measures it, settles each side of the size and hands over to MF_ConvertEmfToBmp,
// which can also be called alone and then measures for itself when a side is missing. The
// procedures pass their own three error outputs down to the one they call, so a failure deep
// inside reaches the caller with its original number, source and text. GDI objects sit in owners,
// so an early return releases them.
bool isDeviceContext(gdi::HDC hDC)
{
    const gdi::DWORD type = gdi::GetObjectType(hDC);
    return type == gdi::OBJ_DC || type == gdi::OBJ_MEMDC || type == gdi::OBJ_ENHMETADC;
}

// Only the upper end is limited, because callers pass absolute values: 3,000,000,000 becomes
// 2,147,483,647.
int32_t capped(int64_t value)
{
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

// True when a bitmap of this size fits the layer's size caps.
bool bitmapSizeAllowed(int32_t width, int32_t height)
{
    // Counts 4 bytes a pixel in 64 bits, so 1000 x 1000 needs 4,000,000. Both sides must be
    // positive here, since a negative one would turn into a huge unsigned number.
    const gdi::SizeLimits &limits = gdi::GetSizeLimits();
    return width <= limits.maxSide && height <= limits.maxSide &&
           uint64_t(width) * uint64_t(height) * 4 <= limits.maxBytes;
}

} // namespace

bool MF_GetEmfDimentions(gdi::HENHMETAFILE hEMF, gdi::HDC hDC, int32_t &Return_Width, int32_t &Return_Height,
                         int32_t &Return_ErrNum, std::string &Return_ErrSrc, std::string &Return_ErrDesc)
{
    constexpr const char *kName = "MF_GetEmfDimentions";
    // This also zeroes the layer's last error, so a later apiFault can't report one left over from
    // before the call.
    Outputs out(Return_ErrNum, Return_ErrSrc, Return_ErrDesc);
    Return_Width = 0;
    Return_Height = 0;
    if (hEMF == 0)
        return out.fail(kName, ownFault("No EMF handle specified"));
    if (gdi::GetObjectType(hEMF) != gdi::OBJ_ENHMETAFILE)
        return out.fail(kName, ownFault("Invalid EMF handle specified"));
    if (hDC != 0 && !isDeviceContext(hDC))
        return out.fail(kName, ownFault("Invalid Device Context (DC) specified"));
    gdi::ENHMETAHEADER header;
    if (gdi::GetEnhMetaFileHeader(hEMF, sizeof header, &header) == 0)
        return out.fail(kName, apiFault("GetEnhMetaFileHeader", "Failed to get the header information for the specified EMF"));
    // Stays empty when the caller gave a DC, so only a DC fetched here is released on return.
    std::optional<DesktopDc> desktop;
    if (hDC == 0) {
        desktop.emplace();
        hDC = desktop->get();
        if (hDC == 0)
            return out.fail(kName, apiFault("GetDC", "Failed to get the DC of the desktop window"));
    }
    const double pixelsX = gdi::GetDeviceCaps(hDC, gdi::HORZRES), millimetresX = gdi::GetDeviceCaps(hDC, gdi::HORZSIZE);
    const double pixelsY = gdi::GetDeviceCaps(hDC, gdi::VERTRES), millimetresY = gdi::GetDeviceCaps(hDC, gdi::VERTSIZE);
    if (millimetresX == 0 || millimetresY == 0)
        return out.fail(kName, runtimeFault(11, "Division by zero"));
    // Frame coordinates (0.01 mm) to pixels, in 64 bits so that no frame overflows.
    auto x = [&](int32_t c) { return roundHalfEven(double(c) * pixelsX / (millimetresX * 100)); };
    // Each edge is rounded before the subtraction, so the size can depend on where the frame lies.
    // With 1920 pixels over 480 mm a unit is 0.04 pixel: edges 10 and 40 give 0 and 2, hence 2
    // pixels, though 30 units alone would round to 1.
    auto y = [&](int32_t c) { return roundHalfEven(double(c) * pixelsY / (millimetresY * 100)); };
    const gdi::RECT &frame = header.rclFrame;
    // The absolute value lets a frame with swapped edges still give a positive size.
    Return_Width = capped(std::llabs(x(frame.left) - x(frame.right)));
    Return_Height = capped(std::llabs(y(frame.top) - y(frame.bottom)));
    return true;
}

bool MF_ConvertEmfToBmp(gdi::HENHMETAFILE hEMF, gdi::HBITMAP &Return_BMP, int32_t BackColor, int32_t Width,
                        int32_t Height, int32_t &Return_ErrNum, std::string &Return_ErrSrc,
                        std::string &Return_ErrDesc)
{
    constexpr const char *kName = "MF_ConvertEmfToBmp";
    Outputs out(Return_ErrNum, Return_ErrSrc, Return_ErrDesc);
    Return_BMP = 0;
    if (hEMF == 0)
        return out.fail(kName, ownFault("No EMF handle specified to convert"));
    if (gdi::GetObjectType(hEMF) != gdi::OBJ_ENHMETAFILE)
        return out.fail(kName, ownFault("Invalid EMF handle specified to convert"));
    // Only the missing side is filled in, without keeping the proportions: 200 x 0 for a 400 x 300
    // picture becomes 200 x 300.
    if (Width < 1 || Height < 1) {
        int32_t ownWidth = 0, ownHeight = 0;
        if (!MF_GetEmfDimentions(hEMF, 0, ownWidth, ownHeight, out.number(), out.source(), out.description()))
            return false;
        if (Width < 1)
            Width = ownWidth;
        if (Height < 1)
            Height = ownHeight;
    }
    // An empty frame measures 0 pixels, so the size is raised to at least 1 x 1.
    Width = std::max(Width, 1);
    Height = std::max(Height, 1);

    DesktopDc desktop;
    if (desktop.get() == 0)
        return out.fail(kName, apiFault("GetDC", "Failed to get a handle to the desktop's Device Context (DC)"));
    MemoryDc memory(desktop.get());
    if (memory.get() == 0)
        return out.fail(kName, apiFault("CreateCompatibleDC", "Failed to create a Device Context (DC) to work with"));
    // A size beyond the layer's caps is refused here, before any memory is asked for.
    if (!bitmapSizeAllowed(Width, Height))
        return out.fail(kName, Fault{-1, "CreateCompatibleBitmap", "Failed to create a BITMAP to work with"});
    // Made compatible with the desktop DC, not the memory DC: a new memory DC holds a monochrome
    // bitmap, and a bitmap modelled on it would be monochrome too.
    OwnedObject bitmap(gdi::CreateCompatibleBitmap(desktop.get(), Width, Height));
    if (bitmap.get() == 0)
        return out.fail(kName, apiFault("CreateCompatibleBitmap", "Failed to create a BITMAP to work with"));
    // The bitmap is in the memory DC only while the picture is played, so that it can be
    // handed out or deleted afterwards.
    memory.select(bitmap.get());
    const gdi::RECT area{0, 0, Width, Height};
    gdi::COLORREF back = 0;
    // Translation turns system colour numbers into plain RGB. A colour that can't be translated
    // skips the fill, as -1 does, and raises no error.
    if (BackColor != -1 && gdi::OleTranslateColor(static_cast<gdi::OLE_COLOR>(BackColor), 0, &back) == gdi::S_OK) {
        OwnedObject brush(gdi::CreateSolidBrush(back));
        gdi::FillRect(memory.get(), &area, brush.get());
    }
    // The picture is stretched to fill the whole area, whatever its own proportions.
    const bool played = gdi::PlayEnhMetaFile(memory.get(), hEMF, &area);
    // The fault is taken before restore(), whose GDI call could change the last error it reads.
    const Fault playFault = played ? Fault{} : apiFault("PlayEnhMetaFile", "Failed to render the EMF to the specified Device Context (DC)");
    memory.restore();
    if (!played)
        return out.fail(kName, playFault);
    // Releasing gives the bitmap to the caller; otherwise its owner would delete it on return.
    Return_BMP = bitmap.release();
    return true;
}

bool MF_ConvertMetafileToBmp(const std::string &strFilePath, gdi::HBITMAP &Return_BMP, int32_t BackColor,
                             int32_t Width, int32_t Height, int32_t DefaultWidth, int32_t DefaultHeight,
                             int32_t &Return_Format, int32_t &Return_ErrNum, std::string &Return_ErrSrc,
                             std::string &Return_ErrDesc)
{
    Outputs out(Return_ErrNum, Return_ErrSrc, Return_ErrDesc);
    Return_BMP = 0;
    // Once the file is open, the format found stays in this output even if measuring or drawing
    // fails afterwards.
    Return_Format = MF_NONE;
    gdi::HENHMETAFILE opened = 0;
    if (!MF_OpenMetafile(strFilePath, opened, Return_Format, out.number(), out.source(), out.description()))
        return false;
    OwnedEmf emf(opened);
    int32_t w = 0, h = 0;
    if (!MF_GetEmfDimentions(emf.get(), 0, w, h, out.number(), out.source(), out.description()))
        return false;
    // Plain Windows metafiles have no size of their own worth keeping: the default stands in.
    const bool plain = Return_Format == MF_WMF;
    // The order is the given size, then the default for plain WMF files, then the picture's own
    // size. With nothing given, a default of 800 and an own size of 50, a plain WMF gets 800 and
    // an EMF 50.
    auto pick = [plain](int32_t given, int32_t fallback, int32_t own) {
        if (given > 0)
            return given;
        if (plain && fallback > 0)
            return fallback;
        return std::max(own, 1);
    };
    w = pick(Width, DefaultWidth, w);
    h = pick(Height, DefaultHeight, h);
    // Both sides are at least 1 by now, so the EMF isn't measured a second time.
    return MF_ConvertEmfToBmp(emf.get(), Return_BMP, BackColor, w, h, out.number(), out.source(), out.description());
}

} // namespace modMetafile
