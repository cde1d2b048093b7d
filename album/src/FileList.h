// The Windows album's file list: "file_list.txt" in the process's working folder, for the
// outside CD packager, which reads it from its own working folder. Line 1 is the album folder
// followed by "/", then one line per picture name of the main window's list, every line ended
// by CR LF.
//
// Use: `writeFileList(albumFolder, names)`, then start the packager in the same folder.
//
// Failures: the file is written through a temporary file and a rename, so a failed write
// leaves the old list (or none) in place; writeFileList then returns false. Nothing throws.
#pragma once

#include <string>
#include <vector>

namespace lumeret {

inline constexpr const char* kFileListName = "file_list.txt";

// The list's lines (without line ends).
std::vector<std::string> fileListLines(const std::string& albumFolder, const std::vector<std::string>& names);
// Writes the list into the working folder; true when the whole file is in place.
bool writeFileList(const std::string& albumFolder, const std::vector<std::string>& names);

}  // namespace lumeret
