#include "core/File.h"

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kShared = CFile::modeReadWrite | CFile::shareDenyNone;   // 66
constexpr unsigned kCreate = CFile::modeCreate | CFile::modeReadWrite;      // 0x1002

class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "corefileXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Path(const char *name) const { return (dir / name).string(); }
    static void Put(const std::string &path, const std::string &bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Get(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir;
};

TEST_F(FileTest, FlagValuesAreTheOnesTheEngineStores)
{
    EXPECT_EQ(kShared, 66u);
    EXPECT_EQ(kCreate, 0x1002u);
}

TEST_F(FileTest, ReadWriteSeekPositionLength)
{
    CFile f;
    ASSERT_TRUE(f.Open(Path("a").c_str(), kCreate));
    f.Write("hello world", 11);
    EXPECT_EQ(f.GetPosition(), 11u);
    EXPECT_EQ(f.GetLength(), 11u);
    EXPECT_EQ(f.Seek(-5, CFile::end), 6u);
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, sizeof buf), 5u);   // short read at the end gives the count
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(f.Seek(-11, CFile::current), 0u);
    EXPECT_EQ(f.Read(buf, 5), 5u);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // Writes reach the system at once: another reader sees them before Close.
    EXPECT_EQ(Get(Path("a")), "hello world");
    f.Seek(20, CFile::begin);
    EXPECT_EQ(f.Read(buf, 4), 0u);
    f.Write("!", 1);
    EXPECT_EQ(f.GetLength(), 21u);
}

TEST_F(FileTest, ErrorsThrowOneExceptionType)
{
    CFile f;
    ASSERT_TRUE(f.Open(Path("a").c_str(), kCreate));
    EXPECT_THROW(f.Seek(-1, CFile::begin), CFileException);
    EXPECT_THROW(f.Seek(0, 7), CFileException);
    f.Close();
    char c;
    EXPECT_THROW(f.Read(&c, 1), CFileException);
    EXPECT_THROW(f.Write(&c, 1), CFileException);
    EXPECT_THROW(f.GetLength(), CFileException);

    CFile ro;
    ASSERT_TRUE(ro.Open(Path("a").c_str(), CFile::modeRead | CFile::shareDenyNone));
    EXPECT_THROW(ro.Write("x", 1), CFileException);
}

TEST_F(FileTest, OpenFailuresReportFalse)
{
    CFile f;
    CFileException::Cause cause = CFileException::none;
    EXPECT_FALSE(f.Open(Path("missing").c_str(), kShared, &cause));
    EXPECT_EQ(cause, CFileException::fileNotFound);
    EXPECT_FALSE(f.Open(dir.string().c_str(), kShared));
    EXPECT_FALSE(f.Open(nullptr, kShared));
    EXPECT_FALSE(f.Open("", kShared));
    EXPECT_FALSE(f.Open(Path("no/such/dir/x").c_str(), kCreate));
    // Only regular files: a FIFO would block the open or a read, a device never ends.
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(f.Open(Path("fifo").c_str(), kShared));
    EXPECT_FALSE(f.Open(Path("fifo").c_str(), CFile::modeRead | CFile::shareDenyNone));
    EXPECT_FALSE(f.Open("/dev/zero", CFile::modeRead | CFile::shareDenyNone));
    EXPECT_FALSE(f.IsOpen());
}

TEST_F(FileTest, TwoSharedOpenersCoexist)
{
    Put(Path("t"), "abc");
    CFile a, b;
    ASSERT_TRUE(a.Open(Path("t").c_str(), kShared));
    ASSERT_TRUE(b.Open(Path("t").c_str(), kShared));
    a.Write("X", 1);
    char c = 0;
    EXPECT_EQ(b.Read(&c, 1), 1u);
    EXPECT_EQ(c, 'X');
}

