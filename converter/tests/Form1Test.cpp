// Ketra's window, driven headlessly: the "load" button with and without the test picture, and
// "load n save" writing out3.jpg with its status lines. The home folder is a fresh folder.
#include "Form1.h"
#include "VeldoraTestSupport.h"

#include "gdi/gdi.h"
#include "ui/gtest_support.h"
#include "ui/headless.h"

#include <gtest/gtest.h>

using namespace testpics;

namespace {

class KetraWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::reportFailuresToGTest(h.app);
        form.load();
        form.show();
    }
    void TearDown() override { form.unload(); }

    // Writes test2.jpg: a red left half and a blue right half.
    void placeTestPicture(int width = 400, int height = 300)
    {
        cVeldora lib;
        ImageHandle image = makeImage(width, height, 24, kRed);
        fillRect(image, width / 2, 0, width, height, kBlue);
        // A failed ASSERT here leaves only this helper; the calling test carries on without its
        // picture.
        ASSERT_TRUE(lib.IO_SaveImage(image, dir.file("test2.jpg"), FIF_JPEG, 256));
        lib.IO_DestroyImage(image);
    }
    Rgb boxPixel(int x, int y)
    {
        // Reads the box's own drawing surface, so the coordinates are pixels within the box and
        // not within the window.
        const gdi::COLORREF c = gdi::GetPixel(form.picDisplay.hDC(), x, y);
        return Rgb{gdi::GetRValue(c), gdi::GetGValue(c), gdi::GetBValue(c)};
    }

    // The order of these members matters: form is built from h and dir, so both must be declared
    // before it, and they are destroyed after it.
    TempDir dir;
    ui::Headless h;
    ketra::Form1 form{h.app, dir.path().string()};
};

TEST_F(KetraWindow, StartsWithItsControls)
{
    EXPECT_EQ(form.caption(), "Quorvane image processor");
    EXPECT_EQ(h.driver.control(form, "txtStatus").text(), "status:");
    EXPECT_TRUE(form.txtStatus.hasStyle(ui::style::Multiline));
    // Positions are in units of 15 to a pixel, as the resize test at the end shows, so this box
    // measures 233 x 169 pixels.
    EXPECT_EQ(form.txtStatus.rect(), (ui::Rect{120, 120, 3495, 2535}));
    EXPECT_EQ(h.driver.control(form, "Command2").text(), "load");
    EXPECT_EQ(form.Command2.rect(), (ui::Rect{6000, 2160, 1095, 375}));
    EXPECT_EQ(h.driver.control(form, "Command5").text(), "load n save");
    EXPECT_EQ(form.Command5.rect(), (ui::Rect{6000, 2640, 1095, 375}));
    EXPECT_EQ(h.driver.control(form, "alphablend").text(), "20");
    EXPECT_EQ(h.driver.control(form, "picDisplay").kind(), ui::ControlKind::PictureBox);
}

TEST_F(KetraWindow, LoadWithoutTheTestPictureShowsTheMessage)
{
    // The answer is set up before the click, because the message appears while the click is being
    // handled.
    h.prompts.answer(ui::IDOK);
    ASSERT_TRUE(h.driver.click(form, "Command2"));
    ASSERT_EQ(h.prompts.transcript().size(), 1u);
    const ui::PromptRecord &box = h.prompts.last();
    EXPECT_EQ(box.caption, "  Error");
    // The heading and the library's error text are separated by two carriage returns without line
    // feeds.
    EXPECT_EQ(box.text, "Failed to load the default image:\r\rFile specified to load could not be found");
    EXPECT_EQ(box.icon, ui::Icon::Warning);
    EXPECT_EQ(box.buttons, ui::Buttons::OK);
}

