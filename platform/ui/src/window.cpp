/*
 * Holds a window's state, controls and event handlers, and tells the application's backend about
 * changes while the window is created. Setters store the new value first and then call changed(),
 * which is silent before creation. Events go the other way, through fire() and command(), which
 * pick the latest matching binding and run it inside app_.invoke(). create(), destroy() and
 * modalLoop() govern the lifetime. A dialog rebuilds its controls from its template at each
 * creation, while a form gets its caption and size once and has load and unload hooks.
 */
#include "ui/window.h"

#include <algorithm>
#include <utility>

#include "ui/application.h"
#include "ui/folderlists.h"
#include "ui/picturebox.h"

namespace ui {

Window::Window(Application& app, Flavour flavour, Window* parent)
    : app_(app), flavour_(flavour), parent_(parent), sysMenu_(Menu::standardSystemMenu()) {}

Window::~Window() {
    // The derived parts of the object are gone by now, so onDestroy() is not called here. Whoever
    // needs that hook has to call destroy() earlier.
    if (isCreated()) {
        app_.stopTimers(*this);
        app_.backend().windowDestroyed(*this);
        app_.unregisterWindow(*this);
        serial_ = 0;
    }
}

void Window::changed(WindowChange change) {
    if (isCreated()) app_.backend().windowChanged(*this, change);
}

void Window::changedMaybeResized(WindowChange change) {
    // The backend may call placed() while it handles the change and so alter client_. Comparing
    // the size before and after shows whether onSize() is due.
    const Size before = client_;
    changed(change);
    if (isCreated() && !(client_ == before)) onSize(showState_ == ShowState::Maximized ? 2 : 0, client_.cx, client_.cy);
}

void Window::controlChanged(Control& control, const ControlChange& change) {
    if (isCreated()) app_.backend().controlChanged(control, change);
}

void Window::setCaption(const Text& caption) {
    if (caption_ == caption) return;
    caption_ = caption;
    changed({WindowChange::Caption});
}

Margins Window::frameMargins() const {
    // A frame reported through placed() takes precedence; the sum below is an estimate from the
    // metrics until then.
    if (frame_) return *frame_;
    const TextMetrics& m = app_.metrics();
    const int side = m.frameWidth();
    const int top = side + ((style_ & style::Caption) ? m.captionHeight() : 0) + (menu_.empty() ? 0 : m.menuHeight());
    return Margins{side, top, side, side};
}

Rect Window::windowRect() const {
    const Margins f = frameMargins();
    const int upp = unitsPerPixel();
    // client_ and origin_ are in window units but margins are in pixels, hence the factor. At 15
    // units per pixel, a client 3000 wide with side margins of 4 gives 3000 + 8 * 15 = 3120.
    return Rect{origin_.x - f.left * upp, origin_.y - f.top * upp, client_.cx + (f.left + f.right) * upp,
                client_.cy + (f.top + f.bottom) * upp};
}

void Window::setClientSize(Size size) {
    size.cx = std::max(0, size.cx);
    size.cy = std::max(0, size.cy);
    if (client_ == size) return;
    client_ = size;
    changed({WindowChange::Geometry});
    // onSize() comes after the backend has heard of the change, and reads client_ afresh in case
    // that altered it.
    if (isCreated()) onSize(static_cast<int>(showState_ == ShowState::Maximized ? 2 : 0), client_.cx, client_.cy);
}

namespace {

// The client area's origin and size inside a window's outer rectangle (window units) whose frame
// is `f` (pixels, `upp` units each).
std::pair<Point, Size> clientInside(const Rect& outer, const Margins& f, int upp) {
    // The reverse of windowRect(), except that a size smaller than the frame stops at 0.
    return {Point{outer.x + f.left * upp, outer.y + f.top * upp},
            Size{std::max(0, outer.w - (f.left + f.right) * upp), std::max(0, outer.h - (f.top + f.bottom) * upp)}};
}

}  // namespace

void Window::setWindowRect(const Rect& outer) {
    const auto [origin, size] = clientInside(outer, frameMargins(), unitsPerPixel());
    bool moved = !(origin == origin_);
    // Stored before setClientSize(), so that its one Geometry change covers both move and resize.
    origin_ = origin;
    // setClientSize() returns early on an equal size, so a pure move has to be reported here.
    if (size == client_) {
        if (moved) changedMaybeResized({WindowChange::Geometry});
        return;
    }
    setClientSize(size);
}

// Takes a position in pixels with the actual frame, and only stores it: neither changed() nor
// onSize() is called. True tells the caller that the client size is now different.
bool Window::placed(const Rect& outer, const Margins& frame) {
    const int upp = unitsPerPixel();
    frame_ = frame;
    const auto [origin, size] = clientInside(Rect{outer.x * upp, outer.y * upp, outer.w * upp, outer.h * upp}, frame, upp);
    origin_ = origin;
    if (size == client_) return false;
    client_ = size;
    return true;
}

void Window::show(bool visible) {
    // Creation comes first so that the Visible change reaches the backend. Hiding a window that
    // was not created does not create it.
    if (visible && !isCreated()) create();
    if (visible_ == visible) return;
    visible_ = visible;
    changedMaybeResized({WindowChange::Visible});
}

void Window::setShowState(ShowState state) {
    if (showState_ == state) return;
    showState_ = state;
    changed({WindowChange::ShowState});
    // The first argument is 1 for minimized, 2 for maximized and 0 otherwise. The call is made
    // even if client_ kept its size.
    if (isCreated()) onSize(state == ShowState::Minimized ? 1 : state == ShowState::Maximized ? 2 : 0, client_.cx, client_.cy);
}

void Window::enable(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    changed({WindowChange::Enabled});
}

void Window::invalidate() { changed({WindowChange::Invalidate}); }

void Window::setMousePointer(int pointer) {
    if (pointer_ == pointer) return;
    pointer_ = pointer;
    changed({WindowChange::Pointer});
}

// Finds unnamed controls only; a named control with the same id is passed over and has to be
// looked up by name.
Control* Window::find(int id) const {
    for (const auto& c : controls_)
        if (c->id() == id && c->name().empty()) return c.get();
    return nullptr;
}

// The index must match as well, since the members of a control array share one name. Case is
// ignored.
Control* Window::find(const std::string& name, int index) const {
    for (const auto& c : controls_)
        if (c->index() == index && !c->name().empty() && compareNoCase(c->name(), name) == 0) return c.get();
    return nullptr;
}

std::unique_ptr<Control> Window::makeControl(ControlKind kind, int id, const std::string& name, int index, unsigned style) {
    switch (kind) {
    case ControlKind::Button: return std::make_unique<Button>(*this, kind, id, name, index, style);
    case ControlKind::CheckBox:
    case ControlKind::OptionButton: return std::make_unique<CheckBox>(*this, kind, id, name, index, style);
    case ControlKind::Label: return std::make_unique<Label>(*this, kind, id, name, index, style);
    case ControlKind::Edit: return std::make_unique<Edit>(*this, kind, id, name, index, style);
    case ControlKind::ComboBox: return std::make_unique<ComboBox>(*this, kind, id, name, index, style);
    case ControlKind::ListBox: return std::make_unique<ListBox>(*this, kind, id, name, index, style);
    case ControlKind::ListView: return std::make_unique<ListView>(*this, kind, id, name, index, style);
    case ControlKind::Grid: return std::make_unique<Grid>(*this, kind, id, name, index, style);
    case ControlKind::ProgressBar: return std::make_unique<ProgressBar>(*this, kind, id, name, index, style);
    case ControlKind::GroupBox: return std::make_unique<GroupBox>(*this, kind, id, name, index, style);
    case ControlKind::Timer: return std::make_unique<TimerControl>(*this, kind, id, name, index, style);
    case ControlKind::PictureBox: return std::make_unique<PictureBox>(*this, kind, id, name, index, style);
    case ControlKind::DriveList: return std::make_unique<DriveList>(*this, kind, id, name, index, style);
    case ControlKind::FolderList: return std::make_unique<FolderList>(*this, kind, id, name, index, style);
    }
    return std::make_unique<Control>(*this, kind, id, name, index, style);
}

Control& Window::addControl(ControlKind kind, int id, const std::string& name, int index, const Rect& rect,
                            const Text& text, unsigned style, Control* container) {
    controls_.push_back(makeControl(kind, id, name, index, style));
    // The reference is to the control itself, not to its slot, so it stays valid while controls_
    // grows and until removeAllControls().
    Control& c = *controls_.back();
    c.rect_ = rect;
    c.text_ = text;
    c.container_ = container;
    // Before creation there is nobody to tell; create() later presents the whole window and starts
    // its timers.
    if (isCreated()) {
        app_.backend().controlAdded(c);
        if (kind == ControlKind::Timer) static_cast<TimerControl&>(c).reschedule();
    }
    return c;
}

void Window::removeAllControls() {
    // Cleared first, or it would point at a deleted control.
    focus_ = nullptr;
    controls_.clear();
}

// ---- handlers ----

void Window::on(int id, EventKind kind, Handler handler) { bindings_.push_back(Binding{false, id, {}, kind, std::move(handler)}); }

void Window::on(int id, EventKind kind, std::function<void()> handler) {
    on(id, kind, Handler([h = std::move(handler)](Event&) { h(); }));
}

void Window::on(const std::string& name, EventKind kind, Handler handler) {
    bindings_.push_back(Binding{false, 0, name, kind, std::move(handler)});
}

void Window::on(const std::string& name, EventKind kind, std::function<void()> handler) {
    on(name, kind, Handler([h = std::move(handler)](Event&) { h(); }));
}

void Window::onWindow(EventKind kind, Handler handler) { bindings_.push_back(Binding{true, 0, {}, kind, std::move(handler)}); }

// The latest binding of an event wins, so binding again replaces a handler.
const Window::Binding* Window::binding(const Control* control, EventKind kind) const {
    // Searched from the newest binding back. A named control matches by name only and an unnamed
    // one by id only. The index is not compared, so one handler serves all members of a control
    // array.
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
        const Binding& b = *it;
        if (b.kind != kind) continue;
        if (!control) {
            if (b.window) return &b;
            continue;
        }
        if (b.window) continue;
        if (!control->name().empty()) {
            if (!b.name.empty() && compareNoCase(b.name, control->name()) == 0) return &b;
        } else if (b.name.empty() && b.id == control->id()) {
            return &b;
        }
    }
    return nullptr;
}

