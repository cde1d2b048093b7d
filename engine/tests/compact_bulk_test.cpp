// CompactDB's bulk build gives the table that copying the source record by record through
// Insert gives: the same result, the same records with the same values and blobs, the same
// keys in the same order (duplicates in the same order), no free space, a file the checker
// finds sound and no larger. Random tables of both storage modes (deletions, updates,
// duplicates, string and multi-field keys, every key family, blobs of many sizes, autoinc
// fields), trees several levels deep, sources whose records begin with the chain tag, and
// damaged sources, which the bulk build hands back to the record-by-record copy.

#include <algorithm>
#include <array>
#include <unistd.h>
#include <sys/wait.h>
#include <csignal>
#include <filesystem>

#include "../src/compact_internal.h"
#include "keld_test_support.h"
#include "table_walks.h"

using namespace keldtest;

namespace {

constexpr int kPiece = 81920;

class CompactBuild : public TempDirTest {
protected:
    // Compacts src both ways and expects the same result and the same table; the bulk
    // build's file is sound, holds no free space and is no larger.
    void ExpectSameCopy(const std::string &src, bool expectResult = true)
    {
        const std::string viaInserts = Path("inserts.tvx"), bulk = Path("bulk.tvx");
        const Bytes before = ReadBytes(src);
        const bool a = keld::compact::CopyRecordByRecord(src.c_str(), viaInserts.c_str());
        ASSERT_TRUE(ReadBytes(src) == before);
        const bool b = CompactDB(src.c_str(), bulk.c_str());
        ASSERT_TRUE(ReadBytes(src) == before);
        EXPECT_EQ(a, b);
        if (expectResult) {
            EXPECT_TRUE(b);
        }
        const std::vector<std::string> x = Walks(viaInserts), y = Walks(bulk);
        ASSERT_EQ(x.size(), y.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_TRUE(x[i] == y[i]) << "walk " << i << " differs";
        const Bytes out = ReadBytes(bulk);
        ASSERT_GE(out.size(), static_cast<std::size_t>(kHeaderSize));
        EXPECT_LE(out.size(), ReadBytes(viaInserts).size());
        for (std::size_t head : {15372u, 15376u, 15452u})
            EXPECT_EQ(I32At(out, head), -1) << "free list at " << head;
        ExpectTvxcheckClean(bulk);
    }
    void ExpectSameCopyOfRandomTable(unsigned seed, int records);
};

// ---- random tables ---------------------------------------------------------------------------

struct Table {
    std::vector<int> types;   // field types in field order
    std::vector<int> sizes;
};

class RandomTable {
public:
    explicit RandomTable(unsigned seed) : m_rng(seed) {}

    // Creates a table of random fields and keys at path and fills it.
    void Make(const std::string &path, bool trimmed, int records)
    {
        CKeld db;
        DefineSchema(db);
        db.EnableTrimRecord(trimmed);
        ASSERT_TRUE(db.CreateDB(path.c_str(), "random")) << db.GetErrMsg();
        for (int i = 0; i < records; ++i) {
            Fill(db, i);
            db.Insert(nullptr, 0);   // a unique key may refuse it
        }
        // Remove about a third, change about a tenth of the rest, add a few more.
        std::vector<int> positions;
        for (bool more = db.GetFirst(0, nullptr, 0); more; more = db.GetNext(0, nullptr, 0))
            positions.push_back(db.GetCurRec(0));
        for (int pos : positions) {
            const unsigned r = m_rng() % 30;
            if (r >= 13)
                continue;
            db.SetCurRec(pos);
            if (r < 10) {
                db.Delete();
            } else {
                Change(db);
                db.Update(nullptr, 0);
            }
        }
        for (int i = 0; i < records / 10; ++i) {
            Fill(db, records + i);
            db.Insert(nullptr, 0);
        }
        ASSERT_GT(db.GetRecordNum(), 0);
    }

private:
    unsigned Pick(unsigned n) { return static_cast<unsigned>(m_rng() % n); }

