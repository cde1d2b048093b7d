/*
 * Makes the image files of a picture list in one long pass that stays on the user-interface
 * thread. thumbfolder hands each listed picture without a fresh thumbnail to thumbfile, which
 * loads, shrinks and saves it, while step shows the progress text and runs the message loop.
 * Messages handled inside a pass can call thumbfolder again, which busy_ turns away. Both methods
 * share library_ and the one handle image_, so two passes at a time would overwrite each other's
 * image.
 */
#include "makethumbs7.h"

#include "Form3.h"
#include "ImageCodes.h"
#include "PictureWindow.h"
#include "shell/shell.h"

namespace lumeret::makethumbs7 {
using namespace codes;

Builder::Builder(Form3& window, PictureWindow& main) : window_(window), main_(main) {}

Builder::~Builder()
{
    if (library_)
        library_->IO_DestroyImage(image_);
}

void Builder::step(const char* text, int passes)
{
    window_.txt_mode->setText(text);
    for (int k = 0; k < passes; ++k)
        main_.doEvents();
}

void Builder::thumbfolder()
{
    if (busy_)
        return;
    busy_ = true;
    ++passes_;
    // Clears busy_ also when doEvents throws; left set, it would turn every later pass away.
    struct Done {
        Builder& b;
        ~Done() { b.busy_ = false; }
    } done{*this};
    window_.txt_mode->setText("working");
    if (library_)
        library_->IO_DestroyImage(image_);
    library_ = std::make_unique<cVeldora>();

    const auto& List1 = main_.get<ui::ListBox>("List1");
    const auto& searchpath = main_.get<ui::Edit>("searchpath");
    const int n = List1.count();
    for (int i = 1; i <= n; ++i) {
        window_.countText->setText(std::to_string(i) + " of " + std::to_string(List1.count()));
        const std::string P = shell::join(searchpath.text(), List1.getText(i - 1));
        if (!shell::isFreshCache(P + ".ptn", P)) {
            window_.txt_status->setText(P);
            thumbfile(P, P + ".ptn", P + ".ppv", 0);
        }
        main_.doEvents();
    }
    window_.txt_mode->setText("");
}

void Builder::thumbfile(const std::string& P, const std::string& T, const std::string& V, int A)
{
    // The handle goes when its two files are written, or when the step ends otherwise.
    struct Release {
        Builder& b;
        ~Release() { b.library_->IO_DestroyImage(b.image_); }
    } release{*this};
    if (!library_)
        library_ = std::make_unique<cVeldora>();
    cVeldora& lib = *library_;
    step("1.loading", 0);
    lib.IO_LoadImage(P, image_, kFormatJpeg, kJpegFast);
    step("2.loaded", 1);
    if (A != 0)
        lib.Effect_Rotate90(image_, A);
    lib.Effect_Resize(image_, 800, 600, kResizeBilinear);
    step("3.resized", 1);
    lib.IO_SaveImage(image_, V, kFormatJpeg, kJpegGood, true);
    step("4.saved", 2);
    // Scales the image that was just saved as the preview. Shrinking to 90 x 75 first would leave
    // V with nothing but enlarged thumbnail pixels.
    lib.Effect_Resize(image_, 90, 75, kResizeBilinear);
    step("5.resized", 1);
    lib.IO_SaveImage(image_, T, kFormatJpeg, kJpegNormal, true);
    step("6.saved", 2);
}

}  // namespace lumeret::makethumbs7
