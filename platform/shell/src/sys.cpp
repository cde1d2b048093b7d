/*
 * Wraps the POSIX calls for reading files whole and for replacing a file in one step. A
 * replacement runs createTempBeside, then writeAll, then commitTemp, or discardTemp when the
 * writing failed; both of these close the descriptor, so the caller must not use it afterwards.
 * The functions keep no state of their own between calls.
 */
#include "sys.h"

#include "shell/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell::sys {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

unsigned currentUmask()
{
    std::string status;
    if (readFile("/proc/self/status", status)) {
        // The leading newline ties the match to the start of a line, and 7 is the length of
        // "\nUmask:". The digits are octal: "0022" gives 022.
        size_t at = status.find("\nUmask:");
        if (at != std::string::npos) {
            char* end = nullptr;
            unsigned long mask = std::strtoul(status.c_str() + at + 7, &end, 8);
            if (end != status.c_str() + at + 7) return unsigned(mask & 0777);
        }
    }
    return 022;
}

bool readFile(const std::string& path, std::string& out, bool* missing)
{
    if (missing) *missing = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR means that a part of the path is a file, so nothing can exist below it.
        if (missing) *missing = (errno == ENOENT || errno == ENOTDIR);
        return false;
    }
    struct stat st {};
    // /proc files report size 0 and are read to their end all the same
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readAll(fd, out);
    ::close(fd);
    return ok;
}

bool readAll(int fd, std::string& out)
{
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        data.append(buf, size_t(n));
    }
    // out is set only once the end was reached; a failed read leaves it as it was.
    out = std::move(data);
    return true;
}

bool writeAll(int fd, const char* data, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int createTempBeside(const std::string& target, std::string& tempPath)
{
    size_t slash = target.rfind('/');
    // The same folder means the same file system, which rename needs.
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) return -1;
    // A hidden name that no picture pattern matches, cut to what the folder takes: the target's
    // name may already be as long as a name can be.
    const std::string prefix = ".~", suffix = ".XXXXXX";
    // Reserves 2 + 7 = 9 bytes for prefix and suffix, so a folder taking 255 leaves 246 for the
    // base.
    base = fittingName(folder.empty() ? "." : folder, base, prefix.size() + suffix.size());
    std::string tmpl = folder + prefix + base + suffix;
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    tempPath = tmpl;
    return fd;
}

bool commitTemp(int fd, const std::string& tempPath, const std::string& target, unsigned mode)
{
    bool ok = ::fchmod(fd, mode & 07777) == 0;
    // Flushed before the rename, so that a crash cannot leave the target's name on content that
    // never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    const int closed = ::close(fd);
    ok = ok && closed == 0;
    ok = ok && ::rename(tempPath.c_str(), target.c_str()) == 0;
    if (!ok) {
        // unlink may set errno itself, so the cause is put back after it.
        const int reason = errno;
        ::unlink(tempPath.c_str());
        errno = reason;
        return false;
    }
    // the rename itself reaches the disk with the folder
    int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The target is already replaced here, so a failure to flush the folder does not change the
    // result.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void discardTemp(int fd, const std::string& tempPath)
{
    const int reason = errno;
    if (fd >= 0) ::close(fd);
    if (!tempPath.empty()) ::unlink(tempPath.c_str());
    errno = reason;
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    // Only ASCII letters fold, one byte for one byte, so names of different length can never be
    // equal.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

} // namespace shell::sys
