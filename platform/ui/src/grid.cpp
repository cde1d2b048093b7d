/*
 * Keeps a table of cells in one row-by-row vector, with separate vectors for column widths and row
 * heights. Changes to the row and column counts go through reshape, apart from the full reset, so
 * that the three vectors stay in step with the counts. Setters check their arguments, return false
 * without touching anything when these are out of range, and otherwise report what changed so that
 * the display can follow. Getters answer out-of-range requests with an empty text or zero.
 */
#include "ui/grid.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ui/application.h"
#include "ui/window.h"

namespace ui {

namespace {
// itemText returns a reference, so its fallback must be an object that outlives the call.
const Text kEmpty;
constexpr int kCellMargin = 4;
}  // namespace

Grid::Grid(Window& window, ControlKind kind, int id, std::string name, int index, unsigned style)
    : Control(window, kind, id, std::move(name), index, style) {}

int Grid::defaultRowHeight() const { return window().app().metrics().lineHeight() + kCellMargin; }

// Expects counts that are not negative; the callers check this. Cells inside both the old and the
// new size keep their contents, and new ones start out default.
void Grid::reshape(int rows, int cols) {
    if (rows == rows_ && cols == cols_) return;
    // With the same column count each cell keeps its position in the vector, so growing or cutting
    // the end is enough.
    if (cols == cols_) {
        cells_.resize(static_cast<size_t>(rows) * static_cast<size_t>(cols));
    } else {
        // A new column count moves the cells: going from 3 to 4 columns, row 1 column 0 moves from
        // position 3 to position 4. The cells are therefore carried over one by one into a fresh
        // vector.
        std::vector<Cell> next(static_cast<size_t>(rows) * static_cast<size_t>(cols));
        int keepRows = std::min(rows, rows_), keepCols = std::min(cols, cols_);
        for (int r = 0; r < keepRows; ++r)
            for (int c = 0; c < keepCols; ++c)
                next[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)] = std::move(cells_[at(r, c)]);
        cells_ = std::move(next);
    }
    // Surviving columns and rows keep their sizes; the default applies just to added ones.
    colWidths_.resize(static_cast<size_t>(cols), kDefaultColumnWidth);
    rowHeights_.resize(static_cast<size_t>(rows), defaultRowHeight());
    rows_ = rows;
    cols_ = cols;
    changed({ControlChange::Structure});
}

// The fixed counts are cleared too, since they would otherwise hold up later calls to setRowCount
// and setColumnCount as a lower limit.
void Grid::deleteAllItems() {
    cells_.clear();
    colWidths_.clear();
    rowHeights_.clear();
    rows_ = cols_ = fixedRows_ = fixedCols_ = 0;
    changed({ControlChange::Structure});
}

bool Grid::setRowCount(int rows) {
    if (rows < 0) return false;
    // The fixed rows are a floor: with 2 fixed rows, asking for 1 row gives 2 and still returns
    // true.
    reshape(std::max(rows, fixedRows_), cols_);
    return true;
}

bool Grid::setColumnCount(int cols) {
    if (cols < 0) return false;
    reshape(rows_, std::max(cols, fixedCols_));
    return true;
}

// Raising the fixed count above the row count adds rows, while lowering it removes none.
bool Grid::setFixedRowCount(int rows) {
    if (rows < 0) return false;
    fixedRows_ = rows;
    if (rows_ < rows) reshape(rows, cols_);
    changed({ControlChange::Structure});
    return true;
}

bool Grid::setFixedColumnCount(int cols) {
    if (cols < 0) return false;
    fixedCols_ = cols;
    if (cols_ < cols) reshape(rows_, cols);
    changed({ControlChange::Structure});
    return true;
}

bool Grid::setItemText(int row, int col, const Text& text) {
    if (!validCell(row, col)) return false;
    cells_[at(row, col)].text = text;
    changed({ControlChange::Cell, row, col});
    return true;
}

// The reference points into the cell storage, so copy the text before changing the cell or
// reshaping the grid.
const Text& Grid::itemText(int row, int col) const { return validCell(row, col) ? cells_[at(row, col)].text : kEmpty; }

