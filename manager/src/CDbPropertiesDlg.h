#pragma once
// The schema editor ("DB Properties"): shows the definition of a table file (fields, indexes
// with their parts, description) in three lists, lets the user change it with the field and
// index dialogs, and on Build creates a new table file from the lists.

#include <memory>
#include <vector>

#include "CKeld.h"
#include "IndexFieldEntry.h"
#include "core/Text.h"
#include "ui/ui.h"

class CDbPropertiesDlg : public ui::Dialog {
public:
    explicit CDbPropertiesDlg(ui::Application &app, ui::Window *parent = nullptr);
    ~CDbPropertiesDlg() override;

    static ui::DialogTemplate MakeTemplate();

    CKeld m_db;                                 // reads a definition; closed by Build and at the end
    CString m_strPath;                          // the path shown at start-up (set before doModal)
    ui::ListView *m_listIndexFields = nullptr;  // list 1025: parts of the selected index
    ui::ListView *m_listIndexes = nullptr;      // list 1024: the indexes
    ui::ListView *m_listFields = nullptr;       // list 1022: the fields

    // Fills the three lists and the description from a table file (empty when it cannot be
    // opened).
    void LoadDefinition(const char *path);
    // Fills the part list from the part array of an index row.
    void ShowIndexFields(int row);
    // Builds a new part array for an index row from the rows of the part list.
    void StoreIndexFields(int row);
    // The part array of an index row (null when it has none).
    const std::vector<IndexFieldEntry> *IndexFields(int row) const;

    // ---- handlers ----
    void OnFieldAdd();
    void OnFieldDelete();
    void OnFieldEdit();
    void OnIndexAdd();
    void OnIndexDelete();
    void OnIndexEdit();
    void OnItemchangedIndexList();
    void OnBrowse();
    void OnBuild();

    bool onInitDialog() override;
    void onOK() override;   // Enter: loads the definition of the file named in the file-name box
    void onDestroy() override;

private:
    using PartArray = std::vector<IndexFieldEntry>;

    ui::Edit &FileNameBox() const;
    ui::Edit &DescriptionBox() const;
    void InsertColumns();
    void AddFieldRow(int field);
    void AddIndexRow(int key);
    int SelectedRow(const ui::ListView &list) const;
    void FreeIndexFields(int row);
    void FreeAllIndexFields();
    void ShowMessage(const char *text);

    // Build, step by step (each shows its failure and returns false).
    bool ConfirmReplace(const std::string &path);
    bool DefineFields(CKeld &db, bool &hasAutoinc);
    bool DefineIndexes(CKeld &db, int &keys);
    bool DefineIndex(CKeld &db, int row, int &keys);

    std::vector<std::unique_ptr<PartArray>> m_partArrays;   // owners of the index rows' arrays
};
