// The pixel-effect, text and clipboard methods of cVeldora: what they do to the caller's
// handle, their failure texts, and images to and from the clipboard.
#include "TestPictures.h"

#include "modBitmap_Adv_Clipboard.h"

#include "gdi/clipboard.h"
#include "gdi/gdi.h"
#include "gdi/metafile.h"
#include "gdi/picture.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

using namespace testpics;

namespace {

// The effects and TextToImage share this one text, whatever the reason for the refusal; an invalid
// image handle gets a different one.
const std::string kEffectFailed = "Failed to apply the specified effect on the image";

// Every test in this fixture is also a leak test: the number of live GDI objects after cleanup
// must equal the number before the test.
class PixelEffectMethods : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clipboard outlives a test, so it is emptied before the count is taken. Otherwise
        // something left by an earlier test could be part of the starting number.
        gdi::ClipboardClear();
        live_ = gdi::LiveObjectCount();
    }
    void TearDown() override
    {
        // Images and clipboard must be released before the count is compared. Pictures held in
        // local variables of the test are already gone, because its body has returned by now.
        for (ImageHandle &image : owned)
            lib.IO_DestroyImage(image);
        gdi::ClipboardClear();
        EXPECT_EQ(gdi::LiveObjectCount(), live_) << "GDI objects left behind";
    }
    // The reference stays valid while more images are kept, since adding at the end of a deque
    // doesn't move its elements; with a vector it could dangle. An effect that replaces the handle
    // through this reference updates the list too, so TearDown destroys the new image and not the
    // old handle.
    ImageHandle &keep(ImageHandle image)
    {
        owned.push_back(image);
        return owned.back();
    }
    // Size and colours are compared, but not the bit depth, so a 24-bit image can equal its 32-bit
    // copy.
    bool sameContent(ImageHandle a, ImageHandle b)
    {
        if (widthOf(a) != widthOf(b) || heightOf(a) != heightOf(b))
            return false;
        for (int y = 0; y < int(heightOf(a)); ++y)
            for (int x = 0; x < int(widthOf(a)); ++x)
                if (!(pixelAt(a, x, y) == pixelAt(b, x, y)))
                    return false;
        return true;
    }

    cVeldora lib;
    std::deque<ImageHandle> owned;
    std::size_t live_ = 0;
};

TEST_F(PixelEffectMethods, EffectsReplaceTheImageWithANewThirtyTwoBitOne)
{
    using Method = std::function<bool(cVeldora &, ImageHandle &)>;
    // Lambdas bring methods with different parameters to one signature, and let the calls use the
    // default arguments, which a member function pointer can't carry.
    const std::vector<std::pair<std::string, Method>> methods = {
        {"blur", [](cVeldora &l, ImageHandle &h) { return l.Effect_Blur(h); }},
        {"distort", [](cVeldora &l, ImageHandle &h) { return l.Effect_Distort(h); }},
        {"emboss", [](cVeldora &l, ImageHandle &h) { return l.Effect_Emboss(h, true, true); }},
        {"etch", [](cVeldora &l, ImageHandle &h) { return l.Effect_Etch(h); }},
        {"filter", [](cVeldora &l, ImageHandle &h) { return l.Effect_RGB_Filter(h, 50, 0, -50); }},
        {"mosaic", [](cVeldora &l, ImageHandle &h) { return l.Effect_Mosaic(h); }},
        {"motion", [](cVeldora &l, ImageHandle &h) { return l.Effect_Motion(h); }},
        {"replace", [](cVeldora &l, ImageHandle &h) { return l.Effect_ReplaceColor(h, 0x0000FF, 0xFF0000); }},
        {"swap", [](cVeldora &l, ImageHandle &h) { return l.Effect_RGB_Swap(h); }},
        {"sharpen", [](cVeldora &l, ImageHandle &h) { return l.Effect_Sharpen(h, true); }},
        {"text", [](cVeldora &l, ImageHandle &h) { return l.Effect_OverlayText(h, "Hi"); }},
    };
    for (const auto &[name, method] : methods) {
        SCOPED_TRACE(name);
        // The source has 8 bits per pixel, so a result of 32 proves that a new image took its
        // place.
        ImageHandle &image = keep(makePaletteImage(40, 30, {kRed, kGreen, kBlue}));
        ASSERT_EQ(bppOf(image), 8u);
        // A text left by an earlier failure must not survive a successful effect.
        lib.Error_SetLast("earlier");
        ASSERT_TRUE(method(lib, image));
        EXPECT_NE(image, 0);
        EXPECT_EQ(bppOf(image), 32u);
        EXPECT_EQ(widthOf(image), 40u);
        EXPECT_EQ(heightOf(image), 30u);
        EXPECT_EQ(lib.Error_GetLast(), "") << "the 32-bit step clears the text";
    }
}

