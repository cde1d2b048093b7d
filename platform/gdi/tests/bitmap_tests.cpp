// Bitmaps: every DIB layout, conversions between DIBs and compatible bitmaps, pixels, copies
// and icons.
#include "support.h"

#include <cstring>
#include <random>
#include <vector>

namespace gditest {
namespace {

using BitmapTest = GdiTest;

// Checks that colours put into a bitmap come back the same through pixel calls, stored bytes,
// blits, DIB conversions and copies, and that bad arguments give the documented failure values.
// kLayouts lists pixel formats, and MakeInfo turns one into a bitmap header with its masks and a
// palette built from kColours, so a test can predict the index a colour is stored under. Tests
// that draw do so through a device context, then compare with values worked out by hand or with
// the source image. Each test makes its own bitmaps and depends on no other.
struct Layout {
    const char* name;
    int bpp;
    DWORD compression;
    DWORD masks[3];
    bool topDown;
};

// Other tests pick entries by index, so inserting or reordering changes what they check. Masks are
// in the order red, green, blue and are used only with BI_BITFIELDS. The last entry has red in the
// low byte, the reverse of plain 32 bpp.
const Layout kLayouts[] = {
    {"1 bpp", 1, BI_RGB, {}, false},
    {"4 bpp", 4, BI_RGB, {}, false},
    {"8 bpp", 8, BI_RGB, {}, false},
    {"8 bpp top-down", 8, BI_RGB, {}, true},
    {"16 bpp 555", 16, BI_RGB, {}, false},
    {"16 bpp 565", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, false},
    {"24 bpp", 24, BI_RGB, {}, false},
    {"24 bpp top-down", 24, BI_RGB, {}, true},
    {"32 bpp", 32, BI_RGB, {}, false},
    {"32 bpp bit fields", 32, BI_BITFIELDS, {0x000000FF, 0x0000FF00, 0x00FF0000}, false},
};

// Colours every layout holds exactly: palettes get these entries, the 5-bit channels take
// multiples of 255/31 only through their ends.
const COLORREF kColours[] = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 255, 0),
                             RGB(0, 0, 255), RGB(255, 255, 0), RGB(0, 255, 255), RGB(255, 0, 255)};

DibInfo MakeInfo(const Layout& l, int w, int h)
{
    // A negative height marks the rows as stored top first.
    DibInfo bi(w, l.topDown ? -h : h, l.bpp, l.compression);
    if (l.compression == BI_BITFIELDS)
        bi.SetMasks(l.masks[0], l.masks[1], l.masks[2]);
    if (l.bpp <= 8) {
        // The whole table is filled, so the eight colours repeat: at 8 bpp entry 10 is red like
        // entry 2. The stored bytes expected further down count on the lower index being chosen.
        int n = 1 << l.bpp;
        for (int i = 0; i < n; ++i) {
            COLORREF c = kColours[i % 8];
            bi.colors[i] = RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
        }
    }
    return bi;
}