    void DefineSchema(CKeld &db)
    {
        const int fields = 3 + static_cast<int>(Pick(6));
        const int autoincAt = Pick(3) == 0 ? -1 : static_cast<int>(Pick(static_cast<unsigned>(fields)));
        bool keyBeforeAutoinc = Pick(4) == 0;
        for (int f = 0; f < fields; ++f) {
            int type;
            if (f == autoincAt)
                type = FIELD_AUTOINC;
            else
                type = std::array<int, 9>{FIELD_INT, FIELD_SHORT, FIELD_BOOL, FIELD_FLOAT, FIELD_DOUBLE,
                                          FIELD_STRING, FIELD_STRING, FIELD_BINARY, FIELD_INT}[Pick(9)];
            const int size = type == FIELD_STRING ? 1 + static_cast<int>(Pick(40)) : 0;
            if (type == FIELD_AUTOINC && keyBeforeAutoinc && f > 0) {
                AddKey(db, m_table, 1);   // a key made before the autoinc field's own key
                keyBeforeAutoinc = false;
            }
            ASSERT_TRUE(db.CreateField(("f" + std::to_string(f)).c_str(), type, size));
            m_table.types.push_back(type);
            m_table.sizes.push_back(size);
        }
        if (std::count(m_table.types.begin(), m_table.types.end(), FIELD_BINARY) == fields) {
            ASSERT_TRUE(db.CreateField("n", FIELD_INT, 0));
            m_table.types.push_back(FIELD_INT);
            m_table.sizes.push_back(0);
        }
        const int keys = 1 + static_cast<int>(Pick(4));
        for (int k = 0; k < keys; ++k)
            AddKey(db, m_table, k + 2);
        if (db.GetKeyNum() == 0) {
            const auto f = std::find_if(m_table.types.begin(), m_table.types.end(), [](int t) { return t != FIELD_BINARY; });
            ASSERT_TRUE(db.CreateKey("k0", KEY_DUPLICATE, static_cast<int>(f - m_table.types.begin()), CASE_SENSITIVE, 0,
                                     m_table.sizes[static_cast<std::size_t>(f - m_table.types.begin())]));
        }
    }

    // A key on one or more random fields (binary fields have no key value).
    void AddKey(CKeld &db, const Table &t, int n)
    {
        std::vector<int> usable;
        for (int f = 0; f < static_cast<int>(t.types.size()); ++f)
            if (t.types[f] != FIELD_BINARY)
                usable.push_back(f);
        if (usable.empty())
            return;
        const int type = Pick(3) == 0 ? KEY_UNIQUE : KEY_DUPLICATE;
        const int caseMode = Pick(2) == 0 ? CASE_SENSITIVE : CASE_IGNORE;
        const std::string name = "k" + std::to_string(n);
        if (Pick(3) != 0 || usable.size() < 2) {
            const int f = usable[Pick(static_cast<unsigned>(usable.size()))];
            int start = 0, length = 0;
            if (t.types[f] == FIELD_STRING) {
                start = static_cast<int>(Pick(static_cast<unsigned>(t.sizes[f])));
                length = std::max(1, static_cast<int>(Pick(static_cast<unsigned>(t.sizes[f] - start + 1))));
            }
            db.CreateKey(name.c_str(), type, f, caseMode, start, length);
            return;
        }
        KEY_INFO info{};
        std::snprintf(info.name, sizeof info.name, "%s", name.c_str());
        info.keyType = static_cast<short>(type);
        info.partCount = static_cast<short>(2 + Pick(2));
        for (int p = 0; p < info.partCount; ++p) {
            const int f = usable[Pick(static_cast<unsigned>(usable.size()))];
            info.fieldNo[p] = static_cast<short>(f);
            info.caseMode[p] = static_cast<short>(Pick(2) == 0 ? CASE_SENSITIVE : CASE_IGNORE);
            info.start[p] = 0;
            info.length[p] = static_cast<short>(t.types[f] == FIELD_STRING ? std::min(t.sizes[f], 12) : 0);
        }
        db.CreateKey(info);
    }

