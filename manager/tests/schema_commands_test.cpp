// New, DB Properties and Compact from the main dialog, end to end.
#include <sys/resource.h>

#include <csignal>

#include "schema_fixture.h"
#include "shop_rows.h"

namespace mgrtest {
namespace {

// Tests compare this with == against the prompt, so its odd spacing and punctuation must stay
// exactly as the dialog writes them.
const char kReplaceQuestion[] = "This DB exist,if rebuild,all data will be lost! continue?";

// Prompt answers and the modal handler are queued before the menu command, because the command
// runs through file choice, editor and Build before it returns. The handler does its work while
// the editor is open, and the file is judged after the run ends.
TEST_F(SchemaTest, NewWithANewNameBuildsATableTheMainDialogDoesNotOpen)
{
    const std::string path = Path("fresh.tvx");
    Run({}, [&](CManagerDlg &dlg) {
        h.prompts.answerFile(Path("fresh"));   // the default extension is added
        h.driver.thenModal([&](ui::Window &w) {
            auto &editor = dynamic_cast<CDbPropertiesDlg &>(w);
            EXPECT_EQ(editor.caption(), "DB Properties");
            EXPECT_EQ(h.driver.text(editor, IDC_DBP_FILENAME), path);
            // No file of that name exists yet, so there is no definition to load and the list
            // starts empty.
            EXPECT_EQ(Fields(editor).itemCount(), 0);
            // Qty is given no size: the integer type supplies it, which is why the definition read
            // back holds 4.
            AddFields(editor, {{"Name", "string", "20"}, {"Qty", "integer", ""}});
            AddIndexes(editor, {{"ByName", false, {{"Name", 0, 20, false}}}});
            EXPECT_TRUE(h.driver.click(editor, IDC_DBP_BUILD));
            // A successful Build ends the editor by itself, so no Cancel is clicked here, unlike
            // in the failing case further down.
            EXPECT_TRUE(editor.modalEnded());
            EXPECT_EQ(editor.modalResult(), ui::IDOK);
        });
        EXPECT_TRUE(h.driver.menu(dlg, ID_FILE_NEW));
        const ui::PromptRecord &asked = h.prompts.transcript().front();
        EXPECT_EQ(asked.kind, ui::PromptRecord::OpenFile);
        EXPECT_EQ(asked.defaultExt, ".tvx");
        EXPECT_EQ(asked.text, "Keld Files(*.tvx)|*.tvx|All Files(*.*)|*.*||");
        EXPECT_EQ(asked.flags, ui::ofn::HideReadOnly | ui::ofn::OverwritePrompt);
        // The trailing space counts: this is the caption while no table has been opened, and it
        // differs from the one seen after a table was closed.
        EXPECT_EQ(dlg.caption(), "Keld Manager ");
        EXPECT_FALSE(dlg.m_db.IsDBOpen());
        Esc(dlg);
    });
    const std::optional<TableDef> made = ReadDefinition(path);
    // ReadDefinition returns an empty optional when it has nothing to give, so this must hold
    // before the dereferences below.
    ASSERT_TRUE(made);
    EXPECT_EQ(made->fields, (std::vector<FieldDef>{{"Name", FIELD_STRING, 20}, {"Qty", FIELD_INT, 4}}));
    // The part refers to its field by position, 0 for Name. The two false values of the index turn
    // into KEY_DUPLICATE (not unique) and CASE_IGNORE (case off).
    EXPECT_EQ(made->keys, (std::vector<KeyDef>{{"ByName", KEY_DUPLICATE, {{0, CASE_IGNORE, 0, 20}}}}));
}

// Three answers are used in this order: the file choice, OK for the notice that the current table
// will be closed, and Yes for Build's question about replacing the file. A changed order would
// give a prompt the wrong answer.
TEST_F(SchemaTest, NewWithTheOpenTableClosesItFirstSoBuildCanRecreateIt)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    Run({path}, [&](CManagerDlg &dlg) {
        h.prompts.answerFile(path);
        h.prompts.answer(ui::IDOK);
        h.prompts.answer(ui::IDYES);
        h.driver.thenModal([&](ui::Window &w) {
            // The main dialog is closed before the schema editor opens.
            EXPECT_EQ(dlg.caption(), "Keld Manager");
            // With no table open the label has a small c and no number; an open table shows it as
            // "Count:5".
            EXPECT_EQ(Count(dlg), "count:");
            // Entry 0 is the file choice, so the closing notice is entry 1. Build's question does
            // not exist yet at this point.
            EXPECT_EQ(h.prompts.transcript()[1].text, "Current DB will be closed when you create a new one!");
            auto &editor = dynamic_cast<CDbPropertiesDlg &>(w);
            EXPECT_EQ(Fields(editor).itemCount(), FieldCount);   // the file's definition to start from
            EXPECT_TRUE(h.driver.click(editor, IDC_DBP_BUILD));
            EXPECT_EQ(h.prompts.last().text, kReplaceQuestion);
        });
        EXPECT_TRUE(h.driver.menu(dlg, ID_FILE_NEW));
        Esc(dlg);
    });
    // Build recreates the file from the loaded definition: the rows are gone, but the five keys
    // made the trip through the editor and back.
    EXPECT_EQ(RecordCount(path), 0);
    ASSERT_TRUE(ReadDefinition(path));
    EXPECT_EQ(ReadDefinition(path)->keys.size(), 5u);
}

// DB Properties, unlike New, leaves the main dialog's table open. Build still asks its question,
// so Yes comes first and OK then dismisses the failure message.
TEST_F(SchemaTest, BuildOverTheTableOpenInTheMainDialogFailsAndLeavesItIntact)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    const std::string original = FileBytes(path);
    Run({path}, [&](CManagerDlg &dlg) {
        h.prompts.answer(ui::IDYES);
        h.prompts.answer(ui::IDOK);
        h.driver.thenModal([&](ui::Window &w) {
            auto &editor = dynamic_cast<CDbPropertiesDlg &>(w);
            // DB Properties shows the open table's definition.
            EXPECT_EQ(h.driver.text(editor, IDC_DBP_FILENAME), path);
            EXPECT_EQ(Fields(editor).itemCount(), FieldCount);
            EXPECT_TRUE(h.driver.click(editor, IDC_DBP_BUILD));
            EXPECT_EQ(h.prompts.last().text, "can't create file ");
            // A failed Build keeps the editor on top, so it needs the Cancel below before the menu
            // command can return.
            EXPECT_EQ(h.driver.topModal(), &w);
            EXPECT_TRUE(h.driver.click(editor, ui::IDCANCEL));
        });
        EXPECT_TRUE(h.driver.menu(dlg, ID_TOOL_DBPROPERTIES));
        EXPECT_EQ(FileBytes(path), original);
        // The main dialog still works on its table.
        Click(dlg, IDC_LAST);
        EXPECT_EQ(Content(dlg, Name), "ANNA");
        EXPECT_EQ(Count(dlg), "Count:5");
        Esc(dlg);
    });
    EXPECT_EQ(ReadAll(path).size(), 5u);
}

