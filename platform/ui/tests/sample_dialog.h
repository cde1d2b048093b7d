// A stand-in for a manager-style dialog, used by the model's tests and the Qt smoke test:
// grids with fixed header rows, a key chooser combo, navigation and record buttons, a menu,
// a list window that loads on the first tick of a 200 ms timer while pumping, and prompts.
#pragma once

#include <string>
#include <vector>

#include "ui/ui.h"

namespace sample {

// Two dialogs work over one small in-memory table. MainDlg owns its table and shows one record at
// a time. Its constructor binds the commands, and onInitDialog() fetches the grids and combos that
// the handlers depend on. Its list command runs ListDlg as a nested modal over the same table, and
// ListDlg waits for a timer tick before filling its grid. It pumps its own messages after each
// record, so a close or a further tick can arrive while the load is still running.
enum : int {
    IDD_MAIN = 102,
    IDC_FIELDS = 1001,
    IDC_KEYS = 1002,
    IDC_FIRST = 1036,
    IDC_PREV = 1037,
    IDC_NEXT = 1038,
    IDC_LAST = 1039,
    IDC_ADD = 1043,
    IDC_COUNT = 1047,
    IDC_INDEX = 1028,
    IDC_UNIQUE = 1030,
    IDC_OPERATION = 1040,
    IDC_LIST = 1000,
    IDC_PROGRESS = 1009,
    ID_FILE_OPEN = 32775,
    ID_FILE_EXIT = 32783,
    ID_TOOL_LIST = 32777,
};

using Record = std::vector<std::string>;

// The cells of a record stand in the order of fields. Cell 0 must exist, because MainDlg reads it
// as the Id.
struct Table {
    std::vector<std::string> fields;
    std::vector<Record> records;
};

// Ids count from 1, and the price repeats after 97 rows. With 50 rows the last record is "50",
// "Item 50", "49.50"; zero rows give the field names alone.
inline Table makeTable(int rows) {
    Table t;
    t.fields = {"Id", "Name", "Price"};
    for (int i = 0; i < rows; ++i)
        t.records.push_back({std::to_string(i + 1), "Item " + std::to_string(i + 1), std::to_string(i % 97) + ".50"});
    return t;
}

// The list window: fills its grid from the table on the first tick of its timer, one record
// per pump; closing it stops the loop.
class ListDlg : public ui::Dialog {
public:
    ListDlg(ui::Application& app, const Table& table)
        : ui::Dialog(app, makeTemplate()), table_(table) {}

    // It is static because the constructor calls it to build the base class, before this object's
    // own members exist.
    static ui::DialogTemplate makeTemplate() {
        ui::DialogTemplate t;
        t.id = 138;
        t.caption = "DbList";
        t.style |= ui::style::Resizable | ui::style::MinimizeBox | ui::style::MaximizeBox;
        t.fontName = "Times New Roman";
        t.fontSize = 9;
        t.cx = 347;
        t.cy = 210;
        t.controls = {{IDC_FIELDS, ui::ControlKind::Grid, "", {5, 14, 337, 189}, 0}};
        return t;
    }

    bool onInitDialog() override {
        grid_ = &get<ui::Grid>(IDC_FIELDS);
        setCaption("records");
        // The load waits for this timer, so the dialog is already in its modal loop when the work
        // begins.
        setTimer(1, 200);
        grid_->enableEditing(false);
        grid_->setFixedRowCount(1);
        grid_->setFixedColumnCount(1);
        return true;
    }
    // The timer keeps running during the load, and the pumps in load() can deliver more ticks. The
    // flag is set before load() is called so that such a tick returns at once instead of starting
    // a second load inside the first.
    void onTimer(int id) override {
        if (id != 1 || started_) return;
        started_ = true;
        load();
    }
    void onOK() override { stop(); }
    void onCancel() override { stop(); }
    void onDestroy() override { killTimer(1); }

    // After an early close this holds the number of records reached, not the size of the table.
    int loaded() const { return loaded_; }
    int ticksStarted() const { return started_ ? 1 : 0; }

private:
    // Ending the dialog does not interrupt a load that is still on the stack, so the flag is
    // needed as well to make the loop break after its pump.
    void stop() {
        stop_ = true;
        endDialog(ui::IDCANCEL);
    }
    void load() {
        int n = static_cast<int>(table_.fields.size());
        // One extra column holds the row numbers and one extra row the headings: 3 fields and 50
        // records need 4 columns and 51 rows.
        grid_->setColumnCount(n + 1);
        grid_->setRowCount(static_cast<int>(table_.records.size()) + 1);
        for (int c = 0; c < n; ++c) grid_->setItemText(0, c + 1, table_.fields[static_cast<size_t>(c)]);
        // The plain caption is kept so that it can be put back after the loop, also when the load
        // was stopped early.
        std::string caption = this->caption();
        setCaption(caption + " [ is loading....]");
        for (size_t r = 0; r < table_.records.size(); ++r) {
            int row = static_cast<int>(r) + 1;
            grid_->setItemText(row, 0, std::to_string(row));
            for (int c = 0; c < n; ++c) grid_->setItemText(row, c + 1, table_.records[r][static_cast<size_t>(c)]);
            ++loaded_;
            // Only messages for this window are handled here. The record is counted before the
            // pump, so one that is closed at pump 5 reports 5.
            app().pump(this);
            if (stop_) break;
        }
        grid_->autoSize();
        setCaption(caption);
    }

