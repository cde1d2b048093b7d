// Paths and the user's folders: the one join helper that stands for the programs' "\" between a
// folder and a name, the
// program folder, and the documents and pictures folders that stand in for the shell's
// special folders.
//
// The folders come from the environment at each call (LUMERET_PROGRAM_FOLDER, XDG_CONFIG_HOME,
// XDG_DOCUMENTS_DIR, XDG_PICTURES_DIR, HOME) and from user-dirs.dirs in the configuration
// folder, the way xdg-user-dir reads it. They carry no trailing "/" (the root apart) and are
// not checked for existence. Nothing throws; an unknown folder is "". Any thread may call in
// (see shell.h about the environment).
#pragma once

#include <string>
#include <string_view>

namespace shell {

// folder + "/" + name with exactly one "/" where they meet ("" + name gives "/" + name). The
// pieces are taken as bytes: a "\" inside a file name stays part of the name (the programs write
// their own separators as "/"). A result under documentsFolder() + "/My Pictures"
// (that exact prefix, then the end or "/") has the prefix replaced by picturesFolder(), so
// "<documents>/My Pictures/Albums" lands in ~/Pictures/Albums.
std::string join(std::string_view folder, std::string_view name);

// The running program's folder: env LUMERET_PROGRAM_FOLDER when set and not empty, else the
// folder of /proc/self/exe. "" when neither is known.
std::string programFolder();

// The user's home: $HOME when set and not empty, else the password database; "" unknown.
std::string homeFolder();

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config ("" without a home).
std::string configFolder();

// XDG documents folder: env XDG_DOCUMENTS_DIR (absolute), else XDG_DOCUMENTS_DIR of
// user-dirs.dirs in configFolder(), else $HOME/Documents.
std::string documentsFolder();

// The same for XDG_PICTURES_DIR, default $HOME/Pictures.
std::string picturesFolder();

// The shell's special folder of that CSIDL number: 5 (the documents folder) gives
// documentsFolder(); every other number "".
std::string specialfolder(int csidl);

} // namespace shell
