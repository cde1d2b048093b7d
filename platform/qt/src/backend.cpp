/*
 * Builds a widget for each model window and for the controls that have one, then keeps the two
 * sides in step. Changes in the model arrive through windowChanged and controlChanged and are
 * written into the widgets, mostly with signals blocked so that they do not come back as input.
 * What the user does takes the other way: a Qt signal or event posts a closure to the application,
 * and the model acts on it from its queue. Both directions share the maps in Impl, keyed by object
 * address, so an object must be entered there before it is synchronised. Runtime sets up the whole
 * chain, and idle and processEvents are where Qt gets to deliver events.
 */
#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backend_impl.h"
#include "gdi/gdi.h"
#include "ui/input.h"
#include "ui/picturebox.h"
#include "ui/window.h"

namespace ui::qt {

// The one face name replaced is compared without regard to case; other names go to Qt as they are.
// The size is passed in points, so its height in pixels depends on the screen's resolution.
QFont screenFont(const FontSpec& spec) {
    QString face = toQString(spec.face);
    if (face.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0) face = QStringLiteral("Liberation Sans");
    return QFont(face, spec.points);
}

// The area must lie inside the bitmap, because nothing is checked here; PictureSurface clips it
// first. The row step counts bytes and x counts four-byte pixels, so the row is added before the
// cast and x after it: an area at x 3, y 2 with a row step of 400 starts at byte 800 + 12 = 812.
QImage opaqueImage(const unsigned char* firstRow, std::ptrdiff_t rowStep, const QRect& area) {
    QImage image(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y) {
        const auto* from = reinterpret_cast<const quint32*>(firstRow + (area.y() + y) * rowStep) + area.x();
        auto* to = reinterpret_cast<quint32*>(image.scanLine(y));
        // The fourth byte of a BGRX pixel carries no colour, while Format_RGB32 expects it to be
        // 0xFF, so 0x00112233 is stored as 0xFF112233.
        for (int x = 0; x < area.width(); ++x) to[x] = from[x] | 0xFF000000u;
    }
    return image;
}

namespace {

class TopWindow;

// A picture box: paints its model's GDI surface (32-bit BGRX rows, Qt's RGB32 byte order).
class PictureSurface : public QFrame {
public:
    PictureSurface(QWidget* parent, PictureBox& box) : QFrame(parent), box_(box) {}

protected:
    void paintEvent(QPaintEvent* e) override {
        // The frame goes first because the picture starts at the widget's own corner and is drawn
        // over it.
        QFrame::paintEvent(e);
        gdi::BitmapPixels pixels;
        // Without a surface of 32-bit rows that run downwards in memory, the box shows its frame
        // alone.
        if (!gdi::GetBitmapPixels(box_.surface(), &pixels) || pixels.bitsPerPixel != 32 || pixels.rowStep <= 0) return;
        // Only the exposed part that the bitmap covers is copied. If the columns 100 to 199 need
        // painting and the bitmap is 120 wide, just the columns 100 to 119 are converted.
        const QRect area = e->rect() & QRect(0, 0, pixels.width, pixels.height);
        if (area.isEmpty()) return;
        QPainter painter(this);
        painter.drawImage(area.topLeft(), opaqueImage(pixels.firstRow, pixels.rowStep, area));
    }

private:
    PictureBox& box_;
};

// Model texts of multi-line boxes end their lines in CR LF; the widget uses LF.
QString toWidgetLines(const Text& text) {
    QString s = toQString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}
// Expects text with bare LF line ends, as toPlainText returns it; a CR LF already in the text
// would become CR CR LF. A model text "a\r\nb" becomes "a\nb" in the widget and returns here
// unchanged.
Text fromWidgetLines(const QString& text) {
    QString s = text;
    s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return fromQString(s);
}

}  // namespace


namespace {

// The top-level widget of a model window: the close box, resizing and the dialog keys go back
// to the model as input.
class TopWindow : public QWidget {
public:
    // A window with an owner becomes a dialog of that owner's widget, so the window system keeps
    // it above the owner; one without an owner is an ordinary window.
    TopWindow(QtBackend::Impl& impl, Window& w, QWidget* parent)
        : QWidget(parent, parent ? Qt::Dialog : Qt::Window), impl_(impl), w_(w) {}

protected:
    void closeEvent(QCloseEvent* e) override {
        // Refusing the event keeps Qt from hiding the widget on its own. The model decides whether
        // the window closes, and the widget follows when the model reports the change.
        e->ignore();
        if (impl_.app) impl_.app->post(w_, [this] { input::close(w_); });
    }
    // The user or a window manager moved or resized the window: the model takes the new place
    // as it is, whatever its state (our own changes are not news).
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        // Until createWindow has entered the window in tops, events caused by building the widget
        // are not reported as moves of the user.
        if (!impl_.applying && impl_.tops.count(&w_)) impl_.screenMoved(w_);
    }
    void moveEvent(QMoveEvent* e) override {
        QWidget::moveEvent(e);
        if (!impl_.applying && impl_.tops.count(&w_)) impl_.screenMoved(w_);
    }
    void changeEvent(QEvent* e) override {
        QWidget::changeEvent(e);
        if (e->type() != QEvent::WindowStateChange || !impl_.app) return;
        // Qt's window state is a set of flags, and a minimized window can keep its maximized flag,
        // so minimized is tested first.
        ShowState state = (windowState() & Qt::WindowMinimized)   ? ShowState::Minimized
                          : (windowState() & Qt::WindowMaximized) ? ShowState::Maximized
                                                                  : ShowState::Normal;
        if (state == w_.showState()) return;  // our own change
        // The state is copied into the closure, so the model gets the state this event reported
        // even if the window has changed again before the queue is run.
        impl_.app->post(w_, [this, state] { impl_.app->invoke([this, state] { w_.setShowState(state); }); });
    }
    // Qt passes a key up to this widget only when the focused widget has not accepted it, so a
    // multi-line box keeps Enter for its own line breaks. Other keys go to the base class, which
    // leaves them unhandled.
    void keyPressEvent(QKeyEvent* e) override {
        int key = 0;
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: key = KeyEnter; break;
        case Qt::Key_Escape: key = KeyEscape; break;
        default: QWidget::keyPressEvent(e); return;
        }
        if (impl_.app) impl_.app->post(w_, [this, key] { input::key(w_, key); });
    }

private:
    QtBackend::Impl& impl_;
    Window& w_;
};

}  // namespace

