// Which captions do not fit their boxes as the widgets lay them out: the check behind the tests
// that every window's texts can be read in full.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <climits>

#include "backend_impl.h"

namespace ui::qt {

namespace {

// The room a button, check box or option button leaves for its caption.
QRect buttonTextRoom(const QAbstractButton* b) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    // The style sets aside different space for each kind, such as the indicator beside a check box
    // caption, so the matching element must be asked for; a plain push button is the fallback.
    QStyle::SubElement room = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(b)) room = QStyle::SE_CheckBoxContents;
    if (qobject_cast<const QRadioButton*>(b)) room = QStyle::SE_RadioButtonContents;
    return b->style()->subElementRect(room, &opt, b);
}

// An exact fit passes: a 60 pixel text fits a room 60 wide but not one of 59.
bool fitsOneLine(const QFontMetrics& fm, const QString& text, const QRect& room) {
    return fm.horizontalAdvance(text) <= room.width() && fm.height() <= room.height();
}

bool fits(const QWidget* widget, const QString& text) {
    const QFontMetrics fm(widget->font());
    if (auto* b = qobject_cast<const QAbstractButton*>(widget)) return fitsOneLine(fm, text, buttonTextRoom(b));
    if (auto* g = qobject_cast<const QGroupBox*>(widget)) {
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = text;
        opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        // Only the label's left edge comes from the style; the caption measured from there must
        // end within the box. A label starting at 9 with a 90 pixel caption needs a box at least
        // 99 wide.
        return label.x() + fm.horizontalAdvance(text) <= g->width() && fm.height() <= g->height();
    }
    if (auto* l = qobject_cast<const QLabel*>(widget)) {
        const QRect room = l->contentsRect();
        if (!l->wordWrap()) return fitsOneLine(fm, text, room);
        // The height is practically unlimited, so the result shows how tall the wrapped text
        // really gets. Its width can still exceed the room when a single word is too long to
        // break.
        const QRect laid = fm.boundingRect(QRect(0, 0, room.width(), INT_MAX / 2), Qt::AlignLeft | Qt::TextWordWrap, text);
        return laid.width() <= room.width() && laid.height() <= room.height();
    }
    // Other kinds of widget are not measured and count as fitting.
    return true;
}

// Names a control for the report: element 2 of the array selectimage gives "selectimage(2)", a
// negative index gives the bare name, and a control without a name gives its id.
std::string controlName(const Control& c) {
    if (c.name().empty()) return std::to_string(c.id());
    return c.index() >= 0 ? c.name() + "(" + std::to_string(c.index()) + ")" : c.name();
}

}  // namespace

std::vector<std::string> QtBackend::textsThatDoNotFit(const Window& window) {
    // Pending resize and layout events are delivered first, so the sizes measured are the current
    // ones.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::vector<std::string> out;
    for (const auto& c : window.controls()) {
        auto it = impl_->widgets.find(c.get());
        // A control with no text or no widget has nothing to measure.
        if (c->text().empty() || it == impl_->widgets.end()) continue;
        if (!fits(it->second, toQString(c->text()))) out.push_back(controlName(*c) + ": " + c->text());
    }
    return out;
}

}  // namespace ui::qt
