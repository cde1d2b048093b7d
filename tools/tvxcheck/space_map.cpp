// Building the space map: every walk is bounded (an item is visited once) and every
// position is checked to lie inside the file past the header before it is read.

#include "space_map.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "fileio.h"
#include "format.h"
#include "tree_read.h"

namespace tvxcheck {

using namespace keld;

namespace {

// Collects the items a table file holds, with their positions and sizes, and then finds those that
// share bytes. A Mapper first walks the key trees, gathering record positions in a set, then adds
// those records with their blob blocks, and last follows the three free lists. Whole guards the
// reads outside the trees: it does its sums in 64 bits and accepts a range only if it starts past
// the header and ends within the file. Faults in blobs and free lists become messages in the map,
// while unreadable nodes, chain records and records are left out of it.
bool Whole(const Context &ctx, std::int64_t pos, std::int64_t size)
{
    return pos >= fmt::kHeaderSize && size >= 0 && pos + size <= ctx.length;
}

std::string At(const char *what, std::int64_t pos) { return std::string(what) + " at " + std::to_string(pos); }

class Mapper {
public:
    explicit Mapper(Context &ctx) : m_ctx(ctx), m_h(ctx.header) {}

    SpaceMap Run()
    {
        for (int k = 0; k < m_h.keyCount && k < KELD_MAX_KEYS; ++k)
            WalkKey(k);
        // The tree walks must be finished here: a record is reached through several keys, and the
        // set they fill makes it one item instead of several overlapping ones.
        for (std::int32_t rec : m_records)
            AddRecord(rec);
        WalkDeletedRecords();
        WalkFreeChainRecords();
        WalkFreeBlobBlocks();
        return std::move(m_map);
    }

private:
    void Add(std::int64_t pos, std::int64_t size, ItemKind kind, std::string what)
    {
        m_map.items.push_back(Item{pos, size, kind, std::move(what)});
    }

    // ---- live items ---------------------------------------------------------------

    void WalkKey(int k)
    {
        KeyReader reader(m_ctx, k);
        if (!reader.Usable() || m_h.rootPos[k] < 0)
            return;
        std::vector<std::int32_t> todo{m_h.rootPos[k]};
        std::unordered_set<std::int32_t> seen;
        while (!todo.empty()) {
            const std::int32_t pos = todo.back();
            todo.pop_back();
            // This set bounds the walk of one key, so a child link back to an ancestor ends here;
            // m_nodes spans all keys and only keeps an item from being added twice.
            if (!seen.insert(pos).second)
                continue;
            RawNode n;
            std::string why;
            if (!reader.Read(pos, n, why))
                continue;   // the tree checks report it
            if (m_nodes.insert(pos).second)
                Add(pos, static_cast<std::int64_t>(n.bytes.size()), ItemKind::Node, At("index node", pos));
            // A negative first child marks a leaf. Only leaf entries lead to records; in an inner
            // node the first count children are queued instead.
            const bool leaf = n.c.child[0] < 0;
            for (int i = 0; i < n.c.count && i < KELD_NODE_SLOTS; ++i) {
                if (!leaf)
                    todo.push_back(n.c.child[i]);
                else if (n.c.entry[i] >= 0)
                    AddEntry(k, n.c.entry[i]);
            }
        }
    }

    // In a key that allows duplicates an entry leads either to a chain record or straight to a
    // record, and the tag at that position tells which. Untagged entries are taken as record
    // positions.
    void AddEntry(int k, std::int32_t entry)
    {
        if (m_h.keyType[k] != KEY_DUPLICATE || !HasChainTag(m_ctx, entry)) {
            m_records.insert(entry);
            return;
        }
        std::unordered_set<std::int32_t> seen;
        // The insert in the loop condition ends a circular chain at the first repeated position; a
        // next link of 0 or less ends it normally.
        for (std::int32_t pos = entry; pos > 0 && seen.insert(pos).second;) {
            DBDUPKEY d{};
            if (!ReadChainRecord(m_ctx, pos, d))
                return;   // the chain checks report it
            if (m_chainRecords.insert(pos).second)
                Add(pos, fmt::kDupKeySize, ItemKind::ChainRecord, At("chain record", pos));
            m_records.insert(d.recPos);
            pos = d.next;
        }
    }