// A table with deleted records and blobs, to compact.
void CreateWorn(const std::string &path)
{
    // One row of the five is deleted below, which leaves the four live records that the compaction
    // tests count.
    CreateShop(path, ShopRows());
    CKeld db;
    // ASSERT_TRUE returns from the function it stands in, so this helper has to stay void.
    ASSERT_TRUE(db.OpenDB(path.c_str(), CFile::modeReadWrite | CFile::shareDenyNone));
    // Delete takes the record that this call has just made current.
    ASSERT_TRUE(db.GetFirst(KeyID, nullptr, 0));
    ASSERT_TRUE(db.Delete());
}

TEST_F(SchemaTest, CompactProposesANameBesideTheSourceAndCopiesTheLiveRecords)
{
    const std::string source = Path("shop.tvx");
    CreateWorn(source);
    const std::string target = Path("new_shop.tvx");
    Run({}, [&](CManagerDlg &dlg) {
        h.prompts.answerFile(source);
        h.prompts.answerFile(target);
        EXPECT_TRUE(h.driver.menu(dlg, ID_FILE_COMPACT));
        // A successful compaction adds no message of its own. The size is asserted because the
        // next lines index entries 0 and 1.
        ASSERT_EQ(h.prompts.transcript().size(), 2u);
        const ui::PromptRecord &first = h.prompts.transcript()[0];
        const ui::PromptRecord &second = h.prompts.transcript()[1];
        EXPECT_EQ(first.caption, "Select a Keld file to compact");
        EXPECT_EQ(first.kind, ui::PromptRecord::OpenFile);
        EXPECT_EQ(first.text, "Keld Files(*.tvx)|*.tvx|All Files(*.*)|*.*||");
        EXPECT_EQ(first.defaultExt, "");
        EXPECT_EQ(second.caption, "Select a Keld file to compact to");
        // The proposal is "new_" put before the source's file name, and the dialog starts in the
        // source's directory.
        EXPECT_EQ(second.initial, "new_shop.tvx");
        EXPECT_EQ(second.initialDir, dir.string());
        Esc(dlg);
    });
    // The source's own live records are the yardstick: both tables are read in the same order, so
    // entry i of one must match entry i of the other.
    const std::vector<Stored> before = ReadAll(source);
    const std::vector<Stored> after = ReadAll(target);
    ASSERT_EQ(after.size(), 4u);
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].fields[Name], before[i].fields[Name]);
        EXPECT_EQ(after[i].blob, before[i].blob);
    }
    // The space of the deleted record and its blob is not carried over, so the copy must be
    // smaller.
    EXPECT_LT(FileBytes(target).size(), FileBytes(source).size());
}

