// The window module's entry point (see WindowModule.h): the toolkit's runtime, Form1 and the
// event loop.
#include "WindowModule.h"

#include "Form1.h"

#include "qtui/qt_runtime.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) int ketra_show_window(int argc, char **argv,
                                                                        const char *homeFolder)
{
    static_assert(std::is_same_v<decltype(&ketra_show_window), ketra::ShowWindowFn>);
    ui::qt::Runtime runtime(argc, argv);
    ketra::Form1 form(runtime.app(), homeFolder != nullptr ? homeFolder : ".");
    form.load();
    form.show();
    return runtime.app().run(form);
}