bool Window::hasHandler(const Control& control, EventKind kind) const { return binding(&control, kind) != nullptr; }

bool Window::fire(Event& event) {
    const Binding* b = binding(event.control, event.kind);
    if (!b) return false;
    Handler handler = b->handler;  // the binding list may change while the handler runs
    app_.invoke([&] { handler(event); });
    return true;
}

// Runs a command by its id, whichever control or menu item it came from. The search covers Click
// bindings made by id, not those made by name.
bool Window::command(int id) {
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
        const Binding& b = *it;
        if (b.window || b.kind != EventKind::Click || !b.name.empty() || b.id != id) continue;
        Event e;
        e.kind = EventKind::Click;
        // Null when no unnamed control has this id, as with a command that exists only in a menu,
        // so handlers must allow for that.
        e.control = find(id);
        Handler handler = b.handler;
        app_.invoke([&] { handler(e); });
        return true;
    }
    // Reached only without a binding, so a handler bound to IDOK or IDCANCEL replaces the default
    // that ends the dialog.
    if (id == IDOK) {
        app_.invoke([this] { onOK(); });
        return true;
    }
    if (id == IDCANCEL) {
        app_.invoke([this] { onCancel(); });
        return true;
    }
    return false;
}

// ---- menus, timers, focus ----

