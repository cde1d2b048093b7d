// The metafile module and the library's metafile loading, saving and recognition: EMF, plain
// WMF and placeable WMF files made by the tests, their sizes in pixels, the error outputs, and
// hostile files (truncated, oversized, lying about their sizes).
#include "GdiSupport.h"
#include "TestPictures.h"
#include "modBitmap_Adv.h"
#include "modBitmap_Adv_Clipboard.h"
#include "modMetafile.h"

#include "gdi/clipboard.h"
#include "gdi/gdi.h"
#include "gdi/metafile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

using namespace testpics;
using namespace modMetafile;

namespace {

// ---- files made by the tests ----

void put16(std::string &out, int v)
{
    // Masking also gives negative numbers their two's complement form: -30000 is 0x8AD0 and is
    // written as D0 8A. The placeable boxes with a negative left edge rely on this.
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}
void put32(std::string &out, uint32_t v)
{
    // The low word goes first, and put16 puts the low byte first within it, so the four bytes end
    // up little-endian.
    put16(out, int(v & 0xFFFF));
    put16(out, int(v >> 16));
}

// A Windows metafile record: size in words, function, 16-bit parameters.
void wmfRecord(std::string &out, int function, std::initializer_list<int> params)
{
    // The size counts the record's own head: two words for the size and one for the function. A
    // rectangle with four parameters is therefore 3 + 4 = 7 words long.
    put32(out, uint32_t(3 + params.size()));
    put16(out, function);
    for (int p : params)
        put16(out, p);
}

// A plain WMF on a 100 x 100 window with one red rectangle from (25, 25) to (75, 75).
std::string redRectangleWmf()
{
    // The records are built before the header because the header states the length of the whole
    // metafile.
    std::string body;
    wmfRecord(body, 0x020B, {0, 0});      // window origin (y, x)
    wmfRecord(body, 0x020C, {100, 100});  // window extent (y, x)
    wmfRecord(body, 0x02FC, {0, 0x00FF, 0x0000, 0}); // solid red brush (style, colour low/high, hatch)
    wmfRecord(body, 0x012D, {0});         // select object 0
    wmfRecord(body, 0x041B, {75, 75, 25, 25}); // rectangle (bottom, right, top, left)
    wmfRecord(body, 0x0000, {});          // end
    std::string wmf;
    put16(wmf, 1);  // in memory
    put16(wmf, 9);  // header words
    put16(wmf, 0x0300);
    // The length is in 16-bit words: 18 header bytes and 62 bytes of records make 80 bytes, or 40
    // words. PlaceableHeadersThatLieAreRefused changes this very field.
    put32(wmf, uint32_t((18 + body.size()) / 2));
    put16(wmf, 1);  // objects
    // The brush and the rectangle, with four parameters each, are the longest records at 7 words.
    // This number has to change if a longer record is added above.
    put32(wmf, 7);  // largest record
    put16(wmf, 0);
    return wmf + body;
}

// A placeable file: the 22-byte header in front of a Windows metafile.
std::string placeable(const std::string &wmf, int left, int top, int right, int bottom, int unitsPerInch,
                      uint32_t key = 0x9AC6CDD7)
{
    std::string out;
    put32(out, key);
    put16(out, 0);
    put16(out, left);
    put16(out, top);
    put16(out, right);
    put16(out, bottom);
    put16(out, unitsPerInch);
    put32(out, 0);
    // The last header word is the checksum. It stays 0 whatever the box is, and the tests expect
    // such files to load nevertheless.
    put16(out, 0);
    return out + wmf;
}

// An EMF file of a blitted bitmap with the given frame (0.01 mm).
void writeEmf(const std::string &path, const gdi::RECT &frame, int width = 8, int height = 4)
{
    // The frame alone decides the size the picture later gets; width and height say how many blue
    // pixels are recorded. A failed ASSERT returns from this helper only, and the calling test
    // goes on.
    Canvas canvas(width, height, gdi::RGB(0, 0, 255));
    // The description is two texts, each ended by a zero, with one more zero closing the list. The
    // literal's own terminator supplies that last one.
    const gdi::HDC recorder = gdi::CreateEnhMetaFileA(canvas.dc, path.c_str(), &frame, "test\0frame\0");
    ASSERT_NE(recorder, 0u);
    ASSERT_TRUE(gdi::BitBlt(recorder, 0, 0, width, height, canvas.dc, 0, 0, gdi::SRCCOPY));
    // Closing the recorder gives a metafile handle, and deleting it frees the handle while the
    // file stays on disk for the tests to read.
    gdi::DeleteEnhMetaFile(gdi::CloseEnhMetaFile(recorder));
}

// The start values are ones no test expects, so a call that forgets to write its error outputs
// fails the checks. Success, for example, must turn 99 into 0 and "x" into an empty text.
struct Outputs {
    int32_t number = 99;
    std::string source = "x", description = "x";
};

// Besides destroying the images handed to keep(), this fixture compares the number of live GDI
// objects before and after the test. A test must therefore delete its own bitmaps, brushes and
// metafiles, or TearDown reports them even if its other checks passed.
class Metafiles : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The images must go before the count below is taken. The loop works on copies of the
        // handles, so the list is emptied afterwards.
        for (ImageHandle h : images)
            lib.IO_DestroyImage(h);
        images.clear();
        EXPECT_EQ(gdi::LiveObjectCount(), liveAtStart) << "GDI objects left behind";
    }
    ImageHandle keep(ImageHandle h)
    {
        images.push_back(h);
        return h;
    }
    ImageHandle load(const std::string &path)
    {
        ImageHandle h = 0;
        EXPECT_TRUE(lib.IO_LoadImage(path, h)) << lib.Error_GetLast();
        return keep(h);
    }

    cVeldora lib;
    TempDir dir;
    std::vector<ImageHandle> images;
    // Members are initialised in the order of declaration, so this count is taken after the
    // library object exists and includes whatever its constructor may have created. Moving it
    // above lib could change the baseline.
    std::size_t liveAtStart = gdi::LiveObjectCount();
};

