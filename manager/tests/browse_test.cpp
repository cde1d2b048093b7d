// Start-up, the command line, the grids, the key chooser, navigation and the record display.
#include "CommandLine.h"
#include "shop_rows.h"

namespace mgrtest {
namespace {

TEST(CommandLine, OneArgumentVerbatimWithOnePairOfQuotesRemoved)
{
    // Quotes go only as a pair of two separate characters at both ends: two quotes alone give an
    // empty path, while a single quote stays as it is. Just the outer pair is taken, so an
    // argument wrapped in two pairs keeps the inner one. No argument gives an empty path, and
    // arguments after the first are ignored.
    struct Case {
        std::vector<std::string> args;
        std::string path;
    } cases[] = {
        {{"keldman"}, ""},
        {{"keldman", "/Data/Orders.TVX"}, "/Data/Orders.TVX"},
        {{"keldman", "\"/My Data/Orders.tvx\""}, "/My Data/Orders.tvx"},
        {{"keldman", "\"/Data/Orders.tvx"}, "\"/Data/Orders.tvx"},
        {{"keldman", "/Data/Orders.tvx\""}, "/Data/Orders.tvx\""},
        {{"keldman", "\""}, "\""},
        {{"keldman", "\"\""}, ""},
        {{"keldman", "\"\"a\"\""}, "\"a\""},
        {{"keldman", "a.tvx", "b.tvx"}, "a.tvx"},
    };
    // The last argument labels a failure; in the first case that is the program name itself.
    for (const Case &c : cases)
        EXPECT_EQ(keldman::PathFromCommandLine(c.args), c.path) << c.args.back();
}

TEST_F(ManagerTest, OpensTheTableOnTheCommandLineAndShowsItsDefinition)
{
    // The argument wraps a path with a space in quotes; the caption below must show that path
    // without them and with its letter case kept.
    const std::string path = Path("Shop Table.TVX");
    CreateShop(path, ShopRows());
    Run({"\"" + path + "\""}, [&](CManagerDlg &dlg) {
        EXPECT_EQ(dlg.caption(), "Keld Manager - " + path);
        EXPECT_EQ(Count(dlg), "Count:5");

        const auto &keys = dlg.get<ui::ComboBox>(IDC_INDEX);
        ASSERT_EQ(keys.count(), 5);
        const char *names[] = {"ID", "Name", "CityQty", "Qty", "Code"};
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(keys.getText(k), names[k]);
            // Item data carries the key number, which here equals the item's place in the list.
            EXPECT_EQ(keys.getItemData(k), k);
        }
        EXPECT_EQ(keys.getCurSel(), 0);
        const auto &ops = dlg.get<ui::ComboBox>(IDC_OPERATION);
        ASSERT_EQ(ops.count(), 5);
        // Joining the five texts checks them and their order at once: >, >=, =, <, <= run together
        // give this string, while swapping the last two would end it in <=<.
        EXPECT_EQ(ops.getText(0) + ops.getText(1) + ops.getText(2) + ops.getText(3) + ops.getText(4), ">>==<<=");
        EXPECT_EQ(ops.text(), "=");

        const std::vector<std::string> titles = {"Field", "Content", "Type", "Size"};
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(Cell(dlg, IDC_GRID_FIELDS, 0, c), titles[static_cast<std::size_t>(c)]);
        struct Def {
            const char *name, *type, *size;
        } defs[] = {{"ID", "autoinc", "4"},  {"Name", "string", "20"}, {"City", "string", "12"},
                    {"Qty", "integer", "4"}, {"Price", "double", "8"}, {"Small", "short", "2"},
                    {"Ratio", "float", "4"}, {"Flag", "bool", "1"},    {"Notes", "binary", "0"}};
        // Row 0 holds the titles, so field i sits on row i + 1 and the grid has one row more than
        // there are fields.
        ASSERT_EQ(dlg.m_gridFields.GetRowCount(), FieldCount + 1);
        for (int i = 0; i < FieldCount; ++i) {
            EXPECT_EQ(Cell(dlg, IDC_GRID_FIELDS, i + 1, 0), defs[i].name);
            EXPECT_EQ(Cell(dlg, IDC_GRID_FIELDS, i + 1, 2), defs[i].type);
            EXPECT_EQ(Cell(dlg, IDC_GRID_FIELDS, i + 1, 3), defs[i].size);
        }
        // Only the Content column takes typing.
        EXPECT_FALSE(h.driver.editCell(dlg, IDC_GRID_FIELDS, 1, 0, "x"));
        EXPECT_FALSE(h.driver.editCell(dlg, IDC_GRID_FIELDS, 1, 2, "x"));
        EXPECT_FALSE(h.driver.editCell(dlg, IDC_GRID_FIELDS, 1, 3, "x"));
        EXPECT_FALSE(h.driver.editCell(dlg, IDC_GRID_KEY, 1, 2, "x"));

        // Key 0 and the first record in its order.
        const std::vector<std::string> keyTitles = {"Index", "Content", "Position", "Length", "Case Sensitive"};
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(Cell(dlg, IDC_GRID_KEY, 0, c), keyTitles[static_cast<std::size_t>(c)]);
        // The title row plus one row for the key's single part.
        EXPECT_EQ(dlg.m_gridKey.GetRowCount(), 2);
        EXPECT_EQ(Cell(dlg, IDC_GRID_KEY, 1, 0), "ID");
        EXPECT_EQ(KeyCell(dlg, 0), "1");
        // The case column stays blank because ID is an autoinc field, not a string.
        EXPECT_EQ(Cell(dlg, IDC_GRID_KEY, 1, 4), "");
        EXPECT_EQ(h.driver.check(dlg, IDC_UNIQUE), 1);
        // The box reports whether the key is unique; it is disabled, so the user cannot change it
        // here.
        EXPECT_FALSE(dlg.get<ui::CheckBox>(IDC_UNIQUE).enabled());
        EXPECT_EQ(Content(dlg, Name), "Anna");
        // A double is shown with 14 decimals and a float, on the next line, with 6.
        EXPECT_EQ(Content(dlg, Price), "1.50000000000000");
        EXPECT_EQ(Content(dlg, Ratio), "0.500000");
        EXPECT_EQ(Content(dlg, Notes), "0123456789");

        // Enter does nothing; Esc ends the program.
        h.driver.key(dlg, ui::KeyEnter);
        EXPECT_FALSE(dlg.modalEnded());
        Esc(dlg);
    });
}

TEST_F(ManagerTest, SystemMenuKeepsMoveMinimizeAndClose)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    Run({path}, [&](CManagerDlg &dlg) {
        // Counting ids instead of searching for them lets the test demand that each removed
        // command occurs zero times and each kept one exactly once, so a doubled item fails too.
        std::vector<int> ids;
        for (const ui::MenuItem &item : dlg.systemMenu().items())
            ids.push_back(item.id);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), ui::SC_MAXIMIZE), 0);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), ui::SC_SIZE), 0);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), ui::SC_RESTORE), 0);
        for (int kept : {ui::SC_MOVE, ui::SC_MINIMIZE, ui::SC_CLOSE})
            EXPECT_EQ(std::count(ids.begin(), ids.end(), kept), 1) << kept;
        Esc(dlg);
    });
}

