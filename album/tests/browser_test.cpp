// The exported web album in a real browser: a 30-picture album (names with blanks, "&" and
// quotes among them) is exported and browser_check.py walks it in headless Chromium, following
// the start, next, previous, page and home links and checking every page and image.
#include "panel_fixture.h"

#include "WebAlbum.h"

#include <csignal>
#include <filesystem>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace lumeret {
namespace {

using testing::PanelTest;

TEST_F(PanelTest, AThirtyPictureWebAlbumWorksInChromium)
{
    for (const char* needed : {"/usr/bin/chromium", "/usr/bin/chromedriver", "/usr/bin/python3"})
        ASSERT_TRUE(fs::exists(needed)) << needed << " is missing: scripts/setup installs chromium, chromium-driver and python3-selenium";

    std::vector<std::string> names = numbered(30);
    names[4] = "p05 with  blanks.jpg";
    names[6] = R"(p07 Tom & "Jerry".jpg)";
    names[12] = "p13 <b>bold<b>.jpg";
    const std::string album = albumFolder("browser");
    pictureFolder(album, names, 64, 48);
    fs::create_directories(program + "/html");
    for (const char* image : webalbum::kNavigationImages)
        fs::copy_file(std::string(ALBUM_SOURCE_DIR) + "/html/" + image, program + "/html/" + image);
    const std::string web = webalbum::exportAlbum(album, names, [](const std::string&) {});

    std::string list;
    for (const auto& name : names)
        list += name + "\n";
    const std::string namesFile = root + "/names.txt";
    testing::writeFile(namesFile, list);

    std::string error;
    const int pid = shell::startProgram(
        "/usr/bin/python3", {std::string(ALBUM_SOURCE_DIR) + "/tests/browser_check.py", web, namesFile}, root, &error);
    ASSERT_GT(pid, 0) << error;
    // The walk stops itself after four minutes; a check that hangs all the same is ended after five.
    if (!shell::waitProgram(pid, 300000)) {
        ::kill(pid, SIGKILL);
        shell::waitProgram(pid, 10000);
        FAIL() << "the browser check did not end within five minutes";
    }
    EXPECT_EQ(shell::exitStatus(pid), 0) << "see the FAIL lines above";
}

}  // namespace
}  // namespace lumeret