// Rebuilds the whole bar from the model at each change instead of updating single actions, so the
// order and nesting of the items come out right without any comparison.
void QtBackend::Impl::buildMenu(Window& w) {
    Top& t = tops[&w];
    if (!t.menuBar) return;
    t.menuBar->clear();
    // A std::function lets the lambda call itself, one level deeper for each popup. It is captured
    // by reference and therefore must not be kept after this method returns.
    std::function<void(QMenu*, const std::vector<MenuItem>&)> fill = [&](QMenu* menu, const std::vector<MenuItem>& items) {
        for (const MenuItem& item : items) {
            if (item.separator) {
                menu->addSeparator();
            } else if (item.isPopup()) {
                fill(menu->addMenu(toQString(item.text)), item.items);
            } else {
                QAction* a = menu->addAction(toQString(item.text));
                a->setEnabled(item.enabled);
                // An unchecked item is not checkable at all, so a click on it cannot make Qt set a
                // mark that the model does not know of.
                a->setCheckable(item.checked);
                a->setChecked(item.checked);
                // The id is copied because the action outlives this loop, and the model may
                // replace its item list before the user clicks.
                int id = item.id;
                QObject::connect(a, &QAction::triggered, [this, &w, id] {
                    if (app) app->post(w, [&w, id] { input::menu(w, id); });
                });
            }
        }
    };
    // The bar's own level differs from the menus below it: separators are skipped, and a plain
    // item becomes an action directly on the bar, without a check mark.
    for (const MenuItem& item : w.menu().items()) {
        if (item.isPopup()) {
            fill(t.menuBar->addMenu(toQString(item.text)), item.items);
        } else if (!item.separator) {
            QAction* a = t.menuBar->addAction(toQString(item.text));
            a->setEnabled(item.enabled);
            int id = item.id;
            QObject::connect(a, &QAction::triggered, [this, &w, id] {
                if (app) app->post(w, [&w, id] { input::menu(w, id); });
            });
        }
    }
    // A hidden bar takes no height, so the client area of a window without a menu starts at the
    // very top.
    t.menuBar->setVisible(!w.menu().empty());
}

void QtBackend::Impl::createWindow(Window& w) {
    auto* top = new TopWindow(*this, w, topOf(w.parent()));
    auto* layout = new QVBoxLayout(top);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QMenuBar(top);
    // As the layout's menu bar it sits above the client widget, so control coordinates, which are
    // relative to the client, do not include the bar's height.
    layout->setMenuBar(bar);
    auto* client = new QWidget(top);
    layout->addWidget(client);
    // This entry must exist before the calls below: buildMenu finds the bar and createControl
    // finds the client through tops.
    tops[&w] = Top{top, bar, client};
    top->setFont(screenFont(w.font()));
    top->setWindowTitle(toQString(w.caption()));
    top->setAttribute(Qt::WA_DeleteOnClose, false);
    buildMenu(w);
    if (w.flavour() == Flavour::Forms) watchMouse(client);
    for (const auto& c : w.controls()) createControl(*c);
    applyWindowGeometry(w);
    top->setEnabled(w.isEnabled());
    // Shown last, so the window first appears with its menu, controls and size already in place.
    top->setVisible(w.isVisible());
}

// Takes the window's controls out of the maps first and deletes the widgets afterwards. The
// handlers that createControl connects to destroyed then erase keys that are already gone, which
// does nothing. A window that was never created is ignored.
void QtBackend::Impl::destroyWindow(Window& w) {
    auto it = tops.find(&w);
    if (it == tops.end()) return;
    for (const auto& c : w.controls()) {
        if (auto wi = widgets.find(c.get()); wi != widgets.end()) controlOf.erase(wi->second);
        widgets.erase(c.get());
        grids.erase(c.get());
        listViews.erase(c.get());
    }
    // The recorded press is dropped while its widget still exists, since asking a deleted widget
    // for its window would read freed memory.
    if (press.widget && press.widget->window() == it->second.top) press = Press{};
    delete it->second.top;
    tops.erase(it);
}