TEST_F(Metafiles, SavedEnhancedMetafileComesBackPixelExact)
{
    ImageHandle image = keep(makeImage(320, 240, 24, kWhite));
    // The fixed seed gives the same picture on each run, so a failure can be repeated. The 5 x 3
    // blocks make 64 x 80 = 5120 patches, which would expose shifted, flipped or rescaled rows.
    std::mt19937 random(7);
    for (int y = 0; y < 240; y += 3)
        for (int x = 0; x < 320; x += 5)
            fillRect(image, x, y, x + 5, y + 3, Rgb{uint8_t(random()), uint8_t(random()), uint8_t(random())});

    ASSERT_TRUE(lib.IO_SaveImage(image, dir.file("pic"), 99)) << lib.Error_GetLast();
    EXPECT_FALSE(std::filesystem::exists(dir.file("pic")));
    const std::string bytes = readBytes(dir.file("pic.emf"));
    // The EMF header with its extensions takes 108 bytes, so a longer file holds more than the
    // header.
    ASSERT_GT(bytes.size(), 108u);
    EXPECT_EQ(bytes[0], 1); // the header record comes first
    EXPECT_EQ(bytes.substr(40, 4), " EMF");
    EXPECT_EQ(lib.IO_GetFileFormat(dir.file("pic.emf")), "EMF");
    EXPECT_EQ(lib.IO_GetFileFormatEx(dir.file("pic.emf")), 99);

    ImageHandle back = load(dir.file("pic.emf"));
    ASSERT_NE(back, 0u);
    ASSERT_EQ(widthOf(back), 320u);
    ASSERT_EQ(heightOf(back), 240u);
    // Differences are counted and checked once, so a broken round trip gives one failure and not
    // up to 76,800.
    int different = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            different += !(pixelAt(back, x, y) == pixelAt(image, x, y));
    EXPECT_EQ(different, 0);
    EXPECT_EQ(lib.Error_GetLast(), "");
}

