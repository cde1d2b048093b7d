// The exported web album in a real browser: a 30-picture album whose names would make links
// run script, open the wrong file or none if they were not made safe (a scheme, '#', '?', '%',
// a backslash, blanks, markup, non-ASCII, names too long for a page named "<name>.html", two
// of them alike in their first 250 bytes) is exported and browser_check.py walks it in
// headless Chromium, following the start, next, previous, thumbnail, page and home links and
// checking every page and image, and that no link runs script.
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

    // Hostile names where every kind of link points at them: picture 1 (the start link, every
    // next-page link of the last group), 13 and 25 (page links), inside strips and beside them.
    std::vector<std::string> names = numbered(30);
    names[0] = "javascript:alert(1).jpg";
    names[1] = "a#b.jpg";
    names[2] = "q?x=1.jpg";
    names[4] = "two  blanks.jpg";
    names[6] = R"(p07 Tom & "Jerry".jpg)";
    names[11] = "back\\slash.jpg";
    names[12] = "100%41.jpg";
    names[13] = "p14 <b>bold<b>.jpg";
    names[19] = "\xc3\x86r\xc3\xb8sk\xc3\xb8" "bing caf\xc3\xa9.jpg";  // Ærøskøbing café
    names[24] = "javascript:alert(25)#?%zz.jpg";
    // As long as names can be: pages named from them, cut to fit, one each.
    names[9] = "p" + named(254, "\xC3\xA9", ".jpg");
    names[23] = std::string(250, 'q') + "a.jpg";   // the last of its group, and alike
    names[25] = std::string(250, 'q') + "b.jpg";   // in the next group
    names[29] = named(251, "w", ".jpg");           // the shortest such name, before picture 1
    const std::string album = albumFolder("browser");
    pictureFolder(album, names, 64, 48);
    fs::create_directories(program + "/html");
    for (const char* image : webalbum::kNavigationImages)
        fs::copy_file(std::string(ALBUM_SOURCE_DIR) + "/html/" + image, program + "/html/" + image);
    const std::string web = webalbum::exportAlbum(album, names, [](const std::string&) {});

    // The names and their pages' file names, one a line, for the walk.
    const auto lines = [](const std::vector<std::string>& items) {
        std::string text;
        for (const auto& item : items)
            text += item + "\n";
        return text;
    };
    const std::string namesFile = root + "/names.txt";
    testing::writeFile(namesFile, lines(names));
    const std::string pagesFile = root + "/pages.txt";
    testing::writeFile(pagesFile, lines(webalbum::pageFiles(names, web + "/images/html")));

    std::string error;
    const int pid = shell::startProgram(
        "/usr/bin/python3", {std::string(ALBUM_SOURCE_DIR) + "/tests/browser_check.py", web, namesFile, pagesFile}, root, &error);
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