TEST_F(SchemaTest, CompactCancelledAtEitherChoiceDoesNothing)
{
    const std::string source = Path("shop.tvx");
    CreateShop(source, ShopRows());
    Run({}, [&](CManagerDlg &dlg) {
        h.prompts.answerCancel();
        EXPECT_TRUE(h.driver.menu(dlg, ID_FILE_COMPACT));
        h.prompts.answerFile(source);
        h.prompts.answerCancel();
        EXPECT_TRUE(h.driver.menu(dlg, ID_FILE_COMPACT));
        // One prompt from the first attempt, cancelled at the source, plus two from the second,
        // cancelled at the target.
        EXPECT_EQ(h.prompts.transcript().size(), 3u);
        Esc(dlg);
    });
    EXPECT_FALSE(std::filesystem::exists(Path("new_shop.tvx")));
}

TEST_F(SchemaTest, CompactRefusesItsSourceAsTargetAndAsksBeforeReplacing)
{
    const std::string source = Path("shop.tvx");
    CreateWorn(source);
    const std::string sourceBytes = FileBytes(source);
    const std::string target = Path("old.tvx");
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the dialog runs.
    std::ofstream(target, std::ios::binary) << "keep me";
    Run({}, [&](CManagerDlg &dlg) {
        // The source itself, also under another spelling.
        for (const std::string &same : {source, (dir / "." / "shop.tvx").string()}) {
            h.prompts.answerFile(source);
            // The second round has an extra "." in the path. The two strings differ but name one
            // file, so a plain string comparison would miss it.
            h.prompts.answerFile(same);
            h.prompts.answer(ui::IDOK);
            EXPECT_TRUE(h.driver.menu(dlg, ID_FILE_COMPACT));
            EXPECT_EQ(h.prompts.last().text, "Can't compact a DB into itself!");
            EXPECT_EQ(FileBytes(source), sourceBytes);
        }
        // An existing target: No keeps it, Yes replaces it.
        h.prompts.answerFile(source);
        h.prompts.answerFile(target);
        h.prompts.answer(ui::IDNO);
        EXPECT_TRUE(h.driver.menu(dlg, ID_FILE_COMPACT));
        EXPECT_EQ(h.prompts.last().text, "This file exist,if compact to it,all its data will be lost! continue?");
        EXPECT_EQ(h.prompts.last().buttons, ui::Buttons::YesNo);
        EXPECT_EQ(FileBytes(target), "keep me");
        // No ended the previous command, so the whole sequence of answers is queued again.
        h.prompts.answerFile(source);
        h.prompts.answerFile(target);
        h.prompts.answer(ui::IDYES);
        EXPECT_TRUE(h.driver.menu(dlg, ID_FILE_COMPACT));
        Esc(dlg);
    });
    EXPECT_EQ(ReadAll(target).size(), 4u);
}

