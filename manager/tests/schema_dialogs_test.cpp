// The schema editor's lists and the field and index dialogs: their messages, the rows they
// write, and the rules for index parts.
#include "schema_fixture.h"
#include "shop_rows.h"

namespace mgrtest {
namespace {

// One attempt at OK in the field dialog, in add mode or (with a name given by the caller)
// edit mode, and the message it must show.
struct FieldCase {
    // Printed with a failed check to tell which case broke.
    const char *what;
    std::string editName;   // "" for add mode
    // The texts put into the dialog. An empty type means no choice is made, and size is typed for
    // strings alone.
    std::string name, type, size;
    int presetRows;         // rows put into the field list first
    std::string text;
};

// Each case gets an editor of its own and one queued OK for the message. The dialog must survive
// the refusal, and after Cancel the field list must be as it was.
TEST_F(SchemaTest, FieldDialogRefusalsShowTheirTextsAndKeepTheDialogOpen)
{
    // "01024" is within range as a number but has five characters, and that alone gets it refused.
    // A name of 32 characters is already too long. The text for the 129th field is split after
    // \x8C because the c of "can't" is a hex digit and would be read as part of the escape.
    const FieldCase cases[] = {
        {"no type", "", "Name", "", "", 0, "Please select field type"},
        {"five characters of size", "", "Name", "string", "01024", 0, "field length between 1 and 1024"},
        {"size above 1024", "", "Name", "string", "1025", 0, "field length between 1 and 1024"},
        {"no name", "", "", "string", "10", 0, "Plase input field name"},
        {"a name too long for its slot", "", std::string(32, 'n'), "string", "10", 0, "The FieldName is too long!"},
        {"129th field", "", "Name", "string", "10", 128, "field number is 128\xEF\xBC\x8C" "can't add more"},
        {"a name that exists", "", "F1", "integer", "", 3, "this field exist"},
        {"edit mode without a size", "Old", "New", "string", "", 1, "Please enter an integer."},
    };
    for (const FieldCase &c : cases) {
        // Without this the count of one message per case, checked at the end of the loop, would
        // include earlier cases.
        h.prompts.clearTranscript();
        h.prompts.answer(ui::IDOK);
        RunEditor("", [&](CDbPropertiesDlg &editor) {
            std::vector<FieldSpec> preset;
            // Three rows give F0, F1 and F2, so the new name "F1" collides; 128 rows fill the list
            // to its limit.
            for (int i = 0; i < c.presetRows; ++i)
                preset.push_back({"F" + std::to_string(i), "integer", "4"});
            FillFields(editor, preset);
            h.driver.thenModal([&](ui::Window &w) {
                EXPECT_TRUE(h.driver.setText(w, IDC_FLD_NAME, c.name));
                if (!c.type.empty()) {
                    EXPECT_TRUE(h.driver.selectText(w, IDC_FLD_TYPE, c.type));
                }
                // Typed after the type is chosen, since choosing a type writes its own size into
                // the box. In the edit case the empty text replaces that size and brings up the
                // request for an integer.
                if (c.type == "string") {
                    EXPECT_TRUE(h.driver.setText(w, IDC_FLD_SIZE, c.size));
                }
                EXPECT_TRUE(h.driver.click(w, ui::IDOK));
                // Still being the top modal shows that OK was refused; Cancel then closes the
                // dialog without writing a row.
                EXPECT_EQ(h.driver.topModal(), &w) << c.what;
                EXPECT_TRUE(h.driver.click(w, ui::IDCANCEL));
            });
            if (c.editName.empty()) {
                EXPECT_TRUE(h.driver.click(editor, IDC_DBP_FIELD_ADD));
            } else {
                // Column 1 holds the field name. Row 0 is renamed to the case's old name and
                // selected, so that Edit has a row to work on.
                editor.m_listFields->setItemText(0, 1, c.editName);
                editor.m_listFields->setItemState(0, true, true);
                EXPECT_TRUE(h.driver.click(editor, IDC_DBP_FIELD_EDIT));
                // The new name was typed but never accepted, so the row must still show the old
                // one.
                EXPECT_EQ(editor.m_listFields->getItemText(0, 1), c.editName) << c.what;
            }
            EXPECT_EQ(Fields(editor).itemCount(), c.presetRows) << c.what;
            EXPECT_TRUE(h.driver.click(editor, ui::IDCANCEL));
        });
        // Exactly one message: OK stops at the first rule that fails.
        ASSERT_EQ(h.prompts.transcript().size(), 1u) << c.what;
        EXPECT_EQ(h.prompts.last().text, c.text) << c.what;
        EXPECT_EQ(h.prompts.last().caption, "") << c.what;
    }
}

// One dialog goes through the types in turn, so each choice must replace the size and the enabled
// state left by the one before.
TEST_F(SchemaTest, FieldDialogTypeChoiceSetsTheSizeBox)
{
    RunEditor("", [&](CDbPropertiesDlg &editor) {
        h.driver.thenModal([&](ui::Window &w) {
            auto &size = w.get<ui::Edit>(IDC_FLD_SIZE);
            // Until a type is chosen there is nothing to give a size to, and the box stays
            // disabled.
            EXPECT_FALSE(size.isEnabled());
            EXPECT_EQ(w.get<ui::ComboBox>(IDC_FLD_TYPE).getCurSel(), -1);
            // String comes first, so the box goes from disabled to enabled, and double then has to
            // disable it again. The other types have fixed sizes that the user cannot edit.
            struct Choice {
                const char *type, *size;
                bool enabled;
            } choices[] = {{"string", "12", true}, {"double", "8", false}, {"bool", "1", false}, {"short", "2", false},
                           {"integer", "4", false}, {"float", "4", false}, {"binary", "0", false}, {"autoinc", "4", false}};
            for (const Choice &c : choices) {
                EXPECT_TRUE(h.driver.selectText(w, IDC_FLD_TYPE, c.type));
                EXPECT_EQ(size.text(), c.size) << c.type;
                EXPECT_EQ(size.isEnabled(), c.enabled) << c.type;
            }
            // The dialog sits below the field list.
            EXPECT_EQ(w.windowRect().x, editor.m_listFields->screenRect().x);
            // Positions are compared in screen coordinates, with the dialog's top edge on the
            // list's bottom edge.
            EXPECT_EQ(w.windowRect().y, editor.m_listFields->screenRect().bottom());
            EXPECT_TRUE(h.driver.click(w, ui::IDCANCEL));
        });
        EXPECT_TRUE(h.driver.click(editor, IDC_DBP_FIELD_ADD));
        EXPECT_TRUE(h.driver.click(editor, ui::IDCANCEL));
    });
}

// Add, edit and delete work on the same list in sequence, so the rows expected at each step depend
// on the steps before.
TEST_F(SchemaTest, FieldDialogAddsRowsAndEditsOneRow)
{
    RunEditor("", [&](CDbPropertiesDlg &editor) {
        // A string of size 0 passes the dialog (the engine refuses it at Build); a name that
        // differs from another only in case is accepted.
        AddFields(editor, {{"name", "string", "0"}, {"Name", "string", "30"}, {"Qty", "integer", ""}});
        // Columns are row number, name, type and size. Qty was given no size; its "4" comes from
        // the type.
        EXPECT_EQ(Rows(Fields(editor)), (std::vector<std::vector<std::string>>{
                                            {"0", "name", "string", "0"}, {"1", "Name", "string", "30"}, {"2", "Qty", "integer", "4"}}));

        // Edit: the dialog opens with the row's texts and writes the changes back on OK.
        editor.m_listFields->setItemState(1, true, true);
        h.driver.thenModal([&](ui::Window &w) {
            EXPECT_EQ(h.driver.text(w, IDC_FLD_NAME), "Name");
            EXPECT_EQ(h.driver.text(w, IDC_FLD_TYPE), "string");
            EXPECT_EQ(h.driver.text(w, IDC_FLD_SIZE), "30");
            // Opening on a string row must enable the size box just as choosing the type by hand
            // does.
            EXPECT_TRUE(w.get<ui::Edit>(IDC_FLD_SIZE).isEnabled());
            EXPECT_TRUE(h.driver.setText(w, IDC_FLD_NAME, "City"));
            EXPECT_TRUE(h.driver.setText(w, IDC_FLD_SIZE, "15"));
            // OK in edit mode closes the dialog, so no Cancel follows.
            EXPECT_TRUE(h.driver.click(w, ui::IDOK));
        });
        EXPECT_TRUE(h.driver.click(editor, IDC_DBP_FIELD_EDIT));
        EXPECT_EQ(Rows(Fields(editor))[1], (std::vector<std::string>{"1", "City", "string", "15"}));

        // Deleting row 1 of 0, 1, 2 leaves rows 0 and 1 holding the former rows 0 and 2.
        EXPECT_TRUE(h.driver.click(editor, IDC_DBP_FIELD_DELETE));
        // The number column is written anew: Qty moves from 2 to 1, leaving no gap.
        EXPECT_EQ(Rows(Fields(editor)), (std::vector<std::vector<std::string>>{{"0", "name", "string", "0"}, {"1", "Qty", "integer", "4"}}));
        EXPECT_TRUE(h.driver.click(editor, ui::IDCANCEL));
    });
}

// An index that the dialog must refuse, either at OK or already when a field is moved to the
// parts.
struct IndexCase {
    const char *what;
    std::string name;
    std::vector<std::string> fields;   // moved to the parts, in order
    std::string text;
};

TEST_F(SchemaTest, IndexDialogRefusalsShowTheirTexts)
{
    const IndexCase cases[] = {
        {"no name", "", {"Name"}, "Please input index name"},
        {"a name too long for its slot", std::string(32, 'k'), {"Name"}, "The KeyName is too long!"},
        {"no part", "Empty", {}, "Please select index field"},
        {"a binary part", "ByBlob", {"Blob"}, "This field can't be key!"},
    };
    for (const IndexCase &c : cases) {
        // Both this and the queued OK are per case, so a message left over from one case cannot
        // satisfy the next.
        h.prompts.clearTranscript();
        h.prompts.answer(ui::IDOK);
        RunEditor("", [&](CDbPropertiesDlg &editor) {
            FillFields(editor, {{"Name", "string", "20"}, {"Blob", "binary", "0"}});
            h.driver.thenModal([&](ui::Window &w) {
                for (const std::string &f : c.fields) {
                    EXPECT_TRUE(h.driver.selectText(w, IDC_IDX_FIELDS, f));
                    EXPECT_TRUE(h.driver.click(w, IDC_IDX_ADD_FIELD));
                }
                // Set after the parts are moved, because the first part gives the index a name; an
                // empty name set earlier would be filled in again.
                EXPECT_TRUE(h.driver.setText(w, IDC_IDX_NAME, c.name));
                // The binary field is refused while it is being moved, which has already used up
                // the one answer. Clicking OK as well would bring up a second message, about the
                // missing part, with no answer queued.
                if (h.prompts.transcript().empty()) {
                    EXPECT_TRUE(h.driver.click(w, ui::IDOK));
                }
                EXPECT_TRUE(h.driver.click(w, ui::IDCANCEL));
            });
            EXPECT_TRUE(h.driver.click(editor, IDC_DBP_INDEX_ADD));
            // A refused index must not leave a row in the editor's list.
            EXPECT_EQ(Indexes(editor).itemCount(), 0) << c.what;
            EXPECT_TRUE(h.driver.click(editor, ui::IDCANCEL));
        });
        ASSERT_EQ(h.prompts.transcript().size(), 1u) << c.what;
        EXPECT_EQ(h.prompts.last().text, c.text) << c.what;
    }
}

// Parts are moved, given values and removed in one dialog, then compared with what the editor
// stores. Part numbers in the middle refer to the list before the first part is removed.
TEST_F(SchemaTest, IndexDialogPartsFollowTheirFieldTypes)
{
    RunEditor("", [&](CDbPropertiesDlg &editor) {
        // Qty2 stands before Qty on purpose: a search by prefix for "Qty" would stop at it. Name
        // is at position 2, which the double-click below relies on.
        FillFields(editor, {{"Qty2", "integer", "4"}, {"Qty", "integer", "4"}, {"Name", "string", "20"}, {"Flag", "bool", "1"}});
        h.driver.thenModal([&](ui::Window &w) {
            auto &parts = w.get<ui::ListBox>(IDC_IDX_PARTS);
            // A new index starts out as unique.
            EXPECT_EQ(h.driver.check(w, IDC_IDX_UNIQUE), 1);
            EXPECT_FALSE(w.get<ui::CheckBox>(IDC_IDX_CASE).isVisible());
            // The dialog's bottom-left corner is at the index list's top-left corner.
            EXPECT_EQ(w.windowRect().x, editor.m_listIndexes->screenRect().x);
            EXPECT_EQ(w.windowRect().bottom(), editor.m_listIndexes->screenRect().y);
            auto give = [&](const std::string &field) {
                EXPECT_TRUE(h.driver.selectText(w, IDC_IDX_FIELDS, field));
                EXPECT_TRUE(h.driver.click(w, IDC_IDX_ADD_FIELD));
            };
            // A non-string field is a part once, and another field whose name begins like it
            // does not stand in for it; a string field may be a part several times.
            give("Qty2");
            give("Qty");
            give("Qty");
            // Double-clicking a field moves it just as the button does; entry 2 is Name, so this
            // is its first part.
            EXPECT_TRUE(h.driver.doubleClick(w, IDC_IDX_FIELDS, 2));
            give("Name");
            give("Flag");
            // Six moves give five parts, as the second Qty is dropped: Qty2, Qty, Name, Name,
            // Flag.
            ASSERT_EQ(parts.count(), 5);
            EXPECT_EQ(parts.getText(0), "Qty2");
            EXPECT_EQ(parts.getText(1), "Qty");
            EXPECT_EQ(parts.getText(2), "Name");
            EXPECT_EQ(parts.getText(3), "Name");
            EXPECT_EQ(h.driver.text(w, IDC_IDX_NAME), "Qty2");   // the first part named the index

            // A bool part: 0 and 1, boxes disabled, no case box.
            EXPECT_TRUE(h.driver.select(w, IDC_IDX_PARTS, 4));
            EXPECT_EQ(h.driver.text(w, IDC_IDX_POSITION), "0");
            EXPECT_EQ(h.driver.text(w, IDC_IDX_LENGTH), "1");
            EXPECT_FALSE(w.get<ui::Edit>(IDC_IDX_POSITION).isEnabled());
            EXPECT_FALSE(w.get<ui::Edit>(IDC_IDX_LENGTH).isEnabled());
            EXPECT_FALSE(w.get<ui::CheckBox>(IDC_IDX_CASE).isVisible());

            // Each string part keeps its own values.
            EXPECT_TRUE(h.driver.select(w, IDC_IDX_PARTS, 2));
            EXPECT_TRUE(w.get<ui::CheckBox>(IDC_IDX_CASE).isVisible());
            EXPECT_TRUE(h.driver.setText(w, IDC_IDX_POSITION, "0"));
            EXPECT_TRUE(h.driver.setText(w, IDC_IDX_LENGTH, "3"));
            EXPECT_TRUE(h.driver.select(w, IDC_IDX_PARTS, 3));
            EXPECT_TRUE(h.driver.setText(w, IDC_IDX_POSITION, "5"));
            EXPECT_TRUE(h.driver.setText(w, IDC_IDX_LENGTH, "4"));
            // The case box starts out checked, so this click clears it for part 3 alone.
            EXPECT_TRUE(h.driver.click(w, IDC_IDX_CASE));
            // Going back to part 2 must bring up its own length 3 and checked box, not the 4 and
            // cleared box just entered for part 3.
            EXPECT_TRUE(h.driver.select(w, IDC_IDX_PARTS, 2));
            EXPECT_EQ(h.driver.text(w, IDC_IDX_LENGTH), "3");
            EXPECT_EQ(h.driver.check(w, IDC_IDX_CASE), 1);

            // Removing a part by double-click.
            EXPECT_TRUE(h.driver.doubleClick(w, IDC_IDX_PARTS, 0));
            EXPECT_EQ(parts.count(), 4);
            EXPECT_TRUE(h.driver.click(w, ui::IDOK));
            // OK in add mode leaves the dialog open for another index, so it has to be closed
            // separately.
            EXPECT_TRUE(h.driver.click(w, ui::IDCANCEL));
        });
        EXPECT_TRUE(h.driver.click(editor, IDC_DBP_INDEX_ADD));
        // The index keeps the name Qty2 although the part that gave it the name has been removed.
        EXPECT_EQ(Rows(Indexes(editor)), (std::vector<std::vector<std::string>>{{"0", "Qty2", "Yes"}}));
        // Columns are field, position, length and case. The last is empty for parts that are not
        // strings, since case means nothing to them.
        EXPECT_EQ(Rows(Parts(editor)), (std::vector<std::vector<std::string>>{
                                           {"Qty", "0", "4", ""}, {"Name", "0", "3", "Yes"}, {"Name", "5", "4", "No"}, {"Flag", "0", "1", ""}}));
        EXPECT_TRUE(h.driver.click(editor, ui::IDCANCEL));
    });
}

// The editor's lists are checked while the index dialog is still open, which shows that OK writes
// the row at once and not when the dialog closes.
TEST_F(SchemaTest, IndexOkInAddModeAppendsTheRowAndStaysOpen)
{
    RunEditor("", [&](CDbPropertiesDlg &editor) {
        FillFields(editor, {{"Name", "string", "20"}});
        // An index already in the list makes the added one row 1, so that deleting row 0 later has
        // something to renumber.
        FillIndex(editor, {"First", false, {{"Name", 0, 4}}});
        h.driver.thenModal([&](ui::Window &w) {
            // A name typed beforehand survives the adding of parts; the first part names an index
            // that has no name yet.
            EXPECT_TRUE(h.driver.setText(w, IDC_IDX_NAME, "ByName"));
            GiveParts(w, {{"Name", 0, 10, true}});
            EXPECT_TRUE(h.driver.click(w, ui::IDOK));
            EXPECT_EQ(h.driver.topModal(), &w);
            EXPECT_EQ(Rows(Indexes(editor)).back(), (std::vector<std::string>{"1", "ByName", "Yes"}));
            EXPECT_EQ(Rows(Parts(editor)), (std::vector<std::vector<std::string>>{{"Name", "0", "10", "Yes"}}));
            // The new row becomes the selected one, which is why the parts list shows its part and
            // not that of First.
            EXPECT_TRUE(Indexes(editor).isSelected(1));
            EXPECT_TRUE(h.driver.click(w, ui::IDCANCEL));
        });
        EXPECT_TRUE(h.driver.click(editor, IDC_DBP_INDEX_ADD));
        // Deleting index row 0 of 0, 1 leaves one row numbered 0, with its parts.
        Indexes(editor).setItemState(0, true, true);
        EXPECT_TRUE(h.driver.click(editor, IDC_DBP_INDEX_DELETE));
        EXPECT_EQ(Rows(Indexes(editor)), (std::vector<std::vector<std::string>>{{"0", "ByName", "Yes"}}));
        // After the deletion no index is selected, so the parts list is empty although ByName
        // still has its part.
        EXPECT_EQ(Parts(editor).itemCount(), 0);
        // The parts must have moved along with their index from row 1 to row 0; selecting the row
        // shows them again.
        EXPECT_TRUE(h.driver.selectRow(editor, IDC_DBP_INDEXES, 0));
        EXPECT_EQ(Rows(Parts(editor)), (std::vector<std::vector<std::string>>{{"Name", "0", "10", "Yes"}}));
        EXPECT_TRUE(h.driver.click(editor, ui::IDCANCEL));
    });
}

// The name and the unique flag are changed but no part is touched, so the parts must come through
// loading and writing back unaltered.
TEST_F(SchemaTest, EditingAMultiPartIndexKeepsEachPartsValues)
{
    RunEditor("", [&](CDbPropertiesDlg &editor) {
        // "Names" comes first: a lookup by prefix would take it for "Name".
        FillFields(editor, {{"Names", "string", "30"}, {"Name", "string", "20"}, {"City", "string", "12"}, {"Qty", "integer", "4"}});
        // The case texts line up with the parts: Yes for true, No for false, and nothing for Qty,
        // which is not a string. Name occurs twice with different values, so parts cannot be told
        // apart by field name.
        FillIndex(editor, {"Where", false, {{"Name", 0, 10, true}, {"City", 2, 5, false}, {"Qty", 0, 4}, {"Name", 12, 3, false}}},
                  {"Yes", "No", "", "No"});
        // Taken before the edit, to compare the whole parts list with afterwards.
        const auto before = Rows(Parts(editor));
        Indexes(editor).setItemState(0, true, true);
        h.driver.thenModal([&](ui::Window &w) {
            EXPECT_EQ(h.driver.text(w, IDC_IDX_NAME), "Where");
            EXPECT_EQ(h.driver.check(w, IDC_IDX_UNIQUE), 0);
            const auto &parts = w.get<ui::ListBox>(IDC_IDX_PARTS);
            ASSERT_EQ(parts.count(), 4);
            EXPECT_EQ(parts.getText(0), "Name");
            EXPECT_EQ(parts.getText(1), "City");
            EXPECT_TRUE(h.driver.setText(w, IDC_IDX_NAME, "Where2"));
            SetUnique(w, true);
            // In edit mode OK closes the dialog, whereas in add mode it stays open, so a Cancel
            // here would have no dialog to act on.
            EXPECT_TRUE(h.driver.click(w, ui::IDOK));
        });
        EXPECT_TRUE(h.driver.click(editor, IDC_DBP_INDEX_EDIT));
        EXPECT_EQ(Rows(Indexes(editor)), (std::vector<std::vector<std::string>>{{"0", "Where2", "Yes"}}));
        EXPECT_EQ(Rows(Parts(editor)), before);
        // The visible rows could be right while the stored parts are not, so these are checked
        // too. The pointer and the size are asserted before any element is read.
        const auto *stored = editor.IndexFields(0);
        ASSERT_NE(stored, nullptr);
        ASSERT_EQ(stored->size(), 4u);
        EXPECT_EQ((*stored)[1].position, 2);
        EXPECT_EQ((*stored)[1].length, 5);
        // City has case off and holds 2; Qty, which has no case setting, holds -1 in the next
        // check.
        EXPECT_EQ((*stored)[1].caseMode, 2);
        EXPECT_EQ((*stored)[2].caseMode, -1);
        EXPECT_EQ((*stored)[3].count, 4);
        EXPECT_TRUE(h.driver.click(editor, ui::IDCANCEL));
    });
}

// The same editor loads a table, then fails to load one, then loads again, so each step also shows
// that the lists are replaced and not added to.
TEST_F(SchemaTest, EnterAndTheBrowseButtonLoadTheNamedFile)
{
    const std::string shop = Path("shop.tvx");
    CreateShop(shop, ShopRows());
    RunEditor("", [&](CDbPropertiesDlg &editor) {
        EXPECT_EQ(Fields(editor).itemCount(), 0);
        EXPECT_EQ(Fields(editor).column(1).title, "Field Name");
        EXPECT_EQ(Fields(editor).extendedStyle(), ui::ListView::GridLines | ui::ListView::FullRowSelect);
        SetFileName(editor, shop);
        EXPECT_TRUE(h.driver.key(editor, ui::KeyEnter));
        // Enter in the file name must load the file without closing the editor as a default button
        // would.
        EXPECT_EQ(h.driver.topModal(), &editor);
        EXPECT_EQ(Fields(editor).itemCount(), FieldCount);
        // A file that cannot be opened empties the lists, with no message.
        SetFileName(editor, Path("missing.tvx"));
        EXPECT_TRUE(h.driver.key(editor, ui::KeyEnter));
        EXPECT_EQ(Fields(editor).itemCount(), 0);
        EXPECT_EQ(Indexes(editor).itemCount(), 0);
        // Checked before the browse step, which adds a prompt of its own to the transcript.
        EXPECT_TRUE(h.prompts.transcript().empty());

        h.prompts.answerFile(shop);
        EXPECT_TRUE(h.driver.click(editor, IDC_DBP_BROWSE));
        const ui::PromptRecord &asked = h.prompts.last();
        EXPECT_EQ(asked.kind, ui::PromptRecord::OpenFile);
        EXPECT_EQ(asked.text, "Keld Files(*.tvx)|*.tvx|All Files(*.*)|*.*||");
        EXPECT_EQ(asked.defaultExt, ".tvx");
        EXPECT_EQ(asked.flags, ui::ofn::HideReadOnly | ui::ofn::OverwritePrompt);
        // The chosen path is put into the box and the table is loaded at once, with no Enter
        // needed: the five indexes below come from the shop file.
        EXPECT_EQ(h.driver.text(editor, IDC_DBP_FILENAME), shop);
        EXPECT_EQ(Indexes(editor).itemCount(), 5);
        EXPECT_TRUE(h.driver.click(editor, ui::IDCANCEL));
    });
}

} // namespace
} // namespace mgrtest
