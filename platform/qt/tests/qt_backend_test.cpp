// The Qt backend under the offscreen platform: mirroring, input fed back into the model, real
// loops and timers, prompts, and a screenshot of a manager-style dialog with a large grid.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <cstdio>
#include <set>

#include "qtui/qt_runtime.h"
#include "sample_dialog.h"
#include "table_models.h"
#include "qt_fixture.h"
#include "text_codec.h"
#include "ui/gtest_support.h"

namespace {

using qttest::QtFixture;

TEST_F(QtFixture, ModelChangesShowInTheWidgets) {
    sample::MainDlg dlg(app(), sample::makeTable(3));
    dlg.createModeless();
    QWidget* top = topWidget(dlg);
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->isVisible());
    EXPECT_NE(widgetWithText<QLabel>(top, "Count:3"), nullptr);
    auto combos = top->findChildren<QComboBox*>();
    ASSERT_EQ(combos.size(), 2);
    EXPECT_EQ(combos[0]->count(), 2);
    EXPECT_EQ(combos[0]->currentText(), "ById");
    EXPECT_EQ(combos[1]->currentText(), "=");
    auto views = top->findChildren<QTableView*>();
    ASSERT_EQ(views.size(), 2);
    // the fixed row 0 is the header; rows 1.. are the view's rows 0..
    EXPECT_EQ(views[0]->model()->rowCount(), 3);
    EXPECT_EQ(views[0]->model()->headerData(1, Qt::Horizontal).toString(), "Content");
    EXPECT_EQ(views[0]->model()->index(1, 1).data().toString(), "Item 1");
    EXPECT_EQ(views[0]->columnWidth(1), 200);
    // a cell of bytes that are not UTF-8 reads back byte for byte when left unedited
    auto& grid = dlg.get<ui::Grid>(sample::IDC_FIELDS);
    grid.setItemText(3, 1, "\xA3\xAC price");
    QVariant shown = views[0]->model()->index(2, 1).data(Qt::EditRole);
    EXPECT_FALSE(views[0]->model()->setData(views[0]->model()->index(2, 1), shown, Qt::EditRole));
    EXPECT_EQ(grid.itemText(3, 1), "\xA3\xAC price");
    dlg.get<ui::Control>(sample::IDC_ADD).setEnabled(false);
    EXPECT_FALSE(widgetWithText<QPushButton>(top, "Add")->isEnabled());
    dlg.setCaption("Keld Manager - other.tvx");
    EXPECT_EQ(top->windowTitle(), "Keld Manager - other.tvx");
    dlg.destroy();
}

TEST_F(QtFixture, UserInputReachesTheModelThroughItsQueue) {
    sample::MainDlg dlg(app(), sample::makeTable(5));
    dlg.createModeless();
    QWidget* top = topWidget(dlg);
    ASSERT_NE(top, nullptr);
    widgetWithText<QPushButton>(top, ">>|")->click();
    EXPECT_EQ(dlg.current(), 0);  // queued, not yet run
    ASSERT_TRUE(runUntil([&] { return dlg.current() == 4; }));
    auto combos = top->findChildren<QComboBox*>();
    emit combos[0]->activated(1);
    ASSERT_TRUE(runUntil([&] { return dlg.keyChanges() == 1; }));
    EXPECT_EQ(dlg.current(), 0);
    // editing a content cell through the view
    auto* view = top->findChildren<QTableView*>()[0];
    EXPECT_TRUE(view->model()->setData(view->model()->index(0, 1), QString("77"), Qt::EditRole));
    ASSERT_TRUE(runUntil([&] { return dlg.get<ui::Grid>(sample::IDC_FIELDS).itemText(1, 1) == "77"; }));
    EXPECT_FALSE(view->model()->flags(view->model()->index(0, 0)) & Qt::ItemIsEditable);  // fixed column
    EXPECT_FALSE(view->model()->flags(view->model()->index(0, 2)) & Qt::ItemIsEditable);  // read-only type
    dlg.destroy();
}

