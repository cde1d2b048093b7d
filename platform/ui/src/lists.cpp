/*
 * Implements the item list behind list boxes and combo boxes, with single or multiple selection.
 * cur_ is the current item, or -1 for none; in multiple selection each item also has its own
 * selected flag. Inserting and deleting adjust cur_ so that it stays on the same item. Selection
 * changes pass through selectionChanged, which refreshes a combo box's text and notifies just for
 * changes by the program, as the input functions fire the user's events.
 */
#include "ui/lists.h"

#include <algorithm>
#include <cctype>

namespace ui {

int compareNoCase(const Text& a, const Text& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // tolower is undefined for negative values, which a plain char above 127 may have, hence
        // the cast. Letters are compared byte by byte.
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    // When one text begins the other, the shorter comes first: "Ab" sorts before "abc".
    return a.size() < b.size() ? -1 : 1;
}

namespace {
bool startsWithNoCase(const Text& text, const Text& prefix) {
    // An empty prefix matches every text.
    return text.size() >= prefix.size() && compareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}
}  // namespace

// The index must lie between 0 and count(); the callers see to that.
int ListControl::insertAt(int index, const Text& text) {
    items_.insert(items_.begin() + index, ListItem{text, 0, false});
    // With item 2 current, inserting at 1 makes it 3. A cur_ of -1 is below every valid index and
    // stays.
    if (cur_ >= index) ++cur_;
    changed({ControlChange::Items});
    return index;
}

int ListControl::addString(const Text& text) {
    if (!sorted()) return insertAt(count(), text);
    // The search relies on the items being in order already. upper_bound puts a new text after
    // those equal to it, so duplicates keep the order in which they were added.
    auto it = std::upper_bound(items_.begin(), items_.end(), text,
                               [](const Text& t, const ListItem& item) { return compareNoCase(t, item.text) < 0; });
    return insertAt(static_cast<int>(it - items_.begin()), text);
}

// The position is taken as given even in a sorted list; -1 means the end.
int ListControl::insertString(int index, const Text& text) {
    if (index == -1) index = count();
    if (index < 0 || index > count()) return -1;
    return insertAt(index, text);
}

// Returns the number of items left, or -1 for a bad index.
int ListControl::deleteString(int index) {
    if (index < 0 || index >= count()) return -1;
    // Noted before cur_ changes, as it decides below whether a combo box's text must be cleared.
    // With item 3 current, deleting item 1 just moves cur_ to 2.
    bool wasSelected = index == cur_;
    items_.erase(items_.begin() + index);
    if (wasSelected)
        cur_ = -1;
    else if (cur_ > index)
        --cur_;
    changed({ControlChange::Items});
    if (wasSelected) syncText();
    return count();
}

void ListControl::resetContent() {
    items_.clear();
    cur_ = -1;
    changed({ControlChange::Items});
    syncText();
}

Text ListControl::getText(int index) const {
    if (index < 0 || index >= count()) return {};
    return items_[static_cast<size_t>(index)].text;
}

int ListControl::findString(int startAfter, const Text& prefix) const {
    int n = count();
    if (n == 0) return -1;
    // The search begins after startAfter and wraps round, reaching that item last: with 4 items
    // and startAfter 2 the order is 3, 0, 1, 2. Both -1 and values out of range start at item 0.
    int start = (startAfter < -1 || startAfter >= n) ? 0 : startAfter + 1;
    for (int k = 0; k < n; ++k) {
        int i = (start + k) % n;
        if (startsWithNoCase(items_[static_cast<size_t>(i)].text, prefix)) return i;
    }
    return -1;
}

int ListControl::findStringExact(int startAfter, const Text& text) const {
    int n = count();
    if (n == 0) return -1;
    int start = (startAfter < -1 || startAfter >= n) ? 0 : startAfter + 1;
    for (int k = 0; k < n; ++k) {
        int i = (start + k) % n;
        if (compareNoCase(items_[static_cast<size_t>(i)].text, text) == 0) return i;
    }
    return -1;
}

std::intptr_t ListControl::getItemData(int index) const {
    if (index < 0 || index >= count()) return 0;
    return items_[static_cast<size_t>(index)].data;
}

bool ListControl::setItemData(int index, std::intptr_t data) {
    if (index < 0 || index >= count()) return false;
    items_[static_cast<size_t>(index)].data = data;
    return true;
}

void ListControl::syncText() {
    // With no current item getText returns an empty text, which clears the box.
    if (kind() == ControlKind::ComboBox) storeText(getText(cur_));
}

void ListControl::selectionChanged(bool byProgram) {
    changed({ControlChange::Selection});
    syncText();
    if (byProgram) notifyProgramChange(EventKind::Click);
}

bool ListControl::setCurSel(int index) {
    if (index < -1 || index >= count()) return false;
    bool change = index != cur_;
    if (multiSelect()) {
        // In multiple selection the item is added to those already selected; passing -1 leaves the
        // flags alone and just resets cur_.
        if (index >= 0 && !items_[static_cast<size_t>(index)].selected) {
            items_[static_cast<size_t>(index)].selected = true;
            change = true;
        }
    }
    cur_ = index;
    // Setting the selection it already has sends no notification.
    if (change) selectionChanged(true);
    return true;
}

bool ListControl::getSel(int index) const {
    if (index < 0 || index >= count()) return false;
    return multiSelect() ? items_[static_cast<size_t>(index)].selected : index == cur_;
}

bool ListControl::setSel(int index, bool on) {
    if (!multiSelect()) {
        if (index < 0 || index >= count()) return false;
        // Switching off an item that isn't current passes cur_ back in, which changes nothing.
        return setCurSel(on ? index : (cur_ == index ? -1 : cur_));
    }
    if (index < -1 || index >= count()) return false;
    bool change = false;
    // An index of -1 covers all the items, otherwise the loop runs once. However many flags
    // change, one notification follows, and cur_ doesn't move.
    for (int i = (index == -1 ? 0 : index); i < (index == -1 ? count() : index + 1); ++i) {
        auto& item = items_[static_cast<size_t>(i)];
        if (item.selected != on) {
            item.selected = on;
            change = true;
        }
    }
    if (change) selectionChanged(true);
    return true;
}

int ListControl::getSelCount() const {
    if (!multiSelect()) return cur_ >= 0 ? 1 : 0;
    return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](const ListItem& i) { return i.selected; }));
}

std::vector<int> ListControl::selectedIndexes() const {
    std::vector<int> out;
    for (int i = 0; i < count(); ++i)
        if (getSel(i)) out.push_back(i);
    return out;
}

// The caller must pass -1 or a valid index. In multiple selection a plain pick replaces the whole
// earlier selection, unlike setCurSel.
void ListControl::selectByUser(int index) {
    if (multiSelect())
        for (auto& item : items_) item.selected = false;
    if (multiSelect() && index >= 0) items_[static_cast<size_t>(index)].selected = true;
    cur_ = index;
    selectionChanged(false);
}

void ListControl::toggleByUser(int index) {
    if (!multiSelect()) {
        selectByUser(index);
        return;
    }
    auto& item = items_[static_cast<size_t>(index)];
    item.selected = !item.selected;
    // The toggled item becomes current even when it has just been switched off.
    cur_ = index;
    selectionChanged(false);
}

}  // namespace ui