TEST_F(FileTest, CreateOnAHeldFileFailsAndLeavesItIntact)
{
    Put(Path("t"), "precious");
    CFile holder;
    ASSERT_TRUE(holder.Open(Path("t").c_str(), kShared));
    CFile creator;
    CFileException::Cause cause = CFileException::none;
    EXPECT_FALSE(creator.Open(Path("t").c_str(), kCreate, &cause));
    EXPECT_EQ(cause, CFileException::sharingViolation);
    EXPECT_EQ(Get(Path("t")), "precious");
    holder.Close();
    ASSERT_TRUE(creator.Open(Path("t").c_str(), kCreate));
    EXPECT_EQ(creator.GetLength(), 0u);   // truncated once nobody holds it
}

TEST_F(FileTest, ACreatedFileIsHeldExclusively)
{
    CFile creator;
    ASSERT_TRUE(creator.Open(Path("t").c_str(), kCreate));
    CFile other;
    EXPECT_FALSE(other.Open(Path("t").c_str(), kShared));
    EXPECT_FALSE(other.Open(Path("t").c_str(), CFile::modeRead | CFile::shareDenyNone));
    creator.Close();
    EXPECT_TRUE(other.Open(Path("t").c_str(), kShared));
}

TEST_F(FileTest, MoveKeepsTheDescriptorAndLock)
{
    CFile a;
    ASSERT_TRUE(a.Open(Path("t").c_str(), kCreate));
    CFile b(std::move(a));
    EXPECT_FALSE(a.IsOpen());
    EXPECT_TRUE(b.IsOpen());
    CFile other;
    EXPECT_FALSE(other.Open(Path("t").c_str(), kShared));
}

// Two objects on one file see each other's writes at once, whichever page they read
// first; neither the position of one nor its reads disturb the other.
TEST_F(FileTest, ObjectsOnOneFileSeeEachOthersWrites)
{
    const std::string path = Path("shared");
    Put(path, std::string(10000, 'a'));
    CFile a, b;
    ASSERT_TRUE(a.Open(path.c_str(), kShared));
    ASSERT_TRUE(b.Open(path.c_str(), kShared));
    char buf[8] = {};
    b.Seek(4094, CFile::begin);
    ASSERT_EQ(b.Read(buf, 4), 4u);   // a page boundary, now in memory
    EXPECT_EQ(std::string(buf, 4), "aaaa");
    a.Seek(4095, CFile::begin);
    a.Write("XY", 2);
    b.Seek(4094, CFile::begin);
    ASSERT_EQ(b.Read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "aXYa");
    // Growth by one is seen by the other's length, end seek and reads.
    a.Seek(0, CFile::end);
    a.Write("tail", 4);
    EXPECT_EQ(b.GetLength(), 10004u);
    EXPECT_EQ(b.Seek(-4, CFile::end), 10000u);
    ASSERT_EQ(b.Read(buf, 8), 4u);
    EXPECT_EQ(std::string(buf, 4), "tail");
    EXPECT_EQ(b.GetPosition(), 10004u);
    EXPECT_EQ(Get(path).substr(4094, 4), "aXYa");   // written through to the system
}

// A write past the end leaves zero bytes between, read back as such.
TEST_F(FileTest, WritingPastTheEndLeavesZeros)
{
    CFile f;
    ASSERT_TRUE(f.Open(Path("gap").c_str(), kCreate));
    f.Write("ab", 2);
    f.Seek(9000, CFile::begin);
    f.Write("z", 1);
    EXPECT_EQ(f.GetLength(), 9001u);
    std::string back(9001, '?');
    f.Seek(0, CFile::begin);
    ASSERT_EQ(f.Read(back.data(), 9001), 9001u);
    EXPECT_EQ(back, "ab" + std::string(8998, '\0') + "z");
    EXPECT_THROW(f.Seek(-1, CFile::begin), CFileException);
    EXPECT_EQ(f.GetPosition(), 0u + 9001u);
}

