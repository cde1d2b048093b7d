/*
 * Runs an application from a script instead of from a person at a screen. The driver queues steps
 * in the backend, and each call to idle, made when the application has nothing left to do, takes
 * one step and runs it. Steps then use the driver's action methods, which look up a control and
 * pass the action to the functions in ui::input, so the same checks and events apply as for user
 * input. Pump hooks are a second way in, tied to a pump number rather than to idleness. A script
 * that runs dry is reported as a failure, and the wait is ended.
 */
#include "ui/headless.h"

#include "ui/folderlists.h"
#include "ui/input.h"

namespace ui {

// ---- backend ----

void HeadlessBackend::idle(Application& app, std::optional<std::int64_t>) {
    if (!steps_.empty()) {
        // The step leaves the queue before it runs, so if it adds steps or leads back into idle,
        // the next one is already in front.
        std::function<void()> step = std::move(steps_.front());
        steps_.pop_front();
        step();
        return;
    }
    Window* top = app.topModal();
    std::string what = top ? "modal window \"" + top->caption() + "\" (" + top->windowName() + ")" : "the main loop";
    app.fail(what + " is waiting for input and the script has no step left");
    // With no steps left nothing would end the wait, so the modal window is cancelled, or the
    // application quits with code 1 when none is open.
    if (top)
        top->endModal(IDCANCEL);
    else
        app.quit(1);
}

void HeadlessBackend::pumped(Application&, std::int64_t pumpNo) {
    if (eachPump_) eachPump_(pumpNo);
    // Indexing is used because a hook may add hooks while the loop runs, which could invalidate
    // iterators. With hooks for pumps 5, 7 and 5 at pump 5, the first is removed and i stays 0, 7
    // is passed over, and the last one runs at i = 1.
    for (size_t i = 0; i < pumpHooks_.size();) {
        // The number must match exactly, so a hook added for a pump already past doesn't run.
        if (pumpHooks_[i].first == pumpNo) {
            std::function<void()> hook = std::move(pumpHooks_[i].second);
            // Erased before the call, so a hook runs once even if it causes further pumps.
            pumpHooks_.erase(pumpHooks_.begin() + static_cast<std::ptrdiff_t>(i));
            hook();
        } else {
            ++i;
        }
    }
}

void HeadlessBackend::addPumpHook(std::int64_t atPump, std::function<void()> hook) {
    pumpHooks_.emplace_back(atPump, std::move(hook));
}

void HeadlessBackend::windowChanged(Window&, const WindowChange& change) {
    if (change.what == WindowChange::Invalidate) ++invalidations_;
}

// ---- driver ----

Driver::Driver(Application& app, HeadlessBackend& backend, ScriptedPrompts& prompts)
    : app_(app), backend_(backend), prompts_(prompts) {}

// The step is just queued here; returning the driver lets calls be chained.
Driver& Driver::then(std::function<void()> step) {
    backend_.addStep(std::move(step));
    return *this;
}

Driver& Driver::thenModal(std::function<void(Window&)> step) {
    // The modal window is looked up when the step runs, since it need not be open when the step is
    // queued. The lambda holds this, so the driver must outlive the queued step.
    return then([this, step = std::move(step)] {
        Window* top = app_.topModal();
        if (!top) {
            app_.fail("a step for a modal window ran with no modal window open");
            return;
        }
        step(*top);
    });
}

void Driver::atPump(std::int64_t afterPumps, std::function<void()> hook) {
    // The backend compares absolute pump numbers: at pump count 10, a request for 3 pumps later is
    // stored as 13.
    backend_.addPumpHook(app_.pumpCount() + afterPumps, std::move(hook));
}

void Driver::eachPump(std::function<void(std::int64_t)> hook) { backend_.setEachPump(std::move(hook)); }

// Throws when nothing is found, so callers can use the reference without a check. The lookups
// through as report to the application and return null instead.
Control& Driver::control(Window& w, int id) const {
    Control* c = w.find(id);
    if (!c) throw ControlLookupError("no control " + std::to_string(id) + " in " + w.windowName());
    return *c;
}

Control& Driver::control(Window& w, const std::string& name, int index) const {
    Control* c = w.find(name, index);
    if (!c) throw ControlLookupError("no control " + name + " in " + w.windowName());
    return *c;
}

template <class T> T* Driver::as(Window& w, int id) const {
    Control* c = w.find(id);
    // Casting a null pointer gives null, so a missing control and one of the wrong type end in the
    // same report.
    T* t = dynamic_cast<T*>(c);
    if (!t) app_.fail("window " + w.windowName() + " has no control " + std::to_string(id) + " of the kind asked for");
    return t;
}

bool Driver::click(Window& w, int id) {
    Control* c = as<Control>(w, id);
    return c && input::click(*c);
}

// An unknown name throws here, while the overload taking an id records a failure and returns
// false.
bool Driver::click(Window& w, const std::string& name, int index) { return input::click(control(w, name, index)); }

bool Driver::setText(Window& w, int id, const Text& text) {
    Edit* e = as<Edit>(w, id);
    return e && input::setText(*e, text);
}

bool Driver::setText(Window& w, const std::string& name, const Text& text, int index) {
    auto* e = dynamic_cast<Edit*>(&control(w, name, index));
    if (!e) app_.fail(name + " is not a text box");
    return e && input::setText(*e, text);
}

bool Driver::select(Window& w, int id, int item) {
    ListControl* l = as<ListControl>(w, id);
    return l && input::select(*l, item);
}

bool Driver::select(Window& w, const std::string& name, int item, int index) {
    // Drive lists have an input function of their own, so they are tried before the general list.
    if (auto* d = dynamic_cast<DriveList*>(&control(w, name, index))) return input::select(*d, item);
    auto* l = dynamic_cast<ListControl*>(&control(w, name, index));
    if (!l) app_.fail(name + " is not a list");
    return l && input::select(*l, item);
}

bool Driver::selectText(Window& w, int id, const Text& text) {
    ListControl* l = as<ListControl>(w, id);
    if (!l) return false;
    // The first item whose whole text matches is taken; later duplicates are not reached.
    for (int i = 0; i < l->count(); ++i)
        if (l->getText(i) == text) return input::select(*l, i);
    app_.fail("list " + std::to_string(id) + " has no item \"" + text + "\"");
    return false;
}

bool Driver::toggle(Window& w, int id, int item) {
    ListControl* l = as<ListControl>(w, id);
    return l && input::toggle(*l, item);
}

bool Driver::doubleClick(Window& w, int id, int item) {
    ListControl* l = as<ListControl>(w, id);
    return l && input::doubleClick(*l, item);
}

bool Driver::selectRow(Window& w, int id, int row) {
    ListView* v = as<ListView>(w, id);
    return v && input::selectRow(*v, row);
}

bool Driver::editCell(Window& w, int id, int row, int col, const Text& text) {
    Grid* g = as<Grid>(w, id);
    return g && input::editCell(*g, row, col, text);
}

bool Driver::tick(Window& w, int timerId) {
    // Unlike the input functions, this asks neither for a visible nor for an enabled window, so
    // timers also tick in hidden or disabled ones.
    if (!w.isCreated() || app_.quitting()) return false;
    app_.invoke([&] { w.onTimer(timerId); });
    return true;
}

bool Driver::menu(Window& w, int id) { return input::menu(w, id); }
bool Driver::sysCommand(Window& w, int id) { return input::sysCommand(w, id); }
bool Driver::key(Window& w, int key, int shift) {
    // The key is reported as down before it is handled and as up afterwards, so code that runs in
    // between can see it held.
    app_.observeKey(key, true);
    bool taken = input::key(w, key, shift);
    app_.observeKey(key, false);
    return taken;
}

// No release is reported, so the key counts as held after the call.
bool Driver::keyDown(Window& w, int vk, int shift) {
    app_.observeKey(vk, true);
    return input::key(w, vk, shift);
}

bool Driver::focusWindow(Window& w) { return input::focusWindow(w); }

bool Driver::openFolder(Window& w, const std::string& name, const Text& path, int index) {
    auto* f = dynamic_cast<FolderList*>(&control(w, name, index));
    if (!f) app_.fail(name + " is not a folder list");
    return f && input::openFolder(*f, path);
}

bool Driver::mouse(Window& w, const std::string& name, EventKind kind, int x, int y, int button, int shift, int index) {
    // An empty name aims the event at the window itself.
    if (name.empty()) return input::mouse(w, kind, button, shift, x, y);
    return input::mouse(control(w, name, index), kind, button, shift, x, y);
}

bool Driver::dragDrop(Window& w, const std::string& target, const std::string& source, int x, int y, int targetIndex,
                      int sourceIndex) {
    Control& dragged = control(w, source, sourceIndex);
    // Just controls with drag mode 1 can be dragged; for others no drop event is sent.
    if (dragged.dragMode() != 1) return false;
    if (target.empty()) return input::dragDropOnWindow(w, dragged, x, y);
    return input::dragDrop(control(w, target, targetIndex), dragged, x, y);
}
bool Driver::close(Window& w) { return input::close(w); }
bool Driver::resize(Window& w, Size client) { return input::resize(w, client); }

// A missing control throws, while one that is not a check box reads as 0.
int Driver::check(Window& w, int id) const {
    auto* c = dynamic_cast<CheckBox*>(&control(w, id));
    return c ? c->check() : 0;
}

Text Driver::cell(Window& w, int id, int row, int col) const {
    auto* g = dynamic_cast<Grid*>(&control(w, id));
    return g ? g->itemText(row, col) : Text{};
}

Window* Driver::window(const std::string& nameOrCaption) const {
    // The first window matching by either name or caption wins, so a caption shared by two windows
    // finds the earlier one.
    for (Window* w : app_.windows())
        if (w->windowName() == nameOrCaption || w->caption() == nameOrCaption) return w;
    return nullptr;
}

// The driver gets the same backend and prompts as the application, so the steps it queues are the
// ones that backend hands out.
Headless::Headless() : app(backend, clock, prompts), driver(app, backend, prompts) {}

}  // namespace ui
