// Open, Close, Exit and About, the no-table state, failed opens, and the end of the program.
#include <fstream>

#include "shop_rows.h"

namespace mgrtest {
namespace {

// Commands that need an open table. ExpectNoTable and the no-argument test walk both lists and
// expect each call to return false, so an id added here is checked in both places.
// ID_TOOL_DBPROPERTIES is left out because it must work without a table.
const int kTableButtons[] = {IDC_FIRST, IDC_PREV, IDC_NEXT, IDC_LAST, IDC_ADD, IDC_UPDATE, IDC_DELETE, IDC_SEEK, IDC_LIST};
const int kTableCommands[] = {ID_TOOL_QUERY, ID_TOOL_IMPORT, ID_TOOL_EXPORT, ID_TOOL_LISTALL};

// The no-table state: caption, combos, count, grids, disabled commands, engine closed.
void ExpectNoTable(ManagerTest &t, ui::Driver &d, CManagerDlg &dlg, const std::string &caption, int gridRows)
{
    (void)t;
    // The caption and the grid row count are parameters because the ways into this state differ: a
    // failed open leaves 1 row in each grid, a close leaves 0.
    EXPECT_EQ(dlg.caption(), caption);
    EXPECT_EQ(dlg.m_strPath, "");
    EXPECT_FALSE(dlg.m_db.IsDBOpen());
    EXPECT_EQ(dlg.get<ui::ComboBox>(IDC_INDEX).count(), 0);
    EXPECT_EQ(dlg.get<ui::ComboBox>(IDC_OPERATION).count(), 0);
    // The comparison is exact: with no table the label starts in lower case and has no number,
    // while an open table gives a text such as "Count:5".
    EXPECT_EQ(d.text(dlg, IDC_COUNT), "count:");
    EXPECT_EQ(dlg.m_gridFields.GetRowCount(), gridRows);
    EXPECT_EQ(dlg.m_gridKey.GetRowCount(), gridRows);
    for (int id : kTableButtons)
        EXPECT_FALSE(d.click(dlg, id)) << id;
    for (int id : kTableCommands)
        EXPECT_FALSE(d.menu(dlg, id)) << id;
    // These two must stay usable here, since opening a file is the way out of this state.
    EXPECT_TRUE(dlg.menu().find(ID_TOOL_DBPROPERTIES)->enabled);
    EXPECT_TRUE(dlg.menu().find(ID_FILE_OPEN)->enabled);
}

TEST_F(ManagerTest, WithoutAnArgumentNoTableIsOpen)
{
    Run({}, [&](CManagerDlg &dlg) {
        // The caption at the start ends in a space, unlike the "Keld Manager" expected after a
        // failed open or a close.
        EXPECT_EQ(dlg.caption(), "Keld Manager ");
        EXPECT_EQ(dlg.m_gridFields.GetRowCount(), 1);
        EXPECT_EQ(Cell(dlg, IDC_GRID_FIELDS, 0, 1), "Content");
        for (int id : kTableButtons)
            EXPECT_FALSE(h.driver.click(dlg, id)) << id;
        for (int id : kTableCommands)
            EXPECT_FALSE(h.driver.menu(dlg, id)) << id;
        // DB Properties with no table shows an empty schema editor.
        h.driver.thenModal([&](ui::Window &editor) {
            EXPECT_EQ(editor.windowName(), "CDbPropertiesDlg");
            EXPECT_EQ(editor.get<ui::ListView>(1022).itemCount(), 0);
            EXPECT_TRUE(h.driver.click(editor, ui::IDCANCEL));
        });
        // The handler above is registered before this call, because the editor opens and has to be
        // cancelled while the menu command is still running.
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_DBPROPERTIES));
        EXPECT_EQ(h.prompts.transcript().size(), 0u);
        Esc(dlg);
    });
}

