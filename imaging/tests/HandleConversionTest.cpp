// Conversions between images, GDI bitmaps, DIB sections and pictures: pixel-exact round trips,
// every conversion in one table with no object left behind, and the refusals with their texts.
#include "GdiSupport.h"

#include "gdi/gdi.h"
#include "gdi/metafile.h"
#include "gdi/picture.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace testpics;

namespace {

// Converts pictures between FreeImage images, GDI bitmaps, DIB sections and picture objects and
// checks pixels, handle kinds and leftovers. The fixture frees the images given to keep() when a
// test ends, while GDI handles are released inside each test, because the live object count is
// compared there. One table runs the conversions on a common source picture, and another runs
// calls that must refuse, with their texts and emptied outputs. Further tests cover unusual pixel
// formats, the size cap, icons held in pictures and the deletion of bitmaps.
class Handles : public ::testing::Test {
public:
    // Runs even after a fatal assertion has ended the test body, so kept images are freed on
    // failure as well. Going by reference lets IO_DestroyImage work on the stored handle itself.
    void TearDown() override
    {
        for (ImageHandle &image : images)
            lib.IO_DestroyImage(image);
    }
    // Returns the handle it was given so that it can wrap a creating call in one expression. An
    // image registered here must not be destroyed by the test too.
    ImageHandle keep(ImageHandle image)
    {
        images.push_back(image);
        return image;
    }
    // A new bitmap of the image (through the library).
    gdi::HBITMAP bitmapOf(ImageHandle image)
    {
        gdi::HBITMAP bitmap = 0;
        // A failed conversion is recorded but does not stop the test; the caller then gets
        // whatever handle the call left. The caller owns the bitmap.
        EXPECT_TRUE(lib.Convert_ImageToBitmap(image, bitmap)) << lib.Error_GetLast();
        return bitmap;
    }
    // Like bitmapOf, but gives a DIB section; the caller releases it with IO_DestroyBitmap.
    gdi::HBITMAP dibOf(ImageHandle image)
    {
        gdi::HBITMAP dib = 0;
        EXPECT_TRUE(lib.Convert_ImageToDib(image, dib)) << lib.Error_GetLast();
        return dib;
    }