void Window::setMenu(Menu menu) {
    menu_ = std::move(menu);
    changed({WindowChange::Menu});
}

void Window::menuChanged() { changed({WindowChange::Menu}); }

void Window::setTimer(int id, int ms) {
    if (!isCreated()) return;
    // Stopping the old timer makes a second call with the same id a restart with the new interval.
    app_.stopTimer(*this, id);
    app_.startTimer(*this, id, nullptr, ms);
}

void Window::killTimer(int id) { app_.stopTimer(*this, id); }

void Window::setFocus(Control* control) {
    if (focus_ == control) return;
    // Stored before the event is fired, so the handler sees the new focus, and setting the same
    // control again from inside it returns at once.
    focus_ = control;
    changed({WindowChange::Focus});
    // Only windows of the Forms flavour raise GotFocus; in a dialog the focus moves without an
    // event.
    if (control && flavour_ == Flavour::Forms) {
        Event e;
        e.kind = EventKind::GotFocus;
        e.control = control;
        e.index = control->index();
        fire(e);
    }
}

// ---- lifecycle and modal loops ----

void Window::create() {
    if (isCreated()) return;
    ended_ = false;
    // Runs before registration, while the window does not count as created. Controls added here
    // are therefore not announced one by one; windowCreated() covers them all.
    onCreate();
    serial_ = app_.registerWindow(*this);
    app_.backend().windowCreated(*this);
    // Timer controls added before this point were not started by addControl(), so they are started
    // now.
    for (const auto& c : controls_)
        if (c->kind() == ControlKind::Timer) static_cast<TimerControl*>(c.get())->reschedule();
}

