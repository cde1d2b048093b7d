// Hostile pictures against the library's loads: every file of the hostile generator is refused
// before FreeImage makes a pixel buffer (the process's peak memory barely moves), paths that are
// not regular files are refused without being opened, the library's own header reads give the
// sides FreeImage gives, and the pixel budget follows VELDORA_MAX_PIXELS.
#include "PictureHeader.h"
#include "TestPictures.h"
#include "hostile_pictures.h"

#include "gdi/pixel_budget.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

using namespace testpics;

namespace {

// The process's peak resident memory in KiB since the last reset (VmHWM); -1 when unknown.
long peakKib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Starts a new peak at the present resident size; false when the system does not allow it.
bool resetPeak() { return bool(std::ofstream("/proc/self/clear_refs") << "5"); }

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The bytes of a literal, its zero bytes included.
template <std::size_t N> std::string bytes(const char (&literal)[N]) { return std::string(literal, N - 1); }

// An IFF body of `runs` ByteRun1 runs of 128 zero bytes each.
std::string iffRuns(int runs)
{
    std::string body;
    for (int i = 0; i < runs; ++i)
        body += bytes("\x81\0");
    return body;
}

class Hostile : public ::testing::Test {
protected:
    cVeldora lib;
    TempDir dir;
};

TEST_F(Hostile, EveryHostilePictureIsRefusedBeforeItsPixelsAreMade)
{
    const auto files = hostile::writeHostilePictures(dir.path().string());
    ASSERT_FALSE(files.empty());
    for (const auto &file : files) {
        SCOPED_TRACE(file.name + ": " + file.what);
        const std::string path = dir.file(file.name);
        const bool measured = !kSanitized && resetPeak();
        const long before = peakKib();
        ImageHandle image = 0;
        EXPECT_FALSE(lib.IO_LoadImage(path, image));
        EXPECT_EQ(image, 0);
        const std::string text = lib.Error_GetLast();
        EXPECT_TRUE(text.find("too large") != std::string::npos || text.find("ends before") != std::string::npos ||
                    text.find("cannot be read before") != std::string::npos)
            << text;
        // The album loads through FreeImage directly, with and without fast JPEG decoding.
        for (int format : {int(FIF_JPEG), fi::GetFileType(path)}) {
            EXPECT_EQ(fi::Load(format, path, 1), nullptr);
        }
        if (measured) { // the sanitizers' own bookkeeping would swamp the figure
            EXPECT_LT(peakKib() - before, 64 * 1024) << "KiB of peak memory";
        }
    }
}

TEST_F(Hostile, PathsThatAreNotRegularFilesAreRefusedWithoutOpeningThem)
{
    const std::string folder = dir.path().string();
    ASSERT_TRUE(hostile::writeSpecialEntries(folder));
    for (const std::string &name : hostile::specialEntryNames()) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        ImageHandle image = 0;
        // A FIFO opened for reading would wait for a writer for ever: these must not open it.
        EXPECT_FALSE(lib.IO_LoadImage(path, image));
        EXPECT_EQ(image, 0);
        EXPECT_EQ(fi::Load(FIF_JPEG, path, 1), nullptr);
        EXPECT_EQ(fi::GetFileType(path), FIF_UNKNOWN);
        if (name != "empty.jpg") { // an empty regular file is opened (and known by its name)
            int32_t pages = 0;
            EXPECT_FALSE(lib.MultiPage_PageCount(path, pages));
            EXPECT_EQ(lib.IO_GetFileFormatEx(path), -1);
        }
    }
    ImageHandle image = 0;
    lib.IO_LoadImage(dir.file("fifo.jpg"), image);
    EXPECT_EQ(lib.Error_GetLast(), "File specified to load could not be found");
}

// A picture saved by FreeImage, the sides the library's own header read gives it, and the
// sides FreeImage loads it at.
struct Saved {
    const char *name;
    int format;
    int bpp;
    int flags;
};

