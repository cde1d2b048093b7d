// The application: event loop, message queue, timers on a clock, modal loops, the exception
// hook and the services (backend, prompts) a window program runs on.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/types.h"

namespace ui {

class Application;
class Window;
class Control;
class Prompts;
struct ControlChange;
struct WindowChange;

// Time in milliseconds.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t now() const = 0;
    virtual bool isVirtual() const { return false; }
    virtual void set(std::int64_t) {}
};

class RealClock : public Clock {
public:
    std::int64_t now() const override;
};

// A clock that only moves when told (Application::advance).
class VirtualClock : public Clock {
public:
    std::int64_t now() const override { return now_; }
    bool isVirtual() const override { return true; }
    void set(std::int64_t t) override { now_ = t; }

private:
    std::int64_t now_ = 0;
};

class TextMetrics {
public:
    virtual ~TextMetrics() = default;
    virtual int textWidth(const Text& text) const = 0;
    // A cheaper width for ranking many texts (auto-sizing a column): a toolkit whose exact
    // width costs a text layout gives one within roughError() pixels of it. Default: the
    // exact one.
    virtual int roughTextWidth(const Text& text) const { return textWidth(text); }
    virtual int roughError() const { return 0; }
    virtual int lineHeight() const = 0;
    virtual BaseUnits baseUnits(const Text& fontName, int pointSize) const = 0;
    // Nonclient sizes in pixels.
    virtual int frameWidth() const { return 3; }
    virtual int captionHeight() const { return 22; }
    virtual int menuHeight() const { return 20; }
};

// Fixed metrics: every byte 7 pixels wide, lines 16 pixels high (headless runs).
class FixedMetrics : public TextMetrics {
public:
    int textWidth(const Text& text) const override { return 7 * static_cast<int>(text.size()); }
    int lineHeight() const override { return 16; }
    BaseUnits baseUnits(const Text& fontName, int pointSize) const override;
};

// A toolkit under the model. The model calls it about every change so it can mirror the
// windows on screen, and asks it to deliver input.
class Backend {
public:
    virtual ~Backend() = default;
    virtual void windowCreated(Window&) {}
    virtual void windowDestroyed(Window&) {}
    virtual void windowChanged(Window&, const WindowChange&) {}
    virtual void controlAdded(Control&) {}
    virtual void controlChanged(Control&, const ControlChange&) {}
    // Lets the toolkit deliver pending input into the model's queue; never blocks.
    virtual void processEvents() {}
    // Nothing is queued and no timer is due: wait for input, at most untilTimer ms when given.
    // The headless backend runs the test's next scripted step here.
    virtual void idle(Application& app, std::optional<std::int64_t> untilTimer) = 0;
    // Called at the start of every pump (the headless driver's pump hooks).
    virtual void pumped(Application&, std::int64_t /*pumpNo*/) {}
    // The program-wide mouse pointer changed (Application::screenPointer).
    virtual void screenPointerChanged(Application&) {}
    virtual const TextMetrics& metrics() const = 0;
};

class Application {
public:
    Application(Backend& backend, Clock& clock, Prompts& prompts);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    Backend& backend() const { return backend_; }
    Clock& clock() const { return clock_; }
    Prompts& prompts() const { return prompts_; }
    const TextMetrics& metrics() const;

    // ---- the loop ----
    // Queues work for a window (input from the toolkit). Dropped when the window is destroyed.
    void post(Window& target, std::function<void()> work);
    // One pass of a message pump, as a handler's PeekMessage loop or DoEvents: delivers the
    // toolkit's pending input, runs every queued message (for `only` and its controls when
    // given) and every due timer once. May re-enter handlers. Returns the number run.
    int pump(const Window* only = nullptr);
    std::int64_t pumpCount() const { return pumps_; }
    // Runs one queued message or due timer; false when there was none.
    bool dispatchOne();
    // Runs the loop until the window's modal ends, the window is destroyed or the program quits.
    void runLoop(Window& window);
    // Runs the main window until it is destroyed or the program quits; returns the exit code.
    int run(Window& main);
    // Ends the program: every loop returns when control reaches it; no handler runs afterwards.
    void quit(int code = 0);
    bool quitting() const { return quitting_; }
    int exitCode() const { return exitCode_; }

