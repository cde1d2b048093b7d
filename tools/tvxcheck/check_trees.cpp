// B+-trees: every node whole and sound, parent and child links that agree, leaves all at
// one depth, keys ascending, each internal key the largest key of its child's subtree,
// the prev/next links of every level, the header's first and last leaf, and as many live
// records in every key as the header counts.

#include <functional>
#include <set>

#include "tree_read.h"

namespace {

using namespace tvxcheck;

// Walks the tree of each key from its root, depth first and left to right, gathering the nodes by
// depth and the leaves in order. What was gathered is then held against the sibling links, the
// header's first and last leaf and its record count. A fault clears ok, which ends the walk of
// that key and skips the stages that need a whole tree; the next key starts with a fresh TreeWalk.
struct TreeWalk {
    Context &ctx;
    KeyReader reader;
    std::string key;
    std::vector<std::vector<DBINDEX>> levels;   // nodes of each level, left to right
    std::vector<RawNode> leaves;
    // Positions visited so far in this key's tree; a second arrival at one is a fault.
    std::set<std::int32_t> seen;
    int leafDepth = -1;
    bool ok = true;

    void Problem(const std::string &text)
    {
        ctx.Problem(key + ": " + text);
        ok = false;
    }

    // Visits the subtree at pos; its largest key goes to maxKey.
    void Visit(std::int32_t pos, std::int32_t parent, int depth, std::vector<unsigned char> &maxKey)
    {
        if (!ok)
            return;
        // The set stops a child that points back to an ancestor, and the depth limit bounds the
        // recursion: the root is depth 0, so a node at depth 33 is refused.
        if (depth > 32 || !seen.insert(pos).second) {
            Problem("node " + std::to_string(pos) + " is reached twice (a cycle or a shared child)");
            return;
        }
        RawNode n;
        std::string why;
        if (!reader.Read(pos, n, why)) {
            Problem(why);
            return;
        }
        const std::string at = "node " + std::to_string(pos);
        if (n.c.parent != parent)
            Problem(at + " names parent " + std::to_string(n.c.parent) + ", not " + std::to_string(parent));
        // Equal neighbours fail too: keys 3, 7, 7 are reported at key 2. Records with the same key
        // belong in a chain behind one entry.
        for (int i = 1; i < n.c.count; ++i)
            if (reader.Compare(n.Key(i - 1), n.Key(i)) >= 0)
                Problem(at + ": key " + std::to_string(i) + " " + reader.Show(n.Key(i)) + " does not follow " +
                        reader.Show(n.Key(i - 1)));
        if (static_cast<int>(levels.size()) <= depth)
            levels.resize(static_cast<std::size_t>(depth) + 1);
        // Added before the children are visited, so parents precede children and each level fills
        // from left to right, the order CheckLevels relies on.
        levels[static_cast<std::size_t>(depth)].push_back(n.c);
        // The first child slot alone decides the kind of node; in a leaf the other used slots must
        // then hold -1 as well.
        const bool leaf = n.c.child[0] < 0;
        for (int i = 0; i < n.c.count && ok; ++i) {
            if (leaf) {
                if (n.c.child[i] != -1)
                    Problem(at + ": leaf slot " + std::to_string(i) + " has a child");
                // An entry of -1 passes as a slot without a record, which LiveRecords does not
                // count; lower values and positions outside the file are faults.
                if (n.c.entry[i] < -1 || (n.c.entry[i] >= 0 && !InFile(ctx, n.c.entry[i])))
                    Problem(at + ": entry " + std::to_string(i) + " (" + std::to_string(n.c.entry[i]) +
                            ") is outside the file");
                continue;
            }
            std::vector<unsigned char> childMax;
            Visit(n.c.child[i], pos, depth + 1, childMax);
            // ok is tested first because a failed visit can leave childMax empty. For a child
            // whose keys are 3, 7 and 9, the key here must be 9.
            if (ok && reader.Compare(childMax.data(), n.Key(i)) != 0)
                Problem(at + ": key " + std::to_string(i) + " " + reader.Show(n.Key(i)) +
                        " is not the largest key of its child, " + reader.Show(childMax.data()));
        }
        if (leaf) {
            // The first leaf reached sets the depth that the others must match.
            if (leafDepth < 0)
                leafDepth = depth;
            else if (leafDepth != depth)
                Problem(at + " is a leaf at depth " + std::to_string(depth) + ", others at " + std::to_string(leafDepth));
        }
        // Keys ascend, so the last is the largest. It is copied out before n is moved into leaves
        // below.
        maxKey.assign(n.Key(n.c.count - 1), n.Key(n.c.count - 1) + n.width);
        if (leaf)
            leaves.push_back(std::move(n));
    }

