// The forms flavour's input on Qt: mouse events of picture boxes, frames, labels and forms
// (twips relative to the control), their clicks, dragging controls of drag mode 1 and dropping
// them on a control or a form, Left / Right stepping a single-selection list box, the key
// observer (every key press and release reaching a window of the program, Shift and Tab
// included), the form's activation (its GotFocus) and the mouse pointers.
#include <QGuiApplication>
#include <QListWidget>

#include "backend_impl.h"
#include "ui/input.h"

namespace ui::qt {

Qt::CursorShape cursorShape(int pointer) {
    switch (pointer) {
    case pointer::Cross: return Qt::CrossCursor;
    case pointer::IBeam: return Qt::IBeamCursor;
    case pointer::SizeNESW: return Qt::SizeBDiagCursor;
    case pointer::SizeNS: return Qt::SizeVerCursor;
    case pointer::SizeNWSE: return Qt::SizeFDiagCursor;
    case pointer::SizeWE: return Qt::SizeHorCursor;
    case pointer::UpArrow: return Qt::UpArrowCursor;
    case pointer::Hourglass: return Qt::WaitCursor;
    case pointer::NoDrop: return Qt::ForbiddenCursor;
    case pointer::ArrowHourglass: return Qt::BusyCursor;
    case pointer::ArrowQuestion: return Qt::WhatsThisCursor;
    case pointer::SizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
    }
}

namespace {

// The virtual-key code of a Qt key (0 for keys the programs cannot name).
int virtualKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return KeyF1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return KeyBack;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return KeyTab;  // Shift+Tab comes as Backtab
    case Qt::Key_Return:
    case Qt::Key_Enter: return KeyEnter;
    case Qt::Key_Shift: return KeyShift;
    case Qt::Key_Control: return KeyControl;
    case Qt::Key_Alt: return KeyAlt;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return KeyEscape;
    case Qt::Key_Space: return KeySpace;
    case Qt::Key_PageUp: return KeyPageUp;
    case Qt::Key_PageDown: return KeyPageDown;
    case Qt::Key_End: return KeyEnd;
    case Qt::Key_Home: return KeyHome;
    case Qt::Key_Left: return KeyLeft;
    case Qt::Key_Up: return KeyUp;
    case Qt::Key_Right: return KeyRight;
    case Qt::Key_Down: return KeyDown;
    case Qt::Key_Insert: return KeyInsert;
    case Qt::Key_Delete: return KeyDelete;
    case Qt::Key_Meta: return 91;
    default: return 0;
    }
}

int buttonOf(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
    }
}

int buttonsOf(Qt::MouseButtons buttons) {
    return ((buttons & Qt::LeftButton) ? 1 : 0) | ((buttons & Qt::RightButton) ? 2 : 0) |
           ((buttons & Qt::MiddleButton) ? 4 : 0);
}

int shiftOf(Qt::KeyboardModifiers modifiers) {
    return ((modifiers & Qt::ShiftModifier) ? 1 : 0) | ((modifiers & Qt::ControlModifier) ? 2 : 0) |
           ((modifiers & Qt::AltModifier) ? 4 : 0);
}

// On the application: key presses and releases as the windows receive them (once per key,
// before any widget sees it).
class KeyWatch : public QObject {
public:
    explicit KeyWatch(QtBackend::Impl& impl) : impl_(impl) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && watched->isWindowType())
            impl_.keyEvent(static_cast<QKeyEvent*>(e));
        return false;
    }

private:
    QtBackend::Impl& impl_;
};

// On picture boxes, frames, labels, forms' client areas and forms' list boxes.
class WidgetWatch : public QObject {
public:
    explicit WidgetWatch(QtBackend::Impl& impl) : impl_(impl) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* widget = static_cast<QWidget*>(watched);
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            return watched->property(kMouse).toBool() && impl_.mouseEvent(widget, static_cast<QMouseEvent*>(e));
        case QEvent::KeyPress: return impl_.listKey(widget, static_cast<QKeyEvent*>(e));
        default: return false;
        }
    }

public:
    static constexpr const char* kMouse = "keldMouse";

private:
    QtBackend::Impl& impl_;
};

}  // namespace

void QtBackend::Impl::startFormsInput() {
    if (keyWatch) return;
    keyWatch = std::make_unique<KeyWatch>(*this);
    widgetWatch = std::make_unique<WidgetWatch>(*this);
    qApp->installEventFilter(keyWatch.get());
    // keys held when the program loses the keyboard never come back released: let them go
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, keyWatch.get(), [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) releaseAllKeys();
    });
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, keyWatch.get(), [this](QWindow* now) { windowActivated(now); });
}

void QtBackend::Impl::watchMouse(QWidget* widget) {
    startFormsInput();
    widget->setMouseTracking(true);
    widget->setProperty(WidgetWatch::kMouse, true);
    widget->installEventFilter(widgetWatch.get());
}

void QtBackend::Impl::watchListKeys(ListControl& list, QWidget* widget) {
    if (list.window().flavour() != Flavour::Forms || list.kind() != ControlKind::ListBox || list.multiSelect()) return;
    startFormsInput();
    widget->installEventFilter(widgetWatch.get());
}

