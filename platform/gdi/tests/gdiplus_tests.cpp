// The GDI+ stand-in: exact-size thumbnails (area averaging when shrinking, bilinear when
// enlarging), status numbers of every failure, startup tokens and image handles.
#include "gdi/gdiplus.h"
#include "gdi/picture.h"
#include "support.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace gditest {
namespace {

// Channels are int rather than BYTE so that sums and differences, such as the negative steps in
// the enlarging test, do not wrap.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
// GoogleTest finds this overload by argument lookup and uses it to print colours in failure
// messages.
void PrintTo(const Rgb& c, std::ostream* os) { *os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// A width x height 32-bit bitmap whose pixel (x, y) is colour(x, y).
template <typename F>
HBITMAP MakeBitmap(int width, int height, F colour)
{
    // Four bytes a pixel keep every row aligned without padding. The fourth byte of each pixel
    // stays 0 from the vector's fill.
    std::vector<BYTE> bgrx(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb c = colour(x, y);
            BYTE* p = bgrx.data() + (std::size_t(y) * width + x) * 4;
            p[0] = BYTE(c.b), p[1] = BYTE(c.g), p[2] = BYTE(c.r);
        }
    return CreateBitmap(width, height, 1, 32, bgrx.data());
}

// The pixels of a bitmap, row by row.
struct Pixels {
    // A width of 0 means that reading failed, so tests check the size before they call At, which
    // does no range check.
    int width = 0, height = 0;
    std::vector<Rgb> rgb;
    Rgb At(int x, int y) const { return rgb[std::size_t(y) * width + x]; }
};
Pixels Read(HBITMAP bitmap)
{
    BitmapPixels view;
    Pixels out;
    // Failure and any depth other than 32 bits both give an empty result instead of a partial one.
    if (GetBitmapPixels(bitmap, &view) != TRUE || view.bitsPerPixel != 32)
        return out;
    out.width = view.width, out.height = view.height;
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x) {
            // Rows are rowStep bytes apart from firstRow, and the blue, green, red bytes are
            // turned round into Rgb order. Copying them lets the result outlive the bitmap, which
            // Thumbnail deletes straight after.
            const BYTE* p = view.firstRow + view.rowStep * y + x * 4;
            out.rgb.push_back({p[2], p[1], p[0]});
        }
    return out;
}

// Each test runs between a GDI+ startup and shutdown and must leave no image or GDI object.
class GdiplusTest : public GdiTest {
protected:
    void SetUp() override
    {
        GdiTest::SetUp();
        // The count is taken before startup and compared after shutdown, so images that were live
        // before the test are not blamed on it.
        imagesAtStart_ = GdipLiveImageCount();
        GdiplusStartupInput input;
        ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Ok);
        ASSERT_NE(token_, 0u);
    }
    void TearDown() override
    {
        // Shuts down whatever token_ holds at the end; a test that shuts its own token down early
        // has to start a new one into it.
        GdiplusShutdown(token_);
        EXPECT_EQ(GdipLiveImageCount(), imagesAtStart_) << "images leaked";
        GdiTest::TearDown();
    }

    // The thumbnail path of a viewer: HBITMAP -> image -> thumbnail -> HBITMAP, all freed.
    Pixels Thumbnail(HBITMAP source, UINT width, UINT height)
    {
        GpBitmap* image = nullptr;
        GpImage* thumb = nullptr;
        HBITMAP result = 0;
        EXPECT_EQ(GdipCreateBitmapFromHBITMAP(source, 0, &image), Ok);
        // The two null arguments are the optional abort callback and its data.
        EXPECT_EQ(GdipGetImageThumbnail(image, width, height, &thumb, nullptr, nullptr), Ok);
        EXPECT_EQ(GdipCreateHBITMAPFromBitmap(static_cast<GpBitmap*>(thumb), &result, 0), Ok);
        // Both images are disposed before the HBITMAP is read, so the pixels must not depend on
        // them.
        EXPECT_EQ(GdipDisposeImage(thumb), Ok);
        EXPECT_EQ(GdipDisposeImage(image), Ok);
        Pixels pixels = Read(result);
        DeleteObject(result);
        // The source is deleted here, so callers can pass a freshly made bitmap inline and must
        // not use the handle afterwards.
        DeleteObject(source);
        return pixels;
    }

    // Protected rather than private, because the token test shuts it down and replaces it.
    ULONG_PTR token_ = 0;

private:
    std::size_t imagesAtStart_ = 0;
};

