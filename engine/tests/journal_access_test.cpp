// No change of a table runs without its journal, nor on a table opened shared without the
// journal's lock; a journal that cannot be read is never passed over; a table reached through a
// symbolic link has one journal and one lock, beside its real file.
// - The journal's name taken (a folder, a dangling symbolic link, a FIFO an ordinary user may
//   not write, which must not stall the opening), a table whose folder an ordinary user may not
//   write, a journal that user may not write: the table reads as ever, and every change is
//   refused with a text that says why and leaves the table as it was, also with several
//   processes inserting at once. A writable table whose file has no write hook (whatever left
//   it so) refuses every change too.
// - No room for the journal's first page (a small tmpfs when the test may mount one, and the
//   system's file size limit), exclusive and shared: the same, and a writer killed while its
//   changes are refused leaves the table as it was; with room again the next change begins,
//   after taking in what other processes changed meanwhile. A disk that fills after the journal
//   was made fails changes part way, each undone. A change that finds the journal at last but
//   cannot put back another process's change left live in it (no room for the rollback's
//   writes) throws, and no change runs until the journal is in place.
// - A reader opened shared by a user who may not make the journal takes up the one another
//   user's change makes: it reads that change's records, and refuses a change left half-made.
// - A journal made anew takes the table's permission bits, whatever the umask of its maker: a
//   user who may write the table puts back a change a killed process left. In a sticky folder a
//   user writes another user's journal that its mode lets it write.
// - No environment variable turns the journal off.
// - A live journal an ordinary user may not read: every opening of that user is refused with a
//   text that names the journal and the reason, tvxcheck says the same, both files stay. One the
//   user may read but not write is refused as a change left half-made that user cannot put back.
// - A table reached through a symbolic link in another folder: writers through the link and
//   through the real path share one journal and lock; a writer killed through the link leaves
//   its journal beside the real file, where an opening by the real path puts the change back;
//   CreateDB and CompactDB through links make the real files.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "journal_fixture.h"
#include "testsupport/OrdinaryUser.h"

struct KeldFaultTestPeer {
    static CFile &File(CKeld &db) { return db.m_file; }
};

using namespace keldtest;

namespace {

namespace fs = std::filesystem;

constexpr int kId = 0, kName = 1, kBlob = 2;

// The refusal's text for the journal at journal, which cannot be made or written for reason.
std::string CannotChange(const std::string &journal, const std::string &reason)
{
    return "the table cannot be changed while its journal, " + journal + ", cannot be made or written (" + reason +
           ")";
}

class JournalAccess : public JournalTable {
protected:
    // What the processes of InsertAtOnce got, summed: inserts done, refused and thrown, and the
    // text of the first refusal (or throw) met.
    struct Outcome {
        int done = 0, refused = 0, threw = 0;
        std::string text;
    };

    // Another process, forked when made (before the test thread becomes the ordinary user, so it
    // acts as root), that once told to Go opens the table shared and inserts records 1000 to 1009
    // and says so, then keeps the table open until End; or, dying, inserts 200 large records in
    // one batch and dies in its middle.
    class RootWriter {
    public:
        RootWriter(const std::string &table, bool dies) : m_dies(dies)
        {
            if (pipe(m_go) != 0 || pipe(m_done) != 0)
                return;
            m_pid = fork();
            if (m_pid == 0)
                EndChild([&] {
                    char c;
                    if (read(m_go[0], &c, 1) != 1)
                        return 2;
                    CKeld db;
                    if (!db.OpenDB(table.c_str(), kOpenShared))
                        return 3;
                    std::optional<CKeldWriteBatch> batch;
                    if (dies)
                        batch.emplace(db);
                    for (int i = 0; i < (dies ? 200 : 10); ++i)
                        if (!Insert(db, 1000 + i, "late", dies ? 60000 : 100))
                            return 4;
                    if (dies)
                        _exit(0);   // in the middle of the batch
                    (void)!write(m_done[1], "x", 1);
                    return read(m_go[0], &c, 1) == 1 ? 0 : 5;   // the table open until told
                });
        }
        ~RootWriter()
        {
            if (m_pid > 0 && !m_ended) {   // a test that stopped early leaves no process behind
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
            for (const int fd : {m_go[0], m_go[1], m_done[0], m_done[1]})
                if (fd >= 0)
                    close(fd);
        }
        RootWriter(const RootWriter &) = delete;
        RootWriter &operator=(const RootWriter &) = delete;

        bool Started() const { return m_pid > 0; }
        bool Go() { return write(m_go[1], "x", 1) == 1; }
        bool Inserted() { char c; return read(m_done[0], &c, 1) == 1; }
        // Tells a writer that stays to end, and waits for it: its wait status.
        int End()
        {
            if (!m_dies)
                Go();
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_ended = true;
            return status;
        }

    private:
        bool m_dies;
        bool m_ended = false;
        int m_go[2] = {-1, -1}, m_done[2] = {-1, -1};
        pid_t m_pid = -1;
    };

