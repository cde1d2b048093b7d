#pragma once
// The scope of one public change of a table (Insert, Update, Delete, a blob append, Flush,
// CloseDB). On a table opened shared the outermost scope takes the journal's lock, catches up
// with what other processes changed (rolling back a change a dead one left live) and, at its
// end, writes the header, the held pages and the journal's commit, then gives the lock back;
// inside a write batch the batch does that at its end. On a table opened exclusively a scope
// does nothing: the change runs until Flush or CloseDB.
//
// A change that throws half-way is left live for the rollback (by this process's next call or
// any other's); a failing header write at the scope's end throws from the destructor as a
// write-through change would have. ok is false when the catch-up found the table unusable
// (GetErrMsg tells why): the change must then not start.

#include "CKeld.h"
#include "journal.h"

// The scope of one public read of a table opened shared: it holds the journal's lock for
// reading (no change of another process runs meanwhile) after catching up with what other
// processes changed. Nothing to do on a table opened exclusively, or inside a change or another
// read. ok is false when the catch-up found the table unusable.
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

struct CKeld::Sharing {
    explicit Sharing(CKeld &db);
    ~Sharing() noexcept(false);
    Sharing(const Sharing &) = delete;
    Sharing &operator=(const Sharing &) = delete;

    bool ok = true;

private:
    CKeld &m_db;
    bool m_locked = false;
    int m_exceptions = 0;
};
