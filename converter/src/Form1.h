// Ketra's window, shown when the program gets no command text: a status box, two test buttons
// that run the converter's steps on fixed files in the user's home folder (test2.jpg, and
// out3.jpg as the output), and a picture box that shows the loaded test picture.
#pragma once

#include "cVeldora.h"
#include "ui/ui.h"

#include <memory>
#include <string>

namespace ketra {

class Form1 : public ui::Form {
public:
    // homeFolder: where the test picture is read and the output written.
    Form1(ui::Application &app, std::string homeFolder);
    ~Form1() override;

    void onLoad() override;
    void onUnload() override;

    ui::Edit &txtStatus;
    ui::Button &Command2;
    ui::Button &Command5;
    ui::PictureBox &picDisplay;
    ui::Edit &alphablend;

    std::string testPicturePath() const;
    std::string outputPath() const;

private:
    void Command2_Click();
    void Command5_Click();
    void ProcessImage(const std::string &input, const std::string &output, int32_t width, int32_t height,
                      int16_t angle);
    void RotatedCopy();
    void appendStatus(const char *label, bool result);
    void releaseImages();

    std::string home_;
    std::unique_ptr<cVeldora> library_;
    ImageHandle image_ = 0;
    ImageHandle rotated_ = 0;
};

} // namespace ketra
