#pragma once
// A table or data file opened through the operating system, in the shape the engine's
// code expects: open flags as numbers, seek from the beginning, the current position or
// the end, reads that return the count read, writes that go straight to the system.
// Read, write and seek errors throw CFileException; Open reports failure by its result.
//
// Share modes are emulated with flock(2) on the open descriptor: "deny none" and
// "deny write" take a shared lock, every other mode an exclusive one. The lock is taken
// before a create truncates, so creating a file that another object holds open fails and
// leaves that file as it was. Locks are advisory: they order our own programs only.
//
// The position is kept by the object (reads and writes go to the system at it, with no
// separate seek call). Recently read and written pages of the file stay in memory, shared
// by every object of this process that has the same file open, so they always see each
// other's writes. Writes reach the system at once, unless the object holds the file
// exclusively and asks for deferred writes, holds writes back for a run of changes, or
// gathers the writes of one change; those then go out at Flush, Close, the end of the hold
// or gather, or when the cache needs the room. The pages, and the length that end seeks and
// reads go by, are this process's view: a caller that lets another process change the file
// (the engine on a shared table, under its lock) drops them when that happened (Reset);
// GetLength asks the system and takes in growth.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace keld::core {
class FileCache;
}

class CFileException : public std::runtime_error {
public:
    enum Cause { none = 0, generic = 1, fileNotFound = 2, badPath = 3, accessDenied = 5,
                 invalidFile = 6, sharingViolation = 11, badSeek = 13, hardIO = 14,
                 diskFull = 15, endOfFile = 16 };

    CFileException(Cause cause, int osError, const std::string &fileName, const char *what);

    Cause m_cause;
    int m_lOsError;           // errno of the failing call, 0 when none
    std::string m_strFileName;
};

class CFile;

// Told of every write an object makes, before its bytes reach the kept pages or the file (a
// rollback journal saves the bytes a write will cover). BeforeWrite may read the file through
// ReadAt; what it throws ends the write before anything is written. bytes are the count bytes
// the write puts at pos.
class CFileWriteHook {
public:
    virtual void BeforeWrite(CFile &file, std::int64_t pos, unsigned count, const void *bytes) = 0;
    // While the object gathers writes (CFile::GatherWrites): told before any byte goes from
    // the kept pages, or straight, to the file, or the file is cut; 0, or the errno that stops
    // that write (a journal writes what restores the bytes first). Must not use the file.
    virtual int BeforeFileWrite() { return 0; }

protected:
    ~CFileWriteHook() = default;
};

class CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile() = default;
    ~CFile();
    CFile(const CFile &) = delete;
    CFile &operator=(const CFile &) = delete;
    CFile(CFile &&other) noexcept;
    CFile &operator=(CFile &&other) noexcept;

    // Opens path with the given flags; false (and errno-based cause in *error when
    // given) when the file cannot be opened or its share mode conflicts with a holder. With
    // modeCreate, *made (when given) tells whether this call made the file (asked for, the
    // open first tries to make it exclusively): a caller that gives up may remove its own
    // file, never one another process made or took (its lock) in between.
    bool Open(const char *path, unsigned openFlags, CFileException::Cause *error = nullptr, bool *made = nullptr);
    void Close();                       // never throws; closing a closed file does nothing
    bool IsOpen() const { return m_fd >= 0; }

    std::uint64_t Seek(std::int64_t offset, unsigned from);   // new position
    std::uint64_t SeekToBegin() { return Seek(0, begin); }
    std::uint64_t SeekToEnd() { return Seek(0, end); }
    std::uint64_t GetPosition() const;
    std::uint64_t GetLength() const;
    std::uint64_t GetKnownLength() const;   // the length this process knows, no system call
    unsigned Read(void *buffer, unsigned count);              // count actually read
    void Write(const void *buffer, unsigned count);
    // Reads at pos without moving the position; the count read (bytes past the end are not read).
    unsigned ReadAt(std::int64_t pos, void *buffer, unsigned count);
    // Cuts or extends the file to length (writing what is held first); the position stays.
    void SetLength(std::uint64_t length);
    // Forgets the pages this process keeps of the file and learns its length afresh, after
    // another process changed it: writing what is held first, or, with discardHeld, dropping
    // it (a change being undone).
    void DropCachedPages(bool discardHeld = false);
    // The hook told of this object's writes from now on (nullptr: none). Not owned.
    void SetWriteHook(CFileWriteHook *hook) { m_hook = hook; }
    CFileWriteHook *GetWriteHook() const { return m_hook; }
    const std::string &GetFilePath() const { return m_path; }

    // Keeps writes in memory until Flush or Close (see above); honoured only on a writable
    // file held exclusively, otherwise writes stay write-through.
    void DeferWrites();
    // Holds writes back on a file open for reading and writing, whatever its share mode,
    // until the matching ReleaseWrites, which writes them and goes back to writing through
    // (the hold ends even when it throws); holds nest. Meant for a long run of changes from
    // one caller: other processes see the file as it was at the last Flush, and a failing
    // write shows at Flush, ReleaseWrites or a later read or write that needs the room.
    // Close ends the holds, writing what it can.
    void HoldWrites();
    void ReleaseWrites();
    // Writes what deferred writes left in memory (no fsync); nothing to do otherwise.
    void Flush();

    // Gathers the writes of one change (this object's and every other's on the file) in the
    // kept pages until EndGather, the write hook told before any of them reaches the file
    // (BeforeFileWrite), so that a change goes out in few writes after what restores it.
    // False (nothing gathered) on a file not open for reading and writing or without a hook.
    bool GatherWrites();
    // Ends this object's gather: writes what is held (a failure throws and leaves the gather
    // on), or, with discard, drops it (the file keeps its bytes; nothing thrown).
    void EndGather(bool discard);
    // Whether some object's change on the file is being gathered: this process's reads then
    // see bytes that the change may still drop.
    bool Gathering() const;

    // For callers that keep something decoded from the file: the count of writes this process
    // has made to the file so far (every object on it), and whether none of the writes after
    // step `since` touched [pos, pos + size) (false as well when that is no longer known);
    // *now receives the current count.
    std::uint64_t WriteStep() const;
    bool UnchangedSince(std::uint64_t since, std::int64_t pos, std::int64_t size, std::uint64_t *now) const;

private:
    [[noreturn]] void Fail(const char *what, int err) const;

    int m_fd = -1;
    std::string m_path;
    std::int64_t m_pos = 0;
    bool m_exclusive = false;   // the lock taken at open is exclusive
    bool m_writable = false;
    bool m_readWrite = false;
    int m_holds = 0;            // holds of the cache's writes this object has taken
    CFileWriteHook *m_hook = nullptr;
    std::shared_ptr<keld::core::FileCache> m_cache;
};

namespace keld::core {

// The path of the file that path names, with every symbolic link on the way resolved: one file
// has one such path, however it is reached (a hard link, one file under two names, keeps two).
// A last name that is not there yet (or a link to a file not made yet) keeps its name in its
// resolved folder. path itself when it cannot be resolved (a folder on the way missing or not
// searchable, a loop of links, a link of /proc to an open file that no name reaches). Relative
// paths are taken from the working folder.
std::string RealFilePath(const std::string &path);

} // namespace keld::core
