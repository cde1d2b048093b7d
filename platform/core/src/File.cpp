#include "core/File.h"

#include "FileCache.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

CFile::CFile(CFile &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)), m_pos(std::exchange(other.m_pos, 0)),
      m_exclusive(other.m_exclusive), m_writable(other.m_writable), m_readWrite(other.m_readWrite),
      m_holds(std::exchange(other.m_holds, 0)), m_hook(std::exchange(other.m_hook, nullptr)),
      m_cache(std::move(other.m_cache))
{
}

CFile &CFile::operator=(CFile &&other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_pos = std::exchange(other.m_pos, 0);
        m_exclusive = other.m_exclusive;
        m_writable = other.m_writable;
        m_readWrite = other.m_readWrite;
        m_holds = std::exchange(other.m_holds, 0);
        m_hook = std::exchange(other.m_hook, nullptr);
        m_cache = std::move(other.m_cache);
    }
    return *this;
}

bool CFile::Open(const char *path, unsigned openFlags, CFileException::Cause *error, bool *made)
{
    Close();
    if (made)
        *made = false;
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

    auto openWith = [path](int how) {
        int got;
        do {
            got = ::open(path, how, 0666);
        } while (got < 0 && errno == EINTR);
        return got;
    };
    // Whether this call makes the file: an exclusive make first, and the file there opened
    // without O_CREAT when it exists; one removed in between is made again, exclusively.
    int fd = -1;
    if (create && made) {
        for (int attempt = 0; attempt < 64; ++attempt) {
            fd = openWith(oflags | O_EXCL);
            if (fd >= 0) {
                *made = true;
                break;
            }
            if (errno != EEXIST)
                break;
            fd = openWith(oflags & ~O_CREAT);
            if (fd >= 0 || errno != ENOENT)
                break;
        }
    } else {
        fd = openWith(oflags);
    }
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
        if (made)
            *made = false;   // another program holds it now: it is no longer this call's to remove
        return fail(err);
    }
    const bool truncate = create && !(openFlags & modeNoTruncate);
    if (truncate && ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(err);
    }
    m_cache = keld::core::FileCache::For(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                                         truncate ? 0 : static_cast<std::int64_t>(st.st_size), truncate);
    m_fd = fd;
    m_path = path;
    m_pos = 0;
    m_exclusive = LockFor(openFlags) == LOCK_EX;
    m_writable = access != O_RDONLY;
    m_readWrite = access == O_RDWR;
    if (error)
        *error = CFileException::none;
    return true;
}

void CFile::Close()
{
    if (m_cache) {
        // Best effort: callers that must know call Flush or ReleaseWrites first. What another
        // object still holds stays held; what is left after a failed end of a hold is tried
        // once more.
        for (; m_holds > 0; --m_holds)
            m_cache->Release(m_fd);
        // A gather left on ends here, its hook told first as ever.
        if (m_hook && m_cache->EndGather(m_fd, m_hook, false) != 0)
            m_cache->EndGather(m_fd, m_hook, true);
        if (!m_cache->Deferred() || m_exclusive)
            m_cache->Flush(m_fd);
        m_cache.reset();
    }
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
    std::int64_t base = 0;
    if (from == current)
        base = m_pos;
    else if (from == end)
        base = m_cache->KnownLength();
    else if (from != begin)
        Fail("seek", EINVAL);
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset))
        Fail("seek", EINVAL);
    m_pos = base + offset;
    return static_cast<std::uint64_t>(m_pos);
}

std::uint64_t CFile::GetPosition() const
{
    if (m_fd < 0)
        Fail("position of a closed file", EBADF);
    return static_cast<std::uint64_t>(m_pos);
}

std::uint64_t CFile::GetLength() const
{
    if (m_fd < 0)
        Fail("length of a closed file", EBADF);
    std::int64_t length = 0;
    if (const int err = m_cache->Length(m_fd, &length))
        Fail("length", err);
    return static_cast<std::uint64_t>(length);
}

std::uint64_t CFile::GetKnownLength() const
{
    if (m_fd < 0)
        Fail("length of a closed file", EBADF);
    return static_cast<std::uint64_t>(m_cache->KnownLength());
}

unsigned CFile::Read(void *buffer, unsigned count)
{
    if (m_fd < 0)
        Fail("read from a closed file", EBADF);
    unsigned got = 0;
    if (const int err = m_cache->Read(m_fd, m_pos, buffer, count, &got))
        Fail("read", err);
    m_pos += got;
    return got;
}

