/*
 * Holds a window's listed buttons and menu commands disabled for the lifetime of a LongJob. The
 * constructor records each state before disabling, and the destructor puts the states back, also
 * when an exception ends the job. The window must outlive the object, and nested jobs must end in
 * reverse order, because an inner one records the disabled states.
 */
#include "LongJob.h"

#include "resource.h"

namespace keldman {

namespace {

const int kButtons[] = {IDC_FIRST, IDC_PREV, IDC_NEXT, IDC_LAST, IDC_ADD, IDC_UPDATE, IDC_DELETE, IDC_SEEK, IDC_LIST, IDC_INDEX};
const int kCommands[] = {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_CLOSE, ID_FILE_COMPACT, ID_TOOL_QUERY, ID_TOOL_IMPORT,
                         ID_TOOL_EXPORT, ID_TOOL_DBPROPERTIES, ID_TOOL_LISTALL};

} // namespace

LongJob::LongJob(ui::Window &window, const std::string &activity) : m_window(window), m_caption(window.caption())
{
    for (int id : kButtons)
        if (ui::Control *c = m_window.find(id)) {
            m_buttons.emplace_back(id, c->enabled());
            c->setEnabled(false);
        }
    for (int id : kCommands)
        if (const ui::MenuItem *item = m_window.menu().find(id)) {
            m_commands.emplace_back(id, item->enabled);
            m_window.menu().enable(id, false);
        }
    m_window.menuChanged();
    if (!activity.empty()) {
        m_window.setCaption(m_caption + activity);
        m_captionChanged = true;
    }
}

LongJob::~LongJob()
{
    // Without an activity text the caption is left alone, so a change made during the job
    // survives.
    if (m_captionChanged)
        m_window.setCaption(m_caption);
    for (const auto &[id, enabled] : m_buttons)
        if (ui::Control *c = m_window.find(id))
            c->setEnabled(enabled);
    for (const auto &[id, enabled] : m_commands)
        m_window.menu().enable(id, enabled);
    m_window.menuChanged();
}

} // namespace keldman
