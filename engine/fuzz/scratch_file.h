#pragma once
// The table file of a fuzz target: an anonymous in-memory file, refilled with each input and
// opened by the engine through its /proc path. No journal can be made beside such a path: the
// targets' table objects go without one (KeldJournalTestPeer: no lock, nothing saved), as the
// targets were written for.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "CKeld.h"
#include "../tests/journal_test_peer.h"

struct ScratchFile {
    int fd = -1;
    std::string path;

    explicit ScratchFile(const char *name = "tvx")
    {
        fd = memfd_create(name, MFD_CLOEXEC);
        Require(fd >= 0, "memfd_create failed");
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    void Fill(const uint8_t *data, size_t size)
    {
        Require(ftruncate(fd, 0) == 0, "ftruncate failed");
        for (size_t done = 0; done < size;) {
            const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
            Require(n > 0, "pwrite failed");
            done += static_cast<size_t>(n);
        }
    }
    void Fill(const std::vector<uint8_t> &bytes) { Fill(bytes.data(), bytes.size()); }
    std::vector<uint8_t> Contents() const
    {
        struct stat st {};
        Require(fstat(fd, &st) == 0, "fstat failed");
        std::vector<uint8_t> out(static_cast<size_t>(st.st_size));
        Require(pread(fd, out.data(), out.size(), 0) == static_cast<ssize_t>(out.size()), "pread failed");
        return out;
    }

private:
    static void Require(bool ok, const char *what)
    {
        if (!ok) {
            std::fprintf(stderr, "scratch file: %s\n", what);
            std::abort();
        }
    }
};

// The open flags of the manager (read-write, nothing denied).
constexpr int kOpenShared = CFile::modeReadWrite | CFile::shareDenyNone;

// Opens the input as a table, shared as the manager opens one, runs exercise on it and
// closes it. A read, write or seek the file layer refuses ends the run: the engine reports
// those to its caller by design.
template <class Exercise> void RunOnTable(const uint8_t *data, size_t size, Exercise &&exercise)
{
    static ScratchFile scratch;
    scratch.Fill(data, size);
    CKeld db;
    KeldJournalTestPeer::WithoutJournal(db);
    try {
        if (db.OpenDB(scratch.path.c_str(), kOpenShared))
            exercise(db);
        db.CloseDB();
    } catch (const CFileException &) {
    }
}
