// The forms flavour on Qt (offscreen): drive and folder lists, pictures of picture boxes and
// buttons, mouse events, clicks, drag and drop, Left / Right on list boxes, the key observer,
// mouse pointers and the form's GotFocus.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "gdi/gdi.h"
#include "qt_fixture.h"
#include "ui/ui.h"

namespace {

namespace fs = std::filesystem;
using qttest::QtFixture;
using ui::ControlKind;
using ui::EventKind;

// A form that records its events as "name:kind" with positions and drop sources.
struct RecordingForm : ui::Form {
    // The size is in twips, 15 to a pixel, so the form is 600 by 400 pixels. topWidget finds a
    // window by its caption, so two recording forms open at once in a test would need different
    // captions.
    explicit RecordingForm(ui::Application& app, const char* caption = "Lumeret") : ui::Form(app, caption, {9000, 6000}) {}
    // T is the class the caller gets back and kind is the control that is made, so a call has to
    // name a matching pair. Without T the result is a plain ui::Control, enough for the group box
    // and the label.
    template <class T = ui::Control> T& put(ControlKind kind, const std::string& name, ui::Rect r, ui::Control* in = nullptr) {
        return add<T>(kind, name, -1, r, "", 0, in);
    }
    // An empty name stands for the form itself, whose events are recorded under "Form". The
    // handlers capture this, so the form has to stay where it is while events can arrive; name is
    // captured by value because callers pass temporaries.
    void record(const std::string& name, std::initializer_list<EventKind> kinds) {
        for (EventKind kind : kinds) {
            if (name.empty())
                onWindow(kind, [this](ui::Event& e) { events.push_back(describe("Form", e)); });
            else
                on(name, kind, [this, name](ui::Event& e) { events.push_back(describe(name, e)); });
        }
    }
    // Turns an event into the text the tests compare. A press at pixel 10,20 with Shift held
    // becomes "Picture2:Down 150,300 b1 s1": the position in twips, then the button and the shift
    // state. A kind without a case ends in ":other", so recording a new kind needs a case here to
    // be told apart.
    static std::string describe(const std::string& name, const ui::Event& e) {
        switch (e.kind) {
        case EventKind::MouseDown:
        case EventKind::MouseMove:
        case EventKind::MouseUp:
            return name + (e.kind == EventKind::MouseDown ? ":Down " : e.kind == EventKind::MouseUp ? ":Up " : ":Move ") +
                   std::to_string(e.x) + "," + std::to_string(e.y) + " b" + std::to_string(e.button) + " s" +
                   std::to_string(e.shift);
        // The name in front is the target that was dropped on; the dragged control follows as the
        // source, with the position in the target's own coordinates.
        case EventKind::DragDrop:
            return name + ":Drop " + e.source->name() + " " + std::to_string(e.x) + "," + std::to_string(e.y);
        case EventKind::Click: return name + ":Click";
        case EventKind::Change: return name + ":Change";
        case EventKind::GotFocus: return name + ":GotFocus";
        default: return name + ":other";
        }
    }
    // In the order the handlers ran. Tests clear it between stages, and waitForEvents counts from
    // the last clear.
    std::vector<std::string> events;
};

struct QtForms : QtFixture {
    // Sends a mouse event to a widget (the global position follows from the widget's place).
    static void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // sendEvent delivers before it returns, so the event may live on the stack. What the model
        // queues in response still needs the event loop, hence waitForEvents before a test
        // compares.
        QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, modifiers);
        QApplication::sendEvent(w, &e);
    }
    // Waits for at least n events in total, not n more. It returns as soon as the count is
    // reached, so the tests compare the whole list afterwards to catch a wrong or surplus event.
    bool waitForEvents(RecordingForm& form, size_t n) {
        return runUntil([&] { return form.events.size() >= n; });
    }
};

// Builds a w by h bitmap, red in the columns left of w / 2 and green in the rest, so a pixel from
// each half shows both that the picture is drawn and that it is not mirrored. The colours are
// 0x00BBGGRR, which makes 0x0000FF red.
gdi::PicturePtr twoColourPicture(int w, int h) {
    gdi::HDC dc = gdi::CreateCompatibleDC(0);
    gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(dc, w, h);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) gdi::SetPixel(dc, x, y, x < w / 2 ? 0x0000FF : 0x00FF00);  // red | green
    // The bitmap has to be out of the device context before the context is deleted and before the
    // picture takes it over.
    gdi::SelectObject(dc, old);
    gdi::DeleteDC(dc);
    gdi::PICTDESC desc;
    desc.picType = gdi::PICTYPE_BITMAP;
    desc.bmp.hbitmap = bitmap;
    gdi::PicturePtr picture;
    // The true hands the bitmap to the picture, which deletes it with itself; deleting it here as
    // well would free it twice.
    gdi::OleCreatePictureIndirect(&desc, true, &picture);
    return picture;
}

