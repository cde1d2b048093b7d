#pragma once
// The small dialog that fills the query window's grid from its result set: it starts on the
// first tick of a 200 ms timer, advances its bar per record, yields after each record and ends
// itself when the rows are filled or Cancel is pressed (the rows so far stay).

#include "CKeldQuery.h"
#include "GridCtrl.h"
#include "ui/ui.h"

class CProgressDlg : public ui::Dialog {
public:
    CProgressDlg(ui::Window &parent, CKeldQuery *query, CGridCtrl *grid);

    static ui::DialogTemplate MakeTemplate();

    CKeldQuery *m_pQuery;          // the query window's result set, not owned
    CGridCtrl *m_pGrid;            // the query window's grid, not owned
    bool m_bStop = false;
    bool m_bStarted = false;
    ui::ProgressBar *m_progress = nullptr;  // control 1009

    void LoadQueryResults();
    void OnCancelLoad();

    bool onInitDialog() override;
    void onTimer(int id) override;
    void onOK() override {}
    void onDestroy() override;
};
