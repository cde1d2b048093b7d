// Build: a table made through the dialogs, the engine reading back exactly that definition,
// and every refusal leaving an existing file as it was.
#include "schema_fixture.h"
#include "shop_rows.h"

namespace mgrtest {
namespace {

// Every field type; the indexes: one on the autoinc field alone (skipped: the engine makes
// the autoinc field's key), a unique key, a duplicates multi-part string key with both case
// modes, and a multi-part key that starts with the autoinc field (built).
const std::vector<FieldSpec> kAllTypes = {
    {"Id", "autoinc", ""},  {"Name", "string", "20"}, {"City", "string", "12"}, {"Qty", "integer", ""},
    {"Price", "double", ""}, {"Small", "short", ""},    {"Ratio", "float", ""},   {"Flag", "bool", ""},
    {"Notes", "binary", ""},
};
// A part holds the field name, start, length and whether case counts. Parts on fields that are not
// strings give the name alone, and the editor then shows start 0 and the field's own size, such as
// 4 for Qty.
const std::vector<IndexSpec> kAllIndexes = {
    {"IdKey", true, {{"Id"}}},
    {"Code", true, {{"Small"}}},
    {"NameCity", false, {{"Name", 0, 10, true}, {"City", 2, 5, false}}},
    {"IdQty", false, {{"Id"}, {"Qty"}}},
};

// Checks the definition twice: as the editor's lists show it before Build, and as the engine reads
// it back from the finished file.
TEST_F(SchemaTest, BuildThroughTheDialogsMakesExactlyTheDefinedTable)
{
    const std::string path = Path("made.tvx");
    const int result = RunEditor("", [&](CDbPropertiesDlg &editor) {
        // Sizes are given only for the two string fields. The list fills in the others from the
        // type, for example 8 for a double and 0 for a binary field.
        AddFields(editor, kAllTypes);
        EXPECT_EQ(Rows(Fields(editor)),
                  (std::vector<std::vector<std::string>>{{"0", "Id", "autoinc", "4"},
                                                         {"1", "Name", "string", "20"},
                                                         {"2", "City", "string", "12"},
                                                         {"3", "Qty", "integer", "4"},
                                                         {"4", "Price", "double", "8"},
                                                         {"5", "Small", "short", "2"},
                                                         {"6", "Ratio", "float", "4"},
                                                         {"7", "Flag", "bool", "1"},
                                                         {"8", "Notes", "binary", "0"}}));
        // IdKey appears in the editor's list like any other index; it is only Build that passes
        // over it.
        AddIndexes(editor, kAllIndexes);
        EXPECT_EQ(Rows(Indexes(editor)), (std::vector<std::vector<std::string>>{
                                             {"0", "IdKey", "Yes"}, {"1", "Code", "Yes"}, {"2", "NameCity", "No"}, {"3", "IdQty", "No"}}));
        // The last index added is shown and selected.
        EXPECT_EQ(Rows(Parts(editor)), (std::vector<std::vector<std::string>>{{"Id", "0", "4", ""}, {"Qty", "0", "4", ""}}));
        EXPECT_TRUE(Indexes(editor).isSelected(3));
        // Selecting another index replaces the contents of the parts list, here with the two
        // string parts and their case settings.
        EXPECT_TRUE(h.driver.selectRow(editor, IDC_DBP_INDEXES, 2));
        EXPECT_EQ(Rows(Parts(editor)),
                  (std::vector<std::vector<std::string>>{{"Name", "0", "10", "Yes"}, {"City", "2", "5", "No"}}));

        SetFileName(editor, path);
        EXPECT_TRUE(h.driver.setText(editor, IDC_DBP_DESCRIPTION, "made by hand"));
        EXPECT_TRUE(h.driver.click(editor, IDC_DBP_BUILD));
    });
    // A successful Build closes the editor with IDOK, whereas a refused one leaves it open.
    EXPECT_EQ(result, ui::IDOK);
    // The target did not exist, so there is no question about replacing it, and success shows no
    // message either.
    EXPECT_TRUE(h.prompts.transcript().empty());

    const std::optional<TableDef> made = ReadDefinition(path);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->fields, (std::vector<FieldDef>{{"Id", FIELD_AUTOINC, 4},
                                                   {"Name", FIELD_STRING, 20},
                                                   {"City", FIELD_STRING, 12},
                                                   {"Qty", FIELD_INT, 4},
                                                   {"Price", FIELD_DOUBLE, 8},
                                                   {"Small", FIELD_SHORT, 2},
                                                   {"Ratio", FIELD_FLOAT, 4},
                                                   {"Flag", FIELD_BOOL, 1},
                                                   {"Notes", FIELD_BINARY, 0}}));
    // The first key is called Id, not IdKey, because it is the one the engine makes for the
    // autoinc field. Each part reads field number, case mode, start, length: Code is {5, 0, 0, 2},
    // that is field 5 (Small) from 0 with 2 bytes. City's part has CASE_IGNORE because its case
    // flag was false.
    EXPECT_EQ(made->keys, (std::vector<KeyDef>{{"Id", KEY_UNIQUE, {{0, 0, 0, 4}}},
                                               {"Code", KEY_UNIQUE, {{5, 0, 0, 2}}},
                                               {"NameCity", KEY_DUPLICATE, {{1, CASE_SENSITIVE, 0, 10}, {2, CASE_IGNORE, 2, 5}}},
                                               {"IdQty", KEY_DUPLICATE, {{0, 0, 0, 4}, {3, 0, 0, 4}}}}));
    EXPECT_EQ(made->description, "made by hand");
}

TEST_F(SchemaTest, LoadingAndRebuildingATableKeepsItsDefinition)
{
    const std::string shop = Path("shop.tvx");
    const std::string copy = Path("copy.tvx");
    CreateShop(shop, ShopRows());
    // Given a path, the editor starts with that table's definition loaded, so the test can change
    // the file name alone and build a copy.
    RunEditor(shop, [&](CDbPropertiesDlg &editor) {
        EXPECT_EQ(h.driver.text(editor, IDC_DBP_FILENAME), shop);
        EXPECT_EQ(h.driver.text(editor, IDC_DBP_DESCRIPTION), "shop");
        EXPECT_EQ(Fields(editor).itemCount(), FieldCount);
        // Row 2 is CityQty because the list follows the engine's key order: the autoinc field's ID
        // key, Name, then CityQty.
        EXPECT_EQ(Rows(Indexes(editor))[2], (std::vector<std::string>{"2", "CityQty", "No"}));
        // Index row 0 is selected and its parts shown.
        EXPECT_TRUE(Indexes(editor).isSelected(0));
        EXPECT_EQ(Rows(Parts(editor)), (std::vector<std::vector<std::string>>{{"ID", "0", "4", ""}}));
        EXPECT_TRUE(h.driver.selectRow(editor, IDC_DBP_INDEXES, 2));
        EXPECT_EQ(Rows(Parts(editor)), (std::vector<std::vector<std::string>>{{"City", "3", "5", "Yes"}, {"Qty", "0", "4", ""}}));
        // The new name keeps the source table out of the build, so both files can be compared
        // afterwards.
        SetFileName(editor, copy);
        EXPECT_TRUE(h.driver.click(editor, IDC_DBP_BUILD));
    });
    const std::optional<TableDef> before = ReadDefinition(shop);
    const std::optional<TableDef> after = ReadDefinition(copy);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->fields, before->fields);
    // The source's ID key is in the editor's list too. Equal key lists show that Build did not add
    // it a second time beside the one the engine makes.
    EXPECT_EQ(after->keys, before->keys);
    EXPECT_EQ(after->description, "shop");
    // Only the definition is carried over, not the records. RecordCount gives -1 for a file it
    // cannot open, so 0 also shows that the copy is a readable table.
    EXPECT_EQ(RecordCount(copy), 0);
}

