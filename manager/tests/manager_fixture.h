// Test tables and the headless set-up shared by the manager's tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CKeld.h"
#include "CManagerApp.h"
#include "CManagerDlg.h"
#include "resource.h"
#include "ui/gtest_support.h"
#include "ui/headless.h"

namespace mgrtest {

// Fields of the shop table, in number order.
enum Field { ID, Name, City, Qty, Price, Small, Ratio, Flag, Notes, FieldCount };
// Keys of the shop table: ID (the autoinc field's own, unique), Name (duplicates, ignoring
// case), CityQty (City's characters 3 to 7, case-sensitive, then Qty), Qty (duplicates),
// Code (Small, unique).
enum Key { KeyID, KeyName, KeyCityQty, KeyQty, KeyCode };

struct Row {
    std::string name, city, qty, price, small, ratio, flag;
    std::string blob;  // appended to Notes when not empty
};

inline bool DefineShop(CKeld &db)
{
    KEY_INFO cityQty{};
    std::snprintf(cityQty.name, sizeof cityQty.name, "%s", "CityQty");
    cityQty.partCount = 2;
    cityQty.keyType = KEY_DUPLICATE;
    cityQty.fieldNo[0] = City;
    cityQty.caseMode[0] = CASE_SENSITIVE;
    cityQty.start[0] = 3;
    cityQty.length[0] = 5;
    cityQty.fieldNo[1] = Qty;
    cityQty.length[1] = 4;
    return db.CreateField("ID", FIELD_AUTOINC, 4) && db.CreateField("Name", FIELD_STRING, 20) &&
           db.CreateField("City", FIELD_STRING, 12) && db.CreateField("Qty", FIELD_INT, 4) &&
           db.CreateField("Price", FIELD_DOUBLE, 8) && db.CreateField("Small", FIELD_SHORT, 2) &&
           db.CreateField("Ratio", FIELD_FLOAT, 4) && db.CreateField("Flag", FIELD_BOOL, 1) &&
           db.CreateField("Notes", FIELD_BINARY, 8) && db.CreateKey("Name", KEY_DUPLICATE, Name, CASE_IGNORE, 0, 20) &&
           db.CreateKey(cityQty) && db.CreateKey("Qty", KEY_DUPLICATE, Qty, 0, 0, 4) &&
           db.CreateKey("Code", KEY_UNIQUE, Small, 0, 0, 2);
}

inline bool Insert(CKeld &db, const Row &r)
{
    db.SetFieldStr(r.name.c_str(), Name);
    db.SetFieldStr(r.city.c_str(), City);
    db.SetFieldStr(r.qty.c_str(), Qty);
    db.SetFieldStr(r.price.c_str(), Price);
    db.SetFieldStr(r.small.c_str(), Small);
    db.SetFieldStr(r.ratio.c_str(), Ratio);
    db.SetFieldStr(r.flag.c_str(), Flag);
    if (!r.blob.empty())
        db.AppendChunk(const_cast<char *>(r.blob.data()), static_cast<int>(r.blob.size()), Notes);
    return db.Insert(nullptr, 0);
}

inline void CreateShop(const std::string &path, const std::vector<Row> &rows)
{
    CKeld db;
    ASSERT_TRUE(DefineShop(db)) << db.GetErrMsg();
    ASSERT_TRUE(db.CreateDB(path.c_str(), "shop")) << db.GetErrMsg();
    for (const Row &r : rows)
        ASSERT_TRUE(Insert(db, r)) << db.GetErrMsg() << " inserting " << r.name;
    db.CloseDB();
}

// A record as read back by the engine: every field's text, and the Notes blob's bytes.
struct Stored {
    std::vector<std::string> fields;
    std::string blob;
};

inline Stored ReadCurrent(CKeld &db)
{
    Stored s;
    for (int i = 0; i < db.GetFieldNum(); ++i)
        s.fields.push_back(db.GetFieldStr(i));
    const int size = db.GetChunkSize(Notes);
    if (size > 0 && db.GotoChunkPos(Notes)) {
        s.blob.assign(static_cast<std::size_t>(size), '\0');
        db.GetChunk(s.blob.data(), size, Notes);
    }
    return s;
}

// Every record of a table file in the order of a key, read by a fresh engine object.
inline std::vector<Stored> ReadAll(const std::string &path, int key = KeyID)
{
    std::vector<Stored> out;
    CKeld db;
    if (!db.OpenDB(path.c_str(), CFile::modeReadWrite | CFile::shareDenyNone))
        return out;
    for (bool more = db.GetFirst(key, nullptr, 0); more; more = db.GetNext(key, nullptr, 0))
        out.push_back(ReadCurrent(db));
    return out;
}

inline int RecordCount(const std::string &path)
{
    CKeld db;
    if (!db.OpenDB(path.c_str(), CFile::modeReadWrite | CFile::shareDenyNone))
        return -1;
    return db.GetRecordNum();
}

// The headless application, a temporary folder and the main dialog's reading helpers.
class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::reportFailuresToGTest(h.app);
        std::string tmpl = (std::filesystem::temp_directory_path() / "keldmanXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = std::filesystem::canonical(tmpl);   // the engine names journals by real paths
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string Path(const std::string &name) const { return (dir / name).string(); }

    // Runs keldman with the arguments; `steps` act on the main dialog while it runs and must
    // end it (Esc).
    void Run(std::vector<std::string> args, std::function<void(CManagerDlg &)> steps)
    {
        args.insert(args.begin(), "keldman");
        h.driver.thenModal([&](ui::Window &w) {
            auto *dlg = dynamic_cast<CManagerDlg *>(&w);
            ASSERT_NE(dlg, nullptr);
            steps(*dlg);
        });
        CManagerApp app(h.app, args);
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(h.driver.pendingSteps(), 0u);
    }

    std::string Cell(CManagerDlg &dlg, int grid, int row, int col) { return h.driver.cell(dlg, grid, row, col); }
    std::string Content(CManagerDlg &dlg, int field) { return Cell(dlg, IDC_GRID_FIELDS, field + 1, 1); }
    std::string KeyCell(CManagerDlg &dlg, int part) { return Cell(dlg, IDC_GRID_KEY, part + 1, 1); }
    void Edit(CManagerDlg &dlg, int field, const std::string &text)
    {
        EXPECT_TRUE(h.driver.editCell(dlg, IDC_GRID_FIELDS, field + 1, 1, text));
    }
    void EditKey(CManagerDlg &dlg, int part, const std::string &text)
    {
        EXPECT_TRUE(h.driver.editCell(dlg, IDC_GRID_KEY, part + 1, 1, text));
    }
    void ChooseKey(CManagerDlg &dlg, int key) { EXPECT_TRUE(h.driver.select(dlg, IDC_INDEX, key)); }
    void ChooseOperation(CManagerDlg &dlg, const std::string &op) { EXPECT_TRUE(h.driver.selectText(dlg, IDC_OPERATION, op)); }
    std::string Count(CManagerDlg &dlg) { return h.driver.text(dlg, IDC_COUNT); }
    void Click(CManagerDlg &dlg, int id) { EXPECT_TRUE(h.driver.click(dlg, id)); }
    void Esc(CManagerDlg &dlg) { h.driver.key(dlg, ui::KeyEscape); }

    ui::Headless h;
    std::filesystem::path dir;
};

} // namespace mgrtest
