// A seeded model-based test: thousands of random Insert, Update and Delete calls over keys
// of several kinds and a blob field, compared every few hundred operations with an
// in-memory model of the table, walking every key in both directions, with tvxcheck.

#include <algorithm>
#include <map>
#include <random>

#include "mutations_support.h"

using namespace keldtest;

namespace {

// Fields and keys of the table.
enum Field { kId, kUnique, kGroup, kName, kBlob };   // key numbers: id 0, unique 1, group 2, name 3
// Both the declared length of the name field and the longest name RandomName builds, so names also
// fill the field completely.
constexpr int kNameSize = 10;
constexpr int kGroups = 8;   // few values: long duplicate chains

// What the table should hold for one record. The blob is kept as seed and size only, and BlobBytes
// rebuilds its bytes when they are compared.
struct Rec {
    int id = 0;
    int unique = 0;
    int group = 0;
    std::string name;
    std::uint32_t blobSeed = 0;   // 0: no blob
    int blobSize = 0;
    // Order inside duplicate chains: the time the record joined the group and name chains.
    long groupSeq = 0, nameSeq = 0;
};

// The same seed and size give the same bytes each time, which lets Compare check a blob the model
// never stored. Size 0 gives an empty string.
std::string BlobBytes(std::uint32_t seed, int size)
{
    std::mt19937 g(seed);
    std::string b(static_cast<std::size_t>(size), '\0');
    for (char &c : b)
        c = static_cast<char>(g());
    return b;
}

// Maps A to Z to lower case and leaves other bytes alone, so "Alpha" and "ALPHA" become equal, as
// the name key with CASE_IGNORE must treat them.
std::string Folded(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Runs each operation on db and on live side by side. An operation the engine refuses must leave
// live unchanged, since Compare takes live as the truth. The bool parameter is the trim setting.
class Model : public TempDirTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        path = Path("model.tvx");
        ASSERT_TRUE(db.CreateField("id", FIELD_AUTOINC, 0));   // makes key 0
        ASSERT_TRUE(db.CreateField("unique", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateField("group", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateField("name", FIELD_STRING, kNameSize));
        ASSERT_TRUE(db.CreateField("blob", FIELD_BINARY, 0));
        // The order of these calls fixes the key numbers 1, 2 and 3, which Navigate, DoUpdate and
        // ModelOrder use as literals.
        ASSERT_TRUE(db.CreateKey("unique", KEY_UNIQUE, kUnique, 0, 0, 0));
        ASSERT_TRUE(db.CreateKey("group", KEY_DUPLICATE, kGroup, 0, 0, 0));
        ASSERT_TRUE(db.CreateKey("name", KEY_DUPLICATE, kName, CASE_IGNORE, 0, 0));
        db.EnableTrimRecord(GetParam());
        ASSERT_TRUE(db.CreateDB(path.c_str(), "model"));
        db.CloseDB();
        ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared));   // shared, so tvxcheck can read it
    }

