#include "CAboutDlg.h"

#include "resource.h"

CAboutDlg::CAboutDlg(ui::Application &app, ui::Window *parent) : ui::Dialog(app, MakeTemplate(), parent)
{
    setWindowName("CAboutDlg");
}

ui::DialogTemplate CAboutDlg::MakeTemplate()
{
    using K = ui::ControlKind;
    ui::DialogTemplate t;
    t.id = IDD_ABOUTBOX;
    t.caption = "About Keld Manager";
    t.style = ui::style::ModalFrame | ui::style::Caption | ui::style::SysMenu;
    t.fontName = "MS Sans Serif";
    t.fontSize = 8;
    t.cx = 217;
    t.cy = 55;
    t.controls = {
        {ui::IDC_STATIC, K::Label, "Keld Manager Version 1.0", {40, 10, 119, 8}, 0},
        {ui::IDC_STATIC, K::Label, "Browses and edits Keld table files", {40, 25, 119, 8}, 0},
        {ui::IDOK, K::Button, "OK", {178, 7, 32, 14}, ui::style::DefaultButton},
    };
    return t;
}
