// Menus: a window's menu bar with its pull-down menus, and the system menu.
#pragma once

#include <vector>

#include "ui/types.h"

namespace ui {

struct MenuItem {
    int id = 0;  // command sent when chosen; 0 for separators and pull-downs
    Text text;
    bool separator = false;
    bool enabled = true;
    bool checked = false;
    std::vector<MenuItem> items;  // a pull-down's items

    static MenuItem command(int id, Text text) { return MenuItem{id, std::move(text), false, true, false, {}}; }
    static MenuItem line() { return MenuItem{0, {}, true, true, false, {}}; }
    static MenuItem popup(Text text, std::vector<MenuItem> items) {
        return MenuItem{0, std::move(text), false, true, false, std::move(items)};
    }
    bool isPopup() const { return !items.empty(); }
};

class Menu {
public:
    Menu() = default;
    explicit Menu(std::vector<MenuItem> items) : items_(std::move(items)) {}

    // The standard system menu of a dialog: Restore, Move, Size, Minimize, Maximize, a
    // separator and Close.
    static Menu standardSystemMenu();

    const std::vector<MenuItem>& items() const { return items_; }
    int count() const { return static_cast<int>(items_.size()); }
    bool empty() const { return items_.empty(); }
    // Removes the top-level item at position pos; false for a bad position.
    bool removeAt(int pos);
    // The item with this command id at any depth, or null.
    MenuItem* find(int id);
    const MenuItem* find(int id) const;
    bool enable(int id, bool on);
    bool check(int id, bool on);

private:
    std::vector<MenuItem> items_;
};

}  // namespace ui
