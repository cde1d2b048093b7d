// Duplicate chains: every chain of a key with duplicates starts at a head without a
// previous record, carries the tag in every record, links back and forth consistently,
// ends, and its head names its last record; every record position is inside the file;
// and every key holds the same records.

#include <algorithm>

#include "tree_read.h"

namespace {

using namespace tvxcheck;

// Checks the chain at head; appends its record positions to records.
void CheckChain(Context &ctx, const std::string &at, std::int32_t head, std::vector<std::int32_t> &records)
{
    DBDUPKEY d;
    std::int32_t pos = head, before = -1;
    for (std::int64_t left = ctx.length / 24 + 1;; --left) {
        if (left < 0) {
            ctx.Problem(at + ": the chain does not end");
            return;
        }
        if (!ReadChainRecord(ctx, pos, d)) {
            ctx.Problem(at + ": chain record " + std::to_string(pos) + " is not a tagged chain record");
            return;
        }
        if (d.prev != before) {
            ctx.Problem(at + ": chain record " + std::to_string(pos) + " links back to " + std::to_string(d.prev) +
                        ", not " + std::to_string(before));
            return;
        }
        if (!InFile(ctx, d.recPos))
            ctx.Problem(at + ": chain record " + std::to_string(pos) + " names record " + std::to_string(d.recPos) +
                        " outside the file");
        records.push_back(d.recPos);
        if (d.next < 0)
            break;
        before = pos;
        pos = d.next;
    }
    DBDUPKEY h;
    if (ReadChainRecord(ctx, head, h) && h.last != pos)
        ctx.Problem(at + ": the head names last record " + std::to_string(h.last) + ", the chain ends at " +
                    std::to_string(pos));
}

void CheckChains(Context &ctx)
{
    if (!ctx.headerSound)
        return;
    const DBHEADER &h = ctx.header;
    std::vector<std::int32_t> first;
    for (int k = 0; k < h.keyCount; ++k) {
        KeyReader reader(ctx, k);
        std::vector<RawNode> leaves;
        std::string why;
        if (!reader.Usable() || h.firstLeaf[k] < 0)
            continue;
        if (!LeafChain(ctx, reader, leaves, why)) {
            ctx.Problem("key " + std::to_string(k) + ": " + why);
            continue;
        }
        std::vector<std::int32_t> records;
        for (const auto &leaf : leaves)
            for (int i = 0; i < leaf.c.count; ++i) {
                const std::int32_t e = leaf.c.entry[i];
                if (e < 0)
                    continue;
                if (h.keyType[k] == KEY_DUPLICATE && HasChainTag(ctx, e))
                    CheckChain(ctx, "key " + std::to_string(k) + " leaf " + std::to_string(leaf.c.self) + " slot " +
                                        std::to_string(i),
                               e, records);
                else
                    records.push_back(e);
            }
        std::sort(records.begin(), records.end());
        if (std::adjacent_find(records.begin(), records.end()) != records.end())
            ctx.Problem("key " + std::to_string(k) + " holds a record twice");
        if (k == 0)
            first = records;
        else if (records != first)
            ctx.Problem("key " + std::to_string(k) + " does not hold the same records as key 0");
    }
}

TVXCHECK_REGISTER(210, "chains", CheckChains);

} // namespace