TEST_F(PixelEffectMethods, ResultsComeBackTheRightWayUp)
{
    // A swap of a red block in the top-left corner leaves a blue block there (rows are not
    // flipped on the way through the GDI bitmap).
    ImageHandle &image = keep(makeImage(20, 10, 24, kGrey));
    // The block covers columns 0 to 4 and rows 0 to 2, so (4, 2) is its last pixel and (4, 3) is
    // just below it. Upside down, it would sit in rows 7 to 9 of the ten.
    fillRect(image, 0, 0, 5, 3, Rgb{255, 0, 0});
    ASSERT_TRUE(lib.Effect_RGB_Swap(image, 5));
    EXPECT_EQ(pixelAt(image, 0, 0), (Rgb{0, 0, 255}));
    EXPECT_EQ(pixelAt(image, 4, 2), (Rgb{0, 0, 255}));
    EXPECT_EQ(pixelAt(image, 4, 3), kGrey);
    EXPECT_EQ(pixelAt(image, 19, 9), kGrey);
}

TEST_F(PixelEffectMethods, AFailingEffectKeepsTheCallersImage)
{
    ImageHandle &image = keep(makeImage(20, 10, 32, kBlue));
    // A block of a second colour makes the image uneven, so a change by an effect that then fails
    // is easier to notice.
    fillRect(image, 0, 0, 5, 5, kRed);
    ImageHandle copy = 0;
    ASSERT_TRUE(lib.IO_Copy(image, copy));
    // The list gets its own copy of the handle. The local variable stays usable for comparing, and
    // TearDown does the destroying.
    keep(copy);
    const ImageHandle before = image;
    using Method = std::function<bool(cVeldora &, ImageHandle &)>;
    const std::vector<std::pair<std::string, Method>> failing = {
        {"mosaic 0", [](cVeldora &l, ImageHandle &h) { return l.Effect_Mosaic(h, 0); }},
        {"swap 6", [](cVeldora &l, ImageHandle &h) { return l.Effect_RGB_Swap(h, 6); }},
        {"filter 100.5", [](cVeldora &l, ImageHandle &h) { return l.Effect_RGB_Filter(h, 100.5f, 0, 0); }},
        {"text rotation 3601", [](cVeldora &l, ImageHandle &h) { return l.Effect_OverlayText(h, "a", 0, 0, 10, 10, 3, 1, true, false, false, "Arial", 12, false, false, false, false, -1, 0, 3601); }},
        {"text alignment 1", [](cVeldora &l, ImageHandle &h) { return l.Effect_OverlayText(h, "a", 0, 0, 10, 10, 1); }},
        {"text vertical 4", [](cVeldora &l, ImageHandle &h) { return l.Effect_OverlayText(h, "a", 0, 0, 10, 10, 3, 4); }},
        {"empty text", [](cVeldora &l, ImageHandle &h) { return l.Effect_OverlayText(h, ""); }},
        {"zero rectangle", [](cVeldora &l, ImageHandle &h) { return l.Effect_OverlayText(h, "a", 0, 0, 0, 0); }},
    };
    // All the cases run on the same image one after another, so the checks also show that no
    // refusal leaves a change for the next.
    for (const auto &[name, method] : failing) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(method(lib, image));
        EXPECT_EQ(lib.Error_GetLast(), kEffectFailed);
        // Two things must hold: the handle is the same, so no new image was put in, and the pixels
        // are the same, so the old one wasn't drawn on.
        EXPECT_EQ(image, before);
        EXPECT_TRUE(sameContent(image, copy));
    }

    // Distort of a single pixel has nothing to average.
    ImageHandle &dot = keep(makeImage(1, 1, 32, kRed));
    EXPECT_FALSE(lib.Effect_Distort(dot));
    EXPECT_EQ(lib.Error_GetLast(), kEffectFailed);
    EXPECT_EQ(pixelAt(dot, 0, 0), kRed);

    // A zero handle is refused with the text for an invalid image and not the one for a failed
    // effect.
    ImageHandle none = 0;
    EXPECT_FALSE(lib.Effect_Blur(none));
    EXPECT_EQ(lib.Error_GetLast(), "Specified image is invalid");
    EXPECT_EQ(none, 0);
}

