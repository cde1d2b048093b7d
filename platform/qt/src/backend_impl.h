// The Qt backend's shared state (private to platform/qt): the widgets that mirror each window and
// control, and the members the backend's parts (backend.cpp, forms_input.cpp,
// folder_widgets.cpp) work on. All of it runs on the GUI thread.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "qtui/qt_runtime.h"
#include "table_models.h"
#include "text_codec.h"
#include "ui/folderlists.h"
#include "ui/window.h"

namespace ui::qt {

// The Qt font of a font as a program names it, at its point size (Qt scales points by the
// screen's dots per inch). The forms runtime's "MS Sans Serif" has no face of that name here:
// it becomes Liberation Sans, whose metrics are the ones its texts were laid out for.
QFont screenFont(const FontSpec& spec);

class QtMetrics : public TextMetrics {
public:
    int textWidth(const Text& text) const override { return QFontMetrics(QApplication::font()).horizontalAdvance(toQString(text)); }
    // Printable ASCII from the font's advances and the adjustment of each pair of characters
    // (kerning, two-letter ligatures); other texts are laid out.
    int roughTextWidth(const Text& text) const override {
        for (unsigned char c : text)
            if (c < kFirst || c > kLast) return textWidth(text);
        const Advances& a = advances();
        qreal width = 0;
        int prev = -1;
        for (unsigned char c : text) {
            const int i = c - kFirst;
            width += a.single[static_cast<size_t>(i)];
            if (prev >= 0) width += a.pair[static_cast<size_t>(prev * kCount + i)];
            prev = i;
        }
        return qRound(width);
    }
    int roughError() const override { return 1; }
    int lineHeight() const override { return QFontMetrics(QApplication::font()).height(); }
    BaseUnits baseUnits(const Text& fontName, int pointSize) const override {
        QFontMetrics fm(screenFont(FontSpec{fontName, pointSize}));
        int w = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        return BaseUnits{std::max(1, (w / 26 + 1) / 2), std::max(1, fm.height())};
    }

private:
    static constexpr int kFirst = 0x20, kLast = 0x7e, kCount = kLast - kFirst + 1;
    struct Advances {
        QFont font;
        std::vector<qreal> single, pair;
    };
    // The application font's advances, measured again when the font changes.
    const Advances& advances() const {
        const QFont font = QApplication::font();
        if (!advances_ || !(advances_->font == font)) {
            auto a = std::make_unique<Advances>();
            a->font = font;
            const QFontMetricsF fm(font);
            a->single.resize(kCount);
            for (int i = 0; i < kCount; ++i) a->single[static_cast<size_t>(i)] = fm.horizontalAdvance(QChar(kFirst + i));
            a->pair.resize(static_cast<size_t>(kCount) * kCount);
            QString two(2, QChar(' '));
            for (int i = 0; i < kCount; ++i)
                for (int j = 0; j < kCount; ++j) {
                    two[0] = QChar(kFirst + i);
                    two[1] = QChar(kFirst + j);
                    a->pair[static_cast<size_t>(i * kCount + j)] =
                        fm.horizontalAdvance(two) - a->single[static_cast<size_t>(i)] - a->single[static_cast<size_t>(j)];
                }
            advances_ = std::move(a);
        }
        return *advances_;
    }
    mutable std::unique_ptr<Advances> advances_;
};

struct QtBackend::Impl {
    struct Top {
        QWidget* top = nullptr;
        QMenuBar* menuBar = nullptr;
        QWidget* client = nullptr;
    };

    Application* app = nullptr;
    QtMetrics metrics;
    QTimer wake;
    QObject context;  // ends the connections to the application object with the backend
    QElapsedTimer sinceEvents;
    std::unordered_map<const Window*, Top> tops;
    std::unordered_map<const Control*, QWidget*> widgets;
    std::unordered_map<const Control*, GridModel*> grids;
    std::unordered_map<const Control*, ListViewModel*> listViews;
    std::unordered_map<const QWidget*, Control*> controlOf;  // the reverse of widgets

    bool applying = false;  // while the model's geometry is being applied
    bool overrideCursor = false;  // the screen pointer is on Qt's override cursor stack

    // The forms flavour's mouse input: a press on a control or a form, and the drag it may start.
    struct Press {
        QPointer<QWidget> widget;  // the widget pressed (a control's or a form's client area)
        QPoint at;                 // where, in the widget
        bool dragging = false;     // moved past the start distance with a drag-mode 1 control
    } press;
    std::unique_ptr<QObject> keyWatch;     // on the application: every key reaching a window
    std::unique_ptr<QObject> widgetWatch;  // on forms controls: mouse input, Left / Right on lists
    std::set<int> keysDown;                // keys reported down to the key observer
    bool focusLeftForPrompt = false;       // the keyboard went to a window that is no model window