TEST_F(ManagerTest, NavigationVisitsAKeyWithDuplicatesInOrderBothWays)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    Run({path}, [&](CManagerDlg &dlg) {
        ChooseKey(dlg, KeyName);
        EXPECT_EQ(h.driver.check(dlg, IDC_UNIQUE), 0);
        // The list starts with the record shown right after the key is chosen, before a click.
        // Five clicks then make six entries for five records: the fourth click reaches the last
        // record and the fifth has nowhere to go, so 4 appears twice.
        std::vector<std::string> forward{Content(dlg, ID)};
        for (int i = 0; i < 5; ++i) {
            Click(dlg, IDC_NEXT);
            forward.push_back(Content(dlg, ID));
        }
        // Past the end the last record stays.
        EXPECT_EQ(forward, (std::vector<std::string>{"1", "3", "5", "2", "4", "4"}));
        EXPECT_EQ(KeyCell(dlg, 0), "Carl");

        Click(dlg, IDC_LAST);
        std::vector<std::string> backward{Content(dlg, ID)};
        for (int i = 0; i < 5; ++i) {
            Click(dlg, IDC_PREV);
            backward.push_back(Content(dlg, ID));
        }
        // The exact reverse of the forward walk, with the extra click now repeating the first
        // record, 1.
        EXPECT_EQ(backward, (std::vector<std::string>{"4", "2", "5", "3", "1", "1"}));

        // The backward walk ended on the first record, so the test moves away before clicking
        // First; otherwise a button that did nothing would pass.
        Click(dlg, IDC_LAST);
        Click(dlg, IDC_FIRST);
        EXPECT_EQ(Content(dlg, Name), "Anna");
        Esc(dlg);
    });
}

