// Controls: lists, grid, list view, check boxes, frames and the flavour rule for changes
// made by the program.
#include <gtest/gtest.h>

#include "ui/gtest_support.h"
#include "ui/headless.h"
#include "ui/ui.h"

namespace {

using ui::ControlKind;
using ui::EventKind;

// Each test gets a fresh fixture, and so its own headless application. SetUp hands that
// application to reportFailuresToGTest before the test body runs. The tests then build a window or
// form on h.app, change controls through their own methods to act as the program, and go through
// ui::input to act as the user. Keeping these two paths apart is what lets a test tell which
// changes notify.
struct Fixture : ::testing::Test {
    ui::Headless h;
    void SetUp() override { ui::reportFailuresToGTest(h.app); }
};

// A window of either flavour with one control of each kind the tests need.
struct TestWindow : ui::Window {
    // The flavour decides how a control is addressed. Forms controls get id 0 and a name, and
    // Dialog controls get an id and an empty name. Callers pass both so that one list of controls
    // serves either flavour. The controls are added before create() and show(), so the window
    // comes up with them in place.
    TestWindow(ui::Application& app, ui::Flavour f) : ui::Window(app, f) {
        auto add = [&](ControlKind k, int id, const char* name, unsigned style = 0) {
            if (f == ui::Flavour::Forms)
                addControl(k, 0, name, -1, {0, 0, 100, 20}, "", style);
            else
                addControl(k, id, "", -1, {0, 0, 100, 20}, "", style);
        };
        add(ControlKind::ListBox, 1, "List1", ui::style::Sorted);
        add(ControlKind::ComboBox, 2, "Combo1");
        add(ControlKind::CheckBox, 3, "Check1");
        add(ControlKind::Edit, 4, "Text1");
        // The second list differs from List1 by MultiSelect, which lets a test mark several rows
        // at once. Ids 1 to 5 are taken here, so tests that add controls later use 10 and up.
        add(ControlKind::ListBox, 5, "List2", ui::style::Sorted | ui::style::MultiSelect);
        create();
        show();
    }
    // Takes both keys and uses the one that fits the flavour. The result of find is dereferenced
    // at once, so id and name must belong to the same control added in the constructor.
    ui::Control& c(int id, const char* name) { return flavour() == ui::Flavour::Forms ? *find(name) : *find(id); }
};

TEST_F(Fixture, SortedListsKeepCaseInsensitiveOrderAndFindByPrefix) {
    TestWindow w(h.app, ui::Flavour::Forms);
    auto& list = w.get<ui::ListBox>("List1");
    // The names go in out of order. "A.jpg" arrives before "a.jpg", and the two compare equal
    // without case, so the later one must land behind the earlier one.
    for (const char* name : {"b.gif", "c.JPEG", "A.jpg", "a.jpg"}) list.addString(name);
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(list.getText(0), "A.jpg");
    EXPECT_EQ(list.getText(1), "a.jpg");  // equal texts keep the order they came in
    EXPECT_EQ(list.getText(2), "b.gif");
    EXPECT_EQ(list.getText(3), "c.JPEG");
    // The first argument is the row after which the search starts, so -1 begins at the top. "C."
    // is a prefix of "c.JPEG" once case is ignored.
    EXPECT_EQ(list.findString(-1, "C."), 3);
    EXPECT_EQ(list.findString(3, "a"), 0);  // wraps past the end
    EXPECT_EQ(list.findString(-1, "zz"), -1);
    EXPECT_EQ(list.findStringExact(-1, "B.GIF"), 2);
    // "b.gi" would match "b.gif" as a prefix, but the exact search needs the whole text and
    // reports -1.
    EXPECT_EQ(list.findStringExact(-1, "b.gi"), -1);
    EXPECT_EQ(list.getText(9), "");
    // With four rows, index 9 lies beyond the end. Reading there gives an empty text and inserting
    // there gives -1, with no clamping to the last row.
    EXPECT_EQ(list.insertString(9, "x"), -1);
}

TEST_F(Fixture, DeletingItemsKeepsTheSelectionOnTheSameItem) {
    TestWindow w(h.app, ui::Flavour::Dialog);
    auto& combo = w.get<ui::ComboBox>(2);
    for (const char* t : {"zero", "one", "two", "three"}) combo.addString(t);
    // The combo box has no Sorted style, so the items keep the order they were added and index 2
    // is "two". Its data value 42 lets the test follow the item itself and not just its position.
    combo.setItemData(2, 42);
    combo.setCurSel(2);
    EXPECT_EQ(combo.text(), "two");
    // Removing an item in front of the selection shifts "two" from index 2 to 1. The selected
    // index and the item data have to move with it.
    combo.deleteString(0);
    EXPECT_EQ(combo.getCurSel(), 1);
    EXPECT_EQ(combo.getItemData(1), 42);
    EXPECT_EQ(combo.text(), "two");
    // This time the selected item itself goes. The selection becomes -1 and does not slide to
    // "three", which takes over index 1.
    combo.deleteString(1);
    EXPECT_EQ(combo.getCurSel(), -1);
    EXPECT_EQ(combo.text(), "");
    EXPECT_EQ(combo.deleteString(7), -1);
    combo.resetContent();
    EXPECT_EQ(combo.count(), 0);
}

// Program changes: the forms flavour runs Click / Change at once, before the next statement;
// the dialog flavour sends nothing. User changes notify in both.
struct FlavourCase {
    ui::Flavour flavour;
    // How many notifications one effective change by the program must produce: 0 for Dialog and 1
    // for Forms. The test compares each of its counters with this number.
    int programEvents;
};

// Joins the shared fixture with a parameter, so the same test body runs once for each FlavourCase
// listed in the instantiation below.
class FlavourRule : public Fixture, public ::testing::WithParamInterface<FlavourCase> {};

TEST_P(FlavourRule, ProgramChangesNotifyOnlyInTheFormsFlavour) {
    const auto [flavourParam, expected] = GetParam();
    const ui::Flavour flavour = flavourParam;   // captured below, which clang 14 refuses for a structured binding
    TestWindow w(h.app, flavour);
    int listEvents = 0, checkEvents = 0, textEvents = 0;
    bool ranBeforeNextStatement = false;
    // Picks the overload of on() by flavour: name for Forms, id for Dialog. The handler's
    // reference capture refers to the caller's counter and not to the parameter, so it remains
    // valid after bind returns.
    auto bind = [&](int id, const char* name, EventKind kind, int& counter) {
        if (flavour == ui::Flavour::Forms)
            w.on(name, kind, [&counter] { ++counter; });
        else
            w.on(id, kind, [&counter] { ++counter; });
    };
    // The same selection change is reported under a different kind in each flavour, so the test
    // must listen for Click in Forms and SelChange in Dialog.
    EventKind listKind = flavour == ui::Flavour::Forms ? EventKind::Click : EventKind::SelChange;
    bind(1, "List1", listKind, listEvents);
    bind(3, "Check1", EventKind::Click, checkEvents);
    bind(4, "Text1", EventKind::Change, textEvents);

    auto& list = static_cast<ui::ListBox&>(w.c(1, "List1"));
    list.addString("a");
    list.addString("b");
    list.setCurSel(1);
    // Sampled straight after setCurSel. If the Forms event were queued and delivered later, the
    // final count could still be right but this flag would stay false.
    ranBeforeNextStatement = listEvents == 1;
    list.setCurSel(1);  // same selection: no second Click
    static_cast<ui::CheckBox&>(w.c(3, "Check1")).setCheck(1);
    static_cast<ui::Edit&>(w.c(4, "Text1")).setText("hello");
    EXPECT_EQ(listEvents, expected);
    EXPECT_EQ(checkEvents, expected);
    EXPECT_EQ(textEvents, expected);
    EXPECT_EQ(ranBeforeNextStatement, expected == 1);

    // user input always notifies
    EXPECT_TRUE(ui::input::select(list, 0));
    EXPECT_TRUE(ui::input::click(w.c(3, "Check1")));
    EXPECT_TRUE(ui::input::setText(static_cast<ui::Edit&>(w.c(4, "Text1")), "typed"));
    // Each user action adds exactly one event to what the program caused, giving 1 in Dialog and 2
    // in Forms. Row 0 is chosen above because row 1 is already selected, so the selection really
    // changes.
    EXPECT_EQ(listEvents, expected + 1);
    EXPECT_EQ(checkEvents, expected + 1);
    EXPECT_EQ(textEvents, expected + 1);
    EXPECT_EQ(static_cast<ui::CheckBox&>(w.c(3, "Check1")).check(), 0);  // the click toggled it back
}

INSTANTIATE_TEST_SUITE_P(Flavours, FlavourRule,
                         ::testing::Values(FlavourCase{ui::Flavour::Dialog, 0}, FlavourCase{ui::Flavour::Forms, 1}));

TEST_F(Fixture, MultipleSelectionListsSelectIndependently) {
    TestWindow w(h.app, ui::Flavour::Forms);
    auto& list = w.get<ui::ListBox>("List2");
    for (const char* t : {"a", "b", "c"}) list.addString(t);
    list.setSel(0, true);
    list.setSel(2, true);
    EXPECT_EQ(list.getSelCount(), 2);
    EXPECT_EQ(list.selectedIndexes(), (std::vector<int>{0, 2}));
    // Row 0 is already selected, so the user's toggle clears it and leaves row 2 alone.
    EXPECT_TRUE(ui::input::toggle(list, 0));
    EXPECT_EQ(list.selectedIndexes(), (std::vector<int>{2}));
    // Index -1 addresses the whole list: true selects the three rows and false clears them again.
    list.setSel(-1, true);
    EXPECT_EQ(list.getSelCount(), 3);
    list.setSel(-1, false);
    EXPECT_EQ(list.getSelCount(), 0);
}

TEST_F(Fixture, GridShapeChangesKeepTexts) {
    TestWindow w(h.app, ui::Flavour::Dialog);
    auto& g = static_cast<ui::Grid&>(w.addControl(ControlKind::Grid, 10, "", -1, {0, 0, 300, 200}, "", 0));
    // The grid starts empty, so asking for one fixed row and one fixed column has to grow it to 1
    // by 1 to hold them.
    g.setFixedRowCount(1);
    g.setFixedColumnCount(1);
    EXPECT_EQ(g.rowCount(), 1);
    EXPECT_EQ(g.columnCount(), 1);
    g.setColumnCount(3);
    g.setRowCount(4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) g.setItemText(r, c, std::to_string(r) + "," + std::to_string(c));
    // In a row-by-row layout, cell (3,2) sits at slot 3*3+2 = 11 with three columns and at 3*5+2 =
    // 17 with five. Its text must still be found under the same row and column.
    g.setColumnCount(5);  // wider: texts move to the new layout
    EXPECT_EQ(g.itemText(3, 2), "3,2");
    EXPECT_EQ(g.itemText(3, 4), "");
    g.setRowCount(2);
    g.setColumnCount(2);
    EXPECT_EQ(g.itemText(1, 1), "1,1");
    EXPECT_EQ(g.itemText(3, 2), "");  // outside: empty, no crash
    // After the shrink to two rows, row 2 is the first one past the end. Writes there and at a
    // negative row are refused and do not grow the grid.
    EXPECT_FALSE(g.setItemText(2, 0, "x"));
    EXPECT_FALSE(g.setItemText(-1, 0, "x"));
    g.setRowCount(0);  // never below the fixed rows
    EXPECT_EQ(g.rowCount(), 1);
    EXPECT_FALSE(g.setRowCount(-3));
    // Clears the fixed rows too; otherwise the row count could not fall below 1 as it does here.
    g.deleteAllItems();
    EXPECT_EQ(g.rowCount(), 0);
    EXPECT_EQ(g.columnCount(), 0);
    EXPECT_EQ(g.fixedRowCount(), 0);
}

TEST_F(Fixture, GridEditingFollowsEditingStateFixedCellsAndReadOnlyState) {
    TestWindow w(h.app, ui::Flavour::Dialog);
    auto& g = static_cast<ui::Grid&>(w.addControl(ControlKind::Grid, 10, "", -1, {0, 0, 300, 200}, "", 0));
    int edits = 0;
    // The handler checks the position as well as counting, so an event for a refused cell would
    // fail here as well as in the final count.
    w.on(10, EventKind::CellEdited, [&](ui::Event& e) {
        ++edits;
        EXPECT_EQ(e.row, 1);
        EXPECT_EQ(e.col, 1);
    });
    g.setFixedRowCount(1);
    g.setFixedColumnCount(1);
    g.setRowCount(3);
    g.setColumnCount(3);
    // With one fixed row and column in a 3 by 3 grid, the editable cells are rows 1 and 2 of
    // columns 1 and 2. This takes (1,2) out of them.
    g.setItemState(1, 2, ui::Grid::StateReadOnly);
    EXPECT_TRUE(ui::input::editCell(g, 1, 1, "new"));
    EXPECT_EQ(g.itemText(1, 1), "new");
    EXPECT_FALSE(ui::input::editCell(g, 1, 2, "x"));  // read-only
    EXPECT_FALSE(ui::input::editCell(g, 0, 1, "x"));  // fixed row
    EXPECT_FALSE(ui::input::editCell(g, 1, 0, "x"));  // fixed column
    EXPECT_FALSE(ui::input::editCell(g, 5, 1, "x"));  // outside
    // Cell (2,1) is neither fixed nor read-only, so only the grid-wide switch can cause the
    // refusal that follows.
    g.enableEditing(false);
    EXPECT_FALSE(ui::input::editCell(g, 2, 1, "x"));
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(g.itemText(1, 2), "");
}

TEST_F(Fixture, GridAutoSizeFitsTheWidestTextOfEachColumn) {
    TestWindow w(h.app, ui::Flavour::Dialog);
    auto& g = static_cast<ui::Grid&>(w.addControl(ControlKind::Grid, 10, "", -1, {0, 0, 300, 200}, "", 0));
    g.setColumnCount(2);
    g.setRowCount(3);
    g.setItemText(0, 0, "Id");
    g.setItemText(2, 0, "123456");
    g.setItemText(1, 1, "x");
    // Starts column 1 far wider than its text "x" needs, so autoSize must be able to shrink a
    // column as well as widen one.
    g.setColumnWidth(1, 200);
    EXPECT_EQ(g.columnWidth(1), 200);
    g.autoSize();
    // One measured character serves as the unit. Column 0 holds "123456", so its width must exceed
    // six units, which leaves some room beside the text.
    const int perByte = h.app.metrics().textWidth("x");
    EXPECT_GT(g.columnWidth(0), 6 * perByte);
    EXPECT_LT(g.columnWidth(1), g.columnWidth(0));
    EXPECT_EQ(g.rowHeight(0), g.rowHeight(2));
    EXPECT_EQ(g.columnWidth(7), 0);
}

TEST_F(Fixture, GridHoldsAHundredThousandRows) {
    TestWindow w(h.app, ui::Flavour::Dialog);
    auto& g = static_cast<ui::Grid&>(w.addControl(ControlKind::Grid, 10, "", -1, {0, 0, 300, 200}, "", 0));
    g.setFixedRowCount(1);
    g.setColumnCount(4);
    // One fixed row plus 100000 data rows, so the last valid row index is 100000. Filling them
    // takes 400000 calls to setItemText, so a cost per call that grew with the size of the grid
    // would make this test very slow.
    g.setRowCount(100001);
    for (int r = 1; r <= 100000; ++r)
        for (int c = 0; c < 4; ++c) g.setItemText(r, c, "value");
    g.setItemText(100000, 3, "last");
    EXPECT_EQ(g.itemText(100000, 3), "last");
    EXPECT_EQ(g.rowCount(), 100001);
}

TEST_F(Fixture, ListViewRowsColumnsDataAndSelection) {
    TestWindow w(h.app, ui::Flavour::Dialog);
    auto& v = static_cast<ui::ListView&>(
        w.addControl(ControlKind::ListView, 20, "", -1, {0, 0, 300, 200}, "", ui::style::SingleSel));
    int changes = 0;
    w.on(20, EventKind::ItemChanged, [&] { ++changes; });
    v.insertColumn(0, "No.", 58);
    v.insertColumn(1, "Field Name", 138);
    EXPECT_EQ(v.columnCount(), 2);
    for (int i = 0; i < 3; ++i) {
        // Inserting at itemCount() appends. The returned row is used for the other column and the
        // data, so each row ends up as i, "f" + i and 100 + i.
        int row = v.insertItem(v.itemCount(), std::to_string(i));
        v.setItemText(row, 1, "f" + std::to_string(i));
        v.setItemData(row, 100 + i);
    }
    v.setItemState(1, true, true);  // by the program: no notification in dialogs
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(v.getNextSelected(), 1);
    // In a single-selection list, choosing row 2 also deselects row 1, yet the user's action is
    // reported as one change and not two.
    EXPECT_TRUE(ui::input::selectRow(v, 2));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(v.getNextSelected(), 2);
    EXPECT_EQ(v.selectedCount(), 1);
    // Rows move up by one: "f1" is now in row 0, data 102 in row 1, and the focus follows its item
    // from row 2 to row 1.
    v.deleteItem(0);
    EXPECT_EQ(v.getItemText(0, 1), "f1");
    EXPECT_EQ(v.getItemData(1), 102);
    EXPECT_EQ(v.focusedItem(), 1);
    EXPECT_EQ(v.getItemText(9, 0), "");
    EXPECT_FALSE(v.setItemText(9, 0, "x"));
    v.deleteAllItems();
    EXPECT_EQ(v.itemCount(), 0);
    EXPECT_EQ(v.getNextSelected(), -1);
}

TEST_F(Fixture, FramesHideAndDisableTheirControls) {
    ui::Form f(h.app, "form", {3000, 3000});
    auto& frame = f.add(ControlKind::GroupBox, "Frame3", -1, {100, 100, 1500, 1500}, "selected images");
    auto& list = f.add<ui::ListBox>(ControlKind::ListBox, "List2", -1, {0, 240, 1500, 900}, "", 0, &frame);
    auto& b = f.add(ControlKind::Button, "Command1", -1, {0, 0, 500, 300}, "go", 0, &frame);
    f.load();
    f.show();
    int clicks = 0;
    f.on("Command1", EventKind::Click, [&] { ++clicks; });
    // A control's rectangle is relative to its container. The list's 240 plus the frame's 100
    // gives 340.
    EXPECT_EQ(list.clientRect().y, 340);
    frame.setVisible(false);
    // isVisible() takes the container into account, while visible() reports the control's own
    // setting. Hiding the frame must not overwrite that setting, or showing the frame again could
    // not bring back the former state.
    EXPECT_FALSE(list.isVisible());
    EXPECT_TRUE(list.visible());
    EXPECT_FALSE(ui::input::click(b));
    frame.setVisible(true);
    // The frame is shown again first, so the refused click below can come only from the disabled
    // state.
    frame.setEnabled(false);
    EXPECT_FALSE(b.isEnabled());
    EXPECT_FALSE(ui::input::click(b));
    frame.setEnabled(true);
    EXPECT_TRUE(ui::input::click(b));
    EXPECT_EQ(clicks, 1);
}

TEST_F(Fixture, OptionButtonsOfOneContainerExcludeEachOther) {
    ui::Form f(h.app, "form", {3000, 3000});
    auto& a = f.add<ui::CheckBox>(ControlKind::OptionButton, "Option1", 0, {0, 0, 500, 300});
    auto& b = f.add<ui::CheckBox>(ControlKind::OptionButton, "Option1", 1, {0, 400, 500, 300});
    auto& frame = f.add(ControlKind::GroupBox, "Frame1", -1, {0, 1000, 1500, 1500});
    // This button sits in the frame, so it belongs to another group than the two on the form.
    auto& other = f.add<ui::CheckBox>(ControlKind::OptionButton, "Option2", -1, {0, 0, 500, 300}, "", 0, &frame);
    f.load();
    f.show();
    std::vector<int> clicked;
    // The two "Option1" buttons share one name and are told apart by index, so one handler serves
    // both and reads e.index.
    f.on("Option1", EventKind::Click, [&](ui::Event& e) { clicked.push_back(e.index); });
    other.setCheck(1);
    EXPECT_TRUE(ui::input::click(a));
    EXPECT_TRUE(ui::input::click(b));
    EXPECT_EQ(a.check(), 0);
    EXPECT_EQ(b.check(), 1);
    EXPECT_EQ(other.check(), 1);
    // Clicking b clears a, but that gives a no Click of its own: two user clicks, two events.
    EXPECT_EQ(clicked, (std::vector<int>{0, 1}));
}

TEST_F(Fixture, DigitsOnlyEditsDropOtherCharactersAndReadOnlyEditsRefuse) {
    TestWindow w(h.app, ui::Flavour::Dialog);
    auto& digits = static_cast<ui::Edit&>(w.addControl(ControlKind::Edit, 30, "", -1, {}, "", ui::style::DigitsOnly));
    auto& ro = static_cast<ui::Edit&>(w.addControl(ControlKind::Edit, 31, "", -1, {}, "fixed", ui::style::ReadOnly));
    // The input is accepted with the unwanted characters dropped, not refused as a whole: "1a2-3"
    // becomes "123".
    EXPECT_TRUE(ui::input::setText(digits, "1a2-3"));
    EXPECT_EQ(digits.text(), "123");
    EXPECT_FALSE(ui::input::setText(ro, "x"));
    EXPECT_EQ(ro.text(), "fixed");
}

TEST_F(Fixture, ProgressBarKeepsItsPositionInRange) {
    TestWindow w(h.app, ui::Flavour::Dialog);
    auto& p = static_cast<ui::ProgressBar&>(w.addControl(ControlKind::ProgressBar, 40, "", -1, {}, "", 0));
    p.setRange(1, 10);
    EXPECT_EQ(p.pos(), 1);  // the range moved it in
    // setPos returns the position before the call. Here 0 is raised to the lower bound 1, and the
    // previous position was 1 as well.
    EXPECT_EQ(p.setPos(0), 1);
    EXPECT_EQ(p.pos(), 1);
    p.setPos(11);
    EXPECT_EQ(p.pos(), 10);
    // The returned previous position is the limited 10, not the 11 that was asked for.
    EXPECT_EQ(p.setPos(5), 10);
}

TEST_F(Fixture, SystemMenuItemsRemovedByPositionLeaveMoveMinimizeClose) {
    TestWindow w(h.app, ui::Flavour::Dialog);
    ui::Menu& sys = w.systemMenu();
    // Removal runs from the highest position down. Taking position 0 first would move the later
    // items up by one, and 2 and 4 would then hit different items.
    sys.removeAt(4);
    sys.removeAt(2);
    sys.removeAt(0);
    std::vector<int> ids;
    for (const auto& item : sys.items())
        if (!item.separator) ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<int>{ui::SC_MOVE, ui::SC_MINIMIZE, ui::SC_CLOSE}));
    // Once its item is gone from the menu, the command is refused as well, while the remaining
    // SC_MINIMIZE still takes effect.
    EXPECT_FALSE(ui::input::sysCommand(w, ui::SC_MAXIMIZE));
    EXPECT_TRUE(ui::input::sysCommand(w, ui::SC_MINIMIZE));
    EXPECT_TRUE(w.isIconic());
    EXPECT_FALSE(sys.removeAt(10));
}

}  // namespace

namespace {

TEST_F(Fixture, DoubleClickSelectsOnceThenSendsDblClick) {
    TestWindow w(h.app, ui::Flavour::Dialog);
    auto& list = w.get<ui::ListBox>(1);
    list.addString("Id");
    list.addString("Name");
    std::vector<std::string> seen;
    w.on(1, EventKind::SelChange, [&] { seen.push_back("sel"); });
    w.on(1, EventKind::DblClick, [&] { seen.push_back("dbl"); });
    // The first double click selects row 1 and then reports DblClick. The second finds the row
    // already selected and sends only DblClick. Row 5 does not exist, so the third sends nothing.
    EXPECT_TRUE(ui::input::doubleClick(list, 1));
    EXPECT_TRUE(ui::input::doubleClick(list, 1));
    EXPECT_FALSE(ui::input::doubleClick(list, 5));
    EXPECT_EQ(seen, (std::vector<std::string>{"sel", "dbl", "dbl"}));
}

}  // namespace
