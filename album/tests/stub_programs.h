// Stub outside programs for the album tests: small sh scripts that append what they were
// started with (their name, working folder, arguments and UPLOAD_PASSWORD when set) to a log,
// so tests check the argument arrays and working folders the program passes.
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

    // Writes an executable stub at path.
    void make(const std::string& path) const;
    // Every start logged so far, in order.
    std::vector<StubCall> calls() const;
    // Waits (up to 10 s) until at least n starts are logged; returns them.
    std::vector<StubCall> waitFor(size_t n) const;

private:
    std::string log_;
};

}  // namespace lumeret::testing
