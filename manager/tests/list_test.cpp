// The record list window (all records; from the seek with each operator) and the query window
// with its progress dialog, driven headless on the shop table.
#include "shop_rows.h"

namespace mgrtest {
namespace {

// Drives the record list and query windows without a screen and compares their grids with known
// table contents. Each test builds a table file, starts the manager through Run, and queues the
// steps for the next modal window before the click or menu command that opens it, because that
// command returns only once the window has closed. Loading starts from a timer, so the steps
// advance the driver's clock by 200 and use atPump to look or step in while records are still
// arriving. In both windows grid row 0 is the header and column 0 the row number, so a field's
// text is found at its field number plus one.
constexpr int IDC_LIST_GRID = 1001;
constexpr int IDC_CLAUSE = 1026;
constexpr int IDC_GO = 1011;
constexpr int IDC_CANCEL_LOAD = 1023;

// The shop rows and `extra` more, named Item1.. with Qty 100, 101, ...
std::vector<Row> ManyRows(int extra)
{
    std::vector<Row> rows = ShopRows();
    // Each added row needs its own Small value because the Code key on that field is unique. With
    // extra = 40, Item1 gets Qty 100 and Small 10, and Item40 gets Qty 139 and Small 49.
    for (int i = 0; i < extra; ++i)
        rows.push_back({"Item" + std::to_string(i + 1), "Town", std::to_string(100 + i), "1", std::to_string(10 + i), "1", "0", ""});
    return rows;
}

// QueryTest derives from this class as well, so a change to these helpers reaches both windows'
// tests.
class ListTest : public ManagerTest {
protected:
    std::string GridCell(ui::Window &w, int row, int col) { return h.driver.cell(w, IDC_LIST_GRID, row, col); }
    // The count includes the header, so a list without records gives 1, not 0.
    int Rows(ui::Window &w) { return w.get<ui::Grid>(IDC_LIST_GRID).rowCount(); }
    // The Name column of rows 1..Rows-1 ("" for a row not written).
    std::vector<std::string> Names(ui::Window &w)
    {
        std::vector<std::string> names;
        // The result is as long as the grid, not as the number of records written, so a load that
        // fills only part of the grid gives trailing empty strings that the expected lists must
        // contain.
        for (int r = 1; r < Rows(w); ++r)
            names.push_back(GridCell(w, r, Name + 1));
        return names;
    }
    // Runs the list from the seek with `op` and `value` in the key grid of `key`; returns the
    // Name column after the load.
    std::vector<std::string> ListFromSeek(CManagerDlg &dlg, int key, const std::string &op, const std::vector<std::string> &values)
    {
        // The key comes first because the rows of the key grid stand for the parts of the chosen
        // key; values typed earlier would belong to another key's parts.
        ChooseKey(dlg, key);
        ChooseOperation(dlg, op);
        // Value j goes to key part j, so a two-part key such as CityQty takes two values.
        for (std::size_t j = 0; j < values.size(); ++j)
            EditKey(dlg, static_cast<int>(j), values[j]);
        std::vector<std::string> names;
        // This only queues the steps. They run inside the Click below, which is why capturing the
        // local names by reference works and why names is filled by the time it is returned.
        h.driver.thenModal([&](ui::Window &list) {
            h.driver.advance(200);
            names = Names(list);
            // Without closing the list here, its modal loop would keep the Click below from
            // returning.
            h.driver.key(list, ui::KeyEscape);
        });
        Click(dlg, IDC_LIST);
        return names;
    }
};

TEST_F(ListTest, ListAllFillsOneRowPerRecordInKeyOrderWithTheCaptionNoteWhileLoading)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    Run({path}, [&](CManagerDlg &dlg) {
        ChooseKey(dlg, KeyName);
        h.driver.thenModal([&](ui::Window &list) {
            EXPECT_EQ(list.windowName(), "CDbListDlg");
            EXPECT_EQ(list.caption(), path);
            EXPECT_EQ(Rows(list), 1);  // nothing before the first tick
            std::vector<std::string> captions;
            // Both start as true, so the later EXPECT_FALSE checks can pass only if the callback
            // ran and found the controls disabled.
            bool addEnabled = true, importEnabled = true;
            // The callback has to be registered before the clock moves, since the whole load runs
            // within the advance call that fires the timer.
            h.driver.atPump(1, [&] {
                captions.push_back(list.caption());
                addEnabled = dlg.find(IDC_ADD)->enabled();
                importEnabled = dlg.menu().find(ID_TOOL_IMPORT)->enabled;
            });
            // The two advances pin the first tick to exactly 200: after 199 the grid still has its
            // header alone, and one more step loads everything.
            h.driver.advance(199);
            EXPECT_EQ(Rows(list), 1);
            h.driver.advance(1);
            // A failed ASSERT returns from this lambda, which keeps captions[0] from being read
            // when nothing was recorded.
            ASSERT_EQ(captions.size(), 1u);
            EXPECT_EQ(captions[0], path + " [ is loading....]");
            EXPECT_FALSE(addEnabled);
            EXPECT_FALSE(importEnabled);
            EXPECT_EQ(list.caption(), path);
            // Five shop records and the header make six rows.
            ASSERT_EQ(Rows(list), 6);
            EXPECT_EQ(GridCell(list, 0, 1), "ID");
            EXPECT_EQ(GridCell(list, 0, Notes + 1), "Notes");
            // The Name key ignores case, so the three spellings of Anna are equal and stand
            // together ahead of Bert.
            EXPECT_EQ(Names(list), (std::vector<std::string>{"Anna", "anna", "ANNA", "Bert", "Carl"}));
            for (int r = 1; r <= 5; ++r)
                EXPECT_EQ(GridCell(list, r, 0), std::to_string(r));
            // Row 4 is Bert, whose price of 2.25 is shown with fourteen decimals.
            EXPECT_EQ(GridCell(list, 4, Price + 1), "2.25000000000000");
            EXPECT_EQ(GridCell(list, 1, Notes + 1), "");  // binary fields show no text
            // Later ticks start nothing again.
            h.driver.advance(1000);
            EXPECT_EQ(Rows(list), 6);
            h.driver.key(list, ui::KeyEscape);
        });
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_LISTALL));
        // The disabling lasts only for the load; once the list has closed, both commands must be
        // usable again.
        EXPECT_TRUE(dlg.find(IDC_ADD)->enabled());
        EXPECT_TRUE(dlg.menu().find(ID_TOOL_IMPORT)->enabled);
        Esc(dlg);
    });
}

