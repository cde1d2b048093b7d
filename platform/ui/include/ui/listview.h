// List view in report mode: columns, rows of texts, item data and selection.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/control.h"

namespace ui {

class ListView : public Control {
public:
    using Control::Control;

    // Extended styles.
    static constexpr unsigned GridLines = 1u << 0;
    static constexpr unsigned FullRowSelect = 1u << 5;

    struct Column {
        Text title;
        int width = 0;
    };

    unsigned extendedStyle() const { return exStyle_; }
    void setExtendedStyle(unsigned ex);

    // Inserts a column at col (clamped to the end); returns its index.
    int insertColumn(int col, const Text& title, int width);
    int columnCount() const { return static_cast<int>(columns_.size()); }
    const Column& column(int col) const { return columns_.at(static_cast<size_t>(col)); }
    bool setColumnWidth(int col, int width);

    int itemCount() const { return static_cast<int>(rows_.size()); }
    // Inserts a row at row (clamped to the end) with text in column 0; returns its index.
    int insertItem(int row, const Text& text, std::intptr_t data = 0);
    bool setItemText(int row, int col, const Text& text);
    Text getItemText(int row, int col) const;  // "" for a bad cell
    bool deleteItem(int row);
    void deleteAllItems();

    std::intptr_t getItemData(int row) const;  // 0 for a bad row
    bool setItemData(int row, std::intptr_t data);

    // Selection (single or multiple by style) and focus. Changes made here send no
    // notification in the dialog flavour.
    bool setItemState(int row, bool selected, bool focused);
    bool isSelected(int row) const;
    int focusedItem() const { return focus_; }
    // First selected row after start (-1: from the first), -1 when none.
    int getNextSelected(int start = -1) const;
    int selectedCount() const;

    // A user's click on a row (no notification here; the input layer sends it).
    void selectByUser(int row);

private:
    struct Row {
        std::vector<Text> cells;
        std::intptr_t data = 0;
        bool selected = false;
    };
    bool validRow(int row) const { return row >= 0 && row < itemCount(); }

    unsigned exStyle_ = 0;
    std::vector<Column> columns_;
    std::vector<Row> rows_;
    int focus_ = -1;
};

}  // namespace ui