// Deferred writes stay in memory until Flush or Close, are read back meanwhile (short and
// long reads alike), and are honoured only on a file held exclusively.
TEST_F(FileTest, DeferredWritesReachTheFileAtFlushAndClose)
{
    const std::string path = Path("deferred");
    std::string model(100000, '\0');
    {
        CFile f;
        ASSERT_TRUE(f.Open(path.c_str(), kCreate));
        f.DeferWrites();
        for (int i = 0; i < 100000; i += 7) {
            const char c = static_cast<char>('a' + i % 26);
            f.Seek(i, CFile::begin);
            f.Write(&c, 1);
            model[static_cast<size_t>(i)] = c;
        }
        EXPECT_EQ(Get(path), "");   // nothing written yet
        EXPECT_EQ(f.GetLength(), 99996u);
        std::string back(100000, '?');
        f.Seek(0, CFile::begin);
        ASSERT_EQ(f.Read(back.data(), 100000), 99996u);
        EXPECT_EQ(back.substr(0, 99996), model.substr(0, 99996));
        f.Flush();
        EXPECT_EQ(Get(path), model.substr(0, 99996));
        f.Seek(50, CFile::begin);
        f.Write("QQ", 2);
        model.replace(50, 2, "QQ");
    }
    EXPECT_EQ(Get(path), model.substr(0, 99996));   // Close wrote the rest

    CFile shared;
    ASSERT_TRUE(shared.Open(path.c_str(), kShared));
    shared.DeferWrites();   // not exclusive: still written through
    shared.Write("ZZ", 2);
    EXPECT_EQ(Get(path).substr(0, 2), "ZZ");
}