// May be called more than once for a control: the second call returns the widget made by the
// first. A control inside a frame creates the frame first, whatever their order in the window's
// list, and when the loop in createWindow reaches the frame it finds it ready.
QWidget* QtBackend::Impl::createControl(Control& c) {
    if (auto it = widgets.find(&c); it != widgets.end()) return it->second;
    Window& w = c.window();
    QWidget* parent = tops[&w].client;
    if (c.container()) parent = createControl(*c.container());
    // A container can have no widget of its own, as a timer has none; the control then goes
    // directly on the client area.
    if (!parent) parent = tops[&w].client;
    QWidget* widget = nullptr;
    switch (c.kind()) {
    case ControlKind::Button: {
        auto* b = new QPushButton(parent);
        QObject::connect(b, &QPushButton::clicked, [this, &c] { postInput(c, [](Control& x) { return input::click(x); }); });
        widget = b;
        break;
    }
    case ControlKind::CheckBox: {
        auto* b = new QCheckBox(parent);
        // The clicked signal comes from the user's action and not from setChecked, so a check
        // state set by the model is not reported back as a click.
        QObject::connect(b, &QCheckBox::clicked, [this, &c] { postInput(c, [](Control& x) { return input::click(x); }); });
        widget = b;
        break;
    }
    case ControlKind::OptionButton: {
        auto* b = new QRadioButton(parent);
        b->setAutoExclusive(false);  // the model keeps option buttons exclusive
        QObject::connect(b, &QRadioButton::clicked, [this, &c] { postInput(c, [](Control& x) { return input::click(x); }); });
        widget = b;
        break;
    }
    case ControlKind::Label: {
        auto* l = new QLabel(parent);
        // With Qt's automatic format a caption containing something like <b> would be taken for
        // rich text; here it is shown as written.
        l->setTextFormat(Qt::PlainText);
        if (w.flavour() == Flavour::Forms) {
            // A forms label wraps its caption at word boundaries within its width, from the top.
            l->setWordWrap(true);
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            watchMouse(l);
        }
        widget = l;
        break;
    }
    case ControlKind::Edit: {
        if (c.hasStyle(style::Multiline)) {
            auto* e = new QPlainTextEdit(parent);
            QObject::connect(e, &QPlainTextEdit::textChanged, [this, &c, e] {
                std::string bytes = fromWidgetLines(e->toPlainText());
                // textChanged also fires when the program sets the text, and this widget has no
                // signal for user edits alone. A text equal to the model's, compared with CR LF
                // line ends, is therefore no news.
                if (bytes == c.text()) return;
                postInput(c, [bytes](Control& x) { return input::setText(static_cast<Edit&>(x), bytes); });
            });
            widget = e;
            break;
        }
        auto* e = new QLineEdit(parent);
        // The pattern also accepts the empty text, so the box can be cleared. The validator
        // belongs to the line edit and is deleted with it.
        if (c.hasStyle(style::DigitsOnly)) e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
        if (c.hasStyle(style::Password)) e->setEchoMode(QLineEdit::Password);
        QObject::connect(e, &QLineEdit::textEdited, [this, &c](const QString& text) {
            std::string bytes = fromQString(text);
            postInput(c, [bytes](Control& x) { return input::setText(static_cast<Edit&>(x), bytes); });
        });
        widget = e;
        break;
    }
    case ControlKind::ComboBox: {
        auto* cb = new QComboBox(parent);
        // The activated signal is sent for a choice by the user only, even when the same entry is
        // picked again; setCurrentIndex does not trigger it.
        QObject::connect(cb, QOverload<int>::of(&QComboBox::activated), [this, &c](int i) {
            postInput(c, [i](Control& x) { return input::select(static_cast<ListControl&>(x), i); });
        });
        widget = cb;
        break;
    }
    case ControlKind::ListBox: {
        auto* lw = new QListWidget(parent);
        // The model's list boxes scroll up and down only: a long entry is cut at the right edge.
        lw->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        lw->setTextElideMode(Qt::ElideNone);
        if (c.hasStyle(style::MultiSelect)) {
            lw->setSelectionMode(QAbstractItemView::MultiSelection);
            QObject::connect(lw, &QListWidget::itemClicked, [this, &c, lw](QListWidgetItem* item) {
                int row = lw->row(item);
                postInput(c, [row](Control& x) { return input::toggle(static_cast<ListControl&>(x), row); });
            });
        } else {
            lw->setSelectionMode(QAbstractItemView::SingleSelection);
            QObject::connect(lw, &QListWidget::currentRowChanged, [this, &c](int row) {
                // Row -1 means that the list has no current row, for instance when it has been
                // emptied, and that is not a choice.
                if (row < 0) return;
                postInput(c, [row](Control& x) { return input::select(static_cast<ListControl&>(x), row); });
            });
        }
        QObject::connect(lw, &QListWidget::itemDoubleClicked, [this, &c, lw](QListWidgetItem* item) {
            int row = lw->row(item);
            postInput(c, [row](Control& x) { return input::doubleClick(static_cast<ListControl&>(x), row); });
        });
        watchListKeys(static_cast<ListControl&>(c), lw);
        widget = lw;
        break;
    }
    case ControlKind::ListView: {
        auto& lv = static_cast<ListView&>(c);
        auto* view = new QTableView(parent);
        auto* model = new ListViewModel(lv);
        // The view owns its model, so the raw pointer kept in listViews is valid exactly as long
        // as the widget; the grid below follows the same rule.
        model->setParent(view);
        view->setModel(model);
        view->verticalHeader()->hide();
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setShowGrid(false);
        // The user's row becomes the model's selection whenever the view's selection changes,
        // by a click or a key (the program's own changes reach the view with its signals
        // blocked; a current row the view sets without selecting it is no choice).
        QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged,
                         [this, &c, view](const QItemSelection&, const QItemSelection&) {
                             const QModelIndexList cells = view->selectionModel()->selectedIndexes();
                             // One selected row yields an index for each of its selected cells.
                             // Single selection keeps them all in the same row, so the first is
                             // enough, and no cells at all gives -1.
                             const int row = cells.isEmpty() ? -1 : cells.front().row();
                             postInput(c, [row](Control& x) { return input::selectRow(static_cast<ListView&>(x), row); });
                         });
        // Entered before the sync call at the end of this method, which reaches the table model
        // through this map; the grid is entered in grids for the same reason.
        listViews[&c] = model;
        widget = view;
        break;
    }
    case ControlKind::Grid: {
        auto& g = static_cast<Grid&>(c);
        auto* view = new QTableView(parent);
        // An edited cell is handed to this callback, which posts it as input, so the model's own
        // edit handling decides what becomes of the text.
        auto* model = new GridModel(g, [this, &c](int row, int col, const std::string& text) {
            postInput(c, [row, col, text](Control& x) { return input::editCell(static_cast<Grid&>(x), row, col, text); });
        });
        model->setParent(view);
        view->setModel(model);
        // Hidden only to begin with: syncGridShape shows it when the model has a header row.
        view->horizontalHeader()->hide();
        view->horizontalHeader()->setHighlightSections(false);
        view->verticalHeader()->hide();
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        view->setWordWrap(false);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        grids[&c] = model;
        widget = view;
        break;
    }
    case ControlKind::ProgressBar: {
        auto* p = new QProgressBar(parent);
        p->setTextVisible(false);
        widget = p;
        break;
    }
    case ControlKind::GroupBox:
        widget = new QGroupBox(parent);
        if (w.flavour() == Flavour::Forms) {
            widget->setAutoFillBackground(true);  // a forms frame paints its back colour over what lies below
            watchMouse(widget);
        }
        break;
    // A timer gets no widget and no entry in the maps, so later changes to it end at the first
    // lookup in changed.
    case ControlKind::Timer: return nullptr;
    case ControlKind::PictureBox: {
        auto* f = new PictureSurface(parent, static_cast<PictureBox&>(c));
        f->setFrameShape(QFrame::StyledPanel);
        watchMouse(f);
        widget = f;
        break;
    }
    case ControlKind::DriveList: widget = createDriveList(static_cast<DriveList&>(c), parent); break;
    case ControlKind::FolderList: widget = createFolderList(static_cast<FolderList&>(c), parent); break;
    }
    widgets[&c] = widget;
    controlOf[widget] = &c;
    // Keeps the maps right when Qt deletes the widget as somebody's child. Both pointers serve
    // only as keys here, since at this moment the widget is already partly destroyed and must not
    // be used.
    QObject::connect(widget, &QObject::destroyed, [this, &c, widget] {
        widgets.erase(&c);
        controlOf.erase(widget);
    });
    sync(c);
    return widget;
}

