// Field searches of the result sets.

#include "query_find.h"

#include "CKeld.h"
#include "query_backend.h"
#include "query_compare.h"

#include <string>
#include <vector>

namespace keld::query {

namespace {

constexpr int kKeyValueSize = KELD_MAX_KEY_LEN + 8;   // a key text, its zero, spare
constexpr int kFieldBufferSize = KELD_MAX_STRING_SIZE + 1;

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
        return TestValue(key, OpText(r), m_value, m_type);
    }
    bool Beyond(const void *key) const
    {
        return Test(key, Relation::Greater);
    }

private:
    static const char *OpText(Relation r)
    {
        switch (r) {
        case Relation::Equal: return "=";
        case Relation::Greater: return ">";
        case Relation::GreaterEqual: return ">=";
        case Relation::Less: return "<";
        case Relation::LessEqual: return "<=";
        case Relation::NotEqual: return "<>";
        default: return "";
        }
    }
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

// A comparison by walking the key's values in order; no record is read but, for the
// relations that lie above the value, the one a seek lands on. Those walks start at the
// first entry not below the value (a text longer than the key is sought by its first
// key-length characters, which can only start the walk earlier); the others start at
// the first entry and stop once the key passes the value. Float keys are walked whole:
// a NaN among them leaves the key without a usable order.
void CollectByKey(CKeld &table, int key, int fieldNo, int type, Relation r, const void *value, PosList &out)
{
    int caseMode = CASE_SENSITIVE;
    if (type == TypeString) {
        KEY_INFO info{};
        if (table.GetKeyInfo(key, info))
            caseMode = info.caseMode[0];
    }
    const KeyOrder order(type, caseMode, value);
    const bool ordered = order.Monotonic();
    const bool fromSeek = ordered && (r == Relation::Equal || r == Relation::Greater || r == Relation::GreaterEqual);
    const bool stopsEarly = ordered && (r == Relation::Equal || r == Relation::Less || r == Relation::LessEqual);
    std::vector<unsigned char> keyValue(kKeyValueSize, 0);
    bool more = fromSeek ? table.GetGreaterEqual(key, const_cast<void *>(value), nullptr, 0) &&
                               table.GetField(keyValue.data(), fieldNo)
                         : table.GetKeyFirst(key, keyValue.data());
    for (; more; more = table.GetKeyNext(key, keyValue.data())) {
        if (order.Test(keyValue.data(), r))
            out.push_back(table.GetCurRec(key));
        else if (stopsEarly && order.Beyond(keyValue.data()))
            break;
    }
}

// Every record in the order of key 0, each field value tested.
void CollectByScan(CKeld &table, int fieldNo, int type, const char *op, const void *value, PosList &out)
{
    std::vector<char> field(kFieldBufferSize, 0);
    for (bool more = table.GetFirst(0, nullptr, 0); more; more = table.GetNext(0, nullptr, 0)) {
        std::fill(field.begin(), field.end(), 0);
        if (table.GetField(field.data(), fieldNo) && TestValue(field.data(), op, value, type))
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
    PosList out;
    const Relation r = RelationOf(op);
    const int type = table.GetFieldType(fieldNo);
    if (r == Relation::None || value == nullptr || !table.IsDBOpen() || type < 0 || type == TypeBinary)
        return out;
    const bool like = r == Relation::Like || r == Relation::NotLike;
    if (like && type != TypeString)
        return out;   // only texts match patterns; the value is no text then

    const int key = KeyServingField(table, fieldNo);
    if (key < 0) {
        CollectByScan(table, fieldNo, type, op, value, out);
    } else if (like) {
        CollectLike(table, key, static_cast<const char *>(value), r == Relation::Like, out);
    } else {
        CollectByKey(table, key, fieldNo, type, r, value, out);
    }
    NormalizeRecPos(out);
    return out;
}

} // namespace keld::query
