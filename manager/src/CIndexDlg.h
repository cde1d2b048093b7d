#pragma once
// The index dialog: adds rows to the schema editor's index list (staying open after each), or
// changes one row, together with the index's parts.

#include <memory>
#include <vector>

#include "IndexFieldEntry.h"
#include "core/Text.h"
#include "ui/ui.h"

class CDbPropertiesDlg;

class CIndexDlg : public ui::Dialog {
public:
    explicit CIndexDlg(ui::Application &app, ui::Window *parent = nullptr);
    ~CIndexDlg() override;

    static ui::DialogTemplate MakeTemplate();

    int m_nRow = -1;                          // index row being edited; -1 adds indexes
    bool m_bUnique = true;                    // initial state of the Unique box
    CString m_strName;                        // index name for edit mode
    ui::CheckBox *m_btnCase = nullptr;        // 1004
    ui::ListBox *m_listFields = nullptr;      // 1024: every field of the schema editor
    ui::ListBox *m_listIndexFields = nullptr; // 1022: the parts
    ui::Edit *m_editLength = nullptr;         // 1032
    ui::Edit *m_editPosition = nullptr;       // 1027
    ui::Edit *m_editName = nullptr;           // 1026
    ui::CheckBox *m_btnUnique = nullptr;      // 1030

    // ---- handlers ----
    void OnAddField();
    void OnRemoveField();
    void OnSelchangeIndexField();
    void OnChangePosition();
    void OnChangeLength();
    void OnCaseSensitive();

    bool onInitDialog() override;
    void onOK() override;
    void onDestroy() override;

private:
    CDbPropertiesDlg *SchemaEditor() const;
    void ShowMessage(const char *text);
    std::string FieldTypeWord(int fieldRow) const;
    // The record of the selected part when it is a string part; null otherwise.
    IndexFieldEntry *SelectedStringPart() const;
    IndexFieldEntry *StringPart(int item) const;
    void SetPartBoxes(int position, int length, bool editable);
    void WritePartRows(ui::ListView &parts) const;

    std::vector<std::unique_ptr<IndexFieldEntry>> m_stringParts;   // records of the string parts
};
