#pragma once
// The rollback journal of a table file, and the lock and change counter that let several
// processes share the table.
//
// The journal is a file beside the table (the real file's name, every symbolic link resolved,
// with "-journal" added: jnl::PathOf). Only a file is taken at that name, never a link; a
// change does not begin without a journal it can write (CannotWrite), and a journal that holds
// bytes the user may not read keeps the table from being read (CannotRead). A journal is made
// with the table's permission bits. Before a
// change first overwrites bytes that the table held when the change began, the journal receives
// those bytes; it also keeps the table's length from before the change.
// Once the change's last write and the header are out, one small write marks the journal void.
// A change's writes are gathered in the table's kept pages (CFile::GatherWrites) and its saved
// bytes in memory: at its end (or when the pages need the room) the live header and the saved
// bytes go out (in one write when they fit the header's page), then the pages in a write per
// run of neighbouring ones, then the mark.
// Saved bytes past a budget (1 MiB) go out at once, before any page: a large change holds little.
// A process that dies in between leaves a live journal: whoever opens the table next, or meets
// it while the table is open, writes the saved bytes back and cuts the table to its old length,
// so the table is as before the change. The engine never asks the system to flush its buffers:
// this covers the death of a process, not a power failure.
//
// Use: Open after the table file is open, Recover before reading its header, then install the
// object as the table file's write hook; Lock/Unlock around a change of a shared table (a table
// held exclusively needs no lock: no other object can open it), LockRead/UnlockRead or Quiet
// around a read of one, Commit once the change's bytes and header are out, and Close at the end
// (which removes the file when no other user is left and it holds nothing live or damaged).
//
// The file's layout is in engine/format/journal_format.h: a header (a change counter,
// raised by every commit and every rollback so other processes can see that the table
// changed; whether a change is live; the table's old length; a salt chosen per change; the
// count of saved ranges and a checksum), then the saved ranges, each with its place, size and
// a checksum seeded with the salt. A header goes out with or after the ranges it counts, and
// before any byte of the table they restore. Recovery checks the whole journal before it
// writes a byte: a live journal that fails a check is not applied, and the table is refused
// (Recovery::damaged) with both files left as they are.
//
// Locks are open-file-description locks on the journal: byte 0 for changes (held for writing
// by the changing object; taken for reading to wait out a change), byte 1 held for reading by
// every object that has the table open. Failures of the system calls throw CFileException
// with the journal's name. Not thread-safe: one object per table object.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/File.h"
#include "journal_format.h"

namespace keld {

class Journal final : public CFileWriteHook {
public:
    Journal() = default;
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // Opens the journal of the table whose real path (every symbolic link resolved) is
    // tablePath, making it when it can; false when there is none it can open (CannotWrite says
    // why; CannotRead too when the file there holds bytes it may not read, which may keep a
    // change left live). Opened, it may still serve reads only (CannotWrite not empty): this
    // user may not write it, or there was no room for its first page; its locks still order
    // the reads.
    bool Open(const std::string &tablePath);
    // Whether a file is at the journal's name of that table (one lstat; a folder or link there
    // is never taken for one): what a table object without its journal looks for.
    static bool FileAt(const std::string &tablePath);
    bool IsOpen() const { return m_fd >= 0; }
    const std::string &Path() const { return m_path; }
    // Why no change may use the journal, in words for a message ("no room for it", "no right
    // to write it", "a folder is in its place", "a symbolic link is in its place" ...); empty
    // when changes may. Set by Open.
    const std::string &CannotWrite() const { return m_cannotWrite; }
    // Why the file at the journal's name, which holds bytes, cannot be read ("no right to read
    // it"); empty otherwise. Set by Open, which is then false.
    const std::string &CannotRead() const { return m_cannotRead; }
    // Gives back the lock and the descriptor; removes the file when no other object of any
    // process has the table open and its header is empty or finished.
    void Close();

    enum class Recovery {
        clean,      // nothing was left live
        restored,   // a change left live was put back
        refused,    // one was left live, and the table or the journal is not writable
        damaged,    // the journal fails a check (Damage tells which): nothing was written
        older,      // an earlier version of the engine left a change live in it: nothing was written
    };
    // Puts back a change that a dead process left live (waiting for a living one's change to
    // end first), after checking the whole journal.
    Recovery Recover(CFile &table, bool tableWritable);
    // What the last Recover that found the journal damaged found wrong.
    const std::string &Damage() const { return m_damage; }
    // Marks a live change void without putting anything back (a table made anew).
    void Discard();

    void Lock();     // the change lock, waiting for it; nests
    void Unlock();   // gives it back once the nesting ends
    bool Locked() const { return m_lockDepth > 0; }
    // The change lock taken for reading: no other object changes the table meanwhile.
    void LockRead();
    void UnlockRead();
    bool ReadLocked() const { return m_readDepth > 0 || m_optimistic > 0; }
    // Reads without the lock: Quiet is true when no change is live and none was made since this
    // object last looked (no system call: the state page is mapped); a read that finds it true
    // before and after itself saw no change of another object. Between Begin- and
    // EndOptimistic nested reads take no lock either.
    bool Quiet();
    void BeginOptimistic() { ++m_optimistic; }
    void EndOptimistic() { --m_optimistic; }

    // Whether another object changed the table since this one last looked (its commits and
    // rollbacks raise the counter) or left a change live; cheap: one read of the state.
    bool ChangedElsewhere();
    // Whether a change that is not this object's is live: under the change lock (either kind)
    // one whose process died, left for Recover. Cheap: one read of the state.
    bool LeftLive();
    // Takes the current counter as seen.
    void Seen();
    // What the table object holds of the table may be stale (it went without this journal until
    // now): the next look at the counter tells of a change, so that a catch-up reads afresh.
    void LookAgain() { m_catchUp = true; }

