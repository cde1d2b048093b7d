#pragma once
// The field dialog: adds rows to the schema editor's field list (staying open after each), or
// changes one row's name, type and size for the caller.

#include "core/Text.h"
#include "ui/ui.h"

class CDbPropertiesDlg;

class CFieldDlg : public ui::Dialog {
public:
    explicit CFieldDlg(ui::Application &app, ui::Window *parent = nullptr);

    static ui::DialogTemplate MakeTemplate();

    CString m_strName;                // name: set by the caller for edit mode, read back on IDOK
    CString m_strType;                // type word
    CString m_strSize;                // size text
    ui::ComboBox *m_cboType = nullptr;   // 1028
    ui::Edit *m_editSize = nullptr;      // 1027, digits only
    ui::Edit *m_editName = nullptr;      // 1026
    int m_nSize = 0;                  // exchanged with the size box on OK in edit mode (0 to 1024)

    void OnSelchangeType();

    bool onInitDialog() override;
    void onOK() override;

private:
    CDbPropertiesDlg *SchemaEditor() const;
    void ShowMessage(const char *text);
    bool ExchangeSize();
    void AddRow();
};