TEST_F(Metafiles, EnhancedMetafileTakesItsFrameInScreenPixels)
{
    const std::string path = dir.file("frame.emf");
    // The frame is 50 x 25 mm. The screen shows 1024 pixels over 320 mm, or 3.2 per millimetre,
    // which gives the 160 x 80 pixels expected below.
    writeEmf(path, gdi::RECT{0, 0, 5000, 2500});
    ImageHandle image = load(path);
    EXPECT_EQ(widthOf(image), 160u);
    EXPECT_EQ(heightOf(image), 80u);
    // The 8 x 4 pixels recorded keep their size: the frame only sets the picture's extent.
    EXPECT_EQ(pixelAt(image, 2, 2), (Rgb{0, 0, 255}));
    // This is the centre of the picture. Had the recording been stretched to fill the frame, it
    // would be blue.
    EXPECT_EQ(pixelAt(image, 80, 40), kWhite);

    Outputs o;
    gdi::HENHMETAFILE emf = 0;
    int32_t kind = 0, w = 0, h = 0;
    // The same file now goes through the module's own functions, which shows the measured size and
    // the error outputs that the library call hides.
    ASSERT_TRUE(MF_OpenMetafile(path, emf, kind, o.number, o.source, o.description));
    EXPECT_EQ(kind, MF_EMF);
    EXPECT_EQ(o.number, 0);
    EXPECT_EQ(o.source, "");
    ASSERT_TRUE(MF_GetEmfDimentions(emf, 0, w, h, o.number, o.source, o.description));
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 80);
    // A width of 0 asks for the measured one; the given height stays.
    gdi::HBITMAP bitmap = 0;
    ASSERT_TRUE(MF_ConvertEmfToBmp(emf, bitmap, -1, 0, 50, o.number, o.source, o.description));
    gdi::BITMAP info{};
    ASSERT_NE(gdi::GetObjectA(bitmap, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 160);
    EXPECT_EQ(info.bmHeight, 50);
    gdi::DeleteObject(bitmap);
    // The module hands both the bitmap and the metafile over to the caller, so the test deletes
    // them before TearDown counts.
    gdi::DeleteEnhMetaFile(emf);
}

TEST_F(Metafiles, WindowsMetafileLoadsAtTheDefaultSizeOnWhite)
{
    const std::string path = dir.file("red.wmf");
    writeBytes(path, redRectangleWmf());
    EXPECT_EQ(lib.IO_GetFileFormat(path), "WMF");
    // The library uses 98 for Windows metafiles and 99 for enhanced ones.
    EXPECT_EQ(lib.IO_GetFileFormatEx(path), 98);
    ImageHandle image = load(path);
    // A plain WMF carries no physical size, so the library's default of 300 x 300 applies.
    ASSERT_EQ(widthOf(image), 300u);
    ASSERT_EQ(heightOf(image), 300u);
    // The window (0..100) spreads over 300 pixels: the rectangle covers 75..225.
    for (auto [x, y] : {std::pair{80, 80}, {150, 150}, {220, 220}, {80, 220}})
        EXPECT_EQ(pixelAt(image, x, y), (Rgb{255, 0, 0})) << x << "," << y;
    // Two of these points lie 5 pixels outside an edge, at x = 70 and y = 230, while the red
    // samples start 5 pixels inside, at 80 and 220. A small error in scale or origin is enough to
    // fail.
    for (auto [x, y] : {std::pair{10, 10}, {70, 150}, {150, 230}, {295, 295}})
        EXPECT_EQ(pixelAt(image, x, y), kWhite) << x << "," << y;
}