TEST_F(QtFixture, TypingIntoAnEditSendsChange) {
    ui::DialogTemplate t;
    t.caption = "typing";
    t.cx = 120;
    t.cy = 40;
    t.controls = {{1027, ui::ControlKind::Edit, "", {5, 5, 60, 12}, ui::style::DigitsOnly}};
    ui::Dialog dlg(app(), t);
    int changes = 0;
    dlg.on(1027, ui::EventKind::Change, [&] { ++changes; });
    dlg.createModeless();
    auto* edit = topWidget(dlg)->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "1x2");
    ASSERT_TRUE(runUntil([&] { return dlg.get<ui::Edit>(1027).text() == "12"; }));
    EXPECT_EQ(changes, 2);
    dlg.get<ui::Edit>(1027).setText("345");  // from the program: shown, no notification
    EXPECT_EQ(edit->text(), "345");
    EXPECT_EQ(changes, 2);
    dlg.destroy();
}

// The schema editor's kinds: list views and list boxes mirror the model and report clicks;
// menu actions reach the command handlers.
TEST_F(QtFixture, ListViewsListBoxesAndMenusFeedInputBack) {
    ui::DialogTemplate t;
    t.caption = "DB Properties";
    t.cx = 311;
    t.cy = 249;
    t.controls = {{1022, ui::ControlKind::ListView, "", {17, 72, 222, 61}, ui::style::SingleSel},
                  {1024, ui::ControlKind::ListBox, "", {7, 35, 54, 58}, ui::style::Notify}};
    t.menu = ui::Menu({ui::MenuItem::popup("&Help", {ui::MenuItem::command(32782, "About...")})});
    ui::Dialog dlg(app(), t);
    std::vector<std::string> seen;
    dlg.on(1022, ui::EventKind::ItemChanged, [&](ui::Event& e) { seen.push_back("item " + std::to_string(e.row)); });
    dlg.on(1024, ui::EventKind::SelChange, [&] { seen.push_back("sel"); });
    dlg.on(1024, ui::EventKind::DblClick, [&] { seen.push_back("dbl"); });
    dlg.on(32782, ui::EventKind::Click, [&] { seen.push_back("about"); });
    dlg.createModeless();
    auto& lv = dlg.get<ui::ListView>(1022);
    lv.insertColumn(0, "No.", 58);
    lv.insertColumn(1, "Field Name", 138);
    for (int i = 0; i < 3; ++i) lv.setItemText(lv.insertItem(i, std::to_string(i)), 1, "f" + std::to_string(i));
    auto& lb = dlg.get<ui::ListBox>(1024);
    lb.addString("Id");
    lb.addString("Name");
    QWidget* top = topWidget(dlg);
    ASSERT_NE(top, nullptr);
    auto* view = top->findChild<QTableView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->model()->rowCount(), 3);
    EXPECT_EQ(view->model()->headerData(1, Qt::Horizontal).toString(), "Field Name");
    EXPECT_EQ(view->model()->index(2, 1).data().toString(), "f2");
    EXPECT_EQ(view->columnWidth(1), 138);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 1)).center());
    auto* list = top->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 2);
    list->setCurrentRow(1);
    emit list->itemDoubleClicked(list->item(1));
    top->findChild<QMenuBar*>()->actions().front()->menu()->actions().front()->trigger();
    runUntil([&] { return seen.size() >= 4; });
    EXPECT_EQ(seen, (std::vector<std::string>{"item 1", "sel", "dbl", "about"}));
    EXPECT_TRUE(lv.isSelected(1));
    EXPECT_EQ(lb.getCurSel(), 1);
    lv.setItemState(2, true, true);  // from the program: shown, no notification
    EXPECT_TRUE(view->selectionModel()->isRowSelected(2, {}));

    // The keyboard moves the model's selection as a click does; a click on a row the program
    // unselected tells it again.
    seen.clear();
    view->setFocus();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 1)).center());
    ASSERT_TRUE(runUntil([&] { return seen.size() == 1; }));
    QTest::keyClick(view, Qt::Key_Down);
    ASSERT_TRUE(runUntil([&] { return seen.size() == 2; }));
    EXPECT_TRUE(lv.isSelected(1));
    EXPECT_FALSE(lv.isSelected(0));
    QTest::keyClick(view, Qt::Key_Down);
    ASSERT_TRUE(runUntil([&] { return seen.size() == 3; }));
    EXPECT_TRUE(lv.isSelected(2));
    lv.setItemState(2, false, false);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(2, 1)).center());
    ASSERT_TRUE(runUntil([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"item 0", "item 1", "item 2", "item 2"}));
    EXPECT_TRUE(lv.isSelected(2));
    // The program's changes to the items tell the program nothing.
    lv.insertItem(3, "3");
    lv.deleteItem(0);
    runUntil([] { return false; }, 100);
    EXPECT_EQ(seen.size(), 4u);
    dlg.destroy();
}

