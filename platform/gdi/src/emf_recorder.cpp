// Recording DCs: CreateEnhMetaFile, blits recorded as 32-bit DIBs, CloseEnhMetaFile.
#include "gdi/metafile.h"

#include "handle_table.h"
#include "internal.h"
#include "metafile_format.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace gdi {
namespace detail {

// Records blits made on a metafile DC and turns them into an enhanced metafile on close.
// CreateEnhMetaFileA puts a MetaDc in the handle table, RecordBlt appends one record per blit to
// its body and widens the drawn bounds, and CloseEnhMetaFile hands body, record count, bounds and
// frame to BuildEmf before removing the DC. Source pixels are copied while recording, so later
// changes to the source surface do not reach the metafile.
struct MetaDc : Dc {
    std::string path;
    bool hasFrame = false;
    RECT frame;
    std::u16string description;
    Writer body;
    DWORD records = 0;
    bool drawn = false;
    RECT bounds; // inclusive, device pixels
};

namespace {

MetaDc* FindMetaDc(HDC h) { return HandleTable::Instance().Get<MetaDc>(h, Kind::EnhMetaDc); }

// Takes corners in either order, the far one exclusive, and stores an inclusive box. From x 10, a
// width of 5 covers 10 to 14 and a width of -5 covers 5 to 9.
void Include(MetaDc& dc, long long x0, long long y0, long long x1, long long y1)
{
    auto clampL = [](long long v) { return LONG(std::clamp<long long>(v, INT32_MIN, INT32_MAX)); };
    RECT r{clampL(std::min(x0, x1)), clampL(std::min(y0, y1)), clampL(std::max(x0, x1) - 1), clampL(std::max(y0, y1) - 1)};
    // The first box replaces bounds outright, because bounds holds nothing meaningful until drawn
    // is set.
    if (!dc.drawn) {
        dc.bounds = r;
        dc.drawn = true;
        return;
    }
    dc.bounds.left = std::min(dc.bounds.left, r.left);
    dc.bounds.top = std::min(dc.bounds.top, r.top);
    dc.bounds.right = std::max(dc.bounds.right, r.right);
    dc.bounds.bottom = std::max(dc.bounds.bottom, r.bottom);
}

// The description's text up to its double zero, widened to UTF-16 with its zeros.
std::u16string Description(const char* text)
{
    std::u16string out;
    if (text == nullptr)
        return out;
    for (std::size_t i = 0; i < 4096; ++i) {
        // Going through unsigned char keeps bytes from 0x80 up at U+0080 to U+00FF instead of
        // sign-extending them.
        out.push_back(char16_t(static_cast<unsigned char>(text[i])));
        if (text[i] == '\0' && text[i + 1] == '\0') {
            out.push_back(u'\0');
            break;
        }
    }
    return out;
}

} // namespace

bool RecordBlt(HDC hdc, int x, int y, int w, int h, const Surface* src, int sx, int sy, int sw, int sh, DWORD rop)
{
    MetaDc* dc = FindMetaDc(hdc);
    if (dc == nullptr)
        return false;
    // With each value held within 2^28, sums such as x + w and sx + c cannot overflow an int.
    constexpr int kFar = 1 << 28;
    for (int v : {x, y, w, h, sx, sy, sw, sh})
        if (v > kFar || v < -kFar)
            return Fail(ERROR_INVALID_PARAMETER, false);
    bool stretch = sw != w || sh != h;
    Writer& out = dc->body;
    std::size_t start = out.bytes.size();
    out.U32(stretch ? EMR_STRETCHBLT : EMR_BITBLT);
    out.U32(0); // size, set below
    for (LONG v : {LONG(x), LONG(y), LONG(x + w - 1), LONG(y + h - 1)})
        out.I32(v);
    for (LONG v : {LONG(x), LONG(y), LONG(w), LONG(h)})
        out.I32(v);
    out.U32(rop);
    // Zero, because only the rectangle being read is stored, not the whole source surface.
    out.I32(0); // source position inside the recorded bits
    out.I32(0);
    const float xform[6] = {1, 0, 0, 1, 0, 0};
    out.Raw(xform, sizeof xform);
    out.U32(dc->state.bkColor);
    out.U32(DIB_RGB_COLORS);
    // Bytes before the bitmap header: 84 up to the colour usage, 16 for the four offset and size
    // fields, and 8 more for the source extents of a stretch. Adding or dropping a field above
    // means changing these numbers.
    std::size_t fixed = stretch ? 108 : 100;
    int bw = std::abs(sw), bh = std::abs(sh);
    std::uint64_t bitsSize = src ? std::uint64_t(bw) * std::uint64_t(bh) * 4 : 0;
    if (bitsSize > GetSizeLimits().maxBytes)
        return Fail(ERROR_NOT_ENOUGH_MEMORY, false);
    out.U32(src ? std::uint32_t(fixed) : 0);
    out.U32(src ? 40 : 0);
    out.U32(src ? std::uint32_t(fixed + 40) : 0);
    out.U32(std::uint32_t(bitsSize));
    if (stretch) {
        out.I32(sw);
        out.I32(sh);
    }
    if (src != nullptr) {
        BITMAPINFOHEADER bih;
        bih.biWidth = bw;
        bih.biHeight = bh; // bottom-up
        bih.biBitCount = 32;
        bih.biSizeImage = DWORD(bitsSize);
        out.Raw(&bih, sizeof bih);
        std::vector<Bgrx> row(static_cast<std::size_t>(bw));
        // A positive biHeight means bottom row first, so with sy 5 and bh 2 row 6 is written
        // before row 5. Rows of 32-bit pixels need no padding.
        for (int r = bh - 1; r >= 0; --r) {
            int yy = sy + r;
            for (int c = 0; c < bw; ++c) {
                int xx = sx + c;
                // Pixels outside the source surface are recorded as black, which keeps the data at
                // the size already written.
                bool inside = xx >= 0 && yy >= 0 && xx < src->width && yy < src->height;
                row[std::size_t(c)] = inside ? src->layout.ReadPixel(src->Row(yy), xx) : 0;
            }
            for (Bgrx p : row)
                out.U32(p & 0xFFFFFF);
        }
    }
    // The size covers the whole record, including its type and size fields, and is known only now.
    out.PutU32(start + 4, std::uint32_t(out.bytes.size() - start));
    ++dc->records;
    Include(*dc, x, y, static_cast<long long>(x) + w, static_cast<long long>(y) + h);
    return true;
}

} // namespace detail

