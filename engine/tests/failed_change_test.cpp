// A record or blob change that fails half-way on a table held exclusively, or inside a write
// batch, leaves the table as before that call: the earlier calls of the same unflushed change
// stay, the later ones go on from there, and after Flush (or the batch's end) the table opens
// clean, tvxcheck finds nothing wrong and every key holds exactly the records the successful
// calls made. Failures are made by a hook on the table's file that refuses a chosen write (as a
// failing write or read of the file would throw), at every write of the call in turn; the file
// size limit of the system makes a real one.

#include <csignal>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "keld_test_support.h"

struct KeldFaultTestPeer {
    static CFile &File(CKeld &db) { return db.m_file; }
    // The last chain record of the duplicate chain key keyNo's cursor is in.
    static int ChainLast(const CKeld &db, int keyNo) { return db.m_dupRec[keyNo].last; }
};

using namespace keldtest;

namespace {

constexpr int kId = 0, kName = 1, kBlob = 2;
constexpr int kRecordLength = 4 + 24 + 8;   // the fields' bytes, in their order

// Passes every write on to the table's own hook (its journal), but refuses `count` of them
// from the `at`-th one after Arm (0: the next), before they reach it or the file.
class FailingHook final : public CFileWriteHook {
public:
    void Install(CKeld &db)
    {
        CFile &file = KeldFaultTestPeer::File(db);
        m_inner = file.GetWriteHook();
        ASSERT_NE(m_inner, nullptr) << "the table has no journal";
        file.SetWriteHook(this);
    }
    void Arm(int at, int count = 1)
    {
        m_left = at;
        m_count = count;
        fired = 0;
    }
    void BeforeWrite(CFile &file, std::int64_t pos, unsigned count, const void *bytes) override
    {
        if (m_count > 0 && m_left-- <= 0) {
            --m_count;
            ++fired;
            throw CFileException(CFileException::hardIO, EIO, file.GetFilePath(), "write");
        }
        m_inner->BeforeWrite(file, pos, count, bytes);
    }
    void Disarm() { m_count = 0; }
    int BeforeFileWrite() override { return m_inner->BeforeFileWrite(); }

