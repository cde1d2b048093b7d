// Field searches of the result sets.

#include "query_find.h"

#include "CKeld.h"
#include "query_backend.h"
#include "query_compare.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace keld::query {

namespace {

constexpr int kKeyValueSize = KELD_MAX_KEY_LEN + 8;   // a key text, its zero, spare
constexpr int kFieldBufferSize = KELD_MAX_STRING_SIZE + 1;
constexpr std::size_t kReadAhead = 16384;        // records a key walk reads for the pass after it
constexpr std::size_t kPagesStayCached = 1024;   // records whose pages a walk leaves cached

// Three-way order of a key value against the searched value, in the key's own order:
// numbers by their type, texts by the key's case mode.
class KeyOrder {
public:
    KeyOrder(int type, int caseMode, const void *value) : m_type(type), m_caseMode(caseMode), m_value(value) {}

    // Whether the key's order can be trusted to stop a forward walk early; a float key
    // holding a NaN is not ordered.
    bool Monotonic() const { return m_type != TypeFloat && m_type != TypeDouble; }

    bool Test(const void *key, Relation r) const
    {
        if (m_type == TypeString)
            return Holds(r, CompareKeyText(static_cast<const char *>(key), static_cast<const char *>(m_value), m_caseMode));
        return TestRelation(key, r, m_value, m_type);
    }
    bool Beyond(const void *key) const
    {
        return Test(key, Relation::Greater);
    }

private:
    int m_type;
    int m_caseMode;
    const void *m_value;
};

// LIKE and NOT LIKE through the key's own walks (letters A to Z folded).
void CollectLike(CKeld &table, int key, const char *pattern, bool wantMatch, PosList &out)
{
    std::string copy(pattern);
    bool more = wantMatch ? table.GetLike(key, copy.data(), CASE_IGNORE) : table.GetNotLike(key, copy.data(), CASE_IGNORE);
    while (more) {
        out.push_back(table.GetCurRec(key));
        more = wantMatch ? table.GetLikeNext(key) : table.GetNotLikeNext(key);
    }
}

bool IsLowerBound(Relation r)
{
    return r == Relation::Equal || r == Relation::Greater || r == Relation::GreaterEqual;
}

bool IsUpperBound(Relation r)
{
    return r == Relation::Equal || r == Relation::Less || r == Relation::LessEqual;
}

// Whether a GetGreaterEqual seek for value a lands before one for value b on a key of
// this type: the values in the key's own order (a text by its first key-length
// characters, as the seek takes it).
class SeekOrder {
public:
    SeekOrder(int type, int caseMode, int keyLen)
        : m_type(type), m_caseMode(caseMode == CASE_SENSITIVE ? CASE_SENSITIVE : CASE_IGNORE), m_keyLen(keyLen)
    {
    }
    bool Before(const void *a, const void *b) const
    {
        switch (m_type) {
        case TypeShort: return Load<int16_t>(a) < Load<int16_t>(b);
        case TypeInteger: case TypeAutoInc: return Load<int32_t>(a) < Load<int32_t>(b);
        case TypeBool: return (Load<uint8_t>(a) != 0) < (Load<uint8_t>(b) != 0);
        case TypeString: return CompareKeyText(Cut(a).c_str(), Cut(b).c_str(), m_caseMode) < 0;
        default: return false;
        }
    }

private:
    template <class T>
    static T Load(const void *p)
    {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    std::string Cut(const void *text) const
    {
        const auto *t = static_cast<const char *>(text);
        return std::string(t, strnlen(t, static_cast<size_t>(std::max(m_keyLen, 0))));
    }
    int m_type;
    int m_caseMode;
    int m_keyLen;
};

// Comparisons joined by AND through one walk of the key's values in order; no record is
// read but the one a seek lands on. With a lower bound (=, >, >=) the walk starts where
// a seek for the highest of them lands (a text longer than the key is sought by its
// first key-length characters, which can only start the walk earlier), else at the
// first entry. It stops at the first entry that fails an upper bound (=, <, <=) and
// lies above its value. An entry goes in when it passes every comparison. Float keys
// are walked whole: a NaN among them leaves the key without a usable order.
void CollectByKey(CKeld &table, int key, int fieldNo, int type, const std::vector<FieldTest> &tests, PosList &out)
{
    int caseMode = CASE_SENSITIVE;
    if (type == TypeString) {
        KEY_INFO info{};
        if (table.GetKeyInfo(key, info))
            caseMode = info.caseMode[0];
    }
    std::vector<KeyOrder> orders;
    std::vector<Relation> relations;
    std::vector<bool> stops;
    orders.reserve(tests.size());
    for (const FieldTest &t : tests) {
        orders.emplace_back(type, caseMode, t.value);
        relations.push_back(RelationOf(t.op));
    }
    const bool ordered = orders.front().Monotonic();
    const SeekOrder seekOrder(type, caseMode, table.GetKeyLen(key));
    int lower = -1;
    bool upper = false;
    for (size_t i = 0; i < tests.size(); ++i) {
        stops.push_back(ordered && IsUpperBound(relations[i]));
        upper = upper || stops.back();
        if (ordered && IsLowerBound(relations[i]) &&
            (lower < 0 || seekOrder.Before(tests[static_cast<size_t>(lower)].value, tests[i].value)))
            lower = static_cast<int>(i);
    }
    std::vector<unsigned char> keyValue(kKeyValueSize, 0);
    std::vector<char> field(kFieldBufferSize, 0);
    bool more = lower >= 0 ? table.GetGreaterEqual(key, const_cast<void *>(tests[static_cast<size_t>(lower)].value), nullptr, 0) &&
                                 table.GetField(keyValue.data(), fieldNo)
                           : table.GetKeyFirst(key, keyValue.data());
    for (; more; more = table.GetKeyNext(key, keyValue.data())) {
        bool all = true;
        for (size_t i = 0; i < orders.size(); ++i) {
            if (orders[i].Test(keyValue.data(), relations[i]))
                continue;
            all = false;
            if (!upper)
                break;
            if (stops[i] && orders[i].Beyond(keyValue.data()))
                return;
        }
        if (all) {
            out.push_back(table.GetCurRec(key));
            // In a large set the record is read now, while the step has its page at hand:
            // the table keeps it decoded for the pass over the set that follows
            // (record_memo.h), which then reads no page again. A small set's pages are still
            // in the page cache for that pass, and a set larger than the memo would push its
            // own first records out, so only the records between those counts are read.
            if (out.size() > kPagesStayCached && out.size() <= kReadAhead)
                table.GetField(field.data(), fieldNo);
        }
    }
}

// Every record in the order of key 0, each field value tested against every relation.
void CollectByScan(CKeld &table, int fieldNo, int type, const std::vector<FieldTest> &tests, PosList &out)
{
    std::vector<Relation> relations;
    for (const FieldTest &t : tests)
        relations.push_back(RelationOf(t.op));
    std::vector<char> field(kFieldBufferSize, 0);
    for (bool more = table.GetFirst(0, nullptr, 0); more; more = table.GetNext(0, nullptr, 0)) {
        std::fill(field.begin(), field.end(), 0);
        if (!table.GetField(field.data(), fieldNo))
            continue;
        bool all = true;
        for (size_t i = 0; i < tests.size(); ++i)
            if (!TestRelation(field.data(), relations[i], tests[i].value, type)) {
                all = false;
                break;
            }
        if (all)
            out.push_back(table.GetCurRec(0));
    }
}

} // namespace

int KeyServingField(CKeld &table, int fieldNo)
{
    const int type = table.GetFieldType(fieldNo);
    if (type < 0 || type == TypeBinary)
        return -1;
    for (int k = 0; k < table.GetKeyNum(); ++k) {
        if (table.GetKeyFieldNum(k) != -1 || table.GetKeyFieldNo(k, 0) != fieldNo)
            continue;
        if (type != TypeString)
            return k;
        KEY_INFO info{};
        if (table.GetKeyInfo(k, info) && info.start[0] == 0 && info.length[0] == table.GetFieldSize(fieldNo))
            return k;
    }
    return -1;
}

PosList FindPositions(CKeld &table, int fieldNo, char const *op, const void *value)
{
    return FindPositionsAll(table, fieldNo, {FieldTest{op, value}});
}

PosList FindPositionsAll(CKeld &table, int fieldNo, const std::vector<FieldTest> &tests)
{
    PosList out;
    const int type = table.GetFieldType(fieldNo);
    if (tests.empty() || !table.IsDBOpen() || type < 0 || type == TypeBinary)
        return out;
    bool like = false;
    for (const FieldTest &t : tests) {
        const Relation r = RelationOf(t.op);
        if (r == Relation::None || t.value == nullptr)
            return out;
        like = like || r == Relation::Like || r == Relation::NotLike;
    }
    if (like && type != TypeString)
        return out;   // only texts match patterns; the value is no text then

    const int key = KeyServingField(table, fieldNo);
    if (key < 0) {
        CollectByScan(table, fieldNo, type, tests, out);
    } else if (like) {
        // The LIKE walks take one pattern each; the sets meet afterwards.
        for (size_t i = 0; i < tests.size(); ++i) {
            PosList one;
            const Relation r = RelationOf(tests[i].op);
            if (r == Relation::Like || r == Relation::NotLike)
                CollectLike(table, key, static_cast<const char *>(tests[i].value), r == Relation::Like, one);
            else
                CollectByKey(table, key, fieldNo, type, {tests[i]}, one);
            NormalizeRecPos(one);
            out = i == 0 ? std::move(one) : IntersectRecPos(out, one);
        }
        return out;
    } else {
        CollectByKey(table, key, fieldNo, type, tests, out);
    }
    NormalizeRecPos(out);
    return out;
}

} // namespace keld::query
