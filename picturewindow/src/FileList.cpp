/*
 * Builds the text lines of the picture list, writes them to a file and words the message about
 * names that could not be listed.
 */
#include "FileList.h"

#include "shell/shell.h"

namespace lumeret {

namespace {

// Whether text can stand on one line of the list (it holds no CR or LF).
bool oneListLine(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

}  // namespace

std::vector<std::string> fileListLines(const std::string& folderLine, const std::vector<std::string>& names,
                                       int& leftOut)
{
    std::vector<std::string> lines;
    lines.reserve(names.size() + 1);
    lines.push_back(folderLine);
    leftOut = 0;
    for (const std::string& name : names) {
        if (oneListLine(name))
            lines.push_back(name);
        else
            ++leftOut;
    }
    return lines;
}

bool writeFileList(const std::string& folderLine, const std::vector<std::string>& names, int& leftOut)
{
    leftOut = 0;
    // Tested before the writer exists, so a refused folder line leaves an existing list untouched.
    if (!oneListLine(folderLine))
        return false;
    // Counted apart from leftOut, which is set only after close() succeeds; a failed write
    // therefore reports 0 names, not those skipped.
    int skipped = 0;
    shell::TextWriter out(kFileListName);
    for (const std::string& line : fileListLines(folderLine, names, skipped))
        out.printLine(line);
    if (!out.close())
        return false;
    leftOut = skipped;
    return true;
}

std::string leftOutMessage(int leftOut)
{
    if (leftOut == 1)
        return std::string("1 picture was left out of ") + kFileListName + ": its name holds a line break.";
    return std::to_string(leftOut) + " pictures were left out of " + kFileListName + ": their names hold a line break.";
}

}  // namespace lumeret