    // ---- random values ----
    int Rand(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    // Needs at least one live record, as Rand(0) would divide by zero. The reference points into
    // live and ends with the record's erasure.
    const Rec &RandomLive()
    {
        auto it = live.begin();
        std::advance(it, Rand(static_cast<int>(live.size())));
        return it->second;
    }
    // Half of the names come from a short list with several spellings of one word, which builds
    // chains that are equal only after folding. The others are 1 to 10 random letters of mixed
    // case.
    std::string RandomName()
    {
        static const char *common[] = {"alpha", "Alpha", "ALPHA", "beta", "Beta", "gamma", "delta", "DELTA", "eps"};
        if (Rand(2) != 0)
            return common[Rand(9)];
        std::string s(static_cast<std::size_t>(1 + Rand(kNameSize)), 'a');
        for (char &c : s)
            c = static_cast<char>((Rand(2) ? 'a' : 'A') + Rand(26));
        return s;
    }
    // A unique value: mostly new, sometimes one already taken (the change must be refused).
    int RandomUnique()
    {
        if (!live.empty() && Rand(10) == 0)
            return RandomLive().unique;
        // The range is -500000 to 499999, so the unique key has to order negative values too.
        return Rand(1000000) - 500000;
    }
    // exceptId lets an update keep its record's own value. An insert passes -1, which no record
    // has because ids start at 1.
    bool UniqueTaken(int u, int exceptId) const
    {
        for (const auto &[id, r] : live)
            if (r.unique == u && id != exceptId)
                return true;
        return false;
    }
    // Appends a fresh blob for the record being built; an empty one leaves the field
    // without blob (and takes an updated record's blob away).
    void RandomBlob(Rec &r)
    {
        r.blobSize = Rand(5) == 0 ? 0 : Rand(2500);
        // Setting the lowest bit keeps the seed of a real blob away from 0, the mark for no blob.
        r.blobSeed = r.blobSize ? static_cast<std::uint32_t>(rng() | 1u) : 0;
        const std::string b = BlobBytes(r.blobSeed, r.blobSize);
        ASSERT_TRUE(db.AppendChunk(const_cast<char *>(b.data()), r.blobSize, kBlob));
    }
    // The id is left out because the field is FIELD_AUTOINC, and the blob goes in separately
    // through RandomBlob.
    void SetFields(const Rec &r)
    {
        ASSERT_TRUE(db.SetFieldStr(std::to_string(r.unique).c_str(), kUnique));
        ASSERT_TRUE(db.SetFieldStr(std::to_string(r.group).c_str(), kGroup));
        ASSERT_TRUE(db.SetFieldStr(r.name.c_str(), kName));
    }

    // ---- operations ----
    void DoInsert()
    {
        Rec r;
        r.unique = RandomUnique();
        r.group = Rand(kGroups);
        r.name = RandomName();
        RandomBlob(r);
        SetFields(r);
        // The outcome is predicted from the model before the engine is asked, so a wrongly
        // accepted duplicate shows as well as a wrongly refused value.
        const bool refused = UniqueTaken(r.unique, -1);
        const bool ok = db.Insert(nullptr, 0);
        ASSERT_EQ(ok, !refused) << db.GetErrMsg();
        if (!ok) {
            EXPECT_STREQ(db.GetErrMsg(), "the key is unduplicated");
            return;
        }
        // The expected id is one above the highest live id, not the highest ever used: with 1, 2
        // and 5 live, deleting 5 makes the next id 3. Compare later checks that the engine agrees.
        r.id = live.empty() ? 1 : live.rbegin()->first + 1;
        r.groupSeq = r.nameSeq = ++seq;
        live[r.id] = r;
    }

    // Makes record id current through a random way; returns the current key.
    int Navigate(const Rec &r)
    {
        // Deletes and updates must work whichever key led to the record, so the route is drawn
        // from five.
        switch (Rand(5)) {
        case 0: {
            int id = r.id;
            EXPECT_TRUE(db.GetEqual(0, &id, nullptr, 0));
            return 0;
        }
        case 1: {
            int u = r.unique;
            EXPECT_TRUE(db.GetEqual("unique", &u, nullptr, 0));
            return 1;
        }
        case 2: {
            int g = r.group;
            // GetEqual lands on one record of the group, and the loop steps along the key until
            // the id fits.
            bool at = db.GetEqual(2, &g, nullptr, 0);
            while (at && std::atoi(db.GetFieldStr(kId)) != r.id)
                at = db.GetNext(2, nullptr, 0);
            EXPECT_TRUE(at) << "record " << r.id << " not in its group";
            return 2;
        }
        case 3: {
            std::string n = r.name;
            for (char &c : n)   // any letter case finds the chain
                c = Rand(2) ? c : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            bool at = db.GetEqual(3, n.data(), nullptr, 0);
            while (at && std::atoi(db.GetFieldStr(kId)) != r.id)
                at = db.GetNext(3, nullptr, 0);
            EXPECT_TRUE(at) << "record " << r.id << " not under its name";
            return 3;
        }
        default: {
            int id = r.id;
            EXPECT_TRUE(db.GetEqual(0, &id, nullptr, 0));
            const int pos = db.GetCurRec(0);
            // Moves to the first record of another key, so that SetCurRec has to bring the wanted
            // one back by its position alone.
            EXPECT_TRUE(db.GetFirst(2, nullptr, 0));
            db.SetCurRec(pos);
            // No key number equals -1, so DoUpdate expects the record at the end of both its
            // chains.
            return -1;   // made current by position
        }
        }
    }

    void DoDelete()
    {
        if (live.empty())
            return;
        // A copy, because r.id is still needed while the entry is being erased from live.
        const Rec r = RandomLive();
        Navigate(r);
        // Confirms the current record first, since Delete acts on whichever record is current.
        ASSERT_EQ(std::atoi(db.GetFieldStr(kId)), r.id);
        ASSERT_TRUE(db.Delete()) << db.GetErrMsg();
        live.erase(r.id);
    }

    void DoUpdate()
    {
        if (live.empty())
            return;
        Rec r = RandomLive();
        // The values before the change decide below whether the record keeps its place in a chain.
        const Rec old = r;
        const int curKey = Navigate(r);
        ASSERT_EQ(std::atoi(db.GetFieldStr(kId)), r.id);
        // Each value is changed by its own draw, so some updates change nothing and still move the
        // record within chains.
        if (Rand(3) == 0)
            r.unique = RandomUnique();
        if (Rand(3) == 0)
            r.group = Rand(kGroups);
        if (Rand(2) == 0)
            r.name = RandomName();
        // When no blob is appended, r keeps its seed and size, so the update is expected to
        // preserve the stored blob.
        if (Rand(3) == 0)
            RandomBlob(r);
        SetFields(r);
        const bool refused = UniqueTaken(r.unique, r.id);
        const bool ok = db.Update(nullptr, 0);
        ASSERT_EQ(ok, !refused) << db.GetErrMsg();
        if (!ok) {
            EXPECT_STREQ(db.GetErrMsg(), "the key is unduplicated");
            // The edited copy is dropped here, so the model goes on expecting the old values and
            // the old blob.
            return;
        }
        // In the current key an unchanged value keeps its place in the chain; in every
        // other key the record joins the end of its chain.
        r.groupSeq = curKey == 2 && r.group == old.group ? old.groupSeq : ++seq;
        // Names are compared folded: changing "beta" to "Beta" through key 3 keeps the place,
        // while the same change through key 0 moves the record to the chain's end.
        r.nameSeq = curKey == 3 && Folded(r.name) == Folded(old.name) ? old.nameSeq : ++seq;
        live[r.id] = r;
    }

    // ---- comparison ----
    std::vector<int> ModelOrder(int keyNo) const
    {
        std::vector<const Rec *> recs;
        for (const auto &[id, r] : live)
            recs.push_back(&r);
        auto less = [keyNo](const Rec *a, const Rec *b) {
            switch (keyNo) {
            case 1: return a->unique < b->unique;
            // Equal groups are ordered by groupSeq, so of two records in group 3 with numbers 7
            // and 12, the one with 7 comes first.
            case 2: return std::tie(a->group, a->groupSeq) < std::tie(b->group, b->groupSeq);
            case 3: {
                const std::string fa = Folded(a->name), fb = Folded(b->name);
                return fa != fb ? fa < fb : a->nameSeq < b->nameSeq;
            }
            default: return a->id < b->id;
            }
        };
        std::stable_sort(recs.begin(), recs.end(), less);
        std::vector<int> ids;
        for (const Rec *r : recs)
            ids.push_back(r->id);
        return ids;
    }

    // Walks each key both ways against ModelOrder, then reads the values and blobs along key 0,
    // and last runs tvxcheck on the file.
    void Compare(int step)
    {
        ASSERT_EQ(db.GetRecordNum(), static_cast<int>(live.size())) << "step " << step;
        for (int k = 0; k < 4; ++k) {
            std::vector<int> forward, backward;
            for (bool more = db.GetFirst(k, nullptr, 0); more; more = db.GetNext(k, nullptr, 0))
                forward.push_back(std::atoi(db.GetFieldStr(kId)));
            for (bool more = db.GetLast(k, nullptr, 0); more; more = db.GetPrev(k, nullptr, 0))
                backward.push_back(std::atoi(db.GetFieldStr(kId)));
            // The backward walk is turned round so that both directions are held against the same
            // list.
            std::reverse(backward.begin(), backward.end());
            const std::vector<int> want = ModelOrder(k);
            ASSERT_EQ(forward, want) << "key " << k << ", step " << step;
            ASSERT_EQ(backward, want) << "key " << k << " backward, step " << step;
        }
        // Every record's values and blob.
        for (bool more = db.GetFirst(0, nullptr, 0); more; more = db.GetNext(0, nullptr, 0)) {
            // at would throw for an unknown id, but the walk of key 0 above has already shown that
            // the ids agree.
            const Rec &r = live.at(std::atoi(db.GetFieldStr(kId)));
            ASSERT_EQ(std::atoi(db.GetFieldStr(kUnique)), r.unique) << r.id;
            ASSERT_EQ(std::atoi(db.GetFieldStr(kGroup)), r.group) << r.id;
            // Compared without folding: the key ignores letter case, but the field must return the
            // spelling that was stored.
            ASSERT_EQ(std::string(db.GetFieldStr(kName)), r.name) << r.id;
            ASSERT_EQ(db.GetChunkSize(kBlob), r.blobSize) << r.id;
            if (r.blobSize) {
                std::string b(static_cast<std::size_t>(r.blobSize), '\0');
                ASSERT_TRUE(db.GotoChunkPos(kBlob));
                ASSERT_TRUE(db.GetChunk(b.data(), r.blobSize, kBlob));
                // Comparing inside ASSERT_TRUE keeps a mismatch from printing up to 2499 binary
                // bytes twice.
                ASSERT_TRUE(b == BlobBytes(r.blobSeed, r.blobSize)) << "blob of " << r.id << ", step " << step;
            }
        }
        // The table stays open, so changes are flushed before the tool reads the file.
        db.Flush();
        const ToolResult check = RunTvxcheck(path);
        ASSERT_EQ(check.status, 0) << "step " << step << ":\n" << check.output;
    }

    CKeld db;
    std::string path;
    std::mt19937 rng;
    // Ordered by id, so the last entry gives DoInsert the highest id.
    std::map<int, Rec> live;
    // Only ever grows, so a larger number means a later arrival in a chain.
    long seq = 0;
};

TEST_P(Model, RandomChangesAgreeWithTheModel)
{
    constexpr int kOps = 20000, kCheckEvery = 500;
    constexpr std::size_t kTableSize = 120;
    const unsigned seed = GetParam() ? 20261217u : 17122026u;
    rng.seed(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int step = 1; step <= kOps; ++step) {
        // Growth to some hundreds of records, then a balance of all three.
        const int roll = Rand(100);
        // Out of 100 rolls, inserts get 45 below 120 records and 25 from there on. Deletes keep 25
        // and updates get the rest, 30 or 50, so the size settles near 120.
        const int insertShare = live.size() < kTableSize ? 45 : 25;
        if (roll < insertShare)
            DoInsert();
        else if (roll < insertShare + 25)
            DoDelete();
        else
            DoUpdate();
        // A failed ASSERT inside a helper leaves only that helper, so the loop has to stop here
        // itself and name the step.
        if (HasFatalFailure() || HasFailure())
            FAIL() << "step " << step;
        if (step % kCheckEvery == 0) {
            Compare(step);
            if (HasFatalFailure())
                return;
        }
    }
    // Finally, everything removed: every key is empty and the file stays sound.
    while (!live.empty())
        DoDelete();
    // With live empty, GetFirst and GetLast must fail on all four keys. The step number kOps + 1
    // marks this last check in a message.
    Compare(kOps + 1);
}

// The whole run is done once per trim setting, each with its own seed, and the suffix shows which
// one failed.
INSTANTIATE_TEST_SUITE_P(Modes, Model, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Trimmed" : "Fixed"; });

} // namespace