    cVeldora lib;
    std::vector<ImageHandle> images;
};

// Builds a repeatable picture: mt19937 gives the same numbers for the same seed on any platform,
// and the braces evaluate red, green and blue from left to right. A pixel reported as different
// can therefore be found again in the next run.
ImageHandle randomImage(int width, int height, unsigned seed)
{
    ImageHandle image = makeImage(width, height, 24, kWhite);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            fillRows(image, x, y, x + 1, y + 1,
                     Rgb{uint8_t(random() & 255), uint8_t(random() & 255), uint8_t(random() & 255)});
    return image;
}

// Compares colours through pixelAt, which allows the two images to differ in depth. A fatal
// assertion here leaves just this helper, so the calling test goes on.
void expectSamePixels(ImageHandle expected, ImageHandle actual)
{
    // Sizes are compared first because the loops read both images within the bounds of the
    // expected one.
    ASSERT_EQ(widthOf(expected), widthOf(actual));
    ASSERT_EQ(heightOf(expected), heightOf(actual));
    for (int y = 0; y < int(heightOf(expected)); ++y)
        for (int x = 0; x < int(widthOf(expected)); ++x)
            ASSERT_EQ(pixelAt(expected, x, y), pixelAt(actual, x, y)) << "at " << x << "," << y;
}

// Relies on GetObject returning the number of bytes filled: a DIB section fills the whole
// structure, a plain bitmap fills the smaller BITMAP part. The depth is read after that check has
// passed, as the header is not filled otherwise.
bool isDibSection(gdi::HBITMAP handle, int bpp)
{
    gdi::DIBSECTION section{};
    return gdi::GetObject(handle, sizeof section, &section) == int(sizeof section) &&
           section.dsBmih.biBitCount == bpp;
}

// Reads one pixel through a temporary DC. The bitmap must not be selected into another DC at the
// time, or selecting it here fails.
Rgb bitmapPixel(gdi::HBITMAP bitmap, int x, int y)
{
    const gdi::HDC screen = gdi::GetDC(0);
    const gdi::HDC dc = gdi::CreateCompatibleDC(screen);
    gdi::ReleaseDC(0, screen);
    const gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
    const Rgb colour = rgbOf(gdi::GetPixel(dc, x, y));
    // Takes the bitmap out again before the DC goes, so that callers can delete it or select it
    // elsewhere.
    gdi::SelectObject(dc, old);
    gdi::DeleteDC(dc);
    return colour;
}

// Walks the whole chain with exact comparison at the end, so a lost bit, swapped channels or a
// flipped row in one of the four steps is noticed.
TEST_F(Handles, RandomImageSurvivesImageBitmapDibBitmapImageExactly)
{
    // The odd width makes 24-bit rows need padding: 37 * 3 = 111 bytes, stored as 112. Code that
    // forgets the padding would slant the picture.
    const ImageHandle source = keep(randomImage(37, 23, 12345));
    const std::size_t live = gdi::LiveObjectCount();

    gdi::HBITMAP bitmap = bitmapOf(source);
    gdi::HBITMAP dib = 0;
    ASSERT_TRUE(lib.Convert_BitmapToDib(bitmap, dib)) << lib.Error_GetLast();
    EXPECT_TRUE(isDibSection(dib, 24));
    gdi::HBITMAP back = 0;
    ASSERT_TRUE(lib.Convert_DibToBitmap(dib, back)) << lib.Error_GetLast();
    ImageHandle result = 0;
    ASSERT_TRUE(lib.Convert_BitmapToImage(back, result)) << lib.Error_GetLast();
    // Registered for TearDown, since the checks below may end the test early.
    keep(result);

    // The source had 24 bits; the way through a bitmap gives 32, which is why alpha has to be
    // looked at as well.
    EXPECT_EQ(bppOf(result), 32u);
    expectSamePixels(source, result);
    // Every pixel of a converted bitmap is opaque: a PNG saved from it must not vanish.
    const BYTE *bits = fi::GetBits(fi::bitmap(result));
    // The pixels can be walked as one run because 32-bit rows have no padding: 37 * 4 = 148 is
    // already a multiple of 4.
    for (unsigned i = 0; i < widthOf(result) * heightOf(result); ++i)
        ASSERT_EQ(bits[4 * i + FI_RGBA_ALPHA], 255) << "pixel " << i;
    EXPECT_FALSE(fi::IsTransparent(fi::bitmap(result)));

    // Goes through pointers because IO_DestroyBitmap sets the variable to 0 and needs the
    // original, not a copy.
    for (gdi::HBITMAP *handle : {&bitmap, &dib, &back})
        EXPECT_TRUE(lib.IO_DestroyBitmap(*handle));
    EXPECT_EQ(gdi::LiveObjectCount(), live);
}

TEST_F(Handles, PaletteAndSixteenBitImagesReachBitmapsWithTheirColours)
{
    const ImageHandle palette = keep(makePaletteImage(6, 2, {kRed, kGreen, kBlue}));
    ImageHandle r565 = 0, r555 = 0;
    const ImageHandle colour = keep(makeImage(6, 2, 24, kBlue));
    // The left three columns turn red and the right three stay blue, so the two columns read below
    // lie in different halves.
    fillRows(colour, 0, 0, 3, 2, kRed);
    // The two calls differ only in the flag, so both 16-bit layouts are covered.
    ASSERT_TRUE(lib.Convert_To16bit(colour, r565, true));
    ASSERT_TRUE(lib.Convert_To16bit(colour, r555, false));
    keep(r565);
    keep(r555);
    for (ImageHandle image : {palette, r565, r555}) {
        gdi::HBITMAP bitmap = bitmapOf(image);
        // The tolerance of 8 allows for 5-bit channels, whose neighbouring values lie about 8
        // apart on the 0 to 255 scale. The expected colour comes from the converted image itself,
        // not from the 24-bit original.
        for (int x : {0, 5})
            EXPECT_TRUE(closeTo(bitmapPixel(bitmap, x, 1), pixelAt(image, x, 1), 8))
                << bppOf(image) << "-bit image at " << x;
        lib.IO_DestroyBitmap(bitmap);
    }
}

TEST_F(Handles, SixteenBitsPerChannelImagesConvertThroughThirtyTwoBits)
{
    using ToRgb16 = FIBITMAP *(*)(FIBITMAP *);
    // Looked up by name at run time, so the compiler cannot check the signature; the alias must
    // match FreeImage's own declaration.
    auto toRgb16 = reinterpret_cast<ToRgb16>(fi::symbol("FreeImage_ConvertToRGB16"));
    ASSERT_NE(toRgb16, nullptr);
    const ImageHandle colour = keep(makeImage(4, 2, 24, kGreen));
    // Different colours in the two rows make a picture turned upside down visible.
    fillRows(colour, 0, 0, 4, 1, kRed);
    // The conversion returns a new image and leaves its input alone, so both are kept and freed
    // separately.
    const ImageHandle wide = keep(fi::handle(toRgb16(fi::bitmap(colour))));
    ASSERT_NE(wide, 0);
    // Makes sure the test really starts from 16 bits per channel and not from an ordinary bitmap
    // type.
    ASSERT_EQ(fi::GetImageType(fi::bitmap(wide)), FIT_RGB16);

    gdi::HBITMAP bitmap = bitmapOf(wide);
    EXPECT_EQ(bitmapPixel(bitmap, 1, 0), kRed);
    EXPECT_EQ(bitmapPixel(bitmap, 1, 1), kGreen);
    lib.IO_DestroyBitmap(bitmap);

    // Black at first, so the red and green found afterwards can have come only from the drawing.
    Canvas canvas(4, 2, gdi::RGB(0, 0, 0));
    ASSERT_TRUE(lib.Render_Normal(wide, canvas.dc)) << lib.Error_GetLast();
    EXPECT_EQ(canvas.at(2, 0), kRed);
    EXPECT_EQ(canvas.at(2, 1), kGreen);
}

// One row per conversion: make the input, convert, check the output's kind and colour, and
// release both; no GDI object may be left behind.
struct ConversionRow {
    const char *name;
    // Returns true when the conversion succeeded and its output is right. The row frees what it
    // made before returning, because the live count is compared straight afterwards.
    std::function<bool(Handles &, cVeldora &, ImageHandle)> run;
};

using HandleTable = Handles;

// The outputs are checked inside the rows; the loop then checks the object count and that the
// common source is unchanged.
TEST_F(HandleTable, EveryConversionGivesTheImageAndLeavesNoObjectBehind)
{
    const ImageHandle source = keep(makeImage(5, 4, 24, kGreen));
    // One red pixel off the centre of the 5 x 4 picture gives away a turned image: flipped
    // vertically it would be at (1, 2), mirrored at (3, 1).
    fillRows(source, 1, 1, 2, 2, kRed);

    // A depth of 0 means that the output need not be a DIB section. The object type is tested
    // first, so the pixel reads are reached only with a bitmap.
    auto bitmapOut = [](gdi::HBITMAP out, int bpp) {
        return gdi::GetObjectType(out) == gdi::OBJ_BITMAP && (bpp == 0 || isDibSection(out, bpp)) &&
               bitmapPixel(out, 1, 1) == kRed && bitmapPixel(out, 0, 0) == kGreen;
    };
    auto imageOut = [](ImageHandle out) { return out != 0 && pixelAt(out, 1, 1) == kRed && pixelAt(out, 0, 0) == kGreen; };
    // The picture must own its bitmap, since the rows release just the picture and count on the
    // bitmap going with it.
    auto pictureOut = [](const gdi::PicturePtr &p) {
        return p && p->Type() == gdi::PICTYPE_BITMAP && p->OwnsHandle() && bitmapPixel(p->Handle(), 1, 1) == kRed;
    };

    const std::vector<ConversionRow> rows = {
        {"BitmapToDib", [&](Handles &t, cVeldora &l, ImageHandle img) {
             gdi::HBITMAP in = t.bitmapOf(img), out = 0;
             // The result is worked out before the handles are released, and they are released
             // even if a check failed, so a wrong picture is not reported as a leftover object
             // too.
             bool ok = l.Convert_BitmapToDib(in, out) && bitmapOut(out, 24);
             l.IO_DestroyBitmap(in);
             l.IO_DestroyBitmap(out);
             return ok;
         }},
        {"BitmapToImage", [&](Handles &t, cVeldora &l, ImageHandle img) {
             gdi::HBITMAP in = t.bitmapOf(img);
             ImageHandle out = 0;
             bool ok = l.Convert_BitmapToImage(in, out) && imageOut(out);
             l.IO_DestroyBitmap(in);
             l.IO_DestroyImage(out);
             return ok;
         }},
        {"BitmapToPicture", [&](Handles &t, cVeldora &l, ImageHandle img) {
             gdi::HBITMAP in = t.bitmapOf(img);
             gdi::PicturePtr out;
             // The picture needs a bitmap of its own: the input is deleted next, and a shared
             // handle would then be deleted a second time by the picture.
             bool ok = l.Convert_BitmapToPicture(in, out) && pictureOut(out) && out->Handle() != in;
             l.IO_DestroyBitmap(in);
             return ok;
         }},
        {"DibToBitmap", [&](Handles &t, cVeldora &l, ImageHandle img) {
             gdi::HBITMAP in = t.dibOf(img), out = 0;
             // Also demands that the output is no longer a 24-bit DIB section, which rules out
             // simply handing the input back.
             bool ok = l.Convert_DibToBitmap(in, out) && bitmapOut(out, 0) && !isDibSection(out, 24);
             l.IO_DestroyBitmap(in);
             l.IO_DestroyBitmap(out);
             return ok;
         }},
        {"DibToPicture", [&](Handles &t, cVeldora &l, ImageHandle img) {
             gdi::HBITMAP in = t.dibOf(img);
             gdi::PicturePtr out;
             bool ok = l.Convert_DibToPicture(in, out) && pictureOut(out);
             l.IO_DestroyBitmap(in);
             return ok;
         }},
        {"DibToImage", [&](Handles &t, cVeldora &l, ImageHandle img) {
             gdi::HBITMAP in = t.dibOf(img);
             ImageHandle out = 0;
             bool ok = l.Convert_DibToImage(in, out) && imageOut(out);
             l.IO_DestroyBitmap(in);
             l.IO_DestroyImage(out);
             return ok;
         }},
        {"ImageToBitmap", [&](Handles &, cVeldora &l, ImageHandle img) {
             gdi::HBITMAP out = 0;
             bool ok = l.Convert_ImageToBitmap(img, out) && bitmapOut(out, 0);
             l.IO_DestroyBitmap(out);
             return ok;
         }},
        {"ImageToDib", [&](Handles &, cVeldora &l, ImageHandle img) {
             gdi::HBITMAP out = 0;
             bool ok = l.Convert_ImageToDib(img, out) && bitmapOut(out, 24);
             l.IO_DestroyBitmap(out);
             return ok;
         }},
        {"ImageToPicture", [&](Handles &, cVeldora &l, ImageHandle img) {
             gdi::PicturePtr out;
             return l.Convert_ImageToPicture(img, out) && pictureOut(out);
         }},
        {"PictureToImage", [&](Handles &, cVeldora &l, ImageHandle img) {
             gdi::PicturePtr in;
             ImageHandle out = 0;
             // A picture has to be made first. The && chain stops at the first failure, so the
             // second conversion never gets a picture from a failed first one.
             bool ok = l.Convert_ImageToPicture(img, in) && l.Convert_PictureToImage(in, out) && imageOut(out);
             l.IO_DestroyImage(out);
             return ok;
         }},
        {"PictureToDib", [&](Handles &, cVeldora &l, ImageHandle img) {
             gdi::PicturePtr in;
             gdi::HBITMAP out = 0;
             bool ok = l.Convert_ImageToPicture(img, in) && l.Convert_PictureToDib(in, out) && bitmapOut(out, 24);
             l.IO_DestroyBitmap(out);
             return ok;
         }},
        {"PictureToBitmap", [&](Handles &, cVeldora &l, ImageHandle img) {
             gdi::PicturePtr in;
             gdi::HBITMAP out = 0;
             // The handle must differ from the picture's, as the picture deletes its own bitmap
             // when it goes out of scope at the end of the row.
             bool ok = l.Convert_ImageToPicture(img, in) && l.Convert_PictureToBitmap(in, out) &&
                       bitmapOut(out, 0) && out != in->Handle();
             l.IO_DestroyBitmap(out);
             return ok;
         }},
    };
    for (const ConversionRow &row : rows) {
        // Counted anew for each row, so a leftover is blamed on the conversion that caused it and
        // not on those after it.
        const std::size_t live = gdi::LiveObjectCount();
        EXPECT_TRUE(row.run(*this, lib, source)) << row.name << ": " << lib.Error_GetLast();
        EXPECT_EQ(gdi::LiveObjectCount(), live) << row.name;
        // The rows share one source, and a conversion that altered it would upset the rows that
        // follow.
        EXPECT_EQ(pixelAt(source, 1, 1), kRed) << row.name << " changed its input";
    }
}

// One call that must be turned down, with the exact text it should leave.
struct Refusal {
    const char *name;
    // True means something went wrong: either the conversion claimed success, or it left its
    // output filled. Outputs start at 7 so that the 0 must come from the call.
    std::function<bool(cVeldora &)> run;
    const char *text;
};

TEST_F(Handles, RefusalsGiveTheirTextsAndEmptyOutputs)
{
    // A live handle of the wrong kind, which a mere test for 0 would let through.
    const gdi::HBRUSH brush = gdi::CreateSolidBrush(gdi::RGB(1, 2, 3));
    const std::vector<Refusal> refusals = {
        {"BitmapToDib 0", [](cVeldora &l) { gdi::HBITMAP o = 7; return l.Convert_BitmapToDib(0, o) || o != 0; },
         "No GDI BITMAP specified to convert"},
        {"BitmapToDib brush", [&](cVeldora &l) { gdi::HBITMAP o = 7; return l.Convert_BitmapToDib(brush, o) || o != 0; },
         ""},
        {"BitmapToImage 0", [](cVeldora &l) { ImageHandle o = 7; return l.Convert_BitmapToImage(0, o) || o != 0; },
         "Specified Win32 GDI BITMAP object is missing or invalid"},
        {"BitmapToImage brush", [&](cVeldora &l) { ImageHandle o = 7; return l.Convert_BitmapToImage(brush, o) || o != 0; },
         "Specified Win32 GDI BITMAP object is missing or invalid"},
        {"BitmapToPicture brush",
         [&](cVeldora &l) { gdi::PicturePtr o; return l.Convert_BitmapToPicture(brush, o) || o != nullptr; },
         "Specified Win32 GDI BITMAP object is missing or invalid"},
        {"DibToBitmap 0", [](cVeldora &l) { gdi::HBITMAP o = 7; return l.Convert_DibToBitmap(0, o) || o != 0; },
         "No DIB specified to convert"},
        {"DibToBitmap brush", [&](cVeldora &l) { gdi::HBITMAP o = 7; return l.Convert_DibToBitmap(brush, o) || o != 0; },
         "Failed to successfully convert the specified DIB to a GDI BITMAP"},
        {"DibToPicture 0", [](cVeldora &l) { gdi::PicturePtr o; return l.Convert_DibToPicture(0, o); },
         "No DIB specified to convert"},
        {"DibToImage brush", [&](cVeldora &l) { ImageHandle o = 7; return l.Convert_DibToImage(brush, o) || o != 0; },
         "Failed to successfully convert the specified DIB to a GDI BITMAP"},
        {"ImageToBitmap 0", [](cVeldora &l) { gdi::HBITMAP o = 7; return l.Convert_ImageToBitmap(0, o) || o != 0; },
         "Specified image is missing or invalid"},
        {"ImageToDib 0", [](cVeldora &l) { gdi::HBITMAP o = 7; return l.Convert_ImageToDib(0, o) || o != 0; },
         "Specified image is missing or invalid"},
        {"ImageToPicture 0", [](cVeldora &l) { gdi::PicturePtr o; return l.Convert_ImageToPicture(0, o); },
         "Specified image is missing or invalid"},
        {"PictureToImage none", [](cVeldora &l) { ImageHandle o = 7; return l.Convert_PictureToImage(nullptr, o) || o != 0; },
         "Specified StdPicture object is missing or invalid"},
        {"PictureToDib none", [](cVeldora &l) { gdi::HBITMAP o = 7; return l.Convert_PictureToDib(nullptr, o) || o != 0; },
         "Specified StdPicture object is missing or invalid"},
        {"PictureToBitmap none",
         [](cVeldora &l) { gdi::HBITMAP o = 7; return l.Convert_PictureToBitmap(nullptr, o) || o != 0; },
         "Specified StdPicture object is missing or invalid"},
    };
    // Taken after the brush was made, so the brush is part of the count and has to live until the
    // comparison is done.
    const std::size_t live = gdi::LiveObjectCount();
    for (const Refusal &refusal : refusals) {
        // Lets the row that expects an empty text mean something: BitmapToDib with a brush fails
        // and clears the earlier text without leaving one of its own.
        lib.Error_SetLast("earlier text");
        EXPECT_FALSE(refusal.run(lib)) << refusal.name;
        EXPECT_EQ(lib.Error_GetLast(), refusal.text) << refusal.name;
    }
    EXPECT_EQ(gdi::LiveObjectCount(), live);
    gdi::DeleteObject(brush);
}

// The picture object itself exists, so the text is the one about the bitmap inside it and not the
// one for a missing picture.
TEST_F(Handles, PictureOfAnIconIsNotABitmap)
{
    gdi::ICONINFO info;
    info.hbmMask = gdi::CreateBitmap(4, 4, 1, 1, nullptr);
    info.hbmColor = gdi::CreateBitmap(4, 4, 1, 32, nullptr);
    const gdi::HICON icon = gdi::CreateIconIndirect(&info);
    // The icon has its own copies of both bitmaps, so these can be deleted right away.
    gdi::DeleteObject(info.hbmMask);
    gdi::DeleteObject(info.hbmColor);
    gdi::PICTDESC desc;
    desc.picType = gdi::PICTYPE_ICON;
    desc.icon.hicon = icon;
    gdi::PicturePtr picture;
    // The second argument hands the icon over to the picture, which destroys it on release;
    // destroying it here as well would free it twice.
    ASSERT_EQ(gdi::OleCreatePictureIndirect(&desc, true, &picture), gdi::S_OK);

    ImageHandle image = 0;
    EXPECT_FALSE(lib.Convert_PictureToImage(picture, image));
    EXPECT_EQ(lib.Error_GetLast(), "Specified Win32 GDI BITMAP object is missing or invalid");
    EXPECT_EQ(image, 0);
}

TEST_F(Handles, ReleasingAPictureFreesItsBitmapInTheScreenFormat)
{
    const ImageHandle image = keep(makeImage(8, 8, 32, kBlue));
    const std::size_t live = gdi::LiveObjectCount();
    gdi::PicturePtr picture;
    ASSERT_TRUE(lib.Convert_ImageToPicture(image, picture));
    gdi::BITMAP description{};
    ASSERT_NE(gdi::GetObject(picture->Handle(), sizeof description, &description), 0);
    // The depth follows the screen and not the 32 bits of the image, as the bitmap is made in the
    // screen's format.
    EXPECT_EQ(description.bmBitsPixel, gdi::GetScreenMetrics().bitsPerPixel);
    // Just the picture's bitmap remains: DCs and bitmaps used on the way must be gone by now.
    EXPECT_EQ(gdi::LiveObjectCount(), live + 1);
    // Noted before the reset, since the picture can no longer be asked afterwards.
    const gdi::HBITMAP inside = picture->Handle();
    picture.reset();
    EXPECT_EQ(gdi::GetObjectType(inside), 0u);
    EXPECT_EQ(gdi::LiveObjectCount(), live);
}

TEST_F(Handles, ImagesBeyondTheBitmapSizeCapAreRefusedWithTheFailureText)
{
    // One pixel past the longest side GDI takes here. With a single row at 8 bits the image stays
    // small, so FreeImage can hold it and the refusal comes from the GDI side.
    const int side = gdi::GetSizeLimits().maxSide + 1;
    const ImageHandle wide = keep(fi::handle(fi::Allocate(side, 1, 8)));
    ASSERT_NE(wide, 0);
    const std::size_t live = gdi::LiveObjectCount();
    // Starts as a value other than 0, so the check below shows that the failure cleared it.
    gdi::HBITMAP dib = 7;
    EXPECT_FALSE(lib.Convert_ImageToDib(wide, dib));
    EXPECT_EQ(dib, 0u);
    EXPECT_EQ(lib.Error_GetLast(), "Failed to successfully convert the specified image to a Win32 BITMAP");
    gdi::HBITMAP bitmap = 7;
    EXPECT_FALSE(lib.Convert_ImageToBitmap(wide, bitmap));
    EXPECT_EQ(bitmap, 0u);
    // rfind with position 0 tests whether the text begins with this prefix. What follows it is not
    // compared.
    EXPECT_EQ(lib.Error_GetLast().rfind("[Image_Convert_FI_to_BMP] {CreateDIBitmap} ", 0), 0u) << lib.Error_GetLast();
    // Both conversions failed partway, and neither may leave a DC or bitmap behind.
    EXPECT_EQ(gdi::LiveObjectCount(), live);
}

TEST_F(Handles, DestroyBitmapDeletesBitmapsAndOnlyForgetsOtherHandles)
{
    gdi::HBRUSH brush = gdi::CreateSolidBrush(0);
    gdi::HBITMAP forgotten = brush;
    lib.Error_SetLast("earlier");
    // Forgetting a handle that is no bitmap counts as success and clears the earlier text, so the
    // return value does not tell whether something was deleted.
    EXPECT_TRUE(lib.IO_DestroyBitmap(forgotten));
    EXPECT_EQ(forgotten, 0u);
    EXPECT_EQ(lib.Error_GetLast(), "");
    // The brush is still alive, and its real owner has to delete it.
    EXPECT_EQ(gdi::GetObjectType(brush), gdi::OBJ_BRUSH);
    gdi::DeleteObject(brush);

    gdi::HBITMAP bitmap = gdi::CreateBitmap(2, 2, 1, 32, nullptr);
    // IO_DestroyBitmap sets its argument to 0, so a second copy of the handle is needed to ask
    // whether the object is gone. Type 0 means that no such object exists.
    const gdi::HBITMAP copy = bitmap;
    EXPECT_TRUE(lib.IO_DestroyBitmap(bitmap));
    EXPECT_EQ(bitmap, 0u);
    EXPECT_EQ(gdi::GetObjectType(copy), 0u);
}

} // namespace
