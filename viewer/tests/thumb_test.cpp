// Module1: pictures made at an exact size through the GDI+ stand-in, and error 5 for every
// failing call.
#include "Module1.h"

#include "gdi/gdi.h"
#include "gdi/gdiplus.h"
#include "ui/errors.h"

#include <gtest/gtest.h>

namespace pavolin {
namespace {

// Builds test bitmaps with plain GDI calls, passes them through makethumb and handletopicture, and
// checks size, colours, ownership and errors. quarters() paints a source, pixel() reads one point
// of a result and channelDistance() allows for small changes from scaling. Handle ownership is the
// thread through it all: a bitmap turned into a picture belongs to that picture, a refused handle
// stays with the caller, and no GDI+ image may outlive a call. Colours are COLORREF values with
// red in the lowest byte, hence 0x0000FF for red.
constexpr gdi::COLORREF kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;

// A bitmap picture of the size, each quarter filled with its colour (top-left, top-right,
// bottom-left, bottom-right).
gdi::PicturePtr quarters(int width, int height, const gdi::COLORREF (&colours)[4])
{
    gdi::HDC dc = gdi::CreateCompatibleDC(0);
    gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(dc, width, height);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
    for (int q = 0; q < 4; ++q) {
        const int x = q % 2 ? width / 2 : 0, y = q / 2 ? height / 2 : 0;
        // The right and bottom quarters end at the full width and height rather than at twice the
        // half, so an odd size leaves no unpainted column or row: a width of 5 splits into 0-2 and
        // 2-5.
        const gdi::RECT r{x, y, q % 2 ? width : width / 2, q / 2 ? height : height / 2};
        gdi::HBRUSH brush = gdi::CreateSolidBrush(colours[q]);
        gdi::FillRect(dc, &r, brush);
        gdi::DeleteObject(brush);
    }
    // The bitmap has to be out of the device context before the context is deleted and the handle
    // passes to the picture.
    gdi::SelectObject(dc, old);
    gdi::DeleteDC(dc);
    return handletopicture(bitmap, gdi::PICTYPE_BITMAP, 0);
}

// Selects the picture's own bitmap into a scratch context to read one point. The old object is put
// back and just the context is deleted, since the bitmap still belongs to the picture.
gdi::COLORREF pixel(const gdi::PicturePtr& picture, int x, int y)
{
    gdi::HDC dc = gdi::CreateCompatibleDC(0);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, picture->Handle());
    const gdi::COLORREF c = gdi::GetPixel(dc, x, y);
    gdi::SelectObject(dc, old);
    gdi::DeleteDC(dc);
    return c;
}

// Takes the largest difference among the three colour bytes, not their sum, so a limit of 2 means
// that no channel is off by more than 2.
int channelDistance(gdi::COLORREF a, gdi::COLORREF b)
{
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}

struct SizeCase {
    int fromWidth, fromHeight, width, height;
};

class MakethumbSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(MakethumbSizes, GivesExactlyTheSizeAskedAsABitmapItOwns)
{
    const SizeCase k = GetParam();
    const gdi::PicturePtr from = quarters(k.fromWidth, k.fromHeight, {kRed, kGreen, kBlue, kWhite});
    const gdi::PicturePtr thumb = makethumb(from, k.width, k.height);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->Type(), gdi::PICTYPE_BITMAP);
    EXPECT_TRUE(thumb->OwnsHandle());
    EXPECT_EQ(thumb->WidthPixels(), k.width);
    EXPECT_EQ(thumb->HeightPixels(), k.height);
    // The live count is process-wide, so zero here shows that the images made during the call were
    // released.
    EXPECT_EQ(gdi::GdipLiveImageCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Shapes, MakethumbSizes,
                         ::testing::Values(SizeCase{1600, 1200, 90, 75}, SizeCase{1200, 1600, 90, 75},
                                           SizeCase{2, 2, 800, 600}, SizeCase{600, 800, 800, 600},
                                           SizeCase{90, 75, 90, 75}));

TEST(Makethumb, AQuarteredPictureKeepsEachQuartersColourInItsQuarter)
{
    const gdi::COLORREF colours[4] = {kRed, kGreen, kBlue, kWhite};
    const gdi::PicturePtr thumb = makethumb(quarters(4000, 3000, colours), 90, 75);
    // These points lie near the middle of the quarters (each 45 x 37.5 pixels), away from the
    // borders where scaling blends neighbouring colours.
    const int xs[2] = {22, 67}, ys[2] = {18, 56};
    for (int q = 0; q < 4; ++q)
        EXPECT_LE(channelDistance(pixel(thumb, xs[q % 2], ys[q / 2]), colours[q]), 2) << "quarter " << q;
}

TEST(Makethumb, EveryFailingCallEndsInError5CannotLoadFile)
{
    const gdi::PicturePtr good = quarters(8, 6, {kRed, kGreen, kBlue, kWhite});
    gdi::PicturePtr empty;
    // A picture object that exists but holds no image, as opposed to the null pointer in the first
    // case.
    gdi::PICTDESC none;
    none.picType = gdi::PICTYPE_NONE;
    ASSERT_EQ(gdi::OleCreatePictureIndirect(&none, true, &empty), gdi::S_OK);
    struct Case {
        const char* what;
        gdi::PicturePtr picture;
        int width, height;
    };
    const Case cases[] = {
        {"no picture", nullptr, 90, 75},      {"an empty picture", empty, 90, 75},
        {"zero width", good, 0, 75},          {"negative height", good, 90, -1},
        {"beyond the size caps", good, 200000, 200000},
    };
    for (const Case& k : cases) {
        try {
            makethumb(k.picture, k.width, k.height);
            ADD_FAILURE() << k.what << ": no error";
        } catch (const ui::RuntimeError& e) {
            EXPECT_EQ(e.number, 5) << k.what;
            EXPECT_STREQ(e.what(), "Cannot load file") << k.what;
        }
        // Checked after the catch, so that the exits by exception are covered as well: images made
        // before the failing step must be gone too.
        EXPECT_EQ(gdi::GdipLiveImageCount(), 0u) << k.what << " leaves GDI+ images behind";
    }
}

TEST(Handletopicture, ThePictureDeletesItsBitmapWhenReleased)
{
    gdi::HDC dc = gdi::CreateCompatibleDC(0);
    const gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(dc, 4, 4);
    gdi::DeleteDC(dc);
    gdi::PicturePtr picture = handletopicture(bitmap, gdi::PICTYPE_BITMAP, 0);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Handle(), bitmap);
    EXPECT_NE(gdi::GetObjectType(bitmap), 0u);
    picture.reset();
    // GetObjectType returns 0 for a handle that no longer names an object, which is how the
    // deletion shows.
    EXPECT_EQ(gdi::GetObjectType(bitmap), 0u);
}

TEST(Handletopicture, AHandleOfAnotherKindGivesNoPicture)
{
    gdi::HBRUSH brush = gdi::CreateSolidBrush(kRed);
    EXPECT_FALSE(handletopicture(brush, gdi::PICTYPE_BITMAP, 0));
    EXPECT_NE(gdi::GetObjectType(brush), 0u) << "a refused handle stays the caller's";
    gdi::DeleteObject(brush);
}

}  // namespace
}  // namespace pavolin
