// Blob chains of the live records: every block wholly inside the file past the header,
// no chain looping, blocks holding at least the blob's size, and no block shared with
// another live item (free items are the free-list check's).

#include "check.h"
#include "space_map.h"

namespace {

void CheckBlobs(tvxcheck::Context &ctx)
{
    if (!ctx.headerSound)
        return;
    const tvxcheck::SpaceMap map = tvxcheck::MapSpace(ctx);
    for (const std::string &p : map.blobProblems)
        ctx.Problem(p);
    for (const auto &[a, b] : tvxcheck::Overlaps(map)) {
        const bool blob = a->kind == tvxcheck::ItemKind::BlobBlock || b->kind == tvxcheck::ItemKind::BlobBlock;
        if (blob && !a->Free() && !b->Free())
            ctx.Problem(a->what + " and " + b->what + " share bytes");
    }
}

TVXCHECK_REGISTER(310, "blobs", CheckBlobs);

} // namespace