// A hold works on a shared file: the holder and a second object of the process read the
// held writes, the file gets them at Flush or ReleaseWrites, and afterwards writes go
// through again. Closing a holding object writes what it held.
TEST_F(FileTest, HeldWritesOnASharedFile)
{
    const std::string path = Path("held");
    Put(path, std::string(10, '.'));
    CFile a, b;
    ASSERT_TRUE(a.Open(path.c_str(), kShared));
    ASSERT_TRUE(b.Open(path.c_str(), kShared));
    a.HoldWrites();
    a.Seek(2, CFile::begin);
    a.Write("AB", 2);
    b.Seek(0, CFile::end);
    b.Write("tail", 4);   // another object's writes are held too while the hold lasts
    EXPECT_EQ(Get(path), std::string(10, '.'));
    char buf[14] = {};
    b.Seek(0, CFile::begin);
    ASSERT_EQ(b.Read(buf, 14), 14u);
    EXPECT_EQ(std::string(buf, 14), "..AB......tail");
    a.Flush();
    EXPECT_EQ(Get(path), "..AB......tail");
    a.Seek(0, CFile::begin);
    a.Write("x", 1);
    EXPECT_EQ(Get(path)[0], '.');   // still held after a Flush
    a.ReleaseWrites();
    EXPECT_EQ(Get(path), "x.AB......tail");
    b.Seek(1, CFile::begin);
    b.Write("y", 1);
    EXPECT_EQ(Get(path), "xyAB......tail");   // written through again

    a.HoldWrites();
    a.Seek(9, CFile::begin);
    a.Write("Z", 1);
    a.Close();   // ends the hold, writing it
    EXPECT_EQ(Get(path), "xyAB.....Ztail");
    b.Write("w", 1);
    EXPECT_EQ(Get(path), "xywB.....Ztail");

    CFile r;   // a read-only object holds nothing
    ASSERT_TRUE(r.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
    r.HoldWrites();
    b.Seek(0, CFile::begin);
    b.Write("v", 1);
    EXPECT_EQ(Get(path)[0], 'v');
}

// Holds nest; more held pages than the cache keeps go out when a read-only object (or a
// write-only one) needs the room, through the holder's own access to the file.
TEST_F(FileTest, HeldPagesOutgrowingTheCacheMeetOtherObjects)
{
    const std::string path = Path("big-held");
    Put(path, std::string(4096, '.'));
    CFile holder, reader, writer;
    ASSERT_TRUE(holder.Open(path.c_str(), kShared));
    ASSERT_TRUE(reader.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
    ASSERT_TRUE(writer.Open(path.c_str(), CFile::modeWrite | CFile::shareDenyNone));
    holder.HoldWrites();
    holder.HoldWrites();
    const size_t size = 12u << 20;   // more than the 8 MiB of pages kept
    std::string model(size, '\0');
    std::string chunk(65536, '\0');
    for (size_t at = 0; at < size; at += chunk.size()) {
        chunk.assign(chunk.size(), static_cast<char>('a' + (at >> 16) % 26));
        holder.Seek(static_cast<std::int64_t>(at), CFile::begin);
        holder.Write(chunk.data(), static_cast<unsigned>(chunk.size()));
        model.replace(at, chunk.size(), chunk);
        if ((at >> 16) % 16 == 0) {
            // A partial page from the write-only object, read back by the read-only one.
            writer.Seek(static_cast<std::int64_t>(at + 100), CFile::begin);
            writer.Write("W", 1);
            model[at + 100] = 'W';
            char back[3] = {};
            reader.Seek(static_cast<std::int64_t>(at + 99), CFile::begin);
            ASSERT_EQ(reader.Read(back, 3), 3u);
            ASSERT_EQ(std::string(back, 3), model.substr(at + 99, 3));
        }
    }
    holder.ReleaseWrites();   // the inner hold: still held
    holder.Seek(0, CFile::begin);
    holder.Write("H", 1);
    model[0] = 'H';
    EXPECT_NE(Get(path)[0], 'H');
    holder.ReleaseWrites();
    EXPECT_TRUE(Get(path) == model);
}

// When held writes cannot all reach the file (it may not grow: a full disk), the bytes the
// file held stay as they were, and a later write-through write is refused rather than
// landing before them; once the file can grow, everything arrives in order.
TEST_F(FileTest, HeldWritesThatCannotGrowTheFileLeaveItsBytesAlone)
{
    // Once with a few held pages (the end of the hold fails), once with more than the cache
    // keeps (a write that needs the room fails).
    for (const size_t growth : {size_t{5000}, size_t{10u << 20}}) {
        SCOPED_TRACE(growth);
        const std::string path = Path(("full" + std::to_string(growth)).c_str());
        Put(path, std::string(8192, '.'));
        std::string model = std::string(100, '.') + "inside" + std::string(8084, '.');
        {
            CFile f;
            ASSERT_TRUE(f.Open(path.c_str(), kShared));
            f.HoldWrites();
            f.Seek(100, CFile::begin);
            f.Write("inside", 6);
            f.Seek(8190, CFile::begin);   // the chunks rewrite the old tail and grow the file

            rlimit old{};
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
            auto previous = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = old;
            small.rlim_cur = 9000;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            bool failed = false;
            const std::string chunk(5000, 'g');
            for (size_t done = 0; !failed && done < growth; done += chunk.size()) {
                try {
                    f.Write(chunk.data(), static_cast<unsigned>(std::min(chunk.size(), growth - done)));
                    model += chunk.substr(0, std::min(chunk.size(), growth - done));
                } catch (const CFileException &) {
                    failed = true;
                }
            }
            EXPECT_EQ(failed, growth > 8192);
            EXPECT_THROW(f.ReleaseWrites(), CFileException);
            f.Seek(0, CFile::begin);
            EXPECT_THROW(f.Write("W", 1), CFileException);   // the held bytes still come first
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
            std::signal(SIGXFSZ, previous);
            EXPECT_EQ(Get(path).substr(0, 8192), std::string(8192, '.'));   // nothing it held changed
            if (growth < 8192) {
                f.Flush();
                f.Write("W", 1);
                model[0] = 'W';
            }
            // Else the file is closed with what is left unwritten: Close tries once more.
        }
        // (Part of the failed write may have got in, as a failed write of the system may.)
        const std::string disk = Get(path);
        EXPECT_TRUE(disk.substr(0, model.size()) == model);
        EXPECT_LE(disk.size(), model.size() + 5000);
        EXPECT_EQ(disk.find_first_not_of('g', model.size()), std::string::npos);
    }
}

// More pages than the cache holds, written and read at random, deferred or not: what
// comes back and what the file holds in the end is what was written.
TEST_F(FileTest, ManyPagesAtRandomMatchWhatWasWritten)
{
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "deferred" : "write-through");
        const std::string path = Path(deferred ? "many-d" : "many-w");
        const size_t size = 12u << 20;   // more than the 8 MiB of pages kept
        std::string model(size, '\0');
        std::mt19937 rng(7);
        CFile f;
        ASSERT_TRUE(f.Open(path.c_str(), kCreate));
        if (deferred)
            f.DeferWrites();
        f.Seek(static_cast<std::int64_t>(size) - 1, CFile::begin);
        f.Write("", 1);
        std::string buf;
        for (int op = 0; op < 20000; ++op) {
            const size_t at = rng() % (size - 70000);
            const size_t n = 1 + (op % 50 == 0 ? rng() % 70000 : rng() % 6000);
            if (rng() % 2) {
                buf.assign(n, static_cast<char>('A' + op % 26));
                f.Seek(static_cast<std::int64_t>(at), CFile::begin);
                f.Write(buf.data(), static_cast<unsigned>(n));
                model.replace(at, n, buf);
            } else {
                buf.assign(n, '?');
                f.Seek(static_cast<std::int64_t>(at), CFile::begin);
                ASSERT_EQ(f.Read(buf.data(), static_cast<unsigned>(n)), n);
                ASSERT_EQ(buf, model.substr(at, n)) << "read of " << n << " at " << at;
            }
        }
        f.Close();
        EXPECT_TRUE(Get(path) == model);
    }
}