TEST_F(QtForms, DriveAndFolderListsShowTheModelAndTakeTheUsersChoice) {
    // The process id keeps test runs going on at the same time out of each other's folders; the
    // removal below clears what an earlier run with the same id left behind.
    const fs::path root = fs::temp_directory_path() / ("ui_qt_forms_" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* sub : {"b", "A/inner"}) fs::create_directories(root / sub);
    RecordingForm form(app());
    auto& drive = form.put<ui::DriveList>(ControlKind::DriveList, "Drive1", {0, 0, 1575, 315});
    auto& dir = form.put<ui::FolderList>(ControlKind::FolderList, "Dir1", {0, 360, 5000, 3240});
    form.record("Drive1", {EventKind::Change});
    form.record("Dir1", {EventKind::Change});
    form.load();
    form.show();
    drive.setDrives({"/", root.string()});
    // Setting the path from the program raises Change too: this is the first "Dir1:Change" in the
    // list compared at the end. Filling the drive list above raises none.
    dir.setPath(root.string());
    QWidget* top = topWidget(form);
    ASSERT_NE(top, nullptr);
    auto* combo = top->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentText(), "/");
    // Emitting the signal does not move the combo box's own index, so the currentIndex check below
    // shows that the model's choice was written back to the widget.
    emit combo->activated(1);  // the user picks the second drive
    // Two in total: the Change from setPath and the one from this pick.
    ASSERT_TRUE(waitForEvents(form, 2));
    EXPECT_EQ(drive.drive(), root.string());
    EXPECT_EQ(combo->currentIndex(), 1);

    auto* list = top->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    auto entries = [&] {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
        return texts;
    };
    // The parent entry comes first, then the folders by name without regard to where they were
    // created: "b" was made before "A".
    EXPECT_EQ(entries(), (QStringList{"..", "A", "b"}));
    EXPECT_NE(top->findChild<QLabel*>()->text().indexOf(ui::qt::toQString(root.string())), -1);
    emit list->itemActivated(list->item(1));  // double-click on "A"
    ASSERT_TRUE(waitForEvents(form, 3));
    EXPECT_EQ(dir.path(), (root / "A").string());
    EXPECT_EQ(entries(), (QStringList{"..", "inner"}));
    list->setFocus();
    // Enter acts on the current row, so ".." in row 0 has to be current first. Moving there raises
    // no Change; the key press does.
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Return);  // Enter on ".." goes up
    ASSERT_TRUE(waitForEvents(form, 4));
    EXPECT_EQ(dir.path(), root.string());
    dir.setPath((root / "b").string());  // the program: the list follows
    EXPECT_EQ(entries(), (QStringList{".."}));
    // No wait comes before this check: the fifth event, from the last setPath, was recorded before
    // that call returned.
    EXPECT_EQ(form.events, (std::vector<std::string>{"Dir1:Change", "Drive1:Change", "Dir1:Change", "Dir1:Change",
                                                     "Dir1:Change"}));
    form.unload();
    fs::remove_all(root);
}

