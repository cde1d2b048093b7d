// The background thumbnail window (Form3) and its builder: which pictures a pass makes, the
// sizes of the files, the texts it shows, and that ticks and unticking during a pass neither
// start a second pass nor cut the running one short.
#include "panel_fixture.h"

#include "Form3.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace lumeret {
namespace {

using testing::PanelTest;

class ThumbsTest : public PanelTest {
protected:
    // Starts the window on n pictures and removes the thumbnails its first page made, so the
    // cache files are exactly what the test makes.
    void startBare(int n)
    {
        dir = work + "/photos";
        names = numbered(n);
        pictureFolder(dir, names, 32, 24);
        startOn(dir);
        for (const auto& name : names)
            fs::remove(dir + "/" + name + ".ptn");
    }
    // Opens the window with the main window's "thumbnails" button.
    Form3& open()
    {
        EXPECT_TRUE(h->driver.click(*form, "Command28"));
        auto* window = dynamic_cast<Form3*>(h->driver.window("background processing"));
        EXPECT_NE(window, nullptr);
        return *window;
    }
    std::string path(int i, const char* ext = "") { return dir + "/" + names[static_cast<size_t>(i)] + ext; }

    std::string dir;
    std::vector<std::string> names;
};

TEST_F(ThumbsTest, APassMakesPreviewAndThumbnailForEveryPictureWithoutAThumbnail)
{
    startBare(40);
    for (int i = 0; i < 10; ++i)
        testing::makePicture(path(i, ".ptn"), 79, 63);
    // A stale thumbnail (older than its picture) counts as missing; a lone preview is made again.
    testing::makePicture(path(11, ".ptn"), 79, 63);
    testing::touch(path(11, ".ptn"), -100);
    testing::writeFile(path(12, ".ppv"), "old preview");

    Form3& w = open();
    EXPECT_EQ(w.caption(), "background processing");
    EXPECT_EQ(w.Check1->text(), "create thumbnails for faster viewing");
    EXPECT_EQ(w.txt_mode->text(), "status:");
    EXPECT_EQ(w.countText->text(), "progress...");
    EXPECT_EQ(w.txt_status->text(), "files");
    EXPECT_FALSE(w.Timer3->timerEnabled());

    std::vector<std::string> modes;
    std::vector<std::string> counts;
    h->driver.eachPump([&](std::int64_t) {
        if (modes.empty() || modes.back() != w.txt_mode->text())
            modes.push_back(w.txt_mode->text());
        if (counts.empty() || counts.back() != w.countText->text())
            counts.push_back(w.countText->text());
    });
    ASSERT_TRUE(h->driver.click(w, "Check1"));
    EXPECT_TRUE(w.Timer3->timerEnabled());
    h->driver.advance(500);

    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(names[static_cast<size_t>(i)]);
        int pw = 0, ph = 0, tw = 0, th = 0;
        ASSERT_TRUE(testing::pictureSize(path(i, ".ptn"), tw, th));
        if (i < 10) {
            EXPECT_EQ(tw, 79);
            EXPECT_FALSE(fs::exists(path(i, ".ppv"))) << "a picture with a thumbnail is skipped";
            continue;
        }
        EXPECT_EQ(tw, 90);
        EXPECT_EQ(th, 75);
        ASSERT_TRUE(testing::pictureSize(path(i, ".ppv"), pw, ph));
        EXPECT_EQ(pw, 800);
        EXPECT_EQ(ph, 600);
    }
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.front(), "1 of 40");
    EXPECT_EQ(counts.back(), "40 of 40");
    EXPECT_EQ(modes.front(), "working");
    // The texts a message pass can show ("1.loading" is replaced before the next pass).
    const std::vector<std::string> steps{"2.loaded", "3.resized", "4.saved", "5.resized", "6.saved"};
    auto at = modes.begin();
    for (const auto& step : steps) {
        at = std::find(at, modes.end(), step);
        EXPECT_NE(at, modes.end()) << step << " in its order";
    }
    EXPECT_EQ(w.txt_mode->text(), "");
    EXPECT_EQ(w.txt_status->text(), path(39));
    EXPECT_EQ(w.builder().passes(), 1);
}

TEST_F(ThumbsTest, ATickDuringAPassStartsNoSecondPassAndTheNextTickWalksAgain)
{
    startBare(6);
    Form3& w = open();
    ASSERT_TRUE(h->driver.click(w, "Check1"));
    int ticks = 0;
    h->driver.eachPump([&](std::int64_t) {
        if (w.builder().busy() && ticks < 5) {
            ++ticks;
            w.Timer3_Timer();  // a tick that comes while the pass lets messages through
        }
    });
    h->driver.advance(500);
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(w.builder().passes(), 1);
    EXPECT_FALSE(w.builder().busy());
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(fs::exists(path(i, ".ppv"))) << i;

    h->driver.eachPump(nullptr);
    h->driver.advance(500);
    EXPECT_EQ(w.builder().passes(), 2);
}

TEST_F(ThumbsTest, UntickingDuringAPassLetsItEndAndStartsNoOther)
{
    startBare(6);
    Form3& w = open();
    ASSERT_TRUE(h->driver.click(w, "Check1"));
    bool unticked = false;
    h->driver.eachPump([&](std::int64_t) {
        if (!unticked && w.countText->text() == "3 of 6") {
            unticked = true;
            h->driver.click(w, "Check1");
        }
    });
    h->driver.advance(500);
    EXPECT_TRUE(unticked);
    EXPECT_FALSE(w.Timer3->timerEnabled());
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(fs::exists(path(i, ".ptn"))) << "the pass goes on to its end: " << i;
    EXPECT_EQ(w.txt_mode->text(), "");
    h->driver.advance(5000);
    EXPECT_EQ(w.builder().passes(), 1);
}

TEST_F(ThumbsTest, ClosingTheWindowHidesItAndTheButtonShowsItAgain)
{
    startBare(2);
    Form3& w = open();
    EXPECT_TRUE(w.isVisible());
    ASSERT_TRUE(h->driver.close(w));
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(&open(), &w);
    EXPECT_TRUE(w.isVisible());
}

}  // namespace
}  // namespace lumeret
