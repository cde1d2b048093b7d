#include "ReplacingSave.h"

#include <algorithm>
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
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The hidden temporary name for the target's name and the given ending: the name is cut
// (not inside a UTF-8 character) so that the whole fits the folder, whose longest name the
// target's own may already be.
std::string temporaryName(const std::string &folder, std::string name, const std::string &ending)
{
    long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (longest <= 0)
        longest = 255;
    std::size_t keep = std::min(name.size(), std::size_t(longest) - std::min(std::size_t(longest), 1 + ending.size()));
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return "." + name.substr(0, keep) + ending;
}

// Creates a new, empty temporary file beside the target and gives its path.
bool createTemporary(const std::string &target, std::string &tempPath, std::string &error)
{
    static unsigned counter = 0;
    struct stat targetStat {};
    const bool targetExists = ::stat(target.c_str(), &targetStat) == 0;
    const std::string folder = folderOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = folder + "/" +
                   temporaryName(folder, nameOf(target),
                                 "." + std::to_string(::getpid()) + "." + std::to_string(++counter) + ".tmp");
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (targetExists)
                (void)::fchmod(fd, targetStat.st_mode & 07777);
            ::close(fd);
            return true;
        }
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
        outcome.detail = std::strerror(errno);
        ::unlink(tempPath.c_str());
        outcome.failedStep = SaveStep::Replace;
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

} // namespace veldora
