// Ketra's window module: the window (Form1) and the window toolkit, built as a library of their
// own (ketra-window.so beside the program's libraries) that the program opens only when it shows
// its window, so that a conversion from a command text never loads the toolkit.
//
// Use: open kWindowModuleFile with dlopen, look up kShowWindowEntry and call it as ShowWindowFn.
// The entry runs on the calling (main) thread until the window is closed and returns the
// program's exit status; it is called at most once per process. A module that cannot be opened,
// or has no entry, is the caller's to report (Ketra prints why and ends with status 1).
#pragma once

namespace ketra {

// argc/argv: the program's own, for the toolkit. homeFolder: where the window's test buttons read
// test2.jpg and write out3.jpg.
using ShowWindowFn = int (*)(int argc, char **argv, const char *homeFolder);

inline constexpr const char *kWindowModuleFile = "ketra-window.so";
inline constexpr const char *kShowWindowEntry = "ketra_show_window";

} // namespace ketra