    // One process per path, each opening the table there shared and, once all have opened it,
    // inserting `each` records of its own (a blob now and then).
    static Outcome InsertAtOnce(const std::vector<std::string> &paths, int each)
    {
        struct Tally {
            std::atomic<int> done, refused, threw;
            char text[512];
        };
        struct Board {
            std::atomic<int> ready;
            std::atomic<bool> go;
            Tally tallies[8];
        };
        if (paths.size() > std::size(Board{}.tallies))
            std::abort();
        void *mem = mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (mem == MAP_FAILED)
            std::abort();
        Board *board = new (mem) Board{};
        std::vector<pid_t> pids;
        for (std::size_t w = 0; w < paths.size(); ++w) {
            const pid_t pid = fork();
            if (pid != 0) {
                pids.push_back(pid);
                continue;
            }
            EndChild([&] {
                Tally &t = board->tallies[w];
                auto note = [&t](const std::string &text) {
                    if (!t.text[0])
                        std::snprintf(t.text, sizeof t.text, "%s", text.c_str());
                };
                CKeld db;
                const bool opened = db.OpenDB(paths[w].c_str(), kOpenShared);
                if (!opened)
                    note(std::string("open: ") + db.GetErrMsg());
                ++board->ready;
                while (!board->go.load())
                    usleep(100);
                for (int i = 0; i < each && opened; ++i) {
                    const int id = 100000 * static_cast<int>(w + 1) + i;
                    try {
                        if (Insert(db, id, "writer " + std::to_string(i % 7), i % 4 == 0 ? 300 : 0)) {
                            ++t.done;
                        } else {
                            ++t.refused;
                            note(db.GetErrMsg());
                        }
                    } catch (const CFileException &e) {
                        ++t.threw;
                        note(e.what());
                    }
                }
                return 0;
            });
        }
        while (board->ready.load() < static_cast<int>(pids.size()))
            usleep(100);
        board->go = true;
        for (const pid_t pid : pids)
            waitpid(pid, nullptr, 0);
        Outcome o;
        for (std::size_t w = 0; w < paths.size(); ++w) {
            const Tally &t = board->tallies[w];
            o.done += t.done;
            o.refused += t.refused;
            o.threw += t.threw;
            if (o.text.empty())
                o.text = t.text;
        }
        munmap(mem, sizeof(Board));
        return o;
    }

    // Whether the table reads whole: the count, each key's walk, a seek. What is wrong, or "".
    static std::string ReadsWhole(CKeld &db, int records)
    {
        if (db.GetRecordNum() != records)
            return "the count is " + std::to_string(db.GetRecordNum()) + "; ";
        for (int key : {0, 1}) {
            int walked = 0;
            for (bool more = db.GetFirst(key, nullptr, 0); more; more = db.GetNext(key, nullptr, 0))
                ++walked;
            if (walked != records)
                return "key " + std::to_string(key) + " walks " + std::to_string(walked) + " records; ";
        }
        int id = 10;
        return db.GetEqual(0, &id, nullptr, 0) ? "" : "id 10 is not found; ";
    }

    // Each kind of change tried once on db, which must refuse it: false, with the text want.
    // What went otherwise, or "".
    static std::string EveryChangeRefused(CKeld &db, const std::string &want)
    {
        std::string wrong;
        auto expect = [&](const char *what, const std::function<bool()> &change) {
            try {
                if (change())
                    wrong += std::string(what) + " was done; ";
                else if (db.GetErrMsg() != want)
                    wrong += std::string(what) + " was refused with \"" + db.GetErrMsg() + "\"; ";
            } catch (const CFileException &e) {
                wrong += std::string(what) + " threw \"" + e.what() + "\"; ";
            }
        };
        const Bytes blob = PatternBytes(30000, 9);
        int id = 5000;
        expect("AppendChunk", [&] { return db.AppendChunk(const_cast<unsigned char *>(blob.data()), 30000, kBlob); });
        expect("Insert", [&] { return db.SetField(&id, kId) && db.SetFieldStr("new", kName) && db.Insert(nullptr, 0); });
        expect("Update", [&] {
            int at = 10;
            return db.GetEqual(0, &at, nullptr, 0) && db.SetFieldStr("renamed", kName) && db.Update(nullptr, 0);
        });
        expect("Delete", [&] {
            int at = 11;
            return db.GetEqual(0, &at, nullptr, 0) && db.Delete();
        });
        expect("Insert in a batch", [&] {
            CKeldWriteBatch batch(db);
            const bool done = db.SetField(&id, kId) && db.SetFieldStr("batch", kName) && db.Insert(nullptr, 0);
            batch.Finish();
            return done;
        });
        try {
            db.Flush();
        } catch (const CFileException &e) {
            wrong += std::string("Flush threw \"") + e.what() + "\"; ";
        }
        return wrong;
    }

    // CreateDB of a one-key table at path: "" when it made it, else its text.
    static std::string CreateAnew(const std::string &path)
    {
        CKeld db;
        if (!db.CreateField("x", FIELD_INT, 0) || !db.CreateKey("x", KEY_UNIQUE, 0, 0, 0, 0))
            return "no schema";
        return db.CreateDB(path.c_str(), "") ? "" : db.GetErrMsg();
    }

    // The table moved into the folder "real", reached through a symbolic link in "link".
    void LinkFromAnotherFolder()
    {
        real_ = Path("real/t.tvx");
        link_ = Path("link/t.tvx");
        fs::create_directory(Path("real"));
        fs::create_directory(Path("link"));
        fs::rename(path_, real_);
        fs::create_symlink("../real/t.tvx", link_);
    }

