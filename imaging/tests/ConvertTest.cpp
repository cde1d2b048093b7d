// Colour-depth copies: the new image's depth and colours, the input left as it was.
#include "TestPictures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace testpics;

namespace {

// Checks copies of pictures at other colour depths: the depth and size of the new image, its
// colours where they can survive, and an unchanged source. Each conversion reads one handle and
// writes a second, so a test owns two images and keeps both for TearDown. The result is kept only
// once the call has succeeded, since before that the variable holds a made-up number and not an
// image.
class Convert : public ::testing::Test {
protected:
    ImageHandle keep(ImageHandle image)
    {
        owned.push_back(image);
        return image;
    }
    void TearDown() override
    {
        for (ImageHandle &image : owned)
            lib.IO_DestroyImage(image);
    }
    cVeldora lib;
    std::vector<ImageHandle> owned;
};

struct DepthCase {
    const char *name;
    int sourceBpp;
    // Wraps the call so that conversions with different optional arguments fit one signature.
    std::function<bool(cVeldora &, ImageHandle, ImageHandle &)> convert;
    unsigned expectedBpp;
    bool colourKept; // the copy still shows the source's colour
};

// The last column is false where the depth cannot hold the colour closely. Five bits a channel
// move in steps of about 8, wider than the tolerance of 4 used below, and grey or 1-bit copies
// lose the hue altogether.
const DepthCase kDepthCases[] = {
    {"24 to 32", 24, [](cVeldora &l, ImageHandle s, ImageHandle &r) { return l.Convert_To32bit(s, r); }, 32, true},
    {"32 to 24", 32, [](cVeldora &l, ImageHandle s, ImageHandle &r) { return l.Convert_To24bit(s, r); }, 24, true},
    {"24 to 16 (555)", 24, [](cVeldora &l, ImageHandle s, ImageHandle &r) { return l.Convert_To16bit(s, r); }, 16, false},
    {"24 to 16 (565)", 24, [](cVeldora &l, ImageHandle s, ImageHandle &r) { return l.Convert_To16bit(s, r, true); }, 16, false},
    {"24 to 8 quantised (default)", 24, [](cVeldora &l, ImageHandle s, ImageHandle &r) { return l.Convert_To08bit(s, r); }, 8, true},
    {"32 to 8 Wu", 32, [](cVeldora &l, ImageHandle s, ImageHandle &r) { return l.Convert_To08bit(s, r, 3); }, 8, true},
    {"32 to 8 grey", 32, [](cVeldora &l, ImageHandle s, ImageHandle &r) { return l.Convert_To08bit(s, r, 2); }, 8, false},
    {"24 to 1 dithered (default)", 24, [](cVeldora &l, ImageHandle s, ImageHandle &r) { return l.Convert_To01bit(s, r); }, 1, false},
    {"24 to 1 Bayer", 24, [](cVeldora &l, ImageHandle s, ImageHandle &r) { return l.Convert_To01bit(s, r, 3); }, 1, false},
    {"24 to 1 cluster", 24, [](cVeldora &l, ImageHandle s, ImageHandle &r) { return l.Convert_To01bit(s, r, 4); }, 1, false},
};

TEST_F(Convert, DepthCopiesLeaveTheirInputAlone)
{
    for (const DepthCase &c : kDepthCases) {
        SCOPED_TRACE(c.name);
        ImageHandle source = keep(makeImage(24, 16, c.sourceBpp, kRed));
        // The starting 99 must be overwritten by the call. A failed assertion leaves the test
        // before this number could be kept and destroyed as an image.
        ImageHandle copy = 99;
        ASSERT_TRUE(c.convert(lib, source, copy)) << lib.Error_GetLast();
        keep(copy);
        EXPECT_NE(copy, source);
        EXPECT_EQ(bppOf(copy), c.expectedBpp);
        EXPECT_EQ(widthOf(copy), 24u);
        EXPECT_EQ(bppOf(source), static_cast<unsigned>(c.sourceBpp));
        // The source is compared exactly, while the copy is allowed a small rounding difference.
        EXPECT_EQ(pixelAt(source, 3, 3), kRed);
        if (c.colourKept) {
            EXPECT_TRUE(closeTo(pixelAt(copy, 3, 3), kRed, 4));
        }
    }
}

TEST_F(Convert, FailuresZeroTheResult)
{
    ImageHandle copy = 77;
    EXPECT_FALSE(lib.Convert_To24bit(0, copy));
    EXPECT_EQ(copy, 0);
    ImageHandle colour = keep(makeImage(4, 4, 24, kRed));
    copy = 77;
    // Mode 1 copies an existing palette, as the next test shows, so a 24-bit source is refused.
    EXPECT_FALSE(lib.Convert_To08bit(colour, copy, 1));
    EXPECT_EQ(copy, 0);
}

TEST_F(Convert, PaletteCopyOfAn8BitImage)
{
    ImageHandle palette = keep(makePaletteImage(30, 10, {kRed, kBlue}));
    ImageHandle copy = 0;
    ASSERT_TRUE(lib.Convert_To08bit(palette, copy, 1)) << lib.Error_GetLast();
    keep(copy);
    EXPECT_EQ(bppOf(copy), 8u);
    // Compares with the source's own pixels, so the test holds whichever colours those two columns
    // have.
    EXPECT_EQ(pixelAt(copy, 2, 2), pixelAt(palette, 2, 2));
    EXPECT_EQ(pixelAt(copy, 25, 2), pixelAt(palette, 25, 2));
}

TEST_F(Convert, GreyOfA1BitImageGoesThrough24Bits)
{
    ImageHandle white = keep(makeImage(16, 8, 24, kWhite));
    fillRect(white, 0, 0, 8, 8, Rgb{0, 0, 0});
    // Thresholding gives a real 1-bit source: columns 0 to 7 are black and 8 to 15 white. Columns
    // 2 and 12 below sample one side each.
    ImageHandle mono = keep(fi::handle(fi::Threshold(fi::bitmap(white), 128)));
    ImageHandle grey = 0;
    ASSERT_TRUE(lib.Convert_To08bit(mono, grey, 2)) << lib.Error_GetLast();
    keep(grey);
    EXPECT_EQ(bppOf(grey), 8u);
    EXPECT_EQ(pixelAt(grey, 2, 2), (Rgb{0, 0, 0}));
    EXPECT_EQ(pixelAt(grey, 12, 2), kWhite);
}

TEST_F(Convert, ThresholdSplitsAtTheGivenValue)
{
    // The two halves differ by one level around the threshold of 128: 127 must turn black, and
    // 128, equal to the threshold, white.
    ImageHandle source = keep(makeImage(20, 4, 24, Rgb{127, 127, 127}));
    fillRect(source, 10, 0, 20, 4, Rgb{128, 128, 128});
    ImageHandle mono = 0;
    ASSERT_TRUE(lib.Convert_To01bit(source, mono, 1, 128));
    keep(mono);
    EXPECT_EQ(bppOf(mono), 1u);
    EXPECT_EQ(pixelAt(mono, 2, 1), (Rgb{0, 0, 0}));
    EXPECT_EQ(pixelAt(mono, 15, 1), kWhite);
}

} // namespace
