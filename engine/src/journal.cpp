// The rollback journal beside a table file (see journal.h).

#include "journal.h"

#include "changed_runs.h"

#include "core/RawIo.h"
#include "format.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keld {

namespace {

using jnl::kPage;
constexpr auto kEntryHead = static_cast<std::int64_t>(jnl::kRangeHead);
constexpr auto kFirstRange = static_cast<std::int64_t>(jnl::kHeaderSize);   // the ranges follow the header
constexpr std::int64_t kShrinkPast = 1 << 20;   // a finished journal longer than this is cut back
constexpr std::size_t kUndoRoomKept = 1 << 20;    // undo room past this is given back after a call
// Saved bytes held in memory past this go to the journal at once, not with the change's pages:
// a large change (an import, a loop over a big table) keeps a bounded amount.
constexpr std::size_t kPendingBudget = 1 << 20;

CFileException::Cause CauseOf(int err)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return CFileException::diskFull;
    case EACCES:
    case EPERM:
    case EROFS: return CFileException::accessDenied;
    case EIO: return CFileException::hardIO;
    default: return CFileException::generic;
    }
}

// Makes the file at least one page long without ever making it shorter. Where the file system
// cannot allocate, the page is given by a cut of the still empty file.
bool GrowToPage(int fd)
{
    if (::fallocate(fd, 0, 0, kPage) == 0)
        return true;
    if (errno != EOPNOTSUPP)
        return false;
    struct stat now {};
    return ::fstat(fd, &now) == 0 && (now.st_size > 0 || ::ftruncate(fd, kPage) == 0);
}

// Why the journal cannot be made or written, in words, from the errno of the failing call;
// there: a file is at its name already.
std::string WhyUnwritable(int err, bool there)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return "no room for it";
    case EACCES:
    case EPERM: return there ? "no right to write it" : "no right to make it in the table's folder";
    case EROFS: return "the disk is read-only";
    case EISDIR: return "a folder is in its place";
    case ELOOP: return "a symbolic link is in its place";   // never followed
    default: return std::strerror(err);
    }
}

} // namespace

Journal::~Journal() { Close(); }

void Journal::Fail(const char *what, int err) const { throw CFileException(CauseOf(err), err, m_path, what); }

