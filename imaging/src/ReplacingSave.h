// Writing a file so that the old one survives a failed write: the new content goes to a
// temporary file in the same folder, which then replaces the target in one rename.
#pragma once

#include <functional>
#include <string>

namespace veldora {

enum class SaveStep { TemporaryFile, Write, Replace };

struct SaveOutcome {
    bool ok = false;
    SaveStep failedStep = SaveStep::Write;
    std::string detail; // the system's reason for a failed temporary file or rename
};

// Runs `write` on a temporary path beside `target`, then renames it over `target`. The temporary
// file is removed on every failure. A new file gets the usual permissions; a replaced one keeps its own.
SaveOutcome saveReplacing(const std::string &target, const std::function<bool(const std::string &)> &write);

} // namespace veldora
