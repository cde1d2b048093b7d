/*
 * Reserves a unique path next to the target, has the caller's function fill it, and moves the
 * result into place. The path from createTemporary is always in the target's own folder, because
 * rename cannot cross file systems. The first step that fails ends the run and is named in the
 * outcome.
 */
#include "ReplacingSave.h"

#include "shell/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veldora {
namespace {

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // A target directly under the root, such as "/a.png", has its slash at 0 and needs "/", not an
    // empty folder.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a new, empty temporary file beside the target and gives its path.
bool createTemporary(const std::string &target, std::string &tempPath, std::string &error)
{
    static unsigned counter = 0;
    struct stat targetStat {};
    const bool targetExists = ::stat(target.c_str(), &targetStat) == 0;
    const std::string folder = folderOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Hidden, and cut to fit the folder: the target's own name may be as long as a name can be.
        const std::string ending = "." + std::to_string(::getpid()) + "." + std::to_string(++counter) + ".tmp";
        // The reserved length covers the leading dot and the ending. In process 12, "/p/a.png"
        // first gives "/p/.a.png.12.1.tmp" if the name fits.
        tempPath = folder + "/." + shell::fittingName(folder, nameOf(target), 1 + ending.size()) + ending;
        // O_EXCL makes the open fail on an existing name, so no other file is overwritten.
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (targetExists)
                (void)::fchmod(fd, targetStat.st_mode & 07777);
            ::close(fd);
            return true;
        }
        // Only a taken name is worth another try with the next counter value.
        if (errno != EEXIST)
            break;
    }
    error = std::strerror(errno);
    return false;
}

} // namespace

SaveOutcome saveReplacing(const std::string &target, const std::function<bool(const std::string &)> &write)
{
    SaveOutcome outcome;
    std::string tempPath;
    if (!createTemporary(target, tempPath, outcome.detail)) {
        outcome.failedStep = SaveStep::TemporaryFile;
        return outcome;
    }
    if (!write(tempPath)) {
        ::unlink(tempPath.c_str());
        outcome.failedStep = SaveStep::Write;
        return outcome;
    }
    if (::rename(tempPath.c_str(), target.c_str()) != 0) {
        // Read errno before unlink, which may change it.
        outcome.detail = std::strerror(errno);
        ::unlink(tempPath.c_str());
        outcome.failedStep = SaveStep::Replace;
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

} // namespace veldora