// A list view's extended styles show as grid lines and whole-row selection.
TEST_F(QtFixture, ListViewExtendedStylesShow) {
    ui::DialogTemplate t;
    t.caption = "Indexes";
    t.cx = 200;
    t.cy = 100;
    t.controls = {{1024, ui::ControlKind::ListView, "", {15, 15, 92, 61}, ui::style::SingleSel | ui::style::ShowSelAlways}};
    ui::Dialog dlg(app(), t);
    dlg.createModeless();
    auto& lv = dlg.get<ui::ListView>(1024);
    QWidget* top = topWidget(dlg);
    ASSERT_NE(top, nullptr);
    auto* view = top->findChild<QTableView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->showGrid());
    EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectItems);
    lv.setExtendedStyle(ui::ListView::GridLines | ui::ListView::FullRowSelect);
    EXPECT_TRUE(view->showGrid());
    EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
    lv.setExtendedStyle(0);
    EXPECT_FALSE(view->showGrid());
    dlg.destroy();
}

// Forms: twips become pixels, controls sit inside their frame, selecting in code shows.
TEST_F(QtFixture, FormsInTwipsWithFramesAndControlArrays) {
    ui::Form form(app(), "Lumeret", {15240, 11010});
    auto& frame = form.add(ui::ControlKind::GroupBox, "Frame1", -1, {0, 9480, 15015, 2055}, "- Lumeret - ");
    for (int i = 0; i < 3; ++i)
        form.add(ui::ControlKind::CheckBox, "selectimage", i, {1500 * i, 300, 200, 200}, "", 0, &frame);
    auto& list = form.add<ui::ListBox>(ui::ControlKind::ListBox, "List1", -1, {0, 5880, 1575, 255}, "", ui::style::Sorted);
    int clicks = 0;
    form.on("List1", ui::EventKind::Click, [&] { ++clicks; });
    form.load();
    form.show();
    for (const char* n : {"b.gif", "A.jpg"}) list.addString(n);
    list.setCurSel(1);
    EXPECT_EQ(clicks, 1);
    QWidget* top = topWidget(form);
    ASSERT_NE(top, nullptr);
    auto* box = top->findChild<QGroupBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->geometry(), QRect(0, 632, 1001, 137));
    EXPECT_EQ(box->findChildren<QCheckBox*>().size(), 3);
    auto* lw = top->findChild<QListWidget*>();
    EXPECT_EQ(lw->item(0)->text(), "A.jpg");
    EXPECT_EQ(lw->currentRow(), 1);
    lw->setCurrentRow(0);  // the user
    ASSERT_TRUE(runUntil([&] { return clicks == 2; }));
    EXPECT_EQ(list.getCurSel(), 0);
    form.unload();
    EXPECT_EQ(topWidget(form), nullptr);
}

// A modal loop on Qt's event loop with the real clock: a 20 ms timer ends it.
TEST_F(QtFixture, RealModalLoopRunsTimers) {
    struct Timed : ui::Dialog {
        Timed(ui::Application& app) : ui::Dialog(app, sample::ListDlg::makeTemplate()) {}
        int ticks = 0;
        bool onInitDialog() override {
            setTimer(1, 20);
            return true;
        }
        void onTimer(int) override {
            if (++ticks == 3) endDialog(ui::IDOK);
        }
    } dlg(app());
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(dlg.doModal(), ui::IDOK);
    EXPECT_EQ(dlg.ticks, 3);
    EXPECT_GE(t.elapsed(), 55);
    EXPECT_LT(t.elapsed(), 3000);
}

