// The main dialog's resource: its template in dialog units and its menu.
#include "CManagerDlg.h"
#include "resource.h"

// Runs in the constructor's initializer list, before the base class and the members exist, so it
// must not use any state of the dialog.
ui::DialogTemplate CManagerDlg::MakeTemplate()
{
    using K = ui::ControlKind;
    using ui::MenuItem;
    ui::DialogTemplate t;
    t.id = IDD_KELDMAN_DIALOG;
    // Stays in place when the program starts without a table; opening, failing to open or closing
    // one sets another caption.
    t.caption = "Keld Manager ";
    t.style = ui::style::ModalFrame | ui::style::Caption | ui::style::SysMenu | ui::style::MinimizeBox |
              ui::style::AppWindow;
    t.fontName = "Times New Roman";
    t.fontSize = 9;
    // Dialog units scale with the font, so changing the font name or size above resizes the window
    // and all controls together.
    t.cx = 355;
    t.cy = 217;
    // The ids tie the layout to the code: BindHandlers attaches the clicks by id and onInitDialog
    // looks the grids and boxes up by them. The field grid spans 8 to 181 across and the key grid
    // starts at 188, so widening the first by more than 7 makes them overlap. Unique is disabled
    // because it only displays the chosen key's type.
    t.controls = {
        {IDC_GRID_FIELDS, K::Grid, "", {8, 21, 173, 154}, 0},
        {IDC_FIRST, K::Button, "|<<", {10, 178, 41, 14}, 0},
        {IDC_PREV, K::Button, "<<", {53, 178, 41, 14}, 0},
        {IDC_NEXT, K::Button, ">>", {96, 178, 41, 14}, 0},
        {IDC_LAST, K::Button, ">>|", {139, 178, 41, 14}, 0},
        {IDC_ADD, K::Button, "Add", {31, 195, 44, 14}, 0},
        {IDC_UPDATE, K::Button, "Update", {76, 195, 44, 14}, 0},
        {IDC_DELETE, K::Button, "Delete", {121, 195, 44, 14}, 0},
        {IDC_INDEX_LABEL, K::Label, "Index:", {191, 4, 20, 8}, 0},
        {IDC_INDEX, K::ComboBox, "", {219, 2, 70, 109}, 0},
        {IDC_UNIQUE, K::CheckBox, "Unique", {294, 2, 40, 10}, ui::style::Disabled},
        {IDC_COUNT, K::Label, "count:", {121, 5, 58, 8}, 0},
        {IDC_GRID_KEY, K::Grid, "", {188, 21, 159, 154}, 0},
        {ui::IDC_STATIC, K::Label, "Operation:", {193, 187, 32, 8}, 0},
        {IDC_OPERATION, K::ComboBox, "", {229, 186, 33, 58}, 0},
        {IDC_SEEK, K::Button, "Seek", {264, 186, 38, 14}, 0},
        {IDC_LIST, K::Button, "List...", {304, 186, 38, 14}, 0},
    };
    // Each command id needs an entry in BindHandlers to do anything, and one in kTableCommands if
    // it requires an open table.
    t.menu = ui::Menu({
        MenuItem::popup("&File", {MenuItem::command(ID_FILE_NEW, "New..."), MenuItem::command(ID_FILE_OPEN, "Open..."),
                                  MenuItem::command(ID_FILE_CLOSE, "Close"), MenuItem::line(),
                                  MenuItem::command(ID_FILE_COMPACT, "Compact..."), MenuItem::line(),
                                  MenuItem::command(ID_FILE_EXIT, "Exit")}),
        MenuItem::popup("&Tool", {MenuItem::command(ID_TOOL_QUERY, "Query..."), MenuItem::line(),
                                  MenuItem::command(ID_TOOL_IMPORT, "Import..."),
                                  MenuItem::command(ID_TOOL_EXPORT, "Export..."), MenuItem::line(),
                                  MenuItem::command(ID_TOOL_DBPROPERTIES, "DB Properties..."),
                                  MenuItem::command(ID_TOOL_LISTALL, "List all records...")}),
        MenuItem::popup("&Help", {MenuItem::command(ID_HELP_ABOUT, "About...")}),
    });
    return t;
}
