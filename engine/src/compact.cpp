// CompactDB: copies a table into a new file that holds only its live records, fresh trees
// and contiguous blobs. The copy numbers its autoinc fields afresh in the source's key 0
// order and stores trimmed records. The table holds what inserting the source's records
// one by one into a new table gives (records, values, chains, key order), laid out by the
// bulk build front to back with full nodes; it falls back to those inserts for a source it
// cannot copy whole. A compaction that fails part way (a full disk), or that ends with
// nothing of the source copied (the source could not be read, the copy could not begin
// again), removes the target it made and that target's journal, also where a file of the
// target's name was there before (its content was replaced when the compaction began), so that
// nothing is left that could be taken for the copy.

#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "compact_internal.h"
#include "journal_format.h"

using namespace keld::compact;

namespace {

// The files this call made at the target: the table, once CreateDB held it (a CreateDB that
// fails leaves nothing it made), and its journal.
class Made {
public:
    // After t's CreateDB, whether it succeeded, failed or threw: a table it holds is this call's,
    // with the journal beside it.
    void Note(const CKeld &t)
    {
        if (m_table.empty())
            m_table = KeldCompactBuilder::FileOf(t);
    }

    // Removes them: the table first, so that a death in between leaves no table without its
    // journal; under the table's lock taken exclusively, so that a table another program opened
    // meanwhile (its lock held) stays with its journal.
    void Remove() const
    {
        if (m_table.empty())
            return;
        const int fd = ::open(m_table.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            return;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(m_table.c_str());
            ::unlink(keld::jnl::PathOf(m_table).c_str());
        }
        ::close(fd);
    }

private:
    std::string m_table;
};

} // namespace

bool CompactDB(char const *source, char const *target) { return Compact(source, target); }

namespace keld::compact {

bool Compact(const char *source, const char *target, bool journals)
{
    if (!source || !target)
        return false;
    // Both files by their real paths (every symbolic link resolved), as the tables name them.
    const std::string from = keld::core::RealFilePath(source), to = keld::core::RealFilePath(target);
    Made made;
    try {
        int built = -1;
        {
            CKeld s, t;
            bool ready = false;
            try {
                ready = OpenSourceMakeTarget(from.c_str(), to.c_str(), s, t, journals);
            } catch (...) {
                made.Note(t);
                throw;
            }
            made.Note(t);
            if (!ready)
                return false;
            built = KeldCompactBuilder::Build(s, t);
            s.CloseDB();
            t.CloseDB();
        }
        // The copy could not begin again (the source no longer opens, the target cannot be
        // made anew): the target holds nothing of the source, as where the source could not
        // be read at all. A walk that ended early keeps the records it reached.
        bool began = true;
        const bool done = built == -1 ? CopyRecordByRecord(from.c_str(), to.c_str(), journals, &began) : built > 0;
        if (!began || built == KeldCompactBuilder::kUnreadable)
            made.Remove();
        return done;
    } catch (...) {
        // The objects are closed by now: nothing writes to the files any more.
        made.Remove();
        throw;
    }
}

} // namespace keld::compact
