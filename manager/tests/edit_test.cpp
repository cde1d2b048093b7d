// Add, Update, Delete and Seek, checked against the table file reopened by the engine.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "shop_rows.h"
#include "testsupport/OrdinaryUser.h"

namespace mgrtest {
namespace {

TEST_F(ManagerTest, AddInsertsTheGridAsANewRecord)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    Run({path}, [&](CManagerDlg &dlg) {
        Edit(dlg, Name, "Dora");
        Edit(dlg, City, "Oslo");
        Edit(dlg, Qty, "12abc");
        Edit(dlg, Small, "70000");
        Edit(dlg, Notes, "");
        Click(dlg, IDC_ADD);
        EXPECT_EQ(Count(dlg), "Count:6");
        // On disk at once: the header was flushed.
        EXPECT_EQ(RecordCount(path), 6);
        Esc(dlg);
    });
    const std::vector<Stored> all = ReadAll(path);
    ASSERT_EQ(all.size(), 6u);
    const Stored &added = all.back();
    EXPECT_EQ(added.fields[ID], "6");
    EXPECT_EQ(added.fields[Name], "Dora");
    EXPECT_EQ(added.fields[City], "Oslo");
    EXPECT_EQ(added.fields[Qty], "12");
    EXPECT_EQ(added.fields[Small], "4464");
    EXPECT_EQ(added.fields[Price], "1.50000000000000");  // the shown record's cell
    EXPECT_EQ(added.blob, "");                           // an empty cell appends nothing
}

TEST_F(ManagerTest, AddThatBreaksAUniqueKeyShowsTheEnginesTextAndInsertsNothing)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    Run({path}, [&](CManagerDlg &dlg) {
        Edit(dlg, Name, "Dup");  // Small stays 1, which key Code holds already
        h.prompts.answer(ui::IDOK);
        Click(dlg, IDC_ADD);
        EXPECT_EQ(h.prompts.last().text, "the key is unduplicated");
        EXPECT_EQ(h.prompts.last().caption, "");
        EXPECT_EQ(h.prompts.last().buttons, ui::Buttons::OK);
        EXPECT_EQ(Count(dlg), "Count:5");
        Esc(dlg);
    });
    EXPECT_EQ(ReadAll(path).size(), 5u);
}

TEST_F(ManagerTest, AddAppendsBinaryCellsAsBlobs)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    Run({path}, [&](CManagerDlg &dlg) {
        Edit(dlg, Small, "9");
        Edit(dlg, Notes, "fresh notes");
        Click(dlg, IDC_ADD);
        Esc(dlg);
    });
    EXPECT_EQ(ReadAll(path).back().blob, "fresh notes");
}

TEST_F(ManagerTest, UpdateReplacesTheShownRecordAndKeepsUneditedValuesExactly)
{
    const std::string path = Path("shop.tvx");
    std::vector<Row> rows = ShopRows();
    rows[2].price = "0.123456789012345678";  // more digits than the cell shows
    CreateShop(path, rows);
    Run({path}, [&](CManagerDlg &dlg) {
        Click(dlg, IDC_NEXT);
        Click(dlg, IDC_NEXT);
        ASSERT_EQ(Content(dlg, ID), "3");
        EXPECT_EQ(Content(dlg, Notes), "ab");  // the blob is ab, a zero byte, cd
        Edit(dlg, City, "Vienna");
        Click(dlg, IDC_UPDATE);
        EXPECT_EQ(Count(dlg), "Count:5");
        EXPECT_EQ(h.prompts.transcript().size(), 0u);
        Esc(dlg);
    });
    const std::vector<Stored> all = ReadAll(path);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[2].fields[ID], "3");
    EXPECT_EQ(all[2].fields[City], "Vienna");
    EXPECT_EQ(all[2].fields[Name], "anna");
    EXPECT_EQ(all[2].blob, std::string("ab\0cd", 5));
    CKeld db;
    ASSERT_TRUE(db.OpenDB(path.c_str(), 66));
    ASSERT_TRUE(db.GetLast(KeyQty, nullptr, 0) && db.GetPrev(KeyQty, nullptr, 0));
    double price = 0;
    ASSERT_TRUE(db.GetField(&price, Price));
    EXPECT_EQ(price, 0.123456789012345678);
}