TEST_F(ManagerTest, AFailedOpenShowsTheEnginesTextAndLeavesNoTable)
{
    const std::string good = Path("shop.tvx");
    CreateShop(good, ShopRows());
    const std::string keyless = Path("keyless.tvx");
    {
        // The unnamed stream is destroyed at the end of the statement, so the text is written and
        // the file closed before the dialog tries to open it.
        std::ofstream(keyless) << "too short to hold a header";
    }
    // A missing file and a folder give the same text, with its two spaces, while a file that
    // exists but holds no table gets as far as the key error.
    struct Case {
        std::string path, text;
    } cases[] = {
        {Path("missing.tvx"), "file can't be  opened!"},
        {keyless, "key not found"},
        {dir.string(), "file can't be  opened!"},
    };
    for (const Case &c : cases) {
        // Queued before Run because the message appears while the dialog starts: the transcript
        // already holds it when the body begins.
        h.prompts.answer(ui::IDOK);
        Run({c.path}, [&](CManagerDlg &dlg) {
            ASSERT_EQ(h.prompts.transcript().size(), 1u);
            EXPECT_EQ(h.prompts.last().text, c.text);
            EXPECT_EQ(h.prompts.last().caption, "");
            EXPECT_EQ(h.prompts.last().kind, ui::PromptRecord::Message);
            ExpectNoTable(*this, h.driver, dlg, "Keld Manager", 1);
            // A good table opens afterwards.
            h.prompts.answerFile(good);
            EXPECT_TRUE(h.driver.menu(dlg, ID_FILE_OPEN));
            EXPECT_EQ(dlg.caption(), "Keld Manager - " + good);
            EXPECT_EQ(Count(dlg), "Count:5");
            Esc(dlg);
        });
        // Each pass records a message and a file prompt; they are dropped here so that the next
        // pass can expect exactly one entry.
        h.prompts.clearTranscript();
    }
}

TEST_F(ManagerTest, OpenClosesTheTableShownAndOpensTheChosenOne)
{
    const std::string first = Path("first.tvx");
    const std::string second = Path("second.tvx");
    CreateShop(first, ShopRows());
    // One row with its own name, so that the count and the Name cell both tell this table from the
    // five rows of the first.
    CreateShop(second, {{"Zed", "Z", "1", "1", "1", "1", "1", ""}});
    Run({first}, [&](CManagerDlg &dlg) {
        // Cancelled: nothing changes.
        h.prompts.answerCancel();
        EXPECT_TRUE(h.driver.menu(dlg, ID_FILE_OPEN));
        EXPECT_EQ(dlg.caption(), "Keld Manager - " + first);
        const ui::PromptRecord &asked = h.prompts.last();
        EXPECT_EQ(asked.kind, ui::PromptRecord::OpenFile);
        EXPECT_EQ(asked.text, "Keld Files(*.tvx)|*.tvx|All Files(*.*)|*.*||");
        EXPECT_EQ(asked.defaultExt, "");
        EXPECT_EQ(asked.flags, ui::ofn::HideReadOnly | ui::ofn::OverwritePrompt);

        // Small must change before the Add, as the shown record's value 1 is already held in the
        // unique key Code.
        Edit(dlg, Small, "9");
        Click(dlg, IDC_ADD);
        h.prompts.answerFile(second);
        EXPECT_TRUE(h.driver.menu(dlg, ID_FILE_OPEN));
        EXPECT_EQ(dlg.caption(), "Keld Manager - " + second);
        EXPECT_EQ(Count(dlg), "Count:1");
        EXPECT_EQ(Content(dlg, Name), "Zed");
        // A failed open of a third file leaves no table.
        h.prompts.answerFile(Path("nothing.tvx"));
        // The command prompts twice, first for the file and then with the error message, so two
        // answers are queued.
        h.prompts.answer(ui::IDOK);
        EXPECT_TRUE(h.driver.menu(dlg, ID_FILE_OPEN));
        ExpectNoTable(*this, h.driver, dlg, "Keld Manager", 1);
        Esc(dlg);
    });
    // Five rows plus the one added: the record outlasted the switch to another table.
    EXPECT_EQ(RecordCount(first), 6);
}