    // The table is read in place and not copied, so it must outlive the dialog and keep its
    // records unchanged during a load.
    const Table& table_;
    ui::Grid* grid_ = nullptr;
    bool stop_ = false;
    bool started_ = false;
    int loaded_ = 0;
};

// The main dialog: a record browser over a Table.
class MainDlg : public ui::Dialog {
public:
    // The handlers are only bound here. They use grid pointers that stay null until onInitDialog()
    // has run, so no command may be sent before that. Previous and Next may ask for an index
    // outside the table, since showRecord() limits it.
    MainDlg(ui::Application& app, Table table) : ui::Dialog(app, makeTemplate()), table_(std::move(table)) {
        on(IDC_FIRST, ui::EventKind::Click, [this] { showRecord(0); });
        on(IDC_PREV, ui::EventKind::Click, [this] { showRecord(current_ - 1); });
        on(IDC_NEXT, ui::EventKind::Click, [this] { showRecord(current_ + 1); });
        on(IDC_LAST, ui::EventKind::Click, [this] { showRecord(static_cast<int>(table_.records.size()) - 1); });
        on(IDC_ADD, ui::EventKind::Click, [this] { onAdd(); });
        on(IDC_LIST, ui::EventKind::Click, [this] { onList(); });
        on(ID_TOOL_LIST, ui::EventKind::Click, [this] { onList(); });
        on(ID_FILE_OPEN, ui::EventKind::Click, [this] { onOpen(); });
        on(ID_FILE_EXIT, ui::EventKind::Click, [this] { onCancel(); });
        on(IDC_INDEX, ui::EventKind::SelChange, [this] { ++keyChanges_; showRecord(0); });
    }

    static ui::DialogTemplate makeTemplate() {
        using K = ui::ControlKind;
        ui::DialogTemplate t;
        t.id = IDD_MAIN;
        t.caption = "Keld Manager ";
        t.style |= ui::style::MinimizeBox | ui::style::AppWindow;
        t.fontName = "Times New Roman";
        t.fontSize = 9;
        t.cx = 355;
        t.cy = 217;
        // IDC_FIELDS also names the grid of the list window. Controls are looked up through their
        // own dialog, so the two do not clash.
        t.controls = {
            {IDC_FIELDS, K::Grid, "", {8, 21, 173, 154}, 0},
            {IDC_FIRST, K::Button, "|<<", {10, 178, 41, 14}, 0},
            {IDC_PREV, K::Button, "<<", {53, 178, 41, 14}, 0},
            {IDC_NEXT, K::Button, ">>", {96, 178, 41, 14}, 0},
            {IDC_LAST, K::Button, ">>|", {139, 178, 41, 14}, 0},
            {IDC_ADD, K::Button, "Add", {31, 195, 44, 14}, 0},
            {ui::IDC_STATIC, K::Label, "Index:", {191, 4, 20, 8}, 0},
            {IDC_INDEX, K::ComboBox, "", {219, 2, 70, 109}, 0},
            {IDC_UNIQUE, K::CheckBox, "Unique", {294, 2, 40, 10}, ui::style::Disabled},
            {IDC_COUNT, K::Label, "count:", {121, 5, 58, 8}, 0},
            {IDC_KEYS, K::Grid, "", {188, 21, 159, 154}, 0},
            {ui::IDC_STATIC, K::Label, "Operation:", {193, 187, 32, 8}, 0},
            {IDC_OPERATION, K::ComboBox, "", {229, 186, 33, 58}, 0},
            {IDC_LIST, K::Button, "List...", {304, 186, 38, 14}, 0},
        };
        // Menu commands arrive as Click events under their ids, so the tool entry and the List
        // button can share onList().
        t.menu = ui::Menu({ui::MenuItem::popup("&File", {ui::MenuItem::command(ID_FILE_OPEN, "Open..."), ui::MenuItem::line(),
                                                          ui::MenuItem::command(ID_FILE_EXIT, "Exit")}),
                           ui::MenuItem::popup("&Tool", {ui::MenuItem::command(ID_TOOL_LIST, "List all records...")})});
        return t;
    }