bool Journal::LockByte(int type, int byte, bool wait)
{
    struct flock fl {};
    fl.l_type = static_cast<short>(type);
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    int rc;
    do {
        rc = ::fcntl(m_fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool Journal::Open(const std::string &tablePath)
{
    Close();
    m_path = jnl::PathOf(tablePath);
    m_cannotRead.clear();
    // Never through a link; never stalled by a FIFO at the name (refused below as no file).
    constexpr int kHow = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    // A closing last user removes the file under its lock on byte 1; an opener that took its
    // own lock on a file that is no longer the one under the name opens again.
    for (int attempt = 0; attempt < 64; ++attempt) {
        m_cannotWrite.clear();
        bool writable = true;
        // Made by this call (O_EXCL tells), else opened as it is: without O_CREAT, which a sticky
        // folder refuses on another user's file (protected_regular) where a plain open is let.
        int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | kHow, 0666);
        const bool made = fd >= 0;
        int err = made ? 0 : errno;
        if (!made && (err == EEXIST || err == EACCES || err == EPERM)) {
            fd = ::open(m_path.c_str(), O_RDWR | kHow);
            if (fd < 0 && errno == ENOENT && err == EEXIST)
                continue;   // removed in between: made anew
            if (fd < 0 && errno != ENOENT)
                err = errno;   // one is there
        }
        if (fd < 0) {
            if (err != EACCES && err != EROFS && err != EPERM) {
                m_cannotWrite = WhyUnwritable(err, false);
                return false;
            }
            writable = false;
            fd = ::open(m_path.c_str(), O_RDONLY | kHow);
            if (fd < 0) {
                // Bytes this user may not read may be a change left live: never passed over.
                struct stat there {};
                m_cannotRead = jnl::UnreadableJournal(m_path, errno, &there);
                const bool found = there.st_mode != 0;
                m_cannotWrite = WhyUnwritable(found && S_ISLNK(there.st_mode) ? ELOOP : err, found);
                return false;
            }
            m_cannotWrite = WhyUnwritable(err, true);
        }
        // A journal made here takes the table's permission bits, not the umask's: whoever may
        // read or write the table may do the same to its journal, and one a killed process
        // leaves behind keeps nobody out who may use the table.
        struct stat table {};
        if (made && ::stat(tablePath.c_str(), &table) == 0)
            (void)::fchmod(fd, table.st_mode & 0666);
        struct stat own {};
        if (::fstat(fd, &own) != 0 || !S_ISREG(own.st_mode)) {
            const int statErr = errno;
            ::close(fd);
            if (S_ISDIR(own.st_mode))
                m_cannotWrite = WhyUnwritable(EISDIR, true);
            else if (own.st_mode != 0)
                m_cannotWrite = "something that is not a file is in its place";
            else
                m_cannotWrite = std::strerror(statErr);
            return false;
        }
        m_fd = fd;
        m_writable = m_fdWritable = writable;
        if (!LockByte(F_RDLCK, 1, true)) {
            m_cannotWrite = std::string("its lock cannot be taken: ") + std::strerror(errno);
            ::close(fd);
            m_fd = -1;
            return false;
        }
        struct stat named {};
        if (::fstat(fd, &own) != 0 || ::stat(m_path.c_str(), &named) != 0 || own.st_ino != named.st_ino ||
            own.st_dev != named.st_dev || own.st_nlink == 0) {
            ::close(fd);
            m_fd = -1;
            continue;
        }
        // A new journal is given its header's page; a shorter one that holds bytes is left as
        // it is (it may be all that is left of a live one: recovery looks at it). The page is
        // allocated, never cut to: another process may have begun a change since the size was
        // read, and its saved ranges past the first page must stay. Without room for it the
        // file serves the locks of reads, and no change may begin.
        if (writable && own.st_size == 0 && !GrowToPage(fd)) {
            m_cannotWrite = WhyUnwritable(errno, true);
            m_writable = false;
        }
        // The header's page mapped, so the look of every call at it costs no system call.
        if (own.st_size > 0 || m_writable) {
            void *map = ::mmap(nullptr, kPage, PROT_READ, MAP_SHARED, fd, 0);
            m_map = map == MAP_FAILED ? nullptr : static_cast<const unsigned char *>(map);
        }
        // The salts of this object's changes: from the system's random source, or failing
        // that from the time and the process.
        if (::getrandom(&m_salts, sizeof m_salts, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof m_salts))
            m_salts = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      static_cast<std::uint64_t>(::getpid()) << 40 ^ reinterpret_cast<std::uintptr_t>(this);
        m_seen = Glance().counter;
        return true;
    }
    m_cannotWrite = "it was replaced again and again while it was opened";
    return false;
}

bool Journal::FileAt(const std::string &tablePath)
{
    struct stat st {};
    return ::lstat(jnl::PathOf(tablePath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void Journal::Close()
{
    if (m_fd < 0)
        return;
    // A change still gathered is dropped: what of it reached the table, the journal restores.
    EndGather(true);
    // The last user removes a journal that holds nothing to put back; a live or damaged one
    // stays for whoever opens the table next (and the user to see).
    if (m_fdWritable && !m_active && LockByte(F_WRLCK, 1, false)) {
        const jnl::Verdict v = jnl::Inspect(m_fd, false);
        if (v.kind == jnl::Kind::empty || v.kind == jnl::Kind::finished)
            ::unlink(m_path.c_str());
    }
    if (m_map)
        ::munmap(const_cast<unsigned char *>(m_map), kPage);
    m_map = nullptr;
    ::close(m_fd);   // gives back every lock taken through it
    m_fd = -1;
    m_lockDepth = 0;
    m_readDepth = 0;
    m_active = false;
    m_beganLocked = false;
    m_catchUp = false;
    m_table = nullptr;
}

bool Journal::ReadHeader(unsigned char *out)
{
    if (m_map) {
        std::memcpy(out, m_map, jnl::kHeaderSize);   // a write under way shows as a change: a catch-up follows
        return true;
    }
    std::size_t got = 0;
    if (keld::core::ReadAt(m_fd, 0, out, jnl::kHeaderSize, &got) != 0)
        return false;
    std::memset(out + got, 0, jnl::kHeaderSize - got);
    return true;
}

jnl::Glance Journal::Glance()
{
    unsigned char header[jnl::kHeaderSize];
    return ReadHeader(header) ? jnl::GlanceAt(header) : jnl::Glance{0, true, 0};
}

void Journal::WriteState(const jnl::Header &h)
{
    unsigned char b[jnl::kHeaderSize];
    jnl::EncodeHeader(h, b);
    // One write inside one page: a death leaves it whole or not done.
    if (const int err = keld::core::WriteAt(m_fd, 0, b, sizeof b))
        Fail("journal write", err);
    m_state = h;
}

std::uint64_t Journal::NextSalt()
{
    std::uint64_t z = (m_salts += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

void Journal::Take(int &depth, int type)
{
    if (m_fd < 0)
        return;
    if (depth == 0 && !LockByte(type, 0, true))
        Fail("journal lock", errno);
    ++depth;
}

void Journal::Give(int &depth)
{
    if (m_fd < 0 || depth == 0)
        return;
    if (--depth == 0)
        LockByte(F_UNLCK, 0, false);
}

void Journal::Lock() { Take(m_lockDepth, m_writable ? F_WRLCK : F_RDLCK); }
void Journal::Unlock() { Give(m_lockDepth); }
void Journal::LockRead() { Take(m_readDepth, F_RDLCK); }
void Journal::UnlockRead() { Give(m_readDepth); }

bool Journal::ChangedElsewhere()
{
    if (m_fd < 0 || m_active)
        return false;
    if (m_catchUp)
        return true;
    const jnl::Glance g = Glance();
    return g.counter != m_seen || g.live;
}

bool Journal::LeftLive() { return m_fd >= 0 && !m_active && Glance().live; }

bool Journal::Quiet()
{
    if (!m_map || m_fd < 0 || m_active || m_catchUp || m_lockDepth > 0 || m_readDepth > 0 || m_optimistic > 0)
        return false;
    // Straight from the mapped header, without a copy: every read of a shared table looks twice.
    const jnl::Glance g = jnl::GlanceAt(m_map);
    return !g.live && g.counter == m_seen;
}

void Journal::Seen()
{
    unsigned char header[jnl::kHeaderSize];
    if (m_fd >= 0 && ReadHeader(header)) {
        m_seen = jnl::GlanceAt(header).counter;
        m_catchUp = false;
    }
}

Journal::Recovery Journal::Recover(CFile &table, bool tableWritable)
{
    if (m_fd < 0 || m_active)
        return Recovery::clean;
    // A look at the header first: empty, or finished and whole (its checksum right), is the
    // common case; a header found so once is known by its bytes. (Bytes the file lacks read as
    // zeros here: a header of the earlier layout, which has no checksum, is looked at with the
    // file's length below.)
    unsigned char header[jnl::kHeaderSize];
    if (!ReadHeader(header))
        Fail("journal read", errno);
    if (std::memcmp(header, m_finished, sizeof header) == 0)
        return Recovery::clean;
    const jnl::Verdict seen = jnl::InspectHeader(header, sizeof header);
    if (seen.kind == jnl::Kind::empty || (seen.kind == jnl::Kind::finished && !seen.olderLayout)) {
        std::memcpy(m_finished, header, sizeof header);
        return Recovery::clean;
    }
    Lock();   // a living owner ends its change first; nobody writes the journal meanwhile
    Recovery result = Recovery::clean;
    try {
        // Every byte checked before the table is touched.
        const jnl::Verdict v = jnl::Inspect(m_fd);
        if (v.error)
            Fail("journal read", v.error);
        switch (v.kind) {
        case jnl::Kind::empty:
        case jnl::Kind::finished: break;
        case jnl::Kind::live:
            if (!tableWritable || !m_writable) {
                result = Recovery::refused;
            } else {
                RollBack(table, v.header);
                result = Recovery::restored;
            }
            break;
        case jnl::Kind::older: result = Recovery::older; break;
        case jnl::Kind::damaged:
            m_damage = v.why;
            result = Recovery::damaged;
            break;
        }
    } catch (...) {
        Unlock();
        throw;
    }
    Unlock();
    return result;
}

void Journal::RollBack(CFile &table, const jnl::Header &h)
{
    // The table's writes below restore bytes: they are not saved again.
    m_rollingBack = true;
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_rollingBack};
    // Pages this process holds unwritten belong to the change being undone.
    table.DropCachedPages(true);
    const int err = jnl::ForEachRange(m_fd, h, [&table](std::int64_t place, const unsigned char *bytes, std::uint32_t size) {
        table.Seek(place, CFile::begin);
        table.Write(bytes, size);
    });
    if (err)
        Fail("journal read", err);
    table.SetLength(static_cast<std::uint64_t>(h.oldLength));
    jnl::Header after = h;
    after.live = 0;
    ++after.counter;
    WriteState(after);
}

void Journal::Discard()
{
    if (m_fd < 0 || !m_writable)
        return;
    unsigned char header[jnl::kHeaderSize];
    if (!ReadHeader(header))
        Fail("journal read", errno);
    EndGather(true);
    m_active = false;
    const jnl::Glance g = jnl::GlanceAt(header);
    if (!g.live)
        return;
    jnl::Header h;
    h.counter = g.counter + 1;
    h.change = g.change;
    WriteState(h);
    m_seen = h.counter;
}

void Journal::Begin(std::int64_t oldLength, CFile *table)
{
    if (m_shared && m_lockDepth == 0) {
        Lock();
        m_beganLocked = true;
        // Nobody caught up under this lock: another process may have grown the file meanwhile.
        if (table)
            oldLength = static_cast<std::int64_t>(table->GetLength());
    }
    unsigned char header[jnl::kHeaderSize];
    if (!ReadHeader(header))
        Fail("journal read", errno);
    // The catch-up left the header empty or finished; the numbers go on from it.
    const jnl::Glance now = jnl::GlanceAt(header);
    jnl::Header h;
    h.counter = now.counter;
    h.change = now.change + 1;
    h.live = 1;
    h.oldLength = oldLength;
    h.salt = NextSalt();
    // The header goes out with the first saved ranges (Out), before any byte of the change.
    m_state = h;
    m_active = true;
    m_out = false;
    m_append = kFirstRange;
    m_saved.clear();
    // The header's room, which Out fills, then the ranges.
    m_pending.assign(jnl::kHeaderSize, 0);
    m_pendingRanges = 0;
    m_table = table;
    // Saving nothing stands for having no journal: the writes then go straight to the table.
    m_gathering = !m_saveNothing && table && table->GatherWrites();
    if (!m_gathering)
        SaveOut();
}

int Journal::Out()
{
    if (m_fd < 0 || !m_active || (m_out && m_pendingRanges == 0))
        return 0;
    // The header counts every range written, and goes out with or after them (see
    // journal_format.h): with them in the first page when they follow it there, the part past
    // that page written first; else after them.
    jnl::Header h = m_state;
    const std::size_t ranges = m_pending.size() - jnl::kHeaderSize;
    h.ranges += m_pendingRanges;
    h.end = m_append + static_cast<std::int64_t>(ranges);
    unsigned char *b = m_pending.data();
    jnl::EncodeHeader(h, b);
    if (m_append == kFirstRange) {
        const std::size_t first = std::min(m_pending.size(), static_cast<std::size_t>(kPage));
        if (first < m_pending.size())
            if (const int err = keld::core::WriteAt(m_fd, kPage, b + first, m_pending.size() - first))
                return err;
        if (const int err = keld::core::WriteAt(m_fd, 0, b, first))
            return err;
    } else {
        if (ranges > 0)
            if (const int err = keld::core::WriteAt(m_fd, m_append, b + jnl::kHeaderSize, ranges))
                return err;
        if (const int err = keld::core::WriteAt(m_fd, 0, b, jnl::kHeaderSize))
            return err;
    }
    m_state = h;
    m_append = h.end;
    m_out = true;
    m_pending.resize(jnl::kHeaderSize);
    m_pendingRanges = 0;
    return 0;
}

void Journal::SaveOut()
{
    if (const int err = Out())
        Fail("journal write", err);
}

int Journal::BeforeFileWrite() { return Out(); }

void Journal::EndGather(bool discard)
{
    if (!m_gathering)
        return;
    if (m_table)
        m_table->EndGather(discard);
    m_gathering = false;
}

void Journal::Abandon()
{
    if (m_active) {
        // What the change holds back never reaches the table; when none of it did, there is
        // nothing to put back, but what this object decoded from the dropped bytes is stale.
        EndGather(true);
        if (!m_out)
            m_catchUp = true;
    }
    m_table = nullptr;
    m_active = false;
    if (m_beganLocked) {
        m_beganLocked = false;
        Unlock();
    }
}

void Journal::BeginFromEmpty()
{
    if (m_fd < 0 || !m_writable || m_active)
        return;
    Begin(0, nullptr);
}

void Journal::Mark(std::int64_t length)
{
    m_marked = true;
    m_markWrote = false;
    m_markLength = length;
    m_undoSpans.clear();
    if (m_undoBytes.size() > kUndoRoomKept)   // a large call's room is not kept for good
        std::vector<unsigned char>().swap(m_undoBytes);
}

const unsigned char *Journal::KeepForUndo(CFile &file, std::int64_t pos, unsigned count, std::size_t *kept)
{
    m_markWrote = true;
    *kept = 0;
    const std::int64_t end = std::min(pos + static_cast<std::int64_t>(count), m_markLength);
    if (pos >= end)
        return nullptr;   // growth: the cut puts it back
    const auto size = static_cast<std::size_t>(end - pos);
    const std::size_t at = m_undoSpans.empty() ? 0 : m_undoSpans.back().at + m_undoSpans.back().size;
    if (at + size > m_undoBytes.size())
        m_undoBytes.resize(std::max(at + size, 2 * m_undoBytes.size()));
    const unsigned got = file.ReadAt(pos, m_undoBytes.data() + at, static_cast<unsigned>(size));
    if (got == 0)
        return nullptr;
    m_undoSpans.push_back(UndoSpan{pos, got, at});
    *kept = got;
    return m_undoBytes.data() + at;
}

void Journal::Undo(CFile &table)
{
    m_marked = false;
    for (auto span = m_undoSpans.rbegin(); span != m_undoSpans.rend(); ++span) {
        table.Seek(span->pos, CFile::begin);
        table.Write(m_undoBytes.data() + span->at, static_cast<unsigned>(span->size));
    }
    if (static_cast<std::int64_t>(table.GetKnownLength()) > m_markLength)
        table.SetLength(static_cast<std::uint64_t>(m_markLength));
    m_undoSpans.clear();
}

void Journal::BeforeWrite(CFile &file, std::int64_t pos, unsigned count, const void *bytes)
{
    if (m_rollingBack)
        return;
    // Under a savepoint the bytes the write overwrites are read once, for it and for the saving
    // below.
    std::size_t keptSize = 0;
    const unsigned char *kept = m_marked ? KeepForUndo(file, pos, count, &keptSize) : nullptr;
    if (m_fd < 0 || !m_writable)
        return;
    // No other object changes the table meanwhile (the lock, or the exclusive open), so the
    // length this process knows is the file's (Begin asks the system when it locks itself).
    if (!m_active)
        Begin(static_cast<std::int64_t>(file.GetKnownLength()), &file);
    if (m_saveNothing)
        return;
    const std::int64_t end = std::min(pos + static_cast<std::int64_t>(count), m_state.oldLength);
    if (pos >= end)
        return;
    // The pieces of [pos, end) no earlier write of the change saved.
    m_pieces.clear();
    std::int64_t at = pos;
    auto it = m_saved.upper_bound(pos);
    if (it != m_saved.begin() && std::prev(it)->second > pos)
        --it;
    for (; at < end && it != m_saved.end() && it->first < end; ++it) {
        if (it->first > at)
            m_pieces.emplace_back(at, it->first);
        at = std::max(at, it->second);
    }
    if (at < end)
        m_pieces.emplace_back(at, end);
    if (m_pieces.empty())
        return;
    // Of each piece, the runs the write changes (joined across short gaps), each one entry.
    // The piece's bytes are read first: the read may need room in the kept pages and so send
    // the entries before it out (Out).
    const auto *now = static_cast<const unsigned char *>(bytes);
    constexpr auto kJoin = static_cast<std::size_t>(kEntryHead);   // a gap shorter than an entry's head is saved
    m_runs.clear();
    for (const auto &piece : m_pieces) {
        const std::int64_t from = piece.first;
        const auto size = static_cast<std::size_t>(piece.second - from);
        const unsigned char *was;
        if (kept && static_cast<std::size_t>(from - pos) + size <= keptSize) {
            was = kept + (from - pos);
        } else {
            if (m_buffer.size() < size)
                m_buffer.resize(size);
            const unsigned got = file.ReadAt(from, m_buffer.data(), static_cast<unsigned>(size));
            std::memset(m_buffer.data() + got, 0, size - got);
            was = m_buffer.data();
        }
        const unsigned char *will = now + (from - pos);
        ForEachChangedRun(was, will, size, kJoin, [&](std::size_t i, std::size_t runSize) {
            unsigned char head[kEntryHead];
            jnl::EncodeRangeHead(head, m_state.salt, from + static_cast<std::int64_t>(i), was + i,
                                 static_cast<std::uint32_t>(runSize));
            m_pending.insert(m_pending.end(), head, head + kEntryHead);
            m_pending.insert(m_pending.end(), was + i, was + i + runSize);
            ++m_pendingRanges;
            m_runs.emplace_back(from + static_cast<std::int64_t>(i), from + static_cast<std::int64_t>(i + runSize));
        });
    }
    // The saved runs, each joined with the spans it touches.
    for (const auto &[runFrom, runTo] : m_runs) {
        std::int64_t from = runFrom, to = runTo;
        auto first = m_saved.upper_bound(from);
        if (first != m_saved.begin() && std::prev(first)->second >= from)
            --first;
        auto last = first;
        for (; last != m_saved.end() && last->first <= to; ++last) {
            from = std::min(from, last->first);
            to = std::max(to, last->second);
        }
        m_saved.erase(first, last);
        m_saved.emplace(from, to);
    }
    const std::size_t pending = m_pending.size() - jnl::kHeaderSize;
    m_pendingPeak = std::max(m_pendingPeak, pending);
    // The journal may go out before the table at any time: the table's bytes are untouched.
    if (!m_gathering || pending > kPendingBudget)
        SaveOut();
}

void Journal::Commit()
{
    if (m_fd < 0 || !m_active)
        return;
    // Whatever the change still holds goes out (after its saved bytes) before the mark.
    EndGather(false);
    // None of the change reached the table when its header is not out: the journal on disk
    // is finished already.
    if (m_out) {
        jnl::Header h = m_state;
        h.live = 0;
        ++h.counter;
        WriteState(h);
        m_seen = h.counter;
    }
    m_table = nullptr;
    m_active = false;
    if (m_beganLocked) {
        m_beganLocked = false;
        Unlock();
    }
    if (m_append > kShrinkPast && ::ftruncate(m_fd, kPage) == 0)
        m_append = kFirstRange;
}

} // namespace keld
