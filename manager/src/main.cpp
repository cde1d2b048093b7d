// keldman: the dialog manager for Keld table files. One optional argument names a table file.
#include <string>
#include <vector>

#include "CManagerApp.h"
#include "qtui/qt_runtime.h"

int main(int argc, char **argv)
{
    ui::qt::Runtime runtime(argc, argv);
    CManagerApp theApp(runtime.app(), std::vector<std::string>(argv, argv + argc));
    theApp.InitInstance();
    return 0;
}
