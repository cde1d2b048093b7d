#pragma once
// The fixture of the journal's tests: a table of 300 records (a unique int key "id", a
// duplicate string key "name" ignoring case, a binary field "blob"; every third record named
// "same", every fifth with a 3,000-byte blob) in the test's own folder, and a process that dies
// in the middle of a change of it.

#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "keld_test_support.h"

namespace keldtest {

class JournalTable : public TempDirTest {
protected:
    static constexpr int kRecords = 300;   // the table as SetUp made it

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
        ASSERT_TRUE(db.CreateDB(path_.c_str(), "journal"));
        for (int i = 0; i < kRecords; ++i)
            ASSERT_TRUE(Insert(db, i, i % 3 == 0 ? "same" : "name " + std::to_string(i), i % 5 == 0 ? 3000 : 0));
    }

    static bool Insert(CKeld &db, int id, const std::string &name, int blobSize)
    {
        const Bytes blob = PatternBytes(static_cast<std::size_t>(blobSize), static_cast<unsigned>(id));
        return db.SetField(&id, 0) && db.SetFieldStr(name.c_str(), 1) &&
               db.AppendChunk(const_cast<unsigned char *>(blob.data()), blobSize, 2) && db.Insert(nullptr, 0);
    }

    std::string JournalPath() const { return path_ + "-journal"; }

    // A child process opens the table at path (path_ when empty) exclusively (or, shared, in
    // one write batch: a change of a shared table is one call or one batch), inserts 200
    // records with blobs of blobSize bytes and deletes one, and ends without Flush or CloseDB.
    void DieInsideAChange(int blobSize, std::string path = {}, bool shared = false)
    {
        if (path.empty())
            path = path_;
        const pid_t pid = fork();
        if (pid == 0)
            EndChild([&] {
                CKeld db;
                if (!db.OpenDB(path.c_str(), shared ? kOpenShared : kOpenExclusive))
                    return 2;
                std::optional<CKeldWriteBatch> batch;
                if (shared)
                    batch.emplace(db);
                for (int i = 1000; i < 1200; ++i)
                    if (!Insert(db, i, "late", blobSize))
                        return 3;
                int id = 7;
                if (!db.GetEqual(0, &id, nullptr, 0) || !db.Delete())
                    return 4;
                _exit(0);   // no Flush, no CloseDB, the batch not finished
            });
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    std::string path_;
};

} // namespace keldtest