bool Grid::setItemState(int row, int col, unsigned state) {
    if (!validCell(row, col)) return false;
    cells_[at(row, col)].state = state;
    changed({ControlChange::Cell, row, col});
    return true;
}

unsigned Grid::itemState(int row, int col) const { return validCell(row, col) ? cells_[at(row, col)].state : 0; }

bool Grid::setColumnWidth(int col, int width) {
    if (col < 0 || col >= cols_ || width < 0) return false;
    colWidths_[static_cast<size_t>(col)] = width;
    changed({ControlChange::Structure});
    return true;
}

int Grid::columnWidth(int col) const { return (col >= 0 && col < cols_) ? colWidths_[static_cast<size_t>(col)] : 0; }

bool Grid::setRowHeight(int row, int height) {
    if (row < 0 || row >= rows_ || height < 0) return false;
    rowHeights_[static_cast<size_t>(row)] = height;
    changed({ControlChange::Structure});
    return true;
}

int Grid::rowHeight(int row) const { return (row >= 0 && row < rows_) ? rowHeights_[static_cast<size_t>(row)] : 0; }

void Grid::autoSizeColumns() {
    // Every text is ranked by its rough width; the widest few are then measured exactly, and
    // the rest count with the error their rough width may have. (A column of a hundred
    // thousand texts would otherwise take a text layout each.)
    constexpr size_t kMeasured = 16;
    const TextMetrics& m = window().app().metrics();
    // One entry per row, reused for each column in turn.
    std::vector<int> rough(static_cast<size_t>(rows_));
    std::vector<int> widest;   // rows of the widest rough widths, a min-heap by rough width
    // The heap functions put the greatest element in front; with this reversed order that is the
    // row with the smallest rough width, the one to drop first.
    const auto wider = [&rough](int a, int b) { return rough[static_cast<size_t>(a)] > rough[static_cast<size_t>(b)]; };
    for (int c = 0; c < cols_; ++c) {
        widest.clear();
        for (int r = 0; r < rows_; ++r) {
            const int w = rough[static_cast<size_t>(r)] = m.roughTextWidth(cells_[at(r, c)].text);
            // Once 16 rows are held, a row gets in only by beating the narrowest of them; a tie
            // leaves the heap as it is.
            if (widest.size() < kMeasured || w > rough[static_cast<size_t>(widest.front())]) {
                if (widest.size() == kMeasured) {
                    // pop_heap moves the narrowest row to the back, where pop_back can remove it.
                    std::pop_heap(widest.begin(), widest.end(), wider);
                    widest.pop_back();
                }
                widest.push_back(r);
                std::push_heap(widest.begin(), widest.end(), wider);
            }
        }
        int width = 0;
        for (int r : widest) {
            width = std::max(width, m.textWidth(cells_[at(r, c)].text));
            // The mark keeps the loop below from adding the rough error to a text whose exact
            // width is known.
            rough[static_cast<size_t>(r)] = -1;   // measured
        }
        for (int r = 0; r < rows_; ++r)
            if (rough[static_cast<size_t>(r)] >= 0) width = std::max(width, rough[static_cast<size_t>(r)] + m.roughError());
        // If the widest measured text is 80 and an unmeasured one has a rough width of 78 with an
        // error of 5, the width is 83, plus a margin of 4 on each side, so 91. A column without
        // rows gets 8.
        colWidths_[static_cast<size_t>(c)] = width + 2 * kCellMargin;
    }
    changed({ControlChange::Structure});
}

void Grid::autoSizeRows() {
    // Heights don't depend on the cell texts; this also discards heights set through setRowHeight.
    std::fill(rowHeights_.begin(), rowHeights_.end(), defaultRowHeight());
    changed({ControlChange::Structure});
}

void Grid::autoSize() {
    autoSizeColumns();
    autoSizeRows();
}

void Grid::enableEditing(bool on) {
    editing_ = on;
    changed({ControlChange::Style});
}

bool Grid::cellEditable(int row, int col) const {
    // Editing must be on for the whole grid, and the cell must exist, lie outside the fixed area
    // and not carry the read-only state.
    return editing_ && validCell(row, col) && !isFixed(row, col) && !(itemState(row, col) & StateReadOnly);
}

void Grid::invalidate() { changed({ControlChange::Style}); }

}  // namespace ui
