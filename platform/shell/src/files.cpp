/*
 * Finds files by wildcard, tests paths, and copies, replaces or writes files through POSIX calls.
 * copyFile, FileRewrite and the atomic TextWriter first fill a temporary file beside the
 * destination and move it into place afterwards, so a failed write leaves the old content.
 * FileRewrite needs read() before replace(): the status and bytes kept by read() are what
 * replace() checks against and puts back if writing in place fails. TextWriter buffers its text,
 * and its atomic form publishes nothing until close() succeeds.
 */
#include "shell/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "sys.h"

namespace shell {
namespace {

// Bytes of the UTF-8 character starting at name[at]; 1 for a byte that starts none.
size_t charLength(std::string_view name, size_t at)
{
    // Plain char may be signed, and a negative value would fail the comparisons with 0xC2 and
    // above.
    unsigned char lead = static_cast<unsigned char>(name[at]);
    // A lead of 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4. Continuation bytes and 0xC0 or 0xC1
    // give 1.
    size_t len = lead >= 0xF0 && lead <= 0xF7 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 1;
    // Bytes from 0xF8 up also passed the test for 3, so they are brought back to 1.
    if (lead >= 0xF8) len = 1;
    // A character cut off by the end counts as one byte, which keeps matchPattern from stepping
    // past the name.
    if (at + len > name.size()) return 1;
    for (size_t i = 1; i < len; ++i)
        if ((static_cast<unsigned char>(name[at + i]) & 0xC0) != 0x80) return 1;
    return len;
}

// Serves both as the size of copyFile's stack buffer and as the fill level at which TextWriter
// writes out.
constexpr size_t kWriteChunk = 65536;

} // namespace

// The whole name must match, with "*" taking any run, even an empty one. For "*.jpg" and "a.JPG"
// the star first takes nothing, "." fails against "a", the star grows by one, and the rest matches
// without regard to case.
bool matchPattern(std::string_view pattern, std::string_view name)
{
    // Greedy walk that goes back only to the last "*": linear in practice, never exponential.
    size_t p = 0, n = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            n += charLength(name, n);
            ++p;
        } else if (p < pattern.size() && sys::lowerAscii(pattern[p]) == sys::lowerAscii(name[n])) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // The star grows by a whole character, not a byte, so that a "?" after it starts on a
            // character boundary.
            starN += charLength(name, starN);
            p = starP + 1;
            n = starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up, so anything left but stars has nothing to match: "a?" fails on "a".
    return p == pattern.size();
}

// ---- FileSearch ------------------------------------------------------------------------------

FileSearch::FileSearch(const std::string& folder, const std::string& pattern)
    : m_dir(folder.empty() ? nullptr : ::opendir(folder.c_str())), m_pattern(pattern)
{
}

FileSearch::~FileSearch()
{
    if (m_dir) ::closedir(m_dir);
}

// The source is left with a null handle, so its destructor closes nothing and its next() returns
// false.
FileSearch::FileSearch(FileSearch&& other) noexcept
    : m_dir(std::exchange(other.m_dir, nullptr)), m_pattern(std::move(other.m_pattern))
{
}

FileSearch& FileSearch::operator=(FileSearch&& other) noexcept
{
    // Without this test, assigning a search to itself would close the handle and then keep it.
    if (this != &other) {
        if (m_dir) ::closedir(m_dir);
        m_dir = std::exchange(other.m_dir, nullptr);
        m_pattern = std::move(other.m_pattern);
    }
    return *this;
}

// Entries come in readdir's order, unsorted. The caller's name is changed only when true is
// returned.
bool FileSearch::next(std::string& name)
{
    if (!m_dir) return false;
    while (struct dirent* e = ::readdir(m_dir)) {
        std::string_view entry(e->d_name);
        if (entry == "." || entry == "..") continue;
        if (matchPattern(m_pattern, entry)) {
            name.assign(entry);
            return true;
        }
    }
    // the end (or a read error): nothing more comes from this search
    ::closedir(m_dir);
    // Null marks the search as over: later calls return false and the destructor does not close
    // the handle twice.
    m_dir = nullptr;
    return false;
}

// ---- presence, cache rule, copy, folders -----------------------------------------------------