    // A live record: its bytes and the blocks of its blobs.
    void AddRecord(std::int32_t pos)
    {
        const int recLen = m_h.recordLength;
        std::vector<unsigned char> fields;   // binary field references, 8 bytes each
        std::int64_t size = recLen;
        if (m_h.storageMode == fmt::kStorageTrimmed) {
            std::int16_t total = 0;
            // The order of the tests matters: the two length bytes must lie in the file before
            // they are read, and the length must be known before the whole extent is tested. The
            // length counts its own two bytes, so less than 2 is impossible.
            if (!Whole(m_ctx, pos, 2) || !fmt::ReadI16At(m_ctx.file, pos, total) || total < 2 || !Whole(m_ctx, pos, total))
                return;   // not a record the engine could read
            size = total;
        } else if (!Whole(m_ctx, pos, recLen)) {
            return;
        }
        // Added before the fields are parsed, so the record's space is counted even if a field
        // turns out to run past its end.
        Add(pos, size, ItemKind::Record, At("record", pos));

        std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
        m_ctx.file.Seek(pos, CFile::begin);
        if (m_ctx.file.Read(bytes.data(), static_cast<unsigned>(size)) != static_cast<unsigned>(size))
            return;
        // Offset of the current field within the record; trimmed records begin with their two-byte
        // length.
        std::size_t at = m_h.storageMode == fmt::kStorageTrimmed ? 2 : 0;
        for (int i = 0; i < m_h.fieldCount && i < KELD_MAX_FIELDS; ++i) {
            std::size_t n = static_cast<std::size_t>(m_h.fieldSize[i]);
            if (m_h.storageMode == fmt::kStorageTrimmed && m_h.fieldType[i] == FIELD_STRING) {
                if (at + 2 > bytes.size())
                    return;
                // In trimmed records a string has its own two-byte length instead of its full
                // field size: a stored length of 3 takes 2 + 3 = 5 bytes. A negative length counts
                // as 0, so the offset never moves backwards.
                n = static_cast<std::size_t>(std::max<int>(0, fmt::GetI16(bytes.data() + at)));
                at += 2;
            }
            if (at + n > bytes.size())
                return;
            // An eight-byte binary field holds a reference, not data: four bytes for the first
            // block's position, then four for the blob's size.
            if (m_h.fieldType[i] == FIELD_BINARY && n == 8)
                AddBlob(pos, i, fmt::GetI32(bytes.data() + at), fmt::GetI32(bytes.data() + at + 4));
            at += n;
        }
    }

    void AddBlob(std::int32_t record, int field, std::int32_t first, std::int32_t size)
    {
        // No first block means the field has no blob. A negative size, by contrast, is reported
        // and the chain is still walked, so its blocks enter the map.
        if (first <= 0)
            return;
        const std::string owner = "blob of field " + std::to_string(field) + " of the record at " + std::to_string(record);
        if (size < 0)
            m_map.blobProblems.push_back(owner + " has the size " + std::to_string(size));
        std::unordered_set<std::int32_t> seen;
        std::int64_t held = 0;
        for (std::int32_t pos = first; pos > 0; ) {
            if (!seen.insert(pos).second) {
                m_map.blobProblems.push_back(owner + " loops back to the block at " + std::to_string(pos));
                return;
            }
            DBCHUNK head{};
            // The head must lie in the file before it is read, and a negative capacity is refused
            // before it is used to work out where the block ends.
            if (!Whole(m_ctx, pos, fmt::kChunkHeadSize) ||
                fmt::ReadChunkHead(m_ctx.file, pos, head) != static_cast<unsigned>(fmt::kChunkHeadSize) ||
                head.capacity < 0 || !Whole(m_ctx, pos, fmt::kChunkHeadSize + static_cast<std::int64_t>(head.capacity))) {
                m_map.blobProblems.push_back(owner + ": the block at " + std::to_string(pos) +
                                             " is not wholly inside the file past the header");
                return;
            }
            Add(pos, fmt::kChunkHeadSize + static_cast<std::int64_t>(head.capacity), ItemKind::BlobBlock,
                At("block", pos) + " of the " + owner);
            held += head.capacity;
            pos = head.next;
        }
        // Reached only when the chain ended normally. Spare capacity is fine, too little is not: a
        // size of 300 over two blocks of 128 is reported, as they hold 256.
        if (held < size)
            m_map.blobProblems.push_back(owner + " has " + std::to_string(size) + " bytes but its blocks hold " +
                                         std::to_string(held));
    }

    // ---- free lists -----------------------------------------------------------------

