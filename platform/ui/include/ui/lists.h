// List box and combo box: an item list with texts, item data and selection.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/control.h"

namespace ui {

struct ListItem {
    Text text;
    std::intptr_t data = 0;
    bool selected = false;
};

// The item list shared by list boxes and combo boxes. Sorted lists keep the case-insensitive
// text order whatever order items are added in. Selecting in code notifies only in the forms
// flavour (Click, at once, when the selection changes).
class ListControl : public Control {
public:
    using Control::Control;

    int count() const { return static_cast<int>(items_.size()); }
    bool sorted() const { return hasStyle(style::Sorted); }
    bool multiSelect() const { return hasStyle(style::MultiSelect); }

    // Adds at the sorted place (sorted lists) or at the end; returns the index.
    int addString(const Text& text);
    // Inserts at index (-1: at the end) regardless of sorting; returns the index or -1.
    int insertString(int index, const Text& text);
    // Returns the number of items left, or -1 for a bad index.
    int deleteString(int index);
    void resetContent();

    Text getText(int index) const;  // "" for a bad index
    // First item after startAfter (wrapping; -1 searches from the start) whose text begins
    // with prefix, ignoring case; -1 when none.
    int findString(int startAfter, const Text& prefix) const;
    // Same, for the whole text (ignoring case).
    int findStringExact(int startAfter, const Text& text) const;

    std::intptr_t getItemData(int index) const;  // 0 for a bad index
    bool setItemData(int index, std::intptr_t data);

    // Single selection: the selected item; multiple selection: the caret item. -1 for none.
    int getCurSel() const { return cur_; }
    // Selects one item (-1 clears). Multiple selection lists move the caret and select it.
    bool setCurSel(int index);
    bool getSel(int index) const;
    // Multiple selection: sets one item's selection state (index -1: all items).
    bool setSel(int index, bool on);
    int getSelCount() const;
    std::vector<int> selectedIndexes() const;

    // A user's selection: the same changes, no notification here (the input layer sends it).
    void selectByUser(int index);
    void toggleByUser(int index);

private:
    int insertAt(int index, const Text& text);
    void selectionChanged(bool byProgram);
    void syncText();

    std::vector<ListItem> items_;
    int cur_ = -1;
};

class ListBox : public ListControl {
public:
    using ListControl::ListControl;
};

// A drop-down list combo: its window text is the selected item's text.
class ComboBox : public ListControl {
public:
    using ListControl::ListControl;
    Text getLBText(int index) const { return getText(index); }
};

// Case-insensitive comparison of two texts (ASCII letters folded), as the sorted lists use.
int compareNoCase(const Text& a, const Text& b);

}  // namespace ui