TEST_F(Hostile, OwnHeaderReadsGiveTheSidesFreeImageGives)
{
    const Saved saved[] = {
        {"a.gif", FIF_GIF, 8, 0},          {"b.jpg", FIF_JPEG, 24, 0},
        {"c.jpg", FIF_JPEG, 24, JPEG_PROGRESSIVE}, {"d.bmp", FIF_BMP, 24, 0},
        {"e.bmp", FIF_BMP, 8, BMP_SAVE_RLE}, {"f.wbmp", FIF_WBMP, 1, 0},
        {"g.j2k", FIF_J2K, 24, 0},          {"h.jp2", FIF_JP2, 24, 0},
        {"i.jng", FIF_JNG, 24, 0},
    };
    for (const Saved &s : saved) { // 33 rows: JPEG 2000's coder needs 32 at least
        SCOPED_TRACE(s.name);
        ImageHandle colour = makeImage(37, 33, 24, kBlue);
        fillRect(colour, 0, 0, 10, 10, kRed);
        FIBITMAP *image = fi::bitmap(colour);
        FIBITMAP *converted = s.bpp == 8 ? fi::ColorQuantize(image, FIQ_WUQUANT)
                              : s.bpp == 1 ? fi::Threshold(image, 128) : nullptr;
        ASSERT_TRUE(fi::Save(s.format, converted ? converted : image, dir.file(s.name), s.flags));
        fi::Unload(converted);
        fi::Unload(image);
        veldora::PictureSides sides;
        ASSERT_EQ(veldora::readPictureHeader(s.format, dir.file(s.name), sides), veldora::HeaderRead::Sides);
        EXPECT_EQ(sides.width, 37u);
        EXPECT_EQ(sides.height, 33u);
        ImageHandle loaded = 0;
        ASSERT_TRUE(lib.IO_LoadImage(dir.file(s.name), loaded, s.format)) << lib.Error_GetLast();
        EXPECT_EQ(fi::GetWidth(fi::bitmap(loaded)), 37u);
        EXPECT_EQ(fi::GetHeight(fi::bitmap(loaded)), 33u);
        lib.IO_DestroyImage(loaded);
    }
}

// Hand-made headers of the formats FreeImage cannot read without making the picture.
TEST_F(Hostile, HeadersWithoutAHeaderOnlyLoadAreReadByTheLibrary)
{
    const struct {
        const char *name;
        int format;
        std::string bytes;
        std::uint64_t width, height;
    } cases[] = {
        {"sgi", FIF_SGI, std::string("\x01\xda\x00\x01\x00\x03\xfd\xe8\x00\x07\x00\x03", 12), 65000, 7},
        {"dds", FIF_DDS, std::string("DDS \x7c\x00\x00\x00\x0f\x10\x00\x00\x05\x00\x00\x00\xe8\xfd\x00\x00", 20), 65000, 5},
        {"wbmp", FIF_WBMP, std::string("\x00\x00\x83\xfb\x68\x09", 6), 65000, 9},
        {"gif with a frame past its screen", FIF_GIF,
         std::string("GIF89a\x04\x00\x04\x00\x00\x00\x00\x2c\x02\x00\x03\x00\x10\x00\x20\x00\x00", 23), 18, 35},
        {"iff, its bitmap header after another chunk, its body of runs", FIF_IFF,
         bytes("FORM\0\0\0\0" "ILBMANNO\0\0\0\3" "abc\0" "BMHD\0\0\0\x14\xfd\xe8\0\7\0\0\0\0\1\0\1\0"
               "\0\0\1\1\xfd\xe8\0\7" "BODY\0\0\x03\x7a") + iffRuns(445),
         65000, 7},
        {"xbm", FIF_XBM, "/* x */\n#define x_width 9\n#define x_height 2\nstatic char x_bits[] = {0x01, 2,0x03,\n 4};", 9, 2},
        {"j2k, less its offsets", FIF_J2K,
         bytes("\xff\x4f\xff\x51\0\x29\0\0" "\0\0\xfd\xf0" "\0\0\0\x19" "\0\0\0\x08" "\0\0\0\x09"
               "\0\0\xfd\xf0" "\0\0\0\x19" "\0\0\0\0" "\0\0\0\0" "\0\3"),
         65000, 16},
        {"koala, always the screen's", FIF_KOALA, std::string(10003, '\x01'), 320, 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dir.file("x"), c.bytes);
        veldora::PictureSides sides;
        ASSERT_EQ(veldora::readPictureHeader(c.format, dir.file("x"), sides), veldora::HeaderRead::Sides);
        EXPECT_EQ(sides.width, c.width);
        EXPECT_EQ(sides.height, c.height);
    }
}