TEST_F(PixelEffectMethods, OverlayTextDefaultsWriteBlackTextWithoutBackground)
{
    ImageHandle &image = keep(makeImage(200, 200, 24, kWhite));
    ASSERT_TRUE(lib.Effect_OverlayText(image, "Hello"));
    int ink = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            const Rgb c = pixelAt(image, x, y);
            if (c == kWhite)
                continue;
            // Only pure black and white are allowed, so smoothed letter edges in between would
            // fail. The ink must also stay in the top-left 100 by 100 pixels, although the image
            // is twice as wide and high.
            ASSERT_EQ(c, (Rgb{0, 0, 0})) << x << "," << y;
            ASSERT_TRUE(x < 100 && y < 100) << x << "," << y;
            ++ink;
        }
    // Without a minimum, a call that draws nothing would pass too, since the loop skips white
    // pixels.
    EXPECT_GT(ink, 20);
}

TEST_F(PixelEffectMethods, TextToImage)
{
    // A stale value shows that the failing call sets the handle to 0.
    ImageHandle image = 77;
    EXPECT_FALSE(lib.Effect_TextToImage("", 50, 20, image));
    EXPECT_EQ(image, 0);
    EXPECT_EQ(lib.Error_GetLast(), kEffectFailed);

    ASSERT_TRUE(lib.Effect_TextToImage("Hi", 50, 20, image));
    keep(image);
    EXPECT_EQ(widthOf(image), 50u);
    EXPECT_EQ(heightOf(image), 20u);
    EXPECT_EQ(bppOf(image), 32u);
    int ink = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 50; ++x) {
            const Rgb c = pixelAt(image, x, y);
            ASSERT_TRUE(c == kWhite || c == (Rgb{0, 0, 0})) << x << "," << y;
            ink += c == Rgb{0, 0, 0};
        }
    EXPECT_GT(ink, 10);

    ImageHandle huge = 0;
    // At four bytes a pixel this would need 2 to the power 62 bytes, so the bitmap can't be made
    // and the call has to fail with a zero handle.
    EXPECT_FALSE(lib.Effect_TextToImage("Hi", 1 << 30, 1 << 30, huge));
    EXPECT_EQ(huge, 0);
}

TEST_F(PixelEffectMethods, ClipboardSetThenGetGivesTheSameImage)
{
    // A row of 37 pixels at 24 bits takes 111 bytes, padded to 112 in a DIB, so code that forgets
    // the padding shears the picture. The block is off centre, so a flipped image is noticed as
    // well.
    ImageHandle &image = keep(makeImage(37, 23, 24, kGreen));
    fillRect(image, 3, 4, 9, 11, kRed);
    ASSERT_TRUE(lib.Clipboard_Set(image));
    EXPECT_EQ(bppOf(image), 24u) << "the caller's image is unchanged";
    ImageHandle back = 0;
    ASSERT_TRUE(lib.Clipboard_Get(back));
    keep(back);
    EXPECT_TRUE(sameContent(image, back));

    ImageHandle none = 0;
    // Clearing the text first proves that the message below comes from this call.
    lib.Error_SetLast("");
    EXPECT_FALSE(lib.Clipboard_Set(none));
    EXPECT_EQ(lib.Error_GetLast(), "Specified image is invalid");
}

