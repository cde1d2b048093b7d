// Another program acting between the steps of one call, made to act at a set moment by this
// program's own open(), which runs a test's action just before the engine's open that would
// make a given file:
// - CreateDB over a name where another program makes a file just before CreateDB's open, and
//   refused then (a folder at the journal's name): that program's file stays.
// - CompactDB that ends with nothing of the source copied removes the target it made, as a
//   failed compaction does: the bulk build hands the work back and the record-by-record copy
//   cannot make the target again (its journal refused); another program cuts the source short
//   between the opening of the source and the build, so that it cannot be read at all; a
//   target another program opened before the copy could make it again stays, with its journal.

#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "keld_test_support.h"

namespace {

// The action run before the next open that would make `path` (an open with O_CREAT), after
// `skip` such opens let through: 0, or an errno that fails the open. Not thread-safe: the
// tests are one thread.
struct Watch {
    std::string path;
    int skip = 0;
    std::function<int()> act;
} g_watch;

int RealOpen(const char *path, int flags, mode_t mode)
{
    using Open = int (*)(const char *, int, ...);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
    return real(path, flags, mode);
}

} // namespace

extern "C" int open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if ((flags & O_CREAT) != 0 && g_watch.act && g_watch.path == path) {
        if (g_watch.skip > 0) {
            --g_watch.skip;
        } else if (const int err = std::function<int()>(g_watch.act)()) {   // a copy: the action may Stop
            errno = err;
            return -1;
        }
    }
    return RealOpen(path, flags, mode);
}

using namespace keldtest;

namespace {

class Interleaved : public TempDirTest {
protected:
    void TearDown() override
    {
        g_watch = Watch{};
        TempDirTest::TearDown();
    }

    // Runs act before the open that makes path, after skip of them.
    static void Before(const std::string &path, int skip, std::function<int()> act)
    {
        g_watch = Watch{path, skip, std::move(act)};
    }
    static void Stop() { g_watch = Watch{}; }

    // A source of three records in which another program wrote over the third: it holds the
    // name "n2" twice under its unique key, so the bulk build hands the work to the
    // record-by-record copy, which makes the target again.
    static void MakeSourceWithANameTwice(const std::string &src)
    {
        MakeSource(src, 3);
        if (::testing::Test::HasFatalFailure())
            return;
        CKeld db(src.c_str(), kOpenShared);
        char n3[] = "n3";
        ASSERT_TRUE(db.GetEqual(0, n3, nullptr, 0));
        const auto at = static_cast<std::size_t>(db.GetCurRec(0)) + 4;
        db.CloseDB();
        Bytes b = ReadBytes(src);
        ASSERT_EQ(b.at(at + 1), '3');
        b.at(at + 1) = '2';   // "n3" becomes a second "n2"
        WriteBytes(src, b);
    }

