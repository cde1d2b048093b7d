#pragma once
// The record list window: records of the main dialog's open table in a grid, one row per
// record, in the order of the chosen key; either all records from the first, or the records
// from the position the main dialog's seek finds, walked in the direction of its operation.
// Loading starts on the first tick of a 200 ms timer and yields after each record; closing
// the window stops it.

#include <string>

#include "CKeld.h"
#include "GridCtrl.h"
#include "core/Text.h"
#include "ui/ui.h"

class CManagerDlg;

class CDbListDlg : public ui::Dialog {
public:
    explicit CDbListDlg(ui::Application &app, ui::Window *parent = nullptr);

    static ui::DialogTemplate MakeTemplate();

    CString m_strCaption;     // window caption; the caller sets it to the table's path
    int m_nKey = 0;           // key number to walk
    bool m_bStop = false;     // set when the window is being closed; ends the loading loop
    bool m_bStarted = false;  // set on the first timer tick; later ticks do nothing
    bool m_bFromSeek = false; // false: all records; true: from the seek position
    CGridCtrl m_grid;         // control 1001

    void ListAllRecords();
    void ListSeekResults();

    bool onInitDialog() override;
    void onTimer(int id) override;
    void onOK() override;
    void onCancel() override;
    void onSize(int type, int cx, int cy) override;
    void onDestroy() override;

private:
    CManagerDlg *Main() const;
    // Column count, row count (record count + 1) and the field names in row 0.
    void WriteHeader();
    void Pump();
    // Rows from the current record on, moving with `step`, until the end, the last row or a stop.
    using Step = bool (CKeld::*)(int, void *, int);
    void WalkRows(Step step, bool invalidateCells);
};
