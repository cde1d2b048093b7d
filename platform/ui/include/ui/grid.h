// Cell grid: rows and columns of texts with fixed (header) rows and columns, item state,
// column widths and row heights, auto-sizing and per-grid editing.
#pragma once

#include <vector>

#include "ui/control.h"

namespace ui {

class Grid : public Control {
public:
    Grid(Window& window, ControlKind kind, int id, std::string name, int index, unsigned style);

    // Item state bits.
    static constexpr unsigned StateReadOnly = 8;

    static constexpr int kDefaultColumnWidth = 64;

    // Removes every row and column (fixed ones too).
    void deleteAllItems();

    int rowCount() const { return rows_; }
    int columnCount() const { return cols_; }
    int fixedRowCount() const { return fixedRows_; }
    int fixedColumnCount() const { return fixedCols_; }
    // Shape changes keep the texts of the cells that remain. Negative counts are refused.
    // Row and column counts never drop below the fixed counts; raising a fixed count raises
    // the count as needed.
    bool setRowCount(int rows);
    bool setColumnCount(int cols);
    bool setFixedRowCount(int rows);
    bool setFixedColumnCount(int cols);

    bool validCell(int row, int col) const { return row >= 0 && row < rows_ && col >= 0 && col < cols_; }
    bool setItemText(int row, int col, const Text& text);
    // "" for a cell outside the grid.
    const Text& itemText(int row, int col) const;
    bool setItemState(int row, int col, unsigned state);
    unsigned itemState(int row, int col) const;
    bool isFixed(int row, int col) const { return row < fixedRows_ || col < fixedCols_; }

    bool setColumnWidth(int col, int width);
    int columnWidth(int col) const;  // 0 for a bad column
    bool setRowHeight(int row, int height);
    int rowHeight(int row) const;  // 0 for a bad row
    // Fits every column to its widest text and every row to the line height.
    void autoSize();
    void autoSizeColumns();
    void autoSizeRows();

    void enableEditing(bool on);
    bool editingEnabled() const { return editing_; }
    // A user may edit a cell when editing is on and the cell is neither fixed nor read-only.
    bool cellEditable(int row, int col) const;

    // Requests a redraw of the whole grid.
    void invalidate();

private:
    struct Cell {
        Text text;
        unsigned state = 0;
    };
    size_t at(int row, int col) const { return static_cast<size_t>(row) * static_cast<size_t>(cols_) + static_cast<size_t>(col); }
    void reshape(int rows, int cols);
    int defaultRowHeight() const;

    int rows_ = 0;
    int cols_ = 0;
    int fixedRows_ = 0;
    int fixedCols_ = 0;
    bool editing_ = true;
    std::vector<Cell> cells_;
    std::vector<int> colWidths_;
    std::vector<int> rowHeights_;
};

}  // namespace ui
