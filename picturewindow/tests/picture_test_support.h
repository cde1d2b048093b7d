// Test support for the picture programs: a scratch world (home, settings, program folder,
// working folder, mounts file) made fresh for each test, and pictures generated on the fly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

private:
    std::string oldCwd_;
};

}  // namespace lumeret::testing
