// The three free lists: every item wholly inside the file past the header, no list
// looping back on itself, and no free item sharing bytes with a live item or another
// free item.

#include "check.h"
#include "space_map.h"

namespace {

void CheckFreeLists(tvxcheck::Context &ctx)
{
    if (!ctx.headerSound)
        return;
    const tvxcheck::SpaceMap map = tvxcheck::MapSpace(ctx);
    for (const std::string &p : map.freeListProblems)
        ctx.Problem(p);
    for (const auto &[a, b] : tvxcheck::Overlaps(map))
        if (a->Free() || b->Free())
            ctx.Problem(a->what + " and " + b->what + " share bytes");
}

TVXCHECK_REGISTER(300, "free lists", CheckFreeLists);

} // namespace
