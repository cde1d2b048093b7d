/*
 * Builds and edits a tree of menu items in which a popup holds its own list. Enabling and checking
 * look a command up by id at any depth and return false for an unknown id, while removal takes a
 * position in the top-level list.
 */
#include "ui/menu.h"

namespace ui {

Menu Menu::standardSystemMenu() {
    return Menu({MenuItem::command(SC_RESTORE, "&Restore"), MenuItem::command(SC_MOVE, "&Move"),
                 MenuItem::command(SC_SIZE, "&Size"), MenuItem::command(SC_MINIMIZE, "Mi&nimize"),
                 MenuItem::command(SC_MAXIMIZE, "Ma&ximize"), MenuItem::line(), MenuItem::command(SC_CLOSE, "&Close")});
}

bool Menu::removeAt(int pos) {
    if (pos < 0 || pos >= count()) return false;
    items_.erase(items_.begin() + pos);
    return true;
}

namespace {
MenuItem* findIn(std::vector<MenuItem>& items, int id) {
    for (auto& item : items) {
        // A popup's or separator's own id does not count as a match; the first hit in depth-first
        // order wins.
        if (!item.separator && !item.isPopup() && item.id == id) return &item;
        if (MenuItem* found = findIn(item.items, id)) return found;
    }
    return nullptr;
}
}  // namespace

MenuItem* Menu::find(int id) { return findIn(items_, id); }
// The cast only lets both overloads share one search; the result is const again.
const MenuItem* Menu::find(int id) const { return findIn(const_cast<std::vector<MenuItem>&>(items_), id); }

bool Menu::enable(int id, bool on) {
    MenuItem* item = find(id);
    if (!item) return false;
    item->enabled = on;
    return true;
}

bool Menu::check(int id, bool on) {
    MenuItem* item = find(id);
    if (!item) return false;
    item->checked = on;
    return true;
}

}  // namespace ui
