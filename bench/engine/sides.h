#pragma once
// The sides of the engine benchmark: how CKeld and SQLite are set up for one run of the
// workload, the name that picks a side on the command line and the heading of its column.
//
// Use: SideFromName("keld-excl", side) then RunSideHere(side, workload, dir, result) in a
// process of its own (a side may set the environment the library reads). Not thread-safe.

#include "workload.h"

#include <string>

namespace keldbench {

enum Side : int {
    SideKeldExclusive,   // CKeld, flags 18, Flush after every change
    SideKeldShared,      // CKeld, flags 66, Flush after every change
    SideSqliteExclusive, // journal_mode=DELETE, 8 MiB cache, locking_mode=EXCLUSIVE, 1 stmt/txn
    SideSqliteDefault,   // the same with the default locking
    SideSqlite,          // journal_mode=OFF, default cache, 1 stmt/txn (reference)
    SideBatched,         // journal_mode=OFF, default cache, one transaction per loop (reference)
    SideKeldNoJournal,   // as SideKeldShared without any journal (for the journal's cost)
    SideCount
};

const char *SideName(Side side);    // command-line name, e.g. "keld-excl"
const char *SideTitle(Side side);   // column heading, e.g. "CKeld, exclusive"
// Whether the side runs on N records when --sides does not name the sides: all of them, and from
// N = 500,000 on only the sides of the two pairs and the journal's cost (at N = 1,000,000 one
// round of every side takes about a quarter of an hour).
bool SideByDefault(Side side, int count);
// The rounds run on N records when --rounds does not say: 5 below N = 500,000, else 2.
int DefaultRounds(int count);
// Also takes the names of earlier versions ("keld", "journal"). False for an unknown name.
bool SideFromName(const std::string &name, Side &side);

// Runs the side's whole workload in this process, in files below dir.
void RunSideHere(Side side, const Workload &w, const std::string &dir, SideResult &result);

}  // namespace keldbench
