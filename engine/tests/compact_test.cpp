// CompactDB: the copy holds the live records with the same values and blobs, fresh trees
// and no free space; autoinc fields are numbered afresh; the source is never changed.

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

#include "../src/compact_internal.h"
#include "mutations_support.h"

using namespace keldtest;

namespace {

constexpr int kDeletedHead = 15372;
constexpr int kFreeDupHead = 15376;
constexpr int kStorageMode = 15380;
constexpr int kFreeChunkHead = 15452;
constexpr int kRecordCount = 36;

// Fields: 0 id (autoinc, key 0), 1 name (string, duplicates key 1), 2 f float, 3 d double,
// 4 s short, 5 b bool, 6 data binary.
class Compaction : public TempDirTest {
protected:
    void Create(CKeld &db, const std::string &path, bool trimmed = true)
    {
        ASSERT_TRUE(db.CreateField("id", FIELD_AUTOINC, 0));
        ASSERT_TRUE(db.CreateField("name", FIELD_STRING, 16));
        ASSERT_TRUE(db.CreateField("f", FIELD_FLOAT, 0));
        ASSERT_TRUE(db.CreateField("d", FIELD_DOUBLE, 0));
        ASSERT_TRUE(db.CreateField("s", FIELD_SHORT, 0));
        ASSERT_TRUE(db.CreateField("b", FIELD_BOOL, 0));
        ASSERT_TRUE(db.CreateField("data", FIELD_BINARY, 0));
        ASSERT_TRUE(db.CreateKey("name", KEY_DUPLICATE, 1, CASE_IGNORE, 0, 0));
        db.EnableTrimRecord(trimmed);
        ASSERT_TRUE(db.CreateDB(path.c_str(), "compaction source"));
    }
    static std::string BlobOf(int i, int size)
    {
        std::string b(static_cast<std::size_t>(size), '\0');
        std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + 1u;
        for (char &c : b) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24);
        }
        return b;
    }
    // Adds record i: values that text forms would not keep, and a blob of blobSize bytes.
    static void Add(CKeld &db, int i, int blobSize)
    {
        float f = 1.0f / static_cast<float>(i) + 1e-7f;
        double d = 1.0 / (3.0 * i) + 1e-15;
        ASSERT_TRUE(db.SetFieldStr(("n" + std::to_string(i % 97)).c_str(), 1));
        ASSERT_TRUE(db.SetField(&f, 2));
        ASSERT_TRUE(db.SetField(&d, 3));
        ASSERT_TRUE(db.SetFieldStr(std::to_string(i % 30000 - 15000).c_str(), 4));
        ASSERT_TRUE(db.SetFieldStr(std::to_string(i % 2).c_str(), 5));
        if (blobSize > 0) {
            const std::string blob = BlobOf(i, blobSize);
            ASSERT_TRUE(db.AppendChunk(const_cast<char *>(blob.data()), blobSize, 6));
        }
        ASSERT_TRUE(db.Insert(nullptr, 0)) << db.GetErrMsg();
    }
    static std::string Blob(CKeld &db)
    {
        const int n = db.GetChunkSize(6);
        if (n <= 0 || !db.GotoChunkPos(6))
            return "";
        std::string b(static_cast<std::size_t>(n), '\0');
        EXPECT_TRUE(db.GetChunk(b.data(), n, 6));
        return b;
    }
    // Field by field, the current records of a and b hold the same values and blob.
    static void ExpectSameRecord(CKeld &a, CKeld &b)
    {
        for (int i : {1, 4, 5})
            ASSERT_STREQ(a.GetFieldStr(i), b.GetFieldStr(i)) << "field " << i;
        float fa = 0, fb = 0;
        double da = 0, dbl = 0;
        ASSERT_TRUE(a.GetField(&fa, 2) && b.GetField(&fb, 2));
        ASSERT_TRUE(a.GetField(&da, 3) && b.GetField(&dbl, 3));
        ASSERT_EQ(std::memcmp(&fa, &fb, 4), 0) << fa << " " << fb;
        ASSERT_EQ(std::memcmp(&da, &dbl, 8), 0) << da << " " << dbl;
        ASSERT_EQ(a.GetChunkSize(6), b.GetChunkSize(6));
        ASSERT_TRUE(Blob(a) == Blob(b)) << "blob of " << a.GetFieldStr(0);
    }
};

