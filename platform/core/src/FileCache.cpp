#include "FileCache.h"
#include "core/File.h"
#include "core/RawIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace keld::core {

namespace {

struct Registry {
    std::mutex lock;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::weak_ptr<FileCache>> byFile;
};

Registry &Files()
{
    static Registry registry;
    return registry;
}

} // namespace

int ReadAt(int fd, std::int64_t pos, unsigned char *out, std::size_t count, std::size_t *got)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(pos + static_cast<std::int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    *got = done;
    return 0;
}

int WriteAt(int fd, std::int64_t pos, const unsigned char *in, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd, in + done, count - done, static_cast<off_t>(pos + static_cast<std::int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

std::shared_ptr<FileCache> FileCache::For(std::uint64_t device, std::uint64_t inode, std::int64_t size,
                                          bool truncated)
{
    Registry &r = Files();
    std::lock_guard<std::mutex> guard(r.lock);
    for (auto it = r.byFile.begin(); it != r.byFile.end();)
        it = it->second.expired() ? r.byFile.erase(it) : std::next(it);
    std::weak_ptr<FileCache> &slot = r.byFile[{device, inode}];
    std::shared_ptr<FileCache> cache = slot.lock();
    if (!cache) {
        cache = std::make_shared<FileCache>();
        cache->m_pages.reserve(kMaxPages);
        slot = cache;
    }
    std::lock_guard<std::mutex> pages(cache->m_lock);
    if (truncated) {
        cache->ForgetPages(false);
        cache->m_length = 0;
        cache->m_diskLength = 0;
    }
    cache->m_length = std::max<std::int64_t>(cache->m_length, size);
    cache->m_diskLength = std::max(cache->m_diskLength, size);
    return cache;
}

void FileCache::DeferWrites()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_deferred = true;
}

FileCache::~FileCache()
{
    if (m_ownFd >= 0)
        ::close(m_ownFd);
}

int FileCache::Hold(int fd)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_ownFd < 0) {
        m_ownFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (m_ownFd < 0)
            return errno;
    }
    ++m_holds;
    return 0;
}

int FileCache::Release(int fd)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const int err = FlushLocked(fd);
    if (m_holds > 0)
        --m_holds;
    DropOwnFd();
    return err;
}

void FileCache::Gather(int fd, CFileWriteHook *guard)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_guard = guard;
    m_gathering.store(guard != nullptr, std::memory_order_relaxed);
    m_gatherFd = fd;
}

int FileCache::EndGather(int fd, const CFileWriteHook *guard, bool discard)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_guard || m_guard != guard)
        return 0;
    int err = 0;
    if (!discard) {
        err = FlushLocked(fd);
    } else if (m_anyDirty) {
        // The held pages are dropped: the file's bytes are read again, at its length on disk,
        // and what was decoded from the dropped bytes no longer counts.
        ForgetPages(true);
        m_length = m_diskLength;
    }
    if (err == 0 || discard) {
        m_guard = nullptr;
        m_gathering.store(false, std::memory_order_relaxed);
        m_gatherFd = -1;
        DropOwnFd();
    }
    return err;
}

void FileCache::DropOwnFd()
{
    if (m_ownFd >= 0 && m_holds == 0 && !m_anyDirty) {
        ::close(m_ownFd);
        m_ownFd = -1;
    }
}

void FileCache::Log(std::int64_t from, std::int64_t to)
{
    const std::uint64_t step = m_step.load(std::memory_order_relaxed) + 1;
    m_log[step % kLog] = Span{from, to};
    m_step.store(step, std::memory_order_relaxed);
}

// Without the lock: a caller that read bytes through the cache (under the lock) after a
// write was logged sees that write's step here.
std::uint64_t FileCache::WriteStep() { return m_step.load(std::memory_order_relaxed); }

void FileCache::ForgetPages(bool dirtyOnly)
{
    for (Page &p : m_pages)
        if (!dirtyOnly || p.dirty)
            Forget(p);
    m_anyDirty = false;
    m_dirtySlots.clear();
    m_step.store(m_step.load(std::memory_order_relaxed) + kLog, std::memory_order_relaxed);
    m_floor = m_step.load(std::memory_order_relaxed);
}

bool FileCache::Gathering() { return m_gathering.load(std::memory_order_relaxed); }

