#pragma once
// The engine benchmark's report: the results of every side over the rounds, printed as
// Markdown tables (operations per second, median and range over the rounds; ratios as the
// median and range of the per-round ratios, each round's sides having met the same load).
//
// Use: fill a Report (results[side] holds one SideResult per round, in round order, for each
// side in sides) and call PrintReport, which also checks that every side found the same records
// as the first CKeld side run (or the first side when no CKeld side ran). Not thread-safe.

#include "sides.h"
#include "workload.h"

#include <string>
#include <vector>

namespace keldbench {

struct Report {
    int count = 0;                              // N
    int rounds = 0;
    std::vector<Side> sides;                    // the sides run, in the order given
    std::vector<SideResult> results[SideCount]; // per side, one per round
    std::string loadAtStart, loadAtEnd;         // /proc/loadavg's three averages
};

// Prints the tables to stdout; returns the exit status: 0, or 1 when a side failed or found
// other records than the reference side.
int PrintReport(const Report &report);

}  // namespace keldbench
