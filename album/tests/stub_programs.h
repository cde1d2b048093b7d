// Stub outside programs for the album tests: small sh scripts that append what they were
// started with (their name, working folder, arguments and UPLOAD_PASSWORD when set) to a log,
// so tests check the argument arrays and working folders the program passes; and a stub
// terminal emulator that runs its "-e" program on a pseudo-terminal, as a user would see it.
#pragma once

#include <string>
#include <vector>

namespace lumeret::testing {

// One start of a stub.
struct StubCall {
    std::string program;
    std::string cwd;
    std::vector<std::string> args;
    std::string password;  // UPLOAD_PASSWORD as the stub saw it ("" when unset)
};

class Stubs {
public:
    // Stubs log to `log` (a file that need not exist yet).
    explicit Stubs(std::string log) : log_(std::move(log)) {}

    // Writes an executable stub at path; `then` (sh) runs after the start is logged.
    void make(const std::string& path, const std::string& then = "") const;
    // Writes a stub terminal emulator at path (python3): it logs its start like the other
    // stubs, runs "-e program args..." on a pseudo-terminal (TERM=xterm), types `typed` and
    // Enter once the screen shows "upload password: ", and when the program has ended writes
    // everything the screen showed to `screen`. A single word after "-e" is a command line that
    // it splits at blanks (as Debian's wrapper of xfce4-terminal does), two or more are the
    // program and its arguments.
    void makeTerminal(const std::string& path, const std::string& typed, const std::string& screen) const;
    // Every start logged so far, in order.
    std::vector<StubCall> calls() const;
    // Waits (up to 10 s) until at least n starts are logged; returns them.
    std::vector<StubCall> waitFor(size_t n) const;

private:
    std::string log_;
};

}  // namespace lumeret::testing
