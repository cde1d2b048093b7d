// Small system helpers shared by the shell sources: environment, whole-file reads and the
// temporary-file-and-rename write. Internal; not installed.
#pragma once

#include <string>
#include <string_view>

namespace shell::sys {

// The variable's value; "" when unset.
std::string env(const char* name);

// The process's umask, read without changing it (022 when it cannot be read).
unsigned currentUmask();

// Reads a regular file whole into out. false when it cannot be read; missing tells whether
// the reason was that there is no such file.
bool readFile(const std::string& path, std::string& out, bool* missing = nullptr);

// Reads from the descriptor's position to the end of the file into out.
bool readAll(int fd, std::string& out);

// Writes all n bytes (short writes and EINTR handled).
bool writeAll(int fd, const char* data, size_t n);

// A new temporary file beside target (same folder), mode 0600, close-on-exec, under a name
// that fits the folder whatever target is called. Returns the descriptor and its path in
// tempPath, or -1 (errno says why).
int createTempBeside(const std::string& target, std::string& tempPath);

// Gives the temporary file its mode, flushes it to the disk, closes it and renames it over
// target. On any failure removes it and gives false (errno says why). The descriptor is closed
// either way.
bool commitTemp(int fd, const std::string& tempPath, const std::string& target, unsigned mode);

// Closes and removes a temporary file that is not wanted (errno is kept).
void discardTemp(int fd, const std::string& tempPath);

// The folder part of a path ("." for a bare name, "/" for "/x").
std::string folderOf(const std::string& path);

// Lower-case ASCII of one byte.
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool equalNoCase(std::string_view a, std::string_view b);

} // namespace shell::sys
