// The viewer's options panel: its controls, the panel toggles, the folder choice and the CD
// tool's list file. The shrink tool is in ShrinkTool.cpp.
#include "ViewerForm.h"

#include "FileList.h"
#include "artwork.h"
#include "modules.h"
#include "shell/shell.h"

namespace pavolin {

// Builds the hidden panel and its three sections. The constructor calls this before it binds
// handlers, because controls are looked up by the names given here; a renamed button must be
// renamed in the constructor's bind calls too.
void ViewerForm::addOptionsPanel()
{
    using K = ui::ControlKind;
    namespace st = ui::style;
    auto& panel = add<ui::GroupBox>(K::GroupBox, "menuFrame", -1, {3480, 600, 5295, 5895}, "menu", st::Hidden);
    const auto label = [&](const char* name, const ui::Rect& r, const char* text) {
        add<ui::Label>(K::Label, name, -1, r, text, 0, &panel);
    };
    // Returns the new button so that a caller can go on to set a picture on it; an empty tip sets
    // no tooltip.
    const auto button = [&](const char* name, const ui::Rect& r, const char* text, const char* tip) -> ui::Button& {
        auto& b = add<ui::Button>(K::Button, name, -1, r, text, 0, &panel);
        if (*tip)
            b.setTooltip(tip);
        return b;
    };

    // The folder section: the top 2055 twips.
    label("Label2", {120, 240, 3975, 255}, " Lumeret Menu");
    button("Command16", {4320, 180, 375, 315}, "", "close menu").setPicture(lumeret::artwork::quitCross(21, 19));
    button("Command12", {4800, 180, 375, 315}, "X", "");
    label("Label5", {120, 600, 5055, 255}, "1. select folder containing files to view");
    label("Label4", {120, 960, 1215, 255}, "current folder:");
    add<ui::Edit>(K::Edit, "searchpath", -1, {120, 1200, 4575, 315}, "", 0, &panel);
    button("Command15", {4800, 1200, 375, 315}, "...", "");
    button("Command14", {120, 1620, 1095, 315}, "change", "");
    // The folder buttons end at 1620 + 315 = 1935 twips, inside the 2055 that onLoad leaves of the
    // panel when the compressor is not found. Controls moved below that height disappear with the
    // other two sections.
    button("Command11", {1320, 1620, 1095, 315}, "open", "open the current folder for browsing");

    // The shrink section, from 2040 twips.
    label("Label6", {120, 2040, 5055, 255}, "2. shrink files (optional)");
    label("Label1", {120, 2300, 5055, 1215},
          "Shrink will not harm your current files. Compressed files (50%) will be created in a new LumeretShrink "
          "folder. Once Completed, the new images will automatically load into the viewer. Shrinking files also "
          "reduces theirquality, ideal for commercial photographers who don't want to give away their JPG files");
    button("Command10", {120, 3540, 5055, 375}, "shrink files - for distibution or proofing",
           "resample graphics to 50% quality for distribution");

    // The CD section.
    label("Label7", {120, 4020, 5055, 255}, "3 . Add files to make a stand alone viewer for CD or email");
    label("Label3", {120, 4280, 5055, 975},
          "All the files needed to create a standalone CD for windows will be created and added to the current "
          "folder. You may then  write the files to CD for distribution via CD using a cd writing tool.");
    button("Command13", {120, 5340, 5055, 375}, "make standalone  / CD files",
           "resample graphics to 50% quality for distribution");
}

// The new state is taken from the panel itself, so the toggle stays right after another handler
// has hidden the panel.
void ViewerForm::Command9_Click() { menuFrame->setVisible(!menuFrame->visible()); }

void ViewerForm::Command12_Click() { menuFrame->setVisible(false); }

void ViewerForm::criticalBox(const std::string& text)
{
    app().prompts().messageBox(this, text, "Lumeret", ui::Buttons::OK, ui::Icon::Error);
}

// An empty answer from the folder dialog means no choice was made, and the current folder and list
// stay as they are.
void ViewerForm::change()
{
    const std::string chosen = lumeret::browsefolder(*this, "Select A Directory", searchpath->text());
    if (chosen.empty())
        return;
    // Stored before showFolder runs, because listfiles reads the folder to list from this control.
    searchpath->setText(chosen);
    showFolder();
}

void ViewerForm::Command13_Click()
{
    // The list file lies in the current folder, where the packager looks for it.
    std::vector<std::string> names;
    // The names are copied in list order, which is sorted because List1 is created with the Sorted
    // style.
    for (int i = 0; i < List1->count(); ++i)
        names.push_back(List1->getText(i));
    int leftOut = 0;
    if (!lumeret::writeFileList(searchpath->text(), names, leftOut)) {
        // The packager would read an old list or none: it is not started.
        criticalBox("Error : Couldn't write file_list.txt !");
    } else {
        // A negative result means the program did not start. The handler does not wait for the
        // packager to end, so a successful start says nothing of how its work turns out.
        if (shell::startProgram(packagerName(), {}, "") < 0)
            criticalBox("Error : Couldn't start " + packagerName() + " !");
        // Shown whether or not the packager started, since the list file has been written by now
        // and lacks these names.
        if (leftOut > 0)
            msgBox(lumeret::leftOutMessage(leftOut));
    }
    // Reached on success and after either error box, so the panel closes in all these cases.
    menuFrame->setVisible(false);
}

}  // namespace pavolin
