/*
 * Makes the folders and pictures that the picture programs' tests run on, and drives the window
 * over them. Pictures start as BMP bytes built in memory; the JPEG and GIF kinds go through a
 * temporary BMP and cVeldora, and checks read them back through the gdi picture loader.
 * mixedFolder returns the entries it laid out, and stepOverEveryEntry takes that list as the truth
 * for what the window must show. World has to be set up first, because its other methods build on
 * root, the scratch folder that TearDown removes.
 */
#include "picture_test_support.h"

#include "AheadOfTime.h"
#include "testsupport/OrdinaryUser.h"
#include "PictureWindow.h"
#include "cVeldora.h"
#include "gdi/gdi.h"
#include "gdi/picture.h"
#include "hostile_pictures.h"
#include "ui/headless.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <ctime>

namespace fs = std::filesystem;

namespace lumeret::testing {
namespace {

void put16(std::string& s, unsigned v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void put32(std::string& s, unsigned v)
{
    // The low half goes first, and put16 puts its low byte first, so the order is little-endian as
    // BMP requires: 9270 (0x2436) becomes 36 24 00 00.
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A 24-bit bottom-up BMP of the paint.
std::string bmpBytes(int width, int height, Paint paint)
{
    // BMP rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes of colour and a
    // stride of 16, while a width of 64 gives 192 with no padding.
    const int stride = (width * 3 + 3) & ~3;
    std::string s;
    s += "BM";
    put32(s, 54 + stride * height);
    put32(s, 0);
    // The pixels start after the 14-byte file header and the 40-byte info header, which is also
    // why the file size above adds 54.
    put32(s, 54);
    put32(s, 40);
    put32(s, width);
    put32(s, height);
    put16(s, 1);
    put16(s, 24);
    put32(s, 0);
    put32(s, stride * height);
    put32(s, 2835);
    put32(s, 2835);
    put32(s, 0);
    put32(s, 0);
    // The row is reused for every line. The loop never writes the padding bytes at its end, so
    // they stay zero.
    std::string row(stride, '\0');
    // A positive height in the header means the bottom row is stored first, so y runs downwards to
    // 0.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            // Integer division sets the corner: 16 x 12 pixels in a 64 x 48 picture, and none when
            // a side is under 4 pixels.
            const bool corner = x < width / 4 && y < height / 4;
            const std::uint32_t c = corner ? paint.corner : paint.ground;
            // BMP stores blue, green, red, and blue is the low byte of a 0xRRGGBB value.
            row[x * 3 + 0] = char(c & 0xFF);
            row[x * 3 + 1] = char((c >> 8) & 0xFF);
            row[x * 3 + 2] = char((c >> 16) & 0xFF);
        }
        s += row;
    }
    return s;
}

}  // namespace

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives the same empty string as an empty file; a caller that
    // must tell them apart has to check for the file itself.
    if (!in)
        return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void touch(const std::string& path, int seconds)
{
    utimbuf t;
    // A negative number of seconds puts the file in the past. The access time is set along with
    // the modification time.
    t.actime = t.modtime = std::time(nullptr) + seconds;
    ::utime(path.c_str(), &t);
}

void makePicture(const std::string& path, int width, int height, Kind kind, Paint paint)
{
    const std::string bmp = bmpBytes(width, height, paint);
    if (kind == Kind::Bmp) {
        writeFile(path, bmp);
        return;
    }
    // A short name beside the picture, whose own name may be as long as names can be.
    const std::string temp = (fs::path(path).parent_path() / ".source.bmp").string();
    writeFile(temp, bmp);
    cVeldora lib;
    ImageHandle image = 0;
    // A failed ASSERT returns from makePicture only. The caller goes on, with the failure recorded
    // and no picture written.
    ASSERT_TRUE(lib.IO_LoadImage(temp, image, 0, 0)) << lib.Error_GetLast();
    if (kind == Kind::Jpeg) {
        EXPECT_TRUE(lib.IO_SaveImage(image, path, 2, 256, true)) << lib.Error_GetLast();
    } else {
        // GIF holds at most 256 colours, so the 24-bit image is first converted to a second, 8-bit
        // one. Each handle is destroyed separately.
        ImageHandle indexed = 0;
        ASSERT_TRUE(lib.Convert_To08bit(image, indexed)) << lib.Error_GetLast();
        EXPECT_TRUE(lib.IO_SaveImage(indexed, path, 25, 0, true)) << lib.Error_GetLast();
        lib.IO_DestroyImage(indexed);
    }
    lib.IO_DestroyImage(image);
    fs::remove(temp);
}

std::vector<std::string> pictureNames(int n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        char buf[16];
        // The longest possible name, one letter, ten digits and ".jpg", fills the 16 bytes exactly
        // with its terminator. From 100 names on, text order is no longer number order: "p100.jpg"
        // sorts before "p11.jpg".
        std::snprintf(buf, sizeof buf, "p%02d.jpg", i);
        out.push_back(buf);
    }
    return out;
}