TEST_F(ManagerTest, UpdateActsOnTheShownRecordAfterOtherWalksOfTheTable)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    Run({path}, [&](CManagerDlg &dlg) {
        ChooseKey(dlg, KeyName);
        Click(dlg, IDC_NEXT);  // anna, the second of the Anna chain
        ASSERT_EQ(Content(dlg, ID), "3");
        // A list-like walk of another key moves the engine's current record away.
        for (bool more = dlg.m_db.GetFirst(KeyQty, nullptr, 0); more; more = dlg.m_db.GetNext(KeyQty, nullptr, 0)) {
        }
        Edit(dlg, Qty, "77");
        Click(dlg, IDC_UPDATE);
        // And again, now with a longer text that moves the record in the file.
        Edit(dlg, Name, "anna-maria-theresa");
        Click(dlg, IDC_UPDATE);
        Edit(dlg, Flag, "0");
        Click(dlg, IDC_UPDATE);
        EXPECT_EQ(h.prompts.transcript().size(), 0u);
        Esc(dlg);
    });
    const std::vector<Stored> all = ReadAll(path);
    ASSERT_EQ(all.size(), 5u);
    for (const Stored &s : all) {
        if (s.fields[ID] == "3") {
            EXPECT_EQ(s.fields[Qty], "77");
            EXPECT_EQ(s.fields[Name], "anna-maria-theresa");
            EXPECT_EQ(s.fields[Flag], "0");
            EXPECT_EQ(s.blob, std::string("ab\0cd", 5));
        } else {
            EXPECT_NE(s.fields[Qty], "77") << s.fields[ID];
        }
    }
    // The Anna chain kept its order for the records not touched.
    const std::vector<Stored> byName = ReadAll(path, KeyName);
    EXPECT_EQ(byName[0].fields[ID], "1");
    EXPECT_EQ(byName[1].fields[ID], "5");
}

TEST_F(ManagerTest, UpdateAfterAddActsOnTheShownRecordNotOnANewOne)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    Run({path}, [&](CManagerDlg &dlg) {
        Edit(dlg, Small, "9");
        Edit(dlg, Name, "Added");
        Click(dlg, IDC_ADD);
        Edit(dlg, Small, "1");
        Edit(dlg, Name, "Renamed");
        Click(dlg, IDC_UPDATE);
        EXPECT_EQ(h.prompts.transcript().size(), 0u);
        Esc(dlg);
    });
    const std::vector<Stored> all = ReadAll(path);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0].fields[ID], "1");
    EXPECT_EQ(all[0].fields[Name], "Renamed");
    EXPECT_EQ(all[0].blob, "0123456789");
    EXPECT_EQ(all[5].fields[ID], "6");
    EXPECT_EQ(all[5].fields[Name], "Added");
}

TEST_F(ManagerTest, RefusedUpdatesShowATextAndChangeNothing)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    Run({path}, [&](CManagerDlg &dlg) {
        // A value another record holds in a unique key.
        Edit(dlg, Small, "2");
        h.prompts.answer(ui::IDOK);
        Click(dlg, IDC_UPDATE);
        EXPECT_EQ(h.prompts.last().text, "the key is unduplicated");

        // The shown record was deleted behind the dialog's back.
        Edit(dlg, Small, "1");
        ASSERT_TRUE(dlg.m_db.GetFirst(KeyID, nullptr, 0) && dlg.m_db.Delete());
        h.prompts.answer(ui::IDOK);
        Click(dlg, IDC_UPDATE);
        EXPECT_EQ(h.prompts.last().text, "The record shown is no longer in the table!");

        // Nothing shown: an empty table.
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(dlg.m_db.GetFirst(KeyID, nullptr, 0) && dlg.m_db.Delete());
        Click(dlg, IDC_FIRST);
        h.prompts.answer(ui::IDOK);
        Click(dlg, IDC_UPDATE);
        EXPECT_EQ(h.prompts.last().text, "There is no record to update!");
        EXPECT_EQ(dlg.m_db.GetRecordNum(), 0);
        Esc(dlg);
    });
}

// The shop table's Qty key holds 5, 10, 20 (Bert, then anna) and 30.
TEST_F(ManagerTest, SeekWithEachOperatorLandsWhereTheComparisonSays)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    struct Case {
        const char *op, *value, *name;  // name "" when nothing is found
    } cases[] = {
        {"=", "20", "Bert"},  {">=", "20", "Bert"}, {">", "20", "Carl"},  {"<=", "20", "anna"},
        {"<", "20", "Anna"},  {"=", "25", ""},      {">=", "25", "Carl"}, {"<=", "25", "anna"},
        {">", "30", ""},      {"<", "5", ""},       {">=", "-9", "ANNA"}, {"<=", "99", "Carl"},
    };
    Run({path}, [&](CManagerDlg &dlg) {
        ChooseKey(dlg, KeyQty);
        for (const Case &c : cases) {
            Click(dlg, IDC_LAST);  // a known record shown before each seek
            ChooseOperation(dlg, c.op);
            EditKey(dlg, 0, c.value);
            const bool found = dlg.OnSeek();
            EXPECT_EQ(found, *c.name != '\0') << c.op << c.value;
            EXPECT_EQ(Content(dlg, Name), found ? c.name : "Carl") << c.op << c.value;
        }
        Esc(dlg);
    });
}

