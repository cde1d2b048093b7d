/*
 * Thin helpers between the windows and the shell and ui layers: folder listing, folder choice, key
 * state and opening targets. watchKeys() feeds the key state that keydown() queries, so it has to
 * be called first.
 */
#include "modules.h"

#include "shell/shell.h"
#include "ui/ui.h"

namespace lumeret {

// Neither `counter` nor `list` is reset, so calls with several patterns add up.
void listfolder(const std::string& folder, const std::string& pattern, long& counter, ui::ListControl& list)
{
    // An empty folder text names the root, as a search for "\" followed by the pattern does.
    shell::FileSearch search(folder.empty() ? std::string("/") : folder, pattern);
    std::string name;
    while (search.next(name)) {
        trimnull(name);
        if (name == "." || name == "..")
            continue;
        ++counter;
        list.addString(name);
    }
}

// Changes the argument itself as well as returning a copy, which is why browsefolder() trims a
// local string.
std::string trimnull(std::string& text)
{
    const auto nul = text.find('\0');
    if (nul != std::string::npos)
        text.erase(nul);
    return text;
}

std::string browsefolder(ui::Window& owner, const std::string& title, const std::string& start)
{
    const std::optional<std::string> chosen = owner.app().prompts().chooseFolder(&owner, title, start);
    if (!chosen)
        return {};
    std::string path = *chosen;
    return trimnull(path);
}

void watchKeys(ui::Application& app)
{
    app.setKeyObserver([](int vk, bool down) { shell::noteKey(vk, down); });
}

bool keydown(std::int32_t vk) { return shell::keyQuery(vk); }

bool shellopen(const std::string& target) { return shell::shellopen(target, "/"); }

std::string specialfolder(int csidl) { return shell::specialfolder(csidl); }

}  // namespace lumeret