TEST_F(Metafiles, PlaceableMetafileTakesTheSizeOfItsBox)
{
    const std::string path = dir.file("box.wmf");
    // At 1440 units per inch the box is 1 inch by half an inch. In hundredths of a millimetre,
    // 25.4 mm to the inch, that is 2540 x 1270.
    writeBytes(path, placeable(redRectangleWmf(), 0, 0, 1440, 720, 1440));
    Outputs o;
    gdi::HMETAFILE wmf = 0;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(MF_ConvertAmpToWmf(path, wmf, width, height, o.number, o.source, o.description)) << o.description;
    EXPECT_EQ(width, 2540);
    EXPECT_EQ(height, 1270);
    gdi::DeleteMetaFile(wmf);

    int32_t kind = 0;
    ASSERT_TRUE(MF_GetFileFormat(path, kind, o.number, o.source, o.description));
    EXPECT_EQ(kind, MF_PLACEABLE);
    EXPECT_EQ(lib.IO_GetFileFormat(path), "WMF");
    // 2540 x 1270 hundredths of a millimetre on 1024 pixels over 320 mm and 768 over 240 mm.
    ImageHandle image = load(path);
    // The results are rounded to the nearest pixel: 2540 x 1024 / 32000 is 81.28 and gives 81,
    // while 1270 x 768 / 24000 is 40.64 and gives 41. Cutting off the fraction would give a height
    // of 40.
    EXPECT_EQ(widthOf(image), 81u);
    EXPECT_EQ(heightOf(image), 41u);
    EXPECT_EQ(pixelAt(image, 40, 20), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixelAt(image, 2, 2), kWhite);

    // The key is not tested.
    writeBytes(path, placeable(redRectangleWmf(), 0, 0, 1440, 720, 1440, 0x12345678));
    ASSERT_TRUE(MF_GetFileFormat(path, kind, o.number, o.source, o.description));
    EXPECT_EQ(kind, MF_PLACEABLE);
}

// One malformed file with the error number and text that converting it must give.
struct Refusal {
    const char *name;
    std::string bytes;
    int32_t number;
    const char *description;
};

TEST_F(Metafiles, PlaceableHeadersThatLieAreRefused)
{
    const std::string wmf = redRectangleWmf();
    std::string shortCount = placeable(wmf, 0, 0, 100, 100, 1440);
    // The length field of the metafile header is at byte 6, which is byte 28 behind the 22-byte
    // placeable header. It falls from 40 words to 8.
    shortCount[28] = 8; // 16 bytes: less than the metafile header
    shortCount[29] = shortCount[30] = shortCount[31] = 0;
    std::string longCount = placeable(wmf, 0, 0, 100, 100, 1440);
    // 0xFFFFFFFF words is the largest count the field can state; turned into bytes it no longer
    // fits 32 bits.
    longCount[28] = char(0xFF);
    longCount[29] = longCount[30] = longCount[31] = char(0xFF);
    std::string pastEnd = placeable(wmf, 0, 0, 100, 100, 1440);
    // Two bytes are cut from the end while the header still claims 40 words, so the data is
    // exactly one word short.
    pastEnd.resize(pastEnd.size() - 2);
    const Refusal cases[] = {
        {"empty", "", 13, "The file data is invalid"},
        {"header only", placeable("", 0, 0, 10, 10, 1440), 13, "The file data is invalid"},
        {"count below the header", shortCount, 13, "The file data is invalid"},
        {"count far past the end", longCount, 13, "The file data is invalid"},
        {"count one word past the end", pastEnd, 13, "The file data is invalid"},
        {"no units per inch", placeable(wmf, 0, 0, 100, 100, 0), 11, "Division by zero"},
        {"box wider than 16 bits", placeable(wmf, -30000, 0, 30000, 100, 1440), 6, "Overflow"},
    };
    const std::string path = dir.file("bad.wmf");
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, c.bytes);
        Outputs o;
        gdi::HMETAFILE h = 0;
        int32_t w = 0, ht = 0;
        EXPECT_FALSE(MF_ConvertAmpToWmf(path, h, w, ht, o.number, o.source, o.description));
        EXPECT_EQ(h, 0u);
        EXPECT_EQ(o.number, c.number);
        // Nothing follows the function name here because no system call failed; where one did, as
        // in OversizedFrameIsRefusedBeforeAnyBitmap, its name comes after the bracket.
        EXPECT_EQ(o.source, "[MF_ConvertAmpToWmf] ");
        EXPECT_EQ(o.description, c.description);
        int32_t kind = -1;
        // Asking for the format of a bad file is not an error: the call succeeds and reports
        // MF_NONE. Starting kind at -1 proves that the answer was written.
        EXPECT_TRUE(MF_GetFileFormat(path, kind, o.number, o.source, o.description));
        EXPECT_EQ(kind, MF_NONE);
        ImageHandle image = 0;
        EXPECT_FALSE(lib.IO_LoadImage(path, image));
        EXPECT_EQ(image, 0u);
    }
}

