/*
 * Turns an album folder and its picture names into text lines and writes them through
 * shell::TextWriter, whose close() result tells the caller whether the whole list is in place.
 */
#include "FileList.h"

#include "shell/shell.h"

namespace lumeret {

std::vector<std::string> fileListLines(const std::string& albumFolder, const std::vector<std::string>& names)
{
    std::vector<std::string> lines;
    lines.reserve(names.size() + 1);
    lines.push_back(albumFolder + "/");
    lines.insert(lines.end(), names.begin(), names.end());
    return lines;
}

bool writeFileList(const std::string& albumFolder, const std::vector<std::string>& names)
{
    shell::TextWriter out(kFileListName);
    for (const std::string& line : fileListLines(albumFolder, names))
        out.printLine(line);
    return out.close();
}

}  // namespace lumeret
