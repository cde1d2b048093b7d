/*
 * Keeps a list control's columns and rows in memory and reports visible edits through changed(). A
 * row may hold fewer cells than there are columns, and a missing cell reads as empty text, so code
 * that touches cells has to check their number first. Insert positions are clamped into range,
 * while the setters, getters and deletion refuse a bad row or give an empty value. The focus is
 * stored as a row index, so inserting and deleting rows must shift it.
 */
#include "ui/listview.h"

#include <algorithm>

namespace ui {

void ListView::setExtendedStyle(unsigned ex) {
    exStyle_ = ex;
    changed({ControlChange::Style});
}

int ListView::insertColumn(int col, const Text& title, int width) {
    col = std::clamp(col, 0, columnCount());
    columns_.insert(columns_.begin() + col, Column{title, width});
    // Texts stay under their own columns. With cells {a, b} and col 1 a row becomes {a, "", b};
    // with col 2 it is left alone, since the missing cell already reads as empty.
    for (auto& row : rows_)
        if (static_cast<int>(row.cells.size()) > col) row.cells.insert(row.cells.begin() + col, Text{});
    changed({ControlChange::Structure});
    return col;
}

bool ListView::setColumnWidth(int col, int width) {
    if (col < 0 || col >= columnCount()) return false;
    columns_[static_cast<size_t>(col)].width = width;
    changed({ControlChange::Structure});
    return true;
}

int ListView::insertItem(int row, const Text& text, std::intptr_t data) {
    row = std::clamp(row, 0, itemCount());
    Row r;
    r.cells.push_back(text);
    r.data = data;
    rows_.insert(rows_.begin() + row, std::move(r));
    // The focus follows its row: with focus_ 2, inserting at 2 or before makes it 3. A focus_ of
    // -1 is below any clamped row and stays.
    if (focus_ >= row) ++focus_;
    changed({ControlChange::Items});
    return row;
}

bool ListView::setItemText(int row, int col, const Text& text) {
    // Column 0 is accepted even when there are no columns, because insertItem() gives each row
    // that cell.
    if (!validRow(row) || col < 0 || col >= std::max(1, columnCount())) return false;
    auto& cells = rows_[static_cast<size_t>(row)].cells;
    if (static_cast<int>(cells.size()) <= col) cells.resize(static_cast<size_t>(col) + 1);
    cells[static_cast<size_t>(col)] = text;
    changed({ControlChange::Cell, row, col});
    return true;
}

Text ListView::getItemText(int row, int col) const {
    if (!validRow(row) || col < 0) return {};
    const auto& cells = rows_[static_cast<size_t>(row)].cells;
    return col < static_cast<int>(cells.size()) ? cells[static_cast<size_t>(col)] : Text{};
}

bool ListView::deleteItem(int row) {
    if (!validRow(row)) return false;
    rows_.erase(rows_.begin() + row);
    if (focus_ == row)
        focus_ = -1;
    else if (focus_ > row)
        --focus_;
    changed({ControlChange::Items});
    return true;
}

void ListView::deleteAllItems() {
    rows_.clear();
    focus_ = -1;
    changed({ControlChange::Items});
}

std::intptr_t ListView::getItemData(int row) const { return validRow(row) ? rows_[static_cast<size_t>(row)].data : 0; }

bool ListView::setItemData(int row, std::intptr_t data) {
    if (!validRow(row)) return false;
    rows_[static_cast<size_t>(row)].data = data;
    return true;
}

bool ListView::setItemState(int row, bool selected, bool focused) {
    if (!validRow(row)) return false;
    // The others are cleared before the row's own flag is written, so at most this row stays
    // selected.
    if (selected && hasStyle(style::SingleSel))
        for (auto& r : rows_) r.selected = false;
    rows_[static_cast<size_t>(row)].selected = selected;
    // Passing false for focused takes the focus away only if this very row holds it.
    if (focused)
        focus_ = row;
    else if (focus_ == row)
        focus_ = -1;
    changed({ControlChange::Selection});
    return true;
}

bool ListView::isSelected(int row) const { return validRow(row) && rows_[static_cast<size_t>(row)].selected; }

int ListView::getNextSelected(int start) const {
    // A start of -1 begins at row 0; passing the last result back in walks on through the
    // selection.
    for (int i = std::max(0, start + 1); i < itemCount(); ++i)
        if (rows_[static_cast<size_t>(i)].selected) return i;
    return -1;
}

int ListView::selectedCount() const {
    return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const Row& r) { return r.selected; }));
}

void ListView::selectByUser(int row) {
    // A pick replaces the whole selection, with or without SingleSel; row -1 leaves nothing
    // selected and no focus.
    for (auto& r : rows_) r.selected = false;
    if (validRow(row)) rows_[static_cast<size_t>(row)].selected = true;
    focus_ = row;
    changed({ControlChange::Selection});
}

}  // namespace ui