void QtBackend::Impl::syncItems(Control& c, QWidget* widget) {
    // Clearing and refilling moves the current row, which would otherwise reach the model as
    // choices by the user. The selection is lost on the way, so syncSelection has to follow.
    QSignalBlocker block(widget);
    auto& list = static_cast<ListControl&>(c);
    if (auto* cb = qobject_cast<QComboBox*>(widget)) {
        cb->clear();
        for (int i = 0; i < list.count(); ++i) cb->addItem(toQString(list.getText(i)));
    } else if (auto* lw = qobject_cast<QListWidget*>(widget)) {
        lw->clear();
        for (int i = 0; i < list.count(); ++i) lw->addItem(toQString(list.getText(i)));
    }
    syncSelection(c, widget);
}

void QtBackend::Impl::syncSelection(Control& c, QWidget* widget) {
    QSignalBlocker block(widget);
    if (c.kind() == ControlKind::DriveList || c.kind() == ControlKind::FolderList) return;
    if (auto* cb = qobject_cast<QComboBox*>(widget)) {
        cb->setCurrentIndex(static_cast<ListControl&>(c).getCurSel());
    } else if (auto* lw = qobject_cast<QListWidget*>(widget)) {
        auto& list = static_cast<ListControl&>(c);
        for (int i = 0; i < lw->count(); ++i) lw->item(i)->setSelected(list.getSel(i));
        if (list.getCurSel() >= 0) {
            // NoUpdate moves the current row without touching the selection; otherwise it could
            // undo what the loop above has just set in a multiple-selection box.
            lw->setCurrentRow(list.getCurSel(), QItemSelectionModel::NoUpdate);
            lw->scrollToItem(lw->currentItem());  // a box one line high shows the selected entry
        }
    } else if (auto* view = qobject_cast<QTableView*>(widget); view && c.kind() == ControlKind::ListView) {
        auto& lv = static_cast<ListView&>(c);
        // selectionChanged is sent by the selection model and not by the view, so blocking the
        // view alone would let these changes return as input.
        QSignalBlocker blockSel(view->selectionModel());
        view->clearSelection();
        for (int r = lv.getNextSelected(); r >= 0; r = lv.getNextSelected(r))
            view->selectionModel()->select(view->model()->index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // With its signals blocked the selection model cannot tell the view to repaint, so this is
        // done by hand.
        view->viewport()->update();
    }
}

// Brings the view's header, column widths and row heights in line with the grid. Row 0 of the view
// is the grid row that gridRow(0) names, so section numbers are grid rows less that first row.
void QtBackend::Impl::syncGridShape(Grid& g, QTableView* view) {
    auto it = grids.find(&g);
    if (it == grids.end()) return;
    GridModel& model = *it->second;
    // The headers take their number of sections from the table model, so it must be up to date
    // before any section is resized.
    model.syncShape();
    QHeaderView* h = view->horizontalHeader();
    h->setVisible(model.headerRow());
    if (model.headerRow()) h->setFixedHeight(std::max(1, g.rowHeight(0)));
    for (int c = 0; c < g.columnCount(); ++c)
        if (h->sectionSize(c) != g.columnWidth(c)) h->resizeSection(c, g.columnWidth(c));
    QHeaderView* v = view->verticalHeader();
    int first = model.gridRow(0);
    if (first < g.rowCount()) {
        // The first row's height becomes the default for all, which saves resizing a long grid row
        // by row. With first = 1 and heights of 17, 17 and 30 for rows 1 to 3, only row 3 differs,
        // and section 3 - 1 = 2 is set to 30.
        int uniform = g.rowHeight(first);
        if (v->defaultSectionSize() != uniform) v->setDefaultSectionSize(uniform);
        for (int r = first + 1; r < g.rowCount(); ++r)
            if (g.rowHeight(r) != uniform && v->sectionSize(r - first) != g.rowHeight(r))
                v->resizeSection(r - first, g.rowHeight(r));
    }
}

// Fills a new widget by replaying the changes one after another, as if each property had just been
// set. Selection is not listed because the Items and Structure steps restore it for the list
// controls.
void QtBackend::Impl::sync(Control& c) {
    for (auto what : {ControlChange::Text, ControlChange::Geometry, ControlChange::Visible, ControlChange::Enabled,
                      ControlChange::Check, ControlChange::Items, ControlChange::Structure, ControlChange::Progress,
                      ControlChange::Tooltip, ControlChange::Style, ControlChange::Picture})
        changed(c, ControlChange{what});
}

// The single place where a control's model state is written into its widget. A control without a
// widget is skipped, so the model may report changes before its window is created.
void QtBackend::Impl::changed(Control& c, const ControlChange& change) {
    auto it = widgets.find(&c);
    if (it == widgets.end()) return;
    QWidget* widget = it->second;
    Window& w = c.window();
    switch (change.what) {
    case ControlChange::Text: {
        QString text = toQString(c.text());
        QSignalBlocker block(widget);
        if (auto* b = qobject_cast<QAbstractButton*>(widget))
            b->setText(text);
        else if (auto* l = qobject_cast<QLabel*>(widget))
            l->setText(text);
        else if (auto* e = qobject_cast<QLineEdit*>(widget)) {
            // Setting the text moves the cursor to the end. While the user types, the model's
            // change comes back with the same text, and this test leaves the cursor where it is.
            if (e->text() != text) e->setText(text);
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(widget)) {
            QString lines = toWidgetLines(c.text());
            if (m->toPlainText() != lines) {
                m->setPlainText(lines);
                // setPlainText leaves the cursor at the start; moving it to the end matches what a
                // single-line box does.
                m->moveCursor(QTextCursor::End);
            }
        } else if (auto* g = qobject_cast<QGroupBox*>(widget))
            g->setTitle(text);
        break;
    }
    case ControlChange::Geometry: {
        Rect r = c.rect();
        int h = px(w, r.h);
        // a drop-down combo's height is its dropped list; closed it is one line high
        if (auto* cb = qobject_cast<QComboBox*>(widget)) h = std::min(h, cb->sizeHint().height());
        // a forms list box shows whole rows only, at least one: its height is cut to them
        if (auto* lw = qobject_cast<QListWidget*>(widget); lw && w.flavour() == Flavour::Forms && lw->count() > 0) {
            // With a height of 100, a frame of 2 in total and rows of 17, (100 - 2) / 17 gives 5
            // rows and a height of 2 + 85 = 87. A height of 10 gives 0 rows, raised to 1, so the
            // box becomes 19 high.
            const int frame = 2 * lw->frameWidth(), row = std::max(1, lw->sizeHintForRow(0));
            h = frame + std::max(1, (h - frame) / row) * row;
        }
        widget->setGeometry(px(w, r.x), px(w, r.y), px(w, r.w), h);
        // A smaller box may no longer show the current entry, so it is scrolled back into view.
        if (auto* lw = qobject_cast<QListWidget*>(widget); lw && lw->currentItem()) lw->scrollToItem(lw->currentItem());
        if (c.kind() == ControlKind::Button) syncButtonPicture(static_cast<Button&>(c), widget);
        break;
    }
    case ControlChange::Visible: widget->setVisible(c.visible()); break;
    case ControlChange::Enabled: widget->setEnabled(c.enabled()); break;
    case ControlChange::Tooltip: widget->setToolTip(toQString(c.tooltip())); break;
    case ControlChange::Check:
        // Push buttons are also QAbstractButtons; the cast on the model's side lets only controls
        // with a check state through.
        if (auto* b = qobject_cast<QAbstractButton*>(widget); b && dynamic_cast<CheckBox*>(&c)) {
            QSignalBlocker block(b);
            int state = static_cast<CheckBox&>(c).check();
            // State 1 is checked and 2 is the middle state, which only a QCheckBox can show. On an
            // option button 2 falls through to the comparison below and appears as unchecked.
            if (auto* cb = qobject_cast<QCheckBox*>(b); cb && state == 2) {
                cb->setTristate(true);
                cb->setCheckState(Qt::PartiallyChecked);
            } else {
                b->setChecked(state == 1);
            }
        }
        break;
    case ControlChange::Items:
        if (c.kind() == ControlKind::ComboBox || c.kind() == ControlKind::ListBox) syncItems(c, widget);
        // The cut to whole rows needs the height of an actual row, so it could not be worked out
        // while the list was empty.
        if (c.kind() == ControlKind::ListBox && c.window().flavour() == Flavour::Forms)
            changed(c, ControlChange{ControlChange::Geometry});  // whole rows
        if (c.kind() == ControlKind::DriveList) syncDriveList(static_cast<DriveList&>(c), widget);
        if (c.kind() == ControlKind::FolderList) syncFolderList(static_cast<FolderList&>(c), widget);
        if (auto lv = listViews.find(&c); lv != listViews.end()) {
            // Resetting the table model clears the view's selection, so it is set again from the
            // list view straight away.
            lv->second->reset();
            syncSelection(c, widget);
        }
        break;
    case ControlChange::Selection:
        if (c.kind() == ControlKind::DriveList) syncDriveList(static_cast<DriveList&>(c), widget);
        syncSelection(c, widget);
        break;
    case ControlChange::Picture:
        if (c.kind() == ControlKind::Button) syncButtonPicture(static_cast<Button&>(c), widget);
        // The repaint makes a picture box read its GDI surface again, as the widget keeps no copy
        // of the pixels.
        widget->update();
        break;
    case ControlChange::Cell:
        if (auto g = grids.find(&c); g != grids.end()) g->second->cellChanged(change.row, change.col);
        if (auto lv = listViews.find(&c); lv != listViews.end()) lv->second->cellChanged(change.row, change.col);
        break;
    case ControlChange::Structure:
        if (c.kind() == ControlKind::Grid) syncGridShape(static_cast<Grid&>(c), static_cast<QTableView*>(widget));
        if (auto lv = listViews.find(&c); lv != listViews.end()) {
            auto& view = static_cast<ListView&>(c);
            lv->second->reset();
            auto* tv = static_cast<QTableView*>(widget);
            for (int col = 0; col < view.columnCount(); ++col) tv->horizontalHeader()->resizeSection(col, view.column(col).width);
            syncSelection(c, widget);
        }
        break;
    case ControlChange::Progress:
        if (auto* p = qobject_cast<QProgressBar*>(widget)) {
            auto& bar = static_cast<ProgressBar&>(c);
            // The model's limits may come in either order, while Qt needs the smaller first: 100
            // and 0 become the range 0 to 100. The range precedes the value because Qt ignores a
            // value outside the current range.
            p->setRange(std::min(bar.lower(), bar.upper()), std::max(bar.lower(), bar.upper()));
            p->setValue(bar.pos());
        }
        break;
    case ControlChange::Style:
        if (auto* e = qobject_cast<QLineEdit*>(widget)) e->setReadOnly(c.hasStyle(style::ReadOnly));
        if (auto* m = qobject_cast<QPlainTextEdit*>(widget)) m->setReadOnly(c.hasStyle(style::ReadOnly));
        if (auto* b = qobject_cast<QPushButton*>(widget)) b->setDefault(c.hasStyle(style::DefaultButton));
        if (auto lv = listViews.find(&c); lv != listViews.end()) {
            auto* view = static_cast<QTableView*>(widget);
            unsigned ex = static_cast<ListView&>(c).extendedStyle();
            view->setShowGrid((ex & ListView::GridLines) != 0);
            view->setSelectionBehavior((ex & ListView::FullRowSelect) ? QAbstractItemView::SelectRows
                                                                      : QAbstractItemView::SelectItems);
        }
        if (auto g = grids.find(&c); g != grids.end()) {
            auto* view = static_cast<QTableView*>(widget);
            // Without any edit trigger the user cannot open a cell editor, which is how a grid
            // with editing turned off stays read-only.
            view->setEditTriggers(static_cast<Grid&>(c).editingEnabled()
                                      ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                            QAbstractItemView::AnyKeyPressed
                                      : QAbstractItemView::NoEditTriggers);
            view->viewport()->update();
        }
        break;
    }
}

// ---- QtBackend ----

QtBackend::QtBackend() : impl_(std::make_unique<Impl>()) {
    // The timer's only task is to end the wait in idle once, so it must not repeat.
    impl_->wake.setSingleShot(true);
    // Started here because processEvents reads the elapsed time at its first call, and an
    // unstarted timer has no defined value.
    impl_->sinceEvents.start();
}

QtBackend::~QtBackend() {
    // The override cursor belongs to the whole Qt application and would stay after the backend is
    // gone.
    if (impl_->overrideCursor) QApplication::restoreOverrideCursor();
    // The widgets are deleted while Impl still exists, because their destroyed handlers erase
    // entries from its maps.
    for (auto& [w, t] : impl_->tops) delete t.top;
    impl_->tops.clear();
}

void QtBackend::attach(Application& app) {
    impl_->app = &app;
    // The connection is tied to the backend's context object, so it ends with the backend even
    // though the Qt application may live on.
    QObject::connect(qApp, &QApplication::focusChanged, &impl_->context, [this](QWidget*, QWidget* now) {
        // No focus widget means that the focus has left the program; the model then keeps its
        // focused control. The test below also stops a focus change made by the model itself from
        // being posted back.
        if (!now || !impl_->app) return;
        // the control whose widget holds the focus widget (a folder list's inner list, ...)
        if (Control* c = impl_->controlAt(now); c && c->window().focus() != c)
            impl_->app->post(c->window(), [c] { c->window().setFocus(c); });
    });
    impl_->startFormsInput();
}

Control* QtBackend::Impl::controlAt(QWidget* widget) const {
    // Climbs from an inner widget to the nearest one that belongs to a control. The search ends at
    // the first top-level widget, so something inside a dialog is not attributed to a control of
    // the owner window.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto it = controlOf.find(w); it != controlOf.end()) return it->second;
        if (w->isWindow()) break;
    }
    return nullptr;
}

