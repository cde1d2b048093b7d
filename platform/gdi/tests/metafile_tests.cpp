// Metafiles: recording a bitmap, files and validation, playback, WMF conversion.
#include "gdi/metafile.h"
#include "gdi/picture.h"
#include "support.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace gditest {
namespace {

namespace fs = std::filesystem;

// Gives each test a scratch directory of its own, so file names such as "bad.emf" can be reused
// between tests.
class MetafileTest : public GdiTest {
protected:
    void SetUp() override
    {
        GdiTest::SetUp();
        // The process id and the test name together keep test processes running side by side out
        // of each other's files.
        dir_ = fs::temp_directory_path() / ("gdi_mf_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        fs::remove_all(dir_);
        GdiTest::TearDown();
    }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    // A file that cannot be opened gives an empty vector, so callers check the size before they
    // index into the bytes.
    static std::vector<BYTE> Read(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static void Write(const std::string& p, const std::vector<BYTE>& bytes)
    {
        // Opening truncates an existing file, which lets a loop write one name again and again.
        // The stream closes on return, so the bytes are on hand when the caller opens the file.
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    fs::path dir_;
};

// A 320x240 picture of four colours with a diagonal, saved through a recording DC the way the
// image library writes metafiles.
HENHMETAFILE RecordPicture(const std::string& path, Canvas& picture)
{
    HDC screen = GetDC(0);
    // The frame is in hundredths of a millimetre: 320 pixels * 32000 / 1024 = 10000 wide and 240 *
    // 24000 / 768 = 7500 high. The header test expects these two numbers.
    RECT frame{0, 0, MulDiv(320, GetDeviceCaps(screen, HORZSIZE) * 100, GetDeviceCaps(screen, HORZRES)),
               MulDiv(240, GetDeviceCaps(screen, VERTSIZE) * 100, GetDeviceCaps(screen, VERTRES))};
    // The description is two strings, each ended by a zero, with one more zero to close the list.
    // The literal's own terminator supplies that last one.
    HDC rec = CreateEnhMetaFileA(picture.dc(), path.c_str(), &frame, "modMetafile\0when\0");
    EXPECT_NE(rec, 0u);
    EXPECT_EQ(GetObjectType(rec), DWORD(OBJ_ENHMETADC));
    EXPECT_EQ(SelectObject(rec, picture.bitmap()), 0u); // no bitmap goes into a recording DC
    EXPECT_TRUE(BitBlt(rec, 0, 0, 320, 240, picture.dc(), 0, 0, SRCCOPY));
    // Closing ends the recording DC and yields the metafile in its place, so rec is dead from here
    // on. The caller owns the returned handle and must delete it.
    HENHMETAFILE emf = CloseEnhMetaFile(rec);
    EXPECT_EQ(GetObjectType(rec), 0u);
    ReleaseDC(0, screen);
    return emf;
}

// The diagonal and the four different quadrants make a shifted, flipped or rescaled copy differ
// from the source. The index adds 2 for the lower half and 1 for the right half: pixel (200, 50)
// gives q[1], green, and (20, 200) gives q[2], blue.
void Paint(Canvas& c)
{
    const COLORREF q[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(10, 20, 30)};
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            SetPixel(c.dc(), x, y, x == y ? RGB(255, 255, 255) : q[(y >= 120 ? 2 : 0) + (x >= 160 ? 1 : 0)]);
}

TEST_F(MetafileTest, RecordedBitmapPlaysBackPixelExact)
{
    Canvas picture = Canvas::Compatible(320, 240);
    Paint(picture);
    std::string path = Path("pic.emf");
    HENHMETAFILE emf = RecordPicture(path, picture);
    ASSERT_NE(emf, 0u);
    EXPECT_EQ(GetObjectType(emf), DWORD(OBJ_ENHMETAFILE));

    std::vector<BYTE> file = Read(path);
    // A full header takes 108 bytes, so this check also covers the fixed offsets read below.
    ASSERT_GE(file.size(), 108u);
    EXPECT_EQ(file[0], 1); // the header record first
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[40]), 4), " EMF");
    ENHMETAHEADER h;
    ASSERT_EQ(GetEnhMetaFileHeader(emf, sizeof h, &h), sizeof h);
    EXPECT_EQ(h.rclFrame.right, 10000);
    EXPECT_EQ(h.rclFrame.bottom, 7500);
    // Bounds include their last pixel, so a width of 320 ends at 319.
    EXPECT_EQ(h.rclBounds.right, 319);
    EXPECT_EQ(h.nBytes, file.size());
    EXPECT_EQ(h.nRecords, 3u); // header, blit, end
    EXPECT_EQ(GetEnhMetaFileBits(emf, 0, nullptr), file.size());
    // The description is "modMetafile", a zero, the caller's text and two zeros, in UTF-16.
    std::u16string desc(reinterpret_cast<const char16_t*>(&file[h.offDescription]), h.nDescription);
    // The count is 11 + 1 + 4 + 2 = 18 units. It has to be given, since a string built from the
    // bare literal would stop at the first zero.
    EXPECT_EQ(desc, std::u16string(u"modMetafile\0when\0\0", 18));
    // Deleting the handle leaves the file on disk, and the second half of the test loads the
    // picture from there.
    DeleteEnhMetaFile(emf);

