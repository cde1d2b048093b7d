// The web album: the remote folder name, escaping and quoting, the pages byte for byte against
// golden files (1, 13 and 30 pictures), the links of each group, the upload script, the export
// into CD_WEB and the export and upload buttons of the album panel.
#include "panel_fixture.h"

#include "WebAlbum.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace lumeret {
namespace {

using testing::PanelTest;

// std::tm counts years from 1900 and months from 0, so at(2004, 3, 9, 14, 5, 9) stores 104 and 2.
// The fields not set here, such as the weekday, stay 0.
std::tm at(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// The name is the second, the hour as a letter, the day, the month as a letter and the year, with
// A standing for 0. For 9 March 2004, 14:05:09 that gives 9, O (14), 9, D (3), 2004. The minute, 5
// here, does not appear.
TEST(WebAlbumText, TheRemoteFolderIsNamedFromTheClock)
{
    EXPECT_EQ(webalbum::remoteFolder(at(2004, 3, 9, 14, 5, 9)), "9O9D2004");
    EXPECT_EQ(webalbum::remoteFolder(at(2000, 1, 1, 0, 0, 0)), "0A1B2000");
    EXPECT_EQ(webalbum::remoteFolder(at(1999, 12, 31, 23, 59, 59)), "59X31M1999");
}

// For HTML the ampersand, both angle brackets and the double quote are replaced, while the
// apostrophe stays. For sh an apostrophe closes the quotes, is written as \' and opens them again.
// An empty value still gives a pair of quotes, since without them the word would vanish and the
// arguments after it would move up by one.
TEST(WebAlbumText, NamesAreEscapedForPagesAndValuesQuotedForSh)
{
    EXPECT_EQ(webalbum::escapeHtml("a b.jpg"), "a b.jpg");
    EXPECT_EQ(webalbum::escapeHtml(R"(x&<"y">'.jpg)"), "x&amp;&lt;&quot;y&quot;&gt;'.jpg");
    EXPECT_EQ(webalbum::quoteSh("plain"), "'plain'");
    EXPECT_EQ(webalbum::quoteSh("it's $(rm -rf ~) `x`"), R"('it'\''s $(rm -rf ~) `x`')");
    EXPECT_EQ(webalbum::quoteSh(""), "''");
}

// Picture numbers count from 1. The pairs 12 and 13, 24 and 25 are the borders where a wrong
// rounding would show.
TEST(WebAlbumText, GroupsOfTwelveStartAtOneThirteenTwentyFive)
{
    EXPECT_EQ(webalbum::groupStart(1), 1);
    EXPECT_EQ(webalbum::groupStart(12), 1);
    EXPECT_EQ(webalbum::groupStart(13), 13);
    EXPECT_EQ(webalbum::groupStart(24), 13);
    EXPECT_EQ(webalbum::groupStart(25), 25);
}

// The page of picture i, its pages named as in a folder of the temporary folder's file system.
std::vector<std::string> pageOf(const std::vector<std::string>& names, int i)
{
    return webalbum::picturePage(names, webalbum::pageFiles(names, ::testing::TempDir()), i, "https://www.example.com");
}

// What a picture page links to.
struct Links {
    // Targets are kept as the page writes them, percent-encoded, but without their ".html". A
    // field stays empty when the page has no such link, as previousPage does in the first group.
    std::string previous, next, previousPage, nextPage, position;
    std::vector<std::string> strip;  // thumbnail targets
    // Runs parallel to strip: borders[k] is the border width of the thumbnail that links to
    // strip[k].
    std::vector<std::string> borders;
};

// Recognises each link by the image that directly follows it, so a change to the markup around an
// arrow or a tab shows up here as an empty field. The arrow images are matched without quotes and
// the tab images with them, as the pages write them.
Links linksOf(const std::vector<std::string>& page)
{
    std::string all;
    for (const auto& line : page)
        all += line + "\n";
    Links l;
    std::smatch m;
    if (std::regex_search(all, m, std::regex(R"~(<a href="([^"]*)\.html"><img src=lefts\.gif)~")))
        l.previous = m[1];
    if (std::regex_search(all, m, std::regex(R"~(<a href="([^"]*)\.html"><img src=rights\.gif)~")))
        l.next = m[1];
    if (std::regex_search(all, m, std::regex(R"~(<a href="([^"]*)\.html"><img src="lefttab\.jpg")~")))
        l.previousPage = m[1];
    if (std::regex_search(all, m, std::regex(R"~(<a href="([^"]*)\.html"><img src="righttab\.jpg")~")))
        l.nextPage = m[1];
    // Anchoring on the closing tags keeps a picture name that itself holds something like "(1 of
    // 2)" from being taken for the position, because a name on the page has its angle brackets
    // escaped.
    if (std::regex_search(all, m, std::regex(R"~(</b></font> \((\d+ of \d+)\))~")))
        l.position = m[1];
    // The 40 by 31 size and the border attribute set the thumbnails apart from the large picture,
    // which also stands inside a link to a page and comes from the parent folder.
    const std::regex thumb(R"~(<a href="([^"]*)\.html"><img src="\.\./[^"]*" width="40" height="31" alt="[^"]*" border=(\d)>)~");
    for (auto it = std::sregex_iterator(all.begin(), all.end(), thumb); it != std::sregex_iterator(); ++it) {
        l.strip.push_back((*it)[1]);
        l.borders.push_back((*it)[2]);
    }
    return l;
}

// Both ends count from 1 and are included: range(names, 13, 24) copies names[12] to names[23]. The
// caller keeps `to` within the list, which is why the test below caps it with std::min.
std::vector<std::string> range(const std::vector<std::string>& names, int from, int to)
{
    return std::vector<std::string>(names.begin() + (from - 1), names.begin() + to);
}

TEST(WebAlbumText, ThirtyPicturesLinkTheirGroupsAndNeighbours)
{
    const auto names = PanelTest::numbered(30);
    for (int i = 1; i <= 30; ++i) {
        const Links l = linksOf(pageOf(names, i));
        SCOPED_TRACE("picture " + std::to_string(i));
        // The arrows wrap around the album. Picture 1 gives (1 + 28) % 30 = 29, the last name, and
        // picture 30 gives 58 % 30 = 28, the one before it. For the next arrow, 30 % 30 = 0 leads
        // back to the first name.
        EXPECT_EQ(l.previous, names[(i + 28) % 30]);
        EXPECT_EQ(l.next, names[i % 30]);
        EXPECT_EQ(l.position, std::to_string(i) + " of 30");
        const int g = webalbum::groupStart(i);
        // The last group is short: picture 30 has g = 25, and min(36, 30) ends its strip after six
        // thumbnails.
        EXPECT_EQ(l.strip, range(names, g, std::min(g + 11, 30)));
        for (size_t k = 0; k < l.strip.size(); ++k)
            EXPECT_EQ(l.borders[k], l.strip[k] == names[i - 1] ? "2" : "0");
        // The page links lead to the first picture of the neighbouring group. For g = 25 the
        // previous one is names[12], picture 13; for g = 1 the next one is names[12] too. The
        // first group has no previous link, while the last group's next link wraps to picture 1.
        EXPECT_EQ(l.previousPage, g == 1 ? "" : names[g - 13]);
        EXPECT_EQ(l.nextPage, g == 25 ? names[0] : names[g + 11]);
    }
}

// Thirteen pictures leave a second group of one, so its previous and next page links both lead to
// picture 1. A single picture is its own neighbour on both sides and its own next page, but still
// has no previous page.
TEST(WebAlbumText, ThirteenAndOnePictureEdgeCases)
{
    const auto names = PanelTest::numbered(13);
    const Links last = linksOf(pageOf(names, 13));
    EXPECT_EQ(last.strip, std::vector<std::string>{"p13.jpg"});
    EXPECT_EQ(last.borders, std::vector<std::string>{"2"});
    EXPECT_EQ(last.previousPage, "p01.jpg");
    EXPECT_EQ(last.nextPage, "p01.jpg");
    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ(linksOf(pageOf(names, i)).nextPage, "p13.jpg") << i;

    const std::vector<std::string> one{"only.jpg"};
    const Links l = linksOf(pageOf(one, 1));
    EXPECT_EQ(l.previous, "only.jpg");
    EXPECT_EQ(l.next, "only.jpg");
    EXPECT_EQ(l.nextPage, "only.jpg");
    EXPECT_EQ(l.previousPage, "");
    EXPECT_EQ(l.strip, one);
    EXPECT_EQ(l.borders, std::vector<std::string>{"2"});
}

TEST(WebAlbumText, ANameBecomesOneUrlSegmentOfUnreservedCharactersAndEscapes)
{
    // Each byte outside letters, digits and - . _ ~ becomes % and two upper-case hex digits, so
    // the two bytes of é give two escapes. A percent sign already in a name has to be encoded as
    // well: left alone, "100%41.jpg" would be read by a browser as "100A.jpg". An unencoded colon
    // could make the start of the name a URL scheme, and a slash would split the segment in two.
    const std::pair<const char*, const char*> cases[] = {
        {"Plain-name_1.0~x.jpg", "Plain-name_1.0~x.jpg"},
        {"javascript:alert(1).jpg", "javascript%3Aalert%281%29.jpg"},
        {"a#b.jpg", "a%23b.jpg"},
        {"q?x=1.jpg", "q%3Fx%3D1.jpg"},
        {"100%41.jpg", "100%2541.jpg"},
        {"back\\slash.jpg", "back%5Cslash.jpg"},
        {"two  blanks.jpg", "two%20%20blanks.jpg"},
        {"a/b\n\r.jpg", "a%2Fb%0A%0D.jpg"},
        {"Tom & \"Jerry\" <3>'.jpg", "Tom%20%26%20%22Jerry%22%20%3C3%3E%27.jpg"},
        {"caf\xc3\xa9.jpg", "caf%C3%A9.jpg"},
        {"", ""},
    };
    for (const auto& [name, segment] : cases) {
        EXPECT_EQ(webalbum::urlSegment(name), segment) << name;
        EXPECT_EQ(webalbum::linkTarget(name), segment) << name;  // nothing left for HTML to escape
    }
}

// The text a percent-encoded segment stands for.
std::string decoded(const std::string& segment)
{
    std::string out;
    for (size_t k = 0; k < segment.size(); ++k) {
        // The size test asks for two characters after the percent sign; with fewer it is copied as
        // it stands. Skipping both digits keeps the decoding to one round: "100%2541.jpg" becomes
        // "100%41.jpg" and not "100A.jpg". Two characters that do not start with a hex digit make
        // std::stoi throw, which fails the test.
        if (segment[k] == '%' && k + 2 < segment.size()) {
            out += static_cast<char>(std::stoi(segment.substr(k + 1, 2), nullptr, 16));
            k += 2;
        } else {
            out += segment[k];
        }
    }
    return out;
}

TEST(WebAlbumText, EveryLinkAndSourceIsTheEncodedNameAndEveryTextTheEscapedOne)
{
    const std::vector<std::string> names{"my  photo.jpg",  R"(Tom & "Jerry" <3.jpg)", "javascript:alert(1).jpg",
                                         "a#b.jpg",        "q?x=1.jpg",              "100%41.jpg",
                                         "back\\slash.jpg", "caf\xc3\xa9.jpg"};
    // The ~ in the raw string delimiters is needed because the pattern itself holds a closing
    // bracket followed by a quote, which would end a plain raw string. Only attributes with quoted
    // values match, so an image written as src=lefts.gif is not looked at.
    const std::regex attribute(R"~((href|src)="([^"]*)")~");
    // Neither the slash nor the colon is in this set, so a value that passes can name neither
    // another folder nor a scheme.
    const std::regex segmentOnly(R"~([A-Za-z0-9._~%-]*)~");
    for (int i = 1; i <= static_cast<int>(names.size()); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        std::string all;
        for (const auto& line : pageOf(names, i))
            all += line;
        // Counting the targets keeps the loop from passing on a page where the pattern finds
        // nothing. Eight names fit into one group, so every page shows all eight thumbnails and
        // has no previous page link: 5 + 2 * 8 = 21 targets.
        int targets = 0;
        for (auto it = std::sregex_iterator(all.begin(), all.end(), attribute); it != std::sregex_iterator(); ++it) {
            std::string value = (*it)[2];
            if (value == "lefttab.jpg" || value == "righttab.jpg")
                continue;
            // A page (name.html) or a picture (../name): one segment, nothing else.
            const bool href = (*it)[1] == "href";
            // Links lead to pages in the same folder, while pictures lie one folder up. What is
            // left between prefix and suffix has to be the encoded name and nothing more.
            const std::string prefix = href ? "" : "../";
            const std::string suffix = href ? ".html" : "";
            ASSERT_EQ(value.rfind(prefix, 0), 0u) << value;
            // The sizes are unsigned, so this check has to come before the two substr calls: with
            // a value shorter than prefix and suffix together the subtraction would wrap around to
            // a huge number.
            ASSERT_GE(value.size(), prefix.size() + suffix.size()) << value;
            ASSERT_EQ(value.substr(value.size() - suffix.size()), suffix) << value;
            const std::string segment = value.substr(prefix.size(), value.size() - prefix.size() - suffix.size());
            EXPECT_TRUE(std::regex_match(segment, segmentOnly)) << value;
            // Decoding has to give back a name of the list exactly. This holds because these names
            // are short enough for a page to be named after its picture.
            EXPECT_NE(std::find(names.begin(), names.end(), decoded(segment)), names.end()) << value;
            ++targets;
        }
        // The picture's link and source, previous, next, next page, and a link and source per thumbnail.
        EXPECT_EQ(targets, 5 + 2 * static_cast<int>(names.size()));
        // Text that is shown goes through HTML escaping and not percent-encoding, so the same name
        // appears in two forms on one page.
        const std::string shown = webalbum::escapeHtml(names[static_cast<size_t>(i - 1)]);
        EXPECT_NE(all.find("<b> " + shown + "</b>"), std::string::npos) << "the position text shows the name";
        EXPECT_NE(all.find("alt=\"" + shown + "\""), std::string::npos) << "the thumbnail's text is the name";
    }
    const auto start = webalbum::startPage(webalbum::pageFiles(names, ::testing::TempDir()));
    // The start page lies above the pages, so its link carries the folder in front. Both blanks of
    // "my  photo.jpg" have to survive, as %20%20.
    EXPECT_NE(start[1].find(R"(<a href="images/html/my%20%20photo.jpg.html">)"), std::string::npos);

    // The page says which code page the names it shows are in.
    EXPECT_NE(pageOf({"a b.jpg"}, 1)[0].find("charset=iso-8859-1"),
              std::string::npos);
    // The list with the UTF-8 é makes the page declare utf-8, even on the page of a picture whose
    // own name is plain ASCII, because the thumbnails show the other names too. The purely ASCII
    // list above stays at iso-8859-1.
    EXPECT_NE(pageOf(names, 1)[0].find("charset=utf-8"), std::string::npos);
}

TEST(WebAlbumText, AnEmptyListLinksTheStartPageToABarePageName)
{
    // With no pictures there is no first page to name, and the link is built from an empty name
    // plus ".html". The page keeps its three lines, with the link in the second.
    const auto page = webalbum::startPage({});
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[1], R"(<p><font size="4" face="Arial, Helvetica, sans-serif"><b><a href="images/html/.html">)");
}

TEST(WebAlbumText, APageIsNamedAfterItsPictureUnlessTheNameLeavesNoRoomForHtml)
{
    const std::string folder = ::testing::TempDir();
    // The limit belongs to the file system of the folder, so pageFiles is given the folder and
    // this test asks the same folder.
    if (::pathconf(folder.c_str(), _PC_NAME_MAX) != 255)
        GTEST_SKIP() << "the cases are written for a folder whose names have up to 255 bytes, as Linux's have";
    // With "a.jpg" added this makes 255 bytes, the longest name the folder takes. Three such names
    // differ only after byte 250, so a plain cut would give them all the same page.
    const std::string shared(250, 'q');
    const std::string fits = PanelTest::named(250, "v", ".jpg");
    const std::string over = PanelTest::named(251, "w", ".jpg");
    const std::string twoByte = "p" + PanelTest::named(254, "\xC3\xA9", ".jpg");   // é from byte 1 on
    // ".html" takes 5 of the 255 bytes, so a name of 250 still fits and one of 251 is cut to 248
    // bytes plus "~1". The number runs on through the whole list, even for names with different
    // beginnings. It skips 5 because the later name ending in "~5" already has that page, so the
    // whole list has to be known before the first number is given out. Cutting the é name at 248
    // would keep half a character, so it is cut at 247.
    const std::pair<std::string, std::string> cases[] = {
        {"p01.jpg", "p01.jpg.html"},
        {fits, fits + ".html"},   // 255 bytes
        {over, over.substr(0, 248) + "~1.html"},
        {twoByte, twoByte.substr(0, 247) + "~2.html"},   // byte 248 is inside an é
        {shared + "a.jpg", std::string(248, 'q') + "~3.html"},
        {shared + "b.jpg", std::string(248, 'q') + "~4.html"},
        {shared + "c.jpg", std::string(248, 'q') + "~6.html"},
        {std::string(248, 'q') + "~5", std::string(248, 'q') + "~5.html"},   // a name a page would be made as
        {"", ".html"},
    };
    std::vector<std::string> names;
    for (const auto& c : cases)
        names.push_back(c.first);
    const std::vector<std::string> pages = webalbum::pageFiles(names, folder);
    ASSERT_EQ(pages.size(), names.size());
    for (size_t k = 0; k < names.size(); ++k)
        EXPECT_EQ(pages[k], cases[k].second) << names[k].size() << "-byte name " << k;
}

TEST(WebAlbumText, TheUploadScriptQuotesEveryValueAndHoldsNoPassword)
{
    // The account closes the quotes and adds a command of its own, so the expected line shows
    // whether quoting holds it together as one word. The password appears in the script as a
    // reference to UPLOAD_PASSWORD. A carriage return must not appear either, because sh would
    // take it as part of the last word on a line.
    webalbum::Settings s;
    s.uploadAccount = "me'; touch pwned; '";
    s.uploadHost = "up.example.com";
    s.photoSite = "https://photos.example.com";
    s.uploadPassword = "never-written";
    const std::string script = webalbum::uploadScript(s, "9O9D2004", "Ostrel");
    EXPECT_EQ(script.find("never-written"), std::string::npos);
    EXPECT_EQ(script.find('\r'), std::string::npos);
    EXPECT_NE(script.find(R"('./Ostrel' -z -u 'me'\''; touch pwned; '\''' -p "$UPLOAD_PASSWORD" -R -F -E -m -t 20 'up.example.com' '/9O9D2004/' index.html)"),
              std::string::npos);
    // setsid and the final ampersand detach the browser from the script, so the script can end at
    // once. Its exit status is the collected $failed, not that of starting the browser.
    EXPECT_NE(script.find("setsid xdg-open 'https://photos.example.com/photo/9O9D2004/index.html' >/dev/null 2>&1 &\n"
                          "cls\nexit \"$failed\"\n"),
              std::string::npos);
}

// ---- the export into CD_WEB --------------------------------------------------------------------

class ExportTest : public PanelTest {
protected:
    // The base class comes first because it sets up the program folder and the settings used here.
    // The clock is fixed at 9 March 2004, 14:05:09, so the remote folder is "9O9D2004" in every
    // test and the golden files stay the same from day to day. copy_file throws when its target
    // exists, so the program folder must not hold these images yet.
    void SetUp() override
    {
        PanelTest::SetUp();
        webalbum::setClock([] { return at(2004, 3, 9, 14, 5, 9); });
        // No terminal unless a test makes one (the machine may have x-terminal-emulator).
        shell::SaveSetting("Lumeret", "programs", "terminal", "no-terminal-here");
        fs::create_directories(program + "/html");
        for (const char* image : webalbum::kNavigationImages)
            fs::copy_file(std::string(ALBUM_SOURCE_DIR) + "/html/" + image, program + "/html/" + image);
    }
    // The clock belongs to webalbum and not to the fixture, so without this reset the fixed time
    // would carry over into later tests in the same process.
    void TearDown() override
    {
        webalbum::setClock(nullptr);
        PanelTest::TearDown();
    }

    // Every text file the export wrote, each headed by its path under CD_WEB.
    static std::string textFiles(const std::string& web, const std::vector<std::string>& names)
    {
        // The page paths are built as name plus ".html", so this works for names short enough to
        // keep that form. A fixed order, index, script, then pages in list order, makes the result
        // comparable byte for byte.
        std::string all;
        const auto add = [&](const std::string& relative) {
            all += "=== " + relative + " ===\n" + testing::readFile(web + "/" + relative);
        };
        add("index.html");
        add("upload_to_internet.sh");
        for (const auto& name : names)
            add("images/html/" + name + ".html");
        return all;
    }

    void compareGolden(const std::string& goldenName, const std::string& actual)
    {
        const std::string path = std::string(ALBUM_SOURCE_DIR) + "/tests/golden/" + goldenName;
        // With ALBUM_UPDATE_GOLDEN set, to whatever value, the golden file is overwritten and
        // nothing is compared, so such a run passes whatever the export wrote. Look at the changed
        // golden files, then run again without it.
        if (std::getenv("ALBUM_UPDATE_GOLDEN")) {
            testing::writeFile(path, actual);
            return;
        }
        const std::string expected = testing::readFile(path);
        ASSERT_FALSE(expected.empty()) << "no golden file " << path;
        // EXPECT_TRUE on the comparison keeps two whole files out of the failure message, which
        // EXPECT_EQ would print.
        EXPECT_TRUE(expected == actual) << "differs from " << path;
    }
};

TEST_F(ExportTest, PagesAndScriptMatchTheGoldenFilesFor1And13And30Pictures)
{
    // The last two names bring a double blank, an ampersand and quotes into the golden files.
    // Being 12 and 13, they also stand on either side of the border between the groups.
    std::vector<std::string> thirteen = numbered(11);
    thirteen.push_back("my  summer photo.jpg");
    thirteen.push_back(R"(Tom & "Jerry".jpg)");
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"web-1.txt", {"only.jpg"}},
        {"web-13.txt", thirteen},
        {"web-30.txt", numbered(30)},
    };
    for (const auto& [golden, names] : cases) {
        // Naming the album after its golden file gives each case a folder of its own, so no export
        // meets the CD_WEB of the one before.
        const std::string album = albumFolder(golden);
        pictureFolder(album, names, 16, 12);
        const std::string web = webalbum::exportAlbum(album, names, [](const std::string&) {});
        EXPECT_EQ(web, album + "/CD_WEB");
        compareGolden(golden, textFiles(web, names));
        for (const auto& name : names)
            EXPECT_EQ(testing::readFile(web + "/images/" + name), testing::readFile(album + "/" + name)) << name;
    }
}

TEST_F(ExportTest, TheExportCopiesTheUploaderAndImagesAndASecondExportSaysTheFoldersExist)
{
    // Puts the uploader into the program folder, from where the export copies it next to the
    // script.
    stub("Ostrel");
    const std::string album = albumFolder("holiday");
    pictureFolder(album, {"a.jpg", "b.jpg"});
    std::vector<std::string> said;
    const auto critical = [&](const std::string& text) { said.push_back(text); };
    const std::string web = webalbum::exportAlbum(album, {"a.jpg", "b.jpg"}, critical);
    EXPECT_TRUE(said.empty());
    for (const char* image : webalbum::kNavigationImages)
        EXPECT_EQ(testing::readFile(web + "/images/html/" + image), testing::readFile(program + "/html/" + image)) << image;
    EXPECT_EQ(testing::readFile(web + "/Ostrel"), testing::readFile(program + "/Ostrel"));
    struct stat st {};
    ASSERT_EQ(::stat((web + "/upload_to_internet.sh").c_str(), &st), 0);
    // The mask drops the file type bits. The owner alone may read, change and run the script.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(testing::readFile(web + "/index.html").substr(0, 6), "<HTML>");

    // Again, with one picture fewer listed: both folder messages, and the old page stays.
    webalbum::exportAlbum(album, {"a.jpg"}, critical);
    // The messages do not stop the export: the page of a.jpg is written anew for the shorter list
    // and now says "(1 of 1)". Nothing is cleared out first, so pages from an earlier export
    // remain.
    EXPECT_EQ(said, (std::vector<std::string>{"Error : Couldn't create images directory (already exists)!",
                                              "Error : Couldn't create html directory (already exists)!"}));
    EXPECT_TRUE(fs::exists(web + "/images/html/b.jpg.html"));
    EXPECT_NE(testing::readFile(web + "/images/html/a.jpg.html").find("(1 of 1)"), std::string::npos);
}

TEST_F(ExportTest, AnEmptyListWritesNoPicturePages)
{
    const std::string album = albumFolder("empty");
    fs::create_directories(album);
    const std::string web = webalbum::exportAlbum(album, {}, [](const std::string&) {});
    EXPECT_NE(testing::readFile(web + "/index.html").find(R"(<a href="images/html/.html">)"), std::string::npos);
    // Pages are counted by extension because the navigation images are exported into the same
    // folder.
    size_t pages = 0;
    for (const auto& entry : fs::directory_iterator(web + "/images/html"))
        pages += entry.path().extension() == ".html" ? 1 : 0;
    EXPECT_EQ(pages, 0u);
}

// The picture a page is the page of: i in its "(i of n)", 0 for no such page.
int positionOf(const std::string& page)
{
    std::smatch m;
    // The match results point into this string, so it needs a name and has to live until m[1] has
    // been converted.
    const std::string text = testing::readFile(page);
    return std::regex_search(text, m, std::regex(R"~(</b></font> \((\d+) of \d+\))~")) ? std::stoi(m[1]) : 0;
}

TEST_F(ExportTest, PicturesWithNamesAsLongAsTheFolderAllowsGetPagesOfTheirOwnAndEveryLinkLeadsThere)
{
    // Among ordinary names, over two groups: 255 bytes, most of them two-byte characters, one
    // of which a cut at 248 bytes would split (picture 1, where the start link and a page link
    // point), the longest name whose page name still fits (250)
    // and the shortest that does not (251), and two names that share their first 250 bytes at
    // the end of one group and the start of the next.
    std::vector<std::string> names = numbered(14);
    // names[11] is picture 12, the last of the first group, and names[12] is picture 13, the first
    // of the second. Fourteen pictures leave two in the second group, so its pages have a previous
    // page link that leads to the long name of picture 1.
    const std::string shared(250, 'q');
    names[0] = "p" + named(254, "\xC3\xA9", ".jpg");
    names[4] = named(251, "w", ".jpg");
    names[7] = named(250, "v", ".jpg");
    names[11] = shared + "a.jpg";
    names[12] = shared + "b.jpg";
    const int n = static_cast<int>(names.size());
    const std::string album = albumFolder("long names");
    pictureFolder(album, names, 16, 12);
    const std::string web = webalbum::exportAlbum(album, names, [](const std::string&) {});
    const std::string pages = web + "/images/html";

    // Every href and src of the start page and of every page leads to a file (a browser takes
    // the home link's backslashes for slashes); the maker's site is not ours to check.
    std::vector<std::string> written{web + "/index.html"};
    // If two pictures were given the same page file, one would overwrite the other and the count
    // would fall below 1 + 14 = 15.
    for (const auto& entry : fs::directory_iterator(pages))
        if (entry.path().extension() == ".html")
            written.push_back(entry.path().string());
    EXPECT_EQ(written.size(), 1 + names.size()) << "a page of its own for every picture";
    const std::regex attribute(R"~((href|src)=("([^"]*)"|[^\s>]+))~");
    for (const auto& file : written) {
        const std::string text = testing::readFile(file);
        const std::string folder = fs::path(file).parent_path().string();
        for (auto it = std::sregex_iterator(text.begin(), text.end(), attribute); it != std::sregex_iterator(); ++it) {
            // Group 3 is set when the value was quoted and then holds it without the quotes.
            // Otherwise group 2 holds the bare value, which ends at a blank or at the closing
            // bracket.
            std::string value = (*it)[3].matched ? (*it)[3].str() : (*it)[2].str();
            if (value.find("://") != std::string::npos)
                continue;
            std::replace(value.begin(), value.end(), '\\', '/');
            // With an error_code, exists() returns false where it would otherwise throw. A wrong
            // link can hold a file name longer than the system allows, and that should fail this
            // check and not end the test early.
            std::error_code error;
            EXPECT_TRUE(fs::exists(folder + "/" + decoded(value), error)) << file << " links to " << value;
        }
    }

    // And it is the page of the picture the link is for: the start link leads to picture 1,
    // each page's picture, arrows, thumbnails and page links to theirs.
    std::smatch m;
    const std::string start = testing::readFile(web + "/index.html");
    ASSERT_TRUE(std::regex_search(start, m, std::regex(R"~(<a href="images/html/([^"]*)">)~")));
    EXPECT_EQ(positionOf(pages + "/" + decoded(m[1])), 1);
    // From here the test walks the album as a visitor would. At the top of each round `page` has
    // to be the page of picture i, which the first check in the loop asserts.
    std::string page = pages + "/" + decoded(m[1]);
    for (int i = 1; i <= n; ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        ASSERT_EQ(positionOf(page), i) << page;
        const std::string text = testing::readFile(page);
        EXPECT_NE(text.find("<b> " + webalbum::escapeHtml(names[static_cast<size_t>(i - 1)]) + "</b>"), std::string::npos);
        const Links l = linksOf({text});
        // linksOf cut off ".html", so it is added again here. The encoded target is decoded first
        // because the files on disk carry the plain names.
        const auto at = [&](const std::string& target) { return positionOf(pages + "/" + decoded(target) + ".html"); };
        // Picture numbers from 1 with wrap-around: for n = 14, picture 1 gives 13 % 14 + 1 = 14
        // and picture 14 gives 26 % 14 + 1 = 13. The next picture after 14 is 14 % 14 + 1 = 1.
        EXPECT_EQ(at(l.previous), (i + n - 2) % n + 1);
        EXPECT_EQ(at(l.next), i % n + 1);
        const int g = webalbum::groupStart(i);
        // For g = 1 this is min(12, 14) - 1 + 1 = 12 thumbnails, for g = 13 it is min(24, 14) - 13
        // + 1 = 2.
        ASSERT_EQ(static_cast<int>(l.strip.size()), std::min(g + 11, n) - g + 1);
        for (size_t k = 0; k < l.strip.size(); ++k)
            EXPECT_EQ(at(l.strip[k]), g + static_cast<int>(k)) << "thumbnail " << k;
        EXPECT_EQ(g == 1 ? 0 : at(l.previousPage), g == 1 ? 0 : g - 12);
        // From the first group 1 + 12 = 13 still lies within 14, so the link leads to picture 13.
        // From the second, 25 is past the end and the link wraps to picture 1.
        EXPECT_EQ(at(l.nextPage), g + 12 <= n ? g + 12 : 1);
        // On around the album by the link around the picture.
        ASSERT_TRUE(std::regex_search(text, m, std::regex(R"~(<div align=center><a href="([^"]*)"><img src="\.\./)~")));
        page = pages + "/" + decoded(m[1]);
    }
    EXPECT_EQ(positionOf(page), 1) << "the last picture leads back to the first";
}

// ---- the buttons ---------------------------------------------------------------------------------

TEST_F(ExportTest, ExportThenUploadRunsTheScriptWithThePasswordFromTheSettingsOnly)
{
    // Two openers are stubbed: this one, named by LUMERET_OPENER, is started by the window after
    // the export, while xdg-open, found through PATH, is started by the script.
    const std::string opener = stub(root + "/opener");
    ::setenv("LUMERET_OPENER", opener.c_str(), 1);
    stub("Ostrel");
    fs::create_directories(root + "/bin");
    stub(root + "/bin/xdg-open");
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (root + "/bin:" + oldPath).c_str(), 1);
    // Blank, quote and command substitution would each show a missing quote: as split arguments in
    // the log or as a file named "pwned" in the folder of the script.
    const std::string password = "pa ss'$(touch pwned)";
    shell::SaveSetting("Lumeret", "web", "uploadPassword", password);
    shell::SaveSetting("Lumeret", "web", "uploadAccount", "me; touch pwned");
    struct stat settings {};
    ASSERT_EQ(::stat(shell::settingsPath("Lumeret").c_str(), &settings), 0);
    EXPECT_EQ(settings.st_mode & 0777, 0600u) << "the stored password is readable by its owner only";

    const std::string album = albumFolder("holiday");
    pictureFolder(album, {"a.jpg", "b.jpg"});
    startOn(album);

    // No script yet in this folder.
    h->prompts.answer(ui::IDOK);
    ASSERT_TRUE(panelClick("Command18"));
    EXPECT_EQ(messages().back(), "There is no upload script " + album +
                                     "/CD_WEB/upload_to_internet.sh - export a web album of this folder first.");

    h->prompts.answerText("holiday");
    h->prompts.answer(ui::IDOK);
    ASSERT_TRUE(h->driver.click(*form, "Command17"));
    // The last record is the closing message, so the one before it is the box that asked for the
    // album.
    const auto& input = h->prompts.transcript()[h->prompts.transcript().size() - 2];
    EXPECT_EQ(input.text, "which album do you want to export");
    EXPECT_EQ(input.caption, "html album export");
    EXPECT_EQ(messages().back(),
              "a new broswer window will appear - to upload your files to the web, please double click the "
              "upload_to_internet.sh file");
    EXPECT_TRUE(c("Command17").enabled());
    // The opener is started without being waited for, so its record may appear after the click has
    // returned.
    auto calls = stubs->waitFor(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, std::vector<std::string>{album + "/CD_WEB"});

    // No terminal: the script runs with the stored password (no box asks for it) and the
    // window says when it is done.
    h->prompts.answer(ui::IDOK);
    ASSERT_TRUE(h->driver.click(*form, "Command18"));
    EXPECT_EQ(messages().back(), "The upload is done.");
    calls = stubs->waitFor(8);  // the opener runs on its own
    ASSERT_EQ(calls.size(), 8u);
    // Record 0 is the opener from the export. The uploads follow as three runs for index.html and
    // three for the images folder, and all of them take place although the stub succeeds at the
    // first.
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(calls[k].program, "Ostrel");
        EXPECT_EQ(calls[k].cwd, album + "/CD_WEB");
        EXPECT_EQ(calls[k].args, (std::vector<std::string>{"-z", "-u", "me; touch pwned", "-p", password, "-R", "-F", "-E",
                                                           "-m", "-t", "20", "upload.example.com", "/9O9D2004/",
                                                           k <= 3 ? "index.html" : "images"}));
    }
    EXPECT_EQ(calls[7].program, "xdg-open");
    EXPECT_EQ(calls[7].args, std::vector<std::string>{"https://photos.example.com/photo/9O9D2004/index.html"});
    EXPECT_EQ(std::getenv("UPLOAD_PASSWORD"), nullptr) << "our own environment is left as it was";
    EXPECT_FALSE(fs::exists(album + "/CD_WEB/pwned"));
    // "pa ss" is the part of the password before its quote, so the search would also find the
    // password in its sh-quoted form.
    for (const auto& entry : fs::recursive_directory_iterator(album + "/CD_WEB")) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(testing::readFile(entry.path().string()).find("pa ss"), std::string::npos) << entry.path();
        }
    }
    ::setenv("PATH", oldPath.c_str(), 1);
}

// An exported album in the window, stub uploader and opener ready, for the upload button.
class UploadTest : public ExportTest {
protected:
    // The export is called directly and before the window opens, so its boxes do not show up in
    // the transcript and a test's first record belongs to the upload.
    void SetUp() override
    {
        ExportTest::SetUp();
        fs::create_directories(root + "/bin");
        stub(root + "/bin/xdg-open");
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        ::setenv("PATH", (root + "/bin:" + oldPath).c_str(), 1);
        // A blank in the album's name: the upload must not depend on how a program splits words.
        album = albumFolder("summer holiday");
        pictureFolder(album, {"a.jpg"});
        webalbum::exportAlbum(album, {"a.jpg"}, [](const std::string&) {});
        startOn(album);
    }
    // PATH belongs to the whole process. It is put back so that later tests do not look for
    // programs in this test's scratch folder.
    void TearDown() override
    {
        ::setenv("PATH", oldPath.c_str(), 1);
        ExportTest::TearDown();
    }
    // The uploader's copy in CD_WEB as a stub; `then` (sh) runs after it logged its start.
    void uploader(const std::string& then = "") { stub(album + "/CD_WEB/Ostrel", then); }
    // The uploader's starts.
    std::vector<testing::StubCall> uploads()
    {
        // The log also holds the starts of the terminal and the opener, so counting all calls
        // would give too many uploads.
        std::vector<testing::StubCall> out;
        for (const auto& call : stubs->calls())
            if (call.program == "Ostrel")
                out.push_back(call);
        return out;
    }
    // Every file under the scratch world that holds text, but the stubs' own log (the uploader
    // is given the password on its command line, which its stub logs).
    std::vector<std::string> filesHolding(const std::string& text)
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file() && entry.path() != root + "/stubs.log" &&
                testing::readFile(entry.path().string()).find(text) != std::string::npos)
                out.push_back(entry.path().string());
        return out;
    }

    std::string oldPath;
    std::string album;
};

TEST_F(UploadTest, WithoutATerminalTheWindowAsksForThePasswordMaskedAndSaysWhenItIsDone)
{
    uploader();
    const std::string password = "pa ss'$(touch pwned)";
    // Answers are used up in the order they are queued: first the text for the password box, then
    // OK for the closing message.
    h->prompts.answerText(password);
    h->prompts.answer(ui::IDOK);
    ASSERT_TRUE(panelClick("Command18"));
    ASSERT_FALSE(h->prompts.transcript().empty());
    const auto& asked = h->prompts.transcript()[0];
    EXPECT_EQ(asked.kind, ui::PromptRecord::Input);
    EXPECT_TRUE(asked.masked);
    EXPECT_EQ(asked.text, "upload password");
    EXPECT_EQ(asked.caption, "upload");
    EXPECT_EQ(messages(), std::vector<std::string>{"The upload is done."});

    const auto calls = uploads();
    ASSERT_EQ(calls.size(), 6u);
    for (const auto& call : calls) {
        // Index 4 follows from the argument order -z, -u, account, -p, password. The same value
        // also arrives through the environment, where the script takes it from.
        EXPECT_EQ(call.args[4], password) << "the uploader is given it, as the batch gives it";
        EXPECT_EQ(call.password, password);
        EXPECT_EQ(call.cwd, album + "/CD_WEB");
    }
    EXPECT_EQ(std::getenv("UPLOAD_PASSWORD"), nullptr) << "our own environment is left as it was";
    EXPECT_EQ(filesHolding("pa ss"), std::vector<std::string>{}) << "the password is in no file";
    EXPECT_FALSE(fs::exists(album + "/CD_WEB/pwned"));
    EXPECT_TRUE(c("Command18").enabled());
}

TEST_F(UploadTest, WithoutATerminalAScriptThatCannotRunAsAProgramRunsThroughTheShell)
{
    // A script without its execute bits, as every file is on a folder mounted noexec (a USB
    // stick, a share): the shell reads it all the same, as in the terminal.
    uploader();
    const std::string script = album + "/CD_WEB/upload_to_internet.sh";
    // 0644 leaves the script readable but not executable, so starting it directly would be
    // refused.
    ASSERT_EQ(::chmod(script.c_str(), 0644), 0);
    h->prompts.answerText("secret");
    h->prompts.answer(ui::IDOK);
    ASSERT_TRUE(panelClick("Command18"));
    EXPECT_EQ(messages(), std::vector<std::string>{"The upload is done."});
    EXPECT_EQ(uploads().size(), 6u);
}

TEST_F(UploadTest, AFailedUploadIsSaidWithTheScriptsLastErrorLine)
{
    // The stub writes two lines to its error output, and the message has to show the second. The
    // exit status of 3 makes each of the six runs a failure.
    uploader("echo 'connecting' >&2; echo 'Ostrel: login refused for guest' >&2; exit 3");
    h->prompts.answerText("wrong");
    h->prompts.answer(ui::IDOK);
    ASSERT_TRUE(panelClick("Command18"));
    EXPECT_EQ(messages(), std::vector<std::string>{"The upload failed: Ostrel: login refused for guest"});
    EXPECT_EQ(uploads().size(), 6u) << "every try of both steps runs, as the batch's did";

    // A script that cannot find its uploader fails with the shell's word for it.
    fs::remove(album + "/CD_WEB/Ostrel");
    h->prompts.answerText("again");
    h->prompts.answer(ui::IDOK);
    ASSERT_TRUE(h->driver.click(*form, "Command18"));
    // The transcript was not cleared, so the message of the first upload is still at index 0.
    const auto said = messages();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1].rfind("The upload failed: ", 0), 0u) << said[1];
    EXPECT_NE(said[1].find("Ostrel: not found"), std::string::npos) << said[1];
}

TEST_F(UploadTest, CancellingThePasswordBoxUploadsNothing)
{
    uploader();
    h->prompts.answerCancel();
    ASSERT_TRUE(panelClick("Command18"));
    h->prompts.answerText("");
    ASSERT_TRUE(h->driver.click(*form, "Command18"));
    // Cancelling and confirming an empty text are both treated as no password. That no answer is
    // left over proves that the second click did open the box again.
    EXPECT_EQ(h->prompts.pending(), 0u) << "the box asked twice";
    EXPECT_TRUE(messages().empty());
    // Something that must not happen cannot be waited for, so a wrongly started upload gets 100 ms
    // to leave its record.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(uploads().empty());
}

TEST_F(UploadTest, TheWindowStaysLiveWhileTheScriptRunsAndTheButtonWaits)
{
    // The uploader waits (5 s at most) until the test lets it go on.
    const std::string release = root + "/release";
    // 500 rounds of 0.01 s make the 5 s. Once the file exists, the remaining five runs of the
    // uploader find it and go straight through.
    uploader("i=0; while [ ! -f '" + release + "' ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done");
    h->prompts.answerText("secret");
    h->prompts.answer(ui::IDOK);
    bool ran = false;
    // Runs while the window pumps messages during the upload. It does nothing until the first
    // upload is logged, and `ran` is set before the clicks so that the body runs once. The release
    // file is written last: until then the uploader is held back, so the script is still running
    // during the checks.
    h->driver.eachPump([&](std::int64_t) {
        if (ran || uploads().empty())
            return;
        ran = true;
        EXPECT_FALSE(c("Command18").enabled()) << "no second upload meanwhile";
        const bool shown = c("menuFrame").visible();
        h->driver.click(*form, "Command23");  // the user goes on using the window
        EXPECT_NE(c("menuFrame").visible(), shown);
        h->driver.click(*form, "Command23");
        testing::writeFile(release, "go");
    });
    ASSERT_TRUE(panelClick("Command18"));
    // The callback refers to local variables of this test, so it is taken off once the upload is
    // over.
    h->driver.eachPump(nullptr);
    EXPECT_TRUE(ran);
    EXPECT_EQ(messages(), std::vector<std::string>{"The upload is done."});
    EXPECT_TRUE(c("Command18").enabled());
}

TEST_F(UploadTest, TheUploadIsDoneWithoutWaitingForTheBrowserItOpens)
{
    uploader();
    // The browser stays open until the test lets it close (5 s at most).
    const std::string release = root + "/release";
    const std::string closed = root + "/closed";
    // The stub creates the "closed" file as its last act. Its absence after the message shows that
    // the browser was still running at that time.
    stub(root + "/bin/xdg-open", "i=0; while [ ! -f '" + release + "' ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done; : > '" +
                                     closed + "'");
    h->prompts.answerText("secret");
    h->prompts.answer(ui::IDOK);
    ASSERT_TRUE(panelClick("Command18"));
    EXPECT_EQ(messages(), std::vector<std::string>{"The upload is done."});
    EXPECT_FALSE(fs::exists(closed)) << "the message came while the browser was open";
    testing::writeFile(release, "go");
    // Six uploads and the opener. A stub logs its start before it begins to wait, so the record
    // does not depend on the release file.
    const auto calls = stubs->waitFor(7);
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls.back().program, "xdg-open");
    EXPECT_EQ(calls.back().password, "") << "the browser does not get the password";
}

TEST_F(UploadTest, InATerminalTheScriptAsksWithoutEchoAndShowsItsProgress)
{
    uploader();
    const std::string screen = root + "/screen.txt";
    const std::string password = "typed pass";
    // Replaces the terminal setting of the fixture, which names a program that does not exist,
    // with a stub that types the password once the prompt appears.
    stubs->makeTerminal(program + "/x-terminal-emulator", password, screen);
    shell::SaveSetting("Lumeret", "programs", "terminal", "");  // the desktop's own
    ASSERT_TRUE(panelClick("Command18"));
    EXPECT_TRUE(h->prompts.transcript().empty()) << "the window asks nothing";

    auto calls = stubs->waitFor(8);  // the terminal, six uploads and the opener
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[0].program, "x-terminal-emulator");
    // Two words after -e: the stub, like Debian's xfce4-terminal, splits a single one at blanks.
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-e", "/bin/sh", album + "/CD_WEB/upload_to_internet.sh"}));
    EXPECT_EQ(calls[0].cwd, album + "/CD_WEB");
    EXPECT_EQ(calls[0].password, "") << "none is stored";
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(calls[k].args[4], password) << "what was typed reaches the uploader: " << k;
    // The terminal writes the screen file after the script has ended, which can be later than the
    // eighth record, so it gets up to 5 s more. It is renamed into place when complete, so a file
    // that exists can be read at once.
    for (int k = 0; k < 500 && !fs::exists(screen); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string shown = testing::readFile(screen);
    EXPECT_NE(shown.find("upload password: "), std::string::npos) << shown;
    EXPECT_NE(shown.find("Quorvane internet upload helper - step 2 of 2 =images"), std::string::npos) << shown;
    // A pseudo-terminal sends typed characters back to the screen unless echo is off, so the
    // password would appear here if the script had left it on.
    EXPECT_EQ(shown.find(password), std::string::npos) << "typed without echo: " << shown;
    EXPECT_EQ(filesHolding(password), std::vector<std::string>{});
}

TEST_F(UploadTest, TheTerminalNamedInTheSettingsGetsTheStoredPasswordInItsEnvironment)
{
    uploader();
    const std::string screen = root + "/screen.txt";
    // The script finds the password in its environment and shows no prompt, so the stub types
    // nothing and its text to type can stay empty.
    stubs->makeTerminal(program + "/myterm", "", screen);
    shell::SaveSetting("Lumeret", "programs", "terminal", "myterm");
    shell::SaveSetting("Lumeret", "web", "uploadPassword", "stored one");
    ASSERT_TRUE(panelClick("Command18"));
    const auto calls = stubs->waitFor(8);
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[0].program, "myterm");
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-e", "/bin/sh", album + "/CD_WEB/upload_to_internet.sh"}));
    EXPECT_EQ(calls[0].cwd, album + "/CD_WEB");
    // The terminal receives the password in its environment and hands it down to the script and
    // from there to the uploader, which the loop below checks. It is not among the terminal's
    // arguments.
    EXPECT_EQ(calls[0].password, "stored one");
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(calls[k].program, "Ostrel") << k;
        EXPECT_EQ(calls[k].password, "stored one") << k;
    }
    EXPECT_EQ(std::getenv("UPLOAD_PASSWORD"), nullptr);
    EXPECT_TRUE(h->prompts.transcript().empty());
    for (int k = 0; k < 500 && !fs::exists(screen); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(testing::readFile(screen).find("upload password: "), std::string::npos) << "it asks nothing";
}

TEST_F(ExportTest, WithoutAPasswordAndNoTerminalToAskOnTheScriptStopsBeforeUploading)
{
    // With an uploader in place, an empty log at the end shows that the script stopped before it,
    // and not that there was nothing to start.
    stub("Ostrel");
    const std::string album = albumFolder("holiday");
    pictureFolder(album, {"a.jpg"});
    const std::string web = webalbum::exportAlbum(album, {"a.jpg"}, [](const std::string&) {});
    ::unsetenv("UPLOAD_PASSWORD");
    // Its input is not a terminal, so it cannot ask without echo.
    const int pid = shell::startProgram("/bin/sh", {"-c", "exec \"$0\" </dev/null", web + "/upload_to_internet.sh"}, web);
    // In the command above, the word after the -c text becomes $0, the path of the script. exec
    // puts the script in the place of the shell, so the exit status checked below is the script's
    // own.
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(shell::waitProgram(pid, 30000));
    EXPECT_EQ(shell::exitStatus(pid), 1);
    EXPECT_TRUE(stubs->calls().empty()) << "the uploader never ran";
}

TEST_F(ExportTest, ASecondExportFromTheWindowShowsBothFolderErrorsWithTheCriticalIcon)
{
    const std::string album = albumFolder("holiday");
    pictureFolder(album, {"a.jpg", "b.jpg"});
    startOn(album);
    h->prompts.answerText("holiday");
    h->prompts.answer(ui::IDOK);
    ASSERT_TRUE(panelClick("Command17"));
    // Cleared so that the records below count from the second export: 0 is the album box, 1 and 2
    // the folder errors, 3 the closing message. The text and three OKs queued next answer them in
    // that order.
    h->prompts.clearTranscript();
    h->prompts.answerText("holiday");
    h->prompts.answer(ui::IDOK);
    h->prompts.answer(ui::IDOK);
    h->prompts.answer(ui::IDOK);
    ASSERT_TRUE(h->driver.click(*form, "Command17"));
    const auto& t = h->prompts.transcript();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[1].text, "Error : Couldn't create images directory (already exists)!");
    EXPECT_EQ(t[1].icon, ui::Icon::Error);
    EXPECT_EQ(t[2].text, "Error : Couldn't create html directory (already exists)!");
    EXPECT_EQ(t[2].icon, ui::Icon::Error);
    // Neither export moves the window away from the folder it shows.
    EXPECT_EQ(text("searchpath"), album);
}

}  // namespace
}  // namespace lumeret
