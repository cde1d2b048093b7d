// A record change whose start runs out of memory while it keeps what a failure would put back
// (the object's savepoint) fails with a throw and leaves nothing behind: on a table opened
// shared the journal's lock is given back (another process would wait on it for good), and on
// either kind of table the change is no longer counted as under way, so the object goes on as
// before and its next change ends as one. The memory runs out by this program's own operator
// new, which refuses the savepoint's allocation when armed.

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "../src/sharing.h"
#include "keld_test_support.h"

struct KeldFaultTestPeer {
    static int Changes(const CKeld &db) { return db.m_nChanges; }
    static constexpr std::size_t kSavepointSize = sizeof(CKeld::Savepoint);
};

namespace {

// Allocations of g_watched bytes are counted; while g_refuse is set the next one fails.
std::atomic<std::size_t> g_watched{0};
std::atomic<int> g_seen{0};
std::atomic<bool> g_refuse{false};

void *Allocate(std::size_t size)
{
    if (size == g_watched.load()) {
        ++g_seen;
        if (g_refuse.exchange(false))
            throw std::bad_alloc();
    }
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void *operator new(std::size_t size) { return Allocate(size); }
void *operator new[](std::size_t size) { return Allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return Allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

using namespace keldtest;

namespace {


bool Put(CKeld &db, int id)
{
    const std::string name = "name " + std::to_string(id);
    return db.SetField(&id, 0) && db.SetFieldStr(name.c_str(), 1) && db.Insert(nullptr, 0);
}

bool Has(CKeld &db, int id) { return db.GetEqual(0, &id, nullptr, 0); }

class SavepointOutOfMemory : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        path_ = Path("t.tvx");
        CKeld db;
        ASSERT_TRUE(db.CreateField("id", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateField("name", FIELD_STRING, 20));
        ASSERT_TRUE(db.CreateKey("id", KEY_UNIQUE, 0, 0, 0, 0));
        ASSERT_TRUE(db.CreateDB(path_.c_str(), "oom"));
        for (int id = 0; id < 50; ++id)
            ASSERT_TRUE(Put(db, id));
        db.CloseDB();
        g_watched = KeldFaultTestPeer::kSavepointSize;
    }
    void TearDown() override
    {
        g_watched = 0;
        g_refuse = false;
        TempDirTest::TearDown();
    }

    // Whether a process other than this one could take the journal's lock now.
    bool JournalLockFree() const
    {
        const int fd = ::open((path_ + "-journal").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 1;
        const bool free = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type == F_UNLCK;
        ::close(fd);
        return free;
    }

    std::string path_;
};

TEST_F(SavepointOutOfMemory, TheChangeFailsAndLeavesNoLockAndNoChangeUnderWay)
{
    for (const int flags : {kOpenShared, kOpenExclusive}) {
        SCOPED_TRACE(flags == kOpenShared ? "shared" : "exclusive");
        // The savepoint is the only allocation of its size the first change of an object makes.
        {
            CKeld probe;
            ASSERT_TRUE(probe.OpenDB(path_.c_str(), flags)) << probe.GetErrMsg();
            g_seen = 0;
            ASSERT_TRUE(Put(probe, 100));
            ASSERT_EQ(g_seen, 1);
            ASSERT_TRUE(Has(probe, 100) && probe.Delete());
            probe.CloseDB();
        }
        CKeld db;
        ASSERT_TRUE(db.OpenDB(path_.c_str(), flags)) << db.GetErrMsg();
        g_seen = 0;
        g_refuse = true;
        EXPECT_THROW(Put(db, 200), std::bad_alloc);
        EXPECT_EQ(g_seen, 1);
        EXPECT_EQ(KeldFaultTestPeer::Changes(db), 0);
        if (flags == kOpenShared) {
            ASSERT_TRUE(JournalLockFree());   // else the opening below would wait for good
        }

        // The next change ends as one: on a shared table another object sees it at once.
        ASSERT_TRUE(Put(db, 201)) << db.GetErrMsg();
        EXPECT_EQ(KeldFaultTestPeer::Changes(db), 0);
        if (flags == kOpenShared) {
            EXPECT_TRUE(JournalLockFree());
            CKeld other;
            ASSERT_TRUE(other.OpenDB(path_.c_str(), kOpenShared)) << other.GetErrMsg();
            EXPECT_TRUE(Has(other, 201));
            EXPECT_FALSE(Has(other, 200));
            other.CloseDB();
        }
        EXPECT_FALSE(Has(db, 200));
        EXPECT_TRUE(Has(db, 201) && db.Delete());
        db.CloseDB();
        ExpectTvxcheckClean(path_);
    }
}

} // namespace