void Window::destroy() {
    if (!isCreated()) return;
    // The hook runs while window, timers and controls are still in place. Timers stop before the
    // backend drops the window, so that none is left running for it.
    app_.invoke([this] { onDestroy(); });
    app_.stopTimers(*this);
    visible_ = false;
    app_.backend().windowDestroyed(*this);
    app_.unregisterWindow(*this);
    serial_ = 0;
}

namespace {
// Makes a window the innermost modal one with its owner disabled, for the scope.
class ModalScope {
public:
    explicit ModalScope(Window& w) : w_(w), owner_(w.parent()) {
        w_.app().pushModal(w_);
        if (owner_) {
            // Remembered so that an owner that was already disabled, for instance by another modal
            // window, stays so afterwards.
            ownerWasEnabled_ = owner_->isEnabled();
            owner_->enable(false);
        }
    }
    ~ModalScope() {
        if (owner_ && ownerWasEnabled_) owner_->enable(true);
        w_.app().popModal(w_);
    }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    Window& w_;
    Window* owner_;
    bool ownerWasEnabled_ = false;
};
}  // namespace

// Runs the window modally and returns the result passed to endModal(), or 0 if none was. init runs
// once the window exists but before it is shown.
int Window::modalLoop(const std::function<void()>& init) {
    // Without a parent, the active window becomes the owner and will be disabled. The window
    // itself is ruled out, as it would disable itself. The choice stays in parent_ for later runs.
    if (!parent_) {
        Window* active = app_.activeWindow();
        if (active != this) parent_ = active;
    }
    if (!isCreated()) create();
    modal_ = true;
    // Reset before init runs, so that an endModal() called from init still counts.
    ended_ = false;
    result_ = 0;
    // Clears modal_ on each way out, exceptions included. It is declared before the scope below,
    // so the owner is enabled again first.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{modal_};
    ModalScope scope(*this);
    if (init) app_.invoke(init);
    // init may have ended the dialog, destroyed it or quit the application. In that case the
    // window is not shown and result_ is returned straight away.
    if (!ended_ && !app_.quitting() && isCreated()) {
        show();
        app_.runLoop(*this);
    }
    return result_;
}

int Window::runModal() { return modalLoop({}); }

// Only notes the result and the wish to end; the window is not destroyed here. For a dialog,
// doModal() does that.
void Window::endModal(int result) {
    result_ = result;
    ended_ = true;
}

void Window::onOK() { endModal(IDOK); }
void Window::onCancel() { endModal(IDCANCEL); }
// Closing counts as Cancel: a Click handler bound to IDCANCEL gets it first, otherwise onCancel()
// ends the dialog.
void Window::onClose() { command(IDCANCEL); }
void Window::onTimer(int) {}
void Window::onSize(int, int, int) {}

void Window::onSysCommand(int id) {
    switch (id) {
    case SC_CLOSE: onClose(); break;
    case SC_MINIMIZE: setShowState(ShowState::Minimized); break;
    case SC_MAXIMIZE: setShowState(ShowState::Maximized); break;
    case SC_RESTORE: setShowState(ShowState::Normal); break;
    // The remaining entries of the system menu, such as SC_MOVE and SC_SIZE, have no effect here.
    default: break;
    }
}