TEST_F(Metafiles, OtherFilesAreNoMetafiles)
{
    const std::string text = dir.file("notes.txt");
    writeBytes(text, "a few words, not a picture\n");
    Outputs o;
    // The handle starts at 7 to show that a failed open resets it to 0.
    gdi::HENHMETAFILE emf = 7;
    int32_t kind = -1;
    EXPECT_FALSE(MF_OpenMetafile(text, emf, kind, o.number, o.source, o.description));
    EXPECT_EQ(emf, 0u);
    // The module reports its own refusals as -1.
    EXPECT_EQ(o.number, -1);
    EXPECT_EQ(o.source, "[MF_OpenMetafile] ");
    EXPECT_EQ(o.description, "[" + text + "] File is not a valid metafile");

    const std::string jpeg = dir.file("photo.jpg");
    ImageHandle image = keep(makeImage(16, 16, 24, kGreen));
    ASSERT_TRUE(lib.IO_SaveImage(image, jpeg, FIF_JPEG));
    ASSERT_TRUE(MF_GetFileFormat(jpeg, kind, o.number, o.source, o.description));
    // The metafile module finds nothing in a JPEG without failing, and the library must still name
    // the format correctly.
    EXPECT_EQ(kind, MF_NONE);
    EXPECT_EQ(lib.IO_GetFileFormat(jpeg), "JPEG");
}

TEST_F(Metafiles, TruncatedAndCorruptedFilesFailCleanly)
{
    ImageHandle image = keep(makeImage(12, 9, 24, kRed));
    ASSERT_TRUE(lib.IO_SaveImage(image, dir.file("whole.emf"), 99));
    const std::string emf = readBytes(dir.file("whole.emf"));
    const std::string wmf = redRectangleWmf();
    const std::string path = dir.file("cut.bin");
    std::vector<std::string> inputs;
    // Several cuts fall at or next to boundaries in the EMF header: the signature occupies bytes
    // 40 to 43, the basic header ends at 88 and the extended one at 108. The min keeps at least
    // one byte missing if the file is shorter than a listed length.
    for (std::size_t n : {1, 8, 40, 44, 87, 88, 107, 108, 200})
        inputs.push_back(emf.substr(0, std::min(n, emf.size() - 1)));
    for (std::size_t n = 1; n < wmf.size(); n += 5)
        inputs.push_back(wmf.substr(0, n));
    // These offsets hit size and bounds fields of the header, then the bytes just behind it. One
    // byte is changed at a time, to zero, a large positive value and all bits set.
    for (std::size_t at : {4, 8, 48, 108, 112})
        for (char value : {char(0), char(0x7F), char(0xFF)}) {
            std::string broken = emf;
            broken[at] = value;
            inputs.push_back(broken);
        }
    for (const std::string &bytes : inputs) {
        writeBytes(path, bytes);
        ImageHandle h = 0;
        // A damaged file may still load, so no result is demanded. The test asks that the calls
        // return and, through the count in TearDown, that failed loads leave no GDI objects
        // behind.
        if (lib.IO_LoadImage(path, h))
            lib.IO_DestroyImage(h);
        lib.IO_GetFileFormatEx(path);
    }
}