// 10,000 records with blobs of 0 to 200,000 bytes, every other one deleted: the copy
// holds the 5,000 others with the same values and blobs, numbered 1 to 5,000 in key 0
// order, and no free space; the source is not changed.
TEST_F(Compaction, CopiesTheLiveRecordsExactly)
{
    const std::string src = Path("src.tvx"), dst = Path("dst.tvx");
    {
        CKeld db;
        Create(db, src);
        for (int i = 1; i <= 10000; ++i) {
            const int size = i % 1000 == 1 ? 200000 : i % 1000 == 501 ? 81920 : i % 250 == 3 ? 163841 : (i * 7919) % 3000;
            Add(db, i, size);
            if (HasFatalFailure())
                return;
        }
        for (bool more = db.GetFirst(0, nullptr, 0); more; more = db.GetNext(0, nullptr, 0)) {
            if (std::atoi(db.GetFieldStr(0)) % 2 == 0) {
                ASSERT_TRUE(db.Delete());
            }
        }
        ASSERT_EQ(db.GetRecordNum(), 5000);
    }
    const Bytes before = ReadBytes(src);
    ASSERT_TRUE(CompactDB(src.c_str(), dst.c_str()));
    EXPECT_TRUE(ReadBytes(src) == before);

    const Bytes out = ReadBytes(dst);
    EXPECT_EQ(I32At(out, kRecordCount), 5000);
    EXPECT_EQ(I32At(out, kDeletedHead), -1);
    EXPECT_EQ(I32At(out, kFreeDupHead), -1);
    EXPECT_EQ(I32At(out, kFreeChunkHead), -1);
    EXPECT_LT(out.size(), before.size());
    ExpectTvxcheckClean(dst);

    CKeld s(src.c_str(), kOpenShared), t(dst.c_str(), kOpenShared);
    ASSERT_TRUE(s.IsDBOpen() && t.IsDBOpen());
    EXPECT_STREQ(t.GetDescription(), "compaction source");
    int n = 0;
    bool ms = s.GetFirst(0, nullptr, 0), mt = t.GetFirst(0, nullptr, 0);
    for (; ms && mt; ms = s.GetNext(0, nullptr, 0), mt = t.GetNext(0, nullptr, 0)) {
        ++n;
        ASSERT_EQ(std::atoi(s.GetFieldStr(0)), 2 * n - 1);
        ASSERT_EQ(std::atoi(t.GetFieldStr(0)), n);
        ExpectSameRecord(s, t);
    }
    EXPECT_FALSE(ms);
    EXPECT_FALSE(mt);
    EXPECT_EQ(n, 5000);
    // The name key of the copy walks the same records in the same order.
    EXPECT_EQ(Walk(s, 1, 1), Walk(t, 1, 1));
}

TEST_F(Compaction, LargeBlobArrivesAsOneBlock)
{
    const std::string src = Path("src.tvx"), dst = Path("dst.tvx");
    {
        CKeld db;
        Create(db, src);
        Add(db, 1, 200000);
    }
    ASSERT_TRUE(CompactDB(src.c_str(), dst.c_str()));
    CKeld t(dst.c_str(), kOpenShared);
    std::vector<char> rec(4 + 16 + 4 + 8 + 2 + 1 + 8);
    ASSERT_TRUE(t.GetFirst(0, rec.data(), 0));
    int ref[2];
    std::memcpy(ref, rec.data() + 35, 8);
    EXPECT_EQ(ref[1], 200000);
    t.CloseDB();
    const Bytes out = ReadBytes(dst);
    EXPECT_EQ(I32At(out, static_cast<std::size_t>(ref[0])), -1);           // no next block
    EXPECT_EQ(I32At(out, static_cast<std::size_t>(ref[0]) + 4), 200000);   // one block of all of it
}

