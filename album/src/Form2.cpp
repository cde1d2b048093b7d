/*
 * Builds a fixed help window and runs two tools against the main window, whose list and folder box
 * are looked up by control name on each call. Only the reference main_ is held, so that window
 * must outlive this one. The shrink tool asks its question, then looks for the compressor, and
 * only then walks the list; it returns 0 if either of the first two steps fails.
 */
#include "Form2.h"

#include "PictureWindow.h"
#include "modules.h"
#include "programs.h"
#include "shell/shell.h"

#include <cctype>

namespace lumeret {

const char* Form2::helpText()
{
    return "* Step 1: locate image folder\r\n"
           "-----------------------------\r\n"
           "Choose the folder that holds your pictures with the folder list on the left, or with the "
           "\"My Pictures\" and \"Albums\" buttons.\r\n"
           "\r\n"
           "* Step 2: select the images you want to keep\r\n"
           "--------------------------------------------\r\n"
           "Tick the box of each thumbnail you want in the album, or use \"select all\".\r\n"
           "\r\n"
           "* Step 3: copy files to your album directory with resize if necessary\r\n"
           "---------------------------------------------------------------------\r\n"
           "\r\n"
           "Step4: ";
}

Form2::Form2(ui::Application& app, PictureWindow& main) : ui::Form(app, "Menu / Help", ui::Size{6000, 4500}), main_(main)
{
    setWindowName("Form2");
    Text1 = &add<ui::Edit>(ui::ControlKind::Edit, "Text1", -1, {120, 120, 5760, 4260}, helpText(), ui::style::Multiline);
}

int Form2::shrinkjpgs()
{
    if (main_.msgBox("Compress your graphic (jpg) files and overwrite them with 50% size?", ui::Buttons::YesNo) != ui::IDYES)
        return 0;
    const std::string program = compressor();
    if (!foundOrSaid(main_, program))
        return 0;
    const auto& List1 = main_.get<ui::ListBox>("List1");
    const auto& searchpath = main_.get<ui::Edit>("searchpath");
    int started = 0;
    // The count, the entry and the folder text are read afresh on each pass, because doEvents
    // below can run handlers that change them; keep no copy across it.
    for (int i = 0; i < List1.count(); ++i) {
        // The ending is tested in lower case; the file keeps its own name (names are
        // case-sensitive here).
        const std::string name = List1.getText(i);
        if (!name.empty() && std::tolower(static_cast<unsigned char>(name.back())) == 'g') {
            const std::string path = shell::join(searchpath.text(), name);
            // Only a positive result counts as started; after any other result the loop simply
            // goes on to the next name.
            if (startOutside(main_, program, {path + "*" + path}, "") > 0)
                ++started;
        }
        main_.doEvents();
    }
    return started;
}

void Form2::openexplorer() { shellopen(main_.get<ui::Edit>("searchpath").text()); }

}  // namespace lumeret