TEST_F(ManagerTest, KeyGridShowsThePartsAndTheShownRecordsKeyValues)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    Run({path}, [&](CManagerDlg &dlg) {
        ChooseKey(dlg, KeyCityQty);
        // One title row and two parts, City on row 1 and Qty on row 2.
        ASSERT_EQ(dlg.m_gridKey.GetRowCount(), 3);
        EXPECT_EQ(Cell(dlg, IDC_GRID_KEY, 1, 0), "City");
        // Position counts from zero: this part skips 3 characters of City and takes the next 5, so
        // ABCDEFGHIJ gives DEFGH below.
        EXPECT_EQ(Cell(dlg, IDC_GRID_KEY, 1, 2), "3");
        EXPECT_EQ(Cell(dlg, IDC_GRID_KEY, 1, 3), "5");
        EXPECT_EQ(Cell(dlg, IDC_GRID_KEY, 1, 4), "Yes");
        EXPECT_EQ(Cell(dlg, IDC_GRID_KEY, 2, 0), "Qty");
        EXPECT_EQ(Cell(dlg, IDC_GRID_KEY, 2, 3), "4");
        EXPECT_EQ(Cell(dlg, IDC_GRID_KEY, 2, 4), "");
        // City AB is too short for a part from offset 3, so it comes first with an empty part.
        EXPECT_EQ(Content(dlg, City), "AB");
        EXPECT_EQ(KeyCell(dlg, 0), "");
        // The empty City part does not shift the second one; Qty still fills its own row.
        EXPECT_EQ(KeyCell(dlg, 1), "20");
        Click(dlg, IDC_NEXT);
        EXPECT_EQ(Content(dlg, City), "ABCDEFGHIJ");
        EXPECT_EQ(KeyCell(dlg, 0), "DEFGH");
        EXPECT_EQ(KeyCell(dlg, 1), "10");

        ChooseKey(dlg, KeyName);
        // Going from a key with two parts to one with a single part must shrink the grid from 3
        // rows to 2, or the Qty row would be left behind.
        ASSERT_EQ(dlg.m_gridKey.GetRowCount(), 2);
        EXPECT_EQ(Cell(dlg, IDC_GRID_KEY, 1, 0), "Name");
        // Name is a string field too, but this key ignores case, unlike the City part above.
        EXPECT_EQ(Cell(dlg, IDC_GRID_KEY, 1, 4), "No");
        EXPECT_EQ(KeyCell(dlg, 0), "Anna");
        Esc(dlg);
    });
}

TEST_F(ManagerTest, BlobCellsShowTheBlobUpToItsFirstZeroByte)
{
    const std::string path = Path("shop.tvx");
    std::vector<Row> rows = ShopRows();
    rows[1].blob = std::string(70000, 'x') + "tail";  // read in more than one piece
    CreateShop(path, rows);
    Run({path}, [&](CManagerDlg &dlg) {
        EXPECT_EQ(Content(dlg, Notes), "0123456789");
        // Key 0 runs in ID order, so one step shows rows[1], the row that was given the long blob.
        Click(dlg, IDC_NEXT);
        EXPECT_EQ(Content(dlg, Notes), std::string(70000, 'x') + "tail");
        Click(dlg, IDC_NEXT);
        EXPECT_EQ(Content(dlg, Notes), "ab");
        Click(dlg, IDC_NEXT);
        // An empty blob has to clear the cell; text left from the record before would show "ab"
        // here.
        EXPECT_EQ(Content(dlg, Notes), "");
        Esc(dlg);
    });
}

TEST_F(ManagerTest, AnEmptyTableShowsItsDefinitionAndEmptyCells)
{
    const std::string path = Path("empty.tvx");
    CreateShop(path, {});
    Run({path}, [&](CManagerDlg &dlg) {
        EXPECT_EQ(Count(dlg), "Count:0");
        // Field definitions come from the table and not from a record, so row 2 names the second
        // field even with no records.
        EXPECT_EQ(Cell(dlg, IDC_GRID_FIELDS, 2, 0), "Name");
        EXPECT_EQ(Content(dlg, Name), "");
        // With no record to move to, both buttons must leave the dialog running and the content
        // cells empty.
        Click(dlg, IDC_NEXT);
        Click(dlg, IDC_LAST);
        EXPECT_EQ(Content(dlg, ID), "");
        Esc(dlg);
    });
}

} // namespace
} // namespace mgrtest
