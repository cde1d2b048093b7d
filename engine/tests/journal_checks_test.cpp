// A journal is trusted only when every check passes. A change is left half-made for real (a
// Flush whose second run of pages the file refuses: the journal is live, part of the change is
// in the table); then its journal is forged, cut, garbled or mixed with another change's, and
// the table opened: it is either put back byte for byte as before the change, or refused with
// the damaged-journal text and both files left exactly as they were. An empty or finished
// journal is ignored; tvxcheck tells a live journal as a change left half-made and how to put
// it back, and a damaged one as damaged.

#include <functional>

#include "journal_format.h"
#include "keld_test_support.h"

struct KeldFaultTestPeer {
    static CFile &File(CKeld &db) { return db.m_file; }
};

using namespace keldtest;

namespace {

constexpr int kOpenExclusive = CFile::modeReadWrite | CFile::shareExclusive;
constexpr char kDamaged[] = "the journal beside the table is damaged (";

// Passes the table's writes on to its journal, and refuses every run of pages after the
// first to reach the file: the change is then left half-made, as a death part way leaves it.
class SecondRunRefused final : public CFileWriteHook {
public:
    explicit SecondRunRefused(CKeld &db) : m_file(KeldFaultTestPeer::File(db)), m_inner(m_file.GetWriteHook())
    {
        m_file.SetWriteHook(this);
    }
    void BeforeWrite(CFile &file, std::int64_t pos, unsigned count, const void *bytes) override
    {
        m_inner->BeforeWrite(file, pos, count, bytes);
    }
    // The journal is not asked again after the first run (it may be gone by then).
    int BeforeFileWrite() override { return m_runs++ > 0 ? EIO : m_inner->BeforeFileWrite(); }

private:
    CFile &m_file;
    CFileWriteHook *m_inner;
    int m_runs = 0;
};

// A table left in the middle of a change: its bytes then, and its journal's.
struct HalfMade {
    Bytes table, journal;
};

class JournalChecks : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        path_ = Path("t.tvx");
        CKeld db;
        ASSERT_TRUE(db.CreateField("id", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateField("name", FIELD_STRING, 20));
        ASSERT_TRUE(db.CreateField("blob", FIELD_BINARY, 0));
        ASSERT_TRUE(db.CreateKey("id", KEY_UNIQUE, 0, 0, 0, 0));
        ASSERT_TRUE(db.CreateKey("name", KEY_DUPLICATE, 1, CASE_IGNORE, 0, 0));
        ASSERT_TRUE(db.CreateDB(path_.c_str(), "journal checks"));
        for (int id = 0; id < 300; ++id) {
            const Bytes blob = PatternBytes(id % 5 == 0 ? 3000 : 0, static_cast<unsigned>(id));
            ASSERT_TRUE(Put(db, id, "name " + std::to_string(id % 40), blob));
        }
        db.CloseDB();
        before_ = ReadBytes(path_);
        ASSERT_NO_FATAL_FAILURE(first_ = LeaveHalfMade());
        ASSERT_NO_FATAL_FAILURE(second_ = LeaveHalfMade());
    }

    static bool Put(CKeld &db, int id, const std::string &name, const Bytes &blob)
    {
        return db.SetField(&id, 0) && db.SetFieldStr(name.c_str(), 1) &&
               db.AppendChunk(const_cast<unsigned char *>(blob.data()), static_cast<int>(blob.size()), 2) &&
               db.Insert(nullptr, 0);
    }

    std::string JournalPath() const { return path_ + "-journal"; }

    // The same change each time, from the table as before it: a record deleted near the start,
    // one renamed in the middle, one inserted at the end; its Flush gets one run of pages out.
    HalfMade LeaveHalfMade()
    {
        WriteBytes(path_, before_);
        std::filesystem::remove(JournalPath());
        HalfMade made;
        {
            CKeld db;
            EXPECT_TRUE(db.OpenDB(path_.c_str(), kOpenExclusive)) << db.GetErrMsg();
            SecondRunRefused hook(db);
            int id = 3;
            EXPECT_TRUE(db.GetEqual(0, &id, nullptr, 0) && db.Delete());
            id = 150;
            EXPECT_TRUE(db.GetEqual(0, &id, nullptr, 0) && db.SetFieldStr("renamed", 1) && db.Update(nullptr, 0));
            EXPECT_TRUE(Put(db, 1000, "late", PatternBytes(5000, 9)));
            EXPECT_THROW(db.Flush(), CFileException);
            made.table = ReadBytes(path_);
            made.journal = ReadBytes(JournalPath());
            try {
                db.CloseDB();   // refused too: nothing more reaches the table
            } catch (const CFileException &) {
            }
        }
        EXPECT_NE(made.table, before_) << "no page of the change reached the table";
        EXPECT_EQ(Header(made.journal).kind, keld::jnl::Kind::live);
        return made;
    }