TEST_F(PixelEffectMethods, ClipboardGetNeedsABitmap)
{
    ImageHandle image = 5;
    gdi::ClipboardSetText("only text");
    EXPECT_FALSE(lib.Clipboard_Get(image));
    EXPECT_EQ(image, 0);
    EXPECT_EQ(lib.Error_GetLast(), "Failed to get an image from the clipboard.  This is most likely because no image "
                                   "was in the clipboard.");

    const gdi::HDC recorder = gdi::CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
    gdi::Rectangle(recorder, 0, 0, 10, 10);
    gdi::PICTDESC desc;
    desc.picType = gdi::PICTYPE_ENHMETAFILE;
    // Closing the recording device context ends the recording and hands over the finished
    // metafile.
    desc.emf.hemf = gdi::CloseEnhMetaFile(recorder);
    gdi::PicturePtr vector;
    // The true argument gives the metafile to the picture, which deletes it with its last
    // reference. Deleting it here as well would free it twice.
    ASSERT_EQ(gdi::OleCreatePictureIndirect(&desc, true, &vector), gdi::S_OK);
    // The picture goes in below cVeldora, since Clipboard_Set takes an image handle and can't put
    // a vector picture there.
    ASSERT_TRUE(modBitmap_Adv::Clipboard_SetPicture(vector));
    EXPECT_FALSE(gdi::ClipboardHasFormat(gdi::CF_TEXT)) << "putting a picture clears the clipboard";
    EXPECT_FALSE(lib.Clipboard_Get(image));
    EXPECT_EQ(image, 0);
    EXPECT_EQ(lib.Error_GetLast(), "The image contained within the clipboard was invalid.  This is most likely due to "
                                   "the image in the clipboard being a VECTOR based image when a RASTER based image "
                                   "was expected.");

    // With a bitmap and an enhanced metafile both there, the bitmap is taken.
    ImageHandle &red = keep(makeImage(4, 3, 24, kRed));
    ASSERT_TRUE(lib.Clipboard_Set(red));
    // This adds the metafile beside the bitmap without emptying the clipboard;
    // Clipboard_SetPicture would clear it first.
    ASSERT_TRUE(gdi::ClipboardSetPicture(vector, gdi::CF_ENHMETAFILE));
    gdi::PicturePtr taken;
    ASSERT_TRUE(modBitmap_Adv::Clipboard_GetPicture(taken));
    EXPECT_EQ(taken->Type(), int(gdi::PICTYPE_BITMAP));
}

TEST_F(PixelEffectMethods, ClipboardPicturesOfOtherKindsAreRefused)
{
    // The text is a marker. An accepted picture clears the clipboard, so finding the text at the
    // end shows that each refusal came before anything was cleared.
    gdi::ClipboardSetText("kept");
    gdi::PicturePtr none;
    EXPECT_FALSE(modBitmap_Adv::Clipboard_SetPicture(none));
    gdi::PicturePtr empty;
    gdi::PICTDESC desc;
    // A descriptor with its default values still yields a picture object, so this case differs
    // from the null pointer above.
    ASSERT_EQ(gdi::OleCreatePictureIndirect(&desc, true, &empty), gdi::S_OK);
    EXPECT_FALSE(modBitmap_Adv::Clipboard_SetPicture(empty));
    // An icon picture.
    const gdi::HDC screen = gdi::GetDC(0);
    gdi::ICONINFO info;
    // Without a colour bitmap, the mask holds the AND and XOR masks one above the other, so 4 by 8
    // pixels make an icon of 4 by 4.
    info.hbmMask = gdi::CreateBitmap(4, 8, 1, 1, nullptr);
    info.hbmColor = 0;
    gdi::ReleaseDC(0, screen);
    const gdi::HICON icon = gdi::CreateIconIndirect(&info);
    // CreateIconIndirect copies the bitmaps it is given, so the mask can be deleted at once. The
    // icon itself goes to the picture, which owns it.
    gdi::DeleteObject(info.hbmMask);
    ASSERT_NE(icon, 0u);
    desc.picType = gdi::PICTYPE_ICON;
    desc.icon.hicon = icon;
    gdi::PicturePtr iconPicture;
    ASSERT_EQ(gdi::OleCreatePictureIndirect(&desc, true, &iconPicture), gdi::S_OK);
    EXPECT_FALSE(modBitmap_Adv::Clipboard_SetPicture(iconPicture));
    EXPECT_EQ(gdi::ClipboardGetText(), "kept");

    gdi::PicturePtr taken;
    // The clipboard holds only text at this point, so no picture is found and the pointer stays
    // null.
    EXPECT_FALSE(modBitmap_Adv::Clipboard_GetPicture(taken));
    EXPECT_EQ(taken, nullptr);
}

} // namespace
