#pragma once
// The engine's test settings of a table object's journal, for the engine's tests, its fuzz
// targets and the benchmark's side without a journal; never for a program. Set on an object
// before its CreateDB or OpenDB; they hold until the object is destroyed.
//
//     CKeld db;
//     KeldJournalTestPeer::WithoutJournal(db);   // nothing saved, no lock, no change counter
//     db.OpenDB(path, flags);
//
// Without a journal a death or a second writer may damage the table: only for nameless
// in-memory files (beside which no journal can be made) and to measure what the journal costs.
// A journal that saves nothing shows the damage a death does without one. (CompactDB's own
// objects: keld::compact::Compact with journals false, engine/src/compact_internal.h.)

#include "CKeld.h"

struct KeldJournalTestPeer {
    static void WithoutJournal(CKeld &db) { db.m_testJournal = CKeld::TestJournal::none; }
    static void JournalSavesNothing(CKeld &db) { db.m_testJournal = CKeld::TestJournal::savesNothing; }
};
