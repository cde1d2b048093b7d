// makethumbs7: the background thumbnail builder of Form3. A pass walks the main window's
// picture list and makes, for every picture without a usable thumbnail (".ptn" missing or
// older than the picture), the preview (".ppv", 800 x 600, good JPEG quality) and then, from
// that preview image, the thumbnail (".ptn", 90 x 75, normal JPEG quality). It lets the
// windows process their messages between the steps, so the main window stays in use.
//
// Use: Form3 owns one Builder and runs thumbfolder() from its timer. A pass reads the list and
// the current folder anew at each picture.
//
// Failures: the library's results are not examined: a picture that cannot be loaded yields no
// files and is tried again on the next pass. The files are written through a temporary file
// and a rename. A pass that the program's end interrupts stops there (ProgramEnded) and leaves
// the builder ready. One user-interface thread; a pass is never started inside another.
#pragma once

#include "cVeldora.h"

#include <memory>
#include <string>

namespace lumeret {

class Form3;
class PictureWindow;

namespace makethumbs7 {

class Builder {
public:
    Builder(Form3& window, PictureWindow& main);
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // One pass over the main window's list; returns at once while a pass runs.
    void thumbfolder();
    // Makes the preview V and the thumbnail T of picture P, turned by A degrees first.
    void thumbfile(const std::string& P, const std::string& T, const std::string& V, int A);

    bool busy() const { return busy_; }
    // Passes started so far (a tick during a pass starts none).
    int passes() const { return passes_; }

private:
    void step(const char* text, int passes);

    Form3& window_;
    PictureWindow& main_;
    std::unique_ptr<cVeldora> library_;
    ImageHandle image_ = 0;
    bool busy_ = false;
    int passes_ = 0;
};

}  // namespace makethumbs7
}  // namespace lumeret