bool pictureSize(const std::string& path, int& width, int& height)
{
    gdi::PicturePtr picture;
    // On failure width and height keep the values the caller gave them.
    if (gdi::LoadPictureFile(path.c_str(), &picture) != gdi::S_OK || !picture)
        return false;
    width = picture->WidthPixels();
    height = picture->HeightPixels();
    return true;
}

namespace {

// The colours (GDI values, 0xBBGGRR) of a picture at the points (x, y) for x and y in steps of
// `step` from 0, row by row; one point (x, y) when step is 0.
std::vector<gdi::COLORREF> coloursOf(const gdi::PicturePtr& picture, int step, int x = 0, int y = 0)
{
    std::vector<gdi::COLORREF> out;
    gdi::HDC dc = gdi::CreateCompatibleDC(0);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, picture->Handle());
    if (step == 0)
        out.push_back(gdi::GetPixel(dc, x, y));
    // The test for step > 0 keeps a step of 0 from looping for ever after its one point has been
    // taken.
    for (int row = 0; step > 0 && row < picture->HeightPixels(); row += step)
        for (int column = 0; column < picture->WidthPixels(); column += step)
            out.push_back(gdi::GetPixel(dc, column, row));
    // The old object is selected back before the context is deleted, so that the picture's bitmap
    // is not left selected in it.
    gdi::SelectObject(dc, old);
    gdi::DeleteDC(dc);
    return out;
}

}  // namespace

