// Running a handler of the album program's own windows and panel the way the shared window code
// runs its handlers: the program's end (ProgramEnded, raised by doEvents) and any error that no
// step trapped end the handler there and go no further.
//
// Use: `window.on("Check1", ui::EventKind::Click, guardedHandler([this] { Check1_Click(); }));`
#pragma once

#include "PictureWindow.h"

#include <exception>
#include <functional>

namespace lumeret {

inline void runGuarded(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const ProgramEnded&) {
        // the program is ending: nothing touches the windows again
    } catch (const std::exception&) {
        // an error no step trapped ends the handler
    }
}

inline std::function<void()> guardedHandler(std::function<void()> fn)
{
    return [fn = std::move(fn)] { runGuarded(fn); };
}

}  // namespace lumeret