    // The table of the compactions: an int id and an 8-byte name under a unique key, fixed
    // records; ids 1 to count, named "n<id>".
    static void MakeSource(const std::string &path, int count)
    {
        CKeld db;
        ASSERT_TRUE(db.CreateField("id", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateField("name", FIELD_STRING, 8));
        ASSERT_TRUE(db.CreateKey("name", KEY_UNIQUE, 1, CASE_SENSITIVE, 0, 8));
        db.EnableTrimRecord(false);
        ASSERT_TRUE(db.CreateDB(path.c_str(), "source"));
        for (int id = 1; id <= count; ++id) {
            const std::string name = "n" + std::to_string(id);
            ASSERT_TRUE(db.SetField(&id, 0) && db.SetFieldStr(name.c_str(), 1) && db.Insert(nullptr, 0));
        }
    }

    // The files in the test's folder, but for those named.
    std::vector<std::string> FilesBut(std::initializer_list<std::string> kept) const
    {
        std::vector<std::string> found;
        for (const auto &e : std::filesystem::directory_iterator(m_dir)) {
            const std::string name = e.path().filename().string();
            if (std::find(kept.begin(), kept.end(), name) == kept.end())
                found.push_back(name);
        }
        return found;
    }
};

TEST_F(Interleaved, ARefusedCreateDBLeavesTheFileAnotherProgramMadeMeanwhile)
{
    const std::string path = Path("t.tvx");
    ASSERT_EQ(::mkdir((path + "-journal").c_str(), 0755), 0);   // no journal can be made
    const Bytes theirs = {'t', 'h', 'e', 'i', 'r', 's'};
    Before(path, 0, [&] {
        Stop();
        WriteBytes(path, theirs);
        return 0;
    });
    CKeld db;
    ASSERT_TRUE(db.CreateField("x", FIELD_INT, 0));
    ASSERT_TRUE(db.CreateKey("x", KEY_UNIQUE, 0, 0, 0, 0));
    EXPECT_FALSE(db.CreateDB(path.c_str(), ""));
    EXPECT_EQ(std::string(db.GetErrMsg()), "the table cannot be changed while its journal, " + path +
                                               "-journal, cannot be made or written (a folder is in its place)");
    EXPECT_TRUE(g_watch.path.empty()) << "CreateDB made no file";
    EXPECT_TRUE(std::filesystem::exists(path)) << "the other program's file was removed";
    EXPECT_TRUE(ReadBytes(path) == theirs);
}

// The source holds one name twice under its unique key (another program wrote over a record):
// the bulk build hands the work to the record-by-record copy, whose making of the target is
// refused (the target's journal cannot be made the second time). Nothing of the source was
// copied: the target made first goes.
TEST_F(Interleaved, ACompactionWhoseCopyCannotBeginAgainLeavesNoTarget)
{
    const std::string src = Path("src.tvx"), dst = Path("dst.tvx");
    MakeSourceWithANameTwice(src);
    if (HasFatalFailure())
        return;
    const Bytes before = ReadBytes(src);
    Before(dst + "-journal", 1, [] { return EACCES; });
    EXPECT_FALSE(CompactDB(src.c_str(), dst.c_str()));
    EXPECT_EQ(g_watch.skip, 0) << "the copy did not try to make the target again";
    Stop();
    EXPECT_EQ(FilesBut({"src.tvx"}), std::vector<std::string>{});
    EXPECT_TRUE(ReadBytes(src) == before);
}

// As above, but another program opens the target between the build and the copy's making of
// it again: the copy cannot take the target from it, and the target, which that program holds,
// is left to it with its journal.
TEST_F(Interleaved, ACompactionLeavesATargetAnotherProgramOpenedMeanwhile)
{
    const std::string src = Path("src.tvx"), dst = Path("dst.tvx");
    MakeSourceWithANameTwice(src);
    if (HasFatalFailure())
        return;
    std::optional<CKeld> other;
    bool itsJournal = false;
    Before(dst, 1, [&] {
        Stop();
        other.emplace(dst.c_str(), kOpenShared);
        itsJournal = std::filesystem::exists(dst + "-journal");
        return 0;
    });
    EXPECT_FALSE(CompactDB(src.c_str(), dst.c_str()));
    Stop();
    ASSERT_TRUE(other && other->IsDBOpen()) << "the other program could not open the target";
    EXPECT_TRUE(std::filesystem::exists(dst)) << "the target another program holds was removed";
    EXPECT_EQ(std::filesystem::exists(dst + "-journal"), itsJournal);
}

// Between the opening of the source and the build, another program inserts a record and then
// cuts the source short: the build cannot read it at all, and the target it made goes.
TEST_F(Interleaved, ACompactionThatCannotReadTheSourceLeavesNoTarget)
{
    const std::string src = Path("src.tvx"), dst = Path("dst.tvx");
    MakeSource(src, 20);
    if (HasFatalFailure())
        return;
    bool acted = false;
    Before(dst + "-journal", 0, [&] {
        Stop();
        CKeld other(src.c_str(), kOpenShared);
        int id = 99;
        acted = other.IsDBOpen() && other.SetField(&id, 0) && other.SetFieldStr("late", 1) && other.Insert(nullptr, 0);
        other.CloseDB();
        acted = acted && ::truncate(src.c_str(), 100) == 0;
        return 0;
    });
    EXPECT_FALSE(CompactDB(src.c_str(), dst.c_str()));
    EXPECT_TRUE(acted) << "the other program's change was not made";
    EXPECT_EQ(FilesBut({"src.tvx", "src.tvx-journal"}), std::vector<std::string>{});
}

} // namespace