bool exists(const std::string& path)
{
    struct stat st {};
    // lstat looks at a link itself, so a dangling link exists here, while isFile and isFolder
    // follow it and say no.
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool isFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFolder(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFreshCache(const std::string& cachePath, const std::string& picturePath)
{
    struct stat cache {}, picture {};
    if (cachePath.empty() || ::stat(cachePath.c_str(), &cache) != 0 || !S_ISREG(cache.st_mode)) return false;
    // With no picture to compare against, an existing cache file counts as fresh.
    if (picturePath.empty() || ::stat(picturePath.c_str(), &picture) != 0) return true;
    if (cache.st_mtim.tv_sec != picture.st_mtim.tv_sec) return cache.st_mtim.tv_sec > picture.st_mtim.tv_sec;
    // Equal times count as fresh. Within the same second, a cache at 5 ns is stale against a
    // picture at 7 ns.
    return cache.st_mtim.tv_nsec >= picture.st_mtim.tv_nsec;
}

bool copyFile(const std::string& from, const std::string& to)
{
    if (from.empty() || to.empty()) return false;
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st {};
    // Checked on the open descriptor, so the type and the mode used at the end belong to the file
    // actually read.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    std::string temp;
    int out = sys::createTempBeside(to, temp);
    if (out < 0) {
        ::close(in);
        return false;
    }
    char buf[kWriteChunk];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the normal end and leaves ok set; a read error or a failed write clears it, and
        // the partial copy is discarded below.
        if (n < 0 || (n > 0 && !sys::writeAll(out, buf, size_t(n)))) ok = false;
        if (n <= 0 || !ok) break;
    }
    ::close(in);
    if (!ok) {
        sys::discardTemp(out, temp);
        return false;
    }
    // Set-id and sticky bits are not carried over, and the umask applies as for a new file: 0775
    // under umask 022 becomes 0755.
    return sys::commitTemp(out, temp, to, (st.st_mode & 0777) & ~sys::currentUmask());
}

bool makeFolder(const std::string& path)
{
    // Makes one level only: a missing parent or a path that already exists gives false.
    return !path.empty() && ::mkdir(path.c_str(), 0777) == 0;
}

// Shortens a name so that `extra` more bytes can still be appended. With a limit of 255 and extra
// 4, the cut is at byte 251, then moves back to the start of a character it would split.
std::string fittingName(const std::string& folder, std::string_view name, size_t extra)
{
    long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (most <= 0) most = 255;
    // The comparison keeps the unsigned subtraction from wrapping; an extra at or above the limit
    // gives an empty name.
    size_t cut = std::min(name.size(), size_t(most) > extra ? size_t(most) - extra : 0);
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut));
}

// ---- FileRewrite -----------------------------------------------------------------------------

