#include "stub_programs.h"

#include "album_test_support.h"

#include <chrono>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace lumeret::testing {

void Stubs::make(const std::string& path) const
{
    // One record per start: "start", then one tagged line each, then "end"; the record goes to
    // the log in one write, so stubs running at once do not mix their lines.
    const std::string script = "#!/bin/sh\n"
                               "nl='\n'\n"
                               "r=\"start${nl}program=$(basename \"$0\")${nl}cwd=$(pwd)${nl}\"\n"
                               "for a in \"$@\"; do r=\"${r}arg=${a}${nl}\"; done\n"
                               "r=\"${r}password=${UPLOAD_PASSWORD:-}${nl}end${nl}\"\n"
                               "printf '%s' \"$r\" >> '" + log_ + "'\n";
    writeFile(path, script);
    ::chmod(path.c_str(), 0755);
}

std::vector<StubCall> Stubs::calls() const
{
    std::vector<StubCall> out;
    std::istringstream in(readFile(log_));
    StubCall call;
    for (std::string line; std::getline(in, line);) {
        const auto value = [&](const char* tag) { return line.substr(std::string(tag).size()); };
        if (line == "start")
            call = StubCall{};
        else if (line == "end")
            out.push_back(call);
        else if (line.rfind("program=", 0) == 0)
            call.program = value("program=");
        else if (line.rfind("cwd=", 0) == 0)
            call.cwd = value("cwd=");
        else if (line.rfind("arg=", 0) == 0)
            call.args.push_back(value("arg="));
        else if (line.rfind("password=", 0) == 0)
            call.password = value("password=");
    }
    return out;
}

std::vector<StubCall> Stubs::waitFor(size_t n) const
{
    for (int k = 0; k < 1000; ++k) {
        auto now = calls();
        if (now.size() >= n)
            return now;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return calls();
}

}  // namespace lumeret::testing
