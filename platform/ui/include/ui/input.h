// User input into the model: what a click, a keystroke or a selection made by the user does.
// The headless driver and the toolkit backends both deliver input through these functions,
// so the rules (disabled and hidden controls take no input, notifications per flavour, the
// exception hook around every handler) are the same on screen and in tests.
// Each returns false when the input is refused (no such target, disabled, hidden, read-only).
#pragma once

#include "ui/types.h"

namespace ui {

class Window;
class Control;
class ListControl;
class ListView;
class Grid;
class Edit;
class DriveList;
class FolderList;

namespace input {

// Whether a control (and its window) takes user input now.
bool accepts(const Control& control);
bool accepts(const Window& window);

// Buttons run their command; check boxes toggle, option buttons set, then Click; other
// controls (labels, picture boxes) run Click.
bool click(Control& control);
// Replaces an edit's text as typing would (digits-only boxes drop other characters); Change.
bool setText(Edit& edit, const Text& text);
// Selects one item: dialog flavour SelChange, forms Click.
bool select(ListControl& list, int index);
// Picks the drive at index of drive.drives(); Change when the drive changes.
bool select(DriveList& drive, int index);
// Opens a folder in the folder list (a relative path from its current folder: "..", a
// sub-folder's name); Change when the path changes. False when it is not an existing folder.
bool openFolder(FolderList& list, const Text& path);
// Multiple selection: flips one item; SelChange / Click.
bool toggle(ListControl& list, int index);
// Selects the item (notifying when it was not selected yet), then DblClick.
bool doubleClick(ListControl& list, int index);
// A click on a list view row: selects it (single selection), ItemChanged.
bool selectRow(ListView& view, int row);
// Edits a grid cell (editing on, not fixed, not read-only); CellEdited.
bool editCell(Grid& grid, int row, int col, const Text& text);
// A menu command (enabled items only).
bool menu(Window& window, int id);
// A system-menu command (items present in the system menu; SC_CLOSE closes).
bool sysCommand(Window& window, int id);
// A key to the window: Enter and Esc as the dialog flavour treats them; arrows on a focused
// list move its selection (in the forms flavour Left and Right too, on a single-selection list
// box); forms get KeyDown. The application's key observer sees none of this: backends report
// presses and releases through Application::observeKey.
bool key(Window& window, int key, int shift = 0);
// The window takes the focus (activated by the user): its focused control keeps it; with none,
// the first control that can hold the focus gets it (GotFocus); when no control can, the form
// itself gets GotFocus.
bool focusWindow(Window& window);
// The close box.
bool close(Window& window);
// The user resized the window's client area (window units).
bool resize(Window& window, Size client);
// The screen moved or resized the window on its own (the user dragging its frame, a window
// manager): its outer rectangle and nonclient margins in pixels (Window::placed); onSize runs
// when the client size changed. False for a window that is not created.
bool placed(Window& window, const Rect& outer, const Margins& frame);
// The user minimised, maximised or restored the window.
bool setShowState(Window& window, int state);
// Mouse events of the forms flavour (MouseDown, MouseMove, MouseUp; position in the window's
// units relative to the control, or to the client area for the window's own events).
bool mouse(Control& control, EventKind kind, int button, int shift, int x, int y);
bool mouse(Window& window, EventKind kind, int button, int shift, int x, int y);
// A dragged control dropped on a control or on the form: DragDrop with Event::source and the
// drop point relative to the target. Refused when the source is not a visible, enabled control
// of a created window.
bool dragDrop(Control& target, Control& source, int x, int y);
bool dragDropOnWindow(Window& window, Control& source, int x, int y);

}  // namespace input
}  // namespace ui
