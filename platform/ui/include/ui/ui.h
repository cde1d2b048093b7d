// The window model: toolkit-neutral windows, controls, menus, timers, event loop, modal loops,
// prompts and the headless driver. Programs include this header (and, to run on screen,
// qtui/qt_runtime.h from platform/qt); nothing here includes a toolkit.
//
// ---- How a dialog is written on the model ------------------------------------------------
//
// 1. The resource becomes a DialogTemplate: id, caption, style bits (ui::style::*), font,
//    size and controls in dialog units, and the menu.
//
//      ui::DialogTemplate t;
//      t.id = 138; t.caption = "DbList"; t.fontName = "Times New Roman"; t.fontSize = 9;
//      t.style |= ui::style::Resizable | ui::style::MinimizeBox | ui::style::MaximizeBox;
//      t.cx = 347; t.cy = 210;
//      t.controls = {{1003, ui::ControlKind::Label, "", {5, 0, 228, 8}},
//                    {1001, ui::ControlKind::Grid,  "", {5, 14, 337, 189}}};
//      t.menu = ui::Menu({ui::MenuItem::popup("&File", {ui::MenuItem::command(32775, "Open..."),
//                                                       ui::MenuItem::line(), ...})});
//
// 2. The dialog class derives from ui::Dialog. Its message map is a list of bindings made in
//    the constructor: on(id, EventKind::Click, ...) for buttons and menu commands (they share
//    the id space), EventKind::SelChange for CBN_SELCHANGE / LBN_SELCHANGE, DblClick for
//    LBN_DBLCLK, Change for EN_CHANGE, ItemChanged for LVN_ITEMCHANGED. Window messages are
//    virtual members: onInitDialog, onOK (Enter, IDOK), onCancel (Esc, the close box,
//    IDCANCEL), onTimer(id), onSize(type, cx, cy), onDestroy, onSysCommand(id). A Click
//    with no binding for IDOK / IDCANCEL runs onOK / onCancel; binding an event again
//    replaces its handler.
//
//      class CDbListDlg : public ui::Dialog {
//      public:
//          explicit CDbListDlg(ui::Application& app) : ui::Dialog(app, listTemplate()) {}
//          bool onInitDialog() override {
//              m_grid = &get<ui::Grid>(1001);          // controls exist from here on
//              setCaption(m_strCaption);
//              setTimer(1, 200);                         // the load starts on the first tick
//              m_grid->enableEditing(false);
//              m_grid->setFixedRowCount(1);
//              m_grid->setFixedColumnCount(1);
//              return true;
//          }
//          void onTimer(int id) override { if (!m_bStarted) { m_bStarted = true; load(); } }
//          void onCancel() override { m_bStop = true; ui::Dialog::onCancel(); }
//          void onDestroy() override { killTimer(1); }
//      private:
//          void load() {
//              for (...) {
//                  m_grid->setItemText(r, c, text);
//                  app().pump(this);                      // the PeekMessage loop for this window
//                  if (m_bStop) break;                    // closing took effect; return soon
//              }
//          }
//          ui::Grid* m_grid = nullptr;
//      };
//
//    The owner is parent() (given to the constructor, else the active window when doModal
//    starts), so a sub-dialog reaches the main dialog through parent(). doModal() returns
//    the value given to endDialog; the dialog is destroyed afterwards, but its control
//    objects stay readable until the dialog object goes.
//
// 3. Controls: get<T>(id) gives the typed control (ui::Button, CheckBox, Label, Edit,
//    ComboBox, ListBox, ListView, Grid, ProgressBar, GroupBox). Texts are bytes. Changes made
//    by the program send no notification in dialogs (setCurSel, setCheck, setText do not run
//    handlers); a user's input does. Grid: deleteAllItems, set(Fixed)Row/ColumnCount,
//    setItemText / itemText, setItemState(r, c, Grid::StateReadOnly), setColumnWidth,
//    autoSize, enableEditing, invalidate. List view: insertColumn, insertItem, setItemText,
//    setItemData (an integer, like LPARAM), setItemState(row, selected, focused).
//
// 4. Prompts go through app().prompts(): messageBox(owner, text, caption, Buttons, Icon)
//    returning IDOK / IDYES / ...; fileDialog(owner, FileDialogSpec{save, title, filter
//    "Desc(*.x)|*.x|...||", defaultExt, fileName, initialDir, ofn flags}); inputBox;
//    maskedInputBox (a password: nothing typed is shown or recorded); chooseFolder.
//
// 5. Exceptions: app().setExceptionHook(fn) catches whatever a handler throws (the file
//    layer's exception) where the handler was dispatched; fn shows the text and the program
//    goes on. ui::describe(e) gives the text.
//
// 6. Running: on screen, ui::qt::Runtime rt(argc, argv); then the program's dialog on
//    rt.app(), dlg.doModal(). In tests, ui::Headless h (virtual clock, scripted prompts,
//    driver), ui::reportFailuresToGTest(h.app), and a script:
//
//      h.prompts.answer(ui::IDYES);                      // answers, consumed in order
//      h.driver.thenModal([&](ui::Window& w) {           // runs when the modal waits
//          h.driver.advance(200);                        // first tick: the load runs
//          EXPECT_EQ(h.driver.cell(w, 1001, 1, 1), "Jack");
//          h.driver.key(w, ui::KeyEscape);
//      });
//      dlg.doModal();
//      EXPECT_EQ(h.prompts.last().text, "...");         // every prompt is recorded
//
//    Driver: click, setText (typing), select, toggle, doubleClick, selectRow, editCell,
//    menu, sysCommand, key, close, resize, tick, advance, atPump (act at the Nth pump of a
//    handler's loop), and reading: text, check, cell, control. A modal still waiting when
//    the steps run out, or a prompt with no answer, fails the test.
//
// Forms (the picture programs) use ui::Form: add<T>(kind, name, index, twips, ...) for
// named controls and control arrays, on(name, kind, handler) with Event::index, onLoad /
// onResize / onUnload; selecting a list entry, setting a check or a text in code runs its
// Click / Change at once. A text box with style::Multiline is a multi-line text box (lines end
// in CR LF). A ui::PictureBox (ControlKind::PictureBox) has an hDC on a GDI surface of its size:
// draw with the gdi layer, then refresh() (Refresh) shows it; cls() (Cls) clears it to its back
// colour; setAutoRedraw keeps the program's AutoRedraw. setPicture puts a gdi picture under the
// drawings (setAutoSize(true) sizes the box to it); a Button takes a picture the same way.
// A ui::DriveList shows the drives the program gives it (setDrives; setDrive throws
// ui::RuntimeError 68 for an unlisted one); a ui::FolderList holds a folder (setPath throws 76
// for a missing one); both run Change at once. Mouse events (MouseDown/Move/Up, Event::x, y in
// twips relative to the control) reach controls by name and the form through onWindow; a control
// with setDragMode(1) can be dragged, and the drop fires DragDrop on the control or form under
// it (Event::source). The form's onWindow(GotFocus) runs when it takes the focus with no control
// able to. Pointers: Window::setMousePointer, Application::setScreenPointer (11 hourglass).
// Geometry on screen: windowRect() is the frame as the screen draws it and clientSize() what is
// inside; after maximize() (or show() of a maximized window) both are the place the screen
// gives, within its work area, so a layout made right after it fits. Forms draw in the forms
// runtime's default font (ui::kFormsFont), dialogs in their template's.
// Application::setKeyObserver sees every key press and release; Application::sleep pauses.
// Headless: Driver::select (drives too), openFolder, mouse / mouseDown / mouseMove / mouseUp,
// dragDrop, focusWindow, keyDown / keyUp.
#pragma once

#include "ui/application.h"
#include "ui/control.h"
#include "ui/errors.h"
#include "ui/folderlists.h"
#include "ui/grid.h"
#include "ui/input.h"
#include "ui/listview.h"
#include "ui/lists.h"
#include "ui/menu.h"
#include "ui/picturebox.h"
#include "ui/prompts.h"
#include "ui/types.h"
#include "ui/window.h"
