// The main window on screen (Qt's offscreen platform): opened on a table, its captions fit their
// boxes, and saved as a PNG it must show the filled grids rather than a blank window.
#include <png.h>

#include <set>

#include "qtui/qt_runtime.h"
#include "shop_rows.h"

namespace mgrtest {
namespace {

int g_argc = 1;
char g_arg0[] = "keldman_qt_smoke";
char *g_argv[] = {g_arg0, nullptr};

// The distinct colours of a PNG file, sampling every third pixel; empty when it cannot be read.
std::set<std::uint32_t> Colours(const std::string &path, int &width, int &height)
{
    std::set<std::uint32_t> colours;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return colours;
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return colours;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    for (std::size_t y = 0; y < image.height; y += 3)
        for (std::size_t x = 0; x < image.width; x += 3)
            colours.insert(pixels[y * image.width + x]);
    return colours;
}

TEST_F(ManagerTest, ScreenshotOfTheMainWindowOnATable)
{
    const std::string table = Path("shop.tvx");
    CreateShop(table, ShopRows());
    ui::qt::Runtime rt(g_argc, g_argv);
    ui::reportFailuresToGTest(rt.app());
    CManagerDlg dlg(rt.app());
    dlg.SetCommandLine({"keldman", table});
    dlg.createModeless();
    rt.app().pump();
    EXPECT_EQ(dlg.caption(), "Keld Manager - " + table);
    ASSERT_EQ(dlg.m_gridFields.GetRowCount(), FieldCount + 1);
    EXPECT_EQ(dlg.m_gridFields.GetItemText(2, 1), "Anna");
    // every caption can be read in full in the font the template names
    EXPECT_EQ(rt.backend().textsThatDoNotFit(dlg), std::vector<std::string>{});

    const std::string png = Path("keldman.png");
    ASSERT_TRUE(rt.backend().saveScreenshot(dlg, png));
    ASSERT_TRUE(std::filesystem::exists(png));
    int width = 0, height = 0;
    const std::set<std::uint32_t> colours = Colours(png, width, height);
    EXPECT_GT(width, 400);
    EXPECT_GT(height, 250);
    EXPECT_GT(colours.size(), 8u) << "the screenshot looks blank";
    if (const char *keep = std::getenv("KELD_SCREENSHOT_DIR"))
        std::filesystem::copy_file(png, std::filesystem::path(keep) / "keldman.png",
                                   std::filesystem::copy_options::overwrite_existing);
    dlg.destroy();
}

} // namespace
} // namespace mgrtest
