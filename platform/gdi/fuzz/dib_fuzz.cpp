// Fuzzes the DIB readers and the blit engine: a header, a colour table and pixel bytes from the
// input, drawn with input-chosen rectangles, raster operations and stretch modes.
#include "gdi/gdi.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace gdi;

namespace {

// Hands out the input byte by byte. Past the end it gives zeros, so a short input still runs
// through each step.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;

    std::uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    int Small() { return int(std::int8_t(Byte())); } // -128..127
};

// The picks below use % 15, the number of entries here; change both together.
const DWORD kRops[] = {SRCCOPY,   SRCPAINT,  SRCAND,    SRCINVERT, SRCERASE, NOTSRCCOPY, NOTSRCERASE, MERGECOPY,
                       MERGEPAINT, PATCOPY,  PATPAINT,  PATINVERT, DSTINVERT, BLACKNESS, WHITENESS};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (data == nullptr || size < sizeof(BITMAPINFOHEADER))
        return 0;
    // Baseline for the leak check at the end.
    std::size_t liveBefore = LiveObjectCount();
    // Header and table in one buffer with room for 256 colours (GetDIBits writes them).
    std::vector<std::uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4, 0);
    std::memcpy(info.data(), data, sizeof(BITMAPINFOHEADER));
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    h->biSize = sizeof(BITMAPINFOHEADER);
    // The remainder keeps the sign, so sizes run from -47 to 47 and negative heights still occur:
    // -50 becomes -2.
    h->biWidth %= 48;
    h->biHeight %= 48;
    Reader in{data + sizeof(BITMAPINFOHEADER), size - sizeof(BITMAPINFOHEADER)};
    // At most 64 input bytes, 16 colours, go into the table; what is left drives the pixels and
    // the drawing.
    for (std::size_t i = sizeof(BITMAPINFOHEADER); i < info.size() && in.pos < 64; ++i)
        info[i] = in.Byte();

    // The pixel bytes the header describes, as the platform's callers must supply them.
    std::uint64_t w = std::uint64_t(std::llabs(h->biWidth)), rows = std::uint64_t(std::llabs(h->biHeight));
    // Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, which round up to 4 words, or
    // 16 bytes.
    std::uint64_t stride = ((w * h->biBitCount + 31) / 32) * 4;
    // The extra byte keeps the buffer non-empty when width or height is 0.
    std::vector<std::uint8_t> bits(std::size_t(stride * rows) + 1);
    // Mixing in the index gives varied pixels even after the input has run out and Byte returns 0.
    for (std::size_t i = 0; i < bits.size(); ++i)
        bits[i] = std::uint8_t(in.Byte() ^ i);

    const BITMAPINFO* bi = reinterpret_cast<const BITMAPINFO*>(info.data());
    HDC screen = GetDC(0);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, 32, 32);
    HGDIOBJ old = SelectObject(dc, canvas);
    HBRUSH brush = CreateSolidBrush(RGB(in.Byte(), in.Byte(), in.Byte()));
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    SetStretchBltMode(dc, 1 + in.Byte() % 4);

    int c[8];
    for (int& v : c)
        v = in.Small();
    DWORD rop = kRops[in.Byte() % 15];
    StretchDIBits(dc, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], bits.data(), bi, DIB_RGB_COLORS, rop);

    HBITMAP ddb = CreateDIBitmap(screen, &bi->bmiHeader, CBM_INIT, bits.data(), bi, DIB_RGB_COLORS);
    void* sectionBits = nullptr;
    HBITMAP section = CreateDIBSection(screen, bi, DIB_RGB_COLORS, &sectionBits, 0, 0);
    // A header may be refused, and then there is no section to draw with.
    if (section != 0) {
        HDC src = CreateCompatibleDC(screen);
        HGDIOBJ oldSrc = SelectObject(src, section);
        for (int& v : c)
            v = in.Small();
        StretchBlt(dc, c[0], c[1], c[2], c[3], src, c[4], c[5], c[6], c[7], kRops[in.Byte() % 15]);
        // Draws the other way with x and y swapped, so the section serves as target as well as
        // source.
        StretchBlt(src, c[1], c[0], c[3], c[2], dc, c[5], c[4], c[7], c[6], SRCCOPY);
        SetPixel(src, c[0], c[1], RGB(c[2], c[3], c[4]));
        GetPixel(src, c[5], c[6]);
        // The section must leave the DC before it is copied and deleted.
        SelectObject(src, oldSrc);
        DeleteDC(src);
        HANDLE copy = CopyImage(section, IMAGE_BITMAP, std::abs(c[0]) % 40, std::abs(c[1]) % 40, in.Byte() & 1);
        DeleteObject(copy);
    }
    // Read the canvas back in the fuzzed layout.
    if (stride * rows < (1u << 20)) {
        std::vector<std::uint8_t> out(std::size_t(stride * rows) + 4);
        GetDIBits(screen, canvas, 0, UINT(rows), out.data(), reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
    }

    DeleteObject(ddb);
    DeleteObject(section);
    // The old brush and bitmap go back in first, since GDI objects should not be deleted while
    // selected into a DC.
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
    SelectObject(dc, old);
    DeleteObject(canvas);
    DeleteDC(dc);
    ReleaseDC(0, screen);
    // Aborting makes the fuzzer report the input that left an object behind.
    if (LiveObjectCount() != liveBefore)
        std::abort(); // a leaked object
    return 0;
}
