#pragma once
// While a long job of the main dialog runs (import, export, a record list or a query fill),
// the commands that would change the open table or start another long job are disabled and
// the caption shows the activity; both come back when the job ends, however it ends.

#include <string>
#include <utility>
#include <vector>

#include "ui/ui.h"

namespace keldman {

class LongJob {
public:
    // `activity` is appended to the caption (" [ is importing....]"); empty leaves it alone.
    LongJob(ui::Window &window, const std::string &activity);
    ~LongJob();
    LongJob(const LongJob &) = delete;
    LongJob &operator=(const LongJob &) = delete;

private:
    ui::Window &m_window;
    std::string m_caption;
    bool m_captionChanged = false;
    std::vector<std::pair<int, bool>> m_buttons;   // id, enabled before
    std::vector<std::pair<int, bool>> m_commands;  // menu id, enabled before
};

} // namespace keldman