TEST_F(ListTest, ClosingTheWindowStopsTheLoadAfterTheCurrentRecord)
{
    const std::string path = Path("many.tvx");
    CreateShop(path, ManyRows(40));
    Run({path}, [&](CManagerDlg &dlg) {
        // The same interruption is run through both ways of opening the list: the menu command
        // first, then the list button with its seek.
        for (bool fromSeek : {false, true}) {
            ChooseKey(dlg, KeyQty);
            ChooseOperation(dlg, ">=");
            EditKey(dlg, 0, "0");
            h.driver.thenModal([&](ui::Window &list) {
                // Closing at the third pump happens in the middle of the load, inside the advance
                // call on the next line.
                h.driver.atPump(3, [&] { h.driver.close(list); });
                h.driver.advance(200);
                // The grid has its full size before the records arrive: 5 shop rows, 40 added ones
                // and the header make 46, although only three records were written.
                EXPECT_EQ(Rows(list), 46);
                EXPECT_EQ(GridCell(list, 3, 0), "3");
                // Row 4 has no row number, which shows that the load ended after record 3 instead
                // of running on behind the closed window.
                EXPECT_EQ(GridCell(list, 4, 0), "");
                EXPECT_EQ(list.caption(), path);
            });
            if (fromSeek)
                Click(dlg, IDC_LIST);
            else
                EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_LISTALL));
        }
        Esc(dlg);
    });
}

TEST_F(ListTest, ListFromSeekWalksInTheDirectionOfTheOperation)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    struct Case {
        int key;
        std::string op;
        // One entry for each part of the key, in part order.
        std::vector<std::string> values;
        std::vector<std::string> names;  // rows 1..5
    };
    // Each names list has five entries, as the grid is sized for the whole table and unused rows
    // stay empty. The Qty cases show the direction: ">=" 20 begins at the first of the two equal
    // records, Bert, and goes up to Carl, while "<=" 20 begins at the last of them, anna, and goes
    // down through Bert to Anna. ">" and "<" leave out both records with 20.
    const Case cases[] = {
        // Records differing only in letter case are equal under a case-ignoring key.
        {KeyName, "=", {"anna"}, {"Anna", "anna", "ANNA", "", ""}},
        // "=" compares key values as the seek does: "020" is the integer 20.
        {KeyQty, "=", {"020"}, {"Bert", "anna", "", "", ""}},
        {KeyQty, "=", {"20"}, {"Bert", "anna", "", "", ""}},
        {KeyQty, ">=", {"20"}, {"Bert", "anna", "Carl", "", ""}},
        {KeyQty, ">", {"20"}, {"Carl", "", "", "", ""}},
        {KeyQty, "<", {"20"}, {"Anna", "ANNA", "", "", ""}},
        {KeyQty, "<=", {"20"}, {"anna", "Bert", "Anna", "ANNA", ""}},
        // Two parts: City's characters 3 to 7 and Qty.
        {KeyCityQty, "=", {"DEFGH", "10"}, {"Anna", "", "", "", ""}},
    };
    Run({path}, [&](CManagerDlg &dlg) {
        for (const Case &c : cases) {
            EXPECT_EQ(ListFromSeek(dlg, c.key, c.op, c.values), c.names) << c.op << " " << c.values[0];
            // The main dialog shows the record found again.
            if (!c.names.empty() && !c.names[0].empty() && c.op.find('<') == std::string::npos) {
                // For "=", ">=" and ">" the first row of the list is also the record the main
                // dialog ends on; the cases with "<" or "<=" are left out of this check.
                EXPECT_EQ(Content(dlg, Name), c.names[0]) << c.op;
            }
        }
        Esc(dlg);
    });
}