    std::string real_, link_;
};

// ---- the journal's name taken, or a folder or journal the user may not write ---------------

struct Blocked {
    const char *name;
    bool ordinaryUser;   // rights must count: the test acts as an ordinary user
    mode_t folderMode;   // of the table's folder
    void (*place)(const std::string &journal);   // what is put at the journal's name
    const char *reason;
    friend void PrintTo(const Blocked &c, std::ostream *os) { *os << c.name; }
};

const Blocked kBlocked[] = {
    {"AFolderAtItsName", false, 0755, [](const std::string &j) { ::mkdir(j.c_str(), 0755); },
     "a folder is in its place"},
    {"ADanglingLinkAtItsName", false, 0755, [](const std::string &j) { (void)!::symlink("gone", j.c_str()); },
     "a symbolic link is in its place"},
    {"AFolderTheUserMayNotWrite", true, 0755, [](const std::string &) {},
     "no right to make it in the table's folder"},
    // A journal with nothing to put back (its header page all zeros) the user may read only.
    {"AJournalTheUserMayNotWrite", true, 0777,
     [](const std::string &j) {
         WriteBytes(j, Bytes(4096, 0));
         ::chmod(j.c_str(), 0644);
     },
     "no right to write it"},
    // Opened for reading only, a FIFO would wait for a writer.
    {"AFifoTheUserMayNotWrite", true, 0777, [](const std::string &j) { ::mkfifo(j.c_str(), 0644); },
     "something that is not a file is in its place"},
};

class JournalBlocked : public JournalAccess, public ::testing::WithParamInterface<Blocked> {};

TEST_P(JournalBlocked, TheTableReadsAndEveryChangeIsRefusedWithTheReason)
{
    const Blocked &c = GetParam();
    if (c.ordinaryUser)
        if (const std::string why = OrdinaryUser::Unavailable(); !why.empty())
            GTEST_SKIP() << why;
    // An opening that stalls ends the test program instead of hanging it.
    struct Watchdog {
        Watchdog() { alarm(300); }
        ~Watchdog() { alarm(0); }
    } watchdog;
    ASSERT_EQ(::chmod(m_dir.c_str(), c.folderMode), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
    c.place(JournalPath());
    const fs::file_type placed = fs::symlink_status(JournalPath()).type();
    const Bytes before = ReadBytes(path_);
    const std::string want = CannotChange(JournalPath(), c.reason);
    {
        std::optional<OrdinaryUser> user;
        if (c.ordinaryUser)
            user.emplace();
        for (const int flags : {kOpenExclusive, kOpenShared}) {
            SCOPED_TRACE(flags == kOpenShared ? "shared" : "exclusive");
            CKeld db;
            ASSERT_TRUE(db.OpenDB(path_.c_str(), flags)) << db.GetErrMsg();
            EXPECT_EQ(ReadsWhole(db, kRecords), "");
            EXPECT_EQ(EveryChangeRefused(db, want), "");
            EXPECT_EQ(ReadsWhole(db, kRecords), "");
        }
        // Nor is the table made anew (emptied) without its journal.
        EXPECT_EQ(CreateAnew(path_), want);
        // Three processes at once, none of them with the journal or its lock.
        const Outcome o = InsertAtOnce({path_, path_, path_}, 300);
        EXPECT_EQ(o.done, 0);
        EXPECT_EQ(o.refused, 900);
        EXPECT_EQ(o.text, want);
    }
    EXPECT_TRUE(ReadBytes(path_) == before);
    EXPECT_EQ(fs::symlink_status(JournalPath()).type(), placed);   // left as it was
    ExpectTvxcheckClean(path_);
}

INSTANTIATE_TEST_SUITE_P(Cases, JournalBlocked, ::testing::ValuesIn(kBlocked),
                         [](const auto &info) { return std::string(info.param.name); });

// However a writable table came to have no write hook on its file, no change writes to it
// unsaved: every one is refused, and the table stays as it was.
TEST_F(JournalAccess, AWritableTableWithoutItsWriteHookRefusesEveryChange)
{
    const Bytes before = ReadBytes(path_);
    for (const int flags : {kOpenExclusive, kOpenShared}) {
        SCOPED_TRACE(flags == kOpenShared ? "shared" : "exclusive");
        CKeld db;
        ASSERT_TRUE(db.OpenDB(path_.c_str(), flags)) << db.GetErrMsg();
        KeldFaultTestPeer::File(db).SetWriteHook(nullptr);
        EXPECT_EQ(EveryChangeRefused(db, "the table cannot be changed while its journal, " + JournalPath() +
                                             ", is not in place"),
                  "");
        EXPECT_EQ(ReadsWhole(db, kRecords), "");
    }
    EXPECT_TRUE(ReadBytes(path_) == before);
}

// ---- no room for the journal -----------------------------------------------------------------

struct Room {
    bool tmpfs;   // else the file size limit
    bool shared;
    friend void PrintTo(const Room &r, std::ostream *os)
    {
        *os << (r.tmpfs ? "tmpfs" : "size limit") << (r.shared ? ", shared" : ", exclusive");
    }
};

class NoRoomFixture : public JournalAccess {
protected:
    // Runs body in a child process: what it returns ("" when all went well), or how it ended.
    static std::string InChild(const std::function<std::string()> &body)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return "no pipe";
        const pid_t pid = fork();
        if (pid == 0)
            EndChild([&] {
                close(fds[0]);
                const std::string said = body();
                (void)!write(fds[1], said.data(), said.size());
                return 0;
            });
        close(fds[1]);
        std::string said;
        char buf[512];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
            said.append(buf, static_cast<std::size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            said += "the child ended with status " + std::to_string(status);
        return said;
    }

    // Runs body in a child process (InChild), which must report nothing wrong; skips the test
    // when the child says it cannot run ("skip: why").
    static void ExpectNothingWrongInChild(const std::function<std::string()> &body)
    {
        const std::string wrong = InChild(body);
        if (wrong.rfind("skip: ", 0) == 0)
            GTEST_SKIP() << wrong.substr(6);
        EXPECT_EQ(wrong, "");
    }

    // The table at table opened anew reads whole with `records` records, and tvxcheck finds
    // nothing wrong. What is wrong, or "".
    static std::string ReopensWhole(const std::string &table, int records)
    {
        CKeld db;
        if (!db.OpenDB(table.c_str(), kOpenShared))
            return std::string("reopen: ") + db.GetErrMsg() + "; ";
        std::string wrong = ReadsWhole(db, records);
        db.CloseDB();
        const ToolResult r = RunTvxcheck(table);
        if (r.status != 0)
            wrong += "tvxcheck: " + r.output;
        return wrong;
    }

    // In the child: a tmpfs of its own mount namespace, holding a copy of the table; "skip: ..."
    // when none can be mounted.
    std::string MountSmallTmpfs(std::string &table)
    {
        const std::string mount = Path("small");
        if (::mkdir(mount.c_str(), 0755) != 0)
            return "mkdir";
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=4m") != 0)
            return std::string("skip: this test may not mount a tmpfs (") + std::strerror(errno) + ")";
        table = mount + "/t.tvx";
        WriteBytes(table, ReadBytes(path_));
        return "";
    }

    // Fills the file system of path: a file grown until the system refuses a byte more.
    static void Fill(const std::string &path)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const std::vector<char> block(1 << 16, 'f');
        for (std::size_t size = block.size(); size > 0 && fd >= 0; size /= 2)
            while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
            }
        ::close(fd);
    }