    std::string Text(int size)
    {
        const int n = Pick(5) == 0 ? size : static_cast<int>(Pick(static_cast<unsigned>(std::min(size, 6) + 1)));
        std::string s;
        for (int i = 0; i < n; ++i)
            s.push_back("aAbBcC xyz"[Pick(10)]);
        return s;
    }

    int BlobSize()
    {
        switch (Pick(60)) {
        case 0: return kPiece;
        case 1: return kPiece + 1;
        case 2: return 2 * kPiece - 1;
        case 3: return 200000;
        default: return static_cast<int>(Pick(3000));
        }
    }

    // Random values, from small ranges so that keys repeat.
    void Fill(CKeld &db, int i)
    {
        for (int f = 0; f < static_cast<int>(m_table.types.size()); ++f) {
            switch (m_table.types[f]) {
            case FIELD_INT: {
                std::int32_t v = Pick(4) == 0 ? static_cast<std::int32_t>(m_rng()) : static_cast<std::int32_t>(Pick(50)) - 25;
                db.SetField(&v, f);
                break;
            }
            case FIELD_SHORT: {
                auto v = static_cast<std::int16_t>(static_cast<int>(Pick(200)) - 100);
                db.SetField(&v, f);
                break;
            }
            case FIELD_BOOL: {
                unsigned char v = static_cast<unsigned char>(Pick(2));
                db.SetField(&v, f);
                break;
            }
            case FIELD_FLOAT: {
                float v = static_cast<float>(Pick(40)) / 7.0f - 2.0f;
                db.SetField(&v, f);
                break;
            }
            case FIELD_DOUBLE: {
                double v = Pick(3) == 0 ? static_cast<double>(m_rng()) / 3.0 : static_cast<double>(Pick(30)) / 9.0;
                db.SetField(&v, f);
                break;
            }
            case FIELD_STRING:
                db.SetFieldStr(Text(m_table.sizes[f]).c_str(), f);
                break;
            case FIELD_BINARY: {
                const int size = Pick(3) == 0 ? 0 : BlobSize();
                if (size > 0) {
                    Bytes blob = PatternBytes(static_cast<std::size_t>(size), static_cast<unsigned>(i * 31 + f));
                    db.AppendChunk(blob.data(), size, f);
                }
                break;
            }
            default:
                break;
            }
        }
    }

    // Shorter texts and other numbers over the current record (in the fixed-length mode
    // the bytes after a shortened text's NUL stay in the record).
    void Change(CKeld &db)
    {
        for (int f = 0; f < static_cast<int>(m_table.types.size()); ++f) {
            if (m_table.types[f] == FIELD_STRING && Pick(2) == 0)
                db.SetFieldStr(Text(2).c_str(), f);
            if (m_table.types[f] == FIELD_INT && Pick(2) == 0) {
                std::int32_t v = static_cast<std::int32_t>(Pick(50));
                db.SetField(&v, f);
            }
        }
    }

