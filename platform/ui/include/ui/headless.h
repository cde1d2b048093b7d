// Headless running for tests: a backend with no screen, a virtual clock, scripted prompts and
// the driver, which clicks, types, selects, ticks, advances time and reads any control.
//
// Modal loops in a headless run do not wait: when a modal window has nothing left to do, the
// next scripted step runs (Driver::then). A modal still open when the steps run out fails the
// run (Application::fail) and is ended with IDCANCEL so the test can finish.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ui/application.h"
#include "ui/prompts.h"
#include "ui/window.h"

namespace ui {

class HeadlessBackend : public Backend {
public:
    void idle(Application& app, std::optional<std::int64_t> untilTimer) override;
    void pumped(Application& app, std::int64_t pumpNo) override;
    const TextMetrics& metrics() const override { return metrics_; }
    void windowChanged(Window&, const WindowChange& change) override;

    void addStep(std::function<void()> step) { steps_.push_back(std::move(step)); }
    size_t pendingSteps() const { return steps_.size(); }
    void addPumpHook(std::int64_t atPump, std::function<void()> hook);
    void setEachPump(std::function<void(std::int64_t)> hook) { eachPump_ = std::move(hook); }
    int invalidations() const { return invalidations_; }

private:
    FixedMetrics metrics_;
    std::deque<std::function<void()>> steps_;
    std::vector<std::pair<std::int64_t, std::function<void()>>> pumpHooks_;
    std::function<void(std::int64_t)> eachPump_;
    int invalidations_ = 0;
};

class Driver {
public:
    Driver(Application& app, HeadlessBackend& backend, ScriptedPrompts& prompts);

    Application& app() const { return app_; }
    ScriptedPrompts& prompts() const { return prompts_; }

    // ---- the script ----
    // A step to run the next time a modal loop has nothing to do.
    Driver& then(std::function<void()> step);
    // The same, handing the step the innermost modal window.
    Driver& thenModal(std::function<void(Window&)> step);
    size_t pendingSteps() const { return backend_.pendingSteps(); }
    // Runs a hook at the start of the pump `afterPumps` pumps from now (1: the next pump).
    void atPump(std::int64_t afterPumps, std::function<void()> hook);
    // Runs a hook at the start of every pump with the pump's number.
    void eachPump(std::function<void(std::int64_t)> hook);

    // ---- time ----
    // Moves the virtual clock, firing due timers in order.
    void advance(std::int64_t ms) { app_.advance(ms); }
    // Runs one pass of the loop's queue (as a pump with no filter).
    int pump() { return app_.pump(); }
    // Delivers one tick of a window timer now, as the loop would.
    bool tick(Window& w, int timerId);

    // ---- input ----
    // Each returns false when the target refuses the input (disabled, hidden, read-only); a
    // target that does not exist fails the run.
    bool click(Window& w, int id);
    bool click(Window& w, const std::string& name, int index = -1);
    bool setText(Window& w, int id, const Text& text);
    bool setText(Window& w, const std::string& name, const Text& text, int index = -1);
    bool select(Window& w, int id, int item);
    // A list's item, or a drive list's drive (item: index in its drives()).
    bool select(Window& w, const std::string& name, int item, int index = -1);
    // Selects the item with exactly this text.
    bool selectText(Window& w, int id, const Text& text);
    bool toggle(Window& w, int id, int item);
    bool doubleClick(Window& w, int id, int item);
    bool selectRow(Window& w, int id, int row);
    bool editCell(Window& w, int id, int row, int col, const Text& text);
    bool menu(Window& w, int id);
    bool sysCommand(Window& w, int id);
    // A key pressed and released: the key observer sees it go down, the window takes it
    // (input::key), the observer sees it go up.
    bool key(Window& w, int key, int shift = 0);
    // Holding keys: the observer sees the key go down (and, with a window, the window takes the
    // press); keyUp lets it go.
    void keyDown(int vk) { app_.observeKey(vk, true); }
    bool keyDown(Window& w, int vk, int shift = 0);
    void keyUp(int vk) { app_.observeKey(vk, false); }
    bool close(Window& w);
    bool resize(Window& w, Size client);
    // The user activates the window (input::focusWindow: the form's GotFocus when no control
    // can take the focus).
    bool focusWindow(Window& w);
    // Opens a folder in a folder list (a relative path from its current folder).
    bool openFolder(Window& w, const std::string& name, const Text& path, int index = -1);
    // Mouse events over a control, or over the form with the name "" (x, y in the window's
    // units relative to it; button 1 left, 2 right, 4 middle; shift 1 shift, 2 ctrl, 4 alt).
    bool mouse(Window& w, const std::string& name, EventKind kind, int x, int y, int button = 1, int shift = 0,
               int index = -1);
    bool mouseDown(Window& w, const std::string& name, int x, int y, int button = 1, int shift = 0, int index = -1) {
        return mouse(w, name, EventKind::MouseDown, x, y, button, shift, index);
    }
    bool mouseMove(Window& w, const std::string& name, int x, int y, int button = 0, int shift = 0, int index = -1) {
        return mouse(w, name, EventKind::MouseMove, x, y, button, shift, index);
    }
    bool mouseUp(Window& w, const std::string& name, int x, int y, int button = 1, int shift = 0, int index = -1) {
        return mouse(w, name, EventKind::MouseUp, x, y, button, shift, index);
    }
    // The user drags the control `source` (drag mode 1; refused otherwise) and drops it on the
    // control `target`, or on the form with the target "", at x, y relative to the target.
    bool dragDrop(Window& w, const std::string& target, const std::string& source, int x, int y, int targetIndex = -1,
                  int sourceIndex = -1);

    // ---- reading ----
    Control& control(Window& w, int id) const;
    Control& control(Window& w, const std::string& name, int index = -1) const;
    Text text(Window& w, int id) const { return control(w, id).text(); }
    int check(Window& w, int id) const;
    Text cell(Window& w, int id, int row, int col) const;
    // Innermost modal window (null when none).
    Window* topModal() const { return app_.topModal(); }
    // A created window by its window name or caption (null when none).
    Window* window(const std::string& nameOrCaption) const;

private:
    template <class T> T* as(Window& w, int id) const;

    Application& app_;
    HeadlessBackend& backend_;
    ScriptedPrompts& prompts_;
};

// Everything a headless test needs, wired together.
struct Headless {
    Headless();
    VirtualClock clock;
    HeadlessBackend backend;
    ScriptedPrompts prompts;
    Application app;
    Driver driver;
};

}  // namespace ui