TEST_F(GdiplusTest, QuadrantsKeepTheirQuarterWhenShrunkToAnotherShape)
{
    const Rgb colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    // The source boundary at column 2000 is 2000 * 90 / 4000 = 45, the edge between outputs 44 and
    // 45. Row 1500 is 1500 / 40 = 37.5, inside output row 37.
    const Pixels thumb = Thumbnail(MakeBitmap(4000, 3000, [&](int x, int y) { return colours[(y < 1500 ? 0 : 2) + (x < 2000 ? 0 : 1)]; }),
                                   90, 75);
    ASSERT_EQ(thumb.width, 90);
    ASSERT_EQ(thumb.height, 75);
    // 4000 / 90 columns put the middle on a pixel edge; 3000 / 75 = 40 rows put it in the middle
    // of row 37, which is half of each quadrant's colour.
    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 90; ++x) {
            const Rgb top = colours[x < 45 ? 0 : 1], bottom = colours[x < 45 ? 2 : 3];
            Rgb expected = y < 37 ? top : bottom;
            // Adding 1 before halving rounds up: red over blue gives (255 + 0 + 1) / 2 = 128 in
            // red, while two equal channels stay as they are.
            if (y == 37)
                expected = {(top.r + bottom.r + 1) / 2, (top.g + bottom.g + 1) / 2, (top.b + bottom.b + 1) / 2};
            ASSERT_EQ(thumb.At(x, y), expected) << "at " << x << "," << y;
        }
}

TEST_F(GdiplusTest, ShrinkingGivesTheExactWeightedAverage)
{
    // 3 -> 2: output 0 covers source [0, 1.5), output 1 covers [1.5, 3).
    const int values[3] = {0, 90, 255};
    // The height stays at 1, so only the horizontal weights matter. Green runs opposite to red,
    // and blue is constant to show that the weights add up to one.
    const Pixels row = Thumbnail(MakeBitmap(3, 1, [&](int x, int) { return Rgb{values[x], 255 - values[x], 7}; }), 2, 1);
    ASSERT_EQ(row.width, 2);
    EXPECT_EQ(row.At(0, 0), (Rgb{30, 225, 7}));  // (0 + 90/2) / 1.5, (255 + 165/2) / 1.5
    EXPECT_EQ(row.At(1, 0), (Rgb{200, 55, 7}));  // (90/2 + 255) / 1.5, (165/2 + 0) / 1.5

    // Both axes at once: 3 x 3 -> 2 x 2 weighs the centre pixel 1/4 into each corner output.
    const Pixels square = Thumbnail(MakeBitmap(3, 3, [](int x, int y) { return x == 1 && y == 1 ? Rgb{225, 225, 225} : Rgb{0, 0, 0}; }),
                                    2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(square.At(x, y), (Rgb{25, 25, 25})); // 225 * 0.25 / 2.25
}

TEST_F(GdiplusTest, OnePixelCheckerboardAveragesToGrey)
{
    // The first case averages whole 4x4 blocks. The others have fractional ratios on at least one
    // axis, and the last shrinks by less than two, where the pattern cancels least.
    const struct {
        int width, height;
        UINT toWidth, toHeight;
    } cases[] = {{360, 300, 90, 75}, {400, 300, 90, 75}, {401, 301, 90, 75}, {1203, 977, 90, 75}, {999, 999, 800, 600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " -> " << c.toWidth << "x" << c.toHeight);
        const Pixels thumb = Thumbnail(
            MakeBitmap(c.width, c.height, [](int x, int y) { return (x + y) % 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; }),
            c.toWidth, c.toHeight);
        ASSERT_EQ(thumb.width, int(c.toWidth));
        // Starting from the opposite extremes lets the first pixel set both values. The channels
        // are pooled, so a tint would widen the range as well.
        int lowest = 255, highest = 0;
        for (const Rgb& p : thumb.rgb) {
            lowest = std::min({lowest, p.r, p.g, p.b});
            highest = std::max({highest, p.r, p.g, p.b});
        }
        // A point sample gives black and white. An exact area average differs from 127.5 by
        // 127.5 * ex * ey, where e is, per axis, the uncancelled part of the alternating rows
        // or columns an output pixel covers: the distance of its width L to the nearest even
        // number, over L (exactly 128 when every output covers an even number of whole pixels).
        auto uncancelled = [](double length) { return std::abs(length - 2 * std::round(length / 2)) / length; };
        // For 999x999 to 800x600 the lengths are 1.24875 and 1.665, the factors about 0.602 and
        // 0.201, and the bound about 15.4, so values from 112 to 143 pass. If either axis cancels
        // fully the bound is 0 and only 127 and 128 pass.
        const double bound = 127.5 * uncancelled(double(c.width) / c.toWidth) * uncancelled(double(c.height) / c.toHeight);
        EXPECT_GE(lowest, int(std::floor(127.5 - bound)));
        EXPECT_LE(highest, int(std::ceil(127.5 + bound)));
    }
}

TEST_F(GdiplusTest, EnlargingIsSmoothAndMonotoneBetweenCorners)
{
    // Each channel has its own gradient. Blue rises along the top edge and falls along the bottom
    // one, so the direction has to be worked out per row and column.
    const Rgb corners[4] = {{0, 0, 0}, {255, 0, 100}, {0, 255, 200}, {255, 255, 10}};
    const Pixels big = Thumbnail(MakeBitmap(2, 2, [&](int x, int y) { return corners[y * 2 + x]; }), 800, 600);
    ASSERT_EQ(big.width, 800);
    ASSERT_EQ(big.height, 600);
    // Outputs beyond the centres of the outer source pixels have nothing further out to blend
    // with, so the corners must keep the source colours exactly.
    EXPECT_EQ(big.At(0, 0), corners[0]);
    EXPECT_EQ(big.At(799, 0), corners[1]);
    EXPECT_EQ(big.At(0, 599), corners[2]);
    EXPECT_EQ(big.At(799, 599), corners[3]);
    auto channel = [](const Rgb& p, int c) { return c == 0 ? p.r : c == 1 ? p.g : p.b; };
    // Along every row and column each channel moves one way only, by at most 1 a step.
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < 600; ++y) {
            // The sign of the difference between the two ends is the direction the whole row must
            // follow.
            const int direction = channel(big.At(799, y), c) - channel(big.At(0, y), c);
            for (int x = 1; x < 800; ++x) {
                const int step = channel(big.At(x, y), c) - channel(big.At(x - 1, y), c);
                // The centres of the two source pixels are 400 outputs apart, so the steepest
                // channel climbs 255 / 400, about 0.64 a step, and rounding can make that at most
                // 1. Down a column it is 255 / 300 = 0.85.
                ASSERT_LE(std::abs(step), 1) << "row " << y << " x " << x;
                // The product is negative only when a step goes against the overall direction;
                // flat steps give 0 and pass.
                ASSERT_GE(step * direction, 0) << "row " << y << " x " << x;
            }
        }
        for (int x = 0; x < 800; ++x) {
            const int direction = channel(big.At(x, 599), c) - channel(big.At(x, 0), c);
            for (int y = 1; y < 600; ++y) {
                const int step = channel(big.At(x, y), c) - channel(big.At(x, y - 1), c);
                ASSERT_LE(std::abs(step), 1) << "column " << x << " y " << y;
                ASSERT_GE(step * direction, 0) << "column " << x << " y " << y;
            }
        }
    }
}

