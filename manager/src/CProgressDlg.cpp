/*
 * Copies a query's results into a grid behind a small progress dialog with a Cancel button. The
 * first timer tick starts the load, which writes a row, steps the query, moves the bar and pumps
 * messages. That pump is what lets a Cancel click reach OnCancelLoad, which sets the flag the loop
 * tests.
 */
#include "CProgressDlg.h"

#include "RecordRow.h"

namespace {

constexpr int IDD_PROGRESS = 134;
constexpr int IDC_PROGRESS = 1009;
constexpr int IDC_CANCEL_LOAD = 1023;
constexpr int kLoadTimer = 1;

} // namespace

CProgressDlg::CProgressDlg(ui::Window &parent, CKeldQuery *query, CGridCtrl *grid)
    : ui::Dialog(parent.app(), MakeTemplate(), &parent), m_pQuery(query), m_pGrid(grid)
{
    setWindowName("CProgressDlg");
    on(IDC_CANCEL_LOAD, ui::EventKind::Click, std::function<void()>([this] { OnCancelLoad(); }));
}

ui::DialogTemplate CProgressDlg::MakeTemplate()
{
    using K = ui::ControlKind;
    ui::DialogTemplate t;
    t.id = IDD_PROGRESS;
    t.caption = "   Please waiting...";
    t.style = ui::style::ModalFrame | ui::style::Caption;
    t.fontName = "System";
    t.fontSize = 10;
    t.cx = 255;
    t.cy = 27;
    t.controls = {
        {IDC_PROGRESS, K::ProgressBar, "", {3, 7, 203, 13}, 0},
        {IDC_CANCEL_LOAD, K::Button, "Cancel", {211, 7, 40, 13}, 0},
    };
    return t;
}

bool CProgressDlg::onInitDialog()
{
    ui::Dialog::onInitDialog();
    m_progress = &get<ui::ProgressBar>(IDC_PROGRESS);
    setTimer(kLoadTimer, 200);
    return true;
}

void CProgressDlg::onTimer(int id)
{
    if (id != kLoadTimer || m_bStarted)
        return;
    // Set first, since ticks can arrive through the pump while the load is still running.
    m_bStarted = true;
    LoadQueryResults();
}

void CProgressDlg::onDestroy()
{
    ui::Dialog::onDestroy();
    killTimer(kLoadTimer);
}

void CProgressDlg::OnCancelLoad()
{
    m_bStop = true;
    onCancel();
}

void CProgressDlg::LoadQueryResults()
{
    // Nothing to fill without a grid and a result set; the dialog still ends.
    if (!m_pGrid || !m_pQuery) {
        onCancel();
        return;
    }
    CKeld *db = m_pQuery->GetDB();
    const int n = m_pQuery->GetCount();
    // One row more than the results, as row 0 is the header.
    m_pGrid->SetRowCount(n + 1);
    // The whole count is the bar's range (no 16-bit limit).
    m_progress->setRange(1, n > 0 ? n : 1);
    m_progress->setPos(0);
    // Keeps the bar level with the rows written: 5 results move it from 1 to 5.
    int p = 1;
    if (db && n > 0 && m_pQuery->MoveFirst()) {
        keldman::RecordRowWriter writer(*m_pGrid, *db);
        for (int r = 1; r <= n; ++r) {
            writer.Write(r);
            const bool more = m_pQuery->MoveNext();
            m_progress->setPos(p++);
            app().pump(this);
            if (m_bStop || !more)
                break;
        }
    }
    // After a cancel, OnCancelLoad has already ended the dialog, so it is closed here only when
    // the load stopped by itself.
    if (!m_bStop)
        onCancel();
}