TEST_F(BitmapTest, EveryDibLayoutRoundTripsThroughPixelsAndConversions)
{
    // A width of 5 leaves rows that need padding at 1, 4, 8, 16 and 24 bpp, so a wrong row step
    // shows: at 24 bpp 15 bytes are padded to 16.
    const int w = 5, h = 3;
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.name);
        DibInfo bi = MakeInfo(l, w, h);
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(0, bi.info(), DIB_RGB_COLORS, &bits, 0, 0);
        ASSERT_NE(dib, 0u);
        ASSERT_NE(bits, nullptr);
        // The 1 bpp palette holds only black and white, the first two colours.
        int colours = l.bpp == 1 ? 2 : 8;
        {
            Canvas c(dib);
            // Using x + y gives neighbours in both directions different colours. SetPixel returns
            // the colour really stored, so equality also shows that nothing was rounded.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    EXPECT_EQ(SetPixel(c.dc(), x, y, kColours[(x + y) % colours]), kColours[(x + y) % colours]);
            // Reading starts only after all writes are done, which reveals a write that spoiled a
            // neighbour sharing its byte.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    EXPECT_EQ(GetPixel(c.dc(), x, y), kColours[(x + y) % colours]) << x << "," << y;

            // GetDIBits to 32 bits gives the same colours, bottom-up.
            DibInfo out(w, h, 32);
            // At 32 bpp a row is a whole number of 32-bit units, so the buffer needs no padding.
            std::vector<std::uint32_t> px(std::size_t(w * h));
            HDC screen = GetDC(0);
            EXPECT_EQ(GetDIBits(screen, dib, 0, h, px.data(), out.info(), DIB_RGB_COLORS), h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    COLORREF c32 = kColours[(x + y) % colours];
                    // Blue is in the low byte here, whereas a COLORREF has red there: RGB(255, 0,
                    // 0) becomes 0xFF0000.
                    std::uint32_t bgrx = GetBValue(c32) | (GetGValue(c32) << 8) | (GetRValue(c32) << 16);
                    // Rows arrive bottom first, so the top row starts at index (3 - 1) * 5 = 10.
                    // The mask leaves out the fourth byte, which carries no colour.
                    EXPECT_EQ(px[std::size_t((h - 1 - y) * w + x)] & 0xFFFFFF, bgrx);
                }

            // CreateDIBitmap from the section's own bits gives a compatible bitmap of the same pixels.
            HBITMAP ddb = CreateDIBitmap(screen, &bi.header, CBM_INIT, bits, bi.info(), DIB_RGB_COLORS);
            ReleaseDC(0, screen);
            ASSERT_NE(ddb, 0u);
            BITMAP bm;
            GetObject(ddb, sizeof bm, &bm);
            // A compatible bitmap has 32 bpp whatever the source had, and unlike a DIB section it
            // exposes no pointer to its pixels.
            EXPECT_EQ(bm.bmBitsPixel, 32);
            EXPECT_EQ(bm.bmBits, nullptr);
            Canvas d(ddb);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    EXPECT_EQ(GetPixel(d.dc(), x, y), kColours[(x + y) % colours]);
        }
    }
}

TEST_F(BitmapTest, StoredBitsFollowTheDeclaredLayout)
{
    struct Case {
        Layout layout;
        COLORREF colour; // set at (0, 0), the top-left pixel
        std::size_t offset; // of the byte that holds it: bottom-up layouts keep the top row last
        // Only the first `bytes` entries are compared. 16-bit pixels are stored low byte first, so
        // 555 red, 0x7C00, reads 0x00, 0x7C.
        BYTE expected[2];
        int bytes;
    };
    // Palettes follow kColours: index 1 white, 2 red.
    const Case cases[] = {
        {kLayouts[0], RGB(255, 255, 255), 4, {0x80}, 1},            // 1 bpp: leftmost pixel is the high bit
        {kLayouts[1], RGB(255, 0, 0), 4, {0x20}, 1},                // 4 bpp: high nibble first
        {kLayouts[3], RGB(255, 0, 0), 0, {0x02}, 1},                // 8 bpp top-down: first row first
        {kLayouts[4], RGB(255, 0, 0), 4, {0x00, 0x7C}, 2},          // 555 red
        {kLayouts[5], RGB(255, 0, 0), 4, {0x00, 0xF8}, 2},          // 565 red
        {kLayouts[6], RGB(1, 2, 3), 8, {0x03, 0x02}, 2},            // 24 bpp: blue, green, red
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout.name);
        // In a 2 x 2 image two pixels take at most 4 bytes up to 16 bpp, so the top row of a
        // bottom-up layout starts at offset 4. At 24 bpp the 6 bytes are padded to 8, and it
        // starts at 8.
        DibInfo bi = MakeInfo(c.layout, 2, 2);
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(0, bi.info(), DIB_RGB_COLORS, &bits, 0, 0);
        ASSERT_NE(dib, 0u);
        DIBSECTION ds;
        ASSERT_EQ(GetObject(dib, sizeof ds, &ds), int(sizeof ds));
        // The description must point to the same memory that CreateDIBSection handed out.
        EXPECT_EQ(ds.dsBm.bmBits, bits);
        EXPECT_EQ(ds.dsBm.bmWidthBytes % 4, 0);
        EXPECT_EQ(ds.dsBmih.biBitCount, c.layout.bpp);
        // The factor 2 is the height in rows.
        EXPECT_EQ(std::size_t(ds.dsBmih.biSizeImage), std::size_t(ds.dsBm.bmWidthBytes) * 2);
        {
            Canvas cv(dib);
            // The expected 0x80 and 0x20 hold only if the other pixel in the byte still has index
            // 0, so this also covers the initial contents.
            SetPixel(cv.dc(), 0, 0, c.colour);
            const BYTE* b = static_cast<const BYTE*>(bits);
            for (int i = 0; i < c.bytes; ++i)
                EXPECT_EQ(b[c.offset + std::size_t(i)], c.expected[i]) << i;
        }
    }
}

