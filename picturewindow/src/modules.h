// The small modules the album program and the viewer share: the folder walk of the picture
// lists (`listfolder`, `trimnull`), the folder chooser (`browsefolder`), the key test of the
// key poll (`keydown`) and the two shell calls (`shellopen`, `specialfolder`).
//
// Use: `listfolder(folder, "*.jpg", counter, list)` adds the matching names of one folder to a
// list box; `keydown(16)` asks whether Shift is down (or was pressed since the last query) once
// `watchKeys(app)` has connected the program's windows to the key state.
//
// Failures: none of these throws. A folder that cannot be read lists nothing; a cancelled
// chooser gives ""; an opener or program that cannot be started changes nothing (shellopen
// returns false). All run on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

namespace ui {
class Application;
class ListControl;
class Window;
}  // namespace ui

namespace lumeret {

// Adds every entry of `folder` whose name matches `pattern` (case-insensitive, whole name) to
// `list`, in the order the file system returns them, and counts each in `counter`. "." and ".."
// are skipped; folders named like pictures are listed like files.
void listfolder(const std::string& folder, const std::string& pattern, long& counter, ui::ListControl& list);

// Cuts `text` at its first NUL character and returns the result.
std::string trimnull(std::string& text);

// The folder chooser: the chosen folder's full path, or "" when the user cancels.
std::string browsefolder(ui::Window& owner, const std::string& title, const std::string& start);

// Connects every key press and release of the program's windows to the key state.
void watchKeys(ui::Application& app);
// True while the key with this virtual-key code is held, and once more after a press and
// release since the previous query of that key.
bool keydown(std::int32_t vk);

// Hands the target (a folder, a document, a program or a web address) to the desktop's opener,
// with "/" as its working folder. Returns whether the opener could be started.
bool shellopen(const std::string& target);
// The path of a special folder: 5 is the user's documents folder; other numbers give "".
std::string specialfolder(int csidl);

}  // namespace lumeret
