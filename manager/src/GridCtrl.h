#pragma once
// The cell grid as the manager's dialogs use it: bound to a grid control of a dialog, with a
// target cell that every cell write and read goes through (m_cellTarget, GetTargetText).

#include <string>

#include "core/Text.h"
#include "ui/ui.h"

struct CCellID {
    int row = -1;
    int col = -1;
};

class CGridCtrl {
public:
    // The cell the next write or read addresses; (-1, -1) until the first one.
    CCellID m_cellTarget;

    CGridCtrl() = default;
    CGridCtrl(const CGridCtrl &) = delete;
    CGridCtrl &operator=(const CGridCtrl &) = delete;

    // Binds to the grid control `id` of a created dialog; false when it has none.
    bool SubclassDlgItem(int id, ui::Window &parent);
    bool IsBound() const { return m_grid != nullptr; }
    ui::Grid *GetGrid() const { return m_grid; }

    bool DeleteAllItems();
    bool SetFixedRowCount(int rows);
    bool SetFixedColumnCount(int cols);
    bool SetRowCount(int rows);
    bool SetColumnCount(int cols);
    int GetRowCount() const;
    int GetColumnCount() const;

    // Stores (row, col) in m_cellTarget, then sets that cell's text.
    bool SetItemText(int row, int col, const std::string &text);
    // Stores (row, col) in m_cellTarget, then returns GetTargetText.
    CString GetItemText(int row, int col);
    // The text of the cell m_cellTarget names ("" outside the grid).
    CString GetTargetText() const;

    bool SetItemState(int row, int col, unsigned state);
    bool SetColumnWidth(int col, int width);
    void AutoSize();
    void EnableEditing(bool on);
    // Redraws the whole grid (no erasing).
    void Invalidate();

private:
    ui::Grid *m_grid = nullptr;
};
