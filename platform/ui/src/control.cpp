/*
 * Holds the state of controls and reports changes to the owning window as ControlChange values,
 * which is how the screen side learns of them. Most setters return early when the value is
 * unchanged; otherwise they store first and report second. In the forms flavour, setting an edit's
 * text or a check state in code then also fires the control's event, so the handler runs before
 * the setter returns and already sees the new value. Positions are relative to the container, and
 * visibility and enabling depend on the whole container chain.
 */
#include "ui/control.h"

#include <algorithm>
#include <cctype>

#include "ui/application.h"
#include "ui/window.h"

namespace ui {

Control::Control(Window& window, ControlKind kind, int id, std::string name, int index, unsigned style)
    : window_(window),
      kind_(kind),
      id_(id),
      name_(std::move(name)),
      index_(index),
      style_(style),
      visible_(!(style & style::Hidden)),
      enabled_(!(style & style::Disabled)) {}

Control::~Control() = default;

void Control::changed(ControlChange change) { window_.controlChanged(*this, change); }

void Control::notifyProgramChange(EventKind kind) {
    // Dialogs get no event for changes made by code.
    if (window_.flavour() != Flavour::Forms) return;
    Event e;
    e.kind = kind;
    e.control = this;
    e.index = index_;
    window_.fire(e);
}

void Control::modifyStyle(unsigned remove, unsigned add) {
    // Removal comes first, so a bit in both masks ends up set. The visible and enabled flags were
    // taken from the style at construction and do not follow it here.
    style_ = (style_ & ~remove) | add;
    changed({ControlChange::Style});
}

void Control::storeText(const Text& text) {
    // Unlike setText, this raises no Change event.
    if (text_ == text) return;
    text_ = text;
    changed({ControlChange::Text});
}

void Control::setText(const Text& text) {
    // Also ends the recursion when a Change handler sets the same text again.
    if (text_ == text) return;
    text_ = text;
    changed({ControlChange::Text});
    if (kind_ == ControlKind::Edit) notifyProgramChange(EventKind::Change);
}

void Control::move(const Rect& rect) {
    if (rect_ == rect) return;
    rect_ = rect;
    changed({ControlChange::Geometry});
}

Rect Control::clientRect() const {
    Rect r = rect_;
    // Adds the offsets of the enclosing containers: a control at (10, 20) in a frame at (100, 50)
    // lies at (110, 70) in the client area.
    for (const Control* c = container_; c; c = c->container_) {
        r.x += c->rect_.x;
        r.y += c->rect_.y;
    }
    return r;
}

Rect Control::screenRect() const {
    Rect r = clientRect();
    Point p = window_.clientToScreen(Point{r.x, r.y});
    return Rect{p.x, p.y, r.w, r.h};
}

void Control::setVisible(bool visible) {
    // Compares the control's own flag, not isVisible(), so a setting made inside a hidden
    // container is kept for when that container shows.
    if (visible_ == visible) return;
    visible_ = visible;
    changed({ControlChange::Visible});
}

void Control::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    changed({ControlChange::Enabled});
}

bool Control::isVisible() const {
    for (const Control* c = this; c; c = c->container_)
        if (!c->visible_) return false;
    return true;
}

bool Control::isEnabled() const {
    for (const Control* c = this; c; c = c->container_)
        if (!c->enabled_) return false;
    return true;
}

void Control::setContainer(Control* frame) {
    container_ = frame;
    // The rectangle keeps its numbers but is now measured from the new container, so the place on
    // screen can change.
    changed({ControlChange::Geometry});
}

void Control::setTooltip(const Text& tip) {
    if (tooltip_ == tip) return;
    tooltip_ = tip;
    changed({ControlChange::Tooltip});
}

void Control::setFocus() { window_.setFocus(this); }
bool Control::hasFocus() const { return window_.focus() == this; }

bool Control::canFocus() const {
    switch (kind_) {
    case ControlKind::Label:
    case ControlKind::GroupBox:
    case ControlKind::ProgressBar:
    case ControlKind::Timer: return false;
    default: return isVisible() && isEnabled();
    }
}

// ---- button ----

void Button::setPicture(gdi::PicturePtr picture) {
    if (picture_ == picture) return;
    picture_ = std::move(picture);
    changed({ControlChange::Picture});
}

// ---- check box / option button ----

void CheckBox::apply(int state) {
    check_ = state;
    changed({ControlChange::Check});
    // Option buttons with the same container form a group, and turning one on turns the others
    // off. Clearing one leaves the rest alone, so a group may have none set.
    if (kind() == ControlKind::OptionButton && state == 1) {
        for (const auto& other : window().controls()) {
            if (other.get() == this || other->kind() != ControlKind::OptionButton) continue;
            if (other->container() != container()) continue;
            auto* opt = static_cast<CheckBox*>(other.get());
            if (opt->check_ != 0) {
                // Written directly instead of through setCheck, so the button that loses its mark
                // raises no Click.
                opt->check_ = 0;
                opt->changed({ControlChange::Check});
            }
        }
    }
}

void CheckBox::setCheck(int state) {
    state = std::clamp(state, 0, 2);
    // Setting the state it already has raises no Click.
    if (check_ == state) return;
    apply(state);
    notifyProgramChange(EventKind::Click);
}

void CheckBox::toggleByUser() {
    // A user's click can only turn an option button on. A check box goes from 0 or 2 to 1, and
    // from 1 to 0. No Click is fired here.
    if (kind() == ControlKind::OptionButton)
        apply(1);
    else
        apply(check_ == 1 ? 0 : 1);
}

// ---- edit ----

Text Edit::filterTyped(const Text& typed) const {
    if (!hasStyle(style::DigitsOnly)) return typed;
    Text out;
    // unsigned char matters because isdigit is undefined for negative values. With DigitsOnly,
    // "a1-2" becomes "12".
    for (unsigned char ch : typed)
        if (std::isdigit(ch)) out.push_back(static_cast<char>(ch));
    return out;
}

// ---- progress bar ----

void ProgressBar::setRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    // The bounds may come in reverse order, which clamp does not allow: range (100, 0) still
    // limits the position to 0..100.
    pos_ = std::clamp(pos_, std::min(lower_, upper_), std::max(lower_, upper_));
    changed({ControlChange::Progress});
}

int ProgressBar::setPos(int pos) {
    int old = pos_;
    pos_ = std::clamp(pos, std::min(lower_, upper_), std::max(lower_, upper_));
    if (pos_ != old) changed({ControlChange::Progress});
    return old;
}

// ---- timer control ----

TimerControl::TimerControl(Window& window, ControlKind kind, int id, std::string name, int index, unsigned style)
    : Control(window, kind, id, std::move(name), index, style) {
    on_ = !(style & style::Disabled);
}

TimerControl::~TimerControl() {
    // The application's timer entry holds a raw pointer to this control, so it must go first.
    if (serial_) window().app().stopTimer(serial_);
}

void TimerControl::setInterval(int ms) {
    // Negative values become 0, which leaves the timer stopped.
    interval_ = std::max(0, ms);
    reschedule();
}

void TimerControl::setTimerEnabled(bool on) {
    on_ = on;
    reschedule();
}

void TimerControl::reschedule() {
    Application& app = window().app();
    // The old timer is stopped first, so there is at most one per control, and each call starts a
    // full interval anew.
    if (serial_) app.stopTimer(serial_);
    serial_ = 0;
    // Before the window is created it has no serial to tie a timer to, so the settings are just
    // stored and a later reschedule must start it.
    if (on_ && interval_ > 0 && window().isCreated()) serial_ = app.startTimer(window(), 0, this, interval_);
}

}  // namespace ui
