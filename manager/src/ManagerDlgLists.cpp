// The main dialog's record list and query window commands.
#include "CListDlg.h"
#include "CManagerDlg.h"
#include "CQueryDlg.h"
#include "LongJob.h"

void CManagerDlg::OnListAllRecords()
{
    if (!m_db.IsDBOpen())
        return;
    // Declared before the dialog, so the job spans the whole modal run and ends after the dialog
    // is destroyed.
    keldman::LongJob job(*this, "");
    CDbListDlg dlg(app());
    dlg.m_strCaption = m_strPath;
    dlg.m_nKey = GetChosenKey();
    dlg.doModal();
}

void CManagerDlg::OnListFromSeek()
{
    if (!m_db.IsDBOpen())
        return;
    keldman::LongJob job(*this, "");
    CDbListDlg dlg(app());
    dlg.m_strCaption = m_strPath;
    dlg.m_nKey = GetChosenKey();
    // The one difference from OnListAllRecords: same caption and key, but the list is told to
    // begin from the seek.
    dlg.m_bFromSeek = true;
    dlg.doModal();
}

void CManagerDlg::OnToolQuery()
{
    if (!m_db.IsDBOpen())
        return;
    keldman::LongJob job(*this, "");
    CQueryDlg dlg(app());
    dlg.doModal();
}