// Values or runs that end before the picture does keep FreeImage's XBM and IFF readers reading
// past the end of the file for ever: they are counted without pixels, and such files refused.
TEST_F(Hostile, DataThatEndsBeforeThePictureIsRefused)
{
    const std::string xbm = "#define x_width 16\n#define x_height 3\nstatic char x_bits[] = {\n";
    // 16 x 3 in one plane: 2 bytes a row, 6 in all.
    const auto iff = [](const std::string &compression, const std::string &body) {
        std::string size(4, '\0');
        size[3] = char(body.size());
        return bytes("FORM\0\0\0\0" "ILBMBMHD\0\0\0\x14\0\x10\0\3\0\0\0\0\1\0") + compression +
               bytes("\0\0\0\1\1\0\x10\0\3" "BODY") + size + body;
    };
    const struct {
        const char *name;
        const char *file;
        std::string bytes;
        bool complete;
    } cases[] = {
        {"xbm: six values", "x.xbm", xbm + "0x01,0x02,0x03,0x04,0x05,0x06};\n", true},
        {"xbm: six values over lines and blanks", "x.xbm", xbm + "0x01, 2,\n  0x03,0x04,\n0x05, 0x06 };", true},
        {"xbm: five values", "x.xbm", xbm + "0x01,0x02,0x03,0x04,0x05};\n", false},
        {"xbm: text among the values", "x.xbm", xbm + "0x01,0x02,zz,0x04,0x05,0x06};\n", false},
        {"xbm: no values", "x.xbm", xbm, false},
        {"iff: six bytes", "x.iff", iff(bytes("\0"), "abcdef"), true},
        {"iff: five bytes", "x.iff", iff(bytes("\0"), "abcde"), false},
        {"iff: runs of six bytes", "x.iff", iff("\1", "\x02xyz\xfeq"), true},
        {"iff: runs of five bytes", "x.iff", iff("\1", "\x02xyz\xffq"), false},
        {"iff: runs that do nothing", "x.iff", iff("\1", "\x80\x80\x80\x80\x80\x80\x80\x80"), false},
        {"iff: no body", "x.iff", iff(bytes("\0"), "").substr(0, 48), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dir.file(c.file), c.bytes);
        const int format = fi::GetFIFFromFilename(c.file);
        veldora::PictureSides sides;
        EXPECT_EQ(veldora::readPictureHeader(format, dir.file(c.file), sides),
                  c.complete ? veldora::HeaderRead::Sides : veldora::HeaderRead::Short);
        ImageHandle loaded = 0;
        EXPECT_EQ(lib.IO_LoadImage(dir.file(c.file), loaded, format), c.complete) << lib.Error_GetLast();
        if (!c.complete) {
            EXPECT_EQ(lib.Error_GetLast(), std::string("[") + fi::GetFormatFromFIF(format) +
                                               "] The picture's data ends before the picture does");
        }
        lib.IO_DestroyImage(loaded);
    }
}

// Pictures of the formats FreeImage reads but cannot write, made here, load at their own sides
// through the library's header reads; a PICT is refused by its format.
TEST_F(Hostile, SmallPicturesOfTheFormatsReadHereLoad)
{
    // A PNG saved by FreeImage, its chunks (without the signature) framed as an MNG's first picture.
    ImageHandle colour = makeImage(6, 5, 24, kBlue);
    const bool saved = fi::Save(FIF_PNG, fi::bitmap(colour), dir.file("p.png"), 0);
    lib.IO_DestroyImage(colour);
    ASSERT_TRUE(saved);
    const std::string png = readBytes(dir.file("p.png"));
    const std::string mhdr = bytes("\0\0\0\x1c" "MHDR" "\0\0\0\6" "\0\0\0\5" "\0\0\0\1" "\0\0\0\0" "\0\0\0\0" "\0\0\0\0"
                                   "\0\0\0\1" "\xbe\x61\xd0\x32");
    const struct {
        const char *name;
        std::string bytes;
        unsigned width, height;
    } cases[] = {
        {"a.iff", bytes("FORM\0\0\0\x2c" "ILBMBMHD\0\0\0\x14\0\4\0\2\0\0\0\0\1\0\0\0\0\0\1\1\0\4\0\2"
                        "BODY\0\0\0\4\x50\0\xa0\0"),
         4, 2},
        {"b.xbm", "#define b_width 4\n#define b_height 2\nstatic char b_bits[] = {\n0x05, 0x0a};\n", 4, 2},
        {"c.mng", bytes("\x8aMNG\r\n\x1a\n") + mhdr + png.substr(8) + bytes("\0\0\0\0" "MEND\x21\x20\xf7\xd5"),
         6, 5},
        {"d.koa", bytes("\0\x60") + std::string(10001, '\x11'), 320, 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dir.file(c.name), c.bytes);
        ImageHandle loaded = 0;
        ASSERT_TRUE(lib.IO_LoadImage(dir.file(c.name), loaded, fi::GetFIFFromFilename(c.name))) << lib.Error_GetLast();
        EXPECT_EQ(fi::GetWidth(fi::bitmap(loaded)), c.width);
        EXPECT_EQ(fi::GetHeight(fi::bitmap(loaded)), c.height);
        lib.IO_DestroyImage(loaded);
    }
    writeBytes(dir.file("e.pct"), std::string(512, '\0') + bytes("\0\0\0\0\0\0\0\x10\0\x10\0\x11\x02\xff\0\xff"));
    ImageHandle pict = 0;
    EXPECT_FALSE(lib.IO_LoadImage(dir.file("e.pct"), pict, FIF_PICT));
    EXPECT_EQ(lib.Error_GetLast(),
              "[PICT] The picture's size cannot be read before its pixels are made: the format is not read");
}

