// B+-tree maintenance: node splits and root growth as they land in the file, large trees
// walked in both directions in both storage modes, refused NaN keys, and damaged nodes.

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "tree_fixture.h"

using namespace keldtest;

namespace {

// One unique integer key, so each record adds exactly one index entry and node counts can be
// predicted from the number of inserts.
void IntKeyTable(CKeld &db)
{
    db.CreateField("n", FIELD_INT, 4);
    db.CreateKey("n", KEY_UNIQUE, 0, 0, 0, 0);
}

class IndexTest : public TreeTest {};

TEST_F(IndexTest, TwoHundredKeysMakeOneLeafAndTheNextSplitsIt)
{
    // The second argument of Create selects the storage mode: true is trimmed, false is fixed, as
    // the names of the parameterised suite show.
    Create("split.tvx", true, IntKeyTable);
    for (int i = 1; i <= 200; ++i)
        ASSERT_TRUE(Add({std::to_string(i)})) << i;
    Bytes b = FileBytes();
    // While the tree has one leaf, the header's root, first-leaf and last-leaf positions all point
    // at the same node.
    const int leaf = I32At(b, kRootPos);
    EXPECT_EQ(I32At(b, kFirstLeaf), leaf);
    EXPECT_EQ(I32At(b, kLastLeaf), leaf);
    // 200 is the capacity of a node. The next insert cannot fit and has to split it.
    EXPECT_EQ((NodeView{&b, static_cast<std::size_t>(leaf)}.Count()), 200);

    ASSERT_TRUE(Add({"201"}));
    // FileBytes returns a snapshot and NodeView reads through a pointer to it, so b must be
    // refreshed before views of the split tree are made.
    b = FileBytes();
    const NodeView first{&b, static_cast<std::size_t>(leaf)};
    EXPECT_EQ(I32At(b, kFirstLeaf), leaf);
    // The old leaf keeps keys 1 to 100 at its old position. Keys 101 to 200 move to the new right
    // leaf, which also takes 201 and so ends with 101 entries.
    ASSERT_EQ(first.Count(), 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(first.IntKey(i), i + 1);
    const int root = I32At(b, kRootPos);
    const int right = I32At(b, kLastLeaf);
    // Positions grow as the file grows, so a smaller position means the node was written earlier.
    EXPECT_LT(root, right) << "the new root is written before the new leaf";
    EXPECT_EQ(first.Next(), right);
    const NodeView r{&b, static_cast<std::size_t>(right)};
    ASSERT_EQ(r.Count(), 101);
    EXPECT_EQ(r.IntKey(0), 101);
    EXPECT_EQ(r.IntKey(100), 201);
    EXPECT_EQ(r.Prev(), leaf);
    // -1 ends the leaf chain on the right.
    EXPECT_EQ(r.Next(), -1);
    const NodeView t{&b, static_cast<std::size_t>(root)};
    ASSERT_EQ(t.Count(), 2);
    // An inner entry carries the largest key of its child: 100 for the left leaf and 201 for the
    // right one.
    EXPECT_EQ(t.IntKey(0), 100);
    EXPECT_EQ(t.IntKey(1), 201);
    EXPECT_EQ(t.Child(0), leaf);
    EXPECT_EQ(t.Child(1), right);
    // The old leaf used to be the root, so its parent link has to be rewritten along with the new
    // leaf's.
    EXPECT_EQ(first.Parent(), root);
    EXPECT_EQ(r.Parent(), root);
    m_db.CloseDB();
    ExpectTvxcheckClean(m_path);
}

// Ascending, descending and shuffled orders all give one sorted walk; the first leaf stays
// where the first value was put; a value above every key raises the rightmost path.
TEST_F(IndexTest, InsertionOrdersGiveSortedWalksAndSoundTrees)
{
    // A leaf holds at most 200 keys, so 1500 need at least eight leaves and each order goes
    // through a series of splits.
    const int n = 1500;
    std::vector<int> ascending(n);
    for (int i = 0; i < n; ++i)
        ascending[i] = i + 1;
    std::vector<int> descending(ascending.rbegin(), ascending.rend());
    std::vector<int> shuffled = ascending;
    // The fixed seed keeps the shuffle the same from run to run, so a failure can be repeated.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    int table = 0;
    for (const auto *order : {&ascending, &descending, &shuffled}) {
        SCOPED_TRACE(table);
        // m_db is shared by the three rounds and must let go of the previous file before Create
        // makes the next one.
        m_db.CloseDB();
        Create("order" + std::to_string(table++) + ".tvx", true, IntKeyTable);
        int firstLeaf = -1;
        for (int v : *order) {
            // The first-leaf position is taken right after the first insert and compared once all
            // are in. Descending order is the hard case: small keys keep filling and splitting the
            // leftmost leaf, and the new node must still become the right half.
            ASSERT_TRUE(Add({std::to_string(v)})) << v;
            if (firstLeaf < 0)
                firstLeaf = I32At(FileBytes(), kFirstLeaf);
        }
        EXPECT_EQ(I32At(FileBytes(), kFirstLeaf), firstLeaf);
        // The arguments are the key to walk and the field to collect, which comes back as text.
        const auto walked = Walk(0, 0);
        ASSERT_EQ(walked.size(), static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(walked[i], std::to_string(i + 1));
        m_db.CloseDB();
        ExpectTvxcheckClean(m_path);
    }
}

// The large case, in both storage modes: an autoinc key 0 and random mixed-case names on
// a case-insensitive key with duplicates.
class LargeTableTest : public TreeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LargeTableTest, TenThousandRecordsWalkInOrderBothWays)
{
    Create("large.tvx", GetParam(), [](CKeld &db) {
        // The autoinc field brings its own key with it. That key becomes key 0, and the one
        // created for name below becomes key 1.
        db.CreateField("id", FIELD_AUTOINC, 4);
        db.CreateField("name", FIELD_STRING, 8);
        db.CreateKey("name", KEY_DUPLICATE, 1, CASE_IGNORE, 0, 8);
    });
    std::mt19937 rng(12345);
    const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const int n = 10000;
    // At 200 entries per node, the 10000 distinct ids alone need at least 50 leaves.
    for (int i = 0; i < n; ++i) {
        std::string name;
        // A small alphabet for the first letters gives many duplicates of whole names too.
        for (int c = 0; c < 8; ++c)
            name.push_back(letters[rng() % (c < 6 ? 4 : 52)]);
        // The empty first text leaves the id to be numbered by the engine.
        ASSERT_TRUE(Add({"", name})) << i << " " << m_db.GetErrMsg();
    }
    ASSERT_EQ(m_db.GetRecordNum(), n);

    std::vector<int> forward, backward;
    std::string prev;
    for (bool ok = m_db.GetFirst(1, nullptr, 0); ok; ok = m_db.GetNext(1, nullptr, 0)) {
        const std::string name = m_db.GetFieldStr(1);
        // The key ignores case, so neighbours must be compared the same way. An ordinary
        // comparison would put "B" before "a" and fail on a correct walk. The empty starting value
        // of prev sorts before any name.
        ASSERT_LE(keld::text::CompareNoCase(prev, name), 0) << prev << " then " << name;
        prev = name;
        // Record positions are collected instead of names because records with equal names could
        // not be told apart otherwise.
        forward.push_back(m_db.GetCurRec(1));
    }
    for (bool ok = m_db.GetLast(1, nullptr, 0); ok; ok = m_db.GetPrev(1, nullptr, 0))
        backward.push_back(m_db.GetCurRec(1));
    ASSERT_EQ(forward.size(), static_cast<std::size_t>(n));
    std::reverse(backward.begin(), backward.end());
    // Equality after the reversal also covers the order inside groups of equal names, which the
    // name comparison above cannot see.
    EXPECT_EQ(forward, backward);
    // No position occurs twice, and with n steps counted this means each record was visited once.
    EXPECT_EQ(std::set<int>(forward.begin(), forward.end()).size(), static_cast<std::size_t>(n));

    const auto ids = Walk(0, 0);
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(ids[i], std::to_string(i + 1));
    m_db.CloseDB();
    ExpectTvxcheckClean(m_path);
}

INSTANTIATE_TEST_SUITE_P(StorageModes, LargeTableTest, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Trimmed" : "Fixed"; });

TEST_F(IndexTest, NotANumberIsRefusedAsAKeyedFloatOrDouble)
{
    Create("nan.tvx", true, [](CKeld &db) {
        // f is in both keys, d only in the second part of key 1, and plain in neither, so the
        // three fields cover each way a NaN can meet the index.
        db.CreateField("f", FIELD_FLOAT, 4);
        db.CreateField("d", FIELD_DOUBLE, 8);
        db.CreateField("plain", FIELD_DOUBLE, 8);
        db.CreateKey("f", KEY_DUPLICATE, 0, 0, 0, 0);
        KEY_INFO multi{};
        std::snprintf(multi.name, sizeof multi.name, "fd");
        multi.partCount = 2;
        multi.keyType = KEY_DUPLICATE;
        multi.fieldNo[0] = 0;
        multi.fieldNo[1] = 1;
        db.CreateKey(multi);
    });
    const float fnan = std::nanf("");
    const double dnan = std::nan("");
    // Sets all three fields on each call, so a NaN from a refused attempt does not linger into the
    // next one. SetField takes a non-const pointer, hence the casts.
    auto add = [&](float f, double d, double plain) {
        m_db.SetField(const_cast<float *>(&f), 0);
        m_db.SetField(const_cast<double *>(&d), 1);
        m_db.SetField(const_cast<double *>(&plain), 2);
        return m_db.Insert(nullptr, 0);
    };
    ASSERT_TRUE(add(1.5f, 2.5, dnan)) << "a NaN in a field without a key is stored";
    const auto length = ReadBytes(m_path).size();
    for (int which = 0; which < 2; ++which) {
        // The second attempt has a valid f, so key 0 alone would accept it. The refusal for d must
        // come before key 0 receives an entry, which the final walk confirms by finding just one
        // record.
        EXPECT_FALSE(which == 0 ? add(fnan, 1, 1) : add(1, dnan, 1));
        EXPECT_STREQ(m_db.GetErrMsg(), "key value is not a number");
        EXPECT_EQ(m_db.GetRecordNum(), 1);
        EXPECT_EQ(ReadBytes(m_path).size(), length);
    }
    m_db.SetField(const_cast<float *>(&fnan), 0);
    EXPECT_FALSE(m_db.CanInsert());
    EXPECT_EQ(Walk(0, 0), Texts({"1.500000"}));
}

// A damaged node ends walks and refuses inserts; nothing crashes or hangs.
TEST_F(IndexTest, DamagedNodesAreErrorsNotCrashes)
{
    struct Case {
        const char *what;
        int offset;   // inside the root leaf
        int value;
    };
    // Each row puts one 4-byte value into an otherwise sound leaf of five entries. The counts 0
    // and 201 lie just outside the range a node may hold.
    const Case cases[] = {
        {"count 0", kNodeCount, 0},
        {"count 201", kNodeCount, 201},
        {"self elsewhere", kNodeSelf, 15472 + 4},
        {"next past the end", kNodeNext, 0x7fffff00},
        {"entry past the end", kNodeEntry, 0x7fffff00},
        {"child in a leaf", kNodeChild + 4, 15472},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The two count rows share an offset and therefore a file name, so the earlier table must
        // be closed before its file is created anew.
        m_db.CloseDB();
        Create(std::string("bad") + std::to_string(c.offset) + ".tvx", true, IntKeyTable);
        for (int i = 1; i <= 5; ++i)
            ASSERT_TRUE(Add({std::to_string(i)}));
        Bytes b = FileBytes();
        const int leaf = I32At(b, kRootPos);
        m_db.CloseDB();
        // The bytes are patched while the table is closed, so the engine has no copy of the node
        // in memory that could hide or overwrite the damage.
        PutI32(b, static_cast<std::size_t>(leaf + c.offset), c.value);
        WriteBytes(m_path, b);

        // Opening still succeeds because the header is untouched. The damage must show when the
        // node is first read.
        ASSERT_TRUE(m_db.OpenDB(m_path.c_str(), kOpenShared));
        EXPECT_FALSE(m_db.GetFirst(0, nullptr, 0));
        EXPECT_FALSE(m_db.GetLast(0, nullptr, 0));
        int value = 0;
        EXPECT_FALSE(m_db.GetKeyFirst(0, &value));
        EXPECT_FALSE(Add({"9"}));
        EXPECT_STREQ(m_db.GetErrMsg(), "index file damaged!");
        EXPECT_EQ(ReadBytes(m_path).size(), b.size()) << "a refused insert writes nothing";
    }
}

// Two leaves whose links point at each other forever: walks stop.
TEST_F(IndexTest, LeafLinkCyclesEndTheWalk)
{
    Create("cycle.tvx", true, IntKeyTable);
    for (int i = 1; i <= 201; ++i)
        ASSERT_TRUE(Add({std::to_string(i)}));
    Bytes b = FileBytes();
    const int left = I32At(b, kFirstLeaf), right = I32At(b, kLastLeaf);
    m_db.CloseDB();
    // The right leaf's next link was -1. Pointing it at the left leaf sends a walk from key 201
    // back to key 1.
    PutI32(b, static_cast<std::size_t>(right + kNodeNext), left);
    WriteBytes(m_path, b);
    ASSERT_TRUE(m_db.OpenDB(m_path.c_str(), kOpenShared));
    int steps = 0;
    for (bool ok = m_db.GetFirst(0, nullptr, 0); ok && steps < 100000; ok = m_db.GetNext(0, nullptr, 0))
        ++steps;
    // The bound exists only so that a failing test ends. An undamaged walk takes 201 steps, and
    // reaching 100000 would mean the engine did not stop by itself.
    EXPECT_LT(steps, 100000);
    EXPECT_NE(RunTvxcheck(m_path).status, 0);
}

// Random damage anywhere past the header: every member still returns, without a crash, a
// hang or a sanitizer report.
TEST_F(IndexTest, RandomDamageNeverCrashes)
{
    Create("random.tvx", true, [](CKeld &db) {
        // Both keys allow duplicates and the 450 records use only 150 numbers and 40 words, so
        // each value has several records. The damage can then hit record chains as well as nodes.
        db.CreateField("n", FIELD_INT, 4);
        db.CreateField("t", FIELD_STRING, 6);
        db.CreateKey("n", KEY_DUPLICATE, 0, 0, 0, 0);
        db.CreateKey("t", KEY_DUPLICATE, 1, CASE_IGNORE, 0, 6);
    });
    for (int i = 0; i < 450; ++i)
        ASSERT_TRUE(Add({std::to_string(i % 150), "w" + std::to_string(i % 40)}));
    const Bytes good = FileBytes();
    m_db.CloseDB();
    std::mt19937 rng(99);
    for (int round = 0; round < 80; ++round) {
        Bytes b = good;
        const int hits = 1 + static_cast<int>(rng() % 8);
        for (int h = 0; h < hits; ++h) {
            // The range starts after the header, so OpenDB must still succeed, and leaves room for
            // a 4-byte write: the largest offset is the size minus 5.
            const std::size_t at = kHeaderSize + rng() % (b.size() - kHeaderSize - 4);
            // Half of the hits write a number from -50 to 49 past the file size. Most of these
            // look like real positions and lead the engine into wrong places, where arbitrary
            // bytes would often be rejected at once.
            if (rng() % 2)
                PutI32(b, at, static_cast<std::int32_t>(rng() % (b.size() + 100)) - 50);
            else
                b[at] = static_cast<unsigned char>(rng());
        }
        WriteBytes(m_path, b);
        CKeld db;
        ASSERT_TRUE(db.OpenDB(m_path.c_str(), kOpenShared));
        for (int k = 0; k < 2; ++k) {
            // The count carries on through all three loops while the limit rises by 2000, so each
            // loop has at least 2000 steps even if damage sends the ones before it round in
            // circles.
            int steps = 0;
            for (bool ok = db.GetFirst(k, nullptr, 0); ok && steps < 2000; ok = db.GetNext(k, nullptr, 0), ++steps)
                db.GetFieldStr(1);
            for (bool ok = db.GetLast(k, nullptr, 0); ok && steps < 4000; ok = db.GetPrev(k, nullptr, 0), ++steps)
                db.SavePosition(k);
            db.RestorePosition(k);
            // Large enough for either key: a 4-byte integer or the 6-byte string part.
            char value[8];
            for (bool ok = db.GetKeyFirst(k, value); ok && steps < 6000; ok = db.GetKeyNext(k, value), ++steps)
                db.GetFieldStr(0);
        }
        // The numbers 0, 70 and 140 and the word w7 all exist in the undamaged table, so these
        // inserts head for existing entries and chains. Their results are ignored, since both
        // success and refusal are acceptable.
        for (int i = 0; i < 3; ++i) {
            db.SetFieldStr(std::to_string(i * 70).c_str(), 0);
            db.SetFieldStr("w7", 1);
            db.Insert(nullptr, 0);
        }
        db.CloseDB();
    }
}

} // namespace
