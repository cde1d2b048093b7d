// The outside programs the album program starts but does not include: the CD packager, the
// JPEG compressor, the uploader (run by the web album's upload script), the help program and
// the terminal emulator the upload script runs in. Each is found under a configurable name
// (settings "Lumeret" / "programs" / <key>), first in the program folder, then on PATH, and
// started with an argument array (never a shell).
//
// Use: `startOutside(form, packager(), {}, "")` starts the packager in our working folder;
// when it cannot be found or started the user is told, naming the program. A step that needs
// a program's end calls waitWhileWindowRuns(form, pid).
//
// Failures: startOutside shows a message box and gives -1; nothing throws but ProgramEnded
// (from the window's message passes). Nothing waits for a started program unless asked.
// User-interface thread only (it may show a message box).
#pragma once

#include "shell/programs.h"

#include <string>
#include <vector>

namespace lumeret {

class PictureWindow;

// The configured names (defaults "Rundleby", "Halvex", "Ostrel", "Pemrik" and the desktop's
// "x-terminal-emulator", which takes "-e program args..." as Debian's terminals do).
std::string packager();
std::string compressor();
std::string uploader();
std::string helpProgram();
std::string terminal();

// Whether `name` can be found; when it cannot, tells the user so, naming it.
bool foundOrSaid(PictureWindow& owner, const std::string& name);

// Starts `name` with `args` in `workFolder` ("" keeps ours). Returns the pid, or -1 after
// telling the user that the program cannot be found (or cannot be started, with the reason).
int startOutside(PictureWindow& owner, const std::string& name, const std::vector<std::string>& args,
                 const std::string& workFolder, const shell::StartOptions& options = {});

// Waits until a program started here has ended while the window goes on processing its
// messages, so the window stays live; gives its exit status. When this program is ended
// meanwhile (the window closed), ProgramEnded comes through and the started program is left to
// run on.
int waitWhileWindowRuns(PictureWindow& owner, int pid);

// The help button: starts the help program of the program folder's "help" folder with "/" as
// its working folder.
void startHelp(PictureWindow& owner);

}  // namespace lumeret