// Accepts either the client widget or the top-level widget. The map's keys point to const windows,
// hence the cast.
Window* QtBackend::Impl::windowOfClient(const QWidget* widget) const {
    for (const auto& [window, top] : tops)
        if (top.client == widget || top.top == widget) return const_cast<Window*>(window);
    return nullptr;
}

void QtBackend::windowCreated(Window& window) { impl_->createWindow(window); }
void QtBackend::windowDestroyed(Window& window) { impl_->destroyWindow(window); }

void QtBackend::windowChanged(Window& w, const WindowChange& change) {
    auto it = impl_->tops.find(&w);
    if (it == impl_->tops.end()) return;
    QWidget* top = it->second.top;
    switch (change.what) {
    case WindowChange::Caption: top->setWindowTitle(toQString(w.caption())); break;
    case WindowChange::Geometry: impl_->applyWindowGeometry(w); break;
    case WindowChange::Visible:
        top->setVisible(w.isVisible());
        if (w.isVisible()) impl_->settleShown(w);
        break;
    case WindowChange::Enabled:
        top->setEnabled(w.isEnabled());
        // Qt disables a window's child windows with it; a model window's state is its own (a
        // modal sub-dialog stays usable while its owner is disabled).
        for (const auto& [other, t] : impl_->tops)
            for (QWidget* up = t.top->parentWidget(); up; up = up->parentWidget())
                if (up == top) t.top->setEnabled(other->isEnabled());
        break;
    case WindowChange::Menu:
        impl_->buildMenu(w);
        impl_->applyWindowGeometry(w);
        impl_->reportPlace(w);  // the menu bar's height is part of the nonclient margins
        break;
    case WindowChange::ShowState:
        // Of the three states, normal is applied to a visible window only, because showNormal
        // would bring a hidden window onto the screen.
        if (w.showState() == ShowState::Minimized)
            top->showMinimized();
        else if (w.showState() == ShowState::Maximized)
            impl_->maximize(w);
        else if (w.isVisible())
            top->showNormal();
        break;
    case WindowChange::Focus:
        // The hasFocus test makes the round trip end here: when the user's own focus change
        // reaches the model and is reported back, the widget is left alone.
        if (w.focus())
            if (auto f = impl_->widgets.find(w.focus()); f != impl_->widgets.end() && !f->second->hasFocus())
                f->second->setFocus();
        break;
    case WindowChange::Invalidate: top->update(); break;
    case WindowChange::Pointer:
        if (w.mousePointer() == 0)
            top->unsetCursor();
        else
            top->setCursor(cursorShape(w.mousePointer()));
        break;
    }
}

