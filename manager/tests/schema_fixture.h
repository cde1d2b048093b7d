// The schema editor and its field and index dialogs driven headlessly: filling the lists as a
// user would through the dialogs, or directly, and reading a built table's definition back.
#pragma once

#include <fstream>
#include <iterator>
#include <optional>

#include "CDbPropertiesDlg.h"
#include "CFieldDlg.h"
#include "CIndexDlg.h"
#include "SchemaResource.h"
#include "manager_fixture.h"

namespace mgrtest {

struct FieldSpec {
    std::string name, type, size;   // size "" keeps what choosing the type put in the box
};

struct PartSpec {
    std::string field;
    int position = 0, length = 0;
    bool caseSensitive = true;      // string parts only
};

struct IndexSpec {
    std::string name;
    bool unique = false;
    std::vector<PartSpec> parts;
};

// One key as the engine reports it.
struct KeyDef {
    std::string name;
    int keyType;
    std::vector<std::vector<int>> parts;   // field, case mode, start, length
    bool operator==(const KeyDef &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const KeyDef &k)
{
    os << k.name << " type " << k.keyType << ":";
    for (const auto &p : k.parts)
        os << " (" << p[0] << "," << p[1] << "," << p[2] << "," << p[3] << ")";
    return os;
}

struct FieldDef {
    std::string name;
    int type, size;
    bool operator==(const FieldDef &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const FieldDef &f) { return os << f.name << " " << f.type << " " << f.size; }

struct TableDef {
    std::vector<FieldDef> fields;
    std::vector<KeyDef> keys;
    std::string description;
};

inline std::optional<TableDef> ReadDefinition(const std::string &path)
{
    CKeld db;
    if (!db.OpenDB(path.c_str(), CFile::modeReadWrite | CFile::shareDenyNone))
        return std::nullopt;
    TableDef t;
    for (int i = 0; i < db.GetFieldNum(); ++i)
        t.fields.push_back({db.GetFieldName(i), db.GetFieldType(i), db.GetFieldSize(i)});
    for (int k = 0; k < db.GetKeyNum(); ++k) {
        KEY_INFO info{};
        if (!db.GetKeyInfo(k, info))
            return std::nullopt;
        KeyDef key{info.name, info.keyType, {}};
        for (int j = 0; j < info.partCount; ++j)
            key.parts.push_back({info.fieldNo[j], info.caseMode[j], info.start[j], info.length[j]});
        t.keys.push_back(key);
    }
    t.description = db.GetDescription();
    return t;
}

inline std::string FileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SchemaTest : public ManagerTest {
protected:
    ui::ListView &Fields(ui::Window &editor) { return editor.get<ui::ListView>(IDC_DBP_FIELDS); }
    ui::ListView &Indexes(ui::Window &editor) { return editor.get<ui::ListView>(IDC_DBP_INDEXES); }
    ui::ListView &Parts(ui::Window &editor) { return editor.get<ui::ListView>(IDC_DBP_INDEX_FIELDS); }

    // The rows of a list view, each as its cells' texts.
    std::vector<std::vector<std::string>> Rows(ui::ListView &list)
    {
        std::vector<std::vector<std::string>> out;
        for (int r = 0; r < list.itemCount(); ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < list.columnCount(); ++c)
                row.push_back(list.getItemText(r, c));
            out.push_back(row);
        }
        return out;
    }

    // Runs a schema editor on its own; `steps` act on it while it runs and must end it.
    int RunEditor(const std::string &path, std::function<void(CDbPropertiesDlg &)> steps)
    {
        CDbPropertiesDlg dlg(h.app);
        dlg.m_strPath = path;
        h.driver.thenModal([&](ui::Window &w) {
            ASSERT_EQ(&w, &dlg);
            steps(dlg);
        });
        const int result = dlg.doModal();
        EXPECT_EQ(h.driver.pendingSteps(), 0u);
        return result;
    }

    // Adds fields through the field dialog, as a user types them; the dialog stays open after
    // each and is cancelled at the end.
    void AddFields(ui::Window &editor, const std::vector<FieldSpec> &fields)
    {
        h.driver.thenModal([&](ui::Window &w) {
            EXPECT_EQ(w.windowName(), "CFieldDlg");
            for (const FieldSpec &f : fields) {
                EXPECT_TRUE(h.driver.setText(w, IDC_FLD_NAME, f.name));
                EXPECT_TRUE(h.driver.selectText(w, IDC_FLD_TYPE, f.type)) << f.type;
                if (!f.size.empty()) {
                    EXPECT_TRUE(h.driver.setText(w, IDC_FLD_SIZE, f.size));
                }
                EXPECT_TRUE(h.driver.click(w, ui::IDOK));
            }
            EXPECT_TRUE(h.driver.click(w, ui::IDCANCEL));
        });
        EXPECT_TRUE(h.driver.click(editor, IDC_DBP_FIELD_ADD));
    }

