/*
 * Names control kinds in words and converts dialog units to pixels, rounding each coordinate on
 * its own.
 */
#include "ui/types.h"

namespace ui {

const char* kindName(ControlKind kind) {
    switch (kind) {
    case ControlKind::Button: return "button";
    case ControlKind::CheckBox: return "check box";
    case ControlKind::OptionButton: return "option button";
    case ControlKind::Label: return "label";
    case ControlKind::Edit: return "edit";
    case ControlKind::ComboBox: return "combo box";
    case ControlKind::ListBox: return "list box";
    case ControlKind::ListView: return "list view";
    case ControlKind::Grid: return "grid";
    case ControlKind::ProgressBar: return "progress bar";
    case ControlKind::GroupBox: return "group box";
    case ControlKind::PictureBox: return "picture box";
    case ControlKind::DriveList: return "drive list";
    case ControlKind::FolderList: return "folder list";
    case ControlKind::Timer: return "timer";
    }
    return "control";
}

namespace {
// a * b / c rounded to the nearest, halves away from zero.
int mulDiv(int a, int b, int c) {
    // Widened before multiplying, so the product cannot overflow int.
    long long p = static_cast<long long>(a) * b;
    // Half the divisor turns truncation into rounding: 28 / 8 becomes (28 + 4) / 8 = 4. Negative
    // products are negated first, since division truncates towards zero, so -28 gives -4.
    long long half = c / 2;
    return static_cast<int>(p >= 0 ? (p + half) / c : -((-p + half) / c));
}
}  // namespace

Rect dialogToPixels(const Rect& du, BaseUnits base) {
    // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base
    // height. With a base of 8 by 16, 50 by 14 units become 100 by 28 pixels.
    return Rect{mulDiv(du.x, base.cx, 4), mulDiv(du.y, base.cy, 8), mulDiv(du.w, base.cx, 4), mulDiv(du.h, base.cy, 8)};
}

}  // namespace ui