// Qt keeps override cursors on a stack, and the flag limits the backend to one entry. A first
// nonzero pointer pushes it, another nonzero one replaces it, and 0 removes it; pushing each time
// would leave old cursors underneath.
void QtBackend::screenPointerChanged(Application& app) {
    const int pointer = app.screenPointer();
    if (pointer == 0) {
        if (impl_->overrideCursor) QApplication::restoreOverrideCursor();
        impl_->overrideCursor = false;
    } else if (impl_->overrideCursor) {
        QApplication::changeOverrideCursor(QCursor(cursorShape(pointer)));
    } else {
        QApplication::setOverrideCursor(QCursor(cursorShape(pointer)));
        impl_->overrideCursor = true;
    }
}

void QtBackend::controlAdded(Control& control) {
    // For a window not created yet nothing needs doing, as createWindow later goes through all its
    // controls.
    if (impl_->tops.count(&control.window())) impl_->createControl(control);
}

void QtBackend::controlChanged(Control& control, const ControlChange& change) { impl_->changed(control, change); }

// A handler's pump may run once per record; Qt delivers input and paints at most every 10 ms
// of them, which keeps long loops fast and the window responsive.
void QtBackend::processEvents() {
    // With one call per millisecond, about every tenth call gets through. The clock restarts after
    // the events have been handled, so time spent painting does not count towards the next
    // interval.
    if (impl_->sinceEvents.elapsed() < 10) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    impl_->sinceEvents.restart();
}

