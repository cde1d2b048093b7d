// Ketra's window on screen (Qt's offscreen platform): after "load" the screenshot shows the test
// picture drawn into the picture box, and the status box its text.
#include "Form1.h"
#include "VeldoraTestSupport.h"

#include "qtui/qt_runtime.h"
#include "ui/gtest_support.h"
#include "ui/input.h"

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <csignal>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace testpics;

namespace {

int g_argc = 1;
char g_arg0[] = "ketra_qt_smoke";
char *g_argv[] = {g_arg0, nullptr};

// How many sampled pixels of the PNG are close to the colour.
int countNear(const std::string &path, Rgb colour)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return -1;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(std::size_t(image.width) * image.height * 3);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return -1;
    int count = 0;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3 * 7)
        count += closeTo(Rgb{pixels[i], pixels[i + 1], pixels[i + 2]}, colour, 30);
    return count;
}

TEST(KetraOnScreen, LoadShowsTheTestPicture)
{
    TempDir dir;
    {
        cVeldora lib;
        ImageHandle image = makeImage(200, 150, 24, kRed);
        fillRect(image, 100, 0, 200, 150, kBlue);
        ASSERT_TRUE(lib.IO_SaveImage(image, dir.file("test2.jpg"), FIF_JPEG, 256));
        lib.IO_DestroyImage(image);
    }
    ui::qt::Runtime rt(g_argc, g_argv);
    ui::reportFailuresToGTest(rt.app());
    ketra::Form1 form(rt.app(), dir.path().string());
    form.load();
    form.show();
    rt.app().pump();
    const std::string before = dir.file("before.png");
    ASSERT_TRUE(rt.backend().saveScreenshot(form, before));
    EXPECT_EQ(countNear(before, kRed), 0);

    ASSERT_TRUE(ui::input::click(form.Command2));
    rt.app().pump();
    const std::string after = dir.file("after.png");
    ASSERT_TRUE(rt.backend().saveScreenshot(form, after));
    EXPECT_GT(countNear(after, kRed), 100) << "the picture box does not show the picture";
    EXPECT_GT(countNear(after, kBlue), 100);
    if (const char *keep = std::getenv("KELD_SCREENSHOT_DIR"))
        std::filesystem::copy_file(after, std::filesystem::path(keep) / "ketra.png",
                                   std::filesystem::copy_options::overwrite_existing);
    form.unload();
}

// The program itself with no command text shows its window and waits for the user, instead of
// printing its usage and ending.
TEST(KetraOnScreen, ProgramWithoutCommandTextShowsItsWindow)
{
    TempDir home;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("HOME", home.path().c_str(), 1);
        execl(KETRA_PROGRAM, KETRA_PROGRAM, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 30 && ended == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ended = waitpid(child, &status, WNOHANG);
    }
    EXPECT_EQ(ended, 0) << "Ketra ended with status " << status;
    if (ended == 0) {
        kill(child, SIGTERM);
        waitpid(child, &status, 0);
    }
}

} // namespace
