// The album window on screen (Qt's offscreen platform): on a folder of generated pictures the
// screenshot shows the main picture and filled thumbnail slots; the arrow keys on the focused
// file list step the picture; a click on a slot shows its picture.
#include "picture_test_support.h"

#include "Form1.h"
#include "Form2.h"
#include "Form3.h"
#include "qtui/qt_runtime.h"
#include "shell/shell.h"
#include "ui/gtest_support.h"

#include <png.h>

#include <cstdlib>
#include <filesystem>

namespace lumeret {
namespace {

int g_argc = 1;
char g_arg0[] = "album_qt_smoke";
char* g_argv[] = {g_arg0, nullptr};

// How many sampled pixels of the PNG are within 40 of the colour (0xRRGGBB) in every channel.
int countNear(const std::string& path, std::uint32_t colour)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return -1;
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(std::size_t(image.width) * image.height * 3);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return -1;
    const int r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    int count = 0;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3 * 3)
        count += std::abs(pixels[i] - r) < 40 && std::abs(pixels[i + 1] - g) < 40 && std::abs(pixels[i + 2] - b) < 40;
    return count;
}

class AlbumOnScreen : public testing::World {};

TEST_F(AlbumOnScreen, ShowsThePictureAndTheThumbnailsAndStepsWithTheArrows)
{
    const std::string dir = folder("photos");
    const std::uint32_t colours[] = {0xE02020, 0x20C020, 0x2020E0, 0xE0E020, 0x20E0E0};
    for (int i = 0; i < 5; ++i)
        testing::makePicture(dir + "/p" + std::to_string(i) + ".jpg", 160, 120, testing::Kind::Jpeg,
                             testing::Paint{colours[i], colours[i]});
    shell::SaveSetting("Lumeret", "sourcedir", "path", dir);

    ui::qt::Runtime rt(g_argc, g_argv);
    ui::reportFailuresToGTest(rt.app());
    Form1 form(rt.app());
    form.load();
    rt.app().pump();
    const std::string shot = root + "/album.png";
    ASSERT_TRUE(rt.backend().saveScreenshot(form, shot));
    if (const char* keep = std::getenv("KELD_SCREENSHOT_DIR"))
        std::filesystem::copy_file(shot, std::filesystem::path(keep) / "morvane.png",
                                   std::filesystem::copy_options::overwrite_existing);
    // The main view (800 x 600 of red) and the other pictures' thumbnails.
    EXPECT_GT(countNear(shot, colours[0]), 5000);
    for (int i = 1; i < 5; ++i)
        EXPECT_GT(countNear(shot, colours[i]), 100) << "thumbnail " << i;

    auto& files = form.get<ui::ListBox>("List1");
    ASSERT_TRUE(rt.backend().sendKey(form, ui::KeyRight));
    rt.app().pump();
    EXPECT_EQ(files.getCurSel(), 1);
    EXPECT_EQ(form.get<ui::Label>("filename").text(), "p1.jpg");
    ASSERT_TRUE(rt.backend().sendKey(form, ui::KeyLeft));
    rt.app().pump();
    EXPECT_EQ(files.getCurSel(), 0);

    ASSERT_TRUE(rt.backend().clickControl(form.get<ui::PictureBox>("preview", 3)));
    rt.app().pump();
    EXPECT_EQ(files.getCurSel(), 3);
    EXPECT_EQ(form.get<ui::Label>("filename").text(), "p3.jpg");
    form.unload();
}

// Every caption of the album's windows can be read in full in the forms' font: the main window
// with its album panel open, the help window and the background window.
TEST_F(AlbumOnScreen, EveryCaptionFitsItsBox)
{
    const std::string dir = folder("photos");
    pictureFolder(dir, testing::pictureNames(3));
    shell::SaveSetting("Lumeret", "sourcedir", "path", dir);

    ui::qt::Runtime rt(g_argc, g_argv);
    ui::reportFailuresToGTest(rt.app());
    Form1 form(rt.app());
    form.load();
    form.get<ui::GroupBox>("menuFrame").setVisible(true);
    EXPECT_EQ(rt.backend().textsThatDoNotFit(form), std::vector<std::string>{});
    Form2 help(rt.app(), form);
    help.load();
    help.show();
    EXPECT_EQ(rt.backend().textsThatDoNotFit(help), std::vector<std::string>{});
    Form3 background(rt.app(), form);
    background.load();
    background.show();
    EXPECT_EQ(rt.backend().textsThatDoNotFit(background), std::vector<std::string>{});
    background.unload();
    help.unload();
    form.unload();
}

}  // namespace
}  // namespace lumeret
