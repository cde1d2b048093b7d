#pragma once
// Pages of one file kept in memory for every cached CFile of this process that has the file
// open (see CFile::EnableCache). One cache exists per file (device and inode); each holder
// keeps it alive, so two objects on one file always see each other's writes.
//
// Write-through (the default): every write goes to the system at once and refreshes the
// pages it covers, so the file and the cache never differ. Deferred writes (for good on a file
// its holder locks exclusively, or while some holder holds them back for a run of writes):
// writes stay in dirty pages until Flush, or until a dirty page is evicted, and reads are
// served from them. Gathered writes (one change of a table, Gather to EndGather): held the
// same way, and before any of them reaches the file the gather's hook is told (the change's
// journal goes out first); EndGather writes them in one pass, or drops them.
//
// The cache knows the file's length: the system's length when it was made, raised by every
// write through it and by every look at the system's length (Length). Reads stop at it.
//
// The functions return 0 or the errno of the failing system call; the caller turns that into
// its exception with the file's name.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct iovec;

class CFileWriteHook;

namespace keld::core {

class FileCache {
public:
    // Small pages: a table's records and chain items are tens of bytes, scattered among its
    // nodes, so a random read keeps little beside what it wanted and the 8 MiB hold more of
    // what is read again (walking 100,000 records of a 13 MB table took 19,000 reads of the
    // system with 4 KiB pages, 9 with 1 KiB). Runs of misses still read ahead in long reads.
    static constexpr std::int64_t kPageSize = 1024;
    static constexpr std::size_t kMaxPages = (8 << 20) / kPageSize;   // 8 MiB per file
    // Pages past the first 4 GiB of a file are never kept (read and written straight), so the
    // slot table stays bounded whatever the file (16 MiB at most, a table's 2 GiB take 8).
    static constexpr std::int64_t kIndexedPages = (std::int64_t{1} << 32) / kPageSize;

    // The cache of the file with this device and inode, made when this process has none
    // (knowing size bytes); emptied when the opener has just truncated the file.
    static std::shared_ptr<FileCache> For(std::uint64_t device, std::uint64_t inode, std::int64_t size,
                                          bool truncated);

    // Moves up to count bytes at pos into out; *got is the count before the end of file.
    int Read(int fd, std::int64_t pos, void *out, unsigned count, unsigned *got);
    int Write(int fd, std::int64_t pos, const void *in, unsigned count);
    // Writes the dirty pages (deferred mode); nothing to do otherwise.
    int Flush(int fd);
    // The system's length of the file, which also raises the known one (*length: the larger).
    int Length(int fd, std::int64_t *length);
    // The known length, without asking the system (nor taking the cache's lock).
    std::int64_t KnownLength();
    // Writes what is held (below length: what a cut drops is not written), cuts or extends the
    // file to length (-1: leaves it as it is) and
    // forgets every page; the known length becomes the system's. Writes logged before now no
    // longer tell anything (UnchangedSince is false for them).
    // With discardHeld, pages not yet written are dropped instead (their change is being undone).
    int Reset(int fd, std::int64_t length, bool discardHeld = false);

    // Every write through the cache counts one step; the last kLog writes are remembered, so
    // a caller holding something decoded from the file at step `since` can ask whether a
    // write has touched [pos, pos + size) after it. False also when the log no longer
    // reaches back that far or the file was emptied since. *now receives the current step.
    std::uint64_t WriteStep();
    // Whether a change's writes are being gathered (held in pages, not yet out or committed).
    bool Gathering();
    bool UnchangedSince(std::uint64_t since, std::int64_t pos, std::int64_t size, std::uint64_t *now);

    // Turns deferred writing on for good; only the one holder of an exclusively locked file may.
    void DeferWrites();
    // Defers writes until the matching Release, which writes the dirty pages and, once no
    // hold is left, goes back to writing through (the hold ends even when the write fails).
    // fd must be open for reading and writing: the cache keeps a duplicate of it for the
    // held pages, whichever object's read or write later needs them written or loaded.
    int Hold(int fd);
    int Release(int fd);
    bool Deferred() const { return m_deferred || m_holds > 0 || m_guard != nullptr; }

    // Gathers the writes of one change in dirty pages, whatever the share mode, until
    // EndGather: before any byte goes from the cache to the file meanwhile (a flush, an
    // eviction, a write past the kept pages, a cut) guard->BeforeFileWrite runs, and its
    // error stops the write. fd (open for reading and writing, kept open until EndGather)
    // writes and loads the pages meanwhile. One gather at a time per file.
    void Gather(int fd, CFileWriteHook *guard);
    // Ends the gather of guard (nothing when another one or none is on): writes what is held
    // first, or, with discard, drops it, so the kept pages are the file's again.
    int EndGather(int fd, const CFileWriteHook *guard, bool discard);

    FileCache(const FileCache &) = delete;
    FileCache &operator=(const FileCache &) = delete;
    FileCache() = default;
    ~FileCache();

private:
    struct Page {
        std::int64_t no = -1;
        bool used = false;    // touched since the clock hand last passed
        bool dirty = false;
        unsigned char *bytes = nullptr;   // kPageSize bytes of m_arena
    };