TEST_F(BitmapTest, RandomImageSurvivesCompatibleAndDibConversions)
{
    const int w = 37, h = 23;
    // A fixed seed gives the same image on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    // 37 pixels take 111 bytes, rounded up to 112, which leaves one padding byte in each row.
    int stride = (w * 3 + 3) & ~3;
    std::vector<BYTE> bits(std::size_t(stride * h));
    for (BYTE& b : bits)
        b = BYTE(rng());
    DibInfo bi(w, h, 24);
    HDC screen = GetDC(0);
    HDC from = CreateCompatibleDC(screen);
    HDC to = CreateCompatibleDC(screen);
    // Image rows -> compatible bitmap.
    HBITMAP ddb = CreateDIBitmap(screen, &bi.header, CBM_INIT, bits.data(), bi.info(), DIB_RGB_COLORS);
    ASSERT_NE(ddb, 0u);
    // Compatible bitmap -> 24-bit DIB section, by a blit.
    void* dibBits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, bi.info(), DIB_RGB_COLORS, &dibBits, 0, 0);
    // The bitmaps selected at first are remembered so that they can be put back before the
    // deletes.
    HGDIOBJ oldFrom = SelectObject(from, ddb);
    HGDIOBJ oldTo = SelectObject(to, dib);
    ASSERT_TRUE(BitBlt(to, 0, 0, w, h, from, 0, 0, SRCCOPY));
    // Compares 111 of the 112 bytes: the padding byte was filled at random too and need not
    // survive.
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(std::memcmp(static_cast<BYTE*>(dibBits) + y * stride, &bits[std::size_t(y * stride)], std::size_t(w * 3)), 0);
    // DIB section -> a new compatible bitmap -> 24-bit rows again.
    HBITMAP back = CreateCompatibleBitmap(screen, w, h);
    SelectObject(from, dib);
    SelectObject(to, back);
    ASSERT_TRUE(BitBlt(to, 0, 0, w, h, from, 0, 0, SRCCOPY));
    // Takes the test's bitmaps out of both device contexts, since the deletes at the end are
    // expected to succeed.
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DibInfo out(w, h, 24);
    std::vector<BYTE> round(bits.size());
    ASSERT_EQ(GetDIBits(screen, back, 0, h, round.data(), out.info(), DIB_RGB_COLORS), h);
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(std::memcmp(&round[std::size_t(y * stride)], &bits[std::size_t(y * stride)], std::size_t(w * 3)), 0)
            << "row " << y;
    for (HGDIOBJ o : {HGDIOBJ(ddb), HGDIOBJ(dib), HGDIOBJ(back)})
        EXPECT_TRUE(DeleteObject(o));
    DeleteDC(from);
    DeleteDC(to);
    ReleaseDC(0, screen);
}

TEST_F(BitmapTest, GetDibitsDescribesAndFillsIndexedTables)
{
    HDC screen = GetDC(0);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 10, 4);
    // A bit count of 0 and no buffer ask GetDIBits only to describe the bitmap in the header.
    DibInfo query(0, 0, 0);
    EXPECT_EQ(GetDIBits(screen, bmp, 0, 0, nullptr, query.info(), DIB_RGB_COLORS), 4);
    EXPECT_EQ(query.header.biWidth, 10);
    EXPECT_EQ(query.header.biHeight, 4);
    EXPECT_EQ(query.header.biBitCount, 32);
    // 10 pixels of 4 bytes in 4 rows.
    EXPECT_EQ(query.header.biSizeImage, 160u);

    {
        Canvas c(bmp);
        c.Fill(RGB(255, 255, 255));
        SetPixel(c.dc(), 0, 3, RGB(0, 0, 0)); // bottom-left
        DibInfo mono(10, 4, 1);
        // 10 pixels at 1 bpp take 2 bytes, padded to 4, so four rows need 16. The 0xAA filling
        // differs from both expected bytes, so a row left unwritten would show.
        std::vector<BYTE> rows(16, 0xAA);
        ASSERT_EQ(GetDIBits(screen, c.bitmap(), 0, 4, rows.data(), mono.info(), DIB_RGB_COLORS), 4);
        // The colour table is output here: index 0 is black and 1 is white, which the bit patterns
        // below depend on.
        EXPECT_EQ(mono.colors[0].rgbRed, 0);
        EXPECT_EQ(mono.colors[1].rgbRed, 255);
        // 0x7F is 0111 1111, and the leftmost pixel is the high bit.
        EXPECT_EQ(rows[0], 0x7F); // first stored row is the bottom one: pixel 0 black
        EXPECT_EQ(rows[4], 0xFF);
        // Scan lines from the middle: start 3 is the top row.
        EXPECT_EQ(GetDIBits(screen, c.bitmap(), 3, 10, rows.data(), mono.info(), DIB_RGB_COLORS), 1);
        // Start 4 is past the last of the four rows, so nothing is copied; the 10 rows asked for
        // above were cut to the single one left.
        EXPECT_EQ(GetDIBits(screen, c.bitmap(), 4, 1, rows.data(), mono.info(), DIB_RGB_COLORS), 0);
        // 0x999 serves as a handle that belongs to no device context.
        EXPECT_EQ(GetDIBits(0x999, c.bitmap(), 0, 1, rows.data(), mono.info(), DIB_RGB_COLORS), 0);
    }
    ReleaseDC(0, screen);
}