// Each case defines lists that Build must refuse with a text, before the target is touched.
struct Refusal {
    // Names the case in failure messages, since all cases share one loop.
    const char *what;
    std::vector<FieldSpec> fields;
    std::vector<IndexSpec> indexes;
    // The complete message expected, compared for equality.
    std::string text;
};

TEST_F(SchemaTest, ARefusedBuildShowsItsTextAndLeavesTheTargetByteIdentical)
{
    // Each case breaks one rule. Names of fields and of indexes are compared without regard to
    // case, so "Name" and "name" clash, as do "N" and "n". The key that is too long adds up to 100
    // + 29 = 129, one more than the 128 allowed. In both cases with "Gone" the table has a single
    // field, which matches the 1 in the text. The binary and missing fields are tried in
    // single-part and in multi-part keys.
    const Refusal cases[] = {
        {"no key", {{"Name", "string", "10"}}, {}, "Create Index error,please CreateKey first!"},
        {"fields differing in case", {{"Name", "string", "10"}, {"name", "string", "10"}}, {{"N", false, {{"Name", 0, 10}}}},
         "The FieldName exist already!"},
        {"string of size 0", {{"Name", "string", "0"}}, {{"N", false, {{"Name", 0, 10}}}}, "field length must between 1 and 1024"},
        {"a part on a binary field", {{"Name", "string", "10"}, {"Blob", "binary", "0"}}, {{"B", false, {{"Blob"}}}},
         "This field can't be key!"},
        {"a multi-part key with a binary part", {{"Name", "string", "10"}, {"Blob", "binary", "0"}},
         {{"B", false, {{"Name", 0, 10}, {"Blob"}}}}, "This field can't be key!"},
        {"a part naming no field", {{"Name", "string", "10"}}, {{"G", false, {{"Gone"}}}}, "FieldNo must less than 1"},
        {"a multi-part key naming no field", {{"Name", "string", "10"}}, {{"G", false, {{"Name", 0, 4}, {"Gone"}}}},
         "FieldNo must less than 1"},
        {"a key too long", {{"A", "string", "100"}, {"B", "string", "100"}}, {{"AB", false, {{"A", 0, 100}, {"B", 0, 29}}}},
         "multikey length must <=128"},
        {"two indexes of one name", {{"Name", "string", "10"}}, {{"N", false, {{"Name", 0, 4}}}, {"n", false, {{"Name", 0, 5}}}},
         "The KeyName exist already!"},
    };
    const std::string path = Path("target.tvx");
    CreateShop(path, ShopRows());
    // Read once before the loop, so damage done by one case would show in the cases after it as
    // well.
    const std::string original = FileBytes(path);
    for (const Refusal &c : cases) {
        // The prompts object is shared by all passes; without clearing, the count of two messages
        // below would hold only for the first case.
        h.prompts.clearTranscript();
        // Answers are used in the order they are queued: first the question about replacing the
        // file, then the message with the refusal.
        h.prompts.answer(ui::IDYES);   // replace the existing file
        h.prompts.answer(ui::IDOK);    // the refusal
        const int result = RunEditor("", [&](CDbPropertiesDlg &editor) {
            FillFields(editor, c.fields);
            for (const IndexSpec &ix : c.indexes)
                FillIndex(editor, ix);
            SetFileName(editor, path);
            EXPECT_TRUE(h.driver.click(editor, IDC_DBP_BUILD));
            // The dialog stays open with its lists for the user to correct.
            EXPECT_EQ(Fields(editor).itemCount(), static_cast<int>(c.fields.size()));
            // The refusal left the editor open, so it has to be cancelled for RunEditor to return.
            // This is also where the IDCANCEL result comes from; a Build that went through would
            // have given IDOK.
            EXPECT_TRUE(h.driver.click(editor, ui::IDCANCEL));
        });
        EXPECT_EQ(result, ui::IDCANCEL) << c.what;
        // Exactly two messages: the question, then the refusal.
        ASSERT_EQ(h.prompts.transcript().size(), 2u) << c.what;
        EXPECT_EQ(h.prompts.transcript()[0].text, "This DB exist,if rebuild,all data will be lost! continue?");
        EXPECT_EQ(h.prompts.transcript()[0].buttons, ui::Buttons::YesNo);
        EXPECT_EQ(h.prompts.transcript()[0].icon, ui::Icon::Question);
        EXPECT_EQ(h.prompts.last().text, c.text) << c.what;
        EXPECT_EQ(h.prompts.last().caption, "");
        // The user had agreed to replace the file, so unchanged bytes mean that the refusal came
        // before anything was written to it.
        EXPECT_EQ(FileBytes(path), original) << c.what;
    }
}