// The copy keeps its own rules: trimmed records whatever the source's mode, the
// autoinc field's key made first, autoinc numbers given afresh; float and double values
// arrive unchanged.
TEST_F(Compaction, CopyNumbersAfreshAndStoresTrimmedRecords)
{
    const std::string src = Path("src.tvx"), dst = Path("dst.tvx");
    {
        CKeld db;
        ASSERT_TRUE(db.CreateField("name", FIELD_STRING, 8));
        ASSERT_TRUE(db.CreateField("f", FIELD_FLOAT, 0));
        ASSERT_TRUE(db.CreateKey("name", KEY_UNIQUE, 0, CASE_SENSITIVE, 0, 0));   // key 0
        ASSERT_TRUE(db.CreateField("id", FIELD_AUTOINC, 0));                       // key 1
        db.EnableTrimRecord(false);
        ASSERT_TRUE(db.CreateDB(src.c_str(), ""));
        for (const char *name : {"b", "x", "a", "c", "d"}) {
            float f = 0.0000001f;
            ASSERT_TRUE(db.SetFieldStr(name, 0));
            ASSERT_TRUE(db.SetField(&f, 1));
            ASSERT_TRUE(db.Insert(nullptr, 0)) << db.GetErrMsg();
        }
        ASSERT_TRUE(FindByWalk(db, 0, 0, "x"));
        ASSERT_TRUE(db.Delete());
    }
    EXPECT_EQ(I16At(ReadBytes(src), kStorageMode), -1);
    ASSERT_TRUE(CompactDB(src.c_str(), dst.c_str()));
    EXPECT_EQ(I16At(ReadBytes(dst), kStorageMode), 0);
    ExpectTvxcheckClean(dst);

    CKeld t(dst.c_str(), kOpenShared);
    EXPECT_EQ(t.GetKeyNo("id"), 0);
    EXPECT_EQ(t.GetKeyNo("name"), 1);
    EXPECT_EQ(t.GetKeyNum(), 2);
    // Source key 0 order is a, b, c, d: numbered afresh in that order.
    EXPECT_EQ(Walk(t, 0, 0), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(Walk(t, 0, 2), (std::vector<std::string>{"1", "2", "3", "4"}));
    ASSERT_TRUE(t.GetFirst(0, nullptr, 0));
    float f = 0;
    ASSERT_TRUE(t.GetField(&f, 1));
    EXPECT_EQ(f, 0.0000001f);
}

TEST_F(Compaction, SourceThatIsTheTargetIsRefusedUntouched)
{
    const std::string src = Path("src.tvx");
    {
        CKeld db;
        Create(db, src);
        Add(db, 1, 100);
    }
    const Bytes before = ReadBytes(src);
    std::filesystem::create_directory(Path("sub"));
    std::filesystem::create_hard_link(src, Path("link.tvx"));
    std::filesystem::create_symlink(src, Path("sym.tvx"));
    for (const std::string &target : {src, Path("sub/../src.tvx"), Path("link.tvx"), Path("sym.tvx")}) {
        EXPECT_FALSE(CompactDB(src.c_str(), target.c_str())) << target;
        EXPECT_TRUE(ReadBytes(src) == before) << target;
    }
}

TEST_F(Compaction, SourceThatCannotBeOpenedCreatesNoTarget)
{
    const std::string dst = Path("dst.tvx");
    EXPECT_FALSE(CompactDB(Path("missing.tvx").c_str(), dst.c_str()));
    EXPECT_FALSE(std::filesystem::exists(dst));
    WriteBytes(Path("empty.tvx"), {});   // opens, but holds no key
    EXPECT_FALSE(CompactDB(Path("empty.tvx").c_str(), dst.c_str()));
    EXPECT_FALSE(std::filesystem::exists(dst));
    EXPECT_FALSE(CompactDB(nullptr, dst.c_str()));
}

TEST_F(Compaction, ExistingTargetIsReplaced)
{
    const std::string src = Path("src.tvx"), dst = Path("dst.tvx");
    {
        CKeld db;
        Create(db, src);
        Add(db, 1, 10);
    }
    WriteBytes(dst, Bytes(100000, 0xAB));
    ASSERT_TRUE(CompactDB(src.c_str(), dst.c_str()));
    ExpectTvxcheckClean(dst);
    CKeld t(dst.c_str(), kOpenShared);
    EXPECT_EQ(t.GetRecordNum(), 1);
}

// A record whose blob cannot be read is copied without it, and the result says so.
TEST_F(Compaction, RecordThatCannotBeCopiedWholeMakesItFail)
{
    const std::string src = Path("src.tvx"), dst = Path("dst.tvx");
    int pos = 0;
    {
        CKeld db;
        Create(db, src, false);
        for (int i = 1; i <= 3; ++i)
            Add(db, i, 500);
        int id = 2;
        ASSERT_TRUE(db.GetEqual(0, &id, nullptr, 0));
        pos = db.GetCurRec(0);
    }
    Bytes b = ReadBytes(src);
    PutI32(b, static_cast<std::size_t>(pos) + 35, 0x7fff0000);   // the blob's first block: far past the end
    WriteBytes(src, b);

    EXPECT_FALSE(CompactDB(src.c_str(), dst.c_str()));
    CKeld t(dst.c_str(), kOpenShared);
    EXPECT_EQ(t.GetRecordNum(), 3);
    EXPECT_EQ(Walk(t, 0, 0), (std::vector<std::string>{"1", "2", "3"}));
}

// Where the new table finds no room: the system's limit on a file's size (a write past it is
// refused as a full disk refuses one; it works everywhere) or a small tmpfs (a real full disk;
// skipped where the test may not mount one).
enum class NoRoom { sizeLimit, smallDisk };
// When: at once (the disk is full before the call), or part way through the copy, also with
// the sort budget at its smallest, where the bulk build writes its runs to a temporary file
// beside the target as well.
enum class When { atOnce, partWay, partWayRunsOnDisk };

// existing: a table of the user's own (mode 0640) is at the target's name before the call.
class CompactionWithoutRoom : public Compaction,
                              public ::testing::WithParamInterface<std::tuple<NoRoom, When, bool>> {
protected:
    void TearDown() override
    {
        if (!m_mounted.empty())
            umount2(m_mounted.c_str(), MNT_DETACH);
        Compaction::TearDown();
    }
    std::string m_mounted;
};

// A compaction the disk cannot take fails (with the disk's error, or false where the target
// could not be made at all) and leaves nothing at its target: no table that could be taken for
// the copy, no journal; the source stays byte for byte as it was. A file at the target's name
// before the call is removed too once the compaction began (it replaced the file's content);
// one the compaction could not begin on (no room for its journal) stays as it was.
TEST_P(CompactionWithoutRoom, FailsAndLeavesNoTarget)
{
    const auto [room, when, existing] = GetParam();
    const std::string src = Path("src.tvx");
    {
        CKeld db;
        Create(db, src);
        for (int i = 1; i <= 400; ++i) {
            Add(db, i, 1500 + 3 * i);
            if (HasFatalFailure())
                return;
        }
    }
    const Bytes before = ReadBytes(src);
    const std::string folder = Path("out");
    std::filesystem::create_directory(folder);
    const std::size_t space = when == When::atOnce ? 0 : 256 << 10;
    if (room == NoRoom::smallDisk) {
        // In a mount namespace of this process's own, so that no mount outlives it.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno)
                         << "); the file size limit makes the same failure";
        m_mounted = folder;
    }
    const std::string dst = folder + "/new.tvx";
    Bytes old;
    if (existing) {
        CKeld db;
        Create(db, dst);
        for (int i = 1; i <= 3; ++i)
            Add(db, i, 10);
        db.CloseDB();
        ASSERT_EQ(chmod(dst.c_str(), 0640), 0);
        old = ReadBytes(dst);
    }
    if (room == NoRoom::smallDisk && space == 0) {
        // Filled to the last byte.
        std::ofstream fill(folder + "/fill", std::ios::binary);
        const std::string chunk(4096, 'f');
        while (fill.write(chunk.data(), static_cast<std::streamsize>(chunk.size())) && fill.flush())
            ;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (when == When::partWayRunsOnDisk)
            keld::compact::SortBudget() = 1;
        if (room == NoRoom::sizeLimit) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = space;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        int status = 3;
        try {
            status = CompactDB(src.c_str(), dst.c_str()) ? 1 : 2;
        } catch (const CFileException &e) {
            status = e.m_cause == CFileException::diskFull ? 0 : 4;
        }
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 2)
        << WEXITSTATUS(status) << " (1: it reported success, 4: another file error)";
    EXPECT_TRUE(ReadBytes(src) == before);
    std::vector<std::string> left;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        if (e.path().filename() != "fill")
            left.push_back(e.path().filename().string() + " (" + std::to_string(e.file_size()) + " bytes)");
    if (existing && when == When::atOnce) {
        EXPECT_EQ(left, std::vector<std::string>{"new.tvx (" + std::to_string(old.size()) + " bytes)"});
        EXPECT_TRUE(ReadBytes(dst) == old);
        struct stat st {};
        EXPECT_EQ(stat(dst.c_str(), &st) == 0 ? st.st_mode & 07777 : 0, 0640u);
    } else {
        EXPECT_EQ(left, std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, CompactionWithoutRoom,
                         ::testing::Combine(::testing::Values(NoRoom::sizeLimit, NoRoom::smallDisk),
                                            ::testing::Values(When::atOnce, When::partWay, When::partWayRunsOnDisk),
                                            ::testing::Bool()),
                         [](const auto &info) {
                             const When when = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param) == NoRoom::sizeLimit ? "SizeLimit" : "SmallDisk") +
                                    (when == When::atOnce ? "AtOnce" : when == When::partWay ? "PartWay" : "PartWayRunsOnDisk") +
                                    (std::get<2>(info.param) ? "OverAnExistingFile" : "");
                         });

} // namespace
