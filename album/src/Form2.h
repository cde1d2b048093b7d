// Form2: the "Menu / Help" window of the album program, a step-by-step help text, and its two
// tools: `shrinkjpgs` (compresses the JPEG files of the current folder in place with the
// outside compressor) and `openexplorer` (opens the current folder in the desktop's file
// manager). Nothing in the program shows this window or calls the tools; they act on the main
// window's current folder and list.
//
// Use: `Form2 help(app, mainWindow); help.shrinkjpgs();`.
//
// Failures: shrinkjpgs asks first and does nothing without Yes; a compressor that cannot be
// found is reported once, naming it. Started programs are not waited for. User-interface
// thread; shrinkjpgs lets the windows process messages after each list entry.
#pragma once

#include "ui/ui.h"

namespace lumeret {

class PictureWindow;

class Form2 : public ui::Form {
public:
    Form2(ui::Application& app, PictureWindow& main);

    // Starts the compressor once for every .jpg / .jpeg name of the list, with the argument
    // "<path>*<path>" (read and write the same file). Returns the number started.
    int shrinkjpgs();
    void openexplorer();

    static const char* helpText();

    ui::Edit* Text1 = nullptr;

private:
    PictureWindow& main_;
};

}  // namespace lumeret
