#pragma once
// Reading a key's B+-tree and duplicate chains for the tree and chain checks: nodes as
// raw bytes with their common part decoded, key values compared in the key's order, and
// chain records.

#include <cstdint>
#include <string>
#include <vector>

#include "check.h"

namespace tvxcheck {

// One node of key k as the file holds it.
struct RawNode {
    DBINDEX c{};
    std::vector<unsigned char> bytes;   // the whole node
    int keyOffset = 0;
    int width = 0;
    const unsigned char *Key(int i) const { return bytes.data() + keyOffset + i * width; }
};

class KeyReader {
public:
    KeyReader(Context &ctx, int keyNo);
    int Key() const { return m_k; }
    bool Usable() const { return m_width > 0; }
    // Reads the node at pos; false (with the reason in why) when it is not whole or its
    // count is outside 1..200 or its own position differs.
    bool Read(std::int32_t pos, RawNode &n, std::string &why);
    // <0, 0, >0 in the key's order.
    int Compare(const unsigned char *a, const unsigned char *b) const;
    std::string Show(const unsigned char *v) const;

private:
    Context &m_ctx;
    int m_k;
    int m_family = 0;   // field type deciding the node: 1 short, 2 int, 3 float, 4 double, 5 string, 6 bool
    int m_width = 0;
    int m_offset = 0;
    int m_size = 0;
};

bool InFile(const Context &ctx, std::int64_t pos);
// Reads a chain record at pos when the 24 bytes are there and carry the tag.
bool ReadChainRecord(Context &ctx, std::int32_t pos, DBDUPKEY &d);
bool HasChainTag(Context &ctx, std::int32_t pos);

// The leaf positions of key k from its first leaf along next links (bounded); false
// when a link leaves the file or the walk does not end.
bool LeafChain(Context &ctx, KeyReader &reader, std::vector<RawNode> &leaves, std::string &why);

} // namespace tvxcheck
