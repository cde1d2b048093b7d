/*
 * Carries out user actions on windows and controls: clicks, typing, selecting, keys, mouse,
 * dragging and closing. The usual path is to check that the target accepts input, move the focus,
 * change the control's state through a method that doesn't notify, and then fire the event, so
 * handlers see the new state. The event kind depends on whether the window is a dialog or a form.
 * The returned bool says whether the action was possible, not whether a handler reacted to it.
 */
#include "ui/input.h"

#include "ui/application.h"
#include "ui/folderlists.h"
#include "ui/window.h"

namespace ui::input {

namespace {
Event eventFor(Control& c, EventKind kind) {
    Event e;
    e.kind = kind;
    e.control = &c;
    // The index tells apart controls that share one name.
    e.index = c.index();
    return e;
}

bool fire(Control& c, EventKind kind) {
    Event e = eventFor(c, kind);
    return c.window().fire(e);
}

// The notification a user's selection sends: SelChange in dialogs, Click in forms.
EventKind selectionEvent(const Control& c) {
    return c.window().flavour() == Flavour::Forms ? EventKind::Click : EventKind::SelChange;
}

bool isList(const Control& c) { return c.kind() == ControlKind::ListBox || c.kind() == ControlKind::ComboBox; }
}  // namespace

bool accepts(const Window& window) {
    return !window.app().quitting() && window.isCreated() && window.isVisible() && window.isEnabled();
}

// A control takes input only if its window does too, so a disabled window blocks all its controls.
bool accepts(const Control& control) {
    return accepts(control.window()) && control.isVisible() && control.isEnabled();
}

bool click(Control& control) {
    if (!accepts(control)) return false;
    Window& w = control.window();
    switch (control.kind()) {
    case ControlKind::Button:
        w.setFocus(&control);
        // A control without a name reports by its id as a command; a named one fires a Click
        // event.
        if (control.name().empty())
            w.command(control.id());
        else
            fire(control, EventKind::Click);
        return true;
    case ControlKind::CheckBox:
    case ControlKind::OptionButton:
        // The state changes before the event, so a Click handler reads the new value. Both kinds
        // share the CheckBox class, which makes the cast valid.
        static_cast<CheckBox&>(control).toggleByUser();
        if (control.name().empty())
            w.command(control.id());
        else
            fire(control, EventKind::Click);
        return true;
    case ControlKind::Edit:
    case ControlKind::ComboBox:
    case ControlKind::ListBox:
    case ControlKind::Grid:
    case ControlKind::ListView:
        w.setFocus(&control);
        fire(control, EventKind::Click);
        return true;
    default:
        fire(control, EventKind::Click);
        return true;
    }
}

bool setText(Edit& edit, const Text& text) {
    if (!accepts(edit) || edit.readOnly()) return false;
    edit.window().setFocus(&edit);
    // What arrives in the box may differ from the text passed in, so the comparison and the
    // storing both use the filtered text.
    Text typed = edit.filterTyped(text);
    // Unchanged text counts as success but fires no Change.
    if (typed == edit.text()) return true;
    edit.storeTextByUser(typed);
    fire(edit, EventKind::Change);
    return true;
}

// An index of -1 clears the selection. The range is checked here because selectByUser uses the
// index unchecked. The event is fired even when the item was already current.
bool select(ListControl& list, int index) {
    if (!accepts(list) || index < -1 || index >= list.count()) return false;
    list.window().setFocus(&list);
    list.selectByUser(index);
    fire(list, selectionEvent(list));
    return true;
}

bool select(DriveList& drive, int index) {
    if (!accepts(drive) || index < 0 || index >= static_cast<int>(drive.drives().size())) return false;
    drive.window().setFocus(&drive);
    // Picking the current drive again succeeds without a Change event, unlike picking a list item
    // again.
    if (index == drive.driveIndex()) return true;
    drive.selectByUser(index);
    fire(drive, EventKind::Change);
    return true;
}

bool openFolder(FolderList& list, const Text& path) {
    if (!accepts(list)) return false;
    // Resolved before the focus moves, so a path that leads to no folder leaves everything as it
    // was. Resolving also allows a relative path to be compared with the current one.
    const Text full = list.resolve(path);
    if (full.empty()) return false;
    list.window().setFocus(&list);
    if (full == list.path()) return true;
    list.openByUser(full);
    fire(list, EventKind::Change);
    return true;
}

bool toggle(ListControl& list, int index) {
    if (!accepts(list) || index < 0 || index >= list.count()) return false;
    // In a list of single selection this selects the item, so a second toggle does not clear it.
    list.toggleByUser(index);
    fire(list, selectionEvent(list));
    return true;
}

bool doubleClick(ListControl& list, int index) {
    // the first click of the two selected the item (and notified) unless it was selected
    if (list.getCurSel() != index || !list.getSel(index)) {
        if (!select(list, index)) return false;
    } else if (!accepts(list)) {
        return false;
    }
    fire(list, EventKind::DblClick);
    return true;
}

bool selectRow(ListView& view, int row) {
    // Row -1 is let through as no row; with no rows at all it is the one value accepted.
    if (!accepts(view) || row < -1 || row >= view.itemCount()) return false;
    view.window().setFocus(&view);
    view.selectByUser(row);
    Event e = eventFor(view, EventKind::ItemChanged);
    e.row = row;
    view.window().fire(e);
    return true;
}

bool editCell(Grid& grid, int row, int col, const Text& text) {
    // cellEditable also rejects positions outside the grid, so setItemText gets a valid cell.
    if (!accepts(grid) || !grid.cellEditable(row, col)) return false;
    grid.window().setFocus(&grid);
    grid.setItemText(row, col, text);
    Event e = eventFor(grid, EventKind::CellEdited);
    e.row = row;
    e.col = col;
    grid.window().fire(e);
    return true;
}

bool menu(Window& window, int id) {
    if (!accepts(window)) return false;
    const MenuItem* item = window.menu().find(id);
    // A disabled item behaves like a missing one, and no command is sent.
    if (!item || !item->enabled) return false;
    window.command(id);
    return true;
}

bool sysCommand(Window& window, int id) {
    if (!accepts(window) || !window.systemMenu().find(id)) return false;
    window.app().invoke([&] { window.onSysCommand(id); });
    return true;
}

// Offers the key in turn to the dialog keys or the form's KeyDown event, then to a focused list,
// and last to the window's onKey. The first one to take it ends the search.
bool key(Window& window, int key, int shift) {
    if (!accepts(window)) return false;
    Control* focus = window.focus();
    if (window.flavour() == Flavour::Dialog) {
        if (key == KeyEnter) {
            // Enter prefers the focused button, then the first visible and enabled default button,
            // and falls back to IDOK when there is neither.
            if (focus && focus->kind() == ControlKind::Button && focus->isEnabled()) return click(*focus);
            for (const auto& c : window.controls())
                if (c->kind() == ControlKind::Button && c->hasStyle(style::DefaultButton) && c->isEnabled() && c->isVisible())
                    return click(*c);
            window.command(IDOK);
            return true;
        }
        if (key == KeyEscape) {
            window.command(IDCANCEL);
            return true;
        }
        if (key == KeySpace && focus && (focus->kind() == ControlKind::Button || focus->kind() == ControlKind::CheckBox ||
                                         focus->kind() == ControlKind::OptionButton))
            return click(*focus);
    } else if (focus && focus->isEnabled()) {
        Event e = eventFor(*focus, EventKind::KeyDown);
        e.key = key;
        e.shift = shift;
        if (focus->window().fire(e) && e.key == 0) return true;  // a handler may swallow the key
    }
    // Checked afresh, because the KeyDown handler may just have disabled or hidden the control.
    if (focus && isList(*focus) && accepts(*focus)) {
        auto& list = static_cast<ListControl&>(*focus);
        int cur = list.getCurSel(), n = list.count();
        int next = cur;
        // a forms list box of single selection takes Left and Right as Up and Down
        const bool sideways = window.flavour() == Flavour::Forms && list.kind() == ControlKind::ListBox && !list.multiSelect();
        if (key == KeyDown || (key == KeyRight && sideways)) next = cur + 1;
        if (key == KeyUp || (key == KeyLeft && sideways)) next = cur - 1;
        if (key == KeyHome) next = 0;
        if (key == KeyEnd) next = n - 1;
        // With 3 items and none selected, Down goes from -1 to 0, while Up gives -2 and is passed
        // on to onKey. Down on the last item gives 3 and is passed on as well, so the selection
        // doesn't wrap.
        if (next != cur && next >= 0 && next < n) return select(list, next);
    }
    window.app().invoke([&] { window.onKey(key, shift); });
    return true;
}

bool close(Window& window) {
    // Visibility is not asked for, so a hidden window can be closed. True means that onClose was
    // requested, not that the window has gone.
    if (window.app().quitting() || !window.isCreated() || !window.isEnabled()) return false;
    window.app().invoke([&] { window.onClose(); });
    return true;
}

bool resize(Window& window, Size client) {
    if (!accepts(window) || !(window.windowStyle() & style::Resizable)) return false;
    window.app().invoke([&] { window.setClientSize(client); });
    return true;
}

bool placed(Window& window, const Rect& outer, const Margins& frame) {
    if (!window.isCreated()) return false;
    // onSize follows only when the window's own placed returns true.
    if (window.placed(outer, frame)) {
        // These codes match the ones setShowState takes: 2 maximised, 1 minimised, 0 otherwise.
        const int type = window.showState() == ShowState::Maximized ? 2 : window.showState() == ShowState::Minimized ? 1 : 0;
        window.app().invoke([&] { window.onSize(type, window.clientSize().cx, window.clientSize().cy); });
    }
    return true;
}

bool setShowState(Window& window, int state) {
    if (!accepts(window)) return false;
    // Any state other than 1 or 2 is taken as normal.
    ShowState s = state == 1 ? ShowState::Minimized : state == 2 ? ShowState::Maximized : ShowState::Normal;
    window.app().invoke([&] { window.setShowState(s); });
    return true;
}

bool mouse(Control& control, EventKind kind, int button, int shift, int x, int y) {
    if (!accepts(control)) return false;
    Event e = eventFor(control, kind);
    e.button = button;
    e.shift = shift;
    e.x = x;
    e.y = y;
    control.window().fire(e);
    return true;
}

// The event names no control, which sets it apart from the overload above.
bool mouse(Window& window, EventKind kind, int button, int shift, int x, int y) {
    if (!accepts(window)) return false;
    Event e;
    e.kind = kind;
    e.button = button;
    e.shift = shift;
    e.x = x;
    e.y = y;
    window.fire(e);
    return true;
}

bool dragDrop(Control& target, Control& source, int x, int y) {
    if (!accepts(target) || !accepts(source)) return false;
    // The event belongs to the target, whose window receives it; the dragged control travels in
    // the source field.
    Event e = eventFor(target, EventKind::DragDrop);
    e.source = &source;
    e.x = x;
    e.y = y;
    target.window().fire(e);
    return true;
}

bool dragDropOnWindow(Window& window, Control& source, int x, int y) {
    if (!accepts(window) || !accepts(source)) return false;
    Event e;
    e.kind = EventKind::DragDrop;
    e.source = &source;
    e.x = x;
    e.y = y;
    window.fire(e);
    return true;
}

bool focusWindow(Window& window) {
    if (!accepts(window)) return false;
    // A focused control that can still hold the focus keeps it; otherwise the first one able to
    // take it does, in the order of the window's control list.
    if (Control* focus = window.focus(); focus && focus->canFocus()) return true;
    for (const auto& c : window.controls())
        if (c->canFocus()) {
            window.setFocus(c.get());
            return true;
        }
    window.setFocus(nullptr);
    // In a form with no control to focus, the window itself gets the GotFocus event.
    if (window.flavour() == Flavour::Forms) {
        Event e;
        e.kind = EventKind::GotFocus;
        window.fire(e);
    }
    return true;
}

}  // namespace ui::input