    HENHMETAFILE loaded = GetEnhMetaFileA(path.c_str());
    ASSERT_NE(loaded, 0u);
    Canvas back = Canvas::Compatible(320, 240);
    back.Fill(RGB(255, 255, 255));
    RECT rc{0, 0, 320, 240};
    ASSERT_TRUE(PlayEnhMetaFile(back.dc(), loaded, &rc));
    // Differences are counted so that a bad playback gives one failure instead of up to 76,800.
    int diffs = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            diffs += GetPixel(back.dc(), x, y) != GetPixel(picture.dc(), x, y);
    EXPECT_EQ(diffs, 0);

    // Played into half the size, the quadrants stay where they were.
    Canvas half = Canvas::Compatible(160, 120);
    RECT hr{0, 0, 160, 120};
    ASSERT_TRUE(PlayEnhMetaFile(half.dc(), loaded, &hr));
    // Halving maps (240, 40) of the source to (120, 20), in the green quadrant, and (40, 200) to
    // (20, 100), in the blue one.
    EXPECT_EQ(GetPixel(half.dc(), 120, 20), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(half.dc(), 20, 100), RGB(0, 0, 255));

    // A picture owns its metafile.
    PICTDESC pd;
    pd.picType = PICTYPE_ENHMETAFILE;
    pd.emf.hemf = loaded;
    PicturePtr pic;
    // Passing true hands the metafile over to the picture. Releasing the picture then destroys it,
    // so the test does not delete loaded itself.
    ASSERT_EQ(OleCreatePictureIndirect(&pd, true, &pic), S_OK);
    EXPECT_EQ(pic->WidthPixels(), 320);
    pic.reset();
    EXPECT_EQ(GetObjectType(loaded), 0u);
}

TEST_F(MetafileTest, CorruptEnhancedMetafilesAreRefused)
{
    Canvas picture = Canvas::Compatible(320, 240);
    std::string path = Path("ok.emf");
    HENHMETAFILE emf = RecordPicture(path, picture);
    DeleteEnhMetaFile(emf);
    // The file outlives the deleted handle, and its bytes are the sound original that the rows
    // below damage.
    const std::vector<BYTE> good = Read(path);
    // The vector is taken by value, so each row changes its own copy and good stays intact.
    auto put32 = [](std::vector<BYTE> v, std::size_t off, std::uint32_t x) {
        std::memcpy(&v[off], &x, 4);
        return v;
    };
    // Offset 40 holds the signature and 48 the file length. good[4] is the low byte of the header
    // record's size, so good[4] + 4 is the size field of the record after it. This works as long
    // as the header is shorter than 256 bytes.
    struct {
        const char* what;
        std::vector<BYTE> bytes;
    } rows[] = {
        {"truncated", std::vector<BYTE>(good.begin(), good.begin() + 200)},
        {"header only", std::vector<BYTE>(good.begin(), good.begin() + 108)},
        {"no signature", put32(good, 40, 0x12345678)},
        {"length past the end", put32(good, 48, std::uint32_t(good.size() + 4))},
        {"record past the end", put32(good, good[4] + 4, 0x7FFFFFF0u)},
        {"record size zero", put32(good, good[4] + 4, 0)},
        {"odd record size", put32(good, good[4] + 4, 101)},
        {"text", std::vector<BYTE>(200, 'a')},
        {"empty", {}},
    };
    for (auto& r : rows) {
        // An empty row has no bytes to pass from memory, so it is tried as a zero-length file
        // only.
        if (!r.bytes.empty()) {
            EXPECT_EQ(SetEnhMetaFileBits(UINT(r.bytes.size()), r.bytes.data()), 0u) << r.what;
        }
        Write(Path("bad.emf"), r.bytes);
        EXPECT_EQ(GetEnhMetaFileA(Path("bad.emf").c_str()), 0u) << r.what;
    }
    EXPECT_EQ(GetEnhMetaFileA(Path("missing.emf").c_str()), 0u);
    EXPECT_EQ(GetEnhMetaFileA(nullptr), 0u);
}

// Builds a Windows metafile from records of 16-bit words.
struct WmfBuilder {
    std::vector<std::uint16_t> words;
    WORD maxRecord = 0;
    // The size counts words and includes the head of three: two words of size, low one first, and
    // the function. Two parameters therefore give a size of 5.
    void Record(WORD fn, std::initializer_list<std::uint16_t> params)
    {
        std::uint32_t size = 3 + std::uint32_t(params.size());
        words.push_back(std::uint16_t(size & 0xFFFF));
        words.push_back(std::uint16_t(size >> 16));
        words.push_back(fn);
        words.insert(words.end(), params);
    }
    // Adds the end record to words itself, so call it once per builder: a second call would append
    // a second end record.
    std::vector<BYTE> Bytes()
    {
        Record(0x0000, {});
        // The header is nine words, with the total length in words at index 3 (low) and 4 (high).
        // The total includes the header: a builder without records gives 9 + 3 = 12 words, or 24
        // bytes.
        std::vector<std::uint16_t> all = {1, 9, 0x0300, 0, 0, 0, 0, 0, 0};
        std::uint32_t total = std::uint32_t(9 + words.size());
        all[3] = std::uint16_t(total & 0xFFFF);
        all[4] = std::uint16_t(total >> 16);
        all.insert(all.end(), words.begin(), words.end());
        std::vector<BYTE> out(all.size() * 2);
        std::memcpy(out.data(), all.data(), out.size());
        return out;
    }
};

// Objects are named by table slot, and a new one takes the lowest free slot. Plainly, the brush
// gets 0 and the pen 1. With the palette, the brush gets 1 and the pen the freed 0. Both variants
// must draw the same red rectangle, which fails if a deleted slot is not reused.
std::vector<BYTE> RedRectangleWmf(bool withPaletteFirst)
{
    WmfBuilder w;
    w.Record(0x020B, {0, 0});       // window origin (y, x)
    w.Record(0x020C, {100, 100});   // window extent (y, x)
    if (withPaletteFirst)
        w.Record(0x00F7, {0x300, 1, 0, 0}); // a palette takes slot 0
    // The colour is stored low word first: 0x00FF, 0x0000 is 0x000000FF, with red in the lowest
    // byte.
    w.Record(0x02FC, {0, 0x00FF, 0x0000, 0}); // red solid brush
    if (withPaletteFirst) {
        w.Record(0x01F0, {0});             // delete the palette: slot 0 is free again
        w.Record(0x02FA, {5, 0, 0, 0, 0}); // a null pen takes slot 0
        w.Record(0x012D, {0});
        w.Record(0x012D, {1});
    } else {
        w.Record(0x012D, {0});
        w.Record(0x02FA, {5, 0, 0, 0, 0});
        w.Record(0x012D, {1});
    }
    // With the null pen there is no outline, so the fill alone decides where the edges fall.
    w.Record(0x041B, {75, 75, 25, 25}); // rectangle: bottom, right, top, left
    return w.Bytes();
}

TEST_F(MetafileTest, WindowsMetafileConvertsWithItsWindowMapping)
{
    for (bool paletteFirst : {false, true}) {
        SCOPED_TRACE(paletteFirst ? "object table reuse" : "plain");
        std::vector<BYTE> wmf = RedRectangleWmf(paletteFirst);
        HMETAFILE h = SetMetaFileBitsEx(UINT(wmf.size()), wmf.data());
        ASSERT_NE(h, 0u);
        EXPECT_EQ(GetObjectType(h), DWORD(OBJ_METAFILE));
        // Without a buffer the call returns the size needed, which then sizes the vector for the
        // real read.
        UINT size = GetMetaFileBitsEx(h, 0, nullptr);
        ASSERT_EQ(size, wmf.size());
        std::vector<BYTE> bits(size);
        EXPECT_EQ(GetMetaFileBitsEx(h, size, bits.data()), size);
        HDC screen = GetDC(0);
        // Zero extents suggest no picture size, so the size has to come from the metafile's own
        // window.
        METAFILEPICT pict{MM_ANISOTROPIC, 0, 0, h};
        HENHMETAFILE emf = SetWinMetaFileBits(size, bits.data(), screen, &pict);
        ReleaseDC(0, screen);
        ASSERT_NE(emf, 0u);
        // The converted metafile must not depend on its source, so the source is deleted before
        // playback.
        DeleteMetaFile(h);

        Canvas c = Canvas::Compatible(300, 300);
        c.Fill(RGB(255, 255, 255));
        RECT rc{0, 0, 300, 300};
        ASSERT_TRUE(PlayEnhMetaFile(c.dc(), emf, &rc));
        // The window of 100 units is stretched over 300 pixels, a factor of 3, so the rectangle
        // from 25 to 75 covers 75 to 225. Pixels 76 and 223 lie just inside, 74 and 226 just
        // outside.
        EXPECT_EQ(GetPixel(c.dc(), 150, 150), RGB(255, 0, 0));
        EXPECT_EQ(GetPixel(c.dc(), 76, 76), RGB(255, 0, 0));
        EXPECT_EQ(GetPixel(c.dc(), 223, 223), RGB(255, 0, 0));
        EXPECT_EQ(GetPixel(c.dc(), 74, 150), RGB(255, 255, 255));
        EXPECT_EQ(GetPixel(c.dc(), 226, 150), RGB(255, 255, 255));
        EXPECT_EQ(GetPixel(c.dc(), 5, 5), RGB(255, 255, 255));
        DeleteEnhMetaFile(emf);
    }
}

TEST_F(MetafileTest, PlaybackKeepsTheCallersStateAndObjects)
{
    // A metafile that restores more states than it saved and leaves its brush selected.
    WmfBuilder w;
    w.Record(0x020C, {100, 100});
    w.Record(0x02FC, {0, 0x00FF, 0x0000, 0});
    w.Record(0x0127, {0xFFFF}); // restore -1 with nothing saved by the metafile
    // An absolute level is the harder case: level 1 exists on the target DC, but it is the
    // caller's and must not be popped.
    w.Record(0x0127, {1});
    w.Record(0x001E, {});       // save, then restore it: allowed
    w.Record(0x0127, {0xFFFF});
    // The brush is left selected when the metafile ends, so playback itself has to put the
    // caller's brush back.
    w.Record(0x012D, {0});
    w.Record(0x041B, {75, 75, 25, 25});
    std::vector<BYTE> wmf = w.Bytes();
    HENHMETAFILE emf = SetWinMetaFileBits(UINT(wmf.size()), wmf.data(), 0, nullptr);
    ASSERT_NE(emf, 0u);
    Canvas c = Canvas::Compatible(100, 100);
    c.Fill(RGB(255, 255, 255));
    HBRUSH mine = CreateSolidBrush(RGB(0, 0, 9));
    HGDIOBJ old = SelectObject(c.dc(), mine);
    SetTextColor(c.dc(), RGB(1, 2, 3));
    // This saved state is what the metafile's unmatched restores would pop if playback let them
    // through.
    int level = SaveDC(c.dc());
    RECT rc{0, 0, 100, 100};
    ASSERT_TRUE(PlayEnhMetaFile(c.dc(), emf, &rc));
    // The rectangle must still be drawn: the refused restores are skipped and do not stop the
    // playback.
    EXPECT_EQ(GetPixel(c.dc(), 50, 50), RGB(255, 0, 0));
    EXPECT_EQ(GetCurrentObject(c.dc(), OBJ_BRUSH), mine);
    EXPECT_EQ(GetTextColor(c.dc()), RGB(1, 2, 3));
    EXPECT_TRUE(RestoreDC(c.dc(), level)); // the caller's own saved state is still there
    SelectObject(c.dc(), old);
    DeleteObject(mine);
    DeleteEnhMetaFile(emf);
}

TEST_F(MetafileTest, SuggestedPictureSizeSetsTheFrame)
{
    std::vector<BYTE> wmf = RedRectangleWmf(false);
    // The suggested extents are in hundredths of a millimetre, 25.4 x 12.7 mm, and become the
    // frame unchanged.
    METAFILEPICT pict{MM_ANISOTROPIC, 2540, 1270, 0};
    HENHMETAFILE emf = SetWinMetaFileBits(UINT(wmf.size()), wmf.data(), 0, &pict);
    ASSERT_NE(emf, 0u);
    ENHMETAHEADER h;
    GetEnhMetaFileHeader(emf, sizeof h, &h);
    EXPECT_EQ(h.rclFrame.right, 2540);
    EXPECT_EQ(h.rclFrame.bottom, 1270);
    // Half the window of a picture 2540 x 1270 hundredths of a millimetre, that is 81.28 x 40.64
    // pixels of a screen of 1024 pixels over 320 mm and 768 over 240 mm.
    EXPECT_EQ(h.rclBounds.right - h.rclBounds.left + 1, 41);
    // The rectangle covers half the window each way: 40.64 pixels wide, rounded to 41, and 20.32
    // high, rounded to 20. The 1 is added because bounds include their last pixel.
    EXPECT_EQ(h.rclBounds.bottom - h.rclBounds.top + 1, 20);
    DeleteEnhMetaFile(emf);
}

TEST_F(MetafileTest, WindowsMetafileFilesAndRefusals)
{
    std::vector<BYTE> wmf = RedRectangleWmf(false);
    Write(Path("a.wmf"), wmf);
    HMETAFILE h = GetMetaFileA(Path("a.wmf").c_str());
    EXPECT_NE(h, 0u);
    DeleteMetaFile(h);
    EXPECT_FALSE(DeleteMetaFile(h));
    // A placeable file is not a Windows metafile to GDI; its bytes after 22 are.
    std::vector<BYTE> placeable(22, 0);
    const BYTE key[4] = {0xD7, 0xCD, 0xC6, 0x9A};
    std::memcpy(placeable.data(), key, 4);
    placeable.insert(placeable.end(), wmf.begin(), wmf.end());
    Write(Path("p.wmf"), placeable);
    EXPECT_EQ(GetMetaFileA(Path("p.wmf").c_str()), 0u);
    EXPECT_EQ(GetEnhMetaFileA(Path("p.wmf").c_str()), 0u);
    // Skipping the 22 bytes in front leaves the plain metafile, which is accepted from memory.
    h = SetMetaFileBitsEx(UINT(placeable.size() - 22), placeable.data() + 22);
    EXPECT_NE(h, 0u);
    DeleteMetaFile(h);

    // The last 6 bytes are the three words of the end record. The header still states the old
    // total, so the data is now shorter than it claims.
    std::vector<BYTE> noEnd(wmf.begin(), wmf.end() - 6);
    std::vector<BYTE> bigCount = wmf;
    // Byte 6 is the low byte of the total, which is 52 words for this metafile. The change makes
    // it claim 255.
    bigCount[6] = 0xFF; // total words past the end
    std::vector<BYTE> badRecord = wmf;
    // The nine header words take bytes 0 to 17, so byte 18 starts the first record. Its size
    // becomes 65535 words, far past the end.
    badRecord[18] = 0xFF; // first record's size
    badRecord[19] = 0xFF;
    std::vector<BYTE> tooShort = wmf;
    tooShort[18] = 2; // below the three words of a record head
    tooShort[19] = 0;
    for (auto* bad : {&noEnd, &bigCount, &badRecord, &tooShort})
        EXPECT_EQ(SetMetaFileBitsEx(UINT(bad->size()), bad->data()), 0u);
    // A metafile without a window extent has nothing to map with.
    WmfBuilder empty;
    std::vector<BYTE> none = empty.Bytes();
    EXPECT_EQ(SetWinMetaFileBits(UINT(none.size()), none.data(), 0, nullptr), 0u);
}

TEST_F(MetafileTest, CopiesAndPlaybackRefusals)
{
    Canvas picture = Canvas::Compatible(320, 240);
    HENHMETAFILE emf = RecordPicture(Path("c.emf"), picture);
    // The copy is a metafile of its own with its own handle, so both are deleted separately at the
    // end.
    HENHMETAFILE copy = HENHMETAFILE(CopyImage(emf, IMAGE_ENHMETAFILE, 0, 0, 0));
    ASSERT_NE(copy, 0u);
    EXPECT_NE(copy, emf);
    EXPECT_EQ(GetEnhMetaFileBits(copy, 0, nullptr), GetEnhMetaFileBits(emf, 0, nullptr));
    RECT rc{0, 0, 10, 10};
    HDC window = GetDC(0);
    EXPECT_TRUE(PlayEnhMetaFile(window, emf, &rc));
    ReleaseDC(0, window);
    EXPECT_FALSE(PlayEnhMetaFile(picture.dc(), 0x4321, &rc));
    EXPECT_FALSE(PlayEnhMetaFile(picture.dc(), emf, nullptr));
    // Without a path the recording stays in memory. This DC serves as a target that playback must
    // refuse.
    HDC rec = CreateEnhMetaFileA(0, nullptr, nullptr, nullptr);
    EXPECT_FALSE(PlayEnhMetaFile(rec, emf, &rc));
    // Closing a recording with nothing drawn still yields a valid metafile that has to be deleted.
    HENHMETAFILE empty = CloseEnhMetaFile(rec);
    EXPECT_NE(empty, 0u);
    EXPECT_FALSE(DeleteObject(emf)); // metafiles go with DeleteEnhMetaFile
    for (HENHMETAFILE h : {emf, copy, empty})
        EXPECT_TRUE(DeleteEnhMetaFile(h));
    // An unusable path is reported when recording starts, not when it is closed.
    EXPECT_EQ(CreateEnhMetaFileA(0, Path("no/such/dir/x.emf").c_str(), nullptr, nullptr), 0u);
}

} // namespace
} // namespace gditest
