#include "picture_test_support.h"

#include "cVeldora.h"
#include "gdi/gdi.h"
#include "gdi/picture.h"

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
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A 24-bit bottom-up BMP of the paint.
std::string bmpBytes(int width, int height, Paint paint)
{
    const int stride = (width * 3 + 3) & ~3;
    std::string s;
    s += "BM";
    put32(s, 54 + stride * height);
    put32(s, 0);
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
    std::string row(stride, '\0');
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const bool corner = x < width / 4 && y < height / 4;
            const std::uint32_t c = corner ? paint.corner : paint.ground;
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
    if (!in)
        return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void touch(const std::string& path, int seconds)
{
    utimbuf t;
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
    ASSERT_TRUE(lib.IO_LoadImage(temp, image, 0, 0)) << lib.Error_GetLast();
    if (kind == Kind::Jpeg) {
        EXPECT_TRUE(lib.IO_SaveImage(image, path, 2, 256, true)) << lib.Error_GetLast();
    } else {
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
        std::snprintf(buf, sizeof buf, "p%02d.jpg", i);
        out.push_back(buf);
    }
    return out;
}

bool pictureSize(const std::string& path, int& width, int& height)
{
    gdi::PicturePtr picture;
    if (gdi::LoadPictureFile(path.c_str(), &picture) != gdi::S_OK || !picture)
        return false;
    width = picture->WidthPixels();
    height = picture->HeightPixels();
    return true;
}

std::uint32_t pixelAt(const std::string& path, int x, int y)
{
    gdi::PicturePtr picture;
    if (gdi::LoadPictureFile(path.c_str(), &picture) != gdi::S_OK || !picture)
        return 0xFFFFFFFF;
    gdi::HDC dc = gdi::CreateCompatibleDC(0);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, picture->Handle());
    const gdi::COLORREF c = gdi::GetPixel(dc, x, y);
    gdi::SelectObject(dc, old);
    gdi::DeleteDC(dc);
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

void World::SetUp()
{
    char tmpl[] = "/tmp/lumeret-test-XXXXXX";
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
    if (::chdir(oldCwd_.c_str()) != 0) {
        // the old folder is gone; stay where we are
    }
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
        const std::string path = p.empty() || p[0] != '/' ? folder(p) : p;
        text += "/dev/sdz1 " + path + " ext4 rw 0 0\n";
    }
    writeFile(root + "/mounts", text);
}

void World::pictureFolder(const std::string& dir, const std::vector<std::string>& names, int width, int height)
{
    fs::create_directories(dir);
    for (const std::string& name : names) {
        const std::string ext = fs::path(name).extension().string();
        std::string lower;
        for (char c : ext)
            lower += char(std::tolower(static_cast<unsigned char>(c)));
        const Kind kind = lower == ".gif" ? Kind::Gif : lower == ".bmp" ? Kind::Bmp : Kind::Jpeg;
        makePicture(dir + "/" + name, width, height, kind);
    }
}

}  // namespace lumeret::testing