TEST_F(BitmapTest, PixelsOutsideTheSurfaceAreInvalid)
{
    Canvas c = Canvas::Compatible(3, 2);
    // One step beyond each edge: left, above, right and below.
    for (POINT p : {POINT{-1, 0}, POINT{0, -1}, POINT{3, 0}, POINT{0, 2}}) {
        EXPECT_EQ(GetPixel(c.dc(), p.x, p.y), CLR_INVALID);
        EXPECT_EQ(SetPixel(c.dc(), p.x, p.y, RGB(1, 2, 3)), CLR_INVALID);
    }
    HDC empty = CreateCompatibleDC(0); // holds the 1x1 monochrome bitmap
    // With two colours to choose from, near-white becomes white, and the return value is the
    // stored colour, not the requested one.
    EXPECT_EQ(SetPixel(empty, 0, 0, RGB(250, 250, 250)), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(empty, 1, 0), CLR_INVALID);
    DeleteDC(empty);
    // A palette surface takes the nearest entry.
    DibInfo bi = MakeInfo(kLayouts[2], 1, 1);
    // A caller that does not need the pixel pointer may pass null for it.
    HBITMAP dib = CreateDIBSection(0, bi.info(), DIB_RGB_COLORS, nullptr, 0, 0);
    Canvas p(dib);
    // Pure red is the closest of the eight palette colours.
    EXPECT_EQ(SetPixel(p.dc(), 0, 0, RGB(240, 10, 10)), RGB(255, 0, 0));
}

TEST_F(BitmapTest, BitmapDescriptionAndDirectPixels)
{
    Canvas c = Canvas::Compatible(100, 30);
    BITMAP bm;
    ASSERT_EQ(GetObject(c.bitmap(), sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 100);
    EXPECT_EQ(bm.bmHeight, 30);
    // 100 pixels of 4 bytes need no padding.
    EXPECT_EQ(bm.bmWidthBytes, 400);
    EXPECT_EQ(bm.bmPlanes, 1);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(GetObject(c.bitmap(), 4, &bm), 0); // too small
    // Without a buffer GetObject returns the size it would need.
    EXPECT_EQ(GetObject(c.bitmap(), 0, nullptr), int(sizeof(BITMAP)));

    SetPixel(c.dc(), 2, 1, RGB(10, 20, 30));
    BitmapPixels px;
    ASSERT_TRUE(GetBitmapPixels(c.bitmap(), &px));
    EXPECT_EQ(px.rowStep, 400);
    // The pixel at (2, 1): one row down, then 2 * 4 bytes along. Its bytes are blue, green, red.
    const BYTE* p = px.firstRow + px.rowStep + 8;
    EXPECT_EQ(p[0], 30);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 10);

    DibInfo bi(2, 2, 24);
    HBITMAP dib = CreateDIBSection(0, bi.info(), DIB_RGB_COLORS, nullptr, 0, 0);
    ASSERT_TRUE(GetBitmapPixels(dib, &px));
    // Two pixels take 6 bytes, padded to 8. The step is negative because the top row is last in
    // memory.
    EXPECT_EQ(px.rowStep, -8); // bottom-up
    DeleteObject(dib);
}