    // Files may not grow past `bytes` (SIGXFSZ ignored, so a write past it fails with EFBIG);
    // gives the limit that was.
    static rlimit LimitFileSize(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit was{};
        getrlimit(RLIMIT_FSIZE, &was);
        rlimit limit = was;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
        return was;
    }

    // Leaves the table no room for its journal's first page: on a full small tmpfs (table is
    // then the copy there), or with files held under 2,048 bytes. makeRoom gives the room back.
    // "skip: ..." when no tmpfs may be mounted, else "".
    std::string TakeRoom(bool tmpfs, std::string &table, std::function<void()> &makeRoom)
    {
        if (!tmpfs) {
            const rlimit was = LimitFileSize(2048);
            makeRoom = [was] { setrlimit(RLIMIT_FSIZE, &was); };
            return "";
        }
        if (std::string why = MountSmallTmpfs(table); !why.empty())
            return why;
        const std::string filler = fs::path(table).parent_path() / "filler";
        Fill(filler);
        makeRoom = [filler] { fs::remove(filler); };
        return "";
    }

    // The table at table has no room for its journal's first page: it reads, every change is
    // refused with the reason, and a writer killed while its changes are refused leaves the
    // table as it was. What went wrong, or "".
    static std::string EveryChangeRefusedForNoRoom(const std::string &table, int flags)
    {
        const Bytes before = ReadBytes(table);
        std::string wrong;
        {
            CKeld db;
            if (!db.OpenDB(table.c_str(), flags))
                return std::string("open: ") + db.GetErrMsg();
            wrong += ReadsWhole(db, kRecords);
            wrong += EveryChangeRefused(db, CannotChange(table + "-journal", "no room for it"));
        }
        // A new table is not made, and leaves no file behind.
        const std::string other = fs::path(table).parent_path() / "new.tvx";
        if (const std::string said = CreateAnew(other); said != CannotChange(other + "-journal", "no room for it"))
            wrong += "CreateDB: \"" + said + "\"; ";
        if (fs::exists(other) || fs::exists(other + "-journal"))
            wrong += "CreateDB left a file; ";
        const pid_t pid = fork();
        if (pid == 0)
            EndChild([&] {
                CKeld db;
                if (db.OpenDB(table.c_str(), flags))
                    for (int i = 0;; ++i) {
                        try {
                            Insert(db, 7000 + i % 1000, "late", 20000);
                            int id = i % kRecords;
                            if (db.GetEqual(0, &id, nullptr, 0) && db.SetFieldStr("again", kName))
                                db.Update(nullptr, 0);
                            db.Flush();
                        } catch (const CFileException &) {
                        }
                    }
                return 2;
            });
        usleep(50000);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (ReadBytes(table) != before)
            wrong += "the table changed; ";
        return wrong + ReopensWhole(table, kRecords);
    }
};

class NoRoom : public NoRoomFixture, public ::testing::WithParamInterface<Room> {};

TEST_P(NoRoom, ForTheJournalEveryChangeIsRefusedAndAKilledWriterChangesNothing)
{
    const int flags = GetParam().shared ? kOpenShared : kOpenExclusive;
    ExpectNothingWrongInChild([&]() -> std::string {
        std::string table = path_;
        std::function<void()> makeRoom;
        if (std::string why = TakeRoom(GetParam().tmpfs, table, makeRoom); !why.empty())
            return why;
        return EveryChangeRefusedForNoRoom(table, flags);
    });
}

// Room made again (the filler removed, the limit lifted): the next change makes the journal and
// begins; on a shared table it first takes in what another process changed meanwhile.
TEST_P(NoRoom, WithRoomAgainTheNextChangeBeginsAfterTakingInOthersChanges)
{
    const bool shared = GetParam().shared;
    ExpectNothingWrongInChild([&]() -> std::string {
        std::string table = path_;
        std::function<void()> makeRoom;
        if (std::string why = TakeRoom(GetParam().tmpfs, table, makeRoom); !why.empty())
            return why;
        CKeld db;
        if (!db.OpenDB(table.c_str(), shared ? kOpenShared : kOpenExclusive))
            return std::string("open: ") + db.GetErrMsg();
        if (Insert(db, 5000, "first", 100))
            return "an insert was done without room for the journal";
        makeRoom();
        int records = kRecords;
        if (shared) {
            const pid_t pid = fork();
            if (pid == 0)
                EndChild([&] {
                    CKeld other;
                    return other.OpenDB(table.c_str(), kOpenShared) && Insert(other, 6000, "other", 5000) ? 0 : 1;
                });
            int status = 0;
            waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                return "the other process's insert failed";
            ++records;
        }
        std::string wrong;
        if (!Insert(db, 5000, "again", 100))
            wrong += std::string("the insert with room was refused: ") + db.GetErrMsg() + "; ";
        wrong += ReadsWhole(db, records + 1);
        db.CloseDB();
        return wrong + ReopensWhole(table, records + 1);
    });
}

INSTANTIATE_TEST_SUITE_P(Ways, NoRoom,
                         ::testing::Values(Room{true, false}, Room{true, true}, Room{false, false}, Room{false, true}),
                         [](const auto &info) {
                             return std::string(info.param.tmpfs ? "Tmpfs" : "SizeLimit") +
                                    (info.param.shared ? "Shared" : "Exclusive");
                         });

// The journal was made while there was room; then the disk (a tmpfs) fills. Inserts with blobs
// go on until the disk refuses one (false, or the file exception, part way); the refused one
// leaves nothing, the ones done stay.
class DiskFills : public NoRoomFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(DiskFills, AfterTheJournalWasMadeARefusedChangeLeavesNothing)
{
    const int flags = GetParam() ? kOpenShared : kOpenExclusive;
    ExpectNothingWrongInChild([&]() -> std::string {
        std::string table;
        if (std::string why = MountSmallTmpfs(table); !why.empty())
            return why;
        int done = 0;
        bool refused = false;
        {
            CKeld db;
            if (!db.OpenDB(table.c_str(), flags))
                return std::string("open: ") + db.GetErrMsg();
            Fill(fs::path(table).parent_path() / "filler");
            for (int i = 0; i < 200 && !refused; ++i) {
                try {
                    refused = !Insert(db, 9000 + i, "late", 40000);
                    db.Flush();
                } catch (const CFileException &) {
                    refused = true;
                }
                done += refused ? 0 : 1;
            }
            try {
                db.CloseDB();
            } catch (const CFileException &) {
            }
        }
        return refused ? ReopensWhole(table, kRecords + done) : "the disk took every insert";
    });
}

INSTANTIATE_TEST_SUITE_P(Modes, DiskFills, ::testing::Bool(),
                         [](const auto &info) { return std::string(info.param ? "Shared" : "Exclusive"); });

// A shared writer without room for its journal; another process (with room) dies in the middle of
// a batch, which leaves the journal made, live. The writer's next change finds the journal but
// cannot put that change back (the table may not grow past the limit: the rollback's writes are
// refused), and throws. Until the journal is in place no change runs (one in a batch is refused
// with that text); the first with room puts the dead one's change back, then is saved as ever.
TEST_F(NoRoomFixture, AChangeWhoseJournalCannotBePutBackLeavesEveryChangeRefusedUntilItIs)
{
    ExpectNothingWrongInChild([&]() -> std::string {
        const rlimit room = LimitFileSize(2048);
        rlimit small = room;
        small.rlim_cur = 2048;
        CKeld db;
        if (!db.OpenDB(path_.c_str(), kOpenShared))
            return std::string("open: ") + db.GetErrMsg();
        if (Insert(db, 5000, "first", 0))
            return "an insert was done without room for the journal";
        setrlimit(RLIMIT_FSIZE, &room);
        DieInsideAChange(60000, path_, true);
        if (::testing::Test::HasFailure())
            return "the other process did not die in its batch";
        setrlimit(RLIMIT_FSIZE, &small);
        std::string wrong;
        try {
            if (Insert(db, 5001, "second", 0))
                wrong += "an insert was done while a change left live could not be put back; ";
        } catch (const CFileException &) {
            // The rollback's write was refused.
        }
        setrlimit(RLIMIT_FSIZE, &room);
        {
            CKeldWriteBatch batch(db);
            if (Insert(db, 5002, "in a batch", 0))
                wrong += "an insert in a batch was done without its journal in place; ";
            else if (db.GetErrMsg() != "the table cannot be changed while its journal, " + JournalPath() + ", is not in place")
                wrong += std::string("the insert in a batch was refused with \"") + db.GetErrMsg() + "\"; ";
            batch.Finish();
        }
        if (!Insert(db, 5003, "with room", 100))
            wrong += std::string("the insert with room was refused: ") + db.GetErrMsg() + "; ";
        wrong += ReadsWhole(db, kRecords + 1);
        // Another process sees the change (the counter moved).
        const pid_t pid = fork();
        if (pid == 0)
            EndChild([&] {
                CKeld other;
                int id = 5003;
                return other.OpenDB(path_.c_str(), kOpenShared) && other.GetEqual(0, &id, nullptr, 0) ? 0 : 1;
            });
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            wrong += "another process does not find the insert; ";
        db.CloseDB();
        return wrong + ReopensWhole(path_, kRecords + 1);
    });
}

// ---- a live journal the user may not read ----------------------------------------------------

TEST_F(JournalAccess, ALiveJournalTheUserMayNotReadKeepsTheTableFromThatUser)
{
    if (const std::string why = OrdinaryUser::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_EQ(::chmod(m_dir.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
    const Bytes whole = ReadBytes(path_);
    ASSERT_NO_FATAL_FAILURE(DieInsideAChange(60000));
    const Bytes table = ReadBytes(path_), journal = ReadBytes(JournalPath());
    ASSERT_TRUE(table != whole);

    // One the user may read but not write: refused as a change left half-made, which this user
    // cannot put back.
    ASSERT_EQ(::chmod(JournalPath().c_str(), 0644), 0);
    {
        OrdinaryUser user;
        CKeld db;
        EXPECT_FALSE(db.OpenDB(path_.c_str(), kOpenShared));
        EXPECT_EQ(std::string(db.GetErrMsg()), "the table was left in the middle of a change; its journal, " +
                                                   JournalPath() +
                                                   ", which puts it back, cannot be written (no right to write it): "
                                                   "open the table as a user who may write the journal");
        EXPECT_FALSE(db.OpenDB(path_.c_str(), CFile::modeRead | CFile::shareDenyNone));
        EXPECT_STREQ(db.GetErrMsg(),
                     "the table was left in the middle of a change; open it for reading and writing to put it back");
    }
    EXPECT_TRUE(ReadBytes(path_) == table);

    ASSERT_EQ(::chmod(JournalPath().c_str(), 0600), 0);   // as its owner's mask may leave it
    const std::string want = "the journal beside the table, " + JournalPath() + ", cannot be read (no right to read it)";
    {
        OrdinaryUser user;
        for (const int flags : {static_cast<int>(CFile::modeRead | CFile::shareDenyNone), kOpenShared, kOpenExclusive}) {
            CKeld db;
            EXPECT_FALSE(db.OpenDB(path_.c_str(), flags)) << flags;
            EXPECT_EQ(std::string(db.GetErrMsg()).rfind(want, 0), 0u) << db.GetErrMsg();
            EXPECT_FALSE(db.IsDBOpen());
        }
        // Nor may the user make a table anew over it.
        const std::string said = CreateAnew(path_);
        EXPECT_EQ(said.rfind(want, 0), 0u) << said;
    }
    EXPECT_TRUE(ReadBytes(path_) == table);
    EXPECT_TRUE(ReadBytes(JournalPath()) == journal);
    const ToolResult r = RunTvxcheck({path_}, OrdinaryUser::CommandPrefix());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output.rfind(path_ + ": " + want, 0), 0u) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;

    // Its owner puts the change back.
    CKeld db;
    ASSERT_TRUE(db.OpenDB(path_.c_str(), kOpenShared)) << db.GetErrMsg();
    EXPECT_EQ(db.GetRecordNum(), kRecords);
    db.CloseDB();
    EXPECT_TRUE(ReadBytes(path_) == whole);
    EXPECT_FALSE(fs::exists(JournalPath()));
}

// ---- a reader without the journal, a journal's mode, the environment -----------------------

// The ordinary user may read the table but make no journal beside it, and opens it shared for
// reading while none is there. Then a writer (root) changes the table: it inserts ten records
// and keeps the table open (its journal stays), or it dies in the middle of a batch. The
// reader's next reads take up the journal: they see the ten records, or refuse the change left
// half-made, which this reader cannot put back.
TEST_F(JournalAccess, AReaderOpenedWithoutAJournalTakesUpTheOneAWriterMakes)
{
    if (const std::string why = OrdinaryUser::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
    int records = kRecords;
    for (const bool dies : {true, false}) {
        SCOPED_TRACE(dies ? "the writer dies in a batch" : "the writer inserts and stays");
        RootWriter writer(path_, dies);
        ASSERT_TRUE(writer.Started());
        {
            OrdinaryUser user;
            CKeld reader;
            ASSERT_TRUE(reader.OpenDB(path_.c_str(), CFile::modeRead | CFile::shareDenyNone)) << reader.GetErrMsg();
            ASSERT_FALSE(fs::exists(JournalPath()));
            EXPECT_EQ(ReadsWhole(reader, records), "");
            ASSERT_TRUE(writer.Go());
            if (dies) {
                writer.End();
                ASSERT_TRUE(fs::exists(JournalPath()));
                EXPECT_FALSE(reader.GetFirst(0, nullptr, 0));
                EXPECT_STREQ(reader.GetErrMsg(),
                             "the table was left in the middle of a change; open it for reading and writing to put it back");
                int id = 10;
                EXPECT_FALSE(reader.GetEqual(0, &id, nullptr, 0));
            } else {
                ASSERT_TRUE(writer.Inserted());
                records += 10;
                EXPECT_EQ(ReadsWhole(reader, records), "");
                int id = 1009;
                EXPECT_TRUE(reader.GetEqual(0, &id, nullptr, 0));
                const int status = writer.End();
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            }
        }
        // Root's opening puts a change left half-made back; the ten records stay.
        CKeld db;
        ASSERT_TRUE(db.OpenDB(path_.c_str(), kOpenShared)) << db.GetErrMsg();
        EXPECT_EQ(ReadsWhole(db, records), "");
    }
    ExpectTvxcheckClean(path_);
}

// A user who may read a shared table's journal but not write it reads the table, and each of
// its changes, refused, looks at the journal again: what another process changed meanwhile is
// still taken in by the next read.
TEST_F(JournalAccess, ARefusedChangeLeavesNoOtherProcesssChangeUnseen)
{
    if (const std::string why = OrdinaryUser::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_EQ(::chmod(m_dir.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
    WriteBytes(JournalPath(), Bytes(4096, 0));   // nothing to put back
    ASSERT_EQ(::chmod(JournalPath().c_str(), 0644), 0);
    RootWriter writer(path_, false);
    ASSERT_TRUE(writer.Started());
    {
        OrdinaryUser user;
        CKeld db;
        ASSERT_TRUE(db.OpenDB(path_.c_str(), kOpenShared)) << db.GetErrMsg();
        EXPECT_EQ(ReadsWhole(db, kRecords), "");
        ASSERT_TRUE(writer.Go());
        ASSERT_TRUE(writer.Inserted());
        EXPECT_FALSE(Insert(db, 5000, "refused", 0));
        EXPECT_STREQ(db.GetErrMsg(), CannotChange(JournalPath(), "no right to write it").c_str());
        EXPECT_EQ(ReadsWhole(db, kRecords + 10), "");
        int id = 1009;
        EXPECT_TRUE(db.GetEqual(0, &id, nullptr, 0));
    }
    const int status = writer.End();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ExpectTvxcheckClean(path_);
}

// A write batch on a table opened without its journal began without the journal's lock: a read
// inside the batch must not take up a journal made meanwhile, or the batch's changes would be
// written unlocked, over what other processes commit before it ends.
TEST_F(JournalAccess, ABatchBegunWithoutTheJournalStaysWithoutItToItsEnd)
{
    ASSERT_EQ(::mkdir(JournalPath().c_str(), 0755), 0);
    CKeld db;
    ASSERT_TRUE(db.OpenDB(path_.c_str(), kOpenShared)) << db.GetErrMsg();
    // The name freed, and a journal made there, as another opening makes one.
    ASSERT_EQ(::rmdir(JournalPath().c_str()), 0);
    WriteBytes(JournalPath(), Bytes{});
    const auto insert = [&db](int id) {
        return db.SetField(&id, 0) && db.SetFieldStr("batch", 1) && db.Insert(nullptr, 0);
    };
    {
        CKeldWriteBatch batch(db);
        ASSERT_TRUE(db.GetFirst(0, nullptr, 0)) << db.GetErrMsg();
        EXPECT_FALSE(insert(5000));
        EXPECT_STREQ(db.GetErrMsg(), CannotChange(JournalPath(), "a folder is in its place").c_str());
        const Outcome other = InsertAtOnce({path_}, 50);
        EXPECT_EQ(other.done, 50) << other.text;
        EXPECT_FALSE(insert(5001));
    }
    // Outside the batch the next change takes up the journal and its lock.
    EXPECT_TRUE(insert(5002)) << db.GetErrMsg();
    EXPECT_EQ(ReadsWhole(db, kRecords + 51), "");
    db.CloseDB();
    ExpectTvxcheckClean(path_);
}

// A writer under umask 077 dies in the middle of a change: the journal it made has the table's
// permission bits, so another user who may write the table puts the change back (and one who
// may read the table only is told of the change, not kept out of reading its journal).
TEST_F(JournalAccess, ANewJournalTakesTheTablesPermissionBits)
{
    if (const std::string why = OrdinaryUser::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
    const Bytes whole = ReadBytes(path_);
    for (const mode_t mode : {mode_t{0640}, mode_t{0644}, mode_t{0666}}) {
        SCOPED_TRACE("table mode " + std::to_string(mode));
        ASSERT_EQ(::chmod(path_.c_str(), mode), 0);
        const mode_t was = ::umask(077);
        DieInsideAChange(60000);
        ::umask(was);
        struct stat st {};
        ASSERT_EQ(::stat(JournalPath().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        {
            OrdinaryUser user;
            CKeld db;
            if (mode == 0666) {
                EXPECT_TRUE(db.OpenDB(path_.c_str(), kOpenShared)) << db.GetErrMsg();
                EXPECT_EQ(db.GetRecordNum(), kRecords);
            } else if (mode == 0644) {
                EXPECT_FALSE(db.OpenDB(path_.c_str(), CFile::modeRead | CFile::shareDenyNone));
                EXPECT_STREQ(db.GetErrMsg(), "the table was left in the middle of a change; open it for reading and "
                                             "writing to put it back");
            }
        }
        CKeld db;
        ASSERT_TRUE(db.OpenDB(path_.c_str(), kOpenShared)) << db.GetErrMsg();
        db.CloseDB();
        EXPECT_TRUE(ReadBytes(path_) == whole);
        fs::remove(JournalPath());   // the ordinary user could not remove it from the folder
    }
}

// In a sticky folder anyone may write, a journal of a third user that its mode lets everyone
// write is opened for writing (not refused as a file another user owns, which an open that
// would make it may be), and the change is saved in it.
TEST_F(JournalAccess, AnotherUsersJournalInAStickyFolderIsWrittenWhenItsModeLetsIt)
{
    if (const std::string why = OrdinaryUser::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_EQ(::chmod(m_dir.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
    WriteBytes(JournalPath(), Bytes(4096, 0));
    ASSERT_EQ(::chown(JournalPath().c_str(), 12345, 12345), 0);
    ASSERT_EQ(::chmod(JournalPath().c_str(), 0666), 0);
    {
        OrdinaryUser user;
        CKeld db;
        ASSERT_TRUE(db.OpenDB(path_.c_str(), kOpenShared)) << db.GetErrMsg();
        EXPECT_TRUE(Insert(db, 5000, "new", 100)) << db.GetErrMsg();
        EXPECT_EQ(ReadsWhole(db, kRecords + 1), "");
    }
    CKeld db;
    ASSERT_TRUE(db.OpenDB(path_.c_str(), kOpenShared)) << db.GetErrMsg();
    EXPECT_EQ(ReadsWhole(db, kRecords + 1), "");
}

// The environment variables of earlier test switches neither turn the journal off nor make it
// save nothing: a writer that dies in the middle of a change with them set leaves a change that
// the next opening puts back.
TEST_F(JournalAccess, NoEnvironmentVariableTurnsTheJournalOff)
{
    const Bytes whole = ReadBytes(path_);
    struct Set {
        Set()
        {
            setenv("KELD_TEST_WITHOUT_JOURNAL", "1", 1);
            setenv("KELD_TEST_JOURNAL_SAVES_NOTHING", "1", 1);
        }
        ~Set()
        {
            unsetenv("KELD_TEST_WITHOUT_JOURNAL");
            unsetenv("KELD_TEST_JOURNAL_SAVES_NOTHING");
        }
    };
    {
        Set set;
        ASSERT_NO_FATAL_FAILURE(DieInsideAChange(60000));
        ASSERT_NO_FATAL_FAILURE(DieInsideAChange(60000, path_, true));
    }
    CKeld db;
    ASSERT_TRUE(db.OpenDB(path_.c_str(), kOpenShared)) << db.GetErrMsg();
    EXPECT_EQ(ReadsWhole(db, kRecords), "");
    db.CloseDB();
    EXPECT_TRUE(ReadBytes(path_) == whole);
}

// ---- a table reached through a symbolic link ---------------------------------------------------

TEST_F(JournalAccess, WritersThroughALinkAndThroughTheRealPathShareOneJournalAndLock)
{
    LinkFromAnotherFolder();
    const Outcome o = InsertAtOnce({link_, real_}, 400);
    EXPECT_EQ(o.done, 800) << o.text;
    CKeld db;
    ASSERT_TRUE(db.OpenDB(real_.c_str(), kOpenShared)) << db.GetErrMsg();
    EXPECT_EQ(ReadsWhole(db, kRecords + 800), "");
    db.CloseDB();
    EXPECT_FALSE(fs::exists(link_ + "-journal"));
    ExpectTvxcheckClean(real_);
}

TEST_F(JournalAccess, AWriterKilledThroughALinkLeavesItsJournalBesideTheRealFile)
{
    LinkFromAnotherFolder();
    const Bytes before = ReadBytes(real_);
    ASSERT_NO_FATAL_FAILURE(DieInsideAChange(60000, link_));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_ + "-journal")));
    EXPECT_TRUE(fs::exists(real_ + "-journal"));
    const ToolResult r = RunTvxcheck(link_);
    EXPECT_NE(r.output.find(link_ + ": a change was left half-made"), std::string::npos) << r.output;

    CKeld db;
    ASSERT_TRUE(db.OpenDB(real_.c_str(), kOpenShared)) << db.GetErrMsg();
    EXPECT_EQ(db.GetRecordNum(), kRecords);
    db.CloseDB();
    EXPECT_TRUE(ReadBytes(real_) == before);
    EXPECT_FALSE(fs::exists(real_ + "-journal"));
}

// A link may name a file not made yet: CreateDB and CompactDB make it, the journal beside it.
TEST_F(JournalAccess, CreateDBAndCompactDBThroughLinksMakeTheRealFiles)
{
    LinkFromAnotherFolder();
    const std::string copyLink = Path("link/copy.tvx"), copy = Path("real/copy.tvx");
    fs::create_symlink("../real/copy.tvx", copyLink);
    ASSERT_TRUE(CompactDB(link_.c_str(), copyLink.c_str()));
    EXPECT_TRUE(fs::is_symlink(copyLink));
    {
        CKeld db;
        ASSERT_TRUE(db.OpenDB(copyLink.c_str(), kOpenShared)) << db.GetErrMsg();
        EXPECT_EQ(ReadsWhole(db, kRecords), "");
        EXPECT_TRUE(fs::exists(copy + "-journal"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(copyLink + "-journal")));
    }

    const std::string madeLink = Path("link/made.tvx"), made = Path("real/made.tvx");
    fs::create_symlink("../real/made.tvx", madeLink);
    CKeld db;
    ASSERT_TRUE(db.CreateField("id", FIELD_INT, 0));
    ASSERT_TRUE(db.CreateField("name", FIELD_STRING, 20));
    ASSERT_TRUE(db.CreateField("blob", FIELD_BINARY, 0));
    ASSERT_TRUE(db.CreateKey("id", KEY_UNIQUE, 0, 0, 0, 0));
    ASSERT_TRUE(db.CreateDB(madeLink.c_str(), "")) << db.GetErrMsg();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(made)));
    EXPECT_TRUE(fs::exists(made + "-journal"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(madeLink + "-journal")));
    EXPECT_TRUE(Insert(db, 1, "one", 100));
    db.CloseDB();
    ExpectTvxcheckClean(std::vector<std::string>{copy, made});
}

} // namespace
