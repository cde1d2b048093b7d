// Test support for the picture programs: a scratch world (home, settings, program folder,
// working folder, mounts file) made fresh for each test, and pictures generated on the fly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ui {
class Headless;
}

namespace lumeret {
class PictureWindow;
}

namespace lumeret::testing {

// The colours of a generated picture: its ground and its top-left corner (a quarter of each side).
struct Paint {
    std::uint32_t ground = 0x3080C0;  // 0xRRGGBB
    std::uint32_t corner = 0xFF0000;
};

enum class Kind { Jpeg, Gif, Bmp };

// Writes a picture file of the given size and kind.
void makePicture(const std::string& path, int width, int height, Kind kind = Kind::Jpeg, Paint paint = {});
// Names of n pictures: "p00.jpg", "p01.jpg", ...
std::vector<std::string> pictureNames(int n);
// Reads a picture's size with the picture loader (false when it cannot be read).
bool pictureSize(const std::string& path, int& width, int& height);
// The colour (0xRRGGBB) at x, y of a picture file, read with the picture loader.
std::uint32_t pixelAt(const std::string& path, int x, int y);
// The file's bytes ("" when missing).
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// Sets a file's modification time `seconds` away from now.
void touch(const std::string& path, int seconds);

// An entry of a folder made by mixedFolder: its name and the note the view shows in place of its
// picture ("" for a picture that is shown).
struct FolderEntry {
    std::string name;
    std::string note;
};

// A folder as users have them: `picturesBefore` pictures (00.jpg, 01.jpg, ...), then pictures
// with files between them that hold none: a text saved as .jpg, an empty file, a JPEG whose
// header claims 65000 x 65000 (over the pixel budget, and over Pavolin's 32767 pixels a side;
// its note is `tooLargeNote`), a picture
// nobody may read (mode 0000), a link to a file that is gone, a link to itself, a FIFO and a
// folder under picture names. The entries in the list's order.
std::vector<FolderEntry> mixedFolder(const std::string& dir, int picturesBefore, const std::string& tooLargeNote);

// Steps over every entry of a mixedFolder in each way a user can, and checks at each step that
// the entry is selected and named, and that the view shows its picture or, for a file that
// holds none, its note: the next-page button from page 0 to the last page with a click on every
// slot of each page after the first (each slot named, shown, and empty for a file that holds no
// picture); then, from the picture before the mixed files on, selecting each entry in the list,
// the next button past the last entry and round to the first, the previous button back round
// the other way, the slideshow round to the first, and the arrow keys on the list both ways.
// The window has just been started on the folder (page 0).
void stepOverEveryEntry(ui::Headless& h, PictureWindow& form, const std::vector<FolderEntry>& entries);

// A fresh scratch world: $HOME, $XDG_CONFIG_HOME, the program folder
// (LUMERET_PROGRAM_FOLDER), the working folder (also the process's current folder) and an empty
// mounts file (LUMERET_MOUNTS_FILE). Everything goes at the end of the test.
class World : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string root;     // everything lies under it
    std::string home;
    std::string program;  // the program folder
    std::string work;     // the current folder at start
    std::string pictures; // the XDG pictures folder
    std::string documents;

    // A folder under root (made).
    std::string folder(const std::string& name);
    // Adds mount points to the mounts file (each made as a folder under root when relative).
    void mounts(const std::vector<std::string>& points);
    // Fills a folder with pictures named by `names` (made at 64 x 48 unless said).
    void pictureFolder(const std::string& dir, const std::vector<std::string>& names, int width = 64, int height = 48);
    // Runs fn with the world (links aside) handed over to the ordinary user and this thread acting
    // on files as that user (OrdinaryUser; under root, modes count only so), and the workers of
    // AheadOfTime off meanwhile: they are threads started before, which keep the process's rights.
    void asOrdinaryUser(const std::function<void()>& fn);

private:
    std::string oldCwd_;
};

}  // namespace lumeret::testing