// The window manager's close box reaches the model as the dialog's cancel.
TEST_F(QtFixture, CloseBoxEndsAModalDialog) {
    sample::Table table = sample::makeTable(10);
    sample::ListDlg dlg(app(), table);
    QTimer closer;  // the user closes the window once its rows are in
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* top = topWidget(dlg);
        if (dlg.loaded() < 10 || !top) return;
        closer.stop();
        top->close();
    });
    closer.start();
    EXPECT_EQ(dlg.doModal(), ui::IDCANCEL);
    EXPECT_EQ(dlg.loaded(), 10);
}

// A modal sub-dialog takes the user's input on screen: only its owner is disabled meanwhile (Qt
// would disable the sub-dialog's window with its owner's), and the owner is enabled again after.
TEST_F(QtFixture, AModalSubDialogIsEnabledWhileItsOwnerIsNot) {
    sample::MainDlg main(app(), sample::makeTable(3));
    main.createModeless();
    struct Sub : ui::Dialog {
        Sub(ui::Application& app, ui::Window* owner) : ui::Dialog(app, sample::ListDlg::makeTemplate(), owner) {}
    } sub(app(), &main);
    bool subEnabled = false, ownerEnabled = true;
    app().singleShot(20, [&] {
        subEnabled = topWidget(sub)->isEnabled();
        ownerEnabled = topWidget(main)->isEnabled();
        sub.endDialog(ui::IDOK);
    });
    sub.doModal();
    EXPECT_TRUE(subEnabled);
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(topWidget(main)->isEnabled());
    main.destroy();
}

TEST_F(QtFixture, RealMessageBoxReturnsTheButtonPressed) {
    QTimer presser;  // the user presses No once the box is up
    presser.setInterval(20);
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            presser.stop();
            box->button(QMessageBox::No)->click();
        }
    });
    presser.start();
    int r = app().prompts().messageBox(nullptr, "This DB exist,if rebuild,all data will be lost! continue?", "",
                                       ui::Buttons::YesNo, ui::Icon::Question);
    EXPECT_EQ(r, ui::IDNO);
}

TEST_F(QtFixture, AMaskedInputBoxShowsNoneOfWhatIsTyped) {
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QString shown;
    QTimer typist;  // the user types a password once the box is up, then presses OK
    typist.setInterval(20);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        auto* field = box ? box->findChild<QLineEdit*>() : nullptr;
        if (!field) return;
        typist.stop();
        QTest::keyClicks(field, "pa ss");
        echo = field->echoMode();
        shown = field->displayText();
        QTest::keyClick(field, Qt::Key_Return);
    });
    typist.start();
    EXPECT_EQ(app().prompts().maskedInputBox(nullptr, "upload password", "upload"), std::optional<std::string>("pa ss"));
    EXPECT_EQ(echo, QLineEdit::Password);
    EXPECT_FALSE(shown.contains("pa")) << shown.toStdString();
    EXPECT_EQ(shown.size(), 5);
}