// Walks in small steps, forward and backward, read whole runs of pages ahead of themselves;
// what they hand back is the file's bytes, also where a write lands ahead of the walk in
// pages read ahead of it, and at the file's end.
TEST_F(FileTest, StepwiseWalksInBothDirectionsMatchTheFile)
{
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "deferred" : "write-through");
        const std::string path = Path(deferred ? "walk-d" : "walk-w");
        const std::size_t size = (10u << 20) + 1234;   // more than the pages kept, not whole pages
        std::string model(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            model[i] = static_cast<char>(i * 7 + i / 4096);
        Put(path, model);
        CFile f;
        ASSERT_TRUE(f.Open(path.c_str(), kShared));
        if (deferred)
            f.DeferWrites();
        const std::size_t step = 40;
        char buf[step];
        for (const bool forward : {true, false}) {
            SCOPED_TRACE(forward ? "forward" : "backward");
            for (std::size_t k = 0; k * step < size; ++k) {
                const std::size_t at = forward ? k * step : size - std::min(size, (k + 1) * step);
                const std::size_t n = std::min(step, size - at);
                if (k % 997 == 0) {
                    // A write a few pages ahead of the walk, where a read ahead may have reached.
                    const std::size_t ahead = forward ? std::min(size - 3, at + 5 * 4096) : (at > 5 * 4096 ? at - 5 * 4096 : 0);
                    f.Seek(static_cast<std::int64_t>(ahead), CFile::begin);
                    f.Write("w!w", 3);
                    model.replace(ahead, 3, "w!w");
                }
                f.Seek(static_cast<std::int64_t>(at), CFile::begin);
                ASSERT_EQ(f.Read(buf, static_cast<unsigned>(n)), n);
                ASSERT_EQ(std::string(buf, n), model.substr(at, n)) << "read at " << at;
            }
        }
        char tail[100];
        f.Seek(static_cast<std::int64_t>(size) - 10, CFile::begin);
        ASSERT_EQ(f.Read(tail, sizeof tail), 10u);
        EXPECT_EQ(std::string(tail, 10), model.substr(size - 10));
        f.Close();
        EXPECT_TRUE(Get(path) == model);
    }
}