bool FileCache::UnchangedSince(std::uint64_t since, std::int64_t pos, std::int64_t size, std::uint64_t *now)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const std::uint64_t step = m_step.load(std::memory_order_relaxed);
    *now = step;
    if (since < m_floor || since > step || step - since >= kLog)
        return false;
    const std::int64_t end = pos + size;
    for (std::uint64_t s = since + 1; s <= step; ++s) {
        const Span &w = m_log[s % kLog];
        if (w.from < end && pos < w.to)
            return false;
    }
    return true;
}

int FileCache::Put(int fd, std::int64_t pos, const unsigned char *in, std::size_t count)
{
    iovec part{const_cast<unsigned char *>(in), count};
    return PutV(fd, pos, &part, 1, static_cast<std::int64_t>(count));
}

FileCache::Page *FileCache::Find(std::int64_t no)
{
    if (no < 0 || static_cast<std::uint64_t>(no) >= m_slotOf.size())
        return nullptr;
    const std::int32_t slot = m_slotOf[static_cast<std::size_t>(no)];
    return slot < 0 ? nullptr : &m_pages[static_cast<std::size_t>(slot)];
}

void FileCache::Forget(Page &p)
{
    if (p.no >= 0 && static_cast<std::uint64_t>(p.no) < m_slotOf.size())
        m_slotOf[static_cast<std::size_t>(p.no)] = -1;
    p.no = -1;
    p.used = false;
    p.dirty = false;
}

std::int64_t FileCache::KnownLength() { return m_length; }

int FileCache::Reset(int fd, std::int64_t length, bool discardHeld)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (length >= 0 && !discardHeld && length < m_length) {
        // What the cut drops is not written first (a change undone part way may hold there
        // bytes the file cannot take).
        for (Page &p : m_pages)
            if (p.no >= 0 && p.no * kPageSize >= length)
                Forget(p);
        m_length = length;
    }
    if (!discardHeld)
        if (const int err = FlushLocked(fd))
            return err;
    ForgetPages(false);
    DropOwnFd();
    if (length >= 0 && m_guard)
        if (const int err = m_guard->BeforeFileWrite())
            return err;
    if (length >= 0 && ::ftruncate(IoFd(fd), static_cast<off_t>(length)) != 0)
        return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    m_length = m_diskLength = static_cast<std::int64_t>(st.st_size);
    return 0;
}

int FileCache::Take(int fd, std::int64_t no, Page **out)
{
    std::size_t slot;
    if (m_pages.size() < kMaxPages) {
        slot = m_pages.size();
        // Every slot's bytes lie in one block, made with the first page (the system gives
        // it memory as slots are first used): pages taken in order lie side by side, and a
        // flush writes such neighbours as one piece.
        if (!m_arena)
            m_arena.reset(new unsigned char[kMaxPages * kPageSize]);
        m_pages.emplace_back();
        m_pages.back().bytes = m_arena.get() + slot * kPageSize;
    } else {
        // Clock: a page touched since the last pass gets another round.
        for (;;) {
            Page &c = m_pages[m_hand];
            if (!c.used)
                break;
            c.used = false;
            m_hand = (m_hand + 1) % m_pages.size();
        }
        slot = m_hand;
        Page &victim = m_pages[slot];
        if (victim.dirty) {
            // Every held page goes out, in the order a flush keeps (see FlushLocked): growth
            // first, so the file never holds later bytes without the growth before them, or,
            // for a gathered change, in one pass after the hook has put its journal out.
            if (const int err = FlushLocked(fd))
                return err;
        }
        Forget(victim);
        m_hand = (m_hand + 1) % m_pages.size();
    }
    Page &p = m_pages[slot];
    p.no = no;
    p.used = true;
    p.dirty = false;
    if (static_cast<std::uint64_t>(no) >= m_slotOf.size())
        m_slotOf.resize(std::max(static_cast<std::size_t>(no) + 1, m_slotOf.size() * 2), -1);
    m_slotOf[static_cast<std::size_t>(no)] = static_cast<std::int32_t>(slot);
    *out = &p;
    return 0;
}

