// The sides of the engine benchmark (sides.h).

#include "sides.h"


namespace keldbench {

namespace {

// Ties each side to its two names and to the runner call whose settings define it. The
// command-line name is turned into a Side value, which then indexes the name table and selects the
// branch in RunSideHere. That function calls RunKeld or RunSqlite, and the runner fills the
// caller's result.
struct SideInfo {
    const char *name;
    const char *title;
};

// Indexed by the Side value, so the rows must keep the enum's order. A side added to the enum
// without a row here would have null names, which SideFromName must not compare.
const SideInfo kSides[SideCount] = {
    {"keld-excl", "CKeld, exclusive"},
    {"keld-shared", "CKeld, shared"},
    {"sqlite-excl", "SQLite, exclusive"},
    {"sqlite-default", "SQLite, default locking"},
    {"sqlite", "SQLite, journal off, 1 stmt/txn"},
    {"batched", "SQLite, journal off, batched"},
    {"keld-nojournal", "CKeld, shared, no journal"},
};

}  // namespace

const char *SideName(Side side) { return side >= 0 && side < SideCount ? kSides[side].name : "?"; }

const char *SideTitle(Side side) { return side >= 0 && side < SideCount ? kSides[side].title : "?"; }

namespace {

constexpr int kLarge = 500000;   // N from which a default run is cut down

}  // namespace

bool SideByDefault(Side side, int count)
{
    // At 499,999 records every side runs; from 500,000 the two SQLite sides with the journal off
    // drop out.
    return count < kLarge || (side != SideSqlite && side != SideBatched);
}

int DefaultRounds(int count) { return count < kLarge ? 5 : 2; }

bool SideFromName(const std::string &name, Side &side)
{
    for (int s = 0; s < SideCount; ++s)
        if (name == kSides[s].name) {
            side = static_cast<Side>(s);
            return true;
        }
    // These aliases have no row in kSides, so SideName gives back "keld-shared" or
    // "sqlite-default" for them. An unknown name leaves side unchanged.
    if (name == "keld" || name == "journal") {
        side = name == "keld" ? SideKeldShared : SideSqliteDefault;
        return true;
    }
    return false;
}

void RunSideHere(Side side, const Workload &w, const std::string &dir, SideResult &result)
{
    switch (side) {
    case SideKeldExclusive:
        RunKeld(w, dir, true, result);
        return;
    case SideKeldShared:
        RunKeld(w, dir, false, result);
        return;
    case SideKeldNoJournal:
        // The last argument is withoutJournal; the rest matches the shared side, so the difference
        // between the two shows the journal's cost.
        RunKeld(w, dir, false, result, true);
        return;
    case SideSqliteExclusive:
        RunSqlite(w, dir, {.journal = true, .exclusiveLocking = true, .batched = false}, result);
        return;
    case SideSqliteDefault:
        RunSqlite(w, dir, {.journal = true, .exclusiveLocking = false, .batched = false}, result);
        return;
    case SideSqlite:
        RunSqlite(w, dir, {.journal = false, .exclusiveLocking = false, .batched = false}, result);
        return;
    case SideBatched:
        RunSqlite(w, dir, {.journal = false, .exclusiveLocking = false, .batched = true}, result);
        return;
    default:
        result.error = "unknown side";
        return;
    }
}

}  // namespace keldbench
