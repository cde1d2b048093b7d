#include "shell/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "sys.h"

namespace shell {
namespace {

// Bytes of the UTF-8 character starting at name[at]; 1 for a byte that starts none.
size_t charLength(std::string_view name, size_t at)
{
    unsigned char lead = static_cast<unsigned char>(name[at]);
    size_t len = lead >= 0xF0 && lead <= 0xF7 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 1;
    if (lead >= 0xF8) len = 1;
    if (at + len > name.size()) return 1;
    for (size_t i = 1; i < len; ++i)
        if ((static_cast<unsigned char>(name[at + i]) & 0xC0) != 0x80) return 1;
    return len;
}

constexpr size_t kWriteChunk = 65536;

} // namespace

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
            starN += charLength(name, starN);
            p = starP + 1;
            n = starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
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

FileSearch::FileSearch(FileSearch&& other) noexcept
    : m_dir(std::exchange(other.m_dir, nullptr)), m_pattern(std::move(other.m_pattern))
{
}

FileSearch& FileSearch::operator=(FileSearch&& other) noexcept
{
    if (this != &other) {
        if (m_dir) ::closedir(m_dir);
        m_dir = std::exchange(other.m_dir, nullptr);
        m_pattern = std::move(other.m_pattern);
    }
    return *this;
}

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
    m_dir = nullptr;
    return false;
}

// ---- presence, cache rule, copy, folders -----------------------------------------------------

bool exists(const std::string& path)
{
    struct stat st {};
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
    if (picturePath.empty() || ::stat(picturePath.c_str(), &picture) != 0) return true;
    if (cache.st_mtim.tv_sec != picture.st_mtim.tv_sec) return cache.st_mtim.tv_sec > picture.st_mtim.tv_sec;
    return cache.st_mtim.tv_nsec >= picture.st_mtim.tv_nsec;
}

bool copyFile(const std::string& from, const std::string& to)
{
    if (from.empty() || to.empty()) return false;
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st {};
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
        if (n < 0 || (n > 0 && !sys::writeAll(out, buf, size_t(n)))) ok = false;
        if (n <= 0 || !ok) break;
    }
    ::close(in);
    if (!ok) {
        sys::discardTemp(out, temp);
        return false;
    }
    return sys::commitTemp(out, temp, to, (st.st_mode & 0777) & ~sys::currentUmask());
}

bool makeFolder(const std::string& path)
{
    return !path.empty() && ::mkdir(path.c_str(), 0777) == 0;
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
    m_buffer.clear();
    return !m_failed;
}

void TextWriter::discard()
{
    sys::discardTemp(m_fd, m_tempPath);
    m_fd = -1;
    m_tempPath.clear();
}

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
    if (m_mode >= 0 && ::fchmod(m_fd, mode_t(m_mode)) != 0) m_failed = true;
    if (::close(m_fd) != 0) m_failed = true;
    m_fd = -1;
    return !m_failed;
}

} // namespace shell
