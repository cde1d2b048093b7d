#pragma once
// The items of a table file laid out in its byte space: live items (index nodes, records,
// duplicate-chain records, blob blocks of live records) reached from the header through
// the trees, and free items reached through the three free lists. The free-list and blob
// checks report what the walks meet and where items overlap.

#include <cstdint>
#include <string>
#include <vector>

#include "check.h"

namespace tvxcheck {

enum class ItemKind { Node, Record, ChainRecord, BlobBlock, FreeRecord, FreeChainRecord, FreeBlobBlock };

struct Item {
    std::int64_t pos = 0;
    std::int64_t size = 0;
    ItemKind kind = ItemKind::Node;
    std::string what;   // for messages, e.g. "record at 15472"

    bool Free() const
    {
        return kind == ItemKind::FreeRecord || kind == ItemKind::FreeChainRecord || kind == ItemKind::FreeBlobBlock;
    }
};

struct SpaceMap {
    std::vector<Item> items;
    std::vector<std::string> freeListProblems;   // bad links, loops, items outside the file
    std::vector<std::string> blobProblems;       // chains of live records that are unsound
};

// Walks the trees, records, blobs and free lists of a file whose header is sound.
SpaceMap MapSpace(Context &ctx);

// Pairs of items that share bytes; each pair once, the earlier item first.
std::vector<std::pair<const Item *, const Item *>> Overlaps(const SpaceMap &map);

} // namespace tvxcheck