// Sleeps until Qt has something to deliver. When the model has a timer pending, the wake timer's
// expiry is itself an event and ends the wait in time.
void QtBackend::idle(Application&, std::optional<std::int64_t> untilTimer) {
    // The limit of 1 << 30 milliseconds, about 12 days, keeps the conversion to int from
    // overflowing; a longer wait merely returns early.
    if (untilTimer)
        impl_->wake.start(static_cast<int>(std::min<std::int64_t>(*untilTimer, 1 << 30)));
    else
        impl_->wake.stop();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    impl_->sinceEvents.restart();
}

const TextMetrics& QtBackend::metrics() const { return impl_->metrics; }

bool QtBackend::saveScreenshot(const Window& window, const std::string& pngPath) {
    QWidget* top = impl_->topOf(&window);
    if (!top) return false;
    // Delivers pending layout and paint events first, so the picture shows the window's current
    // state.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QPixmap shot = top->grab();
    return !shot.isNull() && shot.save(QString::fromLocal8Bit(pngPath.c_str()), "PNG");
}

// Real input for smoke tests: the events go through Qt to the widgets, as a user's would.
namespace {
int qtKey(int vk) {
    switch (vk) {
    case KeyLeft: return Qt::Key_Left;
    case KeyRight: return Qt::Key_Right;
    case KeyUp: return Qt::Key_Up;
    case KeyDown: return Qt::Key_Down;
    case KeyEnter: return Qt::Key_Return;
    case KeyEscape: return Qt::Key_Escape;
    case KeyTab: return Qt::Key_Tab;
    case KeySpace: return Qt::Key_Space;
    case KeyShift: return Qt::Key_Shift;
    case KeyHome: return Qt::Key_Home;
    case KeyEnd: return Qt::Key_End;
    case KeyDelete: return Qt::Key_Delete;
    case KeyBack: return Qt::Key_Backspace;
    // Digits and capital letters have the same codes in Qt, so 'A' (65) passes through as
    // Qt::Key_A. The result 0 stands for a key without a counterpart and makes sendKey return
    // false.
    default: return vk >= '0' && vk <= 'Z' ? vk : 0;
    }
}
}  // namespace