TEST_F(ManagerTest, SeekOverAMultiPartKeyAndAStringKey)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    Run({path}, [&](CManagerDlg &dlg) {
        ChooseKey(dlg, KeyCityQty);
        EditKey(dlg, 0, "is");
        EditKey(dlg, 1, "20");
        Click(dlg, IDC_SEEK);
        EXPECT_EQ(Content(dlg, Name), "anna");
        EXPECT_EQ(Content(dlg, Notes), "");  // blobs are not read by a seek
        EditKey(dlg, 1, "21");
        EXPECT_FALSE(dlg.OnSeek());
        EXPECT_EQ(Content(dlg, Name), "anna");

        ChooseKey(dlg, KeyName);
        EditKey(dlg, 0, "CARL");  // the Name key ignores case
        Click(dlg, IDC_SEEK);
        EXPECT_EQ(Content(dlg, ID), "4");
        EditKey(dlg, 0, "Carlos the long name over twenty");
        EXPECT_FALSE(dlg.OnSeek());
        Esc(dlg);
    });
}

TEST_F(ManagerTest, DeleteRemovesTheRecordTheSeekLandsOn)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    Run({path}, [&](CManagerDlg &dlg) {
        ChooseKey(dlg, KeyQty);
        ChooseOperation(dlg, ">=");
        EditKey(dlg, 0, "11");
        Click(dlg, IDC_DELETE);  // the first record of 11 or more: Bert
        EXPECT_EQ(Count(dlg), "Count:4");
        EXPECT_EQ(RecordCount(path), 4);
        ChooseOperation(dlg, "=");
        EditKey(dlg, 0, "99");
        Click(dlg, IDC_DELETE);  // nothing found: nothing deleted, no message
        EXPECT_EQ(Count(dlg), "Count:4");
        EditKey(dlg, 0, "20");
        Click(dlg, IDC_DELETE);
        EditKey(dlg, 0, "20");
        Click(dlg, IDC_DELETE);
        EXPECT_EQ(Count(dlg), "Count:3");
        EXPECT_EQ(h.prompts.transcript().size(), 0u);
        // The deleted record is no longer the one Update would act on.
        h.prompts.answer(ui::IDOK);
        Click(dlg, IDC_UPDATE);
        EXPECT_EQ(h.prompts.last().text, "There is no record to update!");
        Esc(dlg);
    });
    std::vector<std::string> names;
    for (const Stored &s : ReadAll(path, KeyQty))
        names.push_back(s.fields[Name]);
    EXPECT_EQ(names, (std::vector<std::string>{"ANNA", "Anna", "Carl"}));
}

// Delete removes the record that the seek with each operator lands on (Qty 5, 10, 20 Bert,
// 20 anna, 30), and nothing when the seek finds nothing.
TEST_F(ManagerTest, DeleteWithEachOperatorRemovesTheFirstRecordTheSeekFinds)
{
    struct Case {
        const char *op, *value, *removed;  // "" when nothing is removed
    } cases[] = {
        {"=", "20", "Bert"}, {">=", "21", "Carl"}, {">", "10", "Bert"}, {"<=", "20", "anna"},
        {"<", "10", "ANNA"}, {"<", "5", ""},       {">", "30", ""},     {"=", "11", ""},
    };
    int run = 0;
    for (const Case &c : cases) {
        const std::string path = Path("shop" + std::to_string(run++) + ".tvx");
        CreateShop(path, ShopRows());
        Run({path}, [&](CManagerDlg &dlg) {
            ChooseKey(dlg, KeyQty);
            ChooseOperation(dlg, c.op);
            EditKey(dlg, 0, c.value);
            Click(dlg, IDC_DELETE);
            EXPECT_EQ(Count(dlg), *c.removed ? "Count:4" : "Count:5") << c.op << c.value;
            Esc(dlg);
        });
        std::vector<std::string> names;
        for (const Stored &s : ReadAll(path))
            names.push_back(s.fields[Name]);
        std::vector<std::string> expected = {"Anna", "Bert", "anna", "Carl", "ANNA"};
        std::erase(expected, std::string(c.removed));
        EXPECT_EQ(names, expected) << c.op << c.value;
    }
    EXPECT_EQ(h.prompts.transcript().size(), 0u);
}

