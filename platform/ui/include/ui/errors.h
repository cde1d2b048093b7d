// The forms runtime's trappable errors: a property or method of a control that fails the way the
// program's error handling expects (a folder that is not there, a drive that is not available)
// throws a RuntimeError carrying the runtime's error number and text.
//
//   try { dir.setPath(folder); } catch (const ui::RuntimeError& e) { if (e.number == 76) ... }
//
// Thrown only from the calls whose comments say so; never across a handler boundary unless the
// handler lets it through (the application's exception hook then shows its text).
#pragma once

#include <stdexcept>
#include <string>

namespace ui {

class RuntimeError : public std::runtime_error {
public:
    RuntimeError(int errorNumber, const std::string& text) : std::runtime_error(text), number(errorNumber) {}
    int number;  // the runtime's error number, e.g. 76 "Path not found"
};

// The numbers the controls raise.
namespace error {
inline constexpr int InvalidArgument = 5;     // "Invalid procedure call or argument"
inline constexpr int DeviceUnavailable = 68;  // "Device unavailable"
inline constexpr int PathNotFound = 76;       // "Path not found"
}  // namespace error

}  // namespace ui
