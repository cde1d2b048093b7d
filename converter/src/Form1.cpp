/*
 * Creates the window's controls, binds the two buttons to their handlers and passes the image work
 * to a library object made in onLoad. Both buttons load into the same handle, image_, whose former
 * image is destroyed before each load. One button draws the picture into the box; the other
 * resizes, turns and saves it, adding the result of each step to the status text. The unload
 * handler and the destructor share one release routine.
 */
#include "Form1.h"

#include <filesystem>

namespace ketra {
namespace {

constexpr int32_t kFormatJpeg = 2;
constexpr int32_t kJpegQualityNormal = 512;
constexpr int32_t kResizeBilinear = 1;

} // namespace

// The controls exist once the initializers have run, but library_ is still null, so the click
// handlers must not run before onLoad.
Form1::Form1(ui::Application &app, std::string homeFolder)
    : ui::Form(app, "Quorvane image processor", ui::Size{7320, 8400}),
      txtStatus(add<ui::Edit>(ui::ControlKind::Edit, "txtStatus", -1, ui::Rect{120, 120, 3495, 2535}, "status:",
                              ui::style::Multiline)),
      Command2(add<ui::Button>(ui::ControlKind::Button, "Command2", -1, ui::Rect{6000, 2160, 1095, 375}, "load")),
      Command5(add<ui::Button>(ui::ControlKind::Button, "Command5", -1, ui::Rect{6000, 2640, 1095, 375},
                               "load n save")),
      picDisplay(add<ui::PictureBox>(ui::ControlKind::PictureBox, "picDisplay", -1, ui::Rect{120, 3120, 7080, 3120})),
      alphablend(add<ui::Edit>(ui::ControlKind::Edit, "alphablend", -1, ui::Rect{6000, 1680, 1095, 315}, "20")),
      home_(std::move(homeFolder))
{
    setWindowName("Form1");
    on("Command2", ui::EventKind::Click, std::function<void()>([this] { Command2_Click(); }));
    on("Command5", ui::EventKind::Click, std::function<void()>([this] { Command5_Click(); }));
}

Form1::~Form1() { releaseImages(); }

void Form1::onLoad() { library_ = std::make_unique<cVeldora>(); }

void Form1::onUnload() { releaseImages(); }

// The images go with the window (and before every new load, so that loads do not pile up).
void Form1::releaseImages()
{
    // A window destroyed without having been loaded has no library and so no images to release.
    if (!library_)
        return;
    library_->IO_DestroyImage(image_);
    library_->IO_DestroyImage(rotated_);
}

std::string Form1::testPicturePath() const { return (std::filesystem::path(home_) / "test2.jpg").string(); }
std::string Form1::outputPath() const { return (std::filesystem::path(home_) / "out3.jpg").string(); }

void Form1::appendStatus(const char *label, bool result)
{
    // The line break goes in front, so the box's first text "status:" stays on its own line and is
    // followed by lines such as "load image:True".
    txtStatus.setText(txtStatus.text() + "\r\n" + label + (result ? "True" : "False"));
}

// Runs each step whatever the earlier ones returned, so a failed load still adds four lines to the
// status text.
void Form1::ProcessImage(const std::string &input, const std::string &output, int32_t width, int32_t height,
                         int16_t angle)
{
    library_->IO_DestroyImage(image_);
    appendStatus("load image:", library_->IO_LoadImage(input, image_, -1, 0));
    appendStatus("resize image:", library_->Effect_Resize(image_, width, height, kResizeBilinear));
    appendStatus("rotate image:", library_->Effect_Rotate90(image_, angle));
    app().pump();
    picDisplay.refresh();
    appendStatus("save image:", library_->IO_SaveImage(image_, output, kFormatJpeg, kJpegQualityNormal, true));
}

void Form1::Command2_Click()
{
    const ui::Rect outer = windowRect();
    ui::Rect box = picDisplay.rect();
    // Stretches the box from its fixed top left corner to the window's outer size: an outer width
    // of 7320 with the box at 120 gives 7200.
    box.w = outer.w - box.x;
    box.h = outer.h - box.y;
    picDisplay.move(box);
    library_->IO_DestroyImage(image_);
    if (library_->IO_LoadImage(testPicturePath(), image_, -1, 0)) {
        picDisplay.setAutoRedraw(true);
        library_->Render_Normal(image_, picDisplay.hDC(), 0, 0, 800, 600, 0, 0, -1, -1, gdi::SRCCOPY);
        picDisplay.refresh();
        return;
    }
    app().prompts().messageBox(this, "Failed to load the default image:\r\r" + library_->Error_GetLast(), "  Error",
                               ui::Buttons::OK, ui::Icon::Warning);
}

// A turned copy of the image drawn into the box; kept as the window's own step, not bound to
// any control.
void Form1::RotatedCopy()
{
    library_->IO_DestroyImage(rotated_);
    library_->IO_Copy(image_, rotated_);
    // The turn is applied to rotated_, so image_ is not the handle being changed.
    library_->Effect_Rotate90(rotated_, 90);
    picDisplay.setAutoRedraw(true);
    picDisplay.cls();
    library_->Render_Normal(rotated_, picDisplay.hDC(), 0, 0, 450, 600, 0, 0, -1, -1, gdi::SRCCOPY);
    picDisplay.refresh();
}

void Form1::Command5_Click() { ProcessImage(testPicturePath(), outputPath(), 320, 240, 0); }

} // namespace ketra
