// For tests: routes the window model's script failures (a modal left open with no step, a
// prompt with no answer) into GoogleTest failures. Header-only, so the library does not
// depend on GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include "ui/application.h"

namespace ui {

inline void reportFailuresToGTest(Application& app) {
    app.setFailureHook([](const std::string& what) { ADD_FAILURE() << "window model: " << what; });
}

}  // namespace ui