// The smoke test: a manager-style dialog and a list window with some thousands of rows,
// shown offscreen, saved as PNG; the grid asks only for the rows it draws.
TEST_F(QtFixture, ScreenshotOfAFilledManagerStyleDialog) {
    sample::Table table = sample::makeTable(5000);
    sample::MainDlg main(app(), table);
    main.createModeless();
    sample::ListDlg list(app(), table);
    list.createModeless();
    ASSERT_TRUE(runUntil([&] { return list.loaded() == 5000; }, 30000));
    ASSERT_TRUE(runUntil([&] { return list.caption() == "records"; }));
    // KELD_SCREENSHOT_DIR keeps the pictures for a look; otherwise they go to a temporary folder.
    QByteArray keep = qgetenv("KELD_SCREENSHOT_DIR");
    auto dir = keep.isEmpty() ? std::filesystem::temp_directory_path() /
                                    ("keld_ui_qt_" + std::to_string(QCoreApplication::applicationPid()))
                              : std::filesystem::path(keep.toStdString());
    std::filesystem::create_directories(dir);
    for (auto [window, name] : {std::pair<ui::Window*, const char*>{&main, "main.png"}, {&list, "list.png"}}) {
        std::string path = (dir / name).string();
        ui::qt::gridCellsFetched = 0;
        ASSERT_TRUE(rt.backend().saveScreenshot(*window, path));
        if (window == &list) {
            EXPECT_LT(ui::qt::gridCellsFetched.load(), 2000) << "only visible rows draw";
        }
        ASSERT_TRUE(std::filesystem::exists(path));
        QImage img(QString::fromStdString(path));
        ASSERT_FALSE(img.isNull());
        EXPECT_GT(img.width(), 300);
        std::set<QRgb> colours;
        for (int y = 0; y < img.height(); y += 3)
            for (int x = 0; x < img.width(); x += 3) colours.insert(img.pixel(x, y));
        EXPECT_GT(colours.size(), 8u) << name << " looks blank";
    }
    auto* view = topWidget(list)->findChild<QTableView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->model()->rowCount(), 5000);
    EXPECT_EQ(view->model()->index(4999, 2).data().toString(), "Item 5000");
    EXPECT_TRUE(view->horizontalHeader()->isVisible());
    if (keep.isEmpty()) std::filesystem::remove_all(dir);
    list.destroy();
    main.destroy();
}

// The rough widths that rank a column's texts come within a pixel of the laid-out ones,
// kerned pairs and ligatures included, and the auto-sized column fits its widest text (a
// pixel or two to spare at most).
TEST_F(QtFixture, AutoSizeFitsTheWidestTextOfManyAsLaidOut) {
    const ui::TextMetrics& m = app().metrics();
    const std::vector<std::string> texts = {
        "", "A", "AVATAR", "To We Ty", "office affluent", "WWWWWW", "iiiiiiiiiiii", "123456", "Id",
        "a \"note\", number 99", "LTAVYw.,;:!?", "(x)[y]{z}", "~`^_|\\", "Zürich", "\xe4\xf6\xfc"};
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(m.roughTextWidth(t), m.textWidth(t), 1);
    }

    ui::Window w(app(), ui::Flavour::Dialog);
    auto& g = static_cast<ui::Grid&>(w.addControl(ui::ControlKind::Grid, 10, "", -1, {0, 0, 300, 200}, "", 0));
    g.setColumnCount(3);   // the third stays empty: its width is the two margins
    g.setRowCount(5000);
    for (int r = 0; r < 5000; ++r) {
        g.setItemText(r, 0, std::to_string(100000 + r));
        g.setItemText(r, 1, texts[static_cast<size_t>(r) % texts.size()] + std::string(static_cast<size_t>(r % 7), 'f'));
    }
    g.autoSizeColumns();
    const int margins = g.columnWidth(2);
    for (int c = 0; c < 2; ++c) {
        int widest = 0;
        for (int r = 0; r < 5000; ++r) widest = std::max(widest, m.textWidth(g.itemText(r, c)));
        EXPECT_GE(g.columnWidth(c), widest + margins) << "column " << c;
        EXPECT_LE(g.columnWidth(c), widest + margins + 2) << "column " << c;
    }
}

}  // namespace


namespace {

using qttest::QtFixture;

// Measurement (run with --gtest_also_run_disabled_tests): filling a list window of 100,000
// records on screen, one pump per record.
TEST_F(QtFixture, DISABLED_FillOfAHundredThousandRows) {
    sample::Table table = sample::makeTable(100000);
    sample::ListDlg list(app(), table);
    list.createModeless();
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(runUntil([&] { return list.loaded() == 100000 && list.caption() == "records"; }, 120000));
    std::printf("100000 rows filled in %lld ms\n", static_cast<long long>(t.elapsed()));
    list.destroy();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication qapp(qttest::g_argc, qttest::g_argv);
    return RUN_ALL_TESTS();
}
