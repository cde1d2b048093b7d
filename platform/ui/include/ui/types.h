// Basic value types of the window model: geometry, identifiers, kinds, styles, events.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/errors.h"

namespace ui {

// Texts in the model are bytes (the programs' texts are 8-bit); a toolkit backend decides how
// to show them.
using Text = std::string;

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    int cx = 0;
    int cy = 0;
    bool operator==(const Size&) const = default;
};

// The nonclient sizes of a window on each side (frame, caption and menu bar), in pixels.
struct Margins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const Margins&) const = default;
};

// A font as a program names it: a face name and a size in points.
struct FontSpec {
    std::string face;
    int points = 8;
    bool operator==(const FontSpec&) const = default;
};

// The forms runtime's default font, which the forms' twips were laid out for.
inline const FontSpec kFormsFont{"MS Sans Serif", 8};

// A rectangle as left, top, width, height.
struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int right() const { return x + w; }
    int bottom() const { return y + h; }
    bool operator==(const Rect&) const = default;
};

// Standard command and prompt result identifiers (the values the programs compare with).
enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
    IDC_STATIC = -1,
};

// System-menu commands.
enum : int {
    SC_SIZE = 0xF000,
    SC_MOVE = 0xF010,
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_RESTORE = 0xF120,
};

// The two flavours of window code: dialogs (numeric IDs, dialog units; changes made by the
// program send no notification) and forms (named controls and control arrays, twips; setting
// a selection, a check or a text in code runs the control's Click or Change at once).
enum class Flavour { Dialog, Forms };

enum class ControlKind {
    Button,
    CheckBox,
    OptionButton,
    Label,
    Edit,
    ComboBox,
    ListBox,
    ListView,
    Grid,
    ProgressBar,
    GroupBox,
    PictureBox,
    DriveList,
    FolderList,
    Timer,
};

const char* kindName(ControlKind kind);

// Style bits of windows and controls (toolkit-neutral; a backend maps what it can show).
namespace style {
// windows
inline constexpr unsigned Caption = 1u << 0;
inline constexpr unsigned SysMenu = 1u << 1;
inline constexpr unsigned MinimizeBox = 1u << 2;
inline constexpr unsigned MaximizeBox = 1u << 3;
inline constexpr unsigned Resizable = 1u << 4;
inline constexpr unsigned ModalFrame = 1u << 5;
inline constexpr unsigned AppWindow = 1u << 6;
// controls
inline constexpr unsigned Disabled = 1u << 8;
inline constexpr unsigned Hidden = 1u << 9;
inline constexpr unsigned Sorted = 1u << 10;
inline constexpr unsigned Notify = 1u << 11;
inline constexpr unsigned MultiSelect = 1u << 12;
inline constexpr unsigned DigitsOnly = 1u << 13;
inline constexpr unsigned ReadOnly = 1u << 14;
inline constexpr unsigned DefaultButton = 1u << 15;
inline constexpr unsigned Multiline = 1u << 16;
inline constexpr unsigned EditLabels = 1u << 17;
inline constexpr unsigned ShowSelAlways = 1u << 18;
inline constexpr unsigned SingleSel = 1u << 19;
inline constexpr unsigned Password = 1u << 20;
}  // namespace style

// Kinds of event a handler can be bound to. Dialog notifications map onto them: BN_CLICKED is
// Click, CBN_SELCHANGE / LBN_SELCHANGE are SelChange, LBN_DBLCLK is DblClick, EN_CHANGE is
// Change, LVN_ITEMCHANGED is ItemChanged; a grid cell edited by the user is CellEdited.
enum class EventKind {
    Click,
    DblClick,
    Change,
    SelChange,
    ItemChanged,
    CellEdited,
    Timer,
    KeyDown,
    MouseDown,
    MouseUp,
    MouseMove,
    DragDrop,
    GotFocus,
};

// Keys the driver and the backends deliver (virtual-key codes, so programs can compare them).
enum Key : int {
    KeyBack = 8,
    KeyTab = 9,
    KeyEnter = 13,
    KeyShift = 16,
    KeyControl = 17,
    KeyAlt = 18,
    KeyEscape = 27,
    KeySpace = 32,
    KeyPageUp = 33,
    KeyPageDown = 34,
    KeyEnd = 35,
    KeyHome = 36,
    KeyLeft = 37,
    KeyUp = 38,
    KeyRight = 39,
    KeyDown = 40,
    KeyInsert = 45,
    KeyDelete = 46,
    // letters and digits are their upper-case ASCII codes; F1 to F12 are 112 to 123
    KeyF1 = 112,
};

// Mouse pointers of windows and of the screen, by the forms runtime's numbers.
namespace pointer {
inline constexpr int Default = 0;
inline constexpr int Arrow = 1;
inline constexpr int Cross = 2;
inline constexpr int IBeam = 3;
inline constexpr int SizeNESW = 6;
inline constexpr int SizeNS = 7;
inline constexpr int SizeNWSE = 8;
inline constexpr int SizeWE = 9;
inline constexpr int UpArrow = 10;
inline constexpr int Hourglass = 11;
inline constexpr int NoDrop = 12;
inline constexpr int ArrowHourglass = 13;
inline constexpr int ArrowQuestion = 14;
inline constexpr int SizeAll = 15;
}  // namespace pointer

class Control;

struct Event {
    EventKind kind = EventKind::Click;
    Control* control = nullptr;  // null for window-level events
    int index = -1;              // control-array index (forms), -1 otherwise
    int x = 0, y = 0;            // mouse or drop position in the window's units, relative to
                                 // the control (the client area for window-level events)
    int button = 0;              // mouse button (1 left, 2 right, 4 middle)
    int shift = 0;               // shift state (1 shift, 2 ctrl, 4 alt)
    int key = 0;                 // key code for KeyDown
    int row = -1, col = -1;      // grid cell, list item
    Control* source = nullptr;   // dragged control for DragDrop
};

using Handler = std::function<void(Event&)>;

// Units: dialog templates in dialog units, forms in twips (15 per pixel).
inline constexpr int kTwipsPerPixel = 15;

struct BaseUnits {
    int cx = 7;   // average character width in pixels
    int cy = 13;  // character height in pixels
};

// Dialog units to pixels, rounding as the dialog manager does.
Rect dialogToPixels(const Rect& du, BaseUnits base);

}  // namespace ui
