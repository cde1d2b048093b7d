// Where the model's windows go on the screen. The model places a window by its client area and
// its nonclient margins; the screen has the last word: a window manager frames the window and
// maximizes it to the work area (the screen less its panels), and without one nobody does. The
// model is told the place the screen gives, so a program that reads its window's size right
// after maximizing it reads the size it really has.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "backend_impl.h"
#include "ui/input.h"

namespace ui::qt {

namespace {

// How long the screen may take to show or maximize a window before we go on without it.
constexpr int kSettleMs = 2000;

// Sets a flag for a scope, so the widgets' own resize and move events are not taken as the
// screen's doing.
class Applying {
public:
    explicit Applying(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~Applying() { flag_ = was_; }
    Applying(const Applying&) = delete;
    Applying& operator=(const Applying&) = delete;

private:
    bool& flag_;
    bool was_;
};

QRect workArea(const QWidget* top) {
    const QScreen* screen = top->screen() ? top->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

bool exposed(const QWidget* top) { return top->windowHandle() && top->windowHandle()->isExposed(); }

// The frame a window manager draws around the window (none without one).
QMargins frameOf(const QWidget* top) { return top->windowHandle() ? top->windowHandle()->frameMargins() : QMargins(); }

QRect outerOf(const QWidget* top) { return top->geometry().marginsAdded(frameOf(top)); }

// The rectangle of the size of `outer` (no larger than `area`) nearest to it within `area`.
QRect fitted(const QRect& outer, const QRect& area) {
    const int w = std::min(outer.width(), area.width()), h = std::min(outer.height(), area.height());
    const int x = std::clamp(outer.x(), area.x(), area.x() + area.width() - w);
    const int y = std::clamp(outer.y(), area.y(), area.y() + area.height() - h);
    return QRect(x, y, w, h);
}

Rect toRect(const QRect& r) { return Rect{r.x(), r.y(), r.width(), r.height()}; }

// Lets Qt run until done() holds or ms milliseconds have passed. Input that arrives meanwhile
// goes to the model's queue, as always.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer tick;
    tick.start(5);  // wakes the wait below when no event comes
    while (!done()) {
        if (elapsed.elapsed() >= ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace

void QtBackend::Impl::applyWindowGeometry(Window& w) {
    Top& t = tops[&w];
    const Margins f = w.frameMargins();
    const Rect wr = w.windowRect();
    const int cw = px(w, w.clientSize().cx), ch = px(w, w.clientSize().cy);
    const QRect asked(px(w, wr.x), px(w, wr.y), cw + f.left + f.right, ch + f.top + f.bottom);
    const QRect outer = fitted(asked, workArea(t.top));
    const int clientW = outer.width() - f.left - f.right, clientH = outer.height() - f.top - f.bottom;
    const int menuH = menuHeight(w);
    Applying scope(applying);
    t.client->setMinimumSize(0, 0);
    if (w.windowStyle() & style::Resizable)
        t.top->resize(clientW, clientH + menuH);
    else
        t.top->setFixedSize(clientW, clientH + menuH);
    t.client->resize(clientW, clientH);
    t.top->move(outer.topLeft());  // a top-level widget's position is its frame's
    if (outer != asked) w.placed(toRect(outer), f);
}

std::optional<std::pair<Rect, Margins>> QtBackend::Impl::screenPlace(const Window& w) {
    QWidget* top = topOf(&w);
    if (!top || !top->isVisible() || !exposed(top) || top->isMinimized()) return std::nullopt;
    const QMargins m = frameOf(top);
    return std::make_pair(toRect(outerOf(top)), Margins{m.left(), m.top() + menuHeight(w), m.right(), m.bottom()});
}

void QtBackend::Impl::reportPlace(Window& w) {
    if (auto place = screenPlace(w)) w.placed(place->first, place->second);
}

void QtBackend::Impl::screenMoved(Window& w) {
    if (!app) return;
    app->post(w, [this, &w] {
        // the place of the moment the news is read: later moves have queued their own
        if (auto place = screenPlace(w)) input::placed(w, place->first, place->second);
    });
}

void QtBackend::Impl::fitShown(Window& w) {
    QWidget* top = topOf(&w);
    const QRect outer = outerOf(top), inside = fitted(outer, workArea(top));
    if (inside == outer) return;
    Applying scope(applying);
    if (!(w.windowStyle() & style::Resizable)) top->setFixedSize(inside.marginsRemoved(frameOf(top)).size());
    top->setGeometry(inside.marginsRemoved(frameOf(top)));
    waitFor([&] { return outerOf(top) == inside; }, kSettleMs);
}

void QtBackend::Impl::settleShown(Window& w) {
    QWidget* top = topOf(&w);
    if (!top) return;
    waitFor([&] { return exposed(top); }, kSettleMs);
    if (w.showState() == ShowState::Maximized)
        settleMaximized(w);
    else
        fitShown(w);
    reportPlace(w);
}

void QtBackend::Impl::settleMaximized(Window& w) {
    QWidget* top = topOf(&w);
    const QRect area = workArea(top);
    if (frameOf(top).isNull()) {
        // Nothing frames the window, so no window manager maximizes it: it takes the work area.
        Applying scope(applying);
        top->setWindowState(top->windowState() | Qt::WindowMaximized);
        top->setGeometry(area);
    } else {
        // The window manager maximizes the frame to the work area; its frame extents may come a
        // little after the new size.
        if (!top->isMaximized()) top->setWindowState(top->windowState() | Qt::WindowMaximized);
        waitFor([&] { return outerOf(top) == area; }, kSettleMs);
    }
    fitShown(w);  // a window manager that did not do it in time: within the work area at least
}

void QtBackend::Impl::maximize(Window& w) {
    QWidget* top = topOf(&w);
    if (!top->isVisible()) {
        // It opens maximized when shown (settleShown); the model has the work area meanwhile.
        top->setWindowState(top->windowState() | Qt::WindowMaximized);
        w.placed(toRect(workArea(top)), w.frameMargins());
        return;
    }
    if (!top->isMaximized()) settleMaximized(w);  // else the screen maximized it: the title-bar button
    reportPlace(w);
}

}  // namespace ui::qt
