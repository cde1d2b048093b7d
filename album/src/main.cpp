// Morvane, the album program: browses the pictures of a folder as thumbnail pages and a large
// view with a slideshow, turns pictures, and makes albums of chosen pictures. It opens on the
// folder it showed last (kept in its settings file) and needs a display (or
// QT_QPA_PLATFORM=offscreen).
#include "Form1.h"
#include "Memory.h"

#include "qtui/qt_runtime.h"

int main(int argc, char** argv)
{
    lumeret::keepFreedMemory();
    ui::qt::Runtime runtime(argc, argv);
    lumeret::Form1 form(runtime.app());
    form.load();
    return runtime.app().run(form);
}