    static keld::jnl::Verdict Header(const Bytes &journal)
    {
        return keld::jnl::InspectHeader(journal.data(), std::min(journal.size(), keld::jnl::kHeaderSize));
    }

    // The journal's header with h in its place, the checksum made to fit.
    static Bytes WithHeader(Bytes journal, const keld::jnl::Header &h)
    {
        keld::jnl::EncodeHeader(h, journal.data());
        return journal;
    }

    // Lays the half-made table beside journal and opens it (flags): opened, the table must be
    // exactly as before the change; refused, both files exactly as they were, and the text
    // says why. Returns whether it opened.
    ::testing::AssertionResult OpenBeside(const Bytes &journal, bool &opened, int flags = kOpenShared,
                                          const Bytes *table = nullptr)
    {
        const Bytes &half = table ? *table : first_.table;
        WriteBytes(path_, half);
        WriteBytes(JournalPath(), journal);
        CKeld db;
        opened = db.OpenDB(path_.c_str(), flags);
        const std::string error = db.GetErrMsg();
        db.CloseDB();
        if (opened) {
            if (ReadBytes(path_) != before_)
                return ::testing::AssertionFailure() << "opened, but the table is not as before the change";
            return ::testing::AssertionSuccess();
        }
        if (ReadBytes(path_) != half || ReadBytes(JournalPath()) != journal)
            return ::testing::AssertionFailure() << "refused (" << error << "), but a file changed";
        if (error.empty())
            return ::testing::AssertionFailure() << "refused without a text";
        lastError_ = error;
        return ::testing::AssertionSuccess();
    }

    std::string path_;
    Bytes before_;
    HalfMade first_, second_;
    std::string lastError_;
};

TEST_F(JournalChecks, AWholeJournalPutsTheTableBackAndGoes)
{
    bool opened = false;
    ASSERT_TRUE(OpenBeside(first_.journal, opened));
    EXPECT_TRUE(opened) << lastError_;
    EXPECT_FALSE(std::filesystem::exists(JournalPath()));
    ExpectTvxcheckClean(path_);
}

