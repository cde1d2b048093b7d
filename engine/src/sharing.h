#pragma once
// The scope of one public change of a table (Insert, Update, Delete, a blob append, Flush,
// CloseDB). On a table opened shared the outermost scope takes the journal's lock, catches up
// with what other processes changed (rolling back a change a dead one left live) and, at its
// end, writes the header, the held pages and the journal's commit, then gives the lock back;
// inside a write batch the batch does that at its end. On a table opened exclusively a scope
// does nothing: the change runs until Flush or CloseDB.
//
// A change that fails half-way (it throws, or reports false through Ends after it wrote) must
// leave the table as before it. On a shared table outside a batch the change is the call alone:
// it is left live for the rollback, which runs at once (or, failing, at this process's next
// call or any other's). On a table held exclusively or inside a batch the journal's live change
// holds earlier calls too: the outermost scope of a record or blob change sets a savepoint (the
// object's state here, the bytes each write overwrites in the journal) and puts both back; when
// that fails too (a second I/O error), the whole live change is dropped as on a shared table,
// earlier unflushed calls with it, and the record being built and the cursors are cleared. A
// failing header write at the scope's end throws from the destructor as a write-through change
// would have. ok is false when the catch-up found the table unusable, or when the change has no
// journal in place to save it (GetErrMsg tells why): the change must then not start.

#include <vector>

#include "CKeld.h"
#include "journal.h"

// The scope of one public read of a table opened shared: it holds the journal's lock for
// reading (no change of another process runs meanwhile) after catching up with what other
// processes changed. A table opened without its journal first takes up one another user made
// since (TakeUpJournal). Nothing to do on a table opened exclusively, or inside a change or
// another read. ok is false when the catch-up found the table unusable, or the journal taken
// up refuses it (a change left half-made that this object cannot put back).
struct CKeld::Reading {
    explicit Reading(CKeld &db);
    ~Reading();
    Reading(const Reading &) = delete;
    Reading &operator=(const Reading &) = delete;

    bool ok = true;

    // Runs read without the lock when the table is quiet, and again under the lock when
    // another process changed it meanwhile: read is a seek (the same result when run again from
    // the same state), or, with keyNo set, a step of that key's cursor, which is put back first.
    template <class Read> static bool Retrying(CKeld &db, Read read) { return Optimistic(db, -1, read); }
    template <class Read> static bool Stepping(CKeld &db, int keyNo, Read read) { return Optimistic(db, keyNo, read); }

private:
    struct Cursor {
        int nodePos, slot, recPos, dupPos, curKey;
        DBDUPKEY dup;
    };
    static Cursor Keep(const CKeld &db, int keyNo);
    static void PutBack(CKeld &db, int keyNo, const Cursor &c);
    template <class Read> static bool Optimistic(CKeld &db, int keyNo, Read read);

    CKeld &m_db;
    bool m_locked = false;
};

template <class Read> bool CKeld::Reading::Optimistic(CKeld &db, int keyNo, Read read)
{
    keld::Journal *journal = db.m_journal.get();
    const bool keeps = keyNo >= 0 && keyNo < KELD_MAX_KEYS;
    // Another object's change of this process held back in the shared pages shows in them before
    // the journal tells of it: such a read waits for the lock, as it does for another process's.
    if (db.m_bShared && journal && db.m_bIndexReady && (keyNo < 0 || keeps) && journal->Quiet() &&
        !db.m_file.Gathering()) {
        const std::uint64_t step = db.m_file.WriteStep();
        const Cursor before = keeps ? Keep(db, keyNo) : Cursor{};
        journal->BeginOptimistic();
        bool result = false;
        try {
            result = read();
        } catch (...) {
            journal->EndOptimistic();
            throw;
        }
        journal->EndOptimistic();
        if (journal->Quiet() && db.m_file.WriteStep() == step)
            return result;
        if (keeps)
            PutBack(db, keyNo, before);
    }
    Reading scope(db);
    return scope.ok && read();
}

// What one public change may alter of the object besides the file: the header's counters and
// list heads, the cursors, the record being built and the blob append, the free-list link held
// back. Kept at a change's start, put back when it fails (see Sharing).
struct CKeld::Savepoint {
    void Keep(const CKeld &db);
    // whole: as at Keep; else (the live change was dropped, the header read afresh) the
    // header stays, the record being built is emptied and no cursor has a record.
    void PutBack(CKeld &db, bool whole) const;
    // Calls move(member here, the object's member) for each member kept.
    template <class Kept, class Db, class Move> static void Pairs(Kept &kept, Db &db, Move move);

    std::int32_t recordCount, deletedHead, freeDupHead, freeChunkHead;
    std::int32_t rootPos[KELD_MAX_KEYS], firstLeaf[KELD_MAX_KEYS], lastLeaf[KELD_MAX_KEYS];
    bool dirty, updating, recStale, byPosition;
    int curKey;
    int nodePos[KELD_MAX_KEYS], nodeSlot[KELD_MAX_KEYS], recPos[KELD_MAX_KEYS], dupPos[KELD_MAX_KEYS];
    DBDUPKEY dupRec[KELD_MAX_KEYS];
    int chunkBlockPos, chunkFirstBlock, chunkSize, chunkOffset, chunkField;
    DBCHUNK chunk;
    BlobRead blobRead;
    bool chunkTouched[KELD_MAX_FIELDS];
    std::int32_t freeDupPending, freeDupPendingLink;
    std::vector<char> writeBuf;
};

struct CKeld::Sharing {
    // savepoint: a record or blob change (not Flush or CloseDB), which a failure undoes.
    explicit Sharing(CKeld &db, bool savepoint = false);
    ~Sharing() noexcept(false);
    Sharing(const Sharing &) = delete;
    Sharing &operator=(const Sharing &) = delete;

    bool ok = true;
    // The change's result; false after it wrote undoes it as a throw would.
    bool Ends(bool result)
    {
        m_failed = !result;
        return result;
    }

private:
    void Begin(bool savepoint);   // the constructor's work; a throw leaves its lock taken
    void Keep();   // the savepoint of this scope
    void Undo();

    CKeld &m_db;
    bool m_locked = false;
    bool m_kept = false;     // m_db.m_savepoint holds the state at this scope's start
    bool m_marked = false;   // and the journal keeps the bytes its writes overwrite
    bool m_failed = false;
    int m_exceptions = 0;
};