// Far into a (sparse) file the pages are not kept: reads and writes go straight to the file,
// deferred or not, and meet the kept pages before them correctly.
TEST_F(FileTest, FarPositionsPassStraightThrough)
{
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "deferred" : "write-through");
        const std::string path = Path(deferred ? "far-d" : "far-w");
        const std::int64_t far = (std::int64_t{4} << 30) - 2;   // straddles the 4 GiB line
        {
            CFile f;
            ASSERT_TRUE(f.Open(path.c_str(), kCreate));
            if (deferred)
                f.DeferWrites();
            f.Write("head", 4);
            f.Seek(far, CFile::begin);
            f.Write("abcdef", 6);
            EXPECT_EQ(f.GetLength(), static_cast<std::uint64_t>(far + 6));
            char buf[8] = {};
            f.Seek(far - 1, CFile::begin);
            ASSERT_EQ(f.Read(buf, 8), 7u);
            EXPECT_EQ(std::string(buf, 7), std::string("\0abcdef", 7));
        }
        CFile g;
        ASSERT_TRUE(g.Open(path.c_str(), kShared));
        char buf[6] = {};
        g.Seek(far, CFile::begin);
        ASSERT_EQ(g.Read(buf, 6), 6u);
        EXPECT_EQ(std::string(buf, 6), "abcdef");
        g.Seek(0, CFile::begin);
        ASSERT_EQ(g.Read(buf, 4), 4u);
        EXPECT_EQ(std::string(buf, 4), "head");
        g.Close();
        fs::remove(path);
    }
}

// A gather keeps a change's writes in memory; the hook hears of it before the first of them
// reaches the file (at the end of the gather, or when the pages need the room), while the
// file still holds its old bytes, and its error stops them. A discarded gather leaves the
// file as it was and reads see the file's bytes again.
class GatherHook final : public CFileWriteHook {
public:
    explicit GatherHook(std::string path, std::string before) : m_path(std::move(path)), m_before(std::move(before)) {}
    void BeforeWrite(CFile &, std::int64_t, unsigned, const void *) override {}
    int BeforeFileWrite() override
    {
        if (calls++ == 0) {
            std::ifstream in(m_path, std::ios::binary);
            untouchedAtFirstCall = std::string(std::istreambuf_iterator<char>(in), {}) == m_before;
        }
        return error;
    }
    int calls = 0;
    int error = 0;
    bool untouchedAtFirstCall = false;

private:
    std::string m_path, m_before;
};

