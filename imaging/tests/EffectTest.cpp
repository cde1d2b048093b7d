// Library-backed effects: what each does to the image and to the caller's handle.
#include "TestPictures.h"

#include <gtest/gtest.h>

#include <deque>

using namespace testpics;

namespace {

// Runs the library's picture effects on small images and checks size, depth, pixels and alpha
// afterwards. An effect takes the handle by reference and may put a new image in its place, so the
// tests work on references into the fixture's own list. TearDown then destroys whichever image
// each entry holds at the end. Tests copy a handle by value first when they need to know whether
// it was replaced.
class Effects : public ::testing::Test {
protected:
    // Returns the stored entry itself, so that a handle replaced by an effect is updated in the
    // list too. A copy would leave TearDown with the old handle.
    ImageHandle &keep(ImageHandle image)
    {
        owned.push_back(image);
        return owned.back();
    }
    void TearDown() override
    {
        for (ImageHandle &image : owned)
            lib.IO_DestroyImage(image);
    }
    // A 60 x 40 grey image with a red block in its top-left corner.
    ImageHandle &cornerImage(int bpp = 24)
    {
        ImageHandle image = makeImage(60, 40, bpp, kGrey);
        // The right and bottom edges are exclusive, so the block covers columns and rows 0 to 9.
        fillRect(image, 0, 0, 10, 10, kRed);
        owned.push_back(image);
        return owned.back();
    }
    uint8_t alphaAt(ImageHandle image, int x, int y)
    {
        RGBQUAD q{};
        // Turns a row counted from the top into FreeImage's count from the bottom: in an image 40
        // high, y = 0 becomes row 39.
        fi::GetPixelColor(fi::bitmap(image), x, static_cast<int>(heightOf(image)) - 1 - y, &q);
        return q.rgbReserved;
    }
    cVeldora lib;
    // A deque keeps references to its elements valid when more are added at the end. A vector
    // could move them and break references that a test still holds.
    std::deque<ImageHandle> owned;
};

TEST_F(Effects, ResizeStretchesToExactlyTheSize)
{
    ImageHandle &image = keep(makeImage(800, 600, 24, kBlue));
    const ImageHandle before = image;
    ASSERT_TRUE(lib.Effect_Resize(image, 90, 75, 1));
    EXPECT_NE(image, before);
    EXPECT_EQ(widthOf(image), 90u);
    EXPECT_EQ(heightOf(image), 75u);
    EXPECT_EQ(bppOf(image), 32u);
    EXPECT_TRUE(closeTo(pixelAt(image, 45, 30), kBlue, 2));

    // Each round works on the result of the one before. Sizes below 1 are raised to 1, so 0 x 5
    // gives 1 x 5, and -4 x -4 gives 1 x 1.
    for (auto [w, h] : {std::pair{0, 5}, std::pair{-4, -4}}) {
        ASSERT_TRUE(lib.Effect_Resize(image, w, h));
        EXPECT_EQ(widthOf(image), w < 1 ? 1u : unsigned(w));
        EXPECT_EQ(heightOf(image), h < 1 ? 1u : unsigned(h));
    }
}

// One turn and where the red block must land. The angles sit on both sides of each switch: 45 to
// 105 turns by 90, 106 to 195 by 180, 196 to 285 by 270, and the rest, -90 included, not at all.
// For a quarter turn, x, y moves to y, 59 - x, so the block's rows become 50 to 59 and the pixel
// 5, 55 lies inside it.
struct TurnCase {
    int angle;
    unsigned width, height; // of the result
    int blockX, blockY;     // a pixel inside the red block afterwards
};

// The block starts at the top-left corner of a 60 x 40 image; turns are anticlockwise.
const TurnCase kTurns[] = {
    {0, 60, 40, 5, 5},     {44, 60, 40, 5, 5},    {45, 40, 60, 5, 55},   {90, 40, 60, 5, 55},
    {105, 40, 60, 5, 55},  {106, 60, 40, 55, 35}, {180, 60, 40, 55, 35}, {195, 60, 40, 55, 35},
    {196, 40, 60, 35, 5},  {270, 40, 60, 35, 5},  {285, 40, 60, 35, 5},  {286, 60, 40, 5, 5},
    {300, 60, 40, 5, 5},   {-90, 60, 40, 5, 5},
};

TEST_F(Effects, Rotate90TurnsByTheQuarterOfItsAngle)
{
    for (const TurnCase &c : kTurns) {
        SCOPED_TRACE(c.angle);
        // A fresh picture for each angle keeps the turns from adding up.
        ImageHandle &image = cornerImage();
        ASSERT_TRUE(lib.Effect_Rotate90(image, c.angle)) << lib.Error_GetLast();
        EXPECT_EQ(bppOf(image), 32u);
        EXPECT_EQ(widthOf(image), c.width);
        EXPECT_EQ(heightOf(image), c.height);
        EXPECT_EQ(pixelAt(image, c.blockX, c.blockY), kRed);
    }
}

TEST_F(Effects, NoTurnOnlyMakesThe32BitImage)
{
    ImageHandle &deep = keep(makeImage(6, 4, 32, kRed));
    const ImageHandle deepBefore = deep;
    ASSERT_TRUE(lib.Effect_Rotate90(deep, 0));
    EXPECT_EQ(deep, deepBefore); // already 32-bit: the same handle

    ImageHandle &palette = keep(makePaletteImage(6, 4, {kRed, kBlue}));
    const ImageHandle paletteBefore = palette;
    ASSERT_TRUE(lib.Effect_Rotate90(palette, 0));
    EXPECT_NE(palette, paletteBefore); // a new 32-bit image, the old one unloaded
    EXPECT_EQ(bppOf(palette), 32u);
    EXPECT_EQ(pixelAt(palette, 0, 0), kRed);
}

TEST_F(Effects, FlipStyles)
{
    // Style 1 mirrors left to right, 2 top to bottom and 3 both ways. Mirroring 60 columns moves
    // the block from 0-9 to 50-59, and mirroring 40 rows moves it to 30-39. Style 4 is refused and
    // the block stays where it was.
    struct {
        int style;
        bool result;
        int blockX, blockY;
    } cases[] = {{1, true, 55, 5}, {2, true, 5, 35}, {3, true, 55, 35}, {4, false, 5, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.style);
        ImageHandle &image = cornerImage();
        EXPECT_EQ(lib.Effect_Flip(image, c.style), c.result);
        EXPECT_EQ(bppOf(image), 32u); // made 32-bit even when the style is unknown
        EXPECT_EQ(pixelAt(image, c.blockX, c.blockY), kRed);
    }
}

TEST_F(Effects, GammaIsBounded)
{
    // Starts from a new image on each call, so two levels can be compared without one building on
    // the other.
    auto gammaResult = [&](double level) {
        ImageHandle &image = keep(makeImage(4, 4, 24, Rgb{100, 150, 200}));
        EXPECT_TRUE(lib.Effect_Gamma(image, level));
        return pixelAt(image, 1, 1);
    };
    // Levels outside 0.01 to 10 act like the nearest bound, so 0 matches 0.01 and 25 matches 10.
    EXPECT_EQ(gammaResult(0), gammaResult(0.01));
    EXPECT_EQ(gammaResult(25), gammaResult(10));
    EXPECT_NE(gammaResult(2), (Rgb{100, 150, 200}));
}

TEST_F(Effects, AdjustmentsChangeThePixels)
{
    ImageHandle &inverted = keep(makeImage(4, 4, 24, kRed));
    ASSERT_TRUE(lib.Effect_Invert(inverted));
    // Each channel becomes 255 minus itself, so red's 220, 20, 30 turns into 35, 235, 225.
    EXPECT_EQ(pixelAt(inverted, 0, 0), (Rgb{35, 235, 225}));

    ImageHandle &brighter = keep(makeImage(4, 4, 24, kGrey));
    ASSERT_TRUE(lib.Effect_Brightness(brighter, 50));
    EXPECT_GT(pixelAt(brighter, 0, 0).r, 128);

    ImageHandle &contrast = keep(makeImage(4, 4, 24, Rgb{200, 200, 200}));
    // More contrast pushes levels away from the middle, so a light grey of 200 has to get lighter.
    ASSERT_TRUE(lib.Effect_Contrast(contrast, 50));
    EXPECT_GT(pixelAt(contrast, 0, 0).r, 200);

    ImageHandle &resolution = keep(makeImage(4, 4, 24, kGrey));
    ASSERT_TRUE(lib.Effect_AlterScreenResolution(resolution, 2835, 1000));
    EXPECT_EQ(fi::GetInfoHeader(fi::bitmap(resolution))->biXPelsPerMeter, 2835);
    EXPECT_EQ(fi::GetInfoHeader(fi::bitmap(resolution))->biYPelsPerMeter, 1000);
}

TEST_F(Effects, GrayscaleEndsAs32BitGrey)
{
    ImageHandle &colour = cornerImage();
    ASSERT_TRUE(lib.Effect_Grayscale(colour));
    EXPECT_EQ(bppOf(colour), 32u);
    const Rgb block = pixelAt(colour, 5, 5);
    // Only equal channels are asked for, so the test does not depend on how the grey level is
    // weighted.
    EXPECT_TRUE(block.r == block.g && block.g == block.b);

    ImageHandle &white = keep(makeImage(8, 8, 24, kWhite));
    // A 1-bit source checks that the effect also takes an image without full colour channels.
    ImageHandle &mono = keep(fi::handle(fi::Threshold(fi::bitmap(white), 128)));
    ASSERT_TRUE(lib.Effect_Grayscale(mono));
    EXPECT_EQ(bppOf(mono), 32u);
    EXPECT_EQ(pixelAt(mono, 1, 1), kWhite);
}

TEST_F(Effects, RotateAnyWithoutTurnAndWithDefaultAxes)
{
    // None of these angles turns the picture. 400 is not wrapped round to 40, and -10 is not taken
    // as a turn the other way.
    for (double angle : {360.0, 400.0, -10.0}) {
        ImageHandle &image = cornerImage();
        ASSERT_TRUE(lib.Effect_RotateAny(image, angle));
        EXPECT_EQ(widthOf(image), 60u);
        EXPECT_EQ(pixelAt(image, 5, 5), kRed);
    }
    ImageHandle &image = cornerImage();
    // Both axes go in as -1 and come back as the centre that was used: 60 / 2 = 30 and 40 / 2 =
    // 20.
    double x = -1, y = -1;
    ASSERT_TRUE(lib.Effect_RotateAny(image, 45, &x, &y));
    EXPECT_DOUBLE_EQ(x, 30.0);
    EXPECT_DOUBLE_EQ(y, 20.0);
    EXPECT_EQ(bppOf(image), 32u);
}

TEST_F(Effects, ZoomCropsAndAFailedZoomKeepsAValidImage)
{
    ImageHandle &image = cornerImage();
    ASSERT_TRUE(lib.Effect_Zoom(image, 0, 0, 20, 10));
    EXPECT_EQ(widthOf(image), 20u);
    EXPECT_EQ(heightOf(image), 10u);
    EXPECT_EQ(pixelAt(image, 2, 2), kRed);
    // The area reaches beyond the 20 x 10 picture left by the first crop, so the call fails and
    // the handle still refers to that picture.
    EXPECT_FALSE(lib.Effect_Zoom(image, 0, 0, 500, 500));
    EXPECT_EQ(widthOf(image), 20u);
    EXPECT_EQ(pixelAt(image, 2, 2), kRed);
}

TEST_F(Effects, OverlayIsPulledBackInside)
{
    ImageHandle &destination = keep(makeImage(1000, 1000, 24, kGrey));
    ImageHandle &source = keep(makeImage(100, 100, 32, kRed));
    // Column 950 plus a width of 100 would end at 1050, so the picture is moved back to 1000 - 100
    // = 900. Row 10 fits and stays. The checks below take two opposite corners of the block and
    // the pixels just outside it.
    ASSERT_TRUE(lib.Effect_OverlayPicture(destination, source, 950, 10)) << lib.Error_GetLast();
    EXPECT_EQ(bppOf(destination), 32u);
    EXPECT_EQ(pixelAt(destination, 900, 10), kRed);
    EXPECT_EQ(pixelAt(destination, 999, 109), kRed);
    EXPECT_EQ(pixelAt(destination, 899, 10), kGrey);
    EXPECT_EQ(pixelAt(destination, 900, 110), kGrey);

    // At 2000 wide, no shift could fit it into 1000 columns, so the call is refused.
    ImageHandle &big = keep(makeImage(2000, 10, 24, kRed));
    EXPECT_FALSE(lib.Effect_OverlayPicture(destination, big, 0, 0)); // larger than the destination
}

TEST_F(Effects, TransparencyFromLuminance)
{
    for (bool whiteIsTransparent : {true, false}) {
        SCOPED_TRACE(whiteIsTransparent);
        ImageHandle &image = keep(makeImage(20, 4, 24, kWhite));
        fillRect(image, 10, 0, 20, 4, Rgb{0, 0, 0});
        ASSERT_TRUE(lib.Effect_SetTransparencyFromLuminence(image, whiteIsTransparent));
        EXPECT_TRUE(fi::IsTransparent(fi::bitmap(image)));
        // White has the highest luminance, so it gets alpha 0 when white is to be transparent and
        // 255 otherwise. Black is the reverse.
        EXPECT_EQ(alphaAt(image, 2, 2), whiteIsTransparent ? 0 : 255);
        EXPECT_EQ(alphaAt(image, 15, 2), whiteIsTransparent ? 255 : 0);
        EXPECT_EQ(pixelAt(image, 2, 2), kWhite); // the colours come back after the double inversion
    }
}

TEST_F(Effects, AlphaChannelFromAMask)
{
    ImageHandle &image = keep(makeImage(10, 10, 24, kRed));
    ImageHandle &greyMask = keep(makeImage(10, 10, 24, kGrey));
    // Gives the mask two levels, 10 on the left and 128 on the right, so the alpha read back shows
    // that positions as well as values are carried over.
    fillRect(greyMask, 0, 0, 5, 10, Rgb{10, 10, 10});
    ImageHandle &mask8 = keep(fi::handle(fi::ConvertTo8Bits(fi::bitmap(greyMask))));
    ASSERT_TRUE(lib.Effect_SetAlphaChannel(image, mask8));
    EXPECT_EQ(alphaAt(image, 1, 1), 10);
    EXPECT_EQ(alphaAt(image, 8, 1), 128);
    // The mask still belongs to the caller after the call, and it is used again further down.
    EXPECT_NE(mask8, 0);

    // A mask of another depth is used through a grey copy; the caller's mask stays as it was.
    ImageHandle &other = keep(makeImage(10, 10, 32, kBlue));
    ASSERT_TRUE(lib.Effect_SetAlphaChannel(other, greyMask));
    EXPECT_EQ(alphaAt(other, 1, 1), 10);
    EXPECT_EQ(bppOf(greyMask), 24u);

    // Channel 1 (red) takes the mask instead.
    ImageHandle &channel = keep(makeImage(10, 10, 24, kBlue));
    ASSERT_TRUE(lib.Effect_SetAlphaChannel(channel, mask8, 1));
    EXPECT_EQ(pixelAt(channel, 8, 1).r, 128);
}

TEST_F(Effects, EveryEffectRefusesAZeroHandle)
{
    // One variable goes through all the calls, so the check for 0 at the end covers every one of
    // them. The error text, by contrast, is read only after the last call.
    ImageHandle none = 0;
    EXPECT_FALSE(lib.Effect_Brightness(none, 10));
    EXPECT_FALSE(lib.Effect_Invert(none));
    EXPECT_FALSE(lib.Effect_Resize(none, 10, 10));
    EXPECT_FALSE(lib.Effect_Zoom(none, 0, 0, 1, 1));
    EXPECT_FALSE(lib.Effect_RotateAny(none, 30));
    EXPECT_FALSE(lib.Effect_SetTransparencyFromLuminence(none));
    EXPECT_EQ(none, 0);
    EXPECT_EQ(lib.Error_GetLast(), "Specified image is invalid");
}

} // namespace
