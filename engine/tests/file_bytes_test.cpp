// The exact bytes the engine writes. A fixed, seeded sequence of inserts, updates, deletes
// and blob appends over every field type and several kinds of key (unique, duplicate,
// case-ignoring, partial string, multi-part) is run in both storage modes, the table is then
// compacted, and the hashes of both files are compared with the values this engine has
// always produced. Any change to how the engine lays out records, nodes, chains, free-list
// reuse or blobs shows up here, however fast or clever the new code is.

#include <cinttypes>

#include "keld_test_support.h"

using namespace keldtest;

namespace {

enum Field { kId, kUnique, kGroup, kShort, kFloat, kDouble, kBool, kName, kCode, kBlob };
constexpr int kOps = 2500;

std::uint64_t Fnv1a(const Bytes &bytes)
{
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

class Workload {
public:
    Workload(CKeld &db, unsigned seed) : db_(db), rng_(seed) {}

    void Run()
    {
        for (int op = 0; op < kOps; ++op) {
            const unsigned pick = Rand(10);
            if (pick < 6 || ids_.empty())
                Insert();
            else if (pick < 8)
                Update();
            else
                Delete();
        }
    }

private:
    unsigned Rand(unsigned n) { return static_cast<unsigned>(rng_() % n); }

    std::string Name()
    {
        static const char *common[] = {"alpha", "Alpha", "beta", "BETA", "gamma", "delta"};
        if (Rand(3) == 0)
            return common[Rand(6)];
        std::string s(1 + Rand(12), 'a');
        for (char &c : s)
            c = static_cast<char>((Rand(2) ? 'a' : 'A') + Rand(26));
        return s;
    }

    void SetFields()
    {
        const int unique = static_cast<int>(Rand(200000)) - 100000;
        const int group = static_cast<int>(Rand(9));
        const short sh = static_cast<short>(Rand(50));
        const float f = static_cast<float>(Rand(100000)) / 7.0f;
        const double d = static_cast<double>(Rand(1000000)) / 3.0 - 1000.0;
        const bool b = Rand(2) != 0;
        db_.SetField(const_cast<int *>(&unique), kUnique);
        db_.SetField(const_cast<int *>(&group), kGroup);
        db_.SetField(const_cast<short *>(&sh), kShort);
        db_.SetField(const_cast<float *>(&f), kFloat);
        db_.SetField(const_cast<double *>(&d), kDouble);
        db_.SetField(const_cast<bool *>(&b), kBool);
        db_.SetFieldStr(Name().c_str(), kName);
        db_.SetFieldStr(Name().c_str(), kCode);
        if (Rand(4) == 0) {
            const Bytes blob = PatternBytes(Rand(3) == 0 ? 1 + Rand(40000) : 1 + Rand(600), rng_());
            const int half = static_cast<int>(blob.size() / 2);
            db_.AppendChunk(const_cast<unsigned char *>(blob.data()), half, kBlob);
            db_.AppendChunk(const_cast<unsigned char *>(blob.data()) + half, static_cast<int>(blob.size()) - half,
                            kBlob);
        }
    }

    void Insert()
    {
        SetFields();
        if (db_.Insert(nullptr, 0)) {
            int id = 0;
            db_.GetLast(0, nullptr, 0);
            db_.GetField(&id, kId);
            ids_.push_back(id);
        }
    }

    bool Locate(std::size_t &at)
    {
        at = Rand(static_cast<unsigned>(ids_.size()));
        int id = ids_[at];
        return db_.GetEqual(0, &id, nullptr, 0);
    }

    void Update()
    {
        std::size_t at = 0;
        if (!Locate(at))
            return;
        SetFields();
        db_.Update(nullptr, 0);
    }

    void Delete()
    {
        std::size_t at = 0;
        if (Locate(at) && db_.Delete()) {
            ids_[at] = ids_.back();
            ids_.pop_back();
        }
    }

    CKeld &db_;
    std::mt19937 rng_;
    std::vector<int> ids_;
};

struct Expected {
    bool trimmed;
    std::uint64_t table;
    std::uint64_t compacted;
    friend void PrintTo(const Expected &e, std::ostream *os) { *os << (e.trimmed ? "trimmed" : "fixed"); }
};

class FileBytes : public TempDirTest, public ::testing::WithParamInterface<Expected> {
protected:
    void RunAndCheck(bool batched);
};

// Run plain and inside a write batch (whose writes reach the file at its end instead of
// one by one): the file must come out the same.
TEST_P(FileBytes, SeededWorkloadAndCompactionWriteTheSameBytesAsEver)
{
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "in a write batch" : "written through");
        RunAndCheck(batched);
    }
}

