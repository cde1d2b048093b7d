// The converter's one job: load, resize, turn and save as JPEG, with a status line per step.
#pragma once

#include "KetraCommand.h"

#include <string>

class cVeldora;

namespace ketra {

struct ProcessResult {
    std::string status;        // "status:" and one CR LF-separated line per step
    bool allSucceeded = false; // every step returned true
    std::string firstError;    // the library's error text after the first step that failed
};

// Runs the four steps in order whatever the earlier results; the image is released afterwards.
ProcessResult ProcessImage(cVeldora &library, const KetraCommand &command);

} // namespace ketra
