// Starting outside programs and opening documents, folders and web addresses.
//
// A program starts with posix_spawn and an argument array, never through a shell, so no
// argument is ever split, expanded or run as a command. It inherits the environment and the
// standard streams (StartOptions may add to the one and redirect the others); its working
// folder is set; open descriptors other than 0, 1 and 2 are closed in it; its signal
// mask and handlers start from the defaults. Nothing waits for it: a thread per child collects
// it when it ends (no zombies), and records how it ended for isRunning, exitStatus and
// waitProgram. The functions may be called from any thread. Nothing throws.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace shell {

// Where name would be started from: a name with "/" is a path and is taken as it is; else
// programFolder()/name, else the first folder of PATH (default /usr/local/bin:/usr/bin:/bin)
// holding it. Only executable regular files count. "" when not found.
std::string findProgram(const std::string& name);

// What a start may add to the plain one.
struct StartOptions {
    // Set (or replaced) in the child's environment only: ours stays as it is, so a secret given
    // here reaches no other program and no command line.
    std::vector<std::pair<std::string, std::string>> environment;
    // The child reads /dev/null instead of our standard input.
    bool noInput = false;
    // The child's standard error goes to a pipe of ours, for lastErrorLine. What the child's own
    // children write there after it ended is read and dropped.
    bool keepErrors = false;
};

// Starts findProgram(name) with argv {that path, args...} in workFolder ("" keeps ours).
// Returns the child's pid (> 0), or -1 with the reason in *error when the program is not
// found or cannot start there (a missing working folder, not executable).
int startProgram(const std::string& name, const std::vector<std::string>& args,
                 const std::string& workFolder, std::string* error = nullptr);
int startProgram(const std::string& name, const std::vector<std::string>& args, const std::string& workFolder,
                 const StartOptions& options, std::string* error = nullptr);

// The last line that is not blank of what a child started with keepErrors wrote to its
// standard error by the time it ended (lines end at LF or CR; only its last 4 KiB count).
// "" while it runs, when it wrote nothing, and for other pids.
std::string lastErrorLine(int pid);

// A child started here that has not ended yet. false for pids not started here.
bool isRunning(int pid);

// How the child ended: its exit code, or 128 + the signal that ended it. -1 while it runs,
// for pids not started here, and when the system collected it elsewhere (SIGCHLD ignored).
int exitStatus(int pid);

// Waits until the child has ended or timeoutMs passed (a negative timeout waits as long as
// it takes). true when it has ended; false on timeout or for a pid not started here.
bool waitProgram(int pid, int timeoutMs);

// Asks the desktop to open target (a file, a folder or a web address with its default
// program): starts the opener, env LUMERET_OPENER when set and not empty, else "xdg-open"
// (found as findProgram does), with target as its one argument, in workFolder. A target
// starting with "-" is passed as "./" + target, which names the same entry of workFolder and
// cannot be taken for an option. true when the opener started (what it then does is its own
// business); false for an empty target or an opener that cannot start.
bool shellopen(const std::string& target, const std::string& workFolder = "/");

// The configured name of an outside program: the setting "Lumeret" / "programs" / setting
// when stored and not empty, else fallback.
std::string programName(const std::string& setting, const std::string& fallback);

} // namespace shell