    std::mt19937 m_rng;
    Table m_table;
};

// A random table of the seed (trimmed for even seeds) compacted both ways.
void CompactBuild::ExpectSameCopyOfRandomTable(unsigned seed, int records)
{
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string src = Path("src" + std::to_string(seed) + ".tvx");
    RandomTable(seed).Make(src, seed % 2 == 0, records);
    if (HasFatalFailure())
        return;
    ExpectSameCopy(src, false);
}

TEST_F(CompactBuild, RandomTablesOfBothStorageModes)
{
    for (unsigned seed = 1; seed <= 14; ++seed) {
        ExpectSameCopyOfRandomTable(seed, 80 + static_cast<int>(seed % 4) * 80);
        if (HasFatalFailure())
            return;
    }
}

// Enough records for three levels (more than one internal node above the leaves), on an
// ascending, a descending and a duplicate key.
TEST_F(CompactBuild, DeepTrees)
{
    const std::string src = Path("src.tvx");
    {
        CKeld db;
        ASSERT_TRUE(db.CreateField("id", FIELD_AUTOINC, 0));
        ASSERT_TRUE(db.CreateField("down", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateField("few", FIELD_SHORT, 0));
        ASSERT_TRUE(db.CreateKey("down", KEY_UNIQUE, 1, CASE_SENSITIVE, 0, 0));
        ASSERT_TRUE(db.CreateKey("few", KEY_DUPLICATE, 2, CASE_SENSITIVE, 0, 0));
        ASSERT_TRUE(db.CreateDB(src.c_str(), "deep"));
        for (int i = 0; i < 45000; ++i) {
            std::int32_t down = -i;
            auto few = static_cast<std::int16_t>((i * 7919) % 300);
            db.SetField(&down, 1);
            db.SetField(&few, 2);
            ASSERT_TRUE(db.Insert(nullptr, 0));
        }
    }
    ExpectSameCopy(src);
}

// The same tables with the key values sorted in many small runs on disk and merged: chains
// and equal values that span runs come out in copy order.
TEST_F(CompactBuild, ValuesSortedInRunsOnDisk)
{
    struct Budget {
        std::int64_t saved = keld::compact::SortBudget();
        ~Budget() { keld::compact::SortBudget() = saved; }
    } budget;
    keld::compact::SortBudget() = 1;   // the smallest runs the build makes
    for (unsigned seed : {21u, 22u, 23u}) {
        ExpectSameCopyOfRandomTable(seed, 4000);
        if (HasFatalFailure())
            return;
    }
}

// Records whose trimmed bytes begin with the chain tag get a chain of their own in a key
// with duplicates, so that no plain entry can be taken for a chain.
TEST_F(CompactBuild, RecordsThatBeginWithTheChainTag)
{
    // Trimmed: total length "fD", then the int "UPKE", then the short whose low byte is "Y".
    const std::int32_t total = 'f' | ('D' << 8);
    std::int32_t tagInt;
    std::memcpy(&tagInt, "UPKE", 4);
    const std::int16_t tagShort = 'Y' | (1 << 8);
    const int strings = 18;
    const std::string src = Path("src.tvx");
    {
        CKeld db;
        ASSERT_TRUE(db.CreateField("a", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateField("b", FIELD_SHORT, 0));
        for (int i = 0; i < strings; ++i)
            ASSERT_TRUE(db.CreateField(("s" + std::to_string(i)).c_str(), FIELD_STRING, 1000));
        ASSERT_TRUE(db.CreateKey("a", KEY_DUPLICATE, 0, CASE_SENSITIVE, 0, 0));
        ASSERT_TRUE(db.CreateKey("b", KEY_DUPLICATE, 1, CASE_SENSITIVE, 0, 0));
        ASSERT_TRUE(db.CreateDB(src.c_str(), ""));
        // 2 + 4 + 2 + 18 x 2 bytes of lengths, the rest in the texts.
        const int textBytes = total - 2 - 4 - 2 - 2 * strings;
        for (int r = 0; r < 6; ++r) {
            std::int32_t a = r < 4 ? tagInt : 0x7fffffff - r;   // the tagged records first in key 0 order
            std::int16_t b = r % 2 == 0 ? tagShort : 7;
            db.SetField(&a, 0);
            db.SetField(&b, 1);
            int left = r < 4 ? textBytes : 100;
            for (int i = 0; i < strings; ++i) {
                const int n = std::min(left, 999);
                left -= n;
                db.SetFieldStr(std::string(static_cast<std::size_t>(n), static_cast<char>('a' + i)).c_str(), i + 2);
            }
            ASSERT_TRUE(db.Insert(nullptr, 0)) << db.GetErrMsg();
        }
    }
    ExpectSameCopy(src);
    const Bytes out = ReadBytes(Path("bulk.tvx"));
    ASSERT_GT(out.size(), static_cast<std::size_t>(kHeaderSize + 7));
    EXPECT_EQ(std::string(out.begin() + kHeaderSize, out.begin() + kHeaderSize + 7), "fDUPKEY");
}

// Damaged sources: bytes of records, of tree nodes and anywhere in the file overwritten.
// Whatever each does to the copy, both ways give the same result and the same file.
// A table without binary fields (its records are read from a window of the file) whose key
// 0 order is not the order of the records in the file: an int key with duplicates, records
// moved by updates, gaps left by deletions.
void MakeShuffledTable(const std::string &path, bool trimmed, int records)
{
    CKeld db;
    ASSERT_TRUE(db.CreateField("r", FIELD_INT, 0));
    ASSERT_TRUE(db.CreateField("s", FIELD_STRING, 30));
    ASSERT_TRUE(db.CreateField("d", FIELD_DOUBLE, 0));
    ASSERT_TRUE(db.CreateKey("r", KEY_DUPLICATE, 0, CASE_SENSITIVE, 0, 0));
    ASSERT_TRUE(db.CreateKey("s", KEY_UNIQUE, 1, CASE_IGNORE, 0, 30));
    db.EnableTrimRecord(trimmed);
    ASSERT_TRUE(db.CreateDB(path.c_str(), "shuffled"));
    std::mt19937 rng(11);
    for (int i = 0; i < records; ++i) {
        std::int32_t r = static_cast<std::int32_t>(rng() % 500);
        double d = i / 7.0;
        const std::string text = std::string(1 + rng() % 20, static_cast<char>('A' + rng() % 26)) + std::to_string(i);
        db.SetField(&r, 0);
        db.SetFieldStr(text.c_str(), 1);
        db.SetField(&d, 2);
        ASSERT_TRUE(db.Insert(nullptr, 0)) << db.GetErrMsg();
    }
    for (int i = 0; i < records / 3; ++i) {
        std::int32_t r = static_cast<std::int32_t>(rng() % 500);
        if (!db.GetEqual(0, &r, nullptr, 0))
            continue;
        if (i % 2 == 0) {
            ASSERT_TRUE(db.Delete());
        } else {
            const std::string longer = std::string(db.GetFieldStr(1)) + "-moved";
            db.SetFieldStr(longer.substr(0, 30).c_str(), 1);
            db.Update(nullptr, 0);
        }
    }
}

TEST_F(CompactBuild, RecordsOutOfFileOrder)
{
    for (bool trimmed : {true, false}) {
        SCOPED_TRACE(trimmed ? "trimmed" : "fixed");
        const std::string src = Path(trimmed ? "trimmed.tvx" : "fixed.tvx");
        MakeShuffledTable(src, trimmed, 6000);
        if (HasFatalFailure())
            return;
        ExpectSameCopy(src);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(CompactBuild, DamagedSources)
{
    for (int table = 0; table < 2; ++table) {
        SCOPED_TRACE("table " + std::to_string(table));
        const std::string clean = Path("clean.tvx");
        if (table == 0)
            RandomTable(3).Make(clean, false, 70);
        else
            MakeShuffledTable(clean, true, 150);
        if (HasFatalFailure())
            return;
        std::vector<int> targets;   // records, and the roots and first leaves of the keys
        {
            CKeld db(clean.c_str(), kOpenShared);
            ASSERT_TRUE(db.IsDBOpen());
            for (bool more = db.GetFirst(0, nullptr, 0); more; more = db.GetNext(0, nullptr, 0))
                targets.push_back(db.GetCurRec(0));
        }
        const Bytes original = ReadBytes(clean);
        for (int k = 0; k < I16At(original, 15250); ++k) {
            targets.push_back(I32At(original, 15252 + 4 * static_cast<std::size_t>(k)));
            targets.push_back(I32At(original, 15292 + 4 * static_cast<std::size_t>(k)));
        }
        std::mt19937 rng(5);
        for (int round = 0; round < 24; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            Bytes b = original;
            for (int i = 0; i < 1 + round % 3; ++i) {
                const std::size_t at = round % 4 == 3 ? kHeaderSize + rng() % (b.size() - kHeaderSize)
                                                      : static_cast<std::size_t>(targets[rng() % targets.size()]) + rng() % 48;
                if (at < b.size())
                    b[at] = static_cast<unsigned char>(rng());
            }
            const std::string src = Path("damaged.tvx");
            WriteBytes(src, b);
            ExpectSameCopy(src, false);
            if (HasFatalFailure())
                return;
        }
    }
}

// A unique key that the damaged source holds twice: the copy leaves the second record
// out, and says so, as the record-by-record copy does.
TEST_F(CompactBuild, RecordTheTargetRefuses)
{
    const std::string src = Path("src.tvx");
    int pos = 0;
    {
        CKeld db;
        ASSERT_TRUE(db.CreateField("id", FIELD_AUTOINC, 0));
        ASSERT_TRUE(db.CreateField("name", FIELD_STRING, 8));
        ASSERT_TRUE(db.CreateKey("name", KEY_UNIQUE, 1, CASE_SENSITIVE, 0, 8));
        db.EnableTrimRecord(false);
        ASSERT_TRUE(db.CreateDB(src.c_str(), ""));
        for (const char *name : {"aa", "bb", "cc"}) {
            db.SetFieldStr(name, 1);
            ASSERT_TRUE(db.Insert(nullptr, 0));
        }
        std::int32_t id = 3;
        ASSERT_TRUE(db.GetEqual(0, &id, nullptr, 0));
        pos = db.GetCurRec(0);
    }
    Bytes b = ReadBytes(src);
    b.at(static_cast<std::size_t>(pos) + 4) = 'b';   // "cc" becomes "bc"
    b.at(static_cast<std::size_t>(pos) + 5) = 'b';   // and then "bb", as record 2
    WriteBytes(src, b);
    ExpectSameCopy(src, false);
    CKeld t(Path("bulk.tvx").c_str(), kOpenShared);
    EXPECT_EQ(t.GetRecordNum(), 2);
}

// Runs in the temporary file leave nothing behind: not after a compaction, and not when the
// process dies during one (the target then does not open as a table, or holds every record).
TEST_F(CompactBuild, TemporaryRunsLeaveNothingBehind)
{
    const std::string src = Path("src.tvx");
    MakeShuffledTable(src, true, 30000);
    if (HasFatalFailure())
        return;
    const Bytes before = ReadBytes(src);
    int records = 0;
    {
        CKeld db(src.c_str(), kOpenShared);
        records = db.GetRecordNum();
    }
    // Files other than the tables and their journals.
    auto others = [&] {
        std::vector<std::string> found;
        for (const auto &e : std::filesystem::directory_iterator(m_dir)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("src.tvx", 0) != 0 && name.rfind("bulk.tvx", 0) != 0)
                found.push_back(name);
        }
        return found;
    };
    const std::string target = Path("bulk.tvx");
    int refused = 0;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::filesystem::remove(target);
        const pid_t pid = fork();
        if (pid == 0) {
            keld::compact::SortBudget() = 1;
            _exit(CompactDB(src.c_str(), target.c_str()) ? 0 : 1);
        }
        if (round < 4)
            usleep(static_cast<useconds_t>(5000 + round * 20000));
        if (round < 4)
            kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        if (round == 4) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        EXPECT_TRUE(ReadBytes(src) == before);
        CKeld t;
        if (t.OpenDB(target.c_str(), kOpenShared)) {
            EXPECT_EQ(t.GetRecordNum(), records);
            t.CloseDB();
            ExpectTvxcheckClean(target);
        } else {
            ++refused;
        }
        EXPECT_EQ(others(), std::vector<std::string>{});
    }
    EXPECT_GT(refused, 0);   // some kill came in the middle
}

} // namespace