    // ---- time ----
    std::int64_t now() const { return clock_.now(); }
    // Virtual clock only: moves time forward by ms, firing due timers in time order.
    void advance(std::int64_t ms);
    // Pauses the program's thread (the Sleep call): a real clock sleeps ms milliseconds; a
    // virtual clock moves by ms without firing timers (due timers fire at the next pump).
    void sleep(int ms);
    // Timers: owner window and either a window timer id or a timer control. Returns a serial.
    std::uint64_t startTimer(Window& window, int id, Control* control, int ms);
    void stopTimer(std::uint64_t serial);
    // Runs work once, ms milliseconds from now, from the loop (smoke tests use it to act on a
    // window while its modal loop runs). Returns a serial for stopTimer.
    std::uint64_t singleShot(int ms, std::function<void()> work);
    void stopTimer(Window& window, int id);
    void stopTimers(Window& window);
    std::optional<std::int64_t> nextTimerDue() const;
    int timerCount() const;

    // ---- windows ----
    const std::vector<Window*>& windows() const { return windows_; }
    // The innermost modal window, else the most recently created visible window.
    Window* activeWindow() const;
    Window* topModal() const { return modal_.empty() ? nullptr : modal_.back(); }
    const std::vector<Window*>& modalStack() const { return modal_; }

    // ---- pointer and keys ----
    // The program-wide mouse pointer (the forms runtime's Screen.MousePointer): 0 default, 11
    // hourglass (ui::pointer numbers); it overrides every window's pointer while not 0.
    int screenPointer() const { return screenPointer_; }
    void setScreenPointer(int pointer);
    // Sees every key press and release that reaches a window of the program (virtual-key codes,
    // Shift and Tab included), before the window handles it. Runs under the exception hook.
    using KeyObserver = std::function<void(int vk, bool down)>;
    void setKeyObserver(KeyObserver observer) { keyObserver_ = std::move(observer); }
    // Backends and the driver report keys here.
    void observeKey(int vk, bool down);

    // ---- exceptions and failures ----
    // A handler's exception is caught where it is dispatched and given to this hook (which
    // typically shows its text), so the program goes on. Without a hook it propagates.
    using ExceptionHook = std::function<void(std::exception_ptr)>;
    void setExceptionHook(ExceptionHook hook) { exceptionHook_ = std::move(hook); }
    // Runs a handler under the exception hook.
    void invoke(const std::function<void()>& handler);
    // A scripted run went wrong (a modal left open with no step, a prompt with no answer).
    // The default hook prints the text and aborts; tests install their framework's failure.
    using FailureHook = std::function<void(const std::string&)>;
    void setFailureHook(FailureHook hook) { failureHook_ = std::move(hook); }
    void fail(const std::string& what);

    // ---- used by windows ----
    std::uint64_t registerWindow(Window& window);
    void unregisterWindow(Window& window);
    Window* windowBySerial(std::uint64_t serial) const;
    void pushModal(Window& window);
    void popModal(Window& window);

private:
    struct Message {
        std::uint64_t window;
        std::function<void()> work;
    };
    struct TimerEntry {
        std::uint64_t serial;
        std::uint64_t window;
        int id;
        Control* control;
        std::int64_t interval;
        std::int64_t due;
        std::function<void()> once;  // a single shot: runs once, then the entry goes
    };
    bool takeMessage(const Window* only, Message& out);
    bool fireDueTimer(const Window* only, std::int64_t now, std::vector<std::uint64_t>* fired);
    void fireTimer(const TimerEntry& entry);
    bool belongs(std::uint64_t windowSerial, const Window* only) const;

    Backend& backend_;
    Clock& clock_;
    Prompts& prompts_;
    std::deque<Message> queue_;
    std::vector<TimerEntry> timers_;
    std::vector<Window*> windows_;
    std::vector<Window*> modal_;
    std::uint64_t nextSerial_ = 1;
    std::uint64_t nextTimer_ = 1;
    std::int64_t pumps_ = 0;
    bool quitting_ = false;
    int exitCode_ = 0;
    ExceptionHook exceptionHook_;
    FailureHook failureHook_;
    int screenPointer_ = 0;
    KeyObserver keyObserver_;
};

// The text of an exception (what() of a std::exception, else a fixed text).
std::string describe(std::exception_ptr error);

}  // namespace ui
