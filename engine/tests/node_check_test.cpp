// The check of every node read, at its edges: which slots it tests (those in use only),
// the exact bounds of a position inside the file, the links, internal nodes, and a file
// that another object has grown since this one last looked at its length.

#include <climits>

#include "tree_fixture.h"

using namespace keldtest;

namespace {

void IntKeyTable(CKeld &db)
{
    db.CreateField("n", FIELD_INT, 4);
    db.CreateKey("n", KEY_UNIQUE, 0, 0, 0, 0);
}

constexpr int kHeader = 15472;
constexpr int kPastEnd = -1000;   // stands for the file's length
constexpr int kLastByte = -1001;  // stands for the file's length - 1

class NodeCheck : public TreeTest {
protected:
    // A table of the keys 1..count, closed; returns its bytes.
    Bytes Table(const std::string &name, int count)
    {
        Create(name, true, IntKeyTable);
        for (int i = 1; i <= count; ++i)
            EXPECT_TRUE(Add({std::to_string(i)})) << i;
        Bytes b = FileBytes();
        m_db.CloseDB();
        return b;
    }
    // Writes value (or a position the placeholders name) at offset of the node at node,
    // and opens the damaged copy.
    void Damage(Bytes b, int node, int offset, int value)
    {
        const auto length = static_cast<int>(b.size());
        if (value == kPastEnd)
            value = length;
        else if (value == kLastByte)
            value = length - 1;
        PutI32(b, static_cast<std::size_t>(node + offset), value);
        WriteBytes(m_path, b);
        ASSERT_TRUE(m_db.OpenDB(m_path.c_str(), kOpenShared)) << m_db.GetErrMsg();
    }
    bool Seek(int value)
    {
        int v = value;
        return m_db.GetEqual(0, &v, nullptr, 0) && m_db.GetFieldStr(0) == std::to_string(value);
    }
};

// A leaf root of five keys: only the five slots in use are tested, and a position is
// inside the file from the first byte after the header to the file's last byte.
TEST_F(NodeCheck, LeafSlotsAndLinksAtTheirBounds)
{
    struct Case {
        const char *what;
        int offset;
        int value;
        bool accepted;
    };
    const Case cases[] = {
        {"last entry in use past the end", kNodeEntry + 4 * 4, kPastEnd, false},
        {"last entry in use at the last byte", kNodeEntry + 4 * 4, kLastByte, true},
        {"last entry in use at the header's last byte", kNodeEntry + 4 * 4, kHeader - 1, false},
        {"last entry in use right after the header", kNodeEntry + 4 * 4, kHeader, true},
        {"last entry in use at the largest position", kNodeEntry + 4 * 4, INT_MAX, false},
        {"last entry removed", kNodeEntry + 4 * 4, -1, true},
        {"last entry any negative number", kNodeEntry + 4 * 4, INT_MIN, true},
        {"first entry past the end", kNodeEntry, kPastEnd, false},
        {"entry of the first unused slot past the end", kNodeEntry + 5 * 4, INT_MAX, true},
        {"entry of the last slot past the end", kNodeEntry + 200 * 4, INT_MAX, true},
        {"child of the last slot in use inside the file", kNodeChild + 4 * 4, kHeader, false},
        {"child of the last slot in use -2", kNodeChild + 4 * 4, -2, false},
        {"child of the first unused slot inside the file", kNodeChild + 5 * 4, kHeader, true},
        {"child of the first unused slot -2", kNodeChild + 5 * 4, -2, true},
        {"parent at the last byte", kNodeParent, kLastByte, true},
        {"parent past the end", kNodeParent, kPastEnd, false},
        {"prev -2", kNodePrev, -2, false},
        {"prev inside the header", kNodePrev, 0, false},
        {"next at the last byte", kNodeNext, kLastByte, true},
        {"next past the end", kNodeNext, kPastEnd, false},
    };
    const Bytes b = Table("leaf.tvx", 5);
    const int root = I32At(b, kRootPos);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Damage(b, root, c.offset, c.value);
        EXPECT_EQ(Seek(1), c.accepted);
        int v = 0;
        EXPECT_EQ(m_db.GetKeyFirst(0, &v), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(v, 1);
        }
        EXPECT_EQ(m_db.GetFirst(0, nullptr, 0), c.accepted);
        m_db.CloseDB();
    }
}

