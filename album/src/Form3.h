// Form3: the small "background processing" window of the album program. While its box is
// ticked, its timer runs a pass of the thumbnail builder (makethumbs7) every 500 ms, making the
// previews and thumbnails of the main window's current folder while the user goes on working;
// three text boxes show the step, the position ("3 of 40") and the picture being made.
//
// Use: the main window's "thumbnails" button makes one Form3 and shows it
// (`Form3 w(app, mainWindow); w.load(); w.show();`). Closing it only hides it: a pass and
// the timer go on, and the button shows it again.
//
// Failures: as the builder's; nothing is reported. One user-interface thread.
#pragma once

#include "makethumbs7.h"

#include "ui/ui.h"

namespace lumeret {

class PictureWindow;

class Form3 : public ui::Form {
public:
    Form3(ui::Application& app, PictureWindow& main);
    ~Form3() override;

    void Check1_Click();
    void Timer3_Timer();
    void onClose() override { show(false); }

    makethumbs7::Builder& builder() { return builder_; }

    ui::CheckBox* Check1 = nullptr;
    ui::Edit* txt_mode = nullptr;
    ui::Edit* countText = nullptr;
    ui::Edit* txt_status = nullptr;
    ui::TimerControl* Timer3 = nullptr;

private:
    makethumbs7::Builder builder_;
};

}  // namespace lumeret
