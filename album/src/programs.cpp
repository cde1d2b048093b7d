/*
 * Finds outside programs by their configured names and starts them on behalf of a window.
 * startOutside asks foundOrSaid first, so a program that is missing and one that fails to start
 * get different messages. waitWhileWindowRuns takes the pid of a started program and alternates
 * message passes with short waits until it has ended.
 */
#include "programs.h"

#include "PictureWindow.h"
#include "shell/shell.h"

namespace lumeret {

std::string packager() { return shell::programName("packager", "Rundleby"); }
std::string compressor() { return shell::programName("compressor", "Halvex"); }
std::string uploader() { return shell::programName("uploader", "Ostrel"); }
std::string helpProgram() { return shell::programName("help", "Pemrik"); }
std::string terminal() { return shell::programName("terminal", "x-terminal-emulator"); }

bool foundOrSaid(PictureWindow& owner, const std::string& name)
{
    if (!shell::findProgram(name).empty())
        return true;
    owner.msgBox("The program " + name + " can't be found.");
    return false;
}

int startOutside(PictureWindow& owner, const std::string& name, const std::vector<std::string>& args,
                 const std::string& workFolder, const shell::StartOptions& options)
{
    if (!foundOrSaid(owner, name))
        return -1;
    std::string error;
    const int pid = shell::startProgram(name, args, workFolder, options, &error);
    if (pid <= 0)
        owner.msgBox("The program " + name + " can't be started: " + error);
    // A pid of 0 counts as a failure too, so callers need to test for -1 alone.
    return pid > 0 ? pid : -1;
}

int waitWhileWindowRuns(PictureWindow& owner, int pid)
{
    constexpr int kPassMs = 20;  // at most this long between two message passes
    while (shell::isRunning(pid)) {
        owner.doEvents();
        // Without this wait the loop would spin at full load for as long as the program runs.
        shell::waitProgram(pid, kPassMs);
    }
    return shell::exitStatus(pid);
}

void startHelp(PictureWindow& owner)
{
    // A configured path is taken as it is; a bare name lies in the program folder's "help".
    const std::string name = helpProgram();
    const std::string path = name.find('/') != std::string::npos ? name : shell::join(shell::programFolder(), "help/" + name);
    startOutside(owner, path, {}, "/");
}

}  // namespace lumeret
