// Ordering result positions by field values.

#include "query_order.h"

#include "core/Text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace keld::query {

namespace {

// These widths lay out the key bytes that SortPositions writes and CompareOrderItem steps over, so
// they must match the types Load reads there. A field of size 0 adds no bytes and compares as
// equal.
int SortKeySize(int type, int fieldSize)
{
    switch (type) {
    case TypeShort: return 2;
    case TypeInteger: case TypeAutoInc: case TypeFloat: return 4;
    case TypeDouble: return 8;
    case TypeBool: return 1;
    case TypeString: return fieldSize > 0 ? fieldSize : 0;
    default: return 0;
    }
}

// The item's last word when it is ASC or DESC and something stands before it.
bool SplitDirection(std::string_view item, std::string_view &name, bool &descending)
{
    item = keld::text::Trim(item);
    // Walks back to just after the last white space. For "price DESC" blank ends at 6, the word is
    // "DESC" and the name is "price " with its blank, which the caller trims.
    size_t blank = item.size();
    while (blank > 0 && !keld::text::IsSpace(static_cast<unsigned char>(item[blank - 1])))
        --blank;
    // A single word is a name even when it spells ASC or DESC, so a field called that can still be
    // sorted by.
    if (blank == 0)
        return false;
    const std::string_view word = item.substr(blank);
    if (keld::text::EqualNoCase(word, "DESC"))
        descending = true;
    else if (keld::text::EqualNoCase(word, "ASC"))
        descending = false;
    else
        return false;
    name = item.substr(0, blank);
    return true;
}

template <class T>
T Load(const unsigned char *p)
{
    T value;
    // Key values are packed without padding, so p may be misaligned for T; memcpy avoids a
    // misaligned read.
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <class T>
int Order(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

int CompareText(const unsigned char *a, const unsigned char *b, int size)
{
    // A text that fills its whole field has no NUL, so the length is bounded by the key size.
    const size_t la = strnlen(reinterpret_cast<const char *>(a), static_cast<size_t>(size));
    const size_t lb = strnlen(reinterpret_cast<const char *>(b), static_cast<size_t>(size));
    return keld::text::CompareNoCase(std::string_view(reinterpret_cast<const char *>(a), la),
                                     std::string_view(reinterpret_cast<const char *>(b), lb));
}

bool IsNumber(int type)
{
    switch (type) {
    case TypeShort: case TypeInteger: case TypeAutoInc: case TypeFloat: case TypeDouble: case TypeBool: return true;
    default: return false;
    }
}

// A number's sort-key bytes as a double, which holds every value of these types exactly.
double NumberAt(int type, const unsigned char *p)
{
    switch (type) {
    case TypeShort: return Load<int16_t>(p);
    case TypeInteger: case TypeAutoInc: return Load<int32_t>(p);
    case TypeFloat: return Load<float>(p);
    case TypeDouble: return Load<double>(p);
    case TypeBool: return *p;
    default: return 0;
    }
}

} // namespace

bool ParseOrderText(std::string_view orderText, const Catalog &catalog, std::vector<SortField> &fields,
                    std::string &unknownName)
{
    fields.clear();
    // Everything up to and including the first ORDER BY is dropped; text without one is taken as
    // the bare list.
    for (size_t i = 0; i + 8 <= orderText.size(); ++i)
        if (keld::text::EqualNoCase(orderText.substr(i, 8), "ORDER BY")) {
            orderText.remove_prefix(i + 8);
            break;
        }
    for (int n = 0; n < kMaxSortFields; ++n) {
        // The last permitted item looks for no comma, so it takes all the remaining text and the
        // loop ends there.
        const size_t comma = n + 1 < kMaxSortFields ? orderText.find(',') : std::string_view::npos;
        const std::string_view item = orderText.substr(0, comma);
        SortField field;
        std::string_view name = item;
        if (!SplitDirection(item, name, field.descending))
            field.descending = false;
        name = keld::text::Trim(name);
        // Done after the direction is split off, so "[unit price] DESC" has become "[unit price]"
        // by now and is looked up as "unit price". Without a direction, "price]" is not a
        // direction word and the item stays whole.
        if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
            name = name.substr(1, name.size() - 2);
        field.fieldNo = catalog.FieldNo(std::string(name));
        // On failure fields still holds the items read before this one, so callers must go by the
        // return value.
        if (field.fieldNo < 0) {
            unknownName.assign(name);
            return false;
        }
        field.type = catalog.FieldType(field.fieldNo);
        field.size = SortKeySize(field.type, catalog.FieldSize(field.fieldNo));
        fields.push_back(field);
        if (comma == std::string_view::npos)
            break;
        orderText.remove_prefix(comma + 1);
    }
    return true;
}

// Both pointers must address key bytes laid out in the order and sizes of fields, as SortPositions
// builds them. The first field that differs decides; 0 means a tie on every field.
int CompareOrderItem(const std::vector<SortField> &fields, const unsigned char *a, const unsigned char *b)
{
    for (const SortField &f : fields) {
        int c = 0;
        switch (f.type) {
        case TypeShort: c = Order(Load<int16_t>(a), Load<int16_t>(b)); break;
        case TypeInteger: case TypeAutoInc: c = Order(Load<int32_t>(a), Load<int32_t>(b)); break;
        case TypeBool: c = Order(*a, *b); break;
        case TypeString: c = CompareText(a, b, f.size); break;
        case TypeFloat: case TypeDouble: {
            const double x = f.type == TypeFloat ? Load<float>(a) : Load<double>(a);
            const double y = f.type == TypeFloat ? Load<float>(b) : Load<double>(b);
            if (std::isnan(x) || std::isnan(y)) {
                // Returns at once to bypass the direction flip below. Two NaN values count as
                // equal, and the next field decides.
                if (std::isnan(x) != std::isnan(y))
                    return std::isnan(x) ? 1 : -1;   // NaN last, whatever the direction
                break;
            }
            c = Order(x, y);
            break;
        }
        default: break;
        }
        // With c = -1 and a descending field, true != true is false, so the result is 1 and a goes
        // after b.
        if (c != 0)
            return (c < 0) != f.descending ? -1 : 1;
        a += f.size;
        b += f.size;
    }
    return 0;
}

// Copies the sort keys of every record into one block first and then sorts indexes into it, so
// comparisons never go back to the backend.
void SortPositions(PosList &positions, const std::vector<SortField> &fields, Backend &backend)
{
    if (positions.size() < 2 || fields.empty())
        return;
    size_t stride = 0;
    int widest = 0;
    for (const SortField &f : fields) {
        stride += static_cast<size_t>(f.size);
        widest = std::max(widest, f.size);
    }
    // Zero-filled up front: a record or field that fails to read simply leaves its zeros in place.
    std::vector<unsigned char> keys(stride * positions.size(), 0);
    // Scratch space shared by all the fields, since ReadField is given only a pointer and no size;
    // it must hold the widest key.
    std::vector<unsigned char> value(static_cast<size_t>(widest) + 1);
    for (size_t i = 0; i < positions.size(); ++i) {
        if (!backend.ReadRecord(positions[i]))
            continue;
        // The slot follows the record's original index, also when earlier records were skipped, so
        // index i names the same record in keys and positions.
        unsigned char *out = keys.data() + i * stride;
        for (const SortField &f : fields) {
            if (f.size > 0) {
                // Cleared before each read so that bytes of the previous value cannot reach this
                // key if fewer than f.size bytes are written.
                std::fill(value.begin(), value.end(), 0);
                if (backend.ReadField(f.fieldNo, value.data()))
                    std::memcpy(out, value.data(), static_cast<size_t>(f.size));
            }
            out += f.size;
        }
    }
    std::vector<size_t> order(positions.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // This shortcut must order exactly as CompareOrderItem does for one field; a change to the NaN
    // or direction rule belongs in both.
    if (fields.size() == 1 && IsNumber(fields.front().type)) {
        // One number: the values decoded once, in the order CompareOrderItem gives them.
        const bool descending = fields.front().descending;
        std::vector<double> values(positions.size());
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = NumberAt(fields.front().type, keys.data() + i * stride);
        std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
            const double a = values[x], b = values[y];
            // If a is NaN the answer is false, if only b is NaN it is true. Two NaN values are
            // thus equivalent, which keeps the strict weak ordering stable_sort requires.
            if (std::isnan(a) || std::isnan(b))
                return !std::isnan(a);   // NaN last, whatever the direction
            // Descending swaps the operands rather than negating the result: !(a < b) would be
            // true for equal values, breaking the ordering rule and the stability of ties.
            return descending ? b < a : a < b;
        });
    } else {
        std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
            return CompareOrderItem(fields, keys.data() + x * stride, keys.data() + y * stride) < 0;
        });
    }
    // Built aside and swapped in at the end, because order refers to indexes in the unsorted list.
    PosList sorted;
    sorted.reserve(positions.size());
    for (size_t i : order)
        sorted.push_back(positions[i]);
    positions.swap(sorted);
}

} // namespace keld::query
