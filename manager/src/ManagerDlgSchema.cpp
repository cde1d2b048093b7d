// The main dialog's commands that lead to the schema editor and to compaction: New, DB
// Properties and Compact.
#include <filesystem>
#include <system_error>

#include "CDbPropertiesDlg.h"
#include "CManagerDlg.h"
#include "resource.h"

namespace {

const char kTableFilter[] = "Keld Files(*.tvx)|*.tvx|All Files(*.*)|*.*||";
const char kCloseForNew[] = "Current DB will be closed when you create a new one!";
const char kCompactSource[] = "Select a Keld file to compact";
const char kCompactTarget[] = "Select a Keld file to compact to";
const char kCompactSame[] = "Can't compact a DB into itself!";
const char kCompactReplace[] = "This file exist,if compact to it,all its data will be lost! continue?";
const char kCompactFailed[] = "Compact DB failed!";

ui::FileDialogSpec TableFileSpec(const char *defaultExt)
{
    ui::FileDialogSpec spec;
    spec.filter = kTableFilter;
    spec.defaultExt = defaultExt;
    spec.flags = ui::ofn::HideReadOnly | ui::ofn::OverwritePrompt;
    return spec;
}

bool Exists(const std::string &path)
{
    std::error_code ec;
    // The error_code overload doesn't throw; a path that can't be examined counts as not existing.
    return std::filesystem::exists(std::filesystem::path(path), ec);
}

// Whether two paths name one file: the same text, or the same existing file.
bool SameFile(const std::string &a, const std::string &b)
{
    if (a == b)
        return true;
    std::error_code ec;
    // Catches two spellings of one file, such as a relative and an absolute path. A target that
    // doesn't exist yet gives false or an error, and both count as different files.
    const bool same = std::filesystem::equivalent(std::filesystem::path(a), std::filesystem::path(b), ec);
    return !ec && same;
}

} // namespace

void CManagerDlg::OnFileNew()
{
    const ui::FileDialogResult chosen = app().prompts().fileDialog(this, TableFileSpec(".tvx"));
    if (!chosen.ok)
        return;
    // Only a table whose path text equals the chosen one is closed, so that its file is released
    // before the schema editor gets the path. Any other open table stays open.
    if (chosen.path == m_strPath.str()) {
        app().prompts().messageBox(this, kCloseForNew, "", ui::Buttons::OK, ui::Icon::None);
        OnFileClose();
    }
    CDbPropertiesDlg dlg(app());
    dlg.m_strPath = chosen.path;
    dlg.doModal();
}

// This command isn't in kTableCommands, so it can run with no table open; the editor then receives
// an empty path.
void CManagerDlg::OnToolDbProperties()
{
    CDbPropertiesDlg dlg(app());
    dlg.m_strPath = m_strPath;
    dlg.doModal();
}

// Works on two files chosen here and doesn't use the open table or change the display. Cancelling
// either file dialog ends the command before anything is written.
void CManagerDlg::OnFileCompact()
{
    ui::FileDialogSpec spec = TableFileSpec("");
    spec.title = kCompactSource;
    const ui::FileDialogResult source = app().prompts().fileDialog(this, spec);
    if (!source.ok)
        return;
    // The second run proposes "new_" and the source's file name, in the source's folder.
    const std::filesystem::path chosen(source.path);
    spec.title = kCompactTarget;
    // For a source items.tvx the proposed name is new_items.tvx.
    spec.fileName = "new_" + chosen.filename().string();
    spec.initialDir = chosen.parent_path().string();
    const ui::FileDialogResult target = app().prompts().fileDialog(this, spec);
    if (!target.ok)
        return;
    auto message = [this](const char *text, ui::Buttons buttons, ui::Icon icon) {
        return app().prompts().messageBox(this, text, "", buttons, icon);
    };
    // Tested before the replace question, because the source itself exists and would otherwise be
    // offered for overwriting.
    if (SameFile(source.path, target.path)) {
        message(kCompactSame, ui::Buttons::OK, ui::Icon::None);
        return;
    }
    // A new target skips the question; for an existing one, any answer but Yes leaves the file
    // untouched.
    if (Exists(target.path) && message(kCompactReplace, ui::Buttons::YesNo, ui::Icon::Question) != ui::IDYES)
        return;
    if (!CompactDB(source.path.c_str(), target.path.c_str()))
        message(kCompactFailed, ui::Buttons::OK, ui::Icon::None);
}