    int fired = 0;

private:
    CFileWriteHook *m_inner = nullptr;
    int m_left = 0;
    int m_count = 0;
};

// What the table must hold: name and blob of each id.
struct Row {
    std::string name;
    Bytes blob;
    bool operator==(const Row &) const = default;
};
using Model = std::map<int, Row>;

std::string NameOf(int id) { return "Name" + std::to_string(id % 37); }

bool Put(CKeld &db, int id, const std::string &name)
{
    return db.SetFieldStr(std::to_string(id).c_str(), kId) && db.SetFieldStr(name.c_str(), kName) &&
           db.Insert(nullptr, 0);
}

bool MakeCurrent(CKeld &db, int id) { return db.GetEqual(0, &id, nullptr, 0); }

Bytes BlobOfCurrent(CKeld &db)
{
    Bytes out(static_cast<std::size_t>(std::max(db.GetChunkSize(kBlob), 0)));
    if (!out.empty() && !(db.GotoChunkPos(kBlob) && db.GetChunk(out.data(), static_cast<int>(out.size()), kBlob)))
        out.assign(1, 0xEE);   // unreadable: differs from any blob the model holds
    return out;
}

// The rows of a walk of key keyNo, in its order: each record's id and row.
std::vector<std::pair<int, Row>> WalkRows(CKeld &db, int keyNo)
{
    std::vector<std::pair<int, Row>> rows;
    for (bool more = db.GetFirst(keyNo, nullptr, 0); more && rows.size() < 100000; more = db.GetNext(keyNo, nullptr, 0))
        rows.emplace_back(std::atoi(db.GetFieldStr(kId)), Row{db.GetFieldStr(kName), BlobOfCurrent(db)});
    return rows;
}

// The rows key 0 of the table at path holds.
Model ReadModel(const std::string &path)
{
    Model model;
    CKeld db;
    EXPECT_TRUE(db.OpenDB(path.c_str(), CFile::modeRead | CFile::shareDenyNone)) << path << ": " << db.GetErrMsg();
    for (auto &[id, row] : WalkRows(db, 0))
        model.emplace(id, row);
    return model;
}

// Opens the table at path and checks that both keys hold exactly the model's records.
::testing::AssertionResult HoldsExactly(const std::string &path, const Model &model)
{
    CKeld db;
    if (!db.OpenDB(path.c_str(), CFile::modeRead | CFile::shareDenyNone))
        return ::testing::AssertionFailure() << "open: " << db.GetErrMsg();
    if (db.GetRecordNum() != static_cast<int>(model.size()))
        return ::testing::AssertionFailure() << "record count " << db.GetRecordNum() << ", expected " << model.size();
    for (int key : {0, 1}) {
        Model seen;
        for (auto &[id, row] : WalkRows(db, key))
            if (!seen.emplace(id, row).second)
                return ::testing::AssertionFailure() << "key " << key << " holds id " << id << " twice";
        if (seen != model) {
            auto failure = ::testing::AssertionFailure() << "key " << key << " holds " << seen.size() << " records";
            for (const auto &[id, row] : model) {
                auto it = seen.find(id);
                if (it == seen.end())
                    failure << "; id " << id << " missing";
                else if (!(it->second == row))
                    failure << "; id " << id << " is " << it->second.name << " (" << it->second.blob.size()
                            << " blob bytes), expected " << row.name << " (" << row.blob.size() << ")";
            }
            for (const auto &[id, row] : seen)
                if (!model.count(id))
                    failure << "; id " << id << " unexpected";
            return failure;
        }
    }
    return ::testing::AssertionSuccess();
}

enum class Held { exclusively, inBatch };

// The failing calls, each on a table that already holds the base records and the earlier
// calls of the change (the last of which began a blob for the record being built).
struct Call {
    const char *name;
    std::function<bool(CKeld &)> prepare;   // reads that make the record to change current
    std::function<bool(CKeld &)> run;
    bool refused = false;                      // run returns false, having begun to write
    std::function<bool(CKeld &)> after = [](CKeld &) { return true; };   // run or not
};

const Bytes kEarlyBlob = PatternBytes(3000, 7);
const Bytes kLateBlob = PatternBytes(9000, 8);

auto nothing = [](CKeld &) { return true; };
char g_record[kRecordLength];
int g_chainLast = -1;
char g_chainTag[8];
auto current = [](int id) { return [id](CKeld &db) { return MakeCurrent(db, id); }; };

const Call kCalls[] = {
    {"Insert into a duplicate chain", nothing, [](CKeld &db) { return Put(db, 2000, "Name3"); }},
    {"Insert of a new name", nothing, [](CKeld &db) { return Put(db, 2001, "Zz new"); }},
    {"Update of both keys", current(20),
     [](CKeld &db) { return db.SetFieldStr("2020", kId) && db.SetFieldStr("Name5", kName) && db.Update(nullptr, 0); }},
    // The record's own image (id, name, blob reference), given a new id.
    {"Update of a record with a blob",
     [](CKeld &db) {
         int id = 25;
         return db.GetEqual(0, &id, g_record, 0);
     },
     [](CKeld &db) {
         const int id = 2025;
         std::memcpy(g_record, &id, 4);
         return db.Update(g_record, 0);
     }},
    {"Delete", current(31), [](CKeld &db) { return db.Delete(); }},
    {"Delete of a record with a blob", current(40), [](CKeld &db) { return db.Delete(); }},
    {"AppendChunk", nothing,
     [](CKeld &db) { return db.AppendChunk(const_cast<unsigned char *>(kLateBlob.data()), 9000, kBlob); }},
    // A damaged chain record met after the record and its first key were written: the insert
    // returns false. The damage is made, and mended afterwards, through the table's file.
    {"Insert meeting a damaged chain",
     [](CKeld &db) {
         char name[] = "Name3";
         if (!db.GetEqual(1, name, nullptr, 0))
             return false;
         g_chainLast = KeldFaultTestPeer::ChainLast(db, 1);
         CFile &file = KeldFaultTestPeer::File(db);
         file.Seek(g_chainLast, CFile::begin);
         if (file.Read(g_chainTag, 8) != 8)
             return false;
         file.Seek(g_chainLast, CFile::begin);
         file.Write("damaged", 8);
         return true;
     },
     [](CKeld &db) { return Put(db, 2000, "Name3"); }, true,
     [](CKeld &db) {
         CFile &file = KeldFaultTestPeer::File(db);
         file.Seek(g_chainLast, CFile::begin);
         file.Write(g_chainTag, 8);
         return true;
     }},
};

class FailedChange : public TempDirTest {
protected:
    // The base table: ids 0..399 (every fifth with a blob), every seventh deleted again, so
    // the free lists of records, chain records and blob blocks hold items.
    void SetUp() override
    {
        TempDirTest::SetUp();
        const std::string base = Path("base.tvx");
        CKeld db;
        ASSERT_TRUE(db.CreateField("id", FIELD_INT, 0));
        ASSERT_TRUE(db.CreateField("name", FIELD_STRING, 24));
        ASSERT_TRUE(db.CreateField("blob", FIELD_BINARY, 0));
        ASSERT_TRUE(db.CreateKey("id", KEY_UNIQUE, kId, 0, 0, 0));
        ASSERT_TRUE(db.CreateKey("name", KEY_DUPLICATE, kName, CASE_IGNORE, 0, 0));
        ASSERT_TRUE(db.CreateDB(base.c_str(), ""));
        for (int id = 0; id < 400; ++id) {
            if (id % 5 == 0) {
                const Bytes blob = PatternBytes(static_cast<std::size_t>(500 + 7 * id), static_cast<unsigned>(id));
                ASSERT_TRUE(db.AppendChunk(const_cast<unsigned char *>(blob.data()), static_cast<int>(blob.size()), kBlob));
            }
            ASSERT_TRUE(Put(db, id, NameOf(id))) << db.GetErrMsg();
        }
        for (int id = 0; id < 400; id += 7) {
            ASSERT_TRUE(MakeCurrent(db, id));
            ASSERT_TRUE(db.Delete());
        }
        db.CloseDB();
        m_baseBytes = ReadBytes(base);
    }