TEST_F(QtForms, PicturesShowInPictureBoxesAndButtons) {
    RecordingForm form(app());
    auto& box = form.put<ui::PictureBox>(ControlKind::PictureBox, "Picture2", {150, 150, 300, 300});
    auto& button = form.put<ui::Button>(ControlKind::Button, "Command4", {3000, 150, 735, 375});
    form.load();
    form.show();
    // A background unlike either half of the picture, so a spot the picture leaves bare fails the
    // colour checks below.
    box.setBackColor(0x400000);
    // The box starts at 300 twips, 20 pixels square, and has to grow to the picture's 40 by 30
    // pixels.
    box.setAutoSize(true);
    box.setPicture(twoColourPicture(40, 30));
    button.setPicture(twoColourPicture(20, 10));
    QWidget* top = topWidget(form);
    ASSERT_NE(top, nullptr);
    QWidget* surface = nullptr;
    // The widgets are told apart by place: 150 twips at 15 to a pixel put the picture box at
    // 10,10.
    for (QFrame* f : top->findChildren<QFrame*>())
        if (f->geometry().topLeft() == QPoint(10, 10)) surface = f;
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->size(), QSize(40, 30));  // AutoSize
    const QImage shot = surface->grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, 15), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(35, 15), QColor(0, 255, 0));

    auto* b = top->findChild<QPushButton*>();
    ASSERT_NE(b, nullptr);
    ASSERT_FALSE(b->icon().isNull());
    EXPECT_EQ(b->iconSize(), QSize(20, 10));
    // Asking for the icon's own size avoids scaling, so columns 2 and 17 lie clearly on either
    // side of the colour change at column 10.
    const QImage icon = b->icon().pixmap(QSize(20, 10)).toImage();
    EXPECT_EQ(icon.pixelColor(2, 5), QColor(255, 0, 0));
    EXPECT_EQ(icon.pixelColor(17, 5), QColor(0, 255, 0));
    button.setPicture(nullptr);
    EXPECT_TRUE(b->icon().isNull());
    form.unload();
}