TEST_F(GdiplusTest, SameSizeCopiesAndIndexedSourcesConvert)
{
    // The largest values are 4 * 50 and 2 * 100, both 200, so nothing is cut off when stored in a
    // byte.
    const Pixels same = Thumbnail(MakeBitmap(5, 3, [](int x, int y) { return Rgb{x * 50, y * 100, 3}; }), 5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(same.At(x, y), (Rgb{x * 50, y * 100, 3}));
    // A 1-bit bitmap (first row's bits 1010 ..., second row all clear).
    const BYTE bits[] = {0xA0, 0x00, 0x00, 0x00};
    // CreateBitmap pads rows to 16 bits, so each four-pixel row takes two bytes. A set bit must
    // come out white and a clear one black.
    const Pixels mono = Thumbnail(CreateBitmap(4, 2, 1, 1, bits), 4, 2);
    ASSERT_EQ(mono.width, 4);
    EXPECT_EQ(mono.At(0, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(mono.At(1, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(mono.At(2, 1), (Rgb{0, 0, 0}));
}

TEST_F(GdiplusTest, EveryFailureHasItsNonZeroStatus)
{
    HBITMAP source = MakeBitmap(4, 4, [](int, int) { return Rgb{1, 2, 3}; });
    GpBitmap* image = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromHBITMAP(source, 0, &image), Ok);
    // A second image over the same bitmap is disposed at once, to serve as a handle that was valid
    // and no longer is.
    GpBitmap* disposed = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromHBITMAP(source, 0, &disposed), Ok);
    ASSERT_EQ(GdipDisposeImage(disposed), Ok);
    HDC dc = CreateCompatibleDC(0);
    // The output variables start as non-zero junk, so the null checks after the table prove that
    // failing calls clear them.
    GpImage* thumb = reinterpret_cast<GpImage*>(1);
    GpBitmap* bitmap = reinterpret_cast<GpBitmap*>(1);
    HBITMAP hbm = 1;
    ULONG_PTR token = 1;
    GdiplusStartupInput input, version2;
    version2.GdiplusVersion = 2;
    GdiplusStartupInput quiet;
    quiet.SuppressBackgroundThread = TRUE;
    // Kept because the limits are changed further down and must be put back.
    const SizeLimits saved = GetSizeLimits();

    // The calls run while the table is being initialised, from top to bottom, and the loop
    // afterwards only compares the stored results.
    const struct {
        const char* name;
        GpStatus status, expected;
    } cases[] = {
        {"dispose null", GdipDisposeImage(nullptr), InvalidParameter},
        {"dispose twice", GdipDisposeImage(disposed), InvalidParameter},
        {"dispose a made-up handle", GdipDisposeImage(reinterpret_cast<GpImage*>(0x12345)), InvalidParameter},
        {"thumbnail of a disposed image", GdipGetImageThumbnail(disposed, 4, 4, &thumb, nullptr, nullptr), InvalidParameter},
        {"thumbnail of null", GdipGetImageThumbnail(nullptr, 4, 4, &thumb, nullptr, nullptr), InvalidParameter},
        {"thumbnail zero wide", GdipGetImageThumbnail(image, 0, 4, &thumb, nullptr, nullptr), InvalidParameter},
        {"thumbnail zero high", GdipGetImageThumbnail(image, 4, 0, &thumb, nullptr, nullptr), InvalidParameter},
        {"thumbnail without out-pointer", GdipGetImageThumbnail(image, 4, 4, nullptr, nullptr, nullptr), InvalidParameter},
        {"thumbnail beyond the caps", GdipGetImageThumbnail(image, 100000, 100000, &thumb, nullptr, nullptr), OutOfMemory},
        {"bitmap from a DC handle", GdipCreateBitmapFromHBITMAP(dc, 0, &bitmap), InvalidParameter},
        {"bitmap from handle 0", GdipCreateBitmapFromHBITMAP(0, 0, &bitmap), InvalidParameter},
        {"bitmap without out-pointer", GdipCreateBitmapFromHBITMAP(source, 0, nullptr), InvalidParameter},
        {"HBITMAP of a disposed image", GdipCreateHBITMAPFromBitmap(disposed, &hbm, 0), InvalidParameter},
        {"HBITMAP without out-pointer", GdipCreateHBITMAPFromBitmap(image, nullptr, 0), InvalidParameter},
        {"startup without token", GdiplusStartup(nullptr, &input, nullptr), InvalidParameter},
        {"startup without input", GdiplusStartup(&token, nullptr, nullptr), InvalidParameter},
        {"startup version 2", GdiplusStartup(&token, &version2, nullptr), UnsupportedGdiplusVersion},
        {"startup without thread or hooks", GdiplusStartup(&token, &quiet, nullptr), InvalidParameter},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status, c.expected) << c.name;
        // Also guards against a wrong expected value: a row that listed Ok would fail here.
        EXPECT_NE(c.status, Ok) << c.name;
    }
    EXPECT_EQ(thumb, nullptr);
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_EQ(hbm, 0u);
    EXPECT_EQ(token, 0u);

    // A bitmap over a lowered cap cannot be made into an HBITMAP.
    ASSERT_EQ(GdipGetImageThumbnail(image, 64, 64, &thumb, nullptr, nullptr), Ok);
    // The 64x64 thumbnail was made under the normal limits, so only the conversion meets the
    // lowered side limit of 32.
    SetSizeLimits({32, saved.maxBytes});
    EXPECT_EQ(GdipCreateHBITMAPFromBitmap(static_cast<GpBitmap*>(thumb), &hbm, 0), OutOfMemory);
    EXPECT_EQ(hbm, 0u);
    // Restored before anything else can need the normal limits. The checks in between are EXPECTs,
    // which do not leave the test early and skip this line.
    SetSizeLimits(saved);

    EXPECT_EQ(GdipDisposeImage(thumb), Ok);
    EXPECT_EQ(GdipDisposeImage(image), Ok);
    DeleteDC(dc);
    DeleteObject(source);
}

TEST_F(GdiplusTest, StartupTokensAreCounted)
{
    HBITMAP source = MakeBitmap(2, 2, [](int, int) { return Rgb{9, 9, 9}; });
    GdiplusStartupInput input;
    ULONG_PTR second = 0;
    // A second startup while the first is live must succeed and give a token of its own.
    ASSERT_EQ(GdiplusStartup(&second, &input, nullptr), Ok);
    EXPECT_NE(second, token_);
    GdiplusShutdown(token_);
    // If the repeated shutdown counted again, it would use up the second token's place and the
    // next call would find GDI+ stopped.
    GdiplusShutdown(token_); // twice: ignored

    GpBitmap* image = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromHBITMAP(source, 0, &image), Ok) << "one token is still live";
    // The last live token goes, and from here on each call that makes something must report
    // GdiplusNotInitialized.
    GdiplusShutdown(second);
    GpImage* thumb = nullptr;
    HBITMAP hbm = 0;
    GpBitmap* another = nullptr;
    EXPECT_EQ(GdipGetImageThumbnail(image, 1, 1, &thumb, nullptr, nullptr), GdiplusNotInitialized);
    EXPECT_EQ(GdipCreateHBITMAPFromBitmap(image, &hbm, 0), GdiplusNotInitialized);
    EXPECT_EQ(GdipCreateBitmapFromHBITMAP(source, 0, &another), GdiplusNotInitialized);
    // Disposal is the exception, and it is also needed here: the fixture counts live images after
    // the test.
    EXPECT_EQ(GdipDisposeImage(image), Ok) << "images can be freed after shutdown";

    // Suppressing the background thread hands back hooks that succeed.
    GdiplusStartupInput quiet;
    quiet.SuppressBackgroundThread = TRUE;
    GdiplusStartupOutput hooks;
    // Starts into token_ on purpose, so that TearDown has a live token to shut down. The output
    // argument is required when the thread is suppressed; without it the call is an
    // InvalidParameter.
    ASSERT_EQ(GdiplusStartup(&token_, &quiet, &hooks), Ok);
    ASSERT_NE(hooks.NotificationHook, nullptr);
    ULONG_PTR hookToken = 1;
    EXPECT_EQ(hooks.NotificationHook(&hookToken), Ok);
    // Unhooking takes the token that the notification hook wrote.
    hooks.NotificationUnhook(hookToken);
    DeleteObject(source);
}

TEST_F(GdiplusTest, LoadedPictureThumbnailOwnedByAPicture)
{
    // The viewer's path: a loaded picture's bitmap to a 90 x 75 picture that owns its bitmap.
    // A 2 x 2 green 32-bit BMP file.
    std::vector<BYTE> bmp(54 + 16, 0);
    // The file is 54 bytes of headers and 2 * 2 * 4 = 16 of pixels. Its length, 70, fits in the
    // low byte of a little-endian field, so setting one byte is enough; the same goes for the
    // other numbers.
    bmp[0] = 'B', bmp[1] = 'M', bmp[2] = BYTE(bmp.size()), bmp[10] = 54;
    bmp[14] = 40, bmp[18] = 2, bmp[22] = 2, bmp[26] = 1, bmp[28] = 32;
    // Pixels are stored blue, green, red, unused, so byte 1 of each group of four is green.
    for (std::size_t i = 54; i < bmp.size(); i += 4)
        bmp[i + 1] = 255;
    PicturePtr loaded;
    ASSERT_EQ(LoadPictureFromBytes(bmp.data(), bmp.size(), &loaded), S_OK);
    GpBitmap* image = nullptr;
    GpImage* thumb = nullptr;
    HBITMAP hbm = 0;
    // The loaded picture keeps ownership of its bitmap; the image is made from the handle without
    // taking it over.
    ASSERT_EQ(GdipCreateBitmapFromHBITMAP(loaded->Handle(), 0, &image), Ok);
    ASSERT_EQ(GdipGetImageThumbnail(image, 90, 75, &thumb, nullptr, nullptr), Ok);
    ASSERT_EQ(GdipCreateHBITMAPFromBitmap(static_cast<GpBitmap*>(thumb), &hbm, 0), Ok);
    PICTDESC desc;
    desc.picType = PICTYPE_BITMAP;
    desc.bmp.hbitmap = hbm;
    PicturePtr picture;
    // Passing true hands hbm to the picture, which frees it when released. Deleting it here as
    // well would free it twice.
    ASSERT_EQ(OleCreatePictureIndirect(&desc, true, &picture), S_OK);
    EXPECT_EQ(picture->WidthPixels(), 90);
    EXPECT_EQ(picture->HeightPixels(), 75);
    // Reads through the raw handle while the picture that owns it is still alive. Every source
    // pixel is green, so the enlarged centre must be exactly green too.
    EXPECT_EQ(Read(hbm).At(45, 37), (Rgb{0, 255, 0}));
    EXPECT_EQ(GdipDisposeImage(thumb), Ok);
    EXPECT_EQ(GdipDisposeImage(image), Ok);
}

} // namespace
} // namespace gditest