    // One change: its earlier calls, the call (at: the first of failCount refused writes, -1
    // none; skip: the call left out), a later insert and the record built, then the change's
    // end (Flush, or the batch's Finish).
    enum class Outcome {
        whole,       // no write was refused
        undone,      // the call failed (it threw, or a refused call returned false)
        undoFailed,  // a refused call's own undo had a write refused: the change was dropped
    };
    Outcome RunChange(const std::string &path, Held held, const Call &call, int at, int failCount, bool skip = false)
    {
        WriteBytes(path, m_baseBytes);
        FailingHook hook;   // outlives the table object
        CKeld db;
        EXPECT_TRUE(db.OpenDB(path.c_str(), held == Held::exclusively ? kOpenExclusive : kOpenShared)) << db.GetErrMsg();
        hook.Install(db);
        std::unique_ptr<CKeldWriteBatch> batch;
        if (held == Held::inBatch)
            batch = std::make_unique<CKeldWriteBatch>(db);

        EXPECT_TRUE(Put(db, 1000, "Early"));
        EXPECT_TRUE(MakeCurrent(db, 5));
        EXPECT_TRUE(db.SetFieldStr("5", kId) && db.SetFieldStr("Renamed", kName) && db.Update(nullptr, 0));
        EXPECT_TRUE(MakeCurrent(db, 11) && db.Delete());
        EXPECT_TRUE(call.prepare(db));
        // A blob begun for the record being built (which the call may take, as Insert does).
        EXPECT_TRUE(db.AppendChunk(const_cast<unsigned char *>(kEarlyBlob.data()), 3000, kBlob));

        Outcome outcome = Outcome::whole;
        if (!skip) {
            hook.Arm(at, at < 0 ? 0 : failCount);
            bool threw = false;
            try {
                EXPECT_EQ(call.run(db), !call.refused) << call.name << ": " << db.GetErrMsg();
            } catch (const CFileException &) {
                threw = true;
            }
            // A refused call may meet the refusal in its undo, after it has returned.
            EXPECT_TRUE(threw == (hook.fired > 0) || call.refused);
            outcome = hook.fired == 0 ? Outcome::whole : threw ? Outcome::undone : Outcome::undoFailed;
            hook.Disarm();
        }
        EXPECT_TRUE(call.after(db));

        // The object goes on from where the call found it.
        EXPECT_TRUE(db.SetFieldStr("3000", kId) && db.SetFieldStr("Built", kName) && db.Insert(nullptr, 0))
            << db.GetErrMsg();
        EXPECT_TRUE(Put(db, 4000, "Late")) << db.GetErrMsg();
        if (batch)
            batch->Finish();
        else
            db.Flush();
        db.CloseDB();
        return outcome;
    }

