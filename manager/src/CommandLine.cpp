/*
 * Picks the table path out of the arguments; an argument that is a single quote character stays
 * unchanged.
 */
#include "CommandLine.h"

namespace keldman {

std::string PathFromCommandLine(const std::vector<std::string> &args)
{
    if (args.size() < 2)
        return {};
    const std::string &arg = args[1];
    if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"')
        return arg.substr(1, arg.size() - 2);
    return arg;
}

} // namespace keldman