// Each journal below comes from a half-made change, and none may be applied.
TEST_F(JournalChecks, AJournalThatFailsACheckIsNeverApplied)
{
    const keld::jnl::Header h = Header(first_.journal).header;
    auto oldLength = [&](std::int64_t length) {
        keld::jnl::Header forged = h;
        forged.oldLength = length;
        return WithHeader(first_.journal, forged);
    };
    const struct {
        const char *what;
        Bytes journal;
    } cases[] = {
        {"old length 2^40", oldLength(std::int64_t{1} << 40)},
        {"old length -1", oldLength(-1)},
        {"old length 0", oldLength(0)},
        {"old length 100", oldLength(100)},
        {"old length 2^40, the checksum left as it was",
         [&] {
             Bytes j = first_.journal;
             PutI32(j, 24, 0);
             PutI32(j, 28, 256);
             return j;
         }()},
        {"all garbage", PatternBytes(first_.journal.size(), 77)},
        {"garbage of 4,096 bytes", PatternBytes(4096, 78)},
        {"a header counting one range more",
         [&] {
             keld::jnl::Header more = h;
             ++more.ranges;
             return WithHeader(first_.journal, more);
         }()},
        // The same change made again under another salt: its ranges hold the same places,
        // sizes and bytes, but their checksums were seeded with the other change's salt.
        {"the ranges of an earlier change",
         [&] {
             EXPECT_EQ(first_.journal.size(), second_.journal.size());
             EXPECT_NE(Header(first_.journal).header.salt, Header(second_.journal).header.salt);
             Bytes j = second_.journal;
             std::copy(first_.journal.begin(), first_.journal.begin() + keld::jnl::kHeaderSize, j.begin());
             return j;
         }()},
        {"a byte of a saved range changed",
         [&] {
             Bytes j = first_.journal;
             j[keld::jnl::kHeaderSize + keld::jnl::kRangeHead + 1] ^= 0x20;
             return j;
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bool opened = true;
        ASSERT_TRUE(OpenBeside(c.journal, opened));
        EXPECT_FALSE(opened);
        EXPECT_EQ(lastError_.rfind(kDamaged, 0), 0u) << lastError_;
    }
}

// A journal cut anywhere before the end of its counted ranges is refused; cut later (or not
// at all) it puts the table back. (A journal cut to nothing cannot be told from one a change
// had not begun to write, which is ignored: the cuts start at byte 10.)
TEST_F(JournalChecks, AJournalCutAtEveryTenthByteIsRefusedOrPutsTheTableBackWhole)
{
    const std::int64_t end = Header(first_.journal).header.end;
    ASSERT_GT(end, static_cast<std::int64_t>(keld::jnl::kHeaderSize));
    for (std::size_t cut = 10; cut <= first_.journal.size(); cut += 10) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Bytes journal(first_.journal.begin(), first_.journal.begin() + static_cast<std::ptrdiff_t>(cut));
        bool opened = false;
        ASSERT_TRUE(OpenBeside(journal, opened));
        EXPECT_EQ(opened, static_cast<std::int64_t>(cut) >= end) << lastError_;
    }
}

// A reader that cannot put a change back is told why; a damaged journal is told as damaged,
// also to one that could write.
TEST_F(JournalChecks, TheRefusalSaysWhichIsWrong)
{
    bool opened = true;
    ASSERT_TRUE(OpenBeside(first_.journal, opened, static_cast<int>(CFile::modeRead | CFile::shareDenyNone)));
    EXPECT_FALSE(opened);
    EXPECT_EQ(lastError_, "the table was left in the middle of a change; open it for reading and writing to put it back");
    // Cut inside its last counted range.
    const Bytes cut(first_.journal.begin(), first_.journal.begin() + (Header(first_.journal).header.end - 1));
    for (const int flags : {static_cast<int>(CFile::modeRead | CFile::shareDenyNone), kOpenShared, kOpenExclusive}) {
        ASSERT_TRUE(OpenBeside(cut, opened, flags));
        EXPECT_FALSE(opened);
        EXPECT_EQ(lastError_.rfind(kDamaged, 0), 0u) << lastError_;
    }
    // CreateDB over the table keeps both files too.
    WriteBytes(path_, first_.table);
    WriteBytes(JournalPath(), cut);
    CKeld db;
    ASSERT_TRUE(db.CreateField("x", FIELD_INT, 0));
    ASSERT_TRUE(db.CreateKey("x", KEY_UNIQUE, 0, 0, 0, 0));
    EXPECT_FALSE(db.CreateDB(path_.c_str(), ""));
    EXPECT_EQ(std::string(db.GetErrMsg()).rfind(kDamaged, 0), 0u) << db.GetErrMsg();
    EXPECT_EQ(ReadBytes(path_), first_.table);
    EXPECT_EQ(ReadBytes(JournalPath()), cut);
}

// Journals with nothing to put back: none ever written, one a change had not begun to write,
// one whose change ended (its ranges left behind), and a finished one of the earlier layout.
// The table opens as it is; the next change writes the journal anew.
TEST_F(JournalChecks, AnEmptyOrFinishedJournalIsIgnored)
{
    keld::jnl::Header finished = Header(first_.journal).header;
    finished.live = 0;
    Bytes older(32, 0);
    std::memcpy(older.data(), "KeldJnl1", 8);
    PutI32(older, 8, 41);
    const Bytes journals[] = {Bytes{}, Bytes(4096, 0), WithHeader(first_.journal, finished), older};
    for (const Bytes &journal : journals) {
        SCOPED_TRACE(journal.size());
        WriteBytes(path_, before_);
        WriteBytes(JournalPath(), journal);
        CKeld db;
        ASSERT_TRUE(db.OpenDB(path_.c_str(), kOpenShared)) << db.GetErrMsg();
        EXPECT_EQ(ReadBytes(path_), before_);
        ASSERT_TRUE(Put(db, 2000, "after", PatternBytes(100, 1)));
        EXPECT_EQ(Header(ReadBytes(JournalPath())).kind, keld::jnl::Kind::finished);
        db.CloseDB();
        EXPECT_FALSE(std::filesystem::exists(JournalPath()));
        ExpectTvxcheckClean(path_);
    }
}

TEST_F(JournalChecks, AnEarlierVersionsLiveJournalIsLeftForThatVersion)
{
    Bytes older(4096 + 100, 0);
    std::memcpy(older.data(), "KeldJnl1", 8);
    PutI32(older, 16, 1);
    PutI32(older, 24, static_cast<std::int32_t>(before_.size()));
    bool opened = true;
    ASSERT_TRUE(OpenBeside(older, opened));
    EXPECT_FALSE(opened);
    EXPECT_NE(lastError_.find("earlier version of the engine"), std::string::npos) << lastError_;
    const ToolResult r = RunTvxcheck(path_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("earlier version of the engine"), std::string::npos) << r.output;
}

// tvxcheck tells a live journal as a change left half-made, with how to put it back, and
// nothing else; a damaged one as damaged, followed by the table's checks.
TEST_F(JournalChecks, TvxcheckTellsAHalfMadeChangeAndADamagedJournal)
{
    WriteBytes(path_, first_.table);
    WriteBytes(JournalPath(), first_.journal);
    ToolResult r = RunTvxcheck(path_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(path_ + ": a change was left half-made"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Open the table for reading and writing"), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;

    WriteBytes(JournalPath(), PatternBytes(300, 3));
    r = RunTvxcheck(path_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("-journal, is damaged ("), std::string::npos) << r.output;

    WriteBytes(path_, before_);
    WriteBytes(JournalPath(), Bytes(4096, 0));
    ExpectTvxcheckClean(path_);
}

} // namespace
