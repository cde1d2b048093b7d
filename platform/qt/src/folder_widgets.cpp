// The drive list, the folder list and picture buttons on Qt.
//
// The drive list is a combo box of the model's drives; a pick goes back through input::select.
// The folder list shows its path over a list of the folder's sub-folders headed by an entry to
// go up; double-click or Enter (item activation) opens an entry through input::openFolder, and
// the list follows every path change the program makes (the model's Items change).
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "backend_impl.h"
#include "ui/input.h"
#include "ui/picturebox.h"

namespace ui::qt {

namespace {

// The folder list's widget: the path above the entries.
class FolderView : public QFrame {
public:
    explicit FolderView(QWidget* parent) : QFrame(parent), path(new QLabel(this)), list(new QListWidget(this)) {
        setFrameShape(QFrame::NoFrame);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(1);
        path->setTextFormat(Qt::PlainText);
        layout->addWidget(path);
        layout->addWidget(list, 1);
        setFocusProxy(list);
    }
    QLabel* path;
    QListWidget* list;
};

constexpr int kTargetRole = Qt::UserRole + 1;  // an entry's folder, as the model's bytes

Text parentOf(const Text& path) {
    const auto slash = path.find_last_of('/');
    if (slash == Text::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

Text childOf(const Text& path, const Text& name) { return path == "/" ? "/" + name : path + "/" + name; }

}  // namespace

QWidget* QtBackend::Impl::createDriveList(DriveList& drive, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), [this, &drive](int i) {
        postInput(drive, [i](Control& x) { return input::select(static_cast<DriveList&>(x), i); });
    });
    return combo;
}

void QtBackend::Impl::syncDriveList(DriveList& drive, QWidget* widget) {
    auto* combo = qobject_cast<QComboBox*>(widget);
    if (!combo) return;
    QSignalBlocker block(combo);
    const auto& drives = drive.drives();
    bool same = combo->count() == static_cast<int>(drives.size());
    for (int i = 0; same && i < combo->count(); ++i) same = combo->itemText(i) == toQString(drives[static_cast<size_t>(i)]);
    if (!same) {
        combo->clear();
        const QIcon icon = combo->style()->standardIcon(QStyle::SP_DriveHDIcon);
        for (const Text& d : drives) combo->addItem(icon, toQString(d));
    }
    combo->setCurrentIndex(drive.driveIndex());
}

QWidget* QtBackend::Impl::createFolderList(FolderList& folders, QWidget* parent) {
    auto* view = new FolderView(parent);
    QObject::connect(view->list, &QListWidget::itemActivated, [this, &folders](QListWidgetItem* item) {
        const Text target = fromQString(item->data(kTargetRole).toString());
        postInput(folders, [target](Control& x) { return input::openFolder(static_cast<FolderList&>(x), target); });
    });
    return view;
}

void QtBackend::Impl::syncFolderList(FolderList& folders, QWidget* widget) {
    auto* view = dynamic_cast<FolderView*>(widget);
    if (!view) return;
    QSignalBlocker block(view->list);
    const Text& path = folders.path();
    view->path->setText(toQString(path));
    view->path->setToolTip(toQString(path));
    view->list->clear();
    QStyle* style = view->style();
    if (path != "/") {
        auto* up = new QListWidgetItem(style->standardIcon(QStyle::SP_FileDialogToParent), QStringLiteral(".."), view->list);
        up->setData(kTargetRole, toQString(parentOf(path)));
    }
    const QIcon folderIcon = style->standardIcon(QStyle::SP_DirIcon);
    for (const Text& name : folders.subfolders()) {
        auto* item = new QListWidgetItem(folderIcon, toQString(name), view->list);
        item->setData(kTargetRole, toQString(childOf(path, name)));
    }
    if (view->list->count() > 0) view->list->setCurrentRow(0);
}

void QtBackend::Impl::syncButtonPicture(Button& button, QWidget* widget) {
    auto* b = qobject_cast<QPushButton*>(widget);
    if (!b) return;
    PicturePixels pixels;
    const QColor face = b->palette().color(QPalette::Button);
    const gdi::COLORREF ground = static_cast<gdi::COLORREF>(face.red() | (face.green() << 8) | (face.blue() << 16));
    if (!renderPicture(button.picture(), ground, pixels)) {
        b->setIcon(QIcon());
        return;
    }
    const QImage image = opaqueImage(reinterpret_cast<const unsigned char*>(pixels.bgrx.data()), pixels.width * 4,
                                     QRect(0, 0, pixels.width, pixels.height));
    b->setIcon(QIcon(QPixmap::fromImage(image)));
    // the picture fills the button inside its frame, at most at its own size
    const QSize room = b->size() - QSize(6, 6);
    b->setIconSize(QSize(pixels.width, pixels.height).boundedTo(room.expandedTo(QSize(1, 1))));
}

}  // namespace ui::qt
