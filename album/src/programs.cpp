#include "programs.h"

#include "PictureWindow.h"
#include "shell/shell.h"

namespace lumeret {

std::string packager() { return shell::programName("packager", "Rundleby"); }
std::string compressor() { return shell::programName("compressor", "Halvex"); }
std::string uploader() { return shell::programName("uploader", "Ostrel"); }
std::string helpProgram() { return shell::programName("help", "Pemrik"); }

bool foundOrSaid(PictureWindow& owner, const std::string& name)
{
    if (!shell::findProgram(name).empty())
        return true;
    owner.msgBox("The program " + name + " can't be found.");
    return false;
}

int startOutside(PictureWindow& owner, const std::string& name, const std::vector<std::string>& args,
                 const std::string& workFolder)
{
    if (!foundOrSaid(owner, name))
        return -1;
    std::string error;
    const int pid = shell::startProgram(name, args, workFolder, &error);
    if (pid <= 0)
        owner.msgBox("The program " + name + " can't be started: " + error);
    return pid > 0 ? pid : -1;
}

void startHelp(PictureWindow& owner)
{
    // A configured path is taken as it is; a bare name lies in the program folder's "help".
    const std::string name = helpProgram();
    const std::string path = name.find('/') != std::string::npos ? name : shell::join(shell::programFolder(), "help/" + name);
    startOutside(owner, path, {}, "/");
}

}  // namespace lumeret
