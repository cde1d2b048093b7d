// The rollback journal beside a table file (see journal.h).

#include "journal.h"

#include "changed_runs.h"

#include "core/RawIo.h"
#include "format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keld {

namespace {

constexpr char kMagic[8] = {'K', 'e', 'l', 'd', 'J', 'n', 'l', '1'};
constexpr std::int64_t kPage = 4096;        // the state's page; saved bytes follow it
constexpr std::int64_t kStateSize = 32;
constexpr std::int64_t kEntryHead = 24;     // place, size, change, checksum, 4 spare bytes
constexpr std::uint32_t kMaxEntry = 1u << 30;   // a write is less than 2 GiB (the file's limit)
constexpr std::int64_t kShrinkPast = 1 << 20;   // a void journal longer than this is cut back
constexpr std::size_t kUndoRoomKept = 1 << 20;    // undo room past this is given back after a call
// Saved bytes held in memory past this go to the journal at once, not with the change's pages:
// a large change (an import, a loop over a big table) keeps a bounded amount.
constexpr std::size_t kPendingBudget = 1 << 20;

// The journal's numbers are little-endian, as the table's are.
void PutU32(unsigned char *p, std::uint32_t v) { fmt::PutI32(p, static_cast<std::int32_t>(v)); }
std::uint32_t GetU32(const unsigned char *p) { return static_cast<std::uint32_t>(fmt::GetI32(p)); }
void PutU64(unsigned char *p, std::uint64_t v)
{
    PutU32(p, static_cast<std::uint32_t>(v));
    PutU32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
std::uint64_t GetU64(const unsigned char *p) { return GetU32(p) | static_cast<std::uint64_t>(GetU32(p + 4)) << 32; }

// A checksum of a saved page's head (without its checksum) and bytes, eight bytes a step.
std::uint32_t Checksum(const unsigned char *head, const unsigned char *bytes, std::size_t size)
{
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ size;
    auto mix = [&h](std::uint64_t word) {
        h ^= word;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 29;
    };
    mix(GetU64(head));
    mix(GetU64(head + 8));
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        mix(word);
    }
    std::uint64_t tail = 0;
    for (std::size_t k = 0; i + k < size; ++k)
        tail |= static_cast<std::uint64_t>(bytes[i + k]) << (8 * k);
    mix(tail);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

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
    m_path = tablePath + "-journal";
    // A closing last user removes the file under its lock on byte 1; an opener that took its
    // own lock on a file that is no longer the one under the name opens again.
    for (int attempt = 0; attempt < 64; ++attempt) {
        bool writable = true;
        int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            writable = false;
            fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        }
        if (fd < 0)
            return false;
        struct stat own {};
        if (::fstat(fd, &own) != 0 || !S_ISREG(own.st_mode)) {
            ::close(fd);
            return false;
        }
        m_fd = fd;
        m_writable = writable;
        if (!LockByte(F_RDLCK, 1, true)) {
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
        if (writable && own.st_size < kPage && ::ftruncate(fd, kPage) != 0) {
            ::close(fd);
            m_fd = -1;
            return false;
        }
        // The state page mapped, so the look of every call at it costs no system call.
        if (own.st_size >= kPage || writable) {
            void *map = ::mmap(nullptr, kPage, PROT_READ, MAP_SHARED, fd, 0);
            m_map = map == MAP_FAILED ? nullptr : static_cast<const unsigned char *>(map);
        }
        State s;
        if (!ReadState(s)) {
            Close();
            return false;
        }
        m_state = s;
        m_seen = s.counter;
        return true;
    }
    return false;
}

void Journal::Close()
{
    if (m_fd < 0)
        return;
    // A change still gathered is dropped: what of it reached the table, the journal restores.
    EndGather(true);
    State s;
    if (m_writable && !m_active && LockByte(F_WRLCK, 1, false) && ReadState(s) && !s.live)
        ::unlink(m_path.c_str());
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

bool Journal::ReadState(State &s)
{
    unsigned char b[kStateSize] = {};
    std::size_t got = sizeof b;
    if (m_map)
        std::memcpy(b, m_map, sizeof b);   // a write under way shows as a change: a catch-up follows
    else if (keld::core::ReadAt(m_fd, 0, b, sizeof b, &got) != 0)
        return false;
    s = got < sizeof b ? State{} : DecodeState(b);
    return true;
}

Journal::State Journal::DecodeState(const unsigned char *in)
{
    State s;
    if (std::memcmp(in, kMagic, sizeof kMagic) != 0)
        return s;   // never written: no change was ever live
    s.counter = GetU64(in + 8);
    s.live = GetU32(in + 16);
    s.change = GetU32(in + 20);
    s.oldLength = static_cast<std::int64_t>(GetU64(in + 24));
    return s;
}

void Journal::EncodeState(const State &s, unsigned char *out)
{
    std::memcpy(out, kMagic, sizeof kMagic);
    PutU64(out + 8, s.counter);
    PutU32(out + 16, s.live);
    PutU32(out + 20, s.change);
    PutU64(out + 24, static_cast<std::uint64_t>(s.oldLength));
}

void Journal::WriteState(const State &s)
{
    unsigned char b[kStateSize];
    EncodeState(s, b);
    // One write inside one page: a death leaves it whole or not done.
    if (const int err = keld::core::WriteAt(m_fd, 0, b, sizeof b))
        Fail("journal write", err);
    m_state = s;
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
    State s;
    if (!ReadState(s))
        return false;
    return s.counter != m_seen || s.live;
}

bool Journal::Quiet()
{
    if (!m_map || m_fd < 0 || m_active || m_catchUp || m_lockDepth > 0 || m_readDepth > 0 || m_optimistic > 0)
        return false;
    // Decoded straight from the mapped state, without ReadState's copy: every read of a
    // shared table looks twice.
    const State s = DecodeState(m_map);
    return !s.live && s.counter == m_seen;
}

void Journal::Seen()
{
    State s;
    if (m_fd >= 0 && ReadState(s)) {
        m_state = s;
        m_seen = s.counter;
        m_catchUp = false;
    }
}

Journal::Recovery Journal::Recover(CFile &table, bool tableWritable)
{
    if (m_fd < 0)
        return Recovery::clean;
    State s;
    if (!ReadState(s))
        Fail("journal read", errno);
    if (!s.live || m_active)
        return Recovery::clean;
    Lock();   // a living owner ends its change first
    Recovery result = Recovery::clean;
    try {
        if (!ReadState(s))
            Fail("journal read", errno);
        if (s.live) {
            if (!tableWritable || !m_writable) {
                result = Recovery::refused;
            } else {
                RollBack(table, s);
                result = Recovery::restored;
            }
        }
    } catch (...) {
        Unlock();
        throw;
    }
    Unlock();
    return result;
}

bool Journal::RollBack(CFile &table, const State &s)
{
    // The table's writes below restore bytes: they are not saved again.
    m_rollingBack = true;
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_rollingBack};
    // Pages this process holds unwritten belong to the change being undone.
    table.DropCachedPages(true);
    std::vector<unsigned char> entry(static_cast<std::size_t>(kEntryHead));
    std::int64_t at = kPage;
    for (;;) {
        std::size_t got = 0;
        if (keld::core::ReadAt(m_fd, at, entry.data(), static_cast<std::size_t>(kEntryHead), &got) != 0 ||
            got < static_cast<std::size_t>(kEntryHead))
            break;
        const auto pos = static_cast<std::int64_t>(GetU64(entry.data()));
        const std::uint32_t size = GetU32(entry.data() + 8);
        const std::uint32_t change = GetU32(entry.data() + 12);
        const std::uint32_t sum = GetU32(entry.data() + 16);
        if (change != s.change || size == 0 || size > kMaxEntry || pos < 0 ||
            pos + static_cast<std::int64_t>(size) > s.oldLength)
            break;
        entry.resize(static_cast<std::size_t>(kEntryHead) + size);
        unsigned char *bytes = entry.data() + kEntryHead;
        if (keld::core::ReadAt(m_fd, at + kEntryHead, bytes, size, &got) != 0 || got < size ||
            Checksum(entry.data(), bytes, size) != sum)
            break;   // torn while it was saved: its bytes in the table were not written yet
        table.Seek(pos, CFile::begin);
        table.Write(bytes, size);
        at += kEntryHead + size;
    }
    table.SetLength(static_cast<std::uint64_t>(s.oldLength));
    State after = s;
    after.live = 0;
    ++after.counter;
    WriteState(after);
    return true;
}

void Journal::Discard()
{
    if (m_fd < 0 || !m_writable)
        return;
    State s;
    if (!ReadState(s))
        Fail("journal read", errno);
    EndGather(true);
    m_active = false;
    if (!s.live)
        return;
    s.live = 0;
    ++s.counter;
    WriteState(s);
    m_seen = s.counter;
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
    State s;
    if (!ReadState(s))
        Fail("journal read", errno);
    s.live = 1;
    ++s.change;
    s.oldLength = oldLength;
    // The state goes out with the first saved bytes (Out), before any byte of the change.
    m_state = s;
    m_active = true;
    m_out = false;
    m_append = kPage;
    m_saved.clear();
    // The state page's room: zero but for the state, which Out fills.
    if (m_pending.size() < static_cast<std::size_t>(kPage))
        m_pending.assign(static_cast<std::size_t>(kPage), 0);
    m_pending.resize(static_cast<std::size_t>(kPage));
    m_table = table;
    // Saving nothing stands for having no journal: the writes then go straight to the table.
    m_gathering = !m_saveNothing && table && table->GatherWrites();
    if (!m_gathering)
        SaveOut();
}

int Journal::Out()
{
    if (m_fd < 0 || !m_active)
        return 0;
    if (!m_out) {
        // The state page and the saved bytes after it in one write: a death part way leaves
        // the state live with some spans whole (their checksums tell), and no table byte
        // written yet, so putting those spans back changes nothing.
        unsigned char *b = m_pending.data();
        EncodeState(m_state, b);
        if (const int err = keld::core::WriteAt(m_fd, 0, b, m_pending.size()))
            return err;
        m_out = true;
        m_append = static_cast<std::int64_t>(m_pending.size());
    } else if (m_pending.size() > static_cast<std::size_t>(kPage)) {
        const std::size_t size = m_pending.size() - static_cast<std::size_t>(kPage);
        if (const int err = keld::core::WriteAt(m_fd, m_append, m_pending.data() + kPage, size))
            return err;
        m_append += static_cast<std::int64_t>(size);
    }
    m_pending.resize(static_cast<std::size_t>(kPage));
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
        if (!m_out) {
            m_catchUp = true;
            State s;
            if (ReadState(s))
                m_state = s;
        }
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
            unsigned char head[kEntryHead] = {};
            PutU64(head, static_cast<std::uint64_t>(from + static_cast<std::int64_t>(i)));
            PutU32(head + 8, static_cast<std::uint32_t>(runSize));
            PutU32(head + 12, m_state.change);
            PutU32(head + 16, Checksum(head, was + i, runSize));
            m_pending.insert(m_pending.end(), head, head + kEntryHead);
            m_pending.insert(m_pending.end(), was + i, was + i + runSize);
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
    const std::size_t pending = m_pending.size() - static_cast<std::size_t>(kPage);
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
    if (m_out) {
        State s = m_state;
        s.live = 0;
        ++s.counter;
        WriteState(s);
        m_seen = s.counter;
    } else {
        // None of the change reached the table: the journal on disk is void already.
        State s;
        if (ReadState(s))
            m_state = s;
    }
    m_table = nullptr;
    m_active = false;
    if (m_beganLocked) {
        m_beganLocked = false;
        Unlock();
    }
    if (m_append > kShrinkPast && ::ftruncate(m_fd, kPage) == 0)
        m_append = kPage;
}

} // namespace keld
