/*
 * Generates small executable scripts that stand in for outside programs, and reads back what they
 * recorded. The sh stubs and the Python terminal stub append records of the same form to one log
 * file, and calls() turns that log into StubCall values. The tags written by both scripts and the
 * tags matched by the parser therefore have to change together. Stubs may run in the background,
 * so waitFor() polls calls() until enough records are complete.
 */
#include "stub_programs.h"

#include "picture_test_support.h"

#include <chrono>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace lumeret::testing {

// `then` is the last line of the script, so its exit status becomes the stub's: "exit 3" makes a
// program that logs its start and then fails.
void Stubs::make(const std::string& path, const std::string& then) const
{
    // One record per start: "start", then one tagged line each, then "end"; the record goes to
    // the log in one write, so stubs running at once do not mix their lines.
    const std::string script = "#!/bin/sh\n"
                               "nl='\n'\n"
                               "r=\"start${nl}program=$(basename \"$0\")${nl}cwd=$(pwd)${nl}\"\n"
                               "for a in \"$@\"; do r=\"${r}arg=${a}${nl}\"; done\n"
                               "r=\"${r}password=${UPLOAD_PASSWORD:-}${nl}end${nl}\"\n"
                               "printf '%s' \"$r\" >> '" + log_ + "'\n" + then + "\n";
    writeFile(path, script);
    ::chmod(path.c_str(), 0755);
}

void Stubs::makeTerminal(const std::string& path, const std::string& typed, const std::string& screen) const
{
    // Values reach the script as Python literals of their bytes.
    const auto literal = [](const std::string& bytes) {
        std::string out = "bytes([";
        // unsigned char keeps bytes above 127 positive, because Python's bytes() takes 0 to 255.
        // The text a' becomes bytes([97,39,]), so quotes and backslashes need no escaping.
        for (unsigned char c : bytes)
            out += std::to_string(c) + ",";
        return out + "])";
    };
    // The start is logged before the arguments are checked, so a call without "-e" still leaves a
    // record and then exits with 2. The read loop ends on OSError because Linux reports the closed
    // far end of a pseudo-terminal that way.
    const std::string script =
        "#!/usr/bin/python3\n"
        "import os, pty, shlex, sys\n"
        "record = ['start', 'program=' + os.path.basename(sys.argv[0]), 'cwd=' + os.getcwd()]\n"
        "record += ['arg=' + a for a in sys.argv[1:]]\n"
        "record += ['password=' + os.environ.get('UPLOAD_PASSWORD', ''), 'end', '']\n"
        "with open(" + literal(log_) + ", 'ab') as log:\n"
        "    log.write('\\n'.join(record).encode())\n"
        "if sys.argv[1:2] != ['-e']:\n"
        "    sys.exit(2)\n"
        "command = sys.argv[2:]\n"
        "if len(command) == 1:\n"
        "    command = shlex.split(command[0])\n"
        "pid, fd = pty.fork()\n"
        "if pid == 0:\n"
        "    os.environ['TERM'] = 'xterm'\n"
        "    try:\n"
        "        os.execv(command[0], command)\n"
        "    except OSError:\n"
        "        print('Failed to execute child process \"%s\"' % command[0])\n"
        "        os._exit(1)\n"
        "shown, typed = b'', False\n"
        "while True:\n"
        "    try:\n"
        "        chunk = os.read(fd, 4096)\n"
        "    except OSError:\n"
        "        break\n"
        "    if not chunk:\n"
        "        break\n"
        "    shown += chunk\n"
        "    if not typed and b'upload password: ' in shown:\n"
        "        os.write(fd, " + literal(typed) + " + b'\\n')\n"
        "        typed = True\n"
        "os.waitpid(pid, 0)\n"
        // Written beside and renamed, so that a test that waits for the file reads it whole.
        "with open(" + literal(screen + ".part") + ", 'wb') as out:\n"
        "    out.write(shown)\n"
        "os.replace(" + literal(screen + ".part") + ", " + literal(screen) + ")\n";
    writeFile(path, script);
    ::chmod(path.c_str(), 0755);
}

std::vector<StubCall> Stubs::calls() const
{
    std::vector<StubCall> out;
    std::istringstream in(readFile(log_));
    StubCall call;
    // A record counts once its "end" line is read. Lines without a known tag are skipped, so an
    // argument with a line break comes back cut at the break.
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
    // 1000 tries of 10 ms make the 10 s. After that the result can hold fewer than n starts, so
    // callers check its size before indexing.
    for (int k = 0; k < 1000; ++k) {
        auto now = calls();
        if (now.size() >= n)
            return now;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return calls();
}

}  // namespace lumeret::testing