namespace {

// Puts bytes in place of a file's whole content, on the disk when it returns true.
bool putContent(int fd, std::string_view bytes)
{
    // The new bytes go over the old ones before the length is set, so that shorter content does
    // not keep the old tail.
    return ::lseek(fd, 0, SEEK_SET) == 0 && sys::writeAll(fd, bytes.data(), bytes.size()) &&
           ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
}

bool sameTime(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

} // namespace

FileRewrite::FileRewrite(const std::string& path)
{
    // Links are resolved first, so a later rename replaces the file a link leads to and not the
    // link.
    char* resolved = path.empty() ? nullptr : ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        fail(path + " cannot be found", path.empty() ? ENOENT : errno);
        return;
    }
    m_target = resolved;
    std::free(resolved);
    struct stat st {};
    if (::stat(m_target.c_str(), &st) != 0) {
        fail(m_target + " cannot be read", errno);
        return;
    }
    // Nothing but a regular file is opened (a FIFO or a device could block or act on opening).
    if (!S_ISREG(st.st_mode)) {
        m_error = m_target + " is not a file";
        return;
    }
    // Asking for both reading and writing here reports a file that cannot be written before any
    // content is read.
    m_fd = ::open(m_target.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd >= 0) return;
    // Saved now because the probe below may overwrite errno.
    const int reason = errno;
    // Refused: say whether reading is (a write-only file), or only writing.
    const int probe = reason == EACCES ? ::open(m_target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    if (probe >= 0) ::close(probe);
    fail(m_target + (reason == EACCES && probe < 0 ? " cannot be read" : " cannot be written"), reason);
}

FileRewrite::~FileRewrite()
{
    if (m_fd >= 0) ::close(m_fd);
}

// Returns false in every case, so that bool methods can set the message and leave in one
// statement.
bool FileRewrite::fail(const std::string& what, int reason)
{
    m_error = what + ": " + std::strerror(reason);
    return false;
}

// The returned pointer is to m_old, owned by this object, and a later read() overwrites what it
// shows. A size equal to maxBytes is still accepted.
const std::string* FileRewrite::read(size_t maxBytes)
{
    if (m_fd < 0) return nullptr;   // the constructor said why
    // The status is taken before the bytes, so a write that changes size or time during the read
    // shows up in unchangedSinceRead().
    if (::fstat(m_fd, &m_readStat) != 0) {
        fail(m_target + " cannot be read", errno);
        return nullptr;
    }
    if (static_cast<unsigned long long>(m_readStat.st_size) > maxBytes) {
        m_error = m_target + " is too large (" + std::to_string(m_readStat.st_size) + " bytes)";
        return nullptr;
    }
    if (::lseek(m_fd, 0, SEEK_SET) != 0 || !sys::readAll(m_fd, m_old)) {
        fail(m_target + " cannot be read", errno);
        return nullptr;
    }
    m_read = true;
    m_error.clear();
    return &m_old;
}

bool FileRewrite::unchangedSinceRead()
{
    struct stat now {}, named {};
    if (::fstat(m_fd, &now) != 0) return fail(m_target + " cannot be read", errno);
    // The name must still lead to the open file: another program's save by rename gives a new
    // inode. Size and modification time catch a write into the same file.
    const bool same = ::stat(m_target.c_str(), &named) == 0 && named.st_dev == now.st_dev &&
                      named.st_ino == now.st_ino && now.st_size == m_readStat.st_size &&
                      sameTime(now.st_mtim, m_readStat.st_mtim);
    if (!same) m_error = m_target + " was changed by another program meanwhile";
    return same;
}

bool FileRewrite::replace(std::string_view content)
{
    if (!m_read) {
        if (m_error.empty()) m_error = m_target + " was not read";
        return false;
    }
    if (!unchangedSinceRead()) return false;
    m_error.clear();
    std::string copy;
    const int out = writeCopy(content, copy);
    if (out < 0) return false;
    // A file with a second hard link is written in place, since a rename would leave that link on
    // the old content. The chosen method takes over the descriptor and the copy.
    return m_readStat.st_nlink > 1 ? writeInto(out, copy, content) : renameOver(out, copy, content);
}

int FileRewrite::writeCopy(std::string_view content, std::string& copy)
{
    const std::string folder = sys::folderOf(m_target);
    const int out = sys::createTempBeside(m_target, copy);
    if (out < 0) {
        fail("no new file can be made in " + folder, errno);
        return -1;
    }
    // Synced before any rename, so that the name does not come to point at content not yet on the
    // disk.
    if (!sys::writeAll(out, content.data(), content.size()) || ::fsync(out) != 0) {
        const int reason = errno;
        sys::discardTemp(out, copy);
        fail("the new file cannot be written in " + folder, reason);
        return -1;
    }
    return out;
}

bool FileRewrite::renameOver(int out, const std::string& copy, std::string_view content)
{
    // The owner and group, then the mode when the copy takes the file's place: a change of
    // owner clears the set-id bits. A new file this user cannot give them (another user's file
    // the user may write through its group) would change hands: the new content goes into the
    // file itself instead.
    const struct stat& st = m_readStat;
    struct stat made {};
    // An owner of -1 means unchanged. If setting both is refused, the group alone is tried, and
    // that suffices only when the new file already has the right owner.
    const bool kept = ::fchown(out, st.st_uid, st.st_gid) == 0 ||
                      (::fchown(out, uid_t(-1), st.st_gid) == 0 && ::fstat(out, &made) == 0 && made.st_uid == st.st_uid);
    if (!kept) return writeInto(out, copy, content);
    // Last look, with the new file on the disk: a save by another program meanwhile stays.
    if (!unchangedSinceRead()) {
        sys::discardTemp(out, copy);
        return false;
    }
    if (!sys::commitTemp(out, copy, m_target, st.st_mode & 07777))
        return fail("the new file cannot take the place of " + m_target, errno);
    return true;
}

bool FileRewrite::writeInto(int out, const std::string& copy, std::string_view content)
{
    // The file keeps its other names only if it stays the same file. The whole copy of the new
    // content beside it survives a stop of the system during the write.
    ::close(out);
    // Last look before the file itself changes: a save by another program meanwhile stays.
    if (!unchangedSinceRead()) {
        ::unlink(copy.c_str());
        return false;
    }
    if (putContent(m_fd, content)) {
        ::unlink(copy.c_str());
        return true;
    }
    const int reason = errno;
    // The old bytes from read() are put back after a failed write. The first error was saved above
    // because this call may change errno.
    if (!putContent(m_fd, m_old)) {
        // The old content could not be put back either: the copy stays, the new content whole.
        return fail(m_target + " cannot be written (the new content is kept in " + copy + ")", reason);
    }
    ::unlink(copy.c_str());
    return fail(m_target + " cannot be written", reason);
}

// ---- TextWriter ------------------------------------------------------------------------------

TextWriter::TextWriter(std::string path, bool atomic) : m_path(std::move(path)), m_atomic(atomic)
{
    if (m_path.empty())
        m_fd = -1;
    else if (m_atomic)
        m_fd = sys::createTempBeside(m_path, m_tempPath);
    else
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    m_failed = m_fd < 0;
}

// Without close(), an atomic writer drops its temporary file and leaves the destination alone,
// while a direct one still writes out its buffer.
TextWriter::~TextWriter()
{
    if (m_closed) return;
    if (m_atomic) {
        discard();
    } else if (m_fd >= 0) {
        flush();
        ::close(m_fd);
    }
}

void TextWriter::setMode(unsigned mode) { m_mode = int(mode & 07777); }

bool TextWriter::printLine(std::string_view line)
{
    if (!print(line)) return false;
    return print("\r\n");
}

// True may only mean that the text is buffered; a write error can surface in a later call or in
// close().
bool TextWriter::print(std::string_view raw)
{
    if (m_failed || m_closed) return false;
    m_buffer.append(raw);
    if (m_buffer.size() >= kWriteChunk) flush();
    return !m_failed;
}

bool TextWriter::flush()
{
    if (m_failed) return false;
    if (!m_buffer.empty() && !sys::writeAll(m_fd, m_buffer.data(), m_buffer.size())) m_failed = true;
    // Emptied after a failure too: m_failed stays set, so the lost text is not tried again.
    m_buffer.clear();
    return !m_failed;
}

void TextWriter::discard()
{
    sys::discardTemp(m_fd, m_tempPath);
    m_fd = -1;
    m_tempPath.clear();
}

// A repeated call only returns the earlier result.
bool TextWriter::close()
{
    if (m_closed) return !m_failed;
    m_closed = true;
    flush();
    if (m_atomic) {
        if (m_failed) {
            discard();
            return false;
        }
        // The default for a new file, 0644 under umask 022. A mode from setMode() wins over it,
        // then that of the regular file being replaced.
        unsigned mode = 0666 & ~sys::currentUmask();
        struct stat st {};
        if (m_mode >= 0)
            mode = unsigned(m_mode);
        else if (::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            mode = st.st_mode & 07777;
        m_failed = !sys::commitTemp(m_fd, m_tempPath, m_path, mode);
        m_fd = -1;
        m_tempPath.clear();
        return !m_failed;
    }
    if (m_fd < 0) return false;
    // Set explicitly because the mode given to open passes through the umask and does not affect
    // an existing file.
    if (m_mode >= 0 && ::fchmod(m_fd, mode_t(m_mode)) != 0) m_failed = true;
    // Closing can report a delayed write error, so it counts towards the result.
    if (::close(m_fd) != 0) m_failed = true;
    m_fd = -1;
    return !m_failed;
}

} // namespace shell