bool Window::onKey(int key, int shift) {
    Event e;
    e.kind = EventKind::KeyDown;
    e.key = key;
    e.shift = shift;
    // The event names no control, so this looks for a KeyDown handler of the window. The result
    // says whether there was one, not what it did with the key.
    return fire(e);
}

// ---- dialogs ----

Dialog::Dialog(Application& app, DialogTemplate tmpl, Window* parent)
    : Window(app, Flavour::Dialog, parent), tmpl_(std::move(tmpl)) {
    setCaption(tmpl_.caption);
    setWindowStyle(tmpl_.style);
    setWindowName("dialog " + std::to_string(tmpl_.id));
    if (!tmpl_.menu.empty()) setMenu(tmpl_.menu);
}

BaseUnits Dialog::baseUnits() const { return app().metrics().baseUnits(tmpl_.fontName, tmpl_.fontSize); }

Rect Dialog::mapDialogRect(const Rect& du) const { return dialogToPixels(du, baseUnits()); }

void Dialog::onCreate() {
    // Each creation starts afresh, so pointers to controls from an earlier opening are invalid
    // after this.
    removeAllControls();
    Rect size = mapDialogRect(Rect{0, 0, tmpl_.cx, tmpl_.cy});
    Point at{60, 60};
    // With a parent, the dialog opens 30 units right of and below the parent's client origin.
    if (parent()) at = Point{parent()->clientOrigin().x + 30, parent()->clientOrigin().y + 30};
    // This call settles only the position. The template gives the size of the client area, not of
    // the outer window, so setClientSize() sets that next.
    setWindowRect(Rect{at.x, at.y, 0, 0});
    setClientSize(Size{size.w, size.h});
    // Controls from a template have no name and index -1, so they are found and bound by id.
    for (const auto& t : tmpl_.controls) addControl(t.kind, t.id, {}, -1, mapDialogRect(t.du), t.text, t.style);
    // The focus goes to the first control that is enabled and visible and is not a label or group
    // box.
    for (const auto& c : controls())
        if (c->kind() != ControlKind::Label && c->kind() != ControlKind::GroupBox && c->isEnabled() && c->isVisible()) {
            setFocus(c.get());
            break;
        }
}

int Dialog::doModal() {
    struct Destroy {
        Dialog& d;
        // Runs after the result has been worked out, and also when an exception leaves the loop.
        ~Destroy() { d.destroy(); }
    } destroyAtEnd{*this};
    // Passed as init, so the controls already exist when onInitDialog() runs.
    return modalLoop([this] { onInitDialog(); });
}

void Dialog::createModeless() {
    if (isCreated()) return;
    create();
    app().invoke([this] { onInitDialog(); });
    // onInitDialog() may have destroyed the dialog; show() would then create it again.
    if (isCreated()) show();
}

// ---- forms ----

Form::Form(Application& app, Text caption, Size clientTwips) : Window(app, Flavour::Forms) {
    setCaption(caption);
    setWindowStyle(style::Caption | style::SysMenu | style::MinimizeBox | style::MaximizeBox | style::Resizable);
    setWindowName("form " + caption);
    // Must follow setWindowStyle(), because the frame's height depends on the caption style. The
    // outer corner lands at 0, 0 and the client origin lies inside it by the margins.
    setWindowRect(Rect{0, 0, 0, 0});
    setClientSize(clientTwips);
}

std::vector<int> Form::arrayIndexes(const std::string& name) const {
    std::vector<int> out;
    // Controls with a negative index are not array members. Indexes come out sorted whatever the
    // order of adding: 2, 0, 1 gives 0, 1, 2.
    for (const auto& c : controls())
        if (c->index() >= 0 && compareNoCase(c->name(), name) == 0) out.push_back(c->index());
    std::sort(out.begin(), out.end());
    return out;
}

void Form::load() {
    if (isCreated()) return;
    create();
    // The hook finds the window created but not yet shown, unless it was marked visible before;
    // load() itself does not show it.
    app().invoke([this] { onLoad(); });
}

void Form::unload() {
    if (!isCreated()) return;
    // Runs while the window still exists; destroy() then calls onDestroy() as well.
    app().invoke([this] { onUnload(); });
    destroy();
}

void Form::onSize(int, int, int) { onResize(); }

}  // namespace ui