    // What the table holds after the same change with the call left out, or run whole.
    Model Expected(Held held, const Call &call, bool withCall)
    {
        const std::string path = Path(withCall ? "with.tvx" : "without.tvx");
        RunChange(path, held, call, -1, 0, !withCall);
        const Model model = ReadModel(path);
        // The earlier calls are in it.
        EXPECT_TRUE(model.count(1000) && model.count(5) && model.at(5).name == "Renamed" && !model.count(11) &&
                    model.count(3000) && model.count(4000));
        return model;
    }

    // What the table holds when the change was dropped after all: the base, and the two
    // records the later calls insert (the record being built emptied).
    Model Dropped()
    {
        Model model = ReadModel(Path("base.tvx"));
        model[3000] = Row{"Built", {}};
        model[4000] = Row{"Late", {}};
        return model;
    }

    Bytes m_baseBytes;
};

class FailedChangeEveryWrite : public FailedChange, public ::testing::WithParamInterface<std::tuple<Held, int>> {};

// Every write of the call refused in turn, until the call runs whole.
TEST_P(FailedChangeEveryWrite, LeavesTheTableAsBeforeTheCall)
{
    const auto [held, callNo] = GetParam();
    const Call &call = kCalls[callNo];
    const Model without = Expected(held, call, false), with = Expected(held, call, true), dropped = Dropped();
    if (call.refused) {
        ASSERT_EQ(without, with) << "a refused call changed the table";
    } else {
        ASSERT_NE(without, with) << "the call changes nothing";
    }
    std::vector<std::string> paths;
    int at = 0;
    for (;; ++at) {
        ASSERT_LT(at, 500) << "the call never ran whole";
        const std::string path = Path("t" + std::to_string(at) + ".tvx");
        const Outcome outcome = RunChange(path, held, call, at, 1);
        if (HasFailure())
            return;
        const Model &expected = outcome == Outcome::whole ? with : outcome == Outcome::undone ? without : dropped;
        EXPECT_TRUE(HoldsExactly(path, expected)) << call.name << ", write " << at << " refused";
        paths.push_back(path);
        if (outcome == Outcome::whole)
            break;
    }
    EXPECT_GT(at, 0) << "the call wrote nothing";
    const ToolResult r = RunTvxcheck(paths);
    EXPECT_EQ(r.status, 0) << call.name << ":\n" << r.output;
}

INSTANTIATE_TEST_SUITE_P(Calls, FailedChangeEveryWrite,
                         ::testing::Combine(::testing::Values(Held::exclusively, Held::inBatch),
                                            ::testing::Range(0, static_cast<int>(std::size(kCalls)))),
                         [](const auto &info) {
                             std::string name = std::get<0>(info.param) == Held::exclusively ? "Exclusive_" : "Batch_";
                             for (const char *c = kCalls[std::get<1>(info.param)].name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// When putting the call's bytes back fails too, the whole unflushed change goes, as a shared
// table's would: the earlier calls with it, the record being built emptied; the table stays
// sound and the object usable.
TEST_F(FailedChange, AFailingUndoDropsTheWholeChange)
{
    for (const Held held : {Held::exclusively, Held::inBatch}) {
        const std::string path = Path(held == Held::exclusively ? "x.tvx" : "b.tvx");
        // The update's sixth write fails, and every write after it until the call is over.
        ASSERT_EQ(RunChange(path, held, kCalls[2], 5, 1000), Outcome::undone);
        EXPECT_TRUE(HoldsExactly(path, Dropped()));
        ExpectTvxcheckClean(path);
    }
}

// Runs body on the table at path, opened with flags, in a child process whose files may not
// grow past limitAt bytes (the system refuses such a write with EFBIG, as a full disk refuses
// one); body may lift the limit with the function it is given. The
// table is flushed and closed after it. Returns the child's exit status: body's result, 10
// when the table did not open, 14 when the last Flush or CloseDB threw.
int UnderSizeLimit(const std::string &path, int flags, std::size_t limitAt,
                   const std::function<int(CKeld &, const std::function<void()> &lift)> &body)
{
    const pid_t child = fork();
    if (child == 0) {
        int status = 0;
        {
            CKeld db;
            if (!db.OpenDB(path.c_str(), flags))
                _exit(10);
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            const rlimit lowered{static_cast<rlim_t>(limitAt), limit.rlim_max};
            setrlimit(RLIMIT_FSIZE, &lowered);
            status = body(db, [&limit] { setrlimit(RLIMIT_FSIZE, &limit); });
            setrlimit(RLIMIT_FSIZE, &limit);
            try {
                db.Flush();
                db.CloseDB();
            } catch (const CFileException &) {
                status = 14;
            }
        }
        _exit(status);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A real failure: the file may not grow past a limit, met by a blob append far larger than
// the kept pages, in the middle of an exclusive change.
TEST_F(FailedChange, AFileThatCannotGrowFailsOnlyTheCallThatGrewIt)
{
    const std::string path = Path("limit.tvx");
    WriteBytes(path, m_baseBytes);
    const int status = UnderSizeLimit(path, kOpenExclusive, m_baseBytes.size() + (4 << 20), [](CKeld &db, auto &lift) {
        const Bytes big = PatternBytes(12 << 20, 3);
        if (!Put(db, 1000, "Early"))
            return 11;
        bool threw = false;
        try {
            db.AppendChunk(const_cast<unsigned char *>(big.data()), static_cast<int>(big.size()), kBlob);
        } catch (const CFileException &e) {
            threw = e.m_cause == CFileException::diskFull;
        }
        if (!threw)
            return 12;
        lift();
        return Put(db, 4000, "Late") ? 0 : 13;
    });
    ASSERT_EQ(status, 0);
    Model expected = ReadModel(Path("base.tvx"));
    expected[1000] = Row{"Early", {}};
    expected[4000] = Row{"Late", {}};
    EXPECT_TRUE(HoldsExactly(path, expected));
    EXPECT_LT(ReadBytes(path).size(), m_baseBytes.size() + 4096) << "the refused blob's bytes stayed";
    ExpectTvxcheckClean(path);
}

// A blob append the file cannot take (the size limit again) leaves the record being built as
// before it, on a table held exclusively and on one opened shared: records with blobs go in
// until a call fails, then one more record without an append goes in; every record stored
// holds either no blob or its whole blob, and tvxcheck finds every blob block inside the file.
TEST_F(FailedChange, AnAppendTheFileCannotTakeLeavesNoReferenceBehind)
{
    for (const int flags : {kOpenExclusive, kOpenShared}) {
        SCOPED_TRACE(flags == kOpenShared ? "shared" : "exclusive");
        const std::string path = Path(flags == kOpenShared ? "full-shared.tvx" : "full-exclusive.tvx");
        WriteBytes(path, m_baseBytes);
        const int status = UnderSizeLimit(path, flags, m_baseBytes.size() + (1 << 20), [](CKeld &db, auto &) {
            bool failed = false;
            for (int id = 1000; id < 1400 && !failed; ++id) {
                const Bytes blob = PatternBytes(static_cast<std::size_t>(20000 + id), static_cast<unsigned>(id));
                try {
                    failed = !(db.SetFieldStr(std::to_string(id).c_str(), kId) && db.SetFieldStr("Full", kName) &&
                               db.AppendChunk(const_cast<unsigned char *>(blob.data()), static_cast<int>(blob.size()),
                                              kBlob) &&
                               db.Insert(nullptr, 0));
                    db.Flush();
                } catch (const CFileException &) {
                    failed = true;
                }
            }
            if (!failed)
                return 11;
            try {
                if (!Put(db, 5000, "After"))
                    return 12;
                db.Flush();
            } catch (const CFileException &) {
            }
            return 0;
        });
        ASSERT_EQ(status, 0);
        const Model table = ReadModel(path);
        ASSERT_TRUE(table.count(5000));
        EXPECT_TRUE(table.at(5000).blob.empty());
        int full = 0;
        for (const auto &[id, row] : table) {
            if (id < 1000 || id == 5000)
                continue;
            ++full;
            const Bytes whole = PatternBytes(static_cast<std::size_t>(20000 + id), static_cast<unsigned>(id));
            EXPECT_TRUE(row.blob.empty() || row.blob == whole) << "record " << id;
        }
        EXPECT_GT(full, 10);
        ExpectTvxcheckClean(path);
    }
}

} // namespace
