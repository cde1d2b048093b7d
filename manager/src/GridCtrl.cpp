/*
 * Passes grid calls on to the ui::Grid that SubclassDlgItem found. Until that succeeds, calls do
 * nothing and return false, 0 or an empty text. SetItemText and GetItemText leave their cell in
 * m_cellTarget, which GetTargetText reads.
 */
#include "GridCtrl.h"

bool CGridCtrl::SubclassDlgItem(int id, ui::Window &parent)
{
    ui::Control *control = parent.find(id);
    // A missing control or one of another kind leaves m_grid null, which also drops an earlier
    // binding.
    m_grid = control ? dynamic_cast<ui::Grid *>(control) : nullptr;
    return m_grid != nullptr;
}

bool CGridCtrl::DeleteAllItems()
{
    if (!m_grid)
        return false;
    m_grid->deleteAllItems();
    return true;
}

// False means either that no grid is bound or that the grid refused the count.
bool CGridCtrl::SetFixedRowCount(int rows) { return m_grid && m_grid->setFixedRowCount(rows); }
bool CGridCtrl::SetFixedColumnCount(int cols) { return m_grid && m_grid->setFixedColumnCount(cols); }
bool CGridCtrl::SetRowCount(int rows) { return m_grid && m_grid->setRowCount(rows); }
bool CGridCtrl::SetColumnCount(int cols) { return m_grid && m_grid->setColumnCount(cols); }
int CGridCtrl::GetRowCount() const { return m_grid ? m_grid->rowCount() : 0; }
int CGridCtrl::GetColumnCount() const { return m_grid ? m_grid->columnCount() : 0; }

bool CGridCtrl::SetItemText(int row, int col, const std::string &text)
{
    // The target is stored even when the write fails, so a later GetTargetText addresses this
    // cell.
    m_cellTarget = CCellID{row, col};
    return m_grid && m_grid->setItemText(m_cellTarget.row, m_cellTarget.col, text);
}

CString CGridCtrl::GetItemText(int row, int col)
{
    m_cellTarget = CCellID{row, col};
    return GetTargetText();
}

CString CGridCtrl::GetTargetText() const
{
    if (!m_grid)
        return CString();
    return CString(m_grid->itemText(m_cellTarget.row, m_cellTarget.col));
}

bool CGridCtrl::SetItemState(int row, int col, unsigned state) { return m_grid && m_grid->setItemState(row, col, state); }
bool CGridCtrl::SetColumnWidth(int col, int width) { return m_grid && m_grid->setColumnWidth(col, width); }

void CGridCtrl::AutoSize()
{
    if (m_grid)
        m_grid->autoSize();
}

void CGridCtrl::EnableEditing(bool on)
{
    if (m_grid)
        m_grid->enableEditing(on);
}

void CGridCtrl::Invalidate()
{
    if (m_grid)
        m_grid->invalidate();
}
