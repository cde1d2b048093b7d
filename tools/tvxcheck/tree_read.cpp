// Node, key and chain-record reading shared by the tree and chain checks.

#include "tree_read.h"

#include <cmath>
#include <cstring>

#include "fileio.h"
#include "format.h"

namespace tvxcheck {

using namespace keld;

// Reads index nodes and duplicate-chain records from a table file and compares key values in their
// key's order. A KeyReader works out from the header how wide its keys are, where they start in a
// node and how big a node is; Read then fills a RawNode whose Key pointers can go to Compare and
// Show. LeafChain uses Read to follow the next links from the first leaf. InFile tests only where
// an item starts, so the readers check its end themselves.
bool InFile(const Context &ctx, std::int64_t pos) { return pos >= fmt::kHeaderSize && pos < ctx.length; }

KeyReader::KeyReader(Context &ctx, int keyNo) : m_ctx(ctx), m_k(keyNo)
{
    const DBHEADER &h = ctx.header;
    // A negative part count marks a key on a single field, whose type decides the node layout.
    // Otherwise the parts are packed into one value kept in a string node, even if some are
    // numbers.
    if (h.keyPartCount[keyNo] >= 0) {
        m_family = FIELD_STRING;
    } else {
        const int type = h.fieldType[h.keyField[keyNo][0]];
        m_family = type == FIELD_AUTOINC ? FIELD_INT : type;
    }
    int keyLength = 0;
    const int parts = h.keyPartCount[keyNo] < 0 ? 1 : h.keyPartCount[keyNo];
    for (int p = 0; p < parts; ++p)
        keyLength += h.keyLength[keyNo][p];
    // The fixed node sizes have room for the 200 keys Read allows: for FIELD_INT the last one ends
    // at 1628 + 200 * 4 = 2428, within 2432. String keys take one byte more than their parts, so
    // lengths 16 and 24 give a width of 41.
    switch (m_family) {
    case FIELD_BOOL: m_width = 1, m_offset = 1628, m_size = 1832; break;
    case FIELD_SHORT: m_width = 2, m_offset = 1628, m_size = 2032; break;
    case FIELD_INT:
    case FIELD_FLOAT: m_width = 4, m_offset = 1628, m_size = 2432; break;
    case FIELD_DOUBLE: m_width = 8, m_offset = 1632, m_size = 3240; break;
    case FIELD_STRING: m_width = keyLength + 1, m_offset = 1632, m_size = fmt::CharNodeDiskSize(keyLength); break;
    // A width of 0 makes Usable() false.
    default: m_width = 0;
    }
}

// Call it only on a usable reader, since otherwise m_size is 0 and there are no bytes to decode.
// After a failure n may be partly filled and must not be used.
bool KeyReader::Read(std::int32_t pos, RawNode &n, std::string &why)
{
    if (!InFile(m_ctx, pos)) {
        why = "node position " + std::to_string(pos) + " is outside the file";
        return false;
    }
    n.bytes.assign(static_cast<std::size_t>(m_size), 0);
    m_ctx.file.Seek(pos, CFile::begin);
    if (m_ctx.file.Read(n.bytes.data(), static_cast<unsigned>(m_size)) != static_cast<unsigned>(m_size)) {
        why = "node at " + std::to_string(pos) + " runs past the end of the file";
        return false;
    }
    fmt::DecodeNodeCommon(n.bytes.data(), n.c);
    n.keyOffset = m_offset;
    n.width = m_width;
    // This bound also keeps Key(i) inside the bytes read for each i below count.
    if (n.c.count < 1 || n.c.count > 200) {
        why = "node at " + std::to_string(pos) + " has count " + std::to_string(n.c.count);
        return false;
    }
    // Catches a link that lands on other data or inside another node, even if the count there
    // looks plausible.
    if (n.c.self != pos) {
        why = "node at " + std::to_string(pos) + " names itself " + std::to_string(n.c.self);
        return false;
    }
    return true;
}

namespace {

int Sign(long long v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Compares bytes as unsigned values and stops at a zero both share, so what follows the terminator
// does not count. CASE_IGNORE folds only A to Z; other bytes keep their values.
int CompareText(const unsigned char *a, const unsigned char *b, int length, int caseMode)
{
    for (int i = 0; i < length; ++i) {
        unsigned char x = a[i], y = b[i];
        if (caseMode == CASE_IGNORE) {
            if (x >= 'A' && x <= 'Z')
                x = static_cast<unsigned char>(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z')
                y = static_cast<unsigned char>(y - 'A' + 'a');
        }
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
    return 0;
}

int CompareNumber(int type, const unsigned char *a, const unsigned char *b)
{
    switch (type) {
    case FIELD_BOOL: return Sign(static_cast<int>(a[0]) - static_cast<int>(b[0]));
    case FIELD_SHORT: return Sign(fmt::GetI16(a) - fmt::GetI16(b));
    case FIELD_INT:
    // Widened to 64 bits because the difference of two 32-bit values can overflow, as with
    // -2147483648 and 1.
    case FIELD_AUTOINC: return Sign(static_cast<long long>(fmt::GetI32(a)) - fmt::GetI32(b));
    case FIELD_FLOAT: {
        const float x = fmt::GetF32(a), y = fmt::GetF32(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FIELD_DOUBLE: {
        const double x = fmt::GetF64(a), y = fmt::GetF64(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default: return 0;
    }
}

} // namespace

int KeyReader::Compare(const unsigned char *a, const unsigned char *b) const
{
    const DBHEADER &h = m_ctx.header;
    if (m_family != FIELD_STRING)
        return CompareNumber(m_family, a, b);
    if (h.keyPartCount[m_k] < 0)
        return CompareText(a, b, m_width, h.keyCase[m_k][0]);
    // The parts lie back to back without terminators, and the first that differs decides. With
    // string lengths 16 and 24 the second part is compared from offset 16.
    int offset = 0;
    for (int p = 0; p < h.keyPartCount[m_k]; ++p) {
        const int type = h.fieldType[h.keyField[m_k][p]];
        const int length = type == FIELD_STRING ? h.keyLength[m_k][p] : fmt::KeyWidthOf(type);
        const int c = type == FIELD_STRING ? CompareText(a + offset, b + offset, length, h.keyCase[m_k][p])
                                           : CompareNumber(type, a + offset, b + offset);
        if (c != 0)
            return c;
        offset += length;
    }
    return 0;
}

std::string KeyReader::Show(const unsigned char *v) const
{
    switch (m_family) {
    case FIELD_BOOL: return std::to_string(v[0]);
    case FIELD_SHORT: return std::to_string(fmt::GetI16(v));
    case FIELD_INT: return std::to_string(fmt::GetI32(v));
    case FIELD_FLOAT: return std::to_string(fmt::GetF32(v));
    case FIELD_DOUBLE: return std::to_string(fmt::GetF64(v));
    default: break;
    }
    // The last byte of the width is left out, and unprintable bytes become dots, so number parts
    // of a packed key show up as such.
    std::string s;
    for (int i = 0; i < m_width - 1; ++i)
        s.push_back(v[i] >= 32 && v[i] < 127 ? static_cast<char>(v[i]) : '.');
    return "\"" + s + "\"";
}

bool ReadChainRecord(Context &ctx, std::int32_t pos, DBDUPKEY &d)
{
    if (!InFile(ctx, pos) || pos + fmt::kDupKeySize > ctx.length)
        return false;
    return fmt::ReadDupKey(ctx.file, pos, d) == static_cast<unsigned>(fmt::kDupKeySize) && fmt::HasDupTag(d);
}

bool HasChainTag(Context &ctx, std::int32_t pos)
{
    unsigned char tag[fmt::kDupTagCompare];
    if (!InFile(ctx, pos))
        return false;
    ctx.file.Seek(pos, CFile::begin);
    return ctx.file.Read(tag, sizeof tag) == sizeof tag && fmt::HasDupTag(tag);
}

bool LeafChain(Context &ctx, KeyReader &reader, std::vector<RawNode> &leaves, std::string &why)
{
    leaves.clear();
    // Nodes cannot outnumber the common parts that fit in the file, so a longer walk must be going
    // round. If 10 fit, the limit is 11 and the walk fails once it holds 12 leaves.
    const std::int64_t limit = ctx.length / fmt::node::kCommonSize + 1;
    std::int32_t pos = ctx.header.firstLeaf[reader.Key()];
    while (pos >= 0) {
        if (static_cast<std::int64_t>(leaves.size()) > limit) {
            why = "the leaf chain does not end";
            return false;
        }
        RawNode n;
        if (!reader.Read(pos, n, why))
            return false;
        leaves.push_back(std::move(n));
        // The node has been moved into the vector, so the link is taken from there.
        pos = leaves.back().c.next;
    }
    return true;
}

} // namespace tvxcheck