    // Walks a list from head; item(pos, size, next) reads one item, false when it is not
    // a whole item inside the file.
    template <class ReadItem> void WalkList(const char *list, std::int32_t head, ItemKind kind, ReadItem readItem)
    {
        std::unordered_set<std::int32_t> seen;
        // Position of the item whose link is being followed; -1 while still at the head, which the
        // messages use to say where a bad position came from.
        std::int32_t before = -1;
        for (std::int32_t pos = head; pos > 0;) {
            const std::string where = std::string(list) + ": the item at " + std::to_string(pos) +
                                      (before < 0 ? " (the head)" : " (linked from " + std::to_string(before) + ")");
            if (!seen.insert(pos).second) {
                m_map.freeListProblems.push_back(std::string(list) + " loops back to " + std::to_string(pos) +
                                                 " from " + std::to_string(before));
                return;
            }
            std::int64_t size = 0;
            std::int32_t next = -1;
            if (!readItem(pos, size, next)) {
                m_map.freeListProblems.push_back(where + " is not a whole free item inside the file past the header");
                return;
            }
            Add(pos, size, kind, std::string("free item at ") + std::to_string(pos) + " of the " + list);
            before = pos;
            pos = next;
        }
        // The loop skips a head of 0 just as it skips a negative one, but 0 lies inside the header
        // and so is reported, while a negative head is an empty list.
        if (head == 0)
            m_map.freeListProblems.push_back(std::string(list) + " starts at position 0");
    }

    void WalkDeletedRecords()
    {
        const bool trimmed = m_h.storageMode == fmt::kStorageTrimmed;
        WalkList("deleted-record list", m_h.deletedHead, ItemKind::FreeRecord,
                 [&](std::int32_t pos, std::int64_t &size, std::int32_t &next) {
                     if (!trimmed) {
                         size = m_h.recordLength;
                         // A free record of fixed length keeps the link to the next one in its
                         // first four bytes, so it needs at least 4.
                         return size >= 4 && Whole(m_ctx, pos, size) && fmt::ReadI32At(m_ctx.file, pos, next);
                     }
                     std::int16_t capacity = 0;
                     // A trimmed free record holds a two-byte capacity and then the four-byte
                     // link, which makes 6 the smallest possible size.
                     if (!Whole(m_ctx, pos, 6) || !fmt::ReadI16At(m_ctx.file, pos, capacity) || capacity < 6 ||
                         !Whole(m_ctx, pos, capacity))
                         return false;
                     size = capacity;
                     return fmt::ReadI32At(m_ctx.file, pos + 2, next);
                 });
    }

    void WalkFreeChainRecords()
    {
        WalkList("free chain-record list", m_h.freeDupHead, ItemKind::FreeChainRecord,
                 [&](std::int32_t pos, std::int64_t &size, std::int32_t &next) {
                     size = fmt::kDupKeySize;
                     return Whole(m_ctx, pos, size) && fmt::ReadI32At(m_ctx.file, pos, next);
                 });
    }

    void WalkFreeBlobBlocks()
    {
        WalkList("free blob-block list", m_h.freeChunkHead, ItemKind::FreeBlobBlock,
                 [&](std::int32_t pos, std::int64_t &size, std::int32_t &next) {
                     DBCHUNK head{};
                     if (!Whole(m_ctx, pos, fmt::kChunkHeadSize) ||
                         fmt::ReadChunkHead(m_ctx.file, pos, head) != static_cast<unsigned>(fmt::kChunkHeadSize) ||
                         head.capacity < 0)
                         return false;
                     size = fmt::kChunkHeadSize + static_cast<std::int64_t>(head.capacity);
                     next = head.next;
                     return Whole(m_ctx, pos, size);
                 });
    }

    Context &m_ctx;
    const DBHEADER &m_h;
    SpaceMap m_map;
    // Record positions from all keys, without duplicates and in ascending order, so records are
    // added in file order.
    std::set<std::int32_t> m_records;
    std::unordered_set<std::int32_t> m_nodes, m_chainRecords;
};

} // namespace

SpaceMap MapSpace(Context &ctx) { return Mapper(ctx).Run(); }

// The pairs point into map.items, so the map must outlive the result and its items must not be
// changed meanwhile. An item appears at most once as the later one of a pair, even if it overlaps
// several before it.
std::vector<std::pair<const Item *, const Item *>> Overlaps(const SpaceMap &map)
{
    std::vector<const Item *> sorted;
    // An item without bytes cannot share any.
    for (const Item &i : map.items)
        if (i.size > 0)
            sorted.push_back(&i);
    std::sort(sorted.begin(), sorted.end(), [](const Item *a, const Item *b) { return a->pos < b->pos; });
    std::vector<std::pair<const Item *, const Item *>> out;
    // Each item against the one reaching furthest among those before it.
    const Item *reach = nullptr;
    // Comparing only with the direct predecessor would miss overlaps: with items at 1000 to 1400,
    // 1100 to 1150 and 1200 to 1250, the third is clear of the second but lies inside the first,
    // which is still the furthest reaching. An item starting exactly at 1400 does not overlap it.
    for (const Item *i : sorted) {
        if (reach && i->pos < reach->pos + reach->size)
            out.emplace_back(reach, i);
        if (!reach || i->pos + i->size > reach->pos + reach->size)
            reach = i;
    }
    return out;
}

} // namespace tvxcheck