TEST_F(FileTest, GatheredWritesReachTheFileAfterTheHookIsTold)
{
    const std::string path = Path("gather");
    const std::string before(65536, '.');
    auto startGather = [&](CFile &f, GatherHook &hook) {
        Put(path, before);
        ASSERT_TRUE(f.Open(path.c_str(), kShared));
        f.SetWriteHook(&hook);
        ASSERT_TRUE(f.GatherWrites());
    };
    for (const bool outgrow : {false, true}) {
        SCOPED_TRACE(outgrow ? "more than the kept pages" : "a small change");
        GatherHook hook(path, before);
        CFile f;
        ASSERT_NO_FATAL_FAILURE(startGather(f, hook));
        std::string model = before;
        const size_t size = outgrow ? 30u << 20 : 65536 + 5000;
        // A byte every three pages or so (1 KiB pages): the flush carries the pages between along.
        for (size_t at = 7; at < size; at += 3 * 1024 - 3) {
            const char c = static_cast<char>('a' + at % 26);
            f.Seek(static_cast<std::int64_t>(at), CFile::begin);
            f.Write(&c, 1);
            if (model.size() <= at)
                model.resize(at + 1, '\0');
            model[at] = c;
        }
        EXPECT_EQ(hook.calls > 0, outgrow);
        if (!outgrow) {
            EXPECT_TRUE(Get(path) == before);
        }
        f.EndGather(false);
        EXPECT_GT(hook.calls, 0);
        EXPECT_TRUE(hook.untouchedAtFirstCall);
        EXPECT_TRUE(Get(path) == model);
        f.Close();
    }

    GatherHook hook(path, before);
    CFile f;
    ASSERT_NO_FATAL_FAILURE(startGather(f, hook));
    f.Seek(100, CFile::begin);
    f.Write("gone", 4);
    f.Seek(70000, CFile::begin);
    f.Write("past", 4);
    hook.error = ENOSPC;   // the hook refuses: nothing reaches the file
    EXPECT_THROW(f.Flush(), CFileException);
    EXPECT_TRUE(Get(path) == before);
    f.EndGather(true);
    EXPECT_TRUE(Get(path) == before);
    EXPECT_EQ(f.GetLength(), before.size());
    char back[4] = {};
    f.Seek(100, CFile::begin);
    ASSERT_EQ(f.Read(back, 4), 4u);
    EXPECT_EQ(std::string(back, 4), "....");
    f.Seek(0, CFile::begin);
    f.Write("x", 1);   // write-through again
    EXPECT_EQ(Get(path)[0], 'x');
}

// One real path per file, whatever name reaches it: links anywhere on the way, chains of
// links, a link to a file not made yet, a name not there yet; unresolvable names stay as given.
TEST_F(FileTest, RealFilePathResolvesEveryLinkOnTheWay)
{
    const fs::path real = fs::canonical(dir);   // the folder itself may be reached by a link
    fs::create_directory(dir / "real");
    fs::create_directory(dir / "links");
    Put(Path("real/t.tvx"), "table");
    fs::create_symlink("../real/t.tvx", dir / "links/t.tvx");
    fs::create_symlink("t.tvx", dir / "links/chain.tvx");
    fs::create_symlink(real / "real", dir / "folder");
    fs::create_symlink("../real/new.tvx", dir / "links/new.tvx");
    fs::create_symlink("loop", dir / "links/loop");
    const struct {
        std::string given, real;
    } cases[] = {
        {Path("real/t.tvx"), (real / "real/t.tvx").string()},
        {Path("links/t.tvx"), (real / "real/t.tvx").string()},
        {Path("links/chain.tvx"), (real / "real/t.tvx").string()},
        {Path("folder/t.tvx"), (real / "real/t.tvx").string()},
        {Path("links/../real/./t.tvx"), (real / "real/t.tvx").string()},
        {Path("links/new.tvx"), (real / "real/new.tvx").string()},
        {Path("folder/none.tvx"), (real / "real/none.tvx").string()},
        {Path("missing/t.tvx"), Path("missing/t.tvx")},
        {Path("links/loop"), Path("links/loop")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(keld::core::RealFilePath(c.given), c.real) << c.given;
    // A link of /proc to a file no name reaches: no made-up name for it.
    const int fd = memfd_create("scratch", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    EXPECT_EQ(keld::core::RealFilePath(proc), proc);
    close(fd);
    const int named = ::open(Path("real/t.tvx").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(named, 0);
    EXPECT_EQ(keld::core::RealFilePath("/proc/self/fd/" + std::to_string(named)), (real / "real/t.tvx").string());
    close(named);
    // A relative name, from the working folder.
    const fs::path was = fs::current_path();
    fs::current_path(dir / "links");
    EXPECT_EQ(keld::core::RealFilePath("t.tvx"), (real / "real/t.tvx").string());
    EXPECT_EQ(keld::core::RealFilePath("new.tvx"), (real / "real/new.tvx").string());
    EXPECT_EQ(keld::core::RealFilePath("other.tvx"), (real / "links/other.tvx").string());
    fs::current_path(was);
}

} // namespace