// Replacing is agreed to with Yes, yet the copy fails because the main dialog holds the target
// open. The last answer dismisses the failure message.
TEST_F(SchemaTest, CompactOntoTheOpenTableFailsWithAMessageAndLeavesItIntact)
{
    const std::string open = Path("open.tvx");
    CreateShop(open, ShopRows());
    const std::string source = Path("other.tvx");
    CreateWorn(source);
    const std::string original = FileBytes(open);
    Run({open}, [&](CManagerDlg &dlg) {
        h.prompts.answerFile(source);
        h.prompts.answerFile(open);
        h.prompts.answer(ui::IDYES);
        h.prompts.answer(ui::IDOK);
        EXPECT_TRUE(h.driver.menu(dlg, ID_FILE_COMPACT));
        EXPECT_EQ(h.prompts.last().text, "Compact DB failed!");
        EXPECT_EQ(FileBytes(open), original);
        Click(dlg, IDC_FIRST);
        EXPECT_EQ(Content(dlg, Name), "Anna");
        Esc(dlg);
    });
    EXPECT_EQ(ReadAll(open).size(), 5u);
    // A source that is no table fails the same way.
    const std::string junk = Path("junk.tvx");
    std::ofstream(junk, std::ios::binary) << "junk";
    Run({}, [&](CManagerDlg &dlg) {
        h.prompts.answerFile(junk);
        // This target does not exist, so no replace question comes up and one OK for the failure
        // message is enough.
        h.prompts.answerFile(Path("new_junk.tvx"));
        h.prompts.answer(ui::IDOK);
        EXPECT_TRUE(h.driver.menu(dlg, ID_FILE_COMPACT));
        EXPECT_EQ(h.prompts.last().text, "Compact DB failed!");
        Esc(dlg);
    });
}

// A compaction that runs out of room (the file size limit of the system refuses the write as a
// full disk does) shows the disk's error and leaves neither a new table nor its journal.
TEST_F(SchemaTest, CompactWithoutRoomShowsWhyAndLeavesNoTarget)
{
    const std::string source = Path("shop.tvx");
    std::vector<Row> rows = ShopRows();
    // 200 blobs of 2000 bytes make 400,000 bytes, far more than the 65,536 allowed below, so the
    // copy must hit the limit.
    for (int i = 0; i < 200; ++i)
        rows.push_back({"Row " + std::to_string(i), "Town", "1", "1", std::to_string(100 + i), "1", "0",
                        std::string(2000, static_cast<char>('a' + i % 26))});
    // The source is itself larger than the limit, so it has to be written before the limit is
    // lowered.
    CreateShop(source, rows);
    const std::string sourceBytes = FileBytes(source);
    const std::string target = Path("new_shop.tvx");
    Run({}, [&](CManagerDlg &dlg) {
        h.prompts.answerFile(source);
        h.prompts.answerFile(target);
        h.prompts.answer(ui::IDOK);
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        // By default this signal ends the process. Once it is ignored, the oversized write fails
        // with an error that the program can report.
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft
        // one again afterwards.
        small.rlim_cur = 64 << 10;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        EXPECT_TRUE(h.driver.menu(dlg, ID_FILE_COMPACT));
        // Limit and signal handler belong to the whole process, so they are put back before the
        // checks, where a failing ASSERT would leave the lambda early.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
        std::signal(SIGXFSZ, previous);
        // Source, target and the error message.
        ASSERT_EQ(h.prompts.transcript().size(), 3u);
        EXPECT_NE(h.prompts.last().text.find("File too large"), std::string::npos) << h.prompts.last().text;
        Esc(dlg);
    });
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(target + "-journal"));
    EXPECT_EQ(FileBytes(source), sourceBytes);
}

} // namespace
} // namespace mgrtest