bool QtBackend::sendKey(Window& window, int vk) {
    QWidget* top = impl_->topOf(&window);
    const int key = qtKey(vk);
    if (!top || key == 0) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Qt's own focus widget is used if it lies in this window. Otherwise, as when another window
    // is active, the key goes to the widget of the model's focused control, and failing that to
    // the window itself.
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != top) {
        auto it = window.focus() ? impl_->widgets.find(window.focus()) : impl_->widgets.end();
        target = it != impl_->widgets.end() ? it->second : top;
    }
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    return true;
}

bool QtBackend::clickControl(Control& control, int xPixels, int yPixels) {
    auto it = impl_->widgets.find(&control);
    if (it == impl_->widgets.end()) return false;
    QWidget* widget = it->second;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // One negative coordinate is enough to choose the centre, so both must be given for an exact
    // place. For a widget of 80 by 24 the centre is 39, 11.
    const QPoint at = xPixels < 0 || yPixels < 0 ? widget->rect().center() : QPoint(xPixels, yPixels);
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The buttons argument lists those still held after the event, so the release names the left
    // button as its cause but none as held.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
    return true;
}

// ---- Runtime ----

struct Runtime::QtApp {
    // Stays empty when the program already had a QApplication; that one is then used but not
    // deleted here.
    std::unique_ptr<QApplication> owned;
};

// The order matters: widgets need a QApplication, the Application takes references to the backend,
// clock and prompts, and attach needs both backend and application. Qt keeps a reference to argc,
// so the caller's variable must outlive this object.
Runtime::Runtime(int& argc, char** argv) : qt_(std::make_unique<QtApp>()) {
    if (!QApplication::instance()) qt_->owned = std::make_unique<QApplication>(argc, argv);
    backend_ = std::make_unique<QtBackend>();
    prompts_.setBackend(backend_.get());
    app_ = std::make_unique<Application>(*backend_, clock_, prompts_);
    backend_->attach(*app_);
}

Runtime::~Runtime() {
    // The application goes first because it holds a reference to the backend. The QApplication
    // goes last: qt_ is declared before the other members and so is destroyed after them, when no
    // widget is left.
    app_.reset();
    backend_.reset();
}

// A null result gives a dialog no parent widget, which is the case when the prompts have no
// backend set.
QWidget* ownerWidget(QtBackend* backend, const Window* owner) {
    return backend ? backend->impl().topOf(owner) : nullptr;
}

}  // namespace ui::qt