TEST_F(Metafiles, OversizedFrameIsRefusedBeforeAnyBitmap)
{
    const std::string path = dir.file("huge.emf");
    // 2,000,000,000 hundredths of a millimetre are 20 km, or 64,000,000 pixels a side at 3.2
    // pixels per millimetre. The file itself is small, so the size has to be refused from the
    // frame.
    writeEmf(path, gdi::RECT{0, 0, 2000000000, 2000000000});
    Outputs o;
    gdi::HBITMAP bitmap = 0;
    int32_t kind = 0;
    EXPECT_FALSE(MF_ConvertMetafileToBmp(path, bitmap, 0xFFFFFF, -1, -1, 300, 300, kind, o.number, o.source,
                                         o.description));
    EXPECT_EQ(bitmap, 0u);
    EXPECT_EQ(o.number, -1);
    // Here the source goes on after the bracket and names the step that could not be done.
    EXPECT_EQ(o.source, "[MF_ConvertEmfToBmp] CreateCompatibleBitmap");
    EXPECT_EQ(o.description, "Failed to create a BITMAP to work with");
    ImageHandle image = 0;
    EXPECT_FALSE(lib.IO_LoadImage(path, image));
    EXPECT_EQ(image, 0u);
    EXPECT_NE(lib.Error_GetLast(), "");
}

TEST_F(Metafiles, SavingNamesTheFileAndKeepsOthers)
{
    ImageHandle image = keep(makeImage(10, 6, 24, kBlue));
    // Saving to photo.jpg as a metafile writes photo.jpg.emf; photo.jpg itself is not touched.
    const std::string photo = dir.file("photo.jpg");
    writeBytes(photo, "the photo");
    ASSERT_TRUE(lib.IO_SaveImage(image, photo, 98)) << lib.Error_GetLast();
    EXPECT_EQ(readBytes(photo), "the photo");
    // The picture was saved as kind 98, yet the file is recognised as 99: both metafile kinds are
    // written as EMF.
    EXPECT_EQ(lib.IO_GetFileFormatEx(photo + ".emf"), 99);

    // No overwrite onto an existing .emf file.
    const std::string before = readBytes(photo + ".emf");
    EXPECT_FALSE(lib.IO_SaveImage(image, photo, 99, 0, false));
    // The library passes on the writer's description alone; the number and source can be seen only
    // by calling the module directly, as below.
    EXPECT_EQ(lib.Error_GetLast(), "File already exists");
    EXPECT_EQ(readBytes(photo + ".emf"), before);

    // The writer itself: its own number and source, and an upper-case name kept.
    Outputs o;
    gdi::HBITMAP bitmap = 0;
    ASSERT_TRUE(lib.Convert_ImageToBitmap(image, bitmap));
    std::string path = photo;
    EXPECT_FALSE(MF_ConvertBmpToMetafile(bitmap, path, "", false, o.number, o.source, o.description));
    // The path is an in and out parameter. It carries the final name with the extension even
    // though the write was refused.
    EXPECT_EQ(path, photo + ".emf");
    EXPECT_EQ(o.number, 58);
    EXPECT_EQ(o.source, "[MF_ConvertBmpToMetafile] ");
    EXPECT_EQ(o.description, "File already exists");
    path = dir.file("PICTURE.EMF");
    ASSERT_TRUE(MF_ConvertBmpToMetafile(bitmap, path, "", false, o.number, o.source, o.description));
    // The extension is matched without regard to case, so no second ".emf" is added.
    EXPECT_EQ(path, dir.file("PICTURE.EMF"));
    // The description names the writer and the caller's text.
    const std::string bytes = readBytes(path);
    std::string wide;
    // The explicit length of 15 is needed because the text contains zeros, at which a string built
    // from the literal alone would stop. The caller's empty text appears as a single blank between
    // them.
    for (char c : std::string("modMetafile\0 \0\0", 15)) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    // The description follows the 108-byte header in UTF-16, low byte first, which is why the loop
    // above puts a zero behind each character: 15 characters make 30 bytes.
    EXPECT_EQ(bytes.substr(108, wide.size()), wide);
    // Overwriting replaces the file in full.
    ASSERT_TRUE(MF_ConvertBmpToMetafile(bitmap, path, "again", true, o.number, o.source, o.description));
    // The bitmap is the same as before; the new caller's text "again" is what must make the files
    // differ.
    EXPECT_NE(readBytes(path), bytes);
    gdi::DeleteObject(bitmap);

    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Capitals sort before small letters, so PICTURE.EMF leads. The exact list also shows that no
    // temporary file was left by the refused or the completed writes.
    EXPECT_EQ(names, (std::vector<std::string>{"PICTURE.EMF", "photo.jpg", "photo.jpg.emf"}));
}