TEST_F(BitmapTest, CopyImageKeepsOrResizesBitmaps)
{
    Canvas c = Canvas::Compatible(4, 2);
    c.Fill(RGB(0, 0, 200));
    SetPixel(c.dc(), 0, 0, RGB(255, 255, 255));
    // A cx or cy of 0 keeps the source's size on that axis, so asking for 2 by 0 gives 2 x 2.
    // LR_MONOCHROME alone changes the depth.
    struct {
        int cx, cy;
        UINT flags;
        int w, h, bpp;
    } rows[] = {{0, 0, 0, 4, 2, 32}, {8, 4, 0, 8, 4, 32}, {0, 0, LR_MONOCHROME, 4, 2, 1},
                {2, 0, 0, 2, 2, 32}, {0, 0, LR_CREATEDIBSECTION, 4, 2, 32}};
    for (auto r : rows) {
        HBITMAP copy = HBITMAP(CopyImage(c.bitmap(), IMAGE_BITMAP, r.cx, r.cy, r.flags));
        ASSERT_NE(copy, 0u);
        BITMAP bm;
        GetObject(copy, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, r.w);
        EXPECT_EQ(bm.bmHeight, r.h);
        EXPECT_EQ(bm.bmBitsPixel, r.bpp);
        // Only a copy made as a DIB section exposes its pixels.
        EXPECT_EQ(bm.bmBits != nullptr, (r.flags & LR_CREATEDIBSECTION) != 0);
        Canvas cc(copy);
        if (r.w >= 4) { // not shrunk: the top-left pixel keeps its colour
            EXPECT_EQ(GetPixel(cc.dc(), 0, 0), RGB(255, 255, 255));
        }
        // The far corner comes from the dark blue fill, which turns black when reduced to
        // monochrome.
        EXPECT_EQ(GetPixel(cc.dc(), r.w - 1, r.h - 1), r.flags & LR_MONOCHROME ? RGB(0, 0, 0) : RGB(0, 0, 200));
    }
    // The requested type has to fit the handle: neither a bitmap copied as a metafile nor a brush
    // copied as a bitmap gives a result.
    EXPECT_EQ(CopyImage(c.bitmap(), IMAGE_ENHMETAFILE, 0, 0, 0), 0u);
    EXPECT_EQ(CopyImage(GetStockObject(BLACK_BRUSH), IMAGE_BITMAP, 0, 0, 0), 0u);

    HBITMAP original = CreateCompatibleBitmap(c.dc(), 3, 3);
    HBITMAP moved = HBITMAP(CopyImage(original, IMAGE_BITMAP, 0, 0, LR_COPYDELETEORG));
    EXPECT_NE(moved, 0u);
    // LR_COPYDELETEORG deletes the source, so its handle no longer has a type.
    EXPECT_EQ(GetObjectType(original), 0u);
    DeleteObject(moved);
}

TEST_F(BitmapTest, IconsHandOutCopiesOfTheirBitmaps)
{
    HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
    Canvas colour = Canvas::Compatible(16, 16);
    colour.Fill(RGB(9, 99, 199));
    ICONINFO ii;
    ii.hbmMask = mask;
    ii.hbmColor = colour.bitmap();
    HICON icon = CreateIconIndirect(&ii);
    ASSERT_NE(icon, 0u);
    DeleteObject(mask); // the icon holds its own copies

    ICONINFO out;
    // GetIconInfo creates new bitmaps for the caller, who has to delete them.
    ASSERT_TRUE(GetIconInfo(icon, &out));
    EXPECT_NE(out.hbmMask, mask);
    EXPECT_TRUE(out.fIcon);
    BITMAP bm;
    GetObject(out.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 16);
    {
        Canvas c(out.hbmColor);
        EXPECT_EQ(GetPixel(c.dc(), 5, 5), RGB(9, 99, 199));
    }
    // Deleted here because `out` is filled again below and the handle would be lost.
    DeleteObject(out.hbmMask);

    HICON bigger = HICON(CopyImage(icon, IMAGE_ICON, 32, 32, 0));
    ASSERT_NE(bigger, 0u);
    ASSERT_TRUE(GetIconInfo(bigger, &out));
    GetObject(out.hbmColor, sizeof bm, &bm);
    // The new size applies to the bitmaps inside the icon.
    EXPECT_EQ(bm.bmWidth, 32);
    DeleteObject(out.hbmMask);
    DeleteObject(out.hbmColor);

    EXPECT_FALSE(DeleteObject(icon)); // not a GDI object
    // Success here also shows that the refused DeleteObject left the icon intact.
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_TRUE(DestroyIcon(bigger));
    // The handle became invalid with the first call, so destroying it again fails.
    EXPECT_FALSE(DestroyIcon(icon));
}

} // namespace
} // namespace gditest