// Run under ctest twice: with the default budget, and with VELDORA_MAX_PIXELS=600, where a
// picture of exactly 600 pixels loads in every format and one of 601 or more does not.
TEST(PixelBudget, EveryFormatIsHeldToTheBudget)
{
    const char *variable = std::getenv(gdi::kPixelBudgetVariable);
    if (variable == nullptr) {
        EXPECT_EQ(gdi::PixelBudget(), gdi::kDefaultPixelBudget);
        EXPECT_TRUE(gdi::WithinPixelBudget(12000, 15000));
        EXPECT_FALSE(gdi::WithinPixelBudget(65000, 65000));
        GTEST_SKIP() << "the loads are checked with " << gdi::kPixelBudgetVariable << "=600";
    }
    ASSERT_EQ(gdi::PixelBudget(), 600u);
    cVeldora lib;
    TempDir dir;
    // A multi-page TIFF whose later page is over the budget: each page is decoded on its own,
    // so every one is checked before the file is opened for its pages.
    for (const auto &[width, height] : {std::pair{30, 20}, std::pair{31, 20}}) {
        const std::string path = dir.file("pages" + std::to_string(width) + ".tif");
        for (ImageHandle page : {makeImage(20, 20, 24, kGreen), makeImage(width, height, 24, kRed)}) {
            ASSERT_TRUE(lib.MultiPage_Add1(path, page)) << lib.Error_GetLast();
            lib.IO_DestroyImage(page);
        }
        const bool within = width * height <= 600;
        int32_t count = 0;
        std::vector<ImageHandle> pages;
        EXPECT_EQ(lib.MultiPage_PageCount(path, count), within);
        EXPECT_EQ(lib.MultiPage_Load(path, pages, count), within) << lib.Error_GetLast();
        EXPECT_EQ(pages.size(), within ? 2u : 0u);
        for (ImageHandle page : pages)
            lib.IO_DestroyImage(page);
    }
    const int formats[] = {FIF_BMP, FIF_PNG, FIF_GIF, FIF_JPEG, FIF_TIFF, FIF_TARGA};
    for (int format : formats)
        for (const auto &[width, height] : {std::pair{30, 20}, std::pair{31, 20}, std::pair{20, 31}}) {
            SCOPED_TRACE(std::to_string(format) + ": " + std::to_string(width) + " x " + std::to_string(height));
            ImageHandle colour = makeImage(width, height, 24, kGreen);
            FIBITMAP *image = fi::bitmap(colour);
            FIBITMAP *palette = format == FIF_GIF ? fi::ColorQuantize(image, FIQ_WUQUANT) : nullptr;
            const std::string path = dir.file("p." + std::to_string(format));
            ASSERT_TRUE(fi::Save(format, palette ? palette : image, path, 0));
            fi::Unload(palette);
            fi::Unload(image);
            ImageHandle loaded = 0;
            const bool within = width * height <= 600;
            EXPECT_EQ(lib.IO_LoadImage(path, loaded), within) << lib.Error_GetLast();
            if (!within) {
                EXPECT_NE(lib.Error_GetLast().find("too large"), std::string::npos) << lib.Error_GetLast();
            }
            lib.IO_DestroyImage(loaded);
        }
}

} // namespace