    bool onInitDialog() override {
        fields_ = &get<ui::Grid>(IDC_FIELDS);
        keys_ = &get<ui::Grid>(IDC_KEYS);
        index_ = &get<ui::ComboBox>(IDC_INDEX);
        operation_ = &get<ui::ComboBox>(IDC_OPERATION);
        ui::Menu& sys = systemMenu();
        // The entries are removed from the highest position down. Removing position 0 first would
        // shift the others, and the later calls would hit the wrong entries.
        sys.removeAt(4);
        sys.removeAt(2);
        sys.removeAt(0);
        setupGrid(*fields_, {"Field", "Content", "Type", "Size"}, 200);
        setupGrid(*keys_, {"Index", "Content", "Position", "Length", "Case Sensitive"}, 150);
        for (const char* op : {">", ">=", "=", "<", "<="}) operation_->addString(op);
        // Index 2 in the list just added is "=".
        operation_->setCurSel(2);
        index_->addString("ById");
        index_->setItemData(0, 0);
        index_->addString("ByName");
        index_->setItemData(1, 1);
        // Row 0 holds the titles, so field f goes to row f + 1 and three fields need four rows.
        fields_->setRowCount(static_cast<int>(table_.fields.size()) + 1);
        for (size_t f = 0; f < table_.fields.size(); ++f) {
            int row = static_cast<int>(f) + 1;
            fields_->setItemText(row, 0, table_.fields[f]);
            fields_->setItemText(row, 2, "string");
            fields_->setItemText(row, 3, "20");
            // Column 1, the content, is left editable because onAdd() reads new values from it.
            for (int c : {0, 2, 3}) fields_->setItemState(row, c, ui::Grid::StateReadOnly);
        }
        keys_->setRowCount(2);
        keys_->setItemText(1, 0, "Id");
        index_->setCurSel(0);
        setCaption("Keld Manager - " + std::string("sample.tvx"));
        // This comes last because it writes into rows and grids that the lines above set up.
        showRecord(0);
        return true;
    }
    void onOK() override {}  // Enter does not close the main dialog

    int current() const { return current_; }
    int keyChanges() const { return keyChanges_; }
    // It stays 0 until a list window has closed, and then holds the count of the latest one.
    int lastListLoaded() const { return lastListLoaded_; }
    // A cancelled file dialog leaves the earlier path in place.
    std::string openedPath;

private:
    static void setupGrid(ui::Grid& g, std::vector<std::string> titles, int contentWidth) {
        g.deleteAllItems();
        g.setFixedRowCount(1);
        g.setFixedColumnCount(1);
        g.setColumnCount(static_cast<int>(titles.size()));
        for (size_t c = 0; c < titles.size(); ++c) g.setItemText(0, static_cast<int>(c), titles[c]);
        g.setColumnWidth(1, contentWidth);
    }
    // The index is limited to the table: with 3 records, -1 shows record 0 and 3 shows record 2.
    // An empty table returns early and leaves current_ and the grid as they were.
    void showRecord(int i) {
        int n = static_cast<int>(table_.records.size());
        if (n == 0) return;
        current_ = i < 0 ? 0 : i >= n ? n - 1 : i;
        const Record& rec = table_.records[static_cast<size_t>(current_)];
        for (size_t f = 0; f < rec.size(); ++f) fields_->setItemText(static_cast<int>(f) + 1, 1, rec[f]);
        keys_->setItemText(1, 1, rec[0]);
        get<ui::Label>(IDC_COUNT).setText("Count:" + std::to_string(n));
    }
    // The new record is built from the content column as it stands, so it starts as the shown
    // record plus the user's edits. An empty Id brings up a message and adds nothing. Otherwise
    // the record is appended and becomes the current one.
    void onAdd() {
        Record rec;
        for (size_t f = 0; f < table_.fields.size(); ++f) rec.push_back(fields_->itemText(static_cast<int>(f) + 1, 1));
        if (rec[0].empty()) {
            app().prompts().messageBox(this, "Id is empty", "", ui::Buttons::OK, ui::Icon::None);
            return;
        }
        table_.records.push_back(rec);
        showRecord(static_cast<int>(table_.records.size()) - 1);
    }
    void onList() {
        ListDlg dlg(app(), table_);
        // This returns only when the list window has closed, and the count is read before the
        // local dialog object goes away.
        dlg.doModal();
        lastListLoaded_ = dlg.loaded();
    }
    // Only the chosen path is stored; the table is not touched.
    void onOpen() {
        ui::FileDialogSpec spec;
        spec.filter = "Keld Files(*.tvx)|*.tvx|All Files(*.*)|*.*||";
        spec.flags = ui::ofn::HideReadOnly | ui::ofn::OverwritePrompt;
        ui::FileDialogResult r = app().prompts().fileDialog(this, spec);
        if (r.ok) openedPath = r.path;
    }

    // This is the dialog's own copy, so added records do not reach the table the caller passed in.
    Table table_;
    ui::Grid* fields_ = nullptr;
    ui::Grid* keys_ = nullptr;
    ui::ComboBox* index_ = nullptr;
    ui::ComboBox* operation_ = nullptr;
    int lastListLoaded_ = 0;
    int current_ = 0;
    int keyChanges_ = 0;
};

}  // namespace sample
