/*
 * Runs the windows' work on one thread: queued messages tagged with a window serial, and timers
 * kept in an unsorted list. Both pump and runLoop take messages first, then due timers, and pass
 * the work through invoke so that the exception hook sees what it throws. pump makes one pass,
 * optionally limited to one window, while runLoop repeats single steps until its window is gone,
 * its modal run has ended or quit was called. With a virtual clock, advance moves time and fires
 * the timers itself.
 */
#include "ui/application.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "ui/prompts.h"
#include "ui/window.h"

namespace ui {

std::int64_t RealClock::now() const {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is changed, so timer due times stay
    // valid.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

BaseUnits FixedMetrics::baseUnits(const Text&, int pointSize) const {
    // Integer arithmetic: 8 points give 8 * 4 / 3 + 1 = 11 for cy and (11 + 1) / 2 = 6 for the
    // other unit.
    int cy = std::max(8, pointSize * 4 / 3 + 1);
    return BaseUnits{(cy + 1) / 2, cy};
}

std::string describe(std::exception_ptr error) {
    // Rethrowing a null exception_ptr is undefined, so it is answered with an empty string first.
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

Application::Application(Backend& backend, Clock& clock, Prompts& prompts)
    : backend_(backend), clock_(clock), prompts_(prompts) {
    // Scripted prompts hold a pointer back to this application; the destructor clears it so that
    // it does not dangle.
    if (auto* scripted = dynamic_cast<ScriptedPrompts*>(&prompts_)) scripted->setApplication(this);
}

Application::~Application() {
    if (auto* scripted = dynamic_cast<ScriptedPrompts*>(&prompts_)) scripted->setApplication(nullptr);
}

const TextMetrics& Application::metrics() const { return backend_.metrics(); }

// ---- windows ----

std::uint64_t Application::registerWindow(Window& window) {
    windows_.push_back(&window);
    // Serials count up, so a message left over from a destroyed window does not match one created
    // later.
    return nextSerial_++;
}

void Application::unregisterWindow(Window& window) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), &window), windows_.end());
    modal_.erase(std::remove(modal_.begin(), modal_.end(), &window), modal_.end());
}

Window* Application::windowBySerial(std::uint64_t serial) const {
    for (Window* w : windows_)
        if (w->serial() == serial) return w;
    return nullptr;
}

void Application::pushModal(Window& window) { modal_.push_back(&window); }

void Application::popModal(Window& window) {
    // Searches from the back to remove the innermost entry. next(it).base() is the forward
    // iterator to the same element that the reverse iterator points at.
    auto it = std::find(modal_.rbegin(), modal_.rend(), &window);
    if (it != modal_.rend()) modal_.erase(std::next(it).base());
}

Window* Application::activeWindow() const {
    // The innermost modal window wins even when hidden; otherwise the visible window registered
    // last is taken.
    if (!modal_.empty()) return modal_.back();
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
        if ((*it)->isVisible()) return *it;
    return nullptr;
}

// ---- exceptions and failures ----

void Application::invoke(const std::function<void()>& handler) {
    // Without a hook, an exception leaves through pump or runLoop to their caller.
    if (!exceptionHook_) {
        handler();
        return;
    }
    try {
        handler();
    } catch (...) {
        exceptionHook_(std::current_exception());
    }
}

void Application::fail(const std::string& what) {
    // With a hook installed, fail returns to its caller; without one it aborts.
    if (failureHook_) {
        failureHook_(what);
        return;
    }
    std::fprintf(stderr, "window model: %s\n", what.c_str());
    std::abort();
}

// ---- queue and timers ----

bool Application::belongs(std::uint64_t windowSerial, const Window* only) const {
    // Serial 0 marks single shots, which belong to no window and so pass any window filter.
    if (!only || windowSerial == 0) return true;
    return only->serial() == windowSerial;
}

void Application::post(Window& target, std::function<void()> work) {
    if (!target.isCreated()) return;
    queue_.push_back(Message{target.serial(), std::move(work)});
}

bool Application::takeMessage(const Window* only, Message& out) {
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        // Messages of other windows are skipped but keep their place, so order within a window
        // holds.
        if (!belongs(it->window, only)) continue;
        out = std::move(*it);
        queue_.erase(it);
        return true;
    }
    return false;
}

std::uint64_t Application::startTimer(Window& window, int id, Control* control, int ms) {
    // A period of 0 would leave the timer due again at the same instant, and advance would never
    // get past it.
    std::int64_t interval = std::max(1, ms);
    std::uint64_t serial = nextTimer_++;
    timers_.push_back(TimerEntry{serial, window.serial(), id, control, interval, clock_.now() + interval, {}});
    return serial;
}

std::uint64_t Application::singleShot(int ms, std::function<void()> work) {
    std::uint64_t serial = nextTimer_++;
    std::int64_t delay = std::max(0, ms);
    // Window serial 0 and a filled `once` keep this entry out of reach of the per-window stop
    // calls; the returned serial can stop it.
    timers_.push_back(TimerEntry{serial, 0, 0, nullptr, delay, clock_.now() + delay, std::move(work)});
    return serial;
}

void Application::stopTimer(std::uint64_t serial) {
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [&](const TimerEntry& t) { return t.serial == serial; }),
                  timers_.end());
}

void Application::stopTimer(Window& window, int id) {
    std::uint64_t w = window.serial();
    // Timer controls are registered with id 0, so the control test keeps them apart from a window
    // timer that also uses id 0.
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [&](const TimerEntry& t) { return t.window == w && !t.once && !t.control && t.id == id; }),
                  timers_.end());
}

void Application::stopTimers(Window& window) {
    std::uint64_t w = window.serial();
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [&](const TimerEntry& t) { return t.window == w && !t.once; }),
                  timers_.end());
}

