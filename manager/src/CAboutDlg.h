#pragma once
// The About box.

#include "ui/ui.h"

class CAboutDlg : public ui::Dialog {
public:
    explicit CAboutDlg(ui::Application &app, ui::Window *parent = nullptr);
    static ui::DialogTemplate MakeTemplate();
};
