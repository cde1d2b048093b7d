// The shell and runtime services of the picture programs, on Linux: one include for all of
// them. Nothing here uses a toolkit; link keld::shell.
//
// ---- How the programs use it ---------------------------------------------------------------
//
//   #include "shell/shell.h"
//
//   std::string path = shell::GetSetting("Lumeret", "sourcedir", "path");   // "" when not stored
//   shell::SaveSetting("Lumeret", "sourcedir", "path", path);
//
//   std::string images = shell::join(shell::programFolder(), "images");
//   shell::FileSearch search(images, "*.jpg");                     // "." and ".." never come
//   for (std::string name; search.next(name);) list.addItem(name);
//
//   std::string albums = shell::join(shell::specialfolder(5), "\\My Pictures\\Albums");
//                                                                  // -> ~/Pictures/Albums
//   std::string drive = shell::probeDrive();                       // mount point with Lumeret.exe
//
//   shell::TextWriter out(shell::join(folder, "file_list.txt"));
//   out.printLine(folder + "/");                                   // written with CR LF
//   if (!out.close()) ...                                          // nothing under the name yet
//
//   std::string why;
//   int pid = shell::startProgram(shell::programName("packager", "Rundleby"), {}, folder, &why);
//   if (pid < 0) showMessage(why);                                 // never waited for
//   shell::shellopen(folder);                                      // xdg-open, one argument
//
//   app.setKeyObserver(shell::noteKey);                           // the ui feeds the key state
//   if (shell::keyQuery(16) && shell::keyQuery(9)) ...             // Shift and Tab
//
// ---- Failures and threads ------------------------------------------------------------------
// Nothing throws (std::bad_alloc aside): a failure is a false, an empty text, -1 or a search
// that finds nothing, as each function says. Every function may be called from any thread;
// the settings writes of one process are serialised, the key state is guarded, and the
// program table is shared. The environment is read at each call (tests change it), so do not
// change the environment while other threads call in.
#pragma once

#include "shell/drives.h"
#include "shell/files.h"
#include "shell/keys.h"
#include "shell/paths.h"
#include "shell/programs.h"
#include "shell/settings.h"