TEST_F(Metafiles, HandleAndArgumentChecks)
{
    Canvas canvas(4, 4);
    const std::string emfPath = dir.file("small.emf");
    writeEmf(emfPath, gdi::RECT{0, 0, 100, 100});
    gdi::HENHMETAFILE emf = gdi::GetEnhMetaFileA(emfPath.c_str());
    ASSERT_NE(emf, 0u);
    // A valid GDI object of the wrong kind, used where a device context or a metafile is expected.
    // It takes the calls past the test for a zero handle to the test of the object's type.
    const gdi::HBRUSH brush = gdi::CreateSolidBrush(0);
    // One call that must fail. A null description marks cases where the text comes from the
    // system, so that neither the text nor the number is compared.
    struct Check {
        const char *name;
        std::function<bool(Outputs &)> call;
        const char *source;
        const char *description;
    };
    int32_t w = 0, h = 0;
    gdi::HBITMAP bitmap = 0;
    std::string path = dir.file("out");
    const Check checks[] = {
        {"size of no EMF", [&](Outputs &o) { return MF_GetEmfDimentions(0, 0, w, h, o.number, o.source, o.description); },
         "[MF_GetEmfDimentions] ", "No EMF handle specified"},
        {"size of a bitmap", [&](Outputs &o) { return MF_GetEmfDimentions(canvas.bitmap, 0, w, h, o.number, o.source, o.description); },
         "[MF_GetEmfDimentions] ", "Invalid EMF handle specified"},
        {"size on a brush", [&](Outputs &o) { return MF_GetEmfDimentions(emf, brush, w, h, o.number, o.source, o.description); },
         "[MF_GetEmfDimentions] ", "Invalid Device Context (DC) specified"},
        {"play no EMF", [&](Outputs &o) { return MF_ConvertEmfToBmp(0, bitmap, -1, 5, 5, o.number, o.source, o.description); },
         "[MF_ConvertEmfToBmp] ", "No EMF handle specified to convert"},
        {"play a brush", [&](Outputs &o) { return MF_ConvertEmfToBmp(brush, bitmap, -1, 5, 5, o.number, o.source, o.description); },
         "[MF_ConvertEmfToBmp] ", "Invalid EMF handle specified to convert"},
        {"write no bitmap", [&](Outputs &o) { return MF_ConvertBmpToMetafile(0, path, "", true, o.number, o.source, o.description); },
         "[MF_ConvertBmpToMetafile] ", "No BITMAP handle specified to convert"},
        {"write an EMF", [&](Outputs &o) { return MF_ConvertBmpToMetafile(emf, path, "", true, o.number, o.source, o.description); },
         "[MF_ConvertBmpToMetafile] ", "Invalid BITMAP handle specified to convert"},
        {"write to blanks", [&](Outputs &o) { std::string blanks = "  "; return MF_ConvertBmpToMetafile(canvas.bitmap, blanks, "", true, o.number, o.source, o.description); },
         "[MF_ConvertBmpToMetafile] ", "No output file path specified"},
        {"write a selected bitmap", [&](Outputs &o) { return MF_ConvertBmpToMetafile(canvas.bitmap, path, "", true, o.number, o.source, o.description); },
         "[MF_ConvertBmpToMetafile] SelectObject", nullptr},
        {"missing file", [&](Outputs &o) { gdi::HBITMAP b = 0; int32_t k; return MF_ConvertMetafileToBmp(dir.file("none.emf"), b, -1, -1, -1, 1, 1, k, o.number, o.source, o.description); },
         "[MF_OpenMetafile] ", nullptr},
    };
    for (const Check &c : checks) {
        SCOPED_TRACE(c.name);
        Outputs o;
        EXPECT_FALSE(c.call(o));
        EXPECT_EQ(o.source, c.source);
        if (c.description != nullptr) {
            EXPECT_EQ(o.number, -1);
            EXPECT_EQ(o.description, c.description);
        }
    }
    // The refused conversions must not have stored a bitmap handle.
    EXPECT_EQ(bitmap, 0u);
    EXPECT_FALSE(std::filesystem::exists(path + ".emf"));
    gdi::DeleteObject(brush);
    gdi::DeleteEnhMetaFile(emf);
}