void FileBytes::RunAndCheck(bool batched)
{
    const Expected want = GetParam();
    const std::string path = Path(batched ? "batched.tvx" : "bytes.tvx");
    const std::string compacted = Path(batched ? "batched-compacted.tvx" : "compacted.tvx");
    {
        CKeld db;
        ASSERT_TRUE(db.CreateField("id", FIELD_AUTOINC, 0));
        ASSERT_TRUE(db.CreateField("unique", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateField("group", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateField("small", FIELD_SHORT, 0));
        ASSERT_TRUE(db.CreateField("f", FIELD_FLOAT, 0));
        ASSERT_TRUE(db.CreateField("d", FIELD_DOUBLE, 0));
        ASSERT_TRUE(db.CreateField("flag", FIELD_BOOL, 0));
        ASSERT_TRUE(db.CreateField("name", FIELD_STRING, 12));
        ASSERT_TRUE(db.CreateField("code", FIELD_STRING, 16));
        ASSERT_TRUE(db.CreateField("blob", FIELD_BINARY, 0));
        ASSERT_TRUE(db.CreateKey("unique", KEY_UNIQUE, kUnique, 0, 0, 0));
        ASSERT_TRUE(db.CreateKey("group", KEY_DUPLICATE, kGroup, 0, 0, 0));
        ASSERT_TRUE(db.CreateKey("name", KEY_DUPLICATE, kName, CASE_IGNORE, 0, 0));
        ASSERT_TRUE(db.CreateKey("codepart", KEY_DUPLICATE, kCode, CASE_SENSITIVE, 1, 4));
        ASSERT_TRUE(db.CreateKey("small", KEY_DUPLICATE, kShort, 0, 0, 0));
        ASSERT_TRUE(db.CreateKey("d", KEY_DUPLICATE, kDouble, 0, 0, 0));
        ASSERT_TRUE(db.CreateKey("f", KEY_DUPLICATE, kFloat, 0, 0, 0));
        ASSERT_TRUE(db.CreateKey("flag", KEY_DUPLICATE, kBool, 0, 0, 0));
        KEY_INFO multi{};
        std::strcpy(multi.name, "group_name");
        multi.partCount = 2;
        multi.keyType = KEY_DUPLICATE;
        multi.fieldNo[0] = kGroup;
        multi.fieldNo[1] = kName;
        multi.caseMode[0] = CASE_SENSITIVE;
        multi.caseMode[1] = CASE_IGNORE;
        multi.length[1] = 12;
        ASSERT_TRUE(db.CreateKey(multi));
        db.EnableTrimRecord(want.trimmed);
        ASSERT_TRUE(db.CreateDB(path.c_str(), "golden"));
        db.CloseDB();
        ASSERT_TRUE(db.OpenDB(path.c_str(), kOpenShared));
        if (batched) {
            CKeldWriteBatch batch(db);
            Workload(db, 20261217u).Run();
            batch.Finish();
        } else {
            Workload(db, 20261217u).Run();
        }
        EXPECT_GT(db.GetRecordNum(), 600);   // the workload really builds a table
        db.CloseDB();
    }
    ASSERT_TRUE(CompactDB(path.c_str(), compacted.c_str()));
    ExpectTvxcheckClean(path);
    ExpectTvxcheckClean(compacted);

    const std::uint64_t table = Fnv1a(ReadBytes(path));
    const std::uint64_t copy = Fnv1a(ReadBytes(compacted));
    EXPECT_EQ(table, want.table) << "table bytes changed: 0x" << std::hex << table;
    EXPECT_EQ(copy, want.compacted) << "compacted bytes changed: 0x" << std::hex << copy;
}

// The compacted file is laid out by CompactDB's bulk build (the records in key 0 order, then
// each key's chains and its tree built bottom-up with full nodes), the same from both modes.
INSTANTIATE_TEST_SUITE_P(BothStorageModes, FileBytes,
                         ::testing::Values(Expected{true, 0xcf101e12c369946dull, 0x6dec1248a3dbd275ull},
                                           Expected{false, 0x50517a9f6633540bull, 0x6dec1248a3dbd275ull}),
                         [](const auto &info) { return info.param.trimmed ? "Trimmed" : "Fixed"; });

} // namespace
