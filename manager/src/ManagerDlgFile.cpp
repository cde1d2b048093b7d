// The main dialog's Open, Close and Help commands, the system menu and the end of the dialog
// (New, DB Properties and Compact are in ManagerDlgSchema.cpp; the record list and the query
// window in ManagerDlgLists.cpp; Import and Export in ManagerDlgCsv.cpp).
#include "CAboutDlg.h"
#include "CManagerDlg.h"
#include "resource.h"

namespace {

const char kTableFilter[] = "Keld Files(*.tvx)|*.tvx|All Files(*.*)|*.*||";

} // namespace

void CManagerDlg::OnFileOpen()
{
    ui::FileDialogSpec spec;
    spec.filter = kTableFilter;
    spec.flags = ui::ofn::HideReadOnly | ui::ofn::OverwritePrompt;
    const ui::FileDialogResult chosen = app().prompts().fileDialog(this, spec);
    if (!chosen.ok)
        return;
    if (m_db.IsDBOpen())
        m_db.CloseDB();
    m_strPath = chosen.path;
    OpenDatabase();
}

void CManagerDlg::OnFileClose()
{
    m_db.CloseDB();
    m_gridFields.DeleteAllItems();
    m_gridKey.DeleteAllItems();
    ResetToNoTable("Keld Manager");
}

void CManagerDlg::OnHelpAbout()
{
    CAboutDlg dlg(app(), this);
    dlg.doModal();
}

void CManagerDlg::onSysCommand(int id)
{
    if ((id & 0xFFF0) == IDM_ABOUTBOX)
        OnHelpAbout();
    else
        ui::Dialog::onSysCommand(id);
}

void CManagerDlg::onDestroy()
{
    ui::Dialog::onDestroy();
    m_db.CloseDB();
}