    Page *Find(std::int64_t no);
    // A page slot for page no, its bytes not yet filled; a dirty victim is written first
    // (with every other dirty page).
    int Take(int fd, std::int64_t no, Page **out);
    // Fills pages [first, first + n) from the file in one read (bytes past its end zero).
    int Load(int fd, std::int64_t first, std::int64_t n);
    // The pages a read-miss at page no loads (the read reaching to page lastNo): the first
    // one returned, their count in *count. The third of a row of misses each next to the run
    // of the one before, on either side, reads ahead in that direction; any other only what
    // the read needs.
    std::int64_t MissRun(std::int64_t no, std::int64_t lastNo, std::int64_t *count);
    static constexpr std::int64_t kMaxRun = (128 << 10) / kPageSize;   // pages fetched by one system read at most
    static constexpr std::int64_t kFirstAhead = (16 << 10) / kPageSize;   // pages a run's first read-ahead fetches
    static constexpr std::int64_t kLongRead = 64 << 10;   // bytes from which a read skips the pages
    // Writes bytes at pos and raises the length known to be on disk.
    int Put(int fd, std::int64_t pos, const unsigned char *in, std::size_t count);
    int FlushLocked(int fd);
    void Forget(Page &p);
    // Forgets every page (or only the dirty ones), nothing dirty left; writes logged before
    // now no longer tell anything.
    void ForgetPages(bool dirtyOnly);
    // Raises the known length to the system's.
    int Refresh(int fd);

    std::mutex m_lock;
    // The known length: changed under m_lock, read by KnownLength without it (every bounds
    // check of a read asks for it).
    struct SharedLength {
        std::atomic<std::int64_t> value{0};
        operator std::int64_t() const { return value.load(std::memory_order_relaxed); }
        SharedLength &operator=(std::int64_t v)
        {
            value.store(v, std::memory_order_relaxed);
            return *this;
        }
    };
    SharedLength m_length;
    bool m_deferred = false;
    int m_holds = 0;
    int m_ownFd = -1;   // duplicate of a holder's descriptor, kept while pages are held
    CFileWriteHook *m_guard = nullptr;   // told before held bytes reach the file (Gather)
    std::atomic<bool> m_gathering{false};   // m_guard is set; read without m_lock by Gathering
    int m_gatherFd = -1;                 // the gatherer's descriptor, open while it gathers
    // The descriptor for page writes and loads: the cache's own while it has one, else the
    // gatherer's.
    int IoFd(int fd) const { return m_ownFd >= 0 ? m_ownFd : m_gatherFd >= 0 ? m_gatherFd : fd; }
    // Drops the cache's own descriptor once nothing is held or dirty.
    void DropOwnFd();
    static constexpr std::uint64_t kLog = 64;
    struct Span {
        std::int64_t from = 0, to = 0;
    };
    // Raised under m_lock; read without it by WriteStep (every optimistic read asks twice).
    std::atomic<std::uint64_t> m_step{0};
    std::uint64_t m_floor = 0;   // steps before this one no longer tell anything
    Span m_log[kLog];
    void Log(std::int64_t from, std::int64_t to);

    // Where the last read-miss loaded pages: [m_missFirst, m_missEnd), m_lastRun of them.
    std::int64_t m_missFirst = -1, m_missEnd = -1, m_lastRun = 0;
    int m_missRun = 0;   // misses in a row, each next to the one before

    bool m_anyDirty = false;          // some page may be dirty (cleared by a full flush)
    std::int64_t m_diskLength = 0;    // what the file on disk is known to hold
    std::vector<Page> m_pages;
    std::unique_ptr<unsigned char[]> m_arena;   // the bytes of every page slot
    // Slot of each page number, -1 when the page is not kept; grown with the file (a table
    // file of the largest size takes 2 MiB of it).
    std::vector<std::int32_t> m_slotOf;
    std::size_t m_hand = 0;
    std::vector<unsigned char> m_scratch;   // pages a load reads
    static constexpr std::size_t kRunPages = (256 << 10) / kPageSize;   // pages one write of a flush takes at most
    static constexpr std::int64_t kGapPages = (64 << 10) / kPageSize;  // kept clean pages a write may carry between dirty ones
    static constexpr std::int64_t kReadGapPages = (32 << 10) / kPageSize;   // or clean pages read for it, some not kept
    std::vector<unsigned char> m_between;          // a flush's run: clean pages read from the file (those not kept)
    bool AllKept(std::int64_t from, std::int64_t to);   // every page of [from, to) is kept
    std::vector<std::uint32_t> m_dirtySlots;       // slots made dirty since the last full flush
                                                   // (a slot may be listed twice)
    std::vector<Page *> m_flushing;                // the dirty pages a flush writes, in order
    // Writes the count bytes of parts (n of them) at pos, the guard told first, and raises
    // the length known to be on disk.
    int PutV(int fd, std::int64_t pos, struct iovec *parts, int n, std::int64_t count);
};

} // namespace keld::core