    static int px(const Window& w, int units) { return units / w.unitsPerPixel(); }
    int menuHeight(const Window& w) {
        auto it = tops.find(&w);
        if (it == tops.end() || !it->second.menuBar || w.menu().empty()) return 0;
        return it->second.menuBar->sizeHint().height();
    }

    // Queues work on the model's loop for a control's window.
    void post(Control& c, std::function<void(Control&)> work) {
        if (!app) return;
        app->post(c.window(), [&c, work = std::move(work)] { work(c); });
    }
    void postInput(Control& c, std::function<bool(Control&)> work) {
        post(c, [this, work = std::move(work)](Control& control) {
            if (!work(control)) sync(control);  // refused: show the model's state again
        });
    }

    QWidget* topOf(const Window* w) const {
        auto it = w ? tops.find(w) : tops.end();
        return it == tops.end() ? nullptr : it->second.top;
    }

    void createWindow(Window& w);
    void destroyWindow(Window& w);
    void buildMenu(Window& w);

    // placement.cpp: where windows go on the screen. The model's geometry is applied within the
    // screen's work area; once the screen shows a window, the place it really has (frame
    // included, as a window manager draws it) goes back to the model, synchronously where the
    // model changed it, through the model's queue where the screen did it on its own.
    void applyWindowGeometry(Window& w);
    // The window became visible: waits for the screen to show it, maximizes it when the model
    // says so, keeps it within the work area and tells the model where it is.
    void settleShown(Window& w);
    // The model maximized the window: a hidden one opens maximized when shown (the model is
    // given the work area at once), a shown one is maximized and waited for.
    void maximize(Window& w);
    // The screen moved or resized a window on its own: queues the news for the model.
    void screenMoved(Window& w);
    // The window's outer rectangle and nonclient margins (menu bar included) as the screen
    // shows it, in pixels; nothing while the screen does not show it.
    std::optional<std::pair<Rect, Margins>> screenPlace(const Window& w);
    // Tells the model where the screen shows the window (no onSize: the model's caller runs it).
    void reportPlace(Window& w);
    void settleMaximized(Window& w);
    // Moves and shrinks a shown window so that its frame lies within the work area.
    void fitShown(Window& w);
    QWidget* createControl(Control& c);
    void sync(Control& c);
    void syncItems(Control& c, QWidget* widget);
    void syncSelection(Control& c, QWidget* widget);
    void syncGridShape(Grid& g, QTableView* view);
    void changed(Control& c, const ControlChange& change);

    // A control's widget, or the control whose widget holds `widget` (null when none).
    Control* controlAt(QWidget* widget) const;
    // The window whose client area (or top-level widget) is `widget`.
    Window* windowOfClient(const QWidget* widget) const;

    // forms_input.cpp: mouse events, clicks and drags of picture boxes, frames, labels and
    // forms; Left / Right on forms list boxes; the key observer; the form's activation.
    void startFormsInput();
    void watchMouse(QWidget* widget);
    void watchListKeys(ListControl& list, QWidget* widget);
    void windowActivated(QWindow* now);
    void keyEvent(const QKeyEvent* e);
    void releaseAllKeys();
    bool mouseEvent(QWidget* widget, const QMouseEvent* e);
    bool listKey(QWidget* widget, const QKeyEvent* e);
    void drop(QWidget* source, QPoint global);

    // folder_widgets.cpp: the drive list (a combo box) and the folder list (its path over a
    // list of the sub-folders with an entry to go up).
    QWidget* createDriveList(DriveList& drive, QWidget* parent);
    QWidget* createFolderList(FolderList& folders, QWidget* parent);
    void syncDriveList(DriveList& drive, QWidget* widget);
    void syncFolderList(FolderList& folders, QWidget* widget);
    // A picture button's picture as its icon.
    void syncButtonPicture(Button& button, QWidget* widget);
};

// An opaque Qt image of an area of 32-bit BGRX rows (whose fourth byte the GDI layer leaves 0).
QImage opaqueImage(const unsigned char* firstRow, std::ptrdiff_t rowStep, const QRect& area);

// The Qt cursor of a mouse pointer number of the forms runtime.
Qt::CursorShape cursorShape(int pointer);

}  // namespace ui::qt
