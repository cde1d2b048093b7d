#include "core/File.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

CFileException::Cause CauseOf(int err)
{
    switch (err) {
    case ENOENT: return CFileException::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return CFileException::badPath;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return CFileException::accessDenied;
    case EWOULDBLOCK: return CFileException::sharingViolation;
    case EINVAL: return CFileException::badSeek;   // also: not a regular file (Open)
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return CFileException::diskFull;
    case EIO: return CFileException::hardIO;
    default: return CFileException::generic;
    }
}

// Shared for the modes that let other openers in, exclusive for the rest.
int LockFor(unsigned flags)
{
    const unsigned share = flags & 0x70;
    if (share == CFile::shareDenyNone || share == CFile::shareDenyWrite)
        return LOCK_SH;
    return LOCK_EX;
}

} // namespace

CFileException::CFileException(Cause cause, int osError, const std::string &fileName, const char *what)
    : std::runtime_error(std::string(what) + ": " + fileName), m_cause(cause), m_lOsError(osError),
      m_strFileName(fileName)
{
}

CFile::~CFile() { Close(); }

CFile::CFile(CFile &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

CFile &CFile::operator=(CFile &&other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

bool CFile::Open(const char *path, unsigned openFlags, CFileException::Cause *error)
{
    Close();
    auto fail = [&](int err) {
        if (error)
            *error = CauseOf(err);
        return false;
    };
    if (path == nullptr || *path == '\0')
        return fail(ENOENT);

    int access = O_RDONLY;
    if ((openFlags & 3) == modeWrite)
        access = O_WRONLY;
    else if ((openFlags & 3) == modeReadWrite)
        access = O_RDWR;
    // Non-blocking only for the open itself, so a FIFO cannot stall it; it is refused below.
    int oflags = access | O_CLOEXEC | O_NONBLOCK;
    const bool create = (openFlags & modeCreate) != 0;
    if (create)
        oflags |= O_CREAT;   // truncation waits until the lock is ours

    int fd;
    do {
        fd = ::open(path, oflags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(errno);

    // Only regular files: a folder, FIFO, socket or device is no table file and could
    // block or never end a read.
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (::fcntl(fd, F_SETFL, 0) != 0)
        err = errno;
    if (err != 0) {
        ::close(fd);
        return fail(err);
    }
    int rc;
    do {
        rc = ::flock(fd, LockFor(openFlags) | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        return fail(err);
    }
    if (create && !(openFlags & modeNoTruncate) && ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(err);
    }
    m_fd = fd;
    m_path = path;
    if (error)
        *error = CFileException::none;
    return true;
}

void CFile::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);   // releases the lock with the descriptor
        m_fd = -1;
    }
    m_path.clear();
}

void CFile::Fail(const char *what, int err) const
{
    throw CFileException(CauseOf(err), err, m_path, what);
}

std::uint64_t CFile::Seek(std::int64_t offset, unsigned from)
{
    if (m_fd < 0)
        Fail("seek on a closed file", EBADF);
    int whence = SEEK_SET;
    if (from == current)
        whence = SEEK_CUR;
    else if (from == end)
        whence = SEEK_END;
    else if (from != begin)
        Fail("seek", EINVAL);
    const off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (pos < 0)
        Fail("seek", errno);
    return static_cast<std::uint64_t>(pos);
}

std::uint64_t CFile::GetPosition() const
{
    if (m_fd < 0)
        Fail("position of a closed file", EBADF);
    const off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0)
        Fail("position", errno);
    return static_cast<std::uint64_t>(pos);
}

std::uint64_t CFile::GetLength() const
{
    if (m_fd < 0)
        Fail("length of a closed file", EBADF);
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        Fail("length", errno);
    return static_cast<std::uint64_t>(st.st_size);
}

unsigned CFile::Read(void *buffer, unsigned count)
{
    if (m_fd < 0)
        Fail("read from a closed file", EBADF);
    auto *out = static_cast<char *>(buffer);
    unsigned done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_fd, out + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("read", errno);
        }
        if (n == 0)
            break;   // end of file
        done += static_cast<unsigned>(n);
    }
    return done;
}

void CFile::Write(const void *buffer, unsigned count)
{
    if (m_fd < 0)
        Fail("write to a closed file", EBADF);
    const auto *in = static_cast<const char *>(buffer);
    unsigned done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, in + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("write", errno);
        }
        if (n == 0)
            Fail("write", ENOSPC);
        done += static_cast<unsigned>(n);
    }
}