int FileCache::Load(int fd, std::int64_t first, std::int64_t n)
{
    const std::size_t bytes = static_cast<std::size_t>(n * kPageSize);
    if (m_scratch.size() < bytes)
        m_scratch.resize(bytes);
    std::size_t got = 0;
    if (const int err = ReadAt(IoFd(fd), first * kPageSize, m_scratch.data(), bytes, &got))
        return err;
    std::memset(m_scratch.data() + got, 0, bytes - got);
    for (std::int64_t i = 0; i < n; ++i) {
        Page *p = nullptr;
        if (const int err = Take(fd, first + i, &p))
            return err;
        std::memcpy(p->bytes, m_scratch.data() + i * kPageSize, kPageSize);
    }
    return 0;
}

std::int64_t FileCache::MissRun(std::int64_t no, std::int64_t lastNo, std::int64_t *count)
{
    // Pages past the known length are never read ahead, nor pages kept already.
    const std::int64_t pages = (m_length + kPageSize - 1) / kPageSize;
    const std::int64_t top = std::min(pages, kIndexedPages) - 1;
    auto forward = [&](std::int64_t to) {
        std::int64_t n = 1;
        while (no + n <= std::min(to, top) && n < kMaxRun && !Find(no + n))
            ++n;
        return n;
    };
    // A miss elsewhere loads only the pages the read needs (a record, a node), so a random
    // read costs no long copy and pushes out no pages that are still of use; a run of misses
    // in one direction reads ahead of itself, twice as far each time. Two neighbouring
    // misses are no run yet: one item read in two pieces makes them.
    const bool nextTo = no == m_missEnd || (m_missFirst > 0 && no == m_missFirst - 1);
    m_missRun = nextTo ? m_missRun + 1 : 0;
    const bool ahead = m_missRun >= 2 && no == m_missEnd;                              // after the last run
    const bool behind = m_missRun >= 2 && m_missFirst > 0 && no == m_missFirst - 1;   // before it
    const std::int64_t want = ahead || behind ? std::min(kMaxRun, std::max(2 * m_lastRun, kFirstAhead)) : 0;
    std::int64_t first = no;
    std::int64_t n;
    if (behind) {
        while (first > 0 && no - first + 1 < want && !Find(first - 1))
            --first;
        n = no - first + 1;
        n = std::max(n, forward(lastNo) + (no - first));   // the read's own pages after no, too
    } else {
        n = forward(ahead ? std::max(no + want - 1, lastNo) : lastNo);   // the read's own pages at least
    }
    m_missFirst = first;
    m_missEnd = first + n;
    m_lastRun = n;
    *count = n;
    return first;
}

int FileCache::Refresh(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    m_length = std::max<std::int64_t>(m_length, static_cast<std::int64_t>(st.st_size));
    m_diskLength = std::max(m_diskLength, static_cast<std::int64_t>(st.st_size));
    return 0;
}

int FileCache::Length(int fd, std::int64_t *length)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!Deferred())
        if (const int err = Refresh(fd))
            return err;
    *length = m_length;
    return 0;
}

int FileCache::Read(int fd, std::int64_t pos, void *out, unsigned count, unsigned *got)
{
    std::lock_guard<std::mutex> guard(m_lock);
    *got = 0;
    if (count == 0 || pos < 0)
        return 0;
    const std::int64_t end = std::min<std::int64_t>(pos + static_cast<std::int64_t>(count), m_length);
    if (pos >= end)
        return 0;
    auto *dst = static_cast<unsigned char *>(out);
    // A long read (a blob piece) passes the pages it does not find straight into the
    // caller's buffer instead of filling the cache with them.
    const bool longRead = end - pos > kLongRead;
    const std::int64_t lastNo = (end - 1) / kPageSize;
    for (std::int64_t at = pos; at < end;) {
        const std::int64_t no = at / kPageSize;
        const std::int64_t off = at % kPageSize;
        Page *p = Find(no);
        if (!p && (longRead || no >= kIndexedPages)) {
            std::int64_t n = 1;
            while (no + n <= lastNo && n < kMaxRun && !Find(no + n))
                ++n;
            const std::int64_t runEnd = std::min(end, (no + n) * kPageSize);
            std::size_t read = 0;
            const auto want = static_cast<std::size_t>(runEnd - at);
            if (const int err = ReadAt(fd, at, dst + (at - pos), want, &read))
                return err;
            std::memset(dst + (at - pos) + read, 0, want - read);
            at = runEnd;
            continue;
        }
        if (!p) {
            std::int64_t n = 0;
            const std::int64_t first = MissRun(no, lastNo, &n);
            if (const int err = Load(fd, first, n))
                return err;
            p = Find(no);
        }
        const std::int64_t take = std::min(kPageSize - off, end - at);
        std::memcpy(dst + (at - pos), p->bytes + off, static_cast<std::size_t>(take));
        p->used = true;
        at += take;
    }
    *got = static_cast<unsigned>(end - pos);
    return 0;
}

