// Pavolin, the picture viewer: shows the pictures of its own folder (or of its "images"
// subfolder) one by one at 800 x 600 with a row of thumbnails, steps through them and runs a
// slideshow. Needs a display (or QT_QPA_PLATFORM=offscreen).
#include "Memory.h"
#include "ViewerForm.h"

#include "qtui/qt_runtime.h"

int main(int argc, char** argv)
{
    lumeret::keepFreedMemory();
    ui::qt::Runtime runtime(argc, argv);
    pavolin::ViewerForm form(runtime.app());
    form.load();
    return runtime.app().run(form);
}