std::uint32_t pixelAt(const std::string& path, int x, int y)
{
    gdi::PicturePtr picture;
    // The failure value cannot be mistaken for a colour, since a converted colour has a zero top
    // byte.
    if (gdi::LoadPictureFile(path.c_str(), &picture) != gdi::S_OK || !picture)
        return 0xFFFFFFFF;
    const gdi::COLORREF c = coloursOf(picture, 0, x, y)[0];
    // Swaps red and blue: the GDI value 0xC08030 becomes 0x3080C0.
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

std::vector<FolderEntry> mixedFolder(const std::string& dir, int picturesBefore, const std::string& tooLargeNote)
{
    const std::string noPicture = "This file holds no picture this program can read";
    const std::string cannotRead = "The file cannot be read: ";
    std::vector<FolderEntry> entries;
    for (int i = 0; i < picturesBefore; ++i) {
        char name[16];
        // Digits sort before letters, so these names come ahead of the mixed ones. The order below
        // is the list's order too, which stepOverEveryEntry checks.
        std::snprintf(name, sizeof name, "%02d.jpg", i);
        entries.push_back({name, ""});
    }
    const std::vector<FolderEntry> mixed{
        {"a1.jpg", ""},
        {"b2.jpg", noPicture},  // a text saved under a picture's name
        {"c3.jpg", ""},
        {"dangling.jpg", cannotRead + "No such file or directory"},
        {"e5.jpg", tooLargeNote},
        {"empty.jpg", noPicture},  // a copy that failed
        {"f6.jpg", cannotRead + "Permission denied"},
        {"fifo.jpg", cannotRead + "Not a regular file"},
        {"folder.jpg", cannotRead + "Is a directory"},
        {"g7.jpg", ""},
        {"loop.jpg", cannotRead + "Too many levels of symbolic links"},
        {"z9.jpg", ""},
    };
    entries.insert(entries.end(), mixed.begin(), mixed.end());
    fs::create_directories(dir);
    for (const FolderEntry& e : entries)
        if (e.note.empty())
            makePicture(dir + "/" + e.name, 64, 48);
    // A good picture is written before its mode is cleared, so only the permission can cause its
    // note. Root can read it regardless, hence World::asOrdinaryUser.
    makePicture(dir + "/f6.jpg", 64, 48);
    ::chmod((dir + "/f6.jpg").c_str(), 0);
    writeFile(dir + "/b2.jpg", "Shopping list: bread, milk, a new memory card.\n");
    EXPECT_TRUE(hostile::writeSpecialEntries(dir));  // dangling, empty, fifo, folder and loop
    const std::string hostile = dir + "/hostile";
    // A name before :: is looked up among namespaces and types only, so the string called hostile
    // does not hide the namespace here.
    EXPECT_FALSE(hostile::writeHostilePictures(hostile).empty());
    // Only this one of the generated files is kept; the rest go with their folder, so the
    // directory holds just the listed entries.
    fs::rename(hostile + "/baseline.jpg", dir + "/e5.jpg");
    fs::remove_all(hostile);
    return entries;
}

namespace {

// The view shows the entry's picture (a picture of mixedFolder: its ground at the centre) or its
// note (light letters on the view's back colour).
void expectView(PictureWindow& form, const FolderEntry& entry, const std::string& how)
{
    EXPECT_EQ(form.viewNote(), entry.note) << how;
    ui::PictureBox& view = form.get<ui::PictureBox>("Picture2");
    const gdi::PicturePtr& shown = view.picture();
    ASSERT_TRUE(shown) << how;
    if (entry.note.empty()) {
        const gdi::COLORREF centre = coloursOf(shown, 0, shown->WidthPixels() / 2, shown->HeightPixels() / 2)[0];
        const Paint paint;
        // The two values hold their channels in opposite order: shift 0 compares red with ground
        // >> 16, and shift 16 compares blue with ground >> 0. The tolerance of 12 allows for JPEG
        // loss.
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int((centre >> shift) & 0xFF), int((paint.ground >> (16 - shift)) & 0xFF), 12)
                << how << std::hex << " centre " << centre;
        return;
    }
    EXPECT_EQ(shown->WidthPixels(), 800) << how;
    EXPECT_EQ(shown->HeightPixels(), 600) << how;
    // Letters in the middle; the long notes broken into lines within the margins of a tenth.
    const int step = 5;
    const std::vector<gdi::COLORREF> colours = coloursOf(shown, step);
    EXPECT_EQ(colours.front(), view.backColor()) << how;
    int light = 0, outside = 0;
    for (std::size_t n = 0; n < colours.size(); ++n) {
        const gdi::COLORREF c = colours[n];
        if ((c & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && ((c >> 16) & 0xFF) > 200) {
            // Samples come row by row, 160 to a row, so the column follows from the remainder:
            // sample 170 is column 10, x = 50, which lies in the left margin.
            const int x = int(n % std::size_t(800 / step)) * step;
            ++light;
            outside += x < 80 || x >= 720 ? 1 : 0;
        }
    }
    EXPECT_GT(light, 20) << how << ": no letters";
    EXPECT_EQ(outside, 0) << how << ": letters in the margins";
}

// Whether a slot's surface is one colour: a slot left empty.
bool emptySlot(ui::PictureBox& slot)
{
    const ui::Size size = slot.pixelSize();
    const gdi::COLORREF first = gdi::GetPixel(slot.hDC(), 0, 0);
    // Every second pixel each way is enough, because a generated picture has a corner of another
    // colour than its ground.
    for (int y = 0; y < size.cy; y += 2)
        for (int x = 0; x < size.cx; x += 2)
            if (gdi::GetPixel(slot.hDC(), x, y) != first)
                return false;
    return true;
}

}  // namespace

void stepOverEveryEntry(ui::Headless& h, PictureWindow& form, const std::vector<FolderEntry>& entries)
{
    ui::ListBox& list = form.get<ui::ListBox>("List1");
    const int count = static_cast<int>(entries.size());
    std::vector<std::string> listed, names;
    for (int i = 0; i < list.count(); ++i)
        listed.push_back(list.getText(i));
    for (const FolderEntry& e : entries)
        names.push_back(e.name);
    // Everything below uses one index for both the list and entries, so a difference in order has
    // to stop the run here.
    ASSERT_EQ(listed, names);
    const auto expectAt = [&](int i, const std::string& how) {
        ASSERT_EQ(list.getCurSel(), i) << how;
        EXPECT_EQ(form.get<ui::Label>("filename").text(), entries[std::size_t(i)].name) << how;
        expectView(form, entries[std::size_t(i)], how);
    };
    const auto named = [&](const char* way, int i) { return std::string(way) + " " + entries[std::size_t(i)].name; };

    // The page fills go past every file: each page's slots named and shown, the files with no
    // picture in them empty; a click on a slot shows its entry.
    const std::vector<int> slots = form.arrayIndexes("preview");
    ui::Edit& page = form.get<ui::Edit>("page");
    ASSERT_EQ(page.text(), "0");
    // The page field holds the index of the page's first entry: at 20, slot 3 is entry 23. The
    // loop ends when the click is refused or the number stops growing.
    for (int last = 0; h.driver.click(form, "Command7") && std::stoi(page.text()) > last;) {
        const int first = last = std::stoi(page.text());
        for (int k : slots) {
            const int i = first + k;
            ui::PictureBox& slot = form.get<ui::PictureBox>("preview", k);
            if (i >= count) {
                EXPECT_FALSE(slot.visible()) << "slot " << k << " past the end";
                continue;
            }
            const std::string how = named("slot of", i);
            EXPECT_TRUE(slot.visible()) << how;
            EXPECT_EQ(slot.tooltip(), entries[std::size_t(i)].name) << how;
            // The slot must be blank exactly when the entry has a note.
            EXPECT_EQ(emptySlot(slot), !entries[std::size_t(i)].note.empty()) << how;
            ASSERT_TRUE(h.driver.click(form, "preview", k)) << how;
            expectAt(i, named("click on the slot of", i));
        }
    }

    // The other ways start from the picture before the first of the mixed files and go on past
    // the last; the buttons and the slideshow wrap round to the first entry and back.
    const int from = std::max(0, static_cast<int>(std::find_if(entries.begin(), entries.end(), [](const FolderEntry& e) {
                                                      // With 20 pictures before, the first note is at 21
                                                      // (b2.jpg) and from is 19, the last numbered
                                                      // picture. With none before, 1 - 2 is raised to 0.
                                                      return !e.note.empty();
                                                  }) - entries.begin()) - 2);
    for (int i = from; i < count; ++i) {
        list.setCurSel(i);
        expectAt(i, named("selecting", i));
    }
    list.setCurSel(from);
    // Goes one step past the wrap: with 32 entries, n = 32 expects entry 0 and n = 33 entry 1.
    for (int n = from + 1; n <= count + 1; ++n) {
        ASSERT_TRUE(h.driver.click(form, "Command4"));
        expectAt(n % count, named("next to", n % count));
    }
    // Starts from entry 1, where the next button stopped, so the first click expects entry 0 and
    // the second the last entry.
    for (int n = count; n >= from; --n) {
        ASSERT_TRUE(h.driver.click(form, "Command5"));
        expectAt(n % count, named("previous to", n % count));
    }
    ui::CheckBox& slideshow = form.get<ui::CheckBox>("Check1");
    slideshow.setCheck(1);
    for (int n = from + 1; n <= count; ++n) {
        h.driver.advance(3000);
        expectAt(n % count, named("slideshow to", n % count));
    }
    // Switched off before the keys are tried, so that the slideshow cannot move the selection as
    // well.
    slideshow.setCheck(0);
    list.setCurSel(from);
    list.setFocus();
    // Stops at the last entry; wrapping is not checked for the arrow keys.
    for (int n = from + 1; n < count; ++n) {
        ASSERT_TRUE(h.driver.key(form, ui::KeyRight));
        expectAt(n, named("right arrow to", n));
    }
    for (int n = count - 2; n >= from; --n) {
        ASSERT_TRUE(h.driver.key(form, ui::KeyLeft));
        expectAt(n, named("left arrow to", n));
    }
}

void World::SetUp()
{
    char tmpl[] = "/tmp/lumeret-test-XXXXXX";
    // mkdtemp writes the unique name over the Xs, so the template must be a writable array. Root
    // is set before folder() is called, which builds its paths from it.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    home = folder("home");
    program = folder("program");
    work = folder("work");
    pictures = folder("home/Pictures");
    documents = folder("home/Documents");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    ::setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
    ::setenv("LUMERET_PROGRAM_FOLDER", program.c_str(), 1);
    const std::string mountsFile = root + "/mounts";
    writeFile(mountsFile, "");
    ::setenv("LUMERET_MOUNTS_FILE", mountsFile.c_str(), 1);
    ::setenv("LUMERET_OPENER", "true", 1);
    char cwd[PATH_MAX];
    oldCwd_ = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    ASSERT_EQ(::chdir(work.c_str()), 0);
}

void World::TearDown()
{
    // Leaves the scratch folder before it is removed.
    if (::chdir(oldCwd_.c_str()) != 0) {
        // the old folder is gone; stay where we are
    }
    // With an error code remove_all does not throw, so leftovers do not fail a test.
    std::error_code ec;
    fs::remove_all(root, ec);
}

std::string World::folder(const std::string& name)
{
    const std::string path = root + "/" + name;
    fs::create_directories(path);
    return path;
}

void World::mounts(const std::vector<std::string>& points)
{
    std::string text;
    for (const std::string& p : points) {
        // A relative "usb" becomes a folder made under root, while an absolute path is listed as
        // it stands and not made. The file is written anew, so a second call replaces the earlier
        // points.
        const std::string path = p.empty() || p[0] != '/' ? folder(p) : p;
        text += "/dev/sdz1 " + path + " ext4 rw 0 0\n";
    }
    writeFile(root + "/mounts", text);
}

void World::asOrdinaryUser(const std::function<void()>& fn)
{
    // The iterator visits what lies under root but not root itself, so root is handed over
    // separately.
    OrdinaryUser::HandOver(root);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_symlink())
            OrdinaryUser::HandOver(entry.path().string());
    AheadOfTime& ahead = AheadOfTime::instance();
    const bool wasEnabled = ahead.enabled();
    ahead.setEnabled(false);
    {
        // The inner block ends the user's scope before the workers are switched back to their
        // earlier state.
        OrdinaryUser user;
        fn();
    }
    ahead.setEnabled(wasEnabled);
}

void World::pictureFolder(const std::string& dir, const std::vector<std::string>& names, int width, int height)
{
    fs::create_directories(dir);
    for (const std::string& name : names) {
        const std::string ext = fs::path(name).extension().string();
        std::string lower;
        for (char c : ext)
            lower += char(std::tolower(static_cast<unsigned char>(c)));
        // The extension is compared in lower case, so "A.GIF" is a GIF. Any ending other than .gif
        // or .bmp gets JPEG contents.
        const Kind kind = lower == ".gif" ? Kind::Gif : lower == ".bmp" ? Kind::Bmp : Kind::Jpeg;
        makePicture(dir + "/" + name, width, height, kind);
    }
}

}  // namespace lumeret::testing