void CFile::Write(const void *buffer, unsigned count)
{
    if (m_fd < 0)
        Fail("write to a closed file", EBADF);
    if (count > 0 && m_pos > INT64_MAX - static_cast<std::int64_t>(count))
        Fail("write", EFBIG);
    if (m_hook && count > 0) {
        const std::int64_t pos = m_pos;
        m_hook->BeforeWrite(*this, pos, count, buffer);
        m_pos = pos;
    }
    if (const int err = m_cache->Write(m_fd, m_pos, buffer, count))
        Fail("write", err);
    m_pos += count;
}

unsigned CFile::ReadAt(std::int64_t pos, void *buffer, unsigned count)
{
    if (m_fd < 0)
        Fail("read from a closed file", EBADF);
    unsigned got = 0;
    if (const int err = m_cache->Read(m_fd, pos, buffer, count, &got))
        Fail("read", err);
    return got;
}

void CFile::SetLength(std::uint64_t length)
{
    if (m_fd < 0)
        Fail("length of a closed file", EBADF);
    if (length > static_cast<std::uint64_t>(INT64_MAX))
        Fail("length", EINVAL);
    if (const int err = m_cache->Reset(m_fd, static_cast<std::int64_t>(length)))
        Fail("length", err);
}

void CFile::DropCachedPages(bool discardHeld)
{
    if (m_fd < 0)
        return;
    if (const int err = m_cache->Reset(m_fd, -1, discardHeld))
        Fail("read", err);
}

void CFile::DeferWrites()
{
    if (m_cache && m_exclusive && m_writable)
        m_cache->DeferWrites();
}

void CFile::HoldWrites()
{
    if (m_cache && m_readWrite && m_cache->Hold(m_fd) == 0)
        ++m_holds;
}

void CFile::ReleaseWrites()
{
    if (m_holds == 0)
        return;
    --m_holds;
    if (const int err = m_cache->Release(m_fd))
        Fail("write", err);
}

bool CFile::GatherWrites()
{
    if (!m_cache || !m_readWrite || !m_hook)
        return false;
    m_cache->Gather(m_fd, m_hook);
    return true;
}

void CFile::EndGather(bool discard)
{
    if (!m_cache || !m_hook)
        return;
    if (const int err = m_cache->EndGather(m_fd, m_hook, discard))
        Fail("write", err);
}

bool CFile::Gathering() const { return m_cache && m_cache->Gathering(); }

std::uint64_t CFile::WriteStep() const { return m_cache ? m_cache->WriteStep() : 0; }

bool CFile::UnchangedSince(std::uint64_t since, std::int64_t pos, std::int64_t size, std::uint64_t *now) const
{
    *now = 0;
    return m_cache && m_cache->UnchangedSince(since, pos, size, now);
}

void CFile::Flush()
{
    if (m_fd < 0)
        return;
    if (const int err = m_cache->Flush(m_fd))
        Fail("write", err);
}

std::string keld::core::RealFilePath(const std::string &path)
{
    // A file that is there must be the one its resolved path names: a link of /proc to an open
    // file that no name reaches (deleted, or never named) resolves to a name of no file.
    struct stat given {};
    const bool there = ::stat(path.c_str(), &given) == 0;
    auto same = [&](const std::string &resolved) {
        struct stat st {};
        return !there || (::stat(resolved.c_str(), &st) == 0 && st.st_dev == given.st_dev && st.st_ino == given.st_ino);
    };
    // Links are followed as the system follows them, at most 40 in a row.
    std::string name = path;
    for (int hop = 0; hop < 40 && !name.empty(); ++hop) {
        if (char *real = ::realpath(name.c_str(), nullptr)) {
            std::string resolved(real);
            std::free(real);
            return same(resolved) ? resolved : path;
        }
        if (there)
            return path;
        if (errno != ENOENT)
            return path;
        // The last name is not there, or is a link to a name that is not.
        const std::filesystem::path at(name);
        struct stat st {};
        if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            std::vector<char> to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
            const ssize_t n = ::readlink(name.c_str(), to.data(), to.size());
            if (n <= 0 || static_cast<std::size_t>(n) >= to.size())
                return path;
            const std::filesystem::path target(std::string(to.data(), static_cast<std::size_t>(n)));
            name = target.is_absolute() ? target.string() : (at.parent_path() / target).string();
            continue;
        }
        const std::string file = at.filename().string();
        if (file.empty() || file == "." || file == "..")
            return path;
        const std::string folder = at.parent_path().empty() ? "." : at.parent_path().string();
        char *real = ::realpath(folder.c_str(), nullptr);
        if (!real)
            return path;
        std::string resolved(real);
        std::free(real);
        return (resolved == "/" ? resolved : resolved + "/") + file;
    }
    return path;
}