TEST_F(ManagerTest, CloseReturnsToTheNoTableState)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    Run({path}, [&](CManagerDlg &dlg) {
        EXPECT_TRUE(h.driver.menu(dlg, ID_FILE_CLOSE));
        ExpectNoTable(*this, h.driver, dlg, "Keld Manager", 0);
        // Close twice does no harm.
        EXPECT_TRUE(h.driver.menu(dlg, ID_FILE_CLOSE));
        Esc(dlg);
    });
}

// The table file is closed when the program ends: another object can then hold it alone.
bool HeldByNobody(const std::string &path)
{
    // The exclusive open fails while the dialog holds the table. The file object is local, so the
    // probe's own hold ends on return and the next pass can open the table again.
    CFile f;
    return f.Open(path.c_str(), CFile::modeReadWrite | CFile::shareExclusive);
}

TEST_F(ManagerTest, EscExitAndTheCloseBoxEndTheProgramWithTheHeaderOnDisk)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    // The values 0, 1 and 2 also serve as numbers below. The table is created once and gains a
    // record in each pass, so the loop must keep this order: Small becomes 10, 11, 12 and the
    // record count 6, 7, 8.
    enum How { Escape, ExitCommand, CloseBox };
    for (How how : {Escape, ExitCommand, CloseBox}) {
        Run({path}, [&](CManagerDlg &dlg) {
            EXPECT_FALSE(HeldByNobody(path));
            // A record added outside the browser's buttons: on a table opened shared the change
            // reaches the file with its header at once.
            Edit(dlg, Small, std::to_string(10 + how));
            dlg.m_db.SetFieldStr(("added " + std::to_string(how)).c_str(), Name);
            dlg.m_db.SetFieldStr(std::to_string(10 + how).c_str(), Small);
            ASSERT_TRUE(dlg.m_db.Insert(nullptr, 0));
            // Counted while the dialog is still open, so the header on disk is shown to be current
            // before any closing code runs.
            EXPECT_EQ(RecordCount(path), 6 + how);
            if (how == Escape)
                Esc(dlg);
            else if (how == ExitCommand)
                EXPECT_TRUE(h.driver.menu(dlg, ID_FILE_EXIT));
            else
                EXPECT_TRUE(h.driver.close(dlg));
        });
        EXPECT_TRUE(HeldByNobody(path)) << how;
        EXPECT_EQ(RecordCount(path), 6 + how) << how;
    }
}

TEST_F(ManagerTest, AboutShowsFromTheHelpMenuAndTheSystemCommand)
{
    Run({}, [&](CManagerDlg &dlg) {
        int shown = 0;
        // Pass 0 uses the Help menu, pass 1 the system command; each registers its own handler for
        // the dialog it opens.
        for (int way = 0; way < 2; ++way) {
            h.driver.thenModal([&](ui::Window &about) {
                ++shown;
                EXPECT_EQ(about.windowName(), "CAboutDlg");
                EXPECT_EQ(about.caption(), "About Keld Manager");
                EXPECT_TRUE(h.driver.click(about, ui::IDOK));
            });
            // Windows uses the low four bits of a system command id itself, so the 0x0003 checks
            // that the command is still recognised when they are set.
            if (way == 0)
                EXPECT_TRUE(h.driver.menu(dlg, ID_HELP_ABOUT));
            else
                dlg.onSysCommand(IDM_ABOUTBOX | 0x0003);
        }
        // Without this count, a command that opened nothing would go unnoticed, because the checks
        // on the About box run only inside the handler.
        EXPECT_EQ(shown, 2);
        Esc(dlg);
    });
}

} // namespace
} // namespace mgrtest