    // A change begins at the first write after a commit; a table made empty begins one with
    // old length 0 at once, so that a death before its commit leaves nothing that opens.
    void BeginFromEmpty();
    bool Active() const { return m_active; }
    // The change's bytes and header are out: the journal becomes void.
    void Commit();

    // On a shared table a change that begins without the lock takes it, until its commit.
    void SetShared(bool shared) { m_shared = shared; }
    // Leaves the live change to be rolled back as a dead process's would be (a change that
    // failed half-way), giving back the lock its beginning took.
    void Abandon();

    // A savepoint inside the live change, for one public call on a table held exclusively or in
    // a batch: from Mark on, the bytes each write overwrites below length (the table's length
    // now) are kept, so that Undo can put the table back as it was at Mark. Unmark ends it (the
    // call succeeded); Marked tells whether a write came since Mark.
    void Mark(std::int64_t length);
    void Unmark() { m_marked = false; }
    bool Marked() const { return m_marked && m_markWrote; }
    // Writes the kept bytes back, newest first, and cuts the table to the length at Mark (what
    // the table held past it is dropped, not written). The restored writes save nothing new:
    // the bytes they put back are those the change's saved spans hold already, or bytes it
    // never changed. Throws CFileException; the savepoint is over either way.
    void Undo(CFile &table);

    // The most saved bytes held in memory at once since Open (the rest went to the journal
    // early); for tests.
    std::size_t PendingPeak() const { return m_pendingPeak; }

    // For tests (the table object's test setting): a journal that saves nothing and gathers
    // nothing (a death then damages the table as it did without one).
    void SaveNothing() { m_saveNothing = true; }

    // Saves the bytes of [pos, pos + count) that the write changes and no earlier write of the
    // change saved (bytes it writes unchanged need no saving until a later write changes them).
    void BeforeWrite(CFile &file, std::int64_t pos, unsigned count, const void *bytes) override;
    // Writes the live state and the saved bytes not yet out: before any gathered byte of the
    // change reaches the table.
    int BeforeFileWrite() override;

private:
    // The header's bytes as the file holds them now (from the mapped page when there is one).
    bool ReadHeader(unsigned char *out);   // jnl::kHeaderSize bytes; false when the read fails
    jnl::Glance Glance();                   // its counter, live flag, change; a failed read looks live
    void WriteState(const jnl::Header &h);
    std::uint64_t NextSalt();
    // table: the file whose writes the change gathers (nullptr: none, everything at once).
    void Begin(std::int64_t oldLength, CFile *table);
    int Out();        // the pending ranges and the header that counts them; 0 or errno
    void SaveOut();   // Out, throwing
    void EndGather(bool discard);
    void RollBack(CFile &table, const jnl::Header &h);
    bool LockByte(int type, int byte, bool wait);
    void Take(int &depth, int type);   // byte 0's lock of that type, nested by depth
    void Give(int &depth);
    [[noreturn]] void Fail(const char *what, int err) const;

    int m_fd = -1;
    bool m_writable = false;     // changes may use it (CannotWrite is empty)
    bool m_fdWritable = false;   // the descriptor may write (Close may remove the file)
    std::string m_path;
    std::string m_cannotWrite;
    std::string m_cannotRead;
    int m_lockDepth = 0;
    int m_readDepth = 0;
    int m_optimistic = 0;
    bool m_active = false;
    bool m_saveNothing = false;
    bool m_rollingBack = false;
    bool m_shared = false;
    bool m_beganLocked = false;   // Begin took the lock
    jnl::Header m_state;            // the live change's header, or as this object last saw it
    std::uint64_t m_seen = 0;       // counter when this object last looked
    std::int64_t m_append = 0;      // where the next saved span goes
    std::map<std::int64_t, std::int64_t> m_saved;   // spans [from, to) saved in the live change
    std::vector<unsigned char> m_buffer;
    std::uint64_t m_salts = 0;      // the state the salts are drawn from
    unsigned char m_finished[jnl::kHeaderSize] = {};   // a header Recover found empty or finished
    std::string m_damage;
    // The header's room (filled by Out), then the ranges not yet written (heads and bytes),
    // and their count.
    std::vector<unsigned char> m_pending;
    std::uint32_t m_pendingRanges = 0;
    std::size_t m_pendingPeak = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> m_pieces;   // [from, to) not saved yet
    std::vector<std::pair<std::int64_t, std::int64_t>> m_runs;     // [from, to) saved by a write
    bool m_out = false;         // the change's live header is in the file
    bool m_gathering = false;   // the table's writes are gathered (m_table)
    bool m_catchUp = false;     // a change dropped before it reached the table: look again
    CFile *m_table = nullptr;   // the table of the live change
    const unsigned char *m_map = nullptr;   // the state page, mapped (never cut below it)
    // The savepoint (Mark): the table's length then, and the bytes each write since overwrote
    // below it (a span: place, size, where its bytes start in m_undoBytes), oldest first.
    struct UndoSpan {
        std::int64_t pos;
        std::size_t size, at;
    };
    // Keeps what [pos, pos + count) holds below the length at Mark; those bytes (*kept of
    // them, from pos) or nullptr.
    const unsigned char *KeepForUndo(CFile &file, std::int64_t pos, unsigned count, std::size_t *kept);
    bool m_marked = false;
    bool m_markWrote = false;
    std::int64_t m_markLength = 0;
    std::vector<UndoSpan> m_undoSpans;
    std::vector<unsigned char> m_undoBytes;   // room; the spans' bytes lie at its start, in order
};

} // namespace keld