TEST_F(QtForms, MouseEventsClicksAndDropsReachTheModelInTwips) {
    RecordingForm form(app());
    auto& picture = form.put<ui::PictureBox>(ControlKind::PictureBox, "Picture2", {1500, 150, 1500, 1500});
    auto& frame = form.put(ControlKind::GroupBox, "Frame1", {150, 3000, 4500, 1500});
    form.record("Picture2", {EventKind::MouseDown, EventKind::MouseMove, EventKind::MouseUp, EventKind::Click,
                             EventKind::DragDrop});
    form.record("Frame1", {EventKind::MouseMove, EventKind::DragDrop});
    form.record("", {EventKind::MouseMove, EventKind::DragDrop});
    form.load();
    form.show();
    QWidget* top = topWidget(form);
    ASSERT_NE(top, nullptr);
    QWidget* pic = nullptr;
    // 1500,150 with a size of 1500 by 1500 twips is 100,10 and 100 by 100 in pixels.
    for (QFrame* f : top->findChildren<QFrame*>())
        if (f->geometry() == QRect(100, 10, 100, 100)) pic = f;
    auto* box = top->findChild<QGroupBox*>();
    ASSERT_TRUE(pic && box);
    // Positions in the form's events count from this widget, the one that holds the controls,
    // which need not be the top-level window.
    QWidget* client = pic->parentWidget();

    // a click with Shift held, then moves over the picture, the frame and the form
    mouse(pic, QEvent::MouseButtonPress, {10, 20}, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    // Shift is no longer held here, so Up reports s0 where Down reported s1. The release inside
    // the picture yields two events, Up and Click, which makes six events from five mouse calls.
    mouse(pic, QEvent::MouseButtonRelease, {10, 20}, Qt::LeftButton, Qt::NoButton);
    mouse(pic, QEvent::MouseMove, {4, 5}, Qt::NoButton, Qt::NoButton);
    mouse(box, QEvent::MouseMove, {6, 7}, Qt::NoButton, Qt::NoButton);
    mouse(client, QEvent::MouseMove, {300, 8}, Qt::NoButton, Qt::NoButton);
    ASSERT_TRUE(waitForEvents(form, 6));
    EXPECT_EQ(form.events, (std::vector<std::string>{"Picture2:Down 150,300 b1 s1", "Picture2:Up 150,300 b1 s0",
                                                     "Picture2:Click", "Picture2:Move 60,75 b0 s0",
                                                     "Frame1:Move 90,105 b0 s0", "Form:Move 4500,120 b0 s0"}));
    form.events.clear();

    // drag mode 0: pressing and moving far is no drag
    mouse(pic, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    // 50 pixels is meant to be well past the start distance, yet the release is still inside the
    // 100-pixel picture, so Down, Move, Up and Click all arrive.
    mouse(pic, QEvent::MouseMove, {60, 10}, Qt::NoButton, Qt::LeftButton);
    mouse(pic, QEvent::MouseButtonRelease, {60, 10}, Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(waitForEvents(form, 4));
    EXPECT_EQ(form.events.back(), "Picture2:Click");
    form.events.clear();

    // drag mode 1: past the start distance the picture is dragged, and dropped on the frame
    picture.setDragMode(1);
    frame.setDragMode(1);
    // Kept in screen coordinates because the release is sent to the pressed widget, as Qt does
    // while a button is held, and has to be mapped into that widget's coordinates.
    const QPoint onFrame = box->mapToGlobal(QPoint(50, 30));
    mouse(pic, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    mouse(pic, QEvent::MouseMove, {11, 10}, Qt::NoButton, Qt::LeftButton);  // below the start distance
    // This move starts the drag. From here the picture gets no Move, Up or Click; the release
    // becomes a drop on the frame at 50 * 15, 30 * 15 = 750,450.
    mouse(pic, QEvent::MouseMove, {10 + 2 * QApplication::startDragDistance(), 10}, Qt::NoButton, Qt::LeftButton);
    mouse(pic, QEvent::MouseButtonRelease, pic->mapFromGlobal(onFrame), Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(waitForEvents(form, 3));
    EXPECT_EQ(form.events, (std::vector<std::string>{"Picture2:Down 150,150 b1 s0", "Picture2:Move 165,150 b1 s0",
                                                     "Frame1:Drop Picture2 750,450"}));
    form.events.clear();
    // the frame dragged onto the form's free area: the point in the client area
    const QPoint onForm = client->mapToGlobal(QPoint(400, 150));
    mouse(box, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    mouse(box, QEvent::MouseMove, {5, 5 + 2 * QApplication::startDragDistance()}, Qt::NoButton, Qt::LeftButton);
    mouse(box, QEvent::MouseButtonRelease, box->mapFromGlobal(onForm), Qt::LeftButton, Qt::NoButton);
    // One event suffices: the frame records moves, but the move that starts its drag is not
    // reported as one. The drop point 400,150 lies right of both controls and gives 6000,2250
    // twips.
    ASSERT_TRUE(waitForEvents(form, 1));
    EXPECT_EQ(form.events, (std::vector<std::string>{"Form:Drop Frame1 6000,2250"}));
    form.unload();
}

TEST_F(QtForms, LeftAndRightStepTheFocusedListBox) {
    RecordingForm form(app());
    auto& list = form.put<ui::ListBox>(ControlKind::ListBox, "List1", {0, 0, 1575, 1000});
    form.record("List1", {EventKind::Click});
    form.load();
    form.show();
    for (const char* n : {"A.jpg", "b.gif", "c.JPEG"}) list.addString(n);
    list.setCurSel(0);
    list.setFocus();
    // Drops anything the setup recorded, so the count at the end covers the three key steps alone.
    form.events.clear();
    auto* lw = topWidget(form)->findChild<QListWidget*>();
    ASSERT_NE(lw, nullptr);
    QTest::keyClick(lw, Qt::Key_Right);
    ASSERT_TRUE(runUntil([&] { return list.getCurSel() == 1; }));
    QTest::keyClick(lw, Qt::Key_Right);
    ASSERT_TRUE(runUntil([&] { return list.getCurSel() == 2; }));
    QTest::keyClick(lw, Qt::Key_Left);
    ASSERT_TRUE(runUntil([&] { return list.getCurSel() == 1; }));
    EXPECT_EQ(lw->currentRow(), 1);
    EXPECT_EQ(form.events.size(), 3u);  // the program's Click for each step
    form.unload();
}

// A list box scrolls up and down only: a long entry is cut at the right edge, so no horizontal
// bar covers the row of a box one line high, which shows its selected entry; and a forms list box
// shows whole rows only (a box of one row and a half shows one).
TEST_F(QtForms, ListBoxesShowWholeRowsAndTheSelectedEntryWithNoHorizontalBar) {
    RecordingForm form(app());
    auto& oneLine = form.put<ui::ListBox>(ControlKind::ListBox, "List1", {0, 0, 1575, 255});
    auto& rowAndAHalf = form.put<ui::ListBox>(ControlKind::ListBox, "List2", {0, 600, 4455, 375});
    form.load();
    form.show();
    const std::string longName = "p25 a very long file name from the holiday in the mountains.jpg";
    for (ui::ListBox* list : {&oneLine, &rowAndAHalf}) {
        for (const std::string& n : {std::string("a.jpg"), std::string("b.jpg"), longName}) list->addString(n);
        list->setCurSel(2);
    }
    QCoreApplication::processEvents();
    const QList<QListWidget*> boxes = topWidget(form)->findChildren<QListWidget*>();
    ASSERT_EQ(boxes.size(), 2);
    for (QListWidget* lw : boxes) {
        SCOPED_TRACE(lw->geometry().height());
        // The precondition for the next check: were the entry to fit, a missing horizontal bar
        // would prove nothing.
        EXPECT_GT(lw->fontMetrics().horizontalAdvance(lw->item(2)->text()), lw->viewport()->width());
        EXPECT_FALSE(lw->horizontalScrollBar()->isVisible());
        // The rectangle is in viewport coordinates, and bottom() is the last pixel row inside it,
        // so it has to be less than the height.
        const QRect row = lw->visualItemRect(lw->item(2));
        EXPECT_TRUE(row.top() >= 0 && row.bottom() < lw->viewport()->height()) << "the selected entry is out of view";
        EXPECT_EQ(lw->viewport()->height(), lw->sizeHintForRow(0)) << "not one whole row";
    }
    form.unload();
}

TEST_F(QtForms, TheKeyObserverSeesShiftAndTabReachTheWindow) {
    std::vector<std::pair<int, bool>> seen;
    app().setKeyObserver([&](int vk, bool down) { seen.emplace_back(vk, down); });
    RecordingForm form(app());
    form.put<ui::ListBox>(ControlKind::ListBox, "List1", {0, 0, 1575, 1000});
    form.put<ui::Button>(ControlKind::Button, "Command1", {0, 1500, 1000, 375});
    form.load();
    form.show();
    // The keys go to the window rather than to a widget, so they pass through Qt's own focus
    // handling as real ones do.
    QWindow* window = topWidget(form)->windowHandle();
    ASSERT_NE(window, nullptr);
    // Shift+Tab as the keyboard sends it: Shift goes down, then Backtab, released in turn
    QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(window, Qt::Key_A);
    // The observer gets Windows virtual-key codes: 16 is Shift and 9 is Tab. Qt's separate Backtab
    // key has to arrive as plain 9 between Shift's down and up.
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{16, true}, {9, true}, {9, false}, {16, false}, {'A', true},
                                                       {'A', false}}));
    form.unload();
}

TEST_F(QtForms, MousePointersOfWindowsAndTheScreen) {
    RecordingForm form(app());
    form.load();
    form.show();
    QWidget* top = topWidget(form);
    form.setMousePointer(ui::pointer::Hourglass);
    EXPECT_EQ(top->cursor().shape(), Qt::WaitCursor);
    form.setMousePointer(0);
    EXPECT_EQ(top->cursor().shape(), Qt::ArrowCursor);
    app().setScreenPointer(11);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Qt keeps override cursors on a stack, so a second pointer has to replace the first instead
    // of being pushed on top; otherwise the single reset below would bring the first one back.
    app().setScreenPointer(13);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    app().setScreenPointer(0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // one level: restored at once
    form.unload();
}

TEST_F(QtForms, AFormWithNothingFocusableGetsGotFocusOnceWhenActivated) {
    RecordingForm form(app());
    // A label takes no keyboard focus, which leaves the form itself to receive GotFocus.
    form.put(ControlKind::Label, "Label14", {0, 0, 1215, 255});
    int prompts = 0;
    form.onWindow(EventKind::GotFocus, [&](ui::Event&) {
        form.events.push_back("Form:GotFocus");
        // the handler's message box takes the keyboard; closing it is no new activation
        QTimer::singleShot(50, [] {
            if (QWidget* box = QApplication::activeModalWidget()) box->close();
        });
        // Counted before the message box opens, since messageBox does not return until the box is
        // closed; the timer above has to be started first for the same reason.
        ++prompts;
        app().prompts().messageBox(&form, "hello focus", "", ui::Buttons::OK, ui::Icon::None);
    });
    form.load();
    form.show();
    QWidget* top = topWidget(form);
    top->activateWindow();
    ASSERT_TRUE(runUntil([&] { return prompts == 1; }));
    runUntil([] { return QApplication::activeModalWidget() == nullptr; });
    top->activateWindow();  // the window manager gives the form the keyboard back
    // The condition is never true, so this spends the full 300 ms letting a second GotFocus turn
    // up if one is coming; the false result is expected.
    runUntil([] { return false; }, 300);
    EXPECT_EQ(form.events, (std::vector<std::string>{"Form:GotFocus"}));
    form.unload();
}

}  // namespace