    void CheckLevels()
    {
        for (std::size_t d = 0; d < levels.size(); ++d) {
            const auto &level = levels[d];
            for (std::size_t i = 0; i < level.size(); ++i) {
                // The expected neighbours come from the walk, across parents too: in a level of
                // nodes 1000, 2000 and 3000, node 2000 must link to 1000 and 3000, and the outer
                // ends must be -1.
                const std::int32_t prev = i == 0 ? -1 : level[i - 1].self;
                const std::int32_t next = i + 1 == level.size() ? -1 : level[i + 1].self;
                if (level[i].prev != prev || level[i].next != next)
                    Problem("node " + std::to_string(level[i].self) + " at depth " + std::to_string(d) + " links prev " +
                            std::to_string(level[i].prev) + " and next " + std::to_string(level[i].next) +
                            ", expected " + std::to_string(prev) + " and " + std::to_string(next));
            }
        }
    }

    // Live records: plain entries and the records of chains.
    std::int64_t LiveRecords()
    {
        std::int64_t live = 0;
        const bool chains = ctx.header.keyType[reader.Key()] == KEY_DUPLICATE;
        for (const auto &leaf : leaves)
            for (int i = 0; i < leaf.c.count; ++i) {
                const std::int32_t e = leaf.c.entry[i];
                if (e < 0)
                    continue;
                // A plain entry counts as one record even in a key that allows duplicates; a
                // tagged one counts as many as its chain holds.
                if (!chains || !HasChainTag(ctx, e)) {
                    ++live;
                    continue;
                }
                DBDUPKEY d;
                std::int32_t pos = e;
                // left limits the steps by the file's length, so a looping chain cannot hang the
                // count: 2400 bytes allow 101 steps. CheckChain is what reports a broken chain as
                // such.
                for (std::int64_t left = ctx.length / 24 + 1; pos >= 0 && left > 0 && ReadChainRecord(ctx, pos, d);
                     --left, pos = d.next)
                    ++live;
            }
        return live;
    }
};

void CheckTrees(Context &ctx)
{
    if (!ctx.headerSound)
        return;
    const DBHEADER &h = ctx.header;
    for (int k = 0; k < h.keyCount; ++k) {
        // The values follow the order of the members. A new walk for each key keeps one tree's
        // seen positions from counting against the next.
        TreeWalk w{ctx, KeyReader(ctx, k), "key " + std::to_string(k), {}, {}, {}, -1, true};
        if (!w.reader.Usable())
            continue;
        // A negative root means an empty tree, which is sound only when both leaf positions are -1
        // and the header counts no records.
        if (h.rootPos[k] < 0) {
            if (h.firstLeaf[k] != -1 || h.lastLeaf[k] != -1)
                w.Problem("an empty tree has first leaf " + std::to_string(h.firstLeaf[k]) + " and last leaf " +
                          std::to_string(h.lastLeaf[k]));
            if (h.recordCount != 0)
                w.Problem("an empty tree, but the header counts " + std::to_string(h.recordCount) + " records");
            continue;
        }
        std::vector<unsigned char> maxKey;
        w.Visit(h.rootPos[k], -1, 0, maxKey);
        // After a fault the gathered levels and leaves may be incomplete, and comparing them would
        // report faults that are not there.
        if (!w.ok)
            continue;
        w.CheckLevels();
        if (h.firstLeaf[k] != w.leaves.front().c.self)
            w.Problem("first leaf " + std::to_string(h.firstLeaf[k]) + " is not the leftmost leaf " +
                      std::to_string(w.leaves.front().c.self));
        if (h.lastLeaf[k] != w.leaves.back().c.self)
            w.Problem("last leaf " + std::to_string(h.lastLeaf[k]) + " is not the rightmost leaf " +
                      std::to_string(w.leaves.back().c.self));
        // Visit compares keys inside one node; this covers the borders between leaves. If a leaf
        // ends with 9, the next must begin above 9.
        for (std::size_t i = 1; i < w.leaves.size(); ++i) {
            const RawNode &a = w.leaves[i - 1], &b = w.leaves[i];
            if (w.reader.Compare(a.Key(a.c.count - 1), b.Key(0)) >= 0)
                w.Problem("leaf " + std::to_string(b.c.self) + " begins with " + w.reader.Show(b.Key(0)) +
                          ", not above the leaf before it");
        }
        if (!w.ok)
            continue;
        const std::int64_t live = w.LiveRecords();
        // Each key must reach every record: three plain entries and a chain of two make 5, which
        // the header must count too.
        if (live != h.recordCount)
            w.Problem("holds " + std::to_string(live) + " live records, the header counts " +
                      std::to_string(h.recordCount));
    }
}

// Order 200 comes after the header checks at 100, whose result CheckTrees needs, and before the
// chain checks at 210.
TVXCHECK_REGISTER(200, "trees", CheckTrees);

} // namespace
