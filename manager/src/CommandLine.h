#pragma once
// The manager's command line: one optional argument naming a table file.

#include <string>
#include <vector>

namespace keldman {

// The table path of a command line (program name first): the first argument as it is (no
// case change), with one enclosing pair of double quotes removed when both are there; "" when
// there is no argument.
std::string PathFromCommandLine(const std::vector<std::string> &args);

} // namespace keldman