// A forms list box of single selection takes Left and Right as Up and Down, through the model
// so the selection moves and the program's Click runs.
bool QtBackend::Impl::listKey(QWidget* widget, const QKeyEvent* e) {
    if (!app || (e->key() != Qt::Key_Left && e->key() != Qt::Key_Right)) return false;
    if (e->modifiers() & ~Qt::KeypadModifier) return false;
    auto it = controlOf.find(widget);
    if (it == controlOf.end()) return false;
    const int key = e->key() == Qt::Key_Left ? KeyLeft : KeyRight;
    post(*it->second, [key](Control& c) { input::key(c.window(), key); });
    return true;
}

void QtBackend::Impl::keyEvent(const QKeyEvent* e) {
    const int vk = virtualKey(e->key());
    if (!app || vk == 0) return;
    if (e->type() == QEvent::KeyPress) {
        keysDown.insert(vk);
        app->observeKey(vk, true);
    } else if (!e->isAutoRepeat()) {
        keysDown.erase(vk);
        app->observeKey(vk, false);
    }
}

void QtBackend::Impl::releaseAllKeys() {
    const std::set<int> held = std::move(keysDown);
    keysDown.clear();
    if (app)
        for (int vk : held) app->observeKey(vk, false);
}

// A form activated by the user takes the focus: its focused control keeps it, or the form's
// GotFocus runs when no control can hold it. Coming back from one of the program's own
// prompts is no new activation (a GotFocus showing a message box would otherwise run forever).
void QtBackend::Impl::windowActivated(QWindow* now) {
    if (!app || !now) return;  // the program lost the keyboard: what had it last still counts
    Window* activated = nullptr;
    for (const auto& [window, top] : tops)
        if (top.top->windowHandle() == now) activated = const_cast<Window*>(window);
    const bool backFromPrompt = focusLeftForPrompt;
    focusLeftForPrompt = activated == nullptr;
    if (!activated || backFromPrompt || activated->flavour() != Flavour::Forms) return;
    app->post(*activated, [activated] { input::focusWindow(*activated); });
}

bool QtBackend::Impl::mouseEvent(QWidget* widget, const QMouseEvent* e) {
    Control* c = nullptr;
    if (auto it = controlOf.find(widget); it != controlOf.end()) c = it->second;
    Window* w = c ? &c->window() : windowOfClient(widget);
    if (!app || !w) return false;
    const int upp = w->unitsPerPixel();
    const QPoint at = e->position().toPoint();
    const int shift = shiftOf(e->modifiers());
    auto send = [&](EventKind kind, int button) {
        const int x = at.x() * upp, y = at.y() * upp;
        if (c)
            post(*c, [kind, button, shift, x, y](Control& x1) { input::mouse(x1, kind, button, shift, x, y); });
        else
            app->post(*w, [w, kind, button, shift, x, y] { input::mouse(*w, kind, button, shift, x, y); });
    };
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        press = Press{widget, at, false};
        send(EventKind::MouseDown, buttonOf(e->button()));
        return true;
    case QEvent::MouseMove:
        if (c && c->dragMode() == 1 && press.widget == widget && (e->buttons() & Qt::LeftButton)) {
            if (!press.dragging && (at - press.at).manhattanLength() >= QApplication::startDragDistance()) {
                press.dragging = true;
                widget->setCursor(Qt::DragMoveCursor);
            }
            if (press.dragging) return true;  // a dragged control reports no moves
        }
        send(EventKind::MouseMove, buttonsOf(e->buttons()));
        return true;
    case QEvent::MouseButtonRelease: {
        const bool pressedHere = press.widget == widget;
        const bool dragged = pressedHere && press.dragging;
        if (e->buttons() == Qt::NoButton) press = Press{};
        if (dragged) {
            widget->unsetCursor();
            drop(widget, e->globalPosition().toPoint());
            return true;
        }
        send(EventKind::MouseUp, buttonOf(e->button()));
        if (c && pressedHere && e->button() == Qt::LeftButton && widget->rect().contains(at))
            postInput(*c, [](Control& x) { return input::click(x); });
        return true;
    }
    default: return false;
    }
}

// Drops the control of `sourceWidget` on the control or form under the global point.
void QtBackend::Impl::drop(QWidget* sourceWidget, QPoint global) {
    auto src = controlOf.find(sourceWidget);
    if (src == controlOf.end() || !app) return;
    Control* source = src->second;
    const std::uint64_t sourceWindow = source->window().serial();
    QWidget* at = QApplication::widgetAt(global);
    if (!at) {  // no window system answer (offscreen): the source's own window
        QWidget* top = sourceWidget->window();
        const QPoint local = top->mapFromGlobal(global);
        at = top->rect().contains(local) ? (top->childAt(local) ? top->childAt(local) : top) : nullptr;
    }
    for (QWidget* w = at; w; w = w->parentWidget()) {
        Control* target = nullptr;
        Window* window = nullptr;
        QWidget* origin = w;
        if (auto it = controlOf.find(w); it != controlOf.end()) {
            target = it->second;
            window = &target->window();
        } else if ((window = windowOfClient(w))) {
            origin = tops[window].client;
        } else if (w->isWindow()) {
            return;
        } else {
            continue;
        }
        const int upp = window->unitsPerPixel();
        const QPoint p = origin->mapFromGlobal(global) * upp;
        Application* application = app;
        app->post(*window, [application, window, target, source, sourceWindow, p] {
            if (!application->windowBySerial(sourceWindow)) return;  // the source's window is gone
            if (target)
                input::dragDrop(*target, *source, p.x(), p.y());
            else
                input::dragDropOnWindow(*window, *source, p.x(), p.y());
        });
        return;
    }
}

}  // namespace ui::qt