TEST_F(ListTest, ListFromASeekThatFindsNothingShowsNoRowsAndKeepsTheCaption)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    Run({path}, [&](CManagerDlg &dlg) {
        ChooseKey(dlg, KeyQty);
        // No shop record has Qty 99, so the seek fails. The list window still opens, but its grid
        // stays at the header row instead of being sized for the table.
        EditKey(dlg, 0, "99");
        h.driver.thenModal([&](ui::Window &list) {
            h.driver.advance(200);
            EXPECT_EQ(Rows(list), 1);
            EXPECT_EQ(list.caption(), path);
            h.driver.key(list, ui::KeyEscape);
        });
        Click(dlg, IDC_LIST);
        Esc(dlg);
    });
}

TEST_F(ListTest, ListAllOfAnEmptyTableShowsTheHeaderOnly)
{
    const std::string path = Path("empty.tvx");
    // An empty row list still creates the file with all its fields and keys, so the header can be
    // filled without a record.
    CreateShop(path, {});
    Run({path}, [&](CManagerDlg &dlg) {
        h.driver.thenModal([&](ui::Window &list) {
            h.driver.advance(200);
            EXPECT_EQ(Rows(list), 1);
            EXPECT_EQ(GridCell(list, 0, Name + 1), "Name");
            h.driver.key(list, ui::KeyEscape);
        });
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_LISTALL));
        Esc(dlg);
    });
}

// ---- the query window ----------------------------------------------------------------------

class QueryTest : public ListTest {
protected:
    std::string QueryCell(ui::Window &w, int row, int col) { return h.driver.cell(w, IDC_LIST_GRID, row, col); }
    // Types the clause and presses Go; the progress dialog loads on its first tick, and
    // `during` runs at the given pump of the load (0: none).
    void Go(ui::Window &query, const std::string &clause, int atPump = 0, std::function<void(ui::Window &)> during = {})
    {
        EXPECT_TRUE(h.driver.setText(query, IDC_CLAUSE, clause));
        // The progress dialog opens inside the click on Go, so its steps are queued first. The
        // values atPump and during are copied into the lambda, while the windows are held by
        // reference.
        h.driver.thenModal([&, atPump, during](ui::Window &progress) {
            EXPECT_EQ(progress.windowName(), "CProgressDlg");
            EXPECT_EQ(progress.caption(), "   Please waiting...");
            if (atPump > 0)
                h.driver.atPump(atPump, [&progress, during] { during(progress); });
            // No step closes the progress dialog: it ends itself after the load, and only then
            // does the click below return.
            h.driver.advance(200);
        });
        EXPECT_TRUE(h.driver.click(query, IDC_GO));
    }
};

TEST_F(QueryTest, AClauseListsItsHitsWithRowNumbers)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    Run({path}, [&](CManagerDlg &dlg) {
        h.driver.thenModal([&](ui::Window &query) {
            EXPECT_EQ(query.caption(), "Query");
            EXPECT_EQ(QueryCell(query, 0, Name + 1), "Name");
            std::string during;
            // Carl, with Qty 30, meets the first half of the clause; Bert and anna, with 20, meet
            // the second. Three hits and the header give the four rows expected below. The
            // callback reads the caption of the query window, not that of the progress dialog.
            Go(query, "Qty>12 and Name='Carl' or Qty=20", 1, [&](ui::Window &) { during = query.caption(); });
            EXPECT_EQ(during, "Query [ is loading....]");
            EXPECT_EQ(query.caption(), "Query");
            ASSERT_EQ(query.get<ui::Grid>(IDC_LIST_GRID).rowCount(), 4);
            EXPECT_EQ(QueryCell(query, 1, 0), "1");
            EXPECT_EQ(QueryCell(query, 3, 0), "3");
            // In record order: Bert, anna, Carl.
            EXPECT_EQ(QueryCell(query, 1, Name + 1), "Bert");
            EXPECT_EQ(QueryCell(query, 2, Name + 1), "anna");
            EXPECT_EQ(QueryCell(query, 3, Name + 1), "Carl");
            EXPECT_EQ(QueryCell(query, 3, Qty + 1), "30");
            h.driver.key(query, ui::KeyEscape);
        });
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_QUERY));
        Esc(dlg);
    });
}