// An internal root over two leaves: its children in use must lie inside the file; its
// entries and its unused slots are not tested.
TEST_F(NodeCheck, InternalNodeChildrenAtTheirBounds)
{
    struct Case {
        const char *what;
        int offset;
        int value;
        bool first;   // the search for 1 (through child 0) succeeds
        bool last;    // the search for 201 (through child 1) succeeds
    };
    const Case cases[] = {
        {"second child past the end", kNodeChild + 4, kPastEnd, false, false},
        {"second child at the last byte (node cut short)", kNodeChild + 4, kLastByte, true, false},
        {"second child inside the header", kNodeChild + 4, kHeader - 1, false, false},
        {"first child -1", kNodeChild, -1, false, false},
        {"child of the first unused slot past the end", kNodeChild + 2 * 4, INT_MAX, true, true},
        {"entry of a slot in use past the end", kNodeEntry, INT_MAX, true, true},
        {"entry of a slot in use inside the header", kNodeEntry + 4, 3, true, true},
    };
    const Bytes b = Table("internal.tvx", 201);
    const int root = I32At(b, kRootPos);
    ASSERT_EQ((NodeView{&b, static_cast<std::size_t>(root)}.Count()), 2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Damage(b, root, c.offset, c.value);
        EXPECT_EQ(Seek(1), c.first);
        EXPECT_EQ(Seek(201), c.last);
        if (!c.first || !c.last) {
            EXPECT_STREQ(m_db.GetErrMsg(), "") << "a seek that meets damage sets no text";
        }
        m_db.CloseDB();
    }
}

// Full nodes: a bad slot is found wherever it lies among the slots in use (the check
// tests many slots at once), and nothing past the last slot in use counts.
TEST_F(NodeCheck, ABadSlotIsFoundAnywhereInAFullNode)
{
    const Bytes leafTable = Table("full-leaf.tvx", 200);
    const int leaf = I32At(leafTable, kRootPos);
    ASSERT_EQ((NodeView{&leafTable, static_cast<std::size_t>(leaf)}.Count()), 200);
    for (int slot : {0, 1, 7, 8, 99, 150, 198, 199, 200}) {
        for (int what = 0; what < 3; ++what) {
            SCOPED_TRACE("slot " + std::to_string(slot) + " case " + std::to_string(what));
            const int offset = (what == 2 ? kNodeChild : kNodeEntry) + 4 * slot;
            const int value = what == 0 ? kPastEnd : what == 1 ? kHeader - 1 : kHeader;
            Damage(leafTable, leaf, offset, value);
            const bool accepted = slot == 200;
            EXPECT_EQ(Seek(200), accepted);
            EXPECT_EQ(m_db.GetFirst(0, nullptr, 0), accepted);
            m_db.CloseDB();
        }
    }

    const Bytes treeTable = Table("wide-root.tvx", 2300);
    const int root = I32At(treeTable, kRootPos);
    const int count = NodeView{&treeTable, static_cast<std::size_t>(root)}.Count();
    ASSERT_GE(count, 17) << "a root over many leaves";
    for (int slot : {0, 8, count / 2, count - 1, count}) {
        for (int value : {kPastEnd, kHeader - 1, -1}) {
            SCOPED_TRACE("child " + std::to_string(slot) + " = " + std::to_string(value));
            Damage(treeTable, root, kNodeChild + 4 * slot, value);
            const bool accepted = slot == count;
            EXPECT_EQ(Seek(2300), accepted);
            EXPECT_EQ(Seek(1), accepted);
            m_db.CloseDB();
        }
    }
}

// Another object appends records and splits the leaf while this one keeps the file open:
// the leaf then links to a node past the length this object saw last, and is accepted.
TEST_F(NodeCheck, NodesNamingSpaceAnotherObjectAddedAreAccepted)
{
    Table("shared.tvx", 150);
    ASSERT_TRUE(m_db.OpenDB(m_path.c_str(), kOpenShared));
    ASSERT_TRUE(Seek(150));
    {
        CKeld other;
        ASSERT_TRUE(other.OpenDB(m_path.c_str(), kOpenShared)) << other.GetErrMsg();
        for (int i = 151; i <= 450; ++i) {
            other.SetFieldStr(std::to_string(i).c_str(), 0);
            ASSERT_TRUE(other.Insert(nullptr, 0)) << i;
        }
    }
    // This object's header still names the first leaf as the root.
    EXPECT_TRUE(Seek(1));
    EXPECT_EQ(Walk(0, 0).size(), 450u);
}

} // namespace
