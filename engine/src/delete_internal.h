#pragma once
// What Delete and Update share: the current record read afresh, the check that every key
// holds it before anything changes, its removal from every key and from the file, and
// the checks a new record image must pass before an update removes the old one.

#include <vector>

#include "index_tree.h"

struct CKeld::Change {
    // Where one key holds the current record: its value in the read buffer and the leaf
    // slot whose entry names the record or the head of its chain, as a search found it.
    struct Held {
        bool keyed = false;   // the key has a value (binary keys have none)
        Index::KeyBytes value;
        std::int32_t leaf = -1;
        int slot = 0;
        std::int32_t entry = -1;
        bool beyond = false;    // the search passed a node whose keys all lay below the value
        bool removedThere = false;   // Remove took the record out at this very slot
        bool stays = false;          // an update keeps the value (set by Acceptable)
        // A plain entry whose value stays: Remove left it naming the old record, and the
        // re-insertion writes the new position into it (one leaf write instead of two).
        bool deferred = false;
        // In a chain: the record's chain record, the one before it (-1: none) and its
        // copy, as the check's walk found them (chainPos -1 when not in a chain).
        std::int32_t chainPos = -1;
        std::int32_t chainBefore = -1;
        DBDUPKEY chainRec{};
    };

    // The old record's space an update writes the new record into directly when the
    // deleted-record list would hand it straight back (see Remove).
    struct SamePlace {
        int newLength = -1;      // bytes the new record takes in the file (set by the caller)
        std::int32_t pos = -1;   // where it goes; -1: the space went onto the list
    };

    // Reads the current record from the file into the read buffer (the write buffer is
    // left alone); false when there is none or it cannot be read.
    static bool ReadCurrent(CKeld &db);

    // Before a call acts on the current record: after a catch-up read the table afresh
    // (m_bRecCheck: another process changed it, or this object's own failed change was rolled
    // back), whether the record read is still at its place as it was read and every key holds
    // it; when not, the error text says so and nothing is changed. Costs nothing until such a
    // catch-up; from then on every call on the current record makes the check until one passes.
    static bool StillThere(CKeld &db) { return !db.m_bRecCheck || Unchanged(db); }
    static bool Unchanged(CKeld &db);   // the check itself
    // Sets the text of a call on a record another process changed or deleted; false.
    static bool Gone(CKeld &db);

    // Whether key keyNo holds the current record under held.value: a plain entry naming
    // it, or a chain that contains it; the rest of held tells where.
    static bool Holds(CKeld &db, int keyNo, Held &held);
    // Whether every key holds the current record under its value in the read buffer;
    // held (one per key) receives where.
    static bool EveryKeyHolds(CKeld &db, Held *held);

    // Removes the current record, as found by EveryKeyHolds, from every key, lists its
    // space as free and frees its blobs unless keepBlobs. The record count drops by one;
    // the current key's record position becomes -1.
    // With same (an update), when the new record fits the old one's space, that space is
    // not listed as free: same->pos receives it, for the insert to write the new record
    // there, which leaves the file as the listing and the list's first fit would.
    static bool Remove(CKeld &db, bool keepBlobs, Held *held, SamePlace *same = nullptr);
    // Lists the space same->pos as free after all (a replacement that failed before it
    // wrote the new record), as Remove would have.
    static void SettleSamePlace(CKeld &db, SamePlace *same);
    // Whether the current record's space can take the new record as the list would hand
    // it back; sets same.pos. (freelist.cpp)
    static bool KeepSpace(CKeld &db, SamePlace &same);
    // Takes same.pos for the new record: the list's head becomes what the taking back of
    // the listed space leaves, and the file stands at the space.
    static std::int32_t TakeSpace(CKeld &db, SamePlace &same);
    // Writes the link of the chain record an Update freed without writing it (see
    // m_freeDupPending) when [pos, pos + size) reaches into it, so every read and write
    // there sees the bytes the listing leaves; with no range, always. (freelist.cpp)
    static void SettleFreeDup(CKeld &db, std::int64_t pos = 0, std::int64_t size = INT64_MAX);
    // Removes the current record from one key, starting at the leaf slot where it was
    // found; searches again when that slot no longer holds what the search found there.
    // unchanged: nothing was written since the check (see RemoveFromChainAt).
    static bool RemoveFrom(CKeld &db, int keyNo, Held &held, bool unchanged = false);
    // Removes the record from the chain at slot of leaf as RemoveFromEntry does, starting
    // from the chain record held names instead of walking to it again: for a removal that
    // nothing was written before since the check's walk. (dupchain.cpp)
    static bool RemoveFromChainAt(CKeld &db, int keyNo, DBINDEX &leaf, const Held &held, DBDUPKEY &removed);

    // Inserts the record image that replaces the record Remove took out (an Insert in
    // updating mode). A key whose value stays goes back to the slot its removal left,
    // without a search: the tree's nodes are as the search before the removal found them.
    static bool InsertReplacing(CKeld &db, char *image, const Held *held, SamePlace *same);

    // Checks a record image that is to replace the current record; sets the error text
    // and returns false when an insert of it would be refused. A key whose value is the
    // one held already needs no search: the check found it there under this record.
    static bool Acceptable(CKeld &db, const std::vector<char> &image, Held *held);

    // Completes the removals Remove deferred for keys from..to-1 (each entry -1, as a
    // removal writes it), for a replacement that did not enter them after all.
    static void SettleDeferred(CKeld &db, const Held *held, int from, int to);

    // Frees the blobs of old whose references image no longer holds.
    static void FreeReplacedBlobs(CKeld &db, const std::vector<char> &old, const std::vector<char> &image);

    // Forgets the blob append state, as an Insert does.
    static void ForgetAppends(CKeld &db);
};
