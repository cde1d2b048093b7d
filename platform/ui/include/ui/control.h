// Controls of the window model: the common base and the simple kinds.
#pragma once

#include <cstdint>
#include <string>

#include "gdi/picture.h"
#include "ui/types.h"

namespace ui {

class Window;

// What changed in a control, so a backend can mirror it.
struct ControlChange {
    enum What {
        Text,
        Geometry,
        Visible,
        Enabled,
        Check,
        Items,      // list content
        Selection,  // list / list view selection
        Cell,       // one grid cell (row, col)
        Structure,  // grid / list view shape: rows, columns, fixed counts, widths
        Progress,
        Tooltip,
        Style,
        Picture,    // a picture box's surface: repaint it
    } what;
    int row = -1;
    int col = -1;
};

// One control of a window. Geometry is in the window's units (pixels for dialogs, twips for
// forms), relative to the control's container (a frame) or to the client area.
class Control {
public:
    Control(Window& window, ControlKind kind, int id, std::string name, int index, unsigned style);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    ControlKind kind() const { return kind_; }
    int id() const { return id_; }
    const std::string& name() const { return name_; }
    int index() const { return index_; }
    Window& window() const { return window_; }

    unsigned style() const { return style_; }
    bool hasStyle(unsigned bits) const { return (style_ & bits) == bits; }
    void modifyStyle(unsigned remove, unsigned add);

    // Window text / caption. For a text box of the forms flavour a change made here runs its
    // Change at once.
    const Text& text() const { return text_; }
    void setText(const Text& text);

    Rect rect() const { return rect_; }
    void move(const Rect& rect);
    // The rectangle in the window's client coordinates (through the containers).
    Rect clientRect() const;
    // The rectangle on the screen.
    Rect screenRect() const;

    bool visible() const { return visible_; }
    void setVisible(bool visible);
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Effective state: a control inside a hidden or disabled frame is hidden or disabled too.
    bool isVisible() const;
    bool isEnabled() const;

    Control* container() const { return container_; }
    void setContainer(Control* frame);

    const Text& tooltip() const { return tooltip_; }
    void setTooltip(const Text& tip);

    void setFocus();
    bool hasFocus() const;
    // Whether the control can hold the focus now: a kind that takes keyboard input (not a
    // label, frame, progress bar or timer), visible and enabled.
    bool canFocus() const;

    // Drag mode of the forms flavour: 0 manual (the default), 1 automatic: the user's press and
    // move past the start distance drags the control, and the drop fires DragDrop on the
    // control or form under the pointer with this control as Event::source.
    int dragMode() const { return dragMode_; }
    void setDragMode(int mode) { dragMode_ = mode == 1 ? 1 : 0; }

    // Tells the backend (and through it the screen) about a change.
    void changed(ControlChange change);

protected:
    // Runs the handler bound to this control for an event the program caused, when the
    // window's flavour says such changes notify (forms); does nothing in the dialog flavour.
    void notifyProgramChange(EventKind kind);
    // Sets the text without any notification (for subclasses keeping text in step).
    void storeText(const Text& text);

private:
    friend class Window;
    Window& window_;
    ControlKind kind_;
    int id_;
    std::string name_;
    int index_;
    unsigned style_;
    Text text_;
    Text tooltip_;
    Rect rect_;
    bool visible_;
    bool enabled_;
    Control* container_ = nullptr;
    int dragMode_ = 0;
};

class Button : public Control {
public:
    using Control::Control;
    bool isDefault() const { return hasStyle(style::DefaultButton); }
    // A picture button shows its picture (with the caption, when it has one); null removes it.
    void setPicture(gdi::PicturePtr picture);
    const gdi::PicturePtr& picture() const { return picture_; }

private:
    gdi::PicturePtr picture_;
};

// Check box (kind CheckBox) or option button (kind OptionButton). An option button set to 1
// clears the other option buttons of its container.
class CheckBox : public Control {
public:
    using Control::Control;
    int check() const { return check_; }
    // 0 clear, 1 checked, 2 indeterminate. In the forms flavour a change runs Click.
    void setCheck(int state);
    // A user click: toggles (check box) or sets (option button); no event here.
    void toggleByUser();

private:
    void apply(int state);
    int check_ = 0;
};

class Label : public Control {
public:
    using Control::Control;
};

class Edit : public Control {
public:
    using Control::Control;
    bool readOnly() const { return hasStyle(style::ReadOnly); }
    void setReadOnly(bool on) { modifyStyle(on ? 0 : style::ReadOnly, on ? style::ReadOnly : 0); }
    // The text a user's typing would leave (digits-only boxes drop other characters).
    Text filterTyped(const Text& typed) const;
    // The user's typing: the text changes, no notification here (the input layer sends it).
    void storeTextByUser(const Text& text) { storeText(text); }
};

class GroupBox : public Control {
public:
    using Control::Control;
};

class ProgressBar : public Control {
public:
    using Control::Control;
    void setRange(int lower, int upper);
    int lower() const { return lower_; }
    int upper() const { return upper_; }
    // Returns the previous position; the position is kept within the range.
    int setPos(int pos);
    int pos() const { return pos_; }

private:
    int lower_ = 0;
    int upper_ = 100;
    int pos_ = 0;
};

// A timer control of the forms flavour: while enabled with an interval above 0 it runs its
// Timer event every interval milliseconds.
class TimerControl : public Control {
public:
    TimerControl(Window& window, ControlKind kind, int id, std::string name, int index, unsigned style);
    ~TimerControl() override;
    int interval() const { return interval_; }
    void setInterval(int ms);
    bool timerEnabled() const { return on_; }
    void setTimerEnabled(bool on);
    // Starts or stops the timer to match interval, enabled state and window (the window calls
    // this when it is created).
    void reschedule();

private:
    int interval_ = 0;
    bool on_ = true;
    std::uint64_t serial_ = 0;
};

}  // namespace ui