TEST_F(KetraWindow, LoadDrawsTheTestPictureStretchedTo800x600)
{
    placeTestPicture();
    ASSERT_TRUE(h.driver.click(form, "Command2"));
    EXPECT_TRUE(h.prompts.transcript().empty());
    // The box reaches the window's right and bottom edges.
    const ui::Rect outer = form.windowRect();
    // The expected width is what remains of the window to the right of the box's left edge; the
    // height follows the same way from its top.
    EXPECT_EQ(form.picDisplay.rect().w, outer.w - form.picDisplay.rect().x);
    EXPECT_EQ(form.picDisplay.rect().h, outer.h - form.picDisplay.rect().y);
    EXPECT_TRUE(form.picDisplay.autoRedraw());
    const ui::Size size = form.picDisplay.pixelSize();
    // The pixels read below go as far as x = 440 and y = 250, so a smaller surface would make
    // those checks meaningless.
    ASSERT_GT(size.cx, 450);
    ASSERT_GT(size.cy, 300);
    // 400 pixels stretched to 800: the red half ends near x = 400.
    EXPECT_TRUE(closeTo(boxPixel(100, 150), kRed, 20));
    EXPECT_TRUE(closeTo(boxPixel(300, 250), kRed, 20));
    // 440 lies 40 pixels beyond the colour edge, far enough for JPEG blur there not to matter; the
    // tolerance of 20 absorbs the small colour shifts.
    EXPECT_TRUE(closeTo(boxPixel(440, 150), kBlue, 20));
    EXPECT_TRUE(h.prompts.transcript().empty());
}

TEST_F(KetraWindow, LoadAndSaveWritesOut3WithItsStatusLines)
{
    placeTestPicture(640, 480);
    ASSERT_TRUE(h.driver.click(form, "Command5"));
    EXPECT_EQ(form.txtStatus.text(),
              "status:\r\nload image:True\r\nresize image:True\r\nrotate image:True\r\nsave image:True");
    cVeldora lib;
    ImageHandle out = 0;
    ASSERT_TRUE(lib.IO_LoadImage(dir.file("out3.jpg"), out));
    // The source is 640 x 480, so the saved picture has half its width and half its height, and
    // the two are not exchanged.
    EXPECT_EQ(widthOf(out), 320u);
    EXPECT_EQ(heightOf(out), 240u);
    EXPECT_EQ(lib.IO_GetFileFormat(dir.file("out3.jpg")), "JPEG");
    lib.IO_DestroyImage(out);

    // A second press appends four more lines.
    ASSERT_TRUE(h.driver.click(form, "Command5"));
    // Each line break precedes a step's line and none ends the text, so one press gives four line
    // feeds and two give eight.
    EXPECT_EQ(std::count(form.txtStatus.text().begin(), form.txtStatus.text().end(), '\n'), 8);
}

TEST_F(KetraWindow, LoadAndSaveWithoutTheTestPictureFailsEveryStep)
{
    // The later steps still run and report after the load has failed. Unlike the "load" button,
    // this one shows no message box.
    ASSERT_TRUE(h.driver.click(form, "Command5"));
    EXPECT_EQ(form.txtStatus.text(),
              "status:\r\nload image:False\r\nresize image:False\r\nrotate image:False\r\nsave image:False");
    EXPECT_FALSE(std::filesystem::exists(dir.file("out3.jpg")));
    EXPECT_TRUE(h.prompts.transcript().empty());
}

TEST(KetraPictureBox, SurfaceKeepsItsPictureAcrossResizes)
{
    ui::Headless h;
    ui::Form form(h.app, "box", ui::Size{3000, 3000});
    auto &box = form.add<ui::PictureBox>(ui::ControlKind::PictureBox, "pic", -1, ui::Rect{0, 0, 150, 150});
    form.load();
    EXPECT_EQ(box.pixelSize(), (ui::Size{10, 10}));
    EXPECT_EQ(gdi::GetPixel(box.hDC(), 9, 9), gdi::RGB(255, 255, 255)); // starts in its back colour
    gdi::SetPixel(box.hDC(), 2, 3, gdi::RGB(10, 20, 30));
    // The box becomes 20 x 5 pixels: wider and less high. Pixel (2, 3) lies inside both sizes and
    // must survive, while (15, 2) is new and takes the back colour.
    box.move(ui::Rect{0, 0, 300, 75});
    EXPECT_EQ(box.pixelSize(), (ui::Size{20, 5}));
    EXPECT_EQ(gdi::GetPixel(box.hDC(), 2, 3), gdi::RGB(10, 20, 30));
    EXPECT_EQ(gdi::GetPixel(box.hDC(), 15, 2), gdi::RGB(255, 255, 255));
    box.setBackColor(gdi::RGB(0, 0, 128));
    box.cls();
    EXPECT_EQ(gdi::GetPixel(box.hDC(), 2, 3), gdi::RGB(0, 0, 128));
    // Counted while the box still has its surface; an equal count after unload shows that
    // unloading has not released it.
    const std::size_t live = gdi::LiveObjectCount();
    form.unload();
    EXPECT_EQ(gdi::LiveObjectCount(), live); // the box's surface lives as long as the box
}

} // namespace
