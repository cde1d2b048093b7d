// The process-wide clipboard: pictures by format, copies in and out, text, refusals.
#include "gdi/clipboard.h"
#include "gdi/metafile.h"
#include "gdi/picture.h"
#include "support.h"

#include <vector>

namespace gditest {
namespace {

// Gives each test an empty clipboard and builds the pictures to put on it. The clipboard is shared
// by the whole process, so what one test leaves there would be seen by the next.
class ClipboardTest : public GdiTest {
protected:
    void SetUp() override
    {
        GdiTest::SetUp();
        ClipboardClear();
    }
    void TearDown() override
    {
        // Cleared before the base fixture is torn down, so that the clipboard's copies are gone by
        // then.
        ClipboardClear();
        GdiTest::TearDown();
    }

    // A bitmap picture of a w x h bitmap whose pixel (x, y) is RGB(x, y, x + y).
    static PicturePtr BitmapPicture(int w, int h)
    {
        Canvas c = Canvas::Compatible(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                SetPixel(c.dc(), x, y, RGB(BYTE(x), BYTE(y), BYTE(x + y)));
        // The canvas goes out of scope with its bitmap, and the picture will own the handle it is
        // given, so it needs a bitmap of its own. Zero width and height keep the original size.
        HBITMAP copy = HBITMAP(CopyImage(c.bitmap(), IMAGE_BITMAP, 0, 0, 0));
        return Own(PICTYPE_BITMAP, copy);
    }
    static PicturePtr EnhMetafilePicture()
    {
        // With no file name the recording stays in memory. CloseEnhMetaFile below ends it and
        // turns the recording DC into the metafile handle that the picture owns.
        HDC rec = CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
        Rectangle(rec, 0, 0, 10, 10);
        return Own(PICTYPE_ENHMETAFILE, CloseEnhMetaFile(rec));
    }
    static PicturePtr MetafilePicture()
    {
        // A header (nine words) and the end record (three words).
        const std::vector<BYTE> bytes = {1, 0, 9, 0, 0, 3, 12, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0,
                                         3, 0, 0, 0, 0, 0};
        HMETAFILE h = SetMetaFileBitsEx(UINT(bytes.size()), bytes.data());
        EXPECT_NE(h, 0u);
        PICTDESC d;
        d.picType = PICTYPE_METAFILE;
        d.wmf.hmeta = h;
        // Extents are in hundredths of a millimetre: 2540 is one inch, which a later test expects
        // back as 96 pixels.
        d.wmf.xExt = 2540;
        d.wmf.yExt = 1270;
        PicturePtr p;
        EXPECT_EQ(OleCreatePictureIndirect(&d, true, &p), S_OK);
        return p;
    }
    // Wraps a handle in a picture that owns it, so the caller must not free the handle. The type
    // decides which member of the descriptor is filled, and anything but a bitmap or icon is taken
    // as an enhanced metafile. A plain metafile also needs extents, so MetafilePicture fills its
    // own descriptor.
    static PicturePtr Own(int type, HANDLE h)
    {
        PICTDESC d;
        d.picType = UINT(type);
        if (type == PICTYPE_BITMAP)
            d.bmp.hbitmap = h;
        else if (type == PICTYPE_ICON)
            d.icon.hicon = h;
        else
            d.emf.hemf = h;
        PicturePtr p;
        EXPECT_EQ(OleCreatePictureIndirect(&d, true, &p), S_OK);
        return p;
    }
};

TEST_F(ClipboardTest, BitmapComesBackAsANewCopyWithTheSamePixels)
{
    PicturePtr put = BitmapPicture(7, 5);
    ASSERT_TRUE(ClipboardSetPicture(put, CF_BITMAP));
    EXPECT_TRUE(ClipboardHasFormat(CF_BITMAP));
    // One bitmap put under CF_BITMAP is offered as CF_DIB too, so the loop below fetches it both
    // ways.
    EXPECT_TRUE(ClipboardHasFormat(CF_DIB));
    EXPECT_FALSE(ClipboardHasFormat(CF_ENHMETAFILE));
    // Noted before the picture is released, to prove later that the clipboard hands out a
    // different bitmap.
    const HANDLE original = put->Handle();
    put.reset(); // the clipboard holds its own copy

    for (UINT format : {UINT(CF_BITMAP), UINT(CF_DIB)}) {
        PicturePtr got = ClipboardGetPicture(format);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->Type(), int(PICTYPE_BITMAP));
        EXPECT_NE(got->Handle(), original);
        BITMAP bm;
        ASSERT_NE(GetObject(got->Handle(), sizeof bm, &bm), 0);
        EXPECT_EQ(bm.bmWidth, 7);
        EXPECT_EQ(bm.bmHeight, 5);
        HDC dc = CreateCompatibleDC(0);
        // The bitmap has to be selected into a memory DC to be read with GetPixel, and is taken
        // out again before that DC is deleted.
        HGDIOBJ old = SelectObject(dc, got->Handle());
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(GetPixel(dc, x, y), RGB(BYTE(x), BYTE(y), BYTE(x + y))) << x << "," << y;
        SelectObject(dc, old);
        DeleteDC(dc);
    }
}

TEST_F(ClipboardTest, FormatsAreKeptApartAndClearEmptiesAll)
{
    ASSERT_TRUE(ClipboardSetPicture(EnhMetafilePicture(), CF_ENHMETAFILE));
    ASSERT_TRUE(ClipboardSetPicture(MetafilePicture(), CF_METAFILEPICT));
    // Text is added last and must not push out the two pictures; all three are read back below.
    ClipboardSetText("hello");
    EXPECT_FALSE(ClipboardHasFormat(CF_BITMAP));
    EXPECT_EQ(ClipboardGetPicture(CF_BITMAP), nullptr);

    PicturePtr emf = ClipboardGetPicture(CF_ENHMETAFILE);
    ASSERT_TRUE(emf);
    EXPECT_EQ(emf->Type(), int(PICTYPE_ENHMETAFILE));
    // Asks GDI about the handle itself, so a picture that reports the right type around a dead
    // handle would fail.
    EXPECT_EQ(GetObjectType(emf->Handle()), DWORD(OBJ_ENHMETAFILE));
    PicturePtr wmf = ClipboardGetPicture(CF_METAFILEPICT);
    ASSERT_TRUE(wmf);
    EXPECT_EQ(wmf->Type(), int(PICTYPE_METAFILE));
    // 2540 hundredths of a millimetre at 96 pixels per inch is 2540 * 96 / 2540 = 96, so the
    // extents survived the trip.
    EXPECT_EQ(wmf->WidthPixels(), 96);
    EXPECT_EQ(ClipboardGetText(), "hello");

    ClipboardClear();
    for (UINT f : {UINT(CF_TEXT), UINT(CF_BITMAP), UINT(CF_DIB), UINT(CF_METAFILEPICT), UINT(CF_ENHMETAFILE)})
        EXPECT_FALSE(ClipboardHasFormat(f)) << f;
    EXPECT_EQ(ClipboardGetText(), "");
}

TEST_F(ClipboardTest, PicturesOfTheWrongKindAreRefusedWithTheClipboardUnchanged)
{
    // The text is a witness: if a refused call emptied the clipboard before checking its
    // arguments, the last check would find it gone.
    ClipboardSetText("kept");
    EXPECT_FALSE(ClipboardSetPicture(nullptr, CF_BITMAP));
    EXPECT_FALSE(ClipboardSetPicture(EnhMetafilePicture(), CF_BITMAP));
    EXPECT_FALSE(ClipboardSetPicture(BitmapPicture(2, 2), CF_ENHMETAFILE));
    EXPECT_FALSE(ClipboardSetPicture(BitmapPicture(2, 2), CF_TEXT));
    EXPECT_FALSE(ClipboardSetPicture(BitmapPicture(2, 2), 77));
    PicturePtr empty;
    // A descriptor left at its defaults still creates a picture, but one without a bitmap to copy.
    // It differs from the null pointer tried first.
    PICTDESC none;
    ASSERT_EQ(OleCreatePictureIndirect(&none, true, &empty), S_OK);
    EXPECT_FALSE(ClipboardSetPicture(empty, CF_BITMAP));
    EXPECT_FALSE(ClipboardHasFormat(CF_BITMAP));
    EXPECT_FALSE(ClipboardHasFormat(CF_ENHMETAFILE));
    EXPECT_EQ(ClipboardGetText(), "kept");
}

} // namespace
} // namespace gditest
