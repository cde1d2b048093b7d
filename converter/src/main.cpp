// Ketra: converts one picture as its command text says, e.g.
//   Ketra 'photo.jpg*small.jpg*800*600*90'
// loads photo.jpg, stretches it to 800 x 600, turns it a quarter anticlockwise and writes it
// as a JPEG. Exit status: 0 when every step succeeded; 1 when a step failed (the status text goes
// to standard error); 2 for a command text that cannot be processed (nothing is written).
// Without a command text it shows its window (Form1), whose test buttons work on test2.jpg and
// out3.jpg in the user's home folder.
#include "Form1.h"
#include "KetraCommand.h"
#include "ProcessImage.h"
#include "cVeldora.h"

#include "qtui/qt_runtime.h"

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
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

int showWindow(int argc, char **argv)
{
    ui::qt::Runtime runtime(argc, argv);
    ketra::Form1 form(runtime.app(), homeFolder());
    form.load();
    form.show();
    return runtime.app().run(form);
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

    cVeldora library;
    const ketra::ProcessResult result = ketra::ProcessImage(library, *command);
    if (result.allSucceeded)
        return 0;
    std::fprintf(stderr, "%s\n", result.status.c_str());
    if (!result.firstError.empty())
        std::fprintf(stderr, "%s\n", result.firstError.c_str());
    return 1;
}