// Texts are bytes: what is not UTF-8 is shown and written back unchanged.
TEST_F(ManagerTest, CellTextsAreBytes)
{
    const std::string path = Path("shop.tvx");
    std::vector<Row> rows = ShopRows();
    const std::string latin = "Caf\xE9 \xFF\x80";
    rows[0].name = latin;
    rows[0].blob = "\xC3\x28 bad";
    CreateShop(path, rows);
    Run({path}, [&](CManagerDlg &dlg) {
        EXPECT_EQ(Content(dlg, Name), latin);
        EXPECT_EQ(Content(dlg, Notes), "\xC3\x28 bad");
        Edit(dlg, Small, "9");
        Click(dlg, IDC_ADD);                // a copy of the shown cells
        Edit(dlg, Small, "1");
        Edit(dlg, Qty, "99");
        Click(dlg, IDC_UPDATE);             // another field of the shown record
        Esc(dlg);
    });
    const std::vector<Stored> all = ReadAll(path);
    ASSERT_EQ(all.size(), 6u);
    for (const Stored *s : {&all[0], &all[5]}) {
        EXPECT_EQ(s->fields[Name], latin);
        EXPECT_EQ(s->blob, "\xC3\x28 bad");
    }
    EXPECT_EQ(all[0].fields[Qty], "99");
}

TEST_F(ManagerTest, AFileErrorShowsItsTextAndTheProgramGoesOn)
{
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    Run({path}, [&](CManagerDlg &dlg) {
        // Writes past the file's present size fail as on a full disk.
        const auto size = static_cast<rlim_t>(std::filesystem::file_size(path));
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = size;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        Edit(dlg, Small, "9");
        Edit(dlg, Notes, std::string(5000, 'n'));
        h.prompts.answer(ui::IDOK);
        Click(dlg, IDC_ADD);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
        std::signal(SIGXFSZ, previous);
        ASSERT_EQ(h.prompts.transcript().size(), 1u);
        EXPECT_NE(h.prompts.last().text.find("File too large"), std::string::npos) << h.prompts.last().text;
        EXPECT_FALSE(dlg.modalEnded());
        // The dialog still works.
        Click(dlg, IDC_LAST);
        EXPECT_EQ(Content(dlg, ID), "5");
        Esc(dlg);
    });
    EXPECT_EQ(RecordCount(path), 5);
}

// A table in a folder the user may not write, where no journal can be made beside it: it browses
// as ever, and every change is refused with the engine's text, the file left as it was.
TEST_F(ManagerTest, ATableWhoseFolderTheUserMayNotWriteBrowsesAndShowsWhyNoChangeIsMade)
{
    if (const std::string why = OrdinaryUser::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const std::string path = Path("shop.tvx");
    CreateShop(path, ShopRows());
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    auto bytes = [&path] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytes();
    const std::string why = "the table cannot be changed while its journal, " + path +
                            "-journal, cannot be made or written (no right to make it in the table's folder)";
    {
        OrdinaryUser user;
        Run({path}, [&](CManagerDlg &dlg) {
            EXPECT_EQ(Count(dlg), "Count:5");
            Click(dlg, IDC_LAST);
            EXPECT_EQ(Content(dlg, ID), "5");
            Edit(dlg, Small, "9");
            h.prompts.answer(ui::IDOK);
            Click(dlg, IDC_ADD);
            ASSERT_EQ(h.prompts.transcript().size(), 1u) << "Add showed nothing";
            EXPECT_EQ(h.prompts.last().text, why);
            h.prompts.answer(ui::IDOK);
            Click(dlg, IDC_UPDATE);
            ASSERT_EQ(h.prompts.transcript().size(), 2u) << "Update showed nothing";
            EXPECT_EQ(h.prompts.last().text, why);
            ChooseKey(dlg, KeyQty);
            ChooseOperation(dlg, "=");
            EditKey(dlg, 0, "20");
            h.prompts.answer(ui::IDOK);
            Click(dlg, IDC_DELETE);
            ASSERT_EQ(h.prompts.transcript().size(), 3u) << "Delete showed nothing";
            EXPECT_EQ(h.prompts.last().text, why);
            EXPECT_EQ(Count(dlg), "Count:5");
            Esc(dlg);
        });
    }
    EXPECT_TRUE(bytes() == before);
}

} // namespace
} // namespace mgrtest