using namespace detail;

HDC CreateEnhMetaFileA(HDC reference, const char* path, const RECT* frame, const char* description)
{
    // The reference DC is only checked for validity; zero is accepted.
    if (reference != 0 && FindDc(reference) == nullptr)
        return 0;
    EnsureStockObjects();
    auto dc = std::make_unique<MetaDc>();
    dc->kind = Kind::EnhMetaDc;
    if (path != nullptr) {
        dc->path = path;
        // The file must be creatable now, as the platform creates it at once.
        std::ofstream probe(dc->path, std::ios::binary | std::ios::trunc);
        if (!probe)
            return Fail<HDC>(ERROR_INVALID_PARAMETER, 0);
    }
    if (frame != nullptr) {
        dc->hasFrame = true;
        dc->frame = *frame;
    }
    dc->description = Description(description);
    // Ownership moves to the table here and dc becomes null, so the default objects are selected
    // through the handle.
    HDC h = HandleTable::Instance().Add(Kind::EnhMetaDc, std::move(dc));
    SelectObject(h, StockObject(WHITE_BRUSH));
    SelectObject(h, StockObject(BLACK_PEN));
    SelectObject(h, StockObject(SYSTEM_FONT));
    SelectPalette(h, StockObject(DEFAULT_PALETTE), FALSE);
    return h;
}

HENHMETAFILE CloseEnhMetaFile(HDC hdc)
{
    MetaDc* dc = FindMetaDc(hdc);
    if (dc == nullptr)
        return 0;
    const ScreenMetrics& m = GetScreenMetrics();
    // Being inclusive, a right edge of -1 with a left edge of 0 means an empty box.
    RECT bounds = dc->drawn ? dc->bounds : RECT{0, 0, -1, -1};
    RECT frame = dc->frame;
    if (!dc->hasFrame) {
        // Converts pixels to hundredths of a millimetre: pixel 960 on a screen 1920 pixels and 508
        // mm wide gives 25400.
        auto toFrame = [](long long px, int mm, int res) { return LONG(px * mm * 100 / std::max(res, 1)); };
        frame = RECT{toFrame(bounds.left, m.widthMillimetres, m.widthPixels),
                     toFrame(bounds.top, m.heightMillimetres, m.heightPixels),
                     toFrame(bounds.right, m.widthMillimetres, m.widthPixels),
                     toFrame(bounds.bottom, m.heightMillimetres, m.heightPixels)};
    }
    std::vector<BYTE> bytes = BuildEmf(dc->body.bytes, dc->records, bounds, frame, dc->description, 1);
    // The path is copied and the bytes are built first, since dc must not be used once its handle
    // is removed.
    std::string path = dc->path;
    ReleaseDcState(*dc, hdc);
    HandleTable::Instance().Remove(hdc);
    if (!path.empty()) {
        // Overwrites the empty file left at creation. If writing fails the DC is already gone, so
        // the close cannot be repeated.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())))
            return Fail<HENHMETAFILE>(ERROR_INVALID_PARAMETER, 0);
    }
    return AddEnhMetafile(std::move(bytes));
}

} // namespace gdi
