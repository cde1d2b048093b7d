// Ketra: converts one picture as its command text says, e.g.
//   Ketra 'photo.jpg*small.jpg*800*600*90'
// loads photo.jpg, stretches it to 800 x 600, turns it a quarter anticlockwise and writes it
// as a JPEG. Exit status: 0 when every step succeeded; 1 when a step failed (the status text goes
// to standard error); 2 for a command text that cannot be processed (nothing is written).
// Without a command text it shows its window (Form1), whose test buttons work on test2.jpg and
// out3.jpg in the user's home folder. The window and its toolkit live in the window module
// (WindowModule.h), opened only then: a conversion loads the image library alone.
#include "KetraCommand.h"
#include "PictureHeap.h"
#include "ProcessImage.h"
#include "WindowModule.h"
#include "cVeldora.h"

#include <dlfcn.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char *kUsage = "usage: Ketra INPUT*OUTPUT*WIDTH*HEIGHT*ANGLE";

int usage(const std::string &problem)
{
    if (problem.empty())
        std::fprintf(stderr, "%s\n", kUsage);
    else
        std::fprintf(stderr, "%s (%s)\n", kUsage, problem.c_str());
    return 2;
}

std::string homeFolder()
{
    if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    if (const passwd *entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return ".";
}

// The folder of the running program file, with its final "/"; empty when it cannot be read.
std::string programFolder()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    const std::string file(path, static_cast<std::size_t>(length));
    return file.substr(0, file.rfind('/') + 1);
}

// Opens the window module, from the libraries folder beside the program's folder or from the
// program's folder itself, and runs the window. Exit status 1 when the module cannot be used.
int showWindow(int argc, char **argv)
{
    const std::string folder = programFolder();
    std::string problem = "the program's folder is unknown";
    void *module = nullptr;
    for (const char *place : {"../lib/", ""}) {
        if (folder.empty())
            break;
        const std::string file = folder + place + ketra::kWindowModuleFile;
        module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module)
            break;
        const char *reason = dlerror();
        problem = reason ? reason : file + " could not be opened";
    }
    auto show = module ? reinterpret_cast<ketra::ShowWindowFn>(dlsym(module, ketra::kShowWindowEntry)) : nullptr;
    if (!show) {
        if (module)
            problem = std::string("the window module has no ") + ketra::kShowWindowEntry;
        std::fprintf(stderr, "Ketra: the window cannot be shown (%s)\n", problem.c_str());
        return 1;
    }
    // The module stays loaded until the process ends: the toolkit's exit handlers live in it.
    return show(argc, argv, homeFolder().c_str());
}

} // namespace

int main(int argc, char **argv)
{
    const std::string commandText = ketra::joinArguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (commandText.empty())
        return showWindow(argc, argv);
    std::string problem;
    const auto command = ketra::parseCommandText(commandText, problem);
    if (!command)
        return usage(problem);

    ketra::preparePictureHeap();
    cVeldora library;
    const ketra::ProcessResult result = ketra::ProcessImage(library, *command);
    if (result.allSucceeded)
        return 0;
    std::fprintf(stderr, "%s\n", result.status.c_str());
    if (!result.firstError.empty())
        std::fprintf(stderr, "%s\n", result.firstError.c_str());
    return 1;
}