TEST_F(Metafiles, EnhancedMetafilePicturesCopiesAndTheClipboard)
{
    const std::string path = dir.file("pic.emf");
    writeEmf(path, gdi::RECT{0, 0, 5000, 2500}, 30, 20);
    // A copy of the EMF, sized from its bounds.
    gdi::HENHMETAFILE emf = gdi::GetEnhMetaFileA(path.c_str());
    gdi::HANDLE copy = 0;
    ASSERT_TRUE(modBitmap_Adv::CopyGdiImage(emf, copy, gdi::IMAGE_ENHMETAFILE, 0, 0, false));
    EXPECT_EQ(gdi::GetObjectType(copy), gdi::DWORD(gdi::OBJ_ENHMETAFILE));
    // The copy has a handle of its own: deleting it leaves emf valid for the picture made next.
    gdi::DeleteEnhMetaFile(copy);
    // A picture of kind 4 owns the handle.
    int32_t number = 0;
    std::string text;
    // From here on the picture is responsible for emf, so the test does not delete it; releasing
    // the picture has to.
    gdi::PicturePtr picture = modBitmap_Adv::CreateOlePicture(emf, gdi::PICTYPE_ENHMETAFILE, 0, -1, -1, number, text);
    ASSERT_TRUE(picture) << text;
    EXPECT_EQ(picture->Type(), gdi::PICTYPE_ENHMETAFILE);
    // The clipboard takes it as an enhanced metafile and gives back a picture of its own.
    ASSERT_TRUE(modBitmap_Adv::Clipboard_SetPicture(picture));
    // The original is released before the clipboard is read, so the picture taken back cannot
    // depend on its handle.
    picture.reset();
    EXPECT_EQ(gdi::GetObjectType(emf), 0u); // released with its picture
    gdi::PicturePtr taken;
    ASSERT_TRUE(modBitmap_Adv::Clipboard_GetPicture(taken));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->Type(), gdi::PICTYPE_ENHMETAFILE);
    gdi::HBITMAP bitmap = 0;
    Outputs o;
    ASSERT_TRUE(MF_ConvertEmfToBmp(taken->Handle(), bitmap, -1, -1, -1, o.number, o.source, o.description));
    gdi::BITMAP info{};
    ASSERT_NE(gdi::GetObjectA(bitmap, sizeof info, &info), 0);
    // The size again follows the 50 x 25 mm frame and not the 30 x 20 pixels recorded, so the
    // frame has survived the clipboard.
    EXPECT_EQ(info.bmWidth, 160);
    EXPECT_EQ(info.bmHeight, 80);
    gdi::DeleteObject(bitmap);
    taken.reset();
    // Emptying the clipboard makes it let go of the metafile it was given before TearDown counts
    // the live objects.
    gdi::ClipboardClear();
}

TEST_F(Metafiles, ApiErrorTexts)
{
    int32_t number = 0, n = 0;
    std::string text, source, description;
    // Code 0 as the first argument means the pending system error. With none pending the call
    // returns false and leaves the text empty.
    gdi::SetLastError(0);
    EXPECT_FALSE(MF_GetApiError(0, number, text, n, source, description));
    EXPECT_EQ(text, "");
    gdi::SetLastError(13);
    ASSERT_TRUE(MF_GetApiError(0, number, text, n, source, description));
    EXPECT_EQ(number, 13);
    EXPECT_EQ(text, "The data is not valid."); // without the line end
    // Reading the pending error also clears it, so a later failure is not blamed on the old one.
    EXPECT_EQ(gdi::GetLastError(), 0u);
    // A code other than 0 is looked up directly; no pending error is needed, since the previous
    // call has just cleared it.
    ASSERT_TRUE(MF_GetApiError(87, number, text, n, source, description));
    EXPECT_EQ(number, 87);
    EXPECT_FALSE(text.empty());
}

} // namespace
