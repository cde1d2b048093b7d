#pragma once
// The query window: a clause in the engine's query language, run by Go or Enter, and the hits
// shown in a grid, one row per record, filled by the progress dialog.

#include "CKeldQuery.h"
#include "GridCtrl.h"
#include "ui/ui.h"

class CQueryDlg : public ui::Dialog {
public:
    explicit CQueryDlg(ui::Application &app, ui::Window *parent = nullptr);

    static ui::DialogTemplate MakeTemplate();

    CKeldQuery m_query;  // the result set, bound to the main dialog's table
    CGridCtrl m_grid;    // control 1001

    // Runs the clause of the edit and shows the hits.
    void OnGo();

    bool onInitDialog() override;
    void onOK() override { OnGo(); }
    void onSize(int type, int cx, int cy) override;

private:
    // Clears the grid and writes the header row of the table's field names.
    void WriteHeader();
};