    // Gives the parts to the open index dialog: each field moved over, then a string part's
    // position, length and case typed in while it is the selected part.
    void GiveParts(ui::Window &w, const std::vector<PartSpec> &parts)
    {
        for (const PartSpec &p : parts) {
            ASSERT_TRUE(h.driver.selectText(w, IDC_IDX_FIELDS, p.field)) << p.field;
            EXPECT_TRUE(h.driver.click(w, IDC_IDX_ADD_FIELD));
            if (!w.get<ui::Edit>(IDC_IDX_POSITION).isEnabled())
                continue;
            EXPECT_TRUE(h.driver.setText(w, IDC_IDX_POSITION, std::to_string(p.position)));
            EXPECT_TRUE(h.driver.setText(w, IDC_IDX_LENGTH, std::to_string(p.length)));
            if ((h.driver.check(w, IDC_IDX_CASE) == 1) != p.caseSensitive) {
                EXPECT_TRUE(h.driver.click(w, IDC_IDX_CASE));
            }
        }
    }

    void SetUnique(ui::Window &w, bool unique)
    {
        if ((h.driver.check(w, IDC_IDX_UNIQUE) == 1) != unique) {
            EXPECT_TRUE(h.driver.click(w, IDC_IDX_UNIQUE));
        }
    }

    // Adds indexes through the index dialog (one OK each, then Cancel).
    void AddIndexes(ui::Window &editor, const std::vector<IndexSpec> &indexes)
    {
        h.driver.thenModal([&](ui::Window &w) {
            EXPECT_EQ(w.windowName(), "CIndexDlg");
            for (const IndexSpec &ix : indexes) {
                // The dialog keeps its contents after an OK: clear the parts of the last one.
                while (w.get<ui::ListBox>(IDC_IDX_PARTS).count() > 0) {
                    EXPECT_TRUE(h.driver.select(w, IDC_IDX_PARTS, 0));
                    EXPECT_TRUE(h.driver.click(w, IDC_IDX_REMOVE_FIELD));
                }
                EXPECT_TRUE(h.driver.setText(w, IDC_IDX_NAME, ix.name));
                SetUnique(w, ix.unique);
                GiveParts(w, ix.parts);
                EXPECT_TRUE(h.driver.click(w, ui::IDOK));
            }
            EXPECT_TRUE(h.driver.click(w, ui::IDCANCEL));
        });
        EXPECT_TRUE(h.driver.click(editor, IDC_DBP_INDEX_ADD));
    }

    // Writes rows into the lists directly, as loading a definition does.
    void FillFields(CDbPropertiesDlg &editor, const std::vector<FieldSpec> &fields)
    {
        for (const FieldSpec &f : fields) {
            const int row = editor.m_listFields->insertItem(editor.m_listFields->itemCount(),
                                                            std::to_string(editor.m_listFields->itemCount()));
            editor.m_listFields->setItemText(row, 1, f.name);
            editor.m_listFields->setItemText(row, 2, f.type);
            editor.m_listFields->setItemText(row, 3, f.size);
        }
    }

    void FillIndex(CDbPropertiesDlg &editor, const IndexSpec &ix, const std::vector<std::string> &caseTexts = {})
    {
        ui::ListView &indexes = *editor.m_listIndexes;
        const int row = indexes.insertItem(indexes.itemCount(), std::to_string(indexes.itemCount()));
        indexes.setItemText(row, 1, ix.name);
        indexes.setItemText(row, 2, ix.unique ? "Yes" : "No");
        editor.m_listIndexFields->deleteAllItems();
        for (std::size_t j = 0; j < ix.parts.size(); ++j) {
            const PartSpec &p = ix.parts[j];
            const int r = editor.m_listIndexFields->insertItem(static_cast<int>(j), p.field);
            editor.m_listIndexFields->setItemText(r, 1, std::to_string(p.position));
            editor.m_listIndexFields->setItemText(r, 2, std::to_string(p.length));
            editor.m_listIndexFields->setItemText(r, 3, j < caseTexts.size() ? caseTexts[j] : (p.caseSensitive ? "Yes" : "No"));
        }
        editor.StoreIndexFields(row);
    }

    void SetFileName(ui::Window &editor, const std::string &path)
    {
        EXPECT_TRUE(h.driver.setText(editor, IDC_DBP_FILENAME, path));
    }
};

} // namespace mgrtest