int FileCache::Write(int fd, std::int64_t pos, const void *in, unsigned count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (count == 0)
        return 0;
    const auto *src = static_cast<const unsigned char *>(in);
    const std::int64_t end = pos + count;
    Log(pos, end);   // before the write: a failed one changes what the file holds, too
    if (!Deferred()) {
        // Writes held back before (a hold whose end failed to write them) go first, so the
        // file never holds a later write without the earlier ones.
        if (m_anyDirty)
            if (const int err = FlushLocked(fd))
                return err;
        const int err = Put(fd, pos, src, count);
        for (std::int64_t no = pos / kPageSize; no <= (end - 1) / kPageSize; ++no) {
            Page *p = Find(no);
            if (!p)
                continue;
            if (err != 0) {
                // What reached the file is unknown: the file's bytes are read again.
                Forget(*p);
                continue;
            }
            const std::int64_t from = std::max(pos, no * kPageSize);
            const std::int64_t to = std::min(end, (no + 1) * kPageSize);
            std::memcpy(p->bytes + (from - no * kPageSize), src + (from - pos), static_cast<std::size_t>(to - from));
        }
        if (err != 0)
            return Refresh(fd), err;
        m_length = std::max<std::int64_t>(m_length, end);
        return 0;
    }
    for (std::int64_t at = pos; at < end;) {
        const std::int64_t no = at / kPageSize;
        const std::int64_t off = at % kPageSize;
        const std::int64_t take = std::min(kPageSize - off, end - at);
        Page *p = Find(no);
        if (!p && no >= kIndexedPages) {
            if (const int err = Put(fd, at, src + (at - pos), static_cast<std::size_t>(take)))
                return err;
            at += take;
            m_length = std::max<std::int64_t>(m_length, at);
            continue;
        }
        if (!p) {
            if (take == kPageSize || no * kPageSize >= m_length) {
                // A whole page, or a page past the known length (a deferring writer holds the
                // table's lock or its only open, so the file has no bytes there): nothing to
                // read first.
                if (const int err = Take(fd, no, &p))
                    return err;
                if (take != kPageSize)
                    std::memset(p->bytes, 0, kPageSize);
            } else {
                if (const int err = Load(fd, no, 1))
                    return err;
                p = Find(no);
            }
        }
        std::memcpy(p->bytes + off, src + (at - pos), static_cast<std::size_t>(take));
        if (!p->dirty)
            m_dirtySlots.push_back(static_cast<std::uint32_t>(p - m_pages.data()));
        p->dirty = true;
        m_anyDirty = true;
        p->used = true;
        at += take;
        m_length = std::max<std::int64_t>(m_length, at);
    }
    return 0;
}

int FileCache::Flush(int fd)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return FlushLocked(fd);
}