std::optional<std::int64_t> Application::nextTimerDue() const {
    std::optional<std::int64_t> due;
    for (const auto& t : timers_)
        if (!due || t.due < *due) due = t.due;
    return due;
}

int Application::timerCount() const { return static_cast<int>(timers_.size()); }

void Application::fireTimer(const TimerEntry& entry) {
    if (entry.once) {
        invoke(entry.once);
        return;
    }
    Window* w = windowBySerial(entry.window);
    // The window may have been destroyed since the timer was started.
    if (!w) return;
    if (entry.control) {
        Event e;
        e.kind = EventKind::Timer;
        e.control = entry.control;
        e.index = entry.control->index();
        w->fire(e);
    } else {
        int id = entry.id;
        invoke([w, id] { w->onTimer(id); });
    }
}

// Fires the earliest timer due at `now` that has not fired in this pass. Like a system timer,
// a timer that missed several periods fires once and is due again one interval later.
bool Application::fireDueTimer(const Window* only, std::int64_t now, std::vector<std::uint64_t>* fired) {
    const TimerEntry* best = nullptr;
    for (const auto& t : timers_) {
        if (t.due > now || !belongs(t.window, only)) continue;
        if (fired && std::find(fired->begin(), fired->end(), t.serial) != fired->end()) continue;
        // On equal due times the strict comparison keeps the timer that was started first.
        if (!best || t.due < best->due) best = &t;
    }
    if (!best) return false;
    // Copied because the handler may start or stop timers, which would invalidate a pointer into
    // timers_.
    TimerEntry entry = *best;
    // The list is updated before the handler runs, so a nested pump inside it neither repeats a
    // single shot nor fires this period again. A 100 ms timer due at 1000 and noticed at 1350 is
    // next due at 1450.
    if (entry.once)
        stopTimer(entry.serial);
    else
        for (auto& t : timers_)
            if (t.serial == entry.serial) t.due = std::max(now, entry.due) + t.interval;
    if (fired) fired->push_back(entry.serial);
    fireTimer(entry);
    return true;
}

int Application::pump(const Window* only) {
    ++pumps_;
    // The backend is told before the quit check, so it hears of pumps made after quit too.
    backend_.pumped(*this, pumps_);
    if (quitting_) return 0;
    backend_.processEvents();
    int ran = 0;
    Message m;
    while (!quitting_ && takeMessage(only, m)) {
        // Work for a window that is gone is dropped but still counted. Messages posted by the work
        // run in this same pass, ahead of the timers.
        if (windowBySerial(m.window)) invoke(m.work);
        ++ran;
    }
    // Limits each timer to one firing per pass, even when handlers take longer than its interval.
    // The clock is read anew each time, so timers falling due meanwhile still fire.
    std::vector<std::uint64_t> fired;
    while (!quitting_ && fireDueTimer(only, clock_.now(), &fired)) ++ran;
    return ran;
}

bool Application::dispatchOne() {
    if (quitting_) return false;
    Message m;
    // One message or one timer per call, so runLoop can test its end condition after each handler.
    if (takeMessage(nullptr, m)) {
        if (windowBySerial(m.window)) invoke(m.work);
        return true;
    }
    return fireDueTimer(nullptr, clock_.now(), nullptr);
}

void Application::runLoop(Window& window) {
    std::uint64_t serial = window.serial();
    auto running = [&] {
        // The order matters: the modal state is read only after the lookup has found this window
        // still registered under its old serial.
        return !quitting_ && windowBySerial(serial) == &window && !(window.isModal() && window.modalEnded());
    };
    while (running()) {
        backend_.processEvents();
        if (dispatchOne()) continue;
        // Events or a quit may have ended the run without leaving a message; checking again avoids
        // idling after the end.
        if (!running()) break;
        std::optional<std::int64_t> until;
        // A timer may have come due since the dispatch, hence the floor of 0. With no timers,
        // `until` stays empty.
        if (auto due = nextTimerDue()) until = std::max<std::int64_t>(0, *due - clock_.now());
        backend_.idle(*this, until);
    }
}

int Application::run(Window& main) {
    if (!main.isCreated()) main.create();
    runLoop(main);
    return exitCode_;
}

void Application::quit(int code) {
    // Only sets the flag: the current handler finishes, and the loops stop before taking more
    // work.
    quitting_ = true;
    exitCode_ = code;
}

void Application::advance(std::int64_t ms) {
    if (!clock_.isVirtual()) throw std::logic_error("advance needs a virtual clock");
    std::int64_t target = clock_.now() + std::max<std::int64_t>(0, ms);
    while (!quitting_) {
        std::optional<std::int64_t> due = nextTimerDue();
        // A timer due exactly at the target still fires. From 0, advance(250) with a 100 ms timer
        // fires at 100 and 200, then leaves the clock at 250.
        if (!due || *due > target) break;
        // Handlers see the time their timer was due; max keeps an overdue timer from turning the
        // clock back.
        clock_.set(std::max(clock_.now(), *due));
        fireDueTimer(nullptr, clock_.now(), nullptr);
    }
    clock_.set(target);
}

}  // namespace ui

namespace ui {

void Application::sleep(int ms) {
    if (ms <= 0) return;
    // No messages or timers run during the sleep; those that came due wait for the next pump or
    // loop step.
    if (clock_.isVirtual())
        clock_.set(clock_.now() + ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Application::setScreenPointer(int pointer) {
    if (screenPointer_ == pointer) return;
    screenPointer_ = pointer;
    backend_.screenPointerChanged(*this);
}

void Application::observeKey(int vk, bool down) {
    if (!keyObserver_) return;
    KeyObserver observer = keyObserver_;  // the observer may replace itself
    invoke([&] { observer(vk, down); });
}

}  // namespace ui
