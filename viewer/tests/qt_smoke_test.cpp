// The viewer on screen (Qt's offscreen platform): after start-up the screenshot shows the first
// picture at 800 x 600 and the row of thumbnails below it.
#include "picture_test_support.h"

#include "ViewerForm.h"
#include "qtui/qt_runtime.h"
#include "ui/gtest_support.h"

#include <png.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace pavolin {
namespace {

int g_argc = 1;
char g_arg0[] = "viewer_qt_smoke";
char* g_argv[] = {g_arg0, nullptr};

struct Shot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    bool near(int x, int y, std::uint32_t colour) const
    {
        const unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
        const int want[3] = {int(colour >> 16), int((colour >> 8) & 0xFF), int(colour & 0xFF)};
        for (int i = 0; i < 3; ++i)
            if (std::abs(p[i] - want[i]) > 24)
                return false;
        return true;
    }
    // Pixels of the colour in rows [from, to).
    int count(std::uint32_t colour, int from, int to) const
    {
        int n = 0;
        for (int y = std::max(0, from); y < std::min(height, to); ++y)
            for (int x = 0; x < width; ++x)
                n += near(x, y, colour) ? 1 : 0;
        return n;
    }
};

bool readPng(const std::string& path, Shot& shot)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    shot.width = int(image.width);
    shot.height = int(image.height);
    shot.rgb.resize(size_t(image.width) * image.height * 3);
    return png_image_finish_read(&image, nullptr, shot.rgb.data(), 0, nullptr) != 0;
}

class ViewerOnScreen : public lumeret::testing::World {};

TEST_F(ViewerOnScreen, StartUpShowsTheFirstPictureAndTheThumbnailRow)
{
    const lumeret::testing::Paint paint{0x3080C0, 0xFF0000};
    folder("program/images");
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        lumeret::testing::makePicture(program + "/images/" + name, 400, 300, lumeret::testing::Kind::Jpeg, paint);

    ui::qt::Runtime rt(g_argc, g_argv);
    ui::reportFailuresToGTest(rt.app());
    ViewerForm form(rt.app());
    form.load();
    rt.app().pump();
    const std::string path = root + "/viewer.png";
    ASSERT_TRUE(rt.backend().saveScreenshot(form, path));
    Shot shot;
    ASSERT_TRUE(readPng(path, shot));

    // The view: 800 x 600 pixels from 20 pixels down, mostly the ground colour, red at its corner.
    const int viewTop = 300 / 15, viewBottom = viewTop + 600;
    EXPECT_GT(shot.count(paint.ground, viewTop, viewBottom), 800 * 600 * 3 / 4) << "the picture is not shown";
    EXPECT_GT(shot.count(paint.corner, viewTop, viewBottom), 800 * 600 / 32);
    // The thumbnails lie below it: three slots of 81 x 65 pixels.
    EXPECT_GT(shot.count(paint.ground, viewBottom, shot.height), 3 * 81 * 65 / 2) << "no thumbnails";
    if (const char* keep = std::getenv("KELD_SCREENSHOT_DIR"))
        std::filesystem::copy_file(path, std::filesystem::path(keep) / "pavolin.png",
                                   std::filesystem::copy_options::overwrite_existing);
    form.unload();
}

// Every caption of the viewer's window can be read in full in the forms' font, with the whole
// options panel open (the compressor is there, so its tool sections show).
TEST_F(ViewerOnScreen, EveryCaptionFitsItsBox)
{
    folder("program/images");
    pictureFolder(program + "/images", lumeret::testing::pictureNames(3));
    const std::string compressor = program + "/Halvex";
    lumeret::testing::writeFile(compressor, "#!/bin/sh\n");
    ::chmod(compressor.c_str(), 0755);

    ui::qt::Runtime rt(g_argc, g_argv);
    ui::reportFailuresToGTest(rt.app());
    ViewerForm form(rt.app());
    form.load();
    auto& panel = form.get<ui::GroupBox>("menuFrame");
    ASSERT_EQ(panel.rect().h, 5895) << "the tool sections are cut off";
    panel.setVisible(true);
    EXPECT_EQ(rt.backend().textsThatDoNotFit(form), std::vector<std::string>{});
    form.unload();
}

}  // namespace
}  // namespace pavolin