int FileCache::FlushLocked(int fd)
{
    if (!m_anyDirty)
        return 0;
    std::vector<Page *> &dirty = m_flushing;
    dirty.clear();
    for (const std::uint32_t slot : m_dirtySlots) {
        Page &p = m_pages[slot];
        if (p.dirty && p.no >= 0)
            dirty.push_back(&p);
    }
    std::sort(dirty.begin(), dirty.end(), [](const Page *a, const Page *b) { return a->no < b->no; });
    dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
    // First the bytes that grow the file, then those inside what it held: when the file
    // cannot grow (a full disk), nothing it held has changed yet. A gathered change needs
    // no such order (its journal puts back what a failed write leaves), so it goes out in
    // one pass, a run that crosses the old end in one write.
    const std::int64_t held = m_diskLength;
    const bool onePass = m_guard != nullptr;
    for (const bool growing : {true, false}) {
        if (onePass && !growing)
            break;
        const std::int64_t from = onePass ? 0 : growing ? held : 0;
        const std::int64_t to = onePass || growing ? m_length : std::min<std::int64_t>(held, m_length);
        // Neighbouring pages go out in one write; in one pass, so do dirty pages a few clean
        // ones apart, with those between (they hold what the file holds: kept, or read here),
        // since a write costs the system far more than the pages it carries, or than a read.
        for (std::size_t i = 0; i < dirty.size();) {
            const std::int64_t firstNo = dirty[i]->no;
            std::size_t j = i + 1;
            for (; j < dirty.size(); ++j) {
                const std::int64_t gap = dirty[j]->no - dirty[j - 1]->no - 1;
                if (dirty[j]->no - firstNo >= static_cast<std::int64_t>(kRunPages) ||
                    (gap > 0 && (!onePass || gap > kGapPages ||
                                 (gap > kReadGapPages && !AllKept(dirty[j - 1]->no + 1, dirty[j]->no)))))
                    break;
            }
            const std::int64_t lastNo = dirty[j - 1]->no;
            const std::int64_t runStart = firstNo * kPageSize;
            const std::int64_t start = std::max(runStart, from);
            const std::int64_t end = std::min((lastNo + 1) * kPageSize, to);
            if (start < end) {
                // The clean pages between that are not kept, read from the file (a gap that
                // lacks one is read whole: the kept ones hold the file's bytes as well, so a
                // page is taken from the cache whenever it is kept).
                for (std::size_t k = i + 1; k < j; ++k) {
                    const std::int64_t a = dirty[k - 1]->no + 1, b = dirty[k]->no;
                    if (a == b || AllKept(a, b))
                        continue;
                    const auto run = static_cast<std::size_t>((lastNo - firstNo + 1) * kPageSize);
                    if (m_between.size() < run)
                        m_between.resize(run);
                    unsigned char *into = m_between.data() + (a - firstNo) * kPageSize;
                    const auto want = static_cast<std::size_t>((b - a) * kPageSize);
                    std::size_t got = 0;
                    if (const int err = ReadAt(IoFd(fd), a * kPageSize, into, want, &got))
                        return err;
                    std::memset(into + got, 0, want - got);
                }
                // The pages' own bytes, [start, end) of them.
                iovec parts[kRunPages];
                int n = 0;
                for (std::int64_t no = firstNo; no <= lastNo; ++no) {
                    const std::int64_t pageStart = no * kPageSize;
                    const std::int64_t a = std::max(pageStart, start), b = std::min(pageStart + kPageSize, end);
                    if (a >= b)
                        continue;
                    const Page *kept = Find(no);
                    unsigned char *bytes = kept ? kept->bytes : m_between.data() + (no - firstNo) * kPageSize;
                    unsigned char *from = bytes + (a - pageStart);
                    if (n > 0 && static_cast<unsigned char *>(parts[n - 1].iov_base) + parts[n - 1].iov_len == from) {
                        parts[n - 1].iov_len += static_cast<std::size_t>(b - a);
                        continue;
                    }
                    parts[n].iov_base = from;
                    parts[n].iov_len = static_cast<std::size_t>(b - a);
                    ++n;
                }
                if (const int err = PutV(IoFd(fd), start, parts, n, end - start))
                    return err;
            }
            i = j;
        }
    }
    for (Page *p : dirty)
        p->dirty = false;
    m_anyDirty = false;
    m_dirtySlots.clear();
    DropOwnFd();
    return 0;
}

bool FileCache::AllKept(std::int64_t from, std::int64_t to)
{
    for (std::int64_t no = from; no < to; ++no)
        if (!Find(no))
            return false;
    return true;
}

int FileCache::PutV(int fd, std::int64_t pos, iovec *parts, int n, std::int64_t count)
{
    if (m_guard)
        if (const int err = m_guard->BeforeFileWrite())
            return err;
    std::int64_t done = 0;
    while (n > 0) {
        const ssize_t w = ::pwritev(fd, parts, n, static_cast<off_t>(pos + done));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (w == 0)
            return ENOSPC;
        done += w;
        // Past what went out: whole parts dropped, a part cut short moved on.
        auto left = static_cast<std::size_t>(w);
        while (n > 0 && left >= parts->iov_len) {
            left -= parts->iov_len;
            ++parts;
            --n;
        }
        if (n > 0) {
            parts->iov_base = static_cast<unsigned char *>(parts->iov_base) + left;
            parts->iov_len -= left;
        }
    }
    m_diskLength = std::max(m_diskLength, pos + count);
    return 0;
}

} // namespace keld::core
