#pragma once
// Shared helpers of the tree, chain, cursor, stepping and insert tests: small tables
// built through the public members, walks that collect what they visit, and node reads
// straight from the file bytes.

#include <string>
#include <vector>

#include "keld_test_support.h"

namespace keldtest {

// Header offsets used by the tests.
inline constexpr int kRootPos = 15252, kFirstLeaf = 15292, kLastLeaf = 15332, kRecordCount = 36;
// Node offsets.
inline constexpr int kNodeCount = 0, kNodeChild = 4, kNodeEntry = 808, kNodeParent = 1612, kNodeSelf = 1616,
                     kNodePrev = 1620, kNodeNext = 1624, kIntKeys = 1628;

struct NodeView {
    const Bytes *b;
    std::size_t at;
    int Count() const { return I32At(*b, at + kNodeCount); }
    int Child(int i) const { return I32At(*b, at + kNodeChild + 4 * i); }
    int Entry(int i) const { return I32At(*b, at + kNodeEntry + 4 * i); }
    int Parent() const { return I32At(*b, at + kNodeParent); }
    int Self() const { return I32At(*b, at + kNodeSelf); }
    int Prev() const { return I32At(*b, at + kNodePrev); }
    int Next() const { return I32At(*b, at + kNodeNext); }
    int IntKey(int i) const { return I32At(*b, at + kIntKeys + 4 * i); }
};

class TreeTest : public TempDirTest {
protected:
    void TearDown() override
    {
        m_db.CloseDB();
        TempDirTest::TearDown();
    }

    // Creates the table at Path(name) from the fields and keys that define() makes.
    template <class Define> void Create(const std::string &name, bool trimmed, Define define)
    {
        m_path = Path(name);
        m_db.EnableTrimRecord(trimmed);
        define(m_db);
        ASSERT_TRUE(m_db.CreateDB(m_path.c_str(), "test")) << m_db.GetErrMsg();
    }

    // Sets the fields from texts (in field order, "" leaves a field as it is) and inserts.
    bool Add(const std::vector<std::string> &fields)
    {
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (!fields[i].empty())
                m_db.SetFieldStr(fields[i].c_str(), static_cast<int>(i));
        return m_db.Insert(nullptr, 0);
    }

    // The texts of one field over a walk of key k, forward (GetFirst/GetNext) or backward.
    std::vector<std::string> Walk(int k, int field, bool forward = true)
    {
        std::vector<std::string> out;
        bool ok = forward ? m_db.GetFirst(k, nullptr, 0) : m_db.GetLast(k, nullptr, 0);
        while (ok) {
            out.emplace_back(m_db.GetFieldStr(field));
            ok = forward ? m_db.GetNext(k, nullptr, 0) : m_db.GetPrev(k, nullptr, 0);
        }
        return out;
    }

    // Writes the header and reads the whole file.
    Bytes FileBytes()
    {
        m_db.Flush();
        return ReadBytes(m_path);
    }

    CKeld m_db;
    std::string m_path;
};

inline std::vector<std::string> Texts(std::initializer_list<const char *> list)
{
    return std::vector<std::string>(list.begin(), list.end());
}

} // namespace keldtest
