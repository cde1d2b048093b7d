// The Windows album's file list: "file_list.txt" in the process's working folder, for the
// outside CD packager, which reads it from its own working folder. Line 1 names the folder of
// the pictures, then one line per picture name of the main window's list, every line ended by
// CR LF. The album program and the viewer's CD tool both write it (the album's folder line ends
// in "/", the viewer's does not).
//
// Use: `int leftOut = 0; if (writeFileList(folderLine, names, leftOut)) start the packager;`
// then, when leftOut > 0, tell the user leftOutMessage(leftOut).
//
// Failures: a name holding a line feed or carriage return cannot be one line of the list: it is
// left out and counted. A folder line holding one cannot be written at all, and the list is not
// written. The file is written through a temporary file and a rename, so a failed write leaves
// the old list (or none) in place; writeFileList then returns false. Nothing throws.
//
// Thread contract: the functions keep no state; writeFileList writes into the process's working
// folder, so two calls at once write the same file (the programs call it from their window).
#pragma once

#include <string>
#include <vector>

namespace lumeret {

inline constexpr const char* kFileListName = "file_list.txt";

// The list's lines (without line ends): folderLine, then every name that can be one line;
// leftOut receives the number of names left out.
std::vector<std::string> fileListLines(const std::string& folderLine, const std::vector<std::string>& names,
                                       int& leftOut);
// Writes the list into the working folder; true when the whole file is in place. leftOut
// receives the number of names left out (0 when nothing was written).
bool writeFileList(const std::string& folderLine, const std::vector<std::string>& names, int& leftOut);
// What the user is told when names were left out of the list.
std::string leftOutMessage(int leftOut);

}  // namespace lumeret
