/*
 * Keeps records as plain byte images and answers searches by testing each image in turn. The
 * constructor lays the fields end to end, Add appends a zeroed image, and Set and SetText write
 * into it at the field's offset. Find passes one field of each record to TestValue and lists the
 * hits in ascending position order. ReadField copies from the record that the last ReadRecord
 * chose, so it fails until a ReadRecord has succeeded.
 */
#pragma once
// An in-memory stand-in for a table: fields, fixed record images and a brute-force
// search, so the clause passes can be tested without the table engine.

#include "../src/query_backend.h"
#include "../src/query_compare.h"

#include "core/Text.h"

#include <cstring>
#include <string>
#include <vector>

namespace keld::query::testing {

struct MemField {
    std::string name;
    int type;
    int size;   // bytes in the record image (strings: the defined size)
};

class MemTable : public Backend {
public:
    // Offsets are running sums without padding: sizes 4, 4 and 4 give offsets 0, 4 and 8 and a
    // record of 12 bytes. Fields may lie unaligned, which is why values are copied with memcpy.
    explicit MemTable(std::vector<MemField> fields) : m_fields(std::move(fields))
    {
        for (const MemField &f : m_fields) {
            m_offsets.push_back(m_recLen);
            m_recLen += f.size;
        }
    }

    // Appends a record; values are set afterwards with Set*. Positions start at 1000.
    int32_t Add()
    {
        m_records.emplace_back(static_cast<size_t>(m_recLen), 0);
        return PosOf(m_records.size() - 1);
    }
    // T must be exactly as wide as the field. The copy takes sizeof value bytes without looking at
    // the field's size, so an int written to a short field would run into its neighbour.
    template <class T>
    void Set(int32_t pos, int field, T value)
    {
        std::memcpy(Image(pos) + m_offsets[static_cast<size_t>(field)], &value, sizeof value);
    }
    // Longer text is cut to the field's size and then has no terminating zero in the image.
    void SetText(int32_t pos, int field, const std::string &text)
    {
        char *p = Image(pos) + m_offsets[static_cast<size_t>(field)];
        std::memset(p, 0, static_cast<size_t>(m_fields[static_cast<size_t>(field)].size));
        std::memcpy(p, text.data(), std::min(text.size(), static_cast<size_t>(m_fields[static_cast<size_t>(field)].size)));
    }
    size_t RecordCount() const { return m_records.size(); }
    static int32_t PosOf(size_t index) { return static_cast<int32_t>(1000 + 40 * index); }
    int findCalls = 0;

    int FieldNo(const std::string &name) const override
    {
        for (size_t i = 0; i < m_fields.size(); ++i)
            if (keld::text::EqualNoCase(keld::text::Trim(m_fields[i].name), name))
                return static_cast<int>(i);
        return -1;
    }
    int FieldType(int no) const override { return Valid(no) ? m_fields[static_cast<size_t>(no)].type : -1; }
    // Gives -1 for an unknown field and 0 for a binary one, whatever its size in the image.
    int FieldSize(int no) const override
    {
        if (!Valid(no))
            return -1;
        return m_fields[static_cast<size_t>(no)].type == TypeBinary ? 0 : m_fields[static_cast<size_t>(no)].size;
    }

    PosList Find(int fieldNo, const char *op, const void *value) override
    {
        ++findCalls;
        PosList out;
        if (!Valid(fieldNo))
            return out;
        const MemField &f = m_fields[static_cast<size_t>(fieldNo)];
        // The zeros behind the field's bytes end a text that fills its field.
        std::vector<char> buf(1025, 0);
        for (size_t i = 0; i < m_records.size(); ++i) {
            std::fill(buf.begin(), buf.end(), 0);
            std::memcpy(buf.data(), m_records[i].data() + m_offsets[static_cast<size_t>(fieldNo)], static_cast<size_t>(f.size));
            if (TestValue(buf.data(), op, value, f.type))
                out.push_back(PosOf(i));
        }
        return out;
    }
    bool ReadRecord(int32_t pos) override
    {
        m_current = Index(pos);
        return m_current < m_records.size();
    }
    bool ReadField(int fieldNo, void *out) override
    {
        if (!Valid(fieldNo) || m_current >= m_records.size())
            return false;
        std::memcpy(out, m_records[m_current].data() + m_offsets[static_cast<size_t>(fieldNo)],
                    static_cast<size_t>(m_fields[static_cast<size_t>(fieldNo)].size));
        return true;
    }

private:
    bool Valid(int no) const { return no >= 0 && static_cast<size_t>(no) < m_fields.size(); }
    // Inverse of PosOf: 1000 gives 0 and 1080 gives 2. It checks no range; ReadRecord does that
    // itself, while Image needs a position that came from Add.
    static size_t Index(int32_t pos) { return static_cast<size_t>((pos - 1000) / 40); }
    char *Image(int32_t pos) { return m_records[Index(pos)].data(); }

    std::vector<MemField> m_fields;
    std::vector<int> m_offsets;
    int m_recLen = 0;
    std::vector<std::vector<char>> m_records;
    size_t m_current = SIZE_MAX;
};

} // namespace keld::query::testing