TEST_F(SchemaTest, AnIndexOnTheAutoincFieldAloneCountsAsItsKey)
{
    const std::string path = Path("auto.tvx");
    RunEditor("", [&](CDbPropertiesDlg &editor) {
        FillFields(editor, {{"Id", "autoinc", "4"}, {"Name", "string", "20"}});
        FillIndex(editor, {"IdKey", true, {{"Id"}}});
        FillIndex(editor, {"NameKey", false, {{"Name", 0, 20}}});
        SetFileName(editor, path);
        EXPECT_TRUE(h.driver.click(editor, IDC_DBP_BUILD));
    });
    const std::optional<TableDef> made = ReadDefinition(path);
    ASSERT_TRUE(made);
    // Two keys, not three: IdKey adds nothing to the key the engine makes for the autoinc field,
    // which keeps the field's name.
    ASSERT_EQ(made->keys.size(), 2u);
    EXPECT_EQ(made->keys[0].name, "Id");
    EXPECT_EQ(made->keys[1].name, "NameKey");

    // With only the autoinc field's key the table is built as well.
    const std::string only = Path("only.tvx");
    RunEditor("", [&](CDbPropertiesDlg &editor) {
        // No index is defined here at all. The same list with an ordinary field instead would be
        // refused with the "no key" text, but the autoinc field brings its own key.
        FillFields(editor, {{"Id", "autoinc", "4"}});
        SetFileName(editor, only);
        EXPECT_TRUE(h.driver.click(editor, IDC_DBP_BUILD));
    });
    ASSERT_TRUE(ReadDefinition(only));
    EXPECT_EQ(ReadDefinition(only)->keys.size(), 1u);
}