TEST_F(QueryTest, ARejectedClauseShowsItsTextAndKeepsTheRows)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    std::string expected;
    {
        // The expected text is taken from the engine itself, so the test holds whatever the
        // wording is. The block ends the engine objects' lifetime before the manager opens the
        // same file.
        CKeld db;
        ASSERT_TRUE(db.OpenDB(path.c_str(), CFile::modeReadWrite | CFile::shareDenyNone));
        CKeldQuery q;
        q.SetDB(&db);
        ASSERT_FALSE(q.Query("Qty >> 3 and ("));
        expected = q.GetErrMsg();
    }
    ASSERT_FALSE(expected.empty());
    Run({path}, [&](CManagerDlg &dlg) {
        h.driver.thenModal([&](ui::Window &query) {
            // A good query comes first so that there are rows to keep: Anna and ANNA, plus the
            // header.
            Go(query, "Qty<=10");
            ASSERT_EQ(query.get<ui::Grid>(IDC_LIST_GRID).rowCount(), 3);
            EXPECT_TRUE(h.driver.setText(query, IDC_CLAUSE, "Qty >> 3 and ("));
            // The answer must be waiting before Enter is pressed, because the message box opens
            // within that key press. No progress dialog is expected for a rejected clause, so no
            // steps are queued for one.
            h.prompts.answer(ui::IDOK);
            EXPECT_TRUE(h.driver.key(query, ui::KeyEnter));  // Enter runs Go
            EXPECT_EQ(h.prompts.last().text, expected);
            EXPECT_EQ(h.prompts.last().caption, "");
            EXPECT_EQ(query.get<ui::Grid>(IDC_LIST_GRID).rowCount(), 3);
            EXPECT_EQ(QueryCell(query, 1, Name + 1), "Anna");
            EXPECT_EQ(QueryCell(query, 2, Name + 1), "ANNA");
            h.driver.key(query, ui::KeyEscape);
        });
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_QUERY));
        Esc(dlg);
    });
}

TEST_F(QueryTest, CancelKeepsTheRowsLoadedSoFar)
{
    const std::string path = Path("many.tvx");
    CreateShop(path, ManyRows(40));
    Run({path}, [&](CManagerDlg &dlg) {
        h.driver.thenModal([&](ui::Window &query) {
            int position = -1;
            // Only the 40 added rows have Qty 100 or more, as the shop's own go no higher than 30.
            // The bar's upper end is therefore 40, and at the fourth pump it stands at 4.
            Go(query, "Qty>=100", 4, [&](ui::Window &progress) {
                position = progress.get<ui::ProgressBar>(1009).pos();
                EXPECT_EQ(progress.get<ui::ProgressBar>(1009).upper(), 40);
                EXPECT_TRUE(h.driver.click(progress, IDC_CANCEL_LOAD));
            });
            EXPECT_EQ(position, 4);
            // The grid was sized for all 40 hits before loading, so cancelling leaves 41 rows,
            // with names up to row 4 and empty cells from row 5.
            EXPECT_EQ(query.get<ui::Grid>(IDC_LIST_GRID).rowCount(), 41);
            EXPECT_EQ(QueryCell(query, 4, Name + 1), "Item4");
            EXPECT_EQ(QueryCell(query, 5, Name + 1), "");
            EXPECT_EQ(query.caption(), "Query");
            h.driver.key(query, ui::KeyEscape);
        });
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_QUERY));
        Esc(dlg);
    });
}

TEST_F(QueryTest, WideningTheWindowMovesGoAndStretchesTheEditAndTheGrid)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    Run({path}, [&](CManagerDlg &dlg) {
        h.driver.thenModal([&](ui::Window &query) {
            const ui::Size before = query.clientSize();
            // The new size is relative to the current one, so the test does not depend on the
            // window's initial measurements.
            EXPECT_TRUE(h.driver.resize(query, ui::Size{before.cx + 200, before.cy + 100}));
            const ui::Rect outer = query.windowRect();
            const ui::Rect go = query.find(IDC_GO)->screenRect();
            const ui::Rect edit = query.find(IDC_CLAUSE)->screenRect();
            const ui::Rect grid = query.find(IDC_LIST_GRID)->screenRect();
            // All rectangles are in screen coordinates, so they can be compared directly. The edit
            // is measured against Go's left side, not the window's edge, so it can only be right
            // if Go has moved too.
            EXPECT_EQ(go.right(), outer.right() - 10);
            EXPECT_EQ(edit.right(), go.x - 12);
            EXPECT_EQ(grid.right(), outer.right() - 12);
            EXPECT_EQ(grid.bottom(), outer.bottom() - 12);
            h.driver.key(query, ui::KeyEscape);
        });
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_QUERY));
        Esc(dlg);
    });
}

} // namespace
} // namespace mgrtest