TEST_F(SchemaTest, NoToTheQuestionLeavesAnyExistingFileAsItWas)
{
    const std::string table = Path("shop.tvx");
    CreateShop(table, ShopRows());
    const std::string text = Path("notes.txt");
    // The unnamed stream is destroyed at the end of this statement, which writes and closes the
    // file before FileBytes reads it.
    std::ofstream(text, std::ios::binary) << "not a table\n";
    // The question depends on a file being there, not on its being a table, so a real table and a
    // plain text file are both tried.
    for (const std::string &path : {table, text}) {
        const std::string original = FileBytes(path);
        h.prompts.answer(ui::IDNO);
        RunEditor("", [&](CDbPropertiesDlg &editor) {
            FillFields(editor, {{"Name", "string", "10"}});
            FillIndex(editor, {"N", false, {{"Name", 0, 10}}});
            SetFileName(editor, path);
            EXPECT_TRUE(h.driver.click(editor, IDC_DBP_BUILD));
            // After No the editor stays open, so a second click is needed to end it.
            EXPECT_TRUE(h.driver.click(editor, ui::IDCANCEL));
        });
        EXPECT_EQ(h.prompts.last().text, "This DB exist,if rebuild,all data will be lost! continue?");
        EXPECT_EQ(FileBytes(path), original) << path;
    }
    // Yes replaces the file that is no table.
    h.prompts.answer(ui::IDYES);
    // Same definition and same target as in the text file's pass above; only the answer differs,
    // so the replacement is due to the Yes.
    RunEditor("", [&](CDbPropertiesDlg &editor) {
        FillFields(editor, {{"Name", "string", "10"}});
        FillIndex(editor, {"N", false, {{"Name", 0, 10}}});
        SetFileName(editor, text);
        EXPECT_TRUE(h.driver.click(editor, IDC_DBP_BUILD));
    });
    ASSERT_TRUE(ReadDefinition(text));
    EXPECT_EQ(ReadDefinition(text)->fields, (std::vector<FieldDef>{{"Name", FIELD_STRING, 10}}));
}

TEST_F(SchemaTest, BuildKeepsAPathLongerThan122Characters)
{
    std::filesystem::path folder = dir;
    // Four nested folders with names of 40 characters add at least 160 to the path, which passes
    // 122 whatever the length of the temporary folder's own path. Splitting the length keeps each
    // single name short enough for the file system.
    for (int i = 0; i < 4; ++i)
        folder /= std::string(40, static_cast<char>('a' + i));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "long.tvx").string();
    // Guards the test's own premise: with a shorter path the check at the end would prove nothing
    // about long ones.
    ASSERT_GT(path.size(), 122u);
    RunEditor("", [&](CDbPropertiesDlg &editor) {
        FillFields(editor, {{"Name", "string", "10"}});
        FillIndex(editor, {"N", false, {{"Name", 0, 10}}});
        SetFileName(editor, path);
        EXPECT_TRUE(h.driver.click(editor, IDC_DBP_BUILD));
    });
    // Reading the definition back under the full path shows that the table was written there and
    // not under a shortened name.
    EXPECT_TRUE(ReadDefinition(path));
}

} // namespace
} // namespace mgrtest
