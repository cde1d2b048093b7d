// CompactDB: copies a table into a new file that holds only its live records, fresh trees
// and contiguous blobs. The copy numbers its autoinc fields afresh in the source's key 0
// order and stores trimmed records. The table holds what inserting the source's records
// one by one into a new table gives (records, values, chains, key order), laid out by the
// bulk build front to back with full nodes; it falls back to those inserts for a source it
// cannot copy whole. A compaction that fails part way (a full disk) removes the target it
// made and that target's journal, so that nothing is left that could be taken for the copy.

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "compact_internal.h"

using namespace keld::compact;

namespace {

bool NameTaken(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The files this call made at the target: the table (once CreateDB held it, or, where
// CreateDB failed, a file at a name that was free before) and its journal.
class Made {
public:
    explicit Made(const char *target)
        : m_target(target ? target : ""), m_tableWasFree(!NameTaken(m_target)),
          m_journalWasFree(!NameTaken(m_target + "-journal"))
    {
    }

    // After t's CreateDB, whether it succeeded, failed or threw: a table it holds is this call's,
    // with the journal beside it.
    void Note(const CKeld &t)
    {
        if (!m_table.empty())
            return;
        m_table = KeldCompactBuilder::FileOf(t);
        m_journal = !m_table.empty();
    }
    // CreateDB failed: what it left at names that were free is this call's.
    void NoteRefused()
    {
        if (m_table.empty() && m_tableWasFree && NameTaken(m_target)) {
            m_table = m_target;
            m_journal = m_journalWasFree;
        }
    }

    // Removes them: the table first, so that a death in between leaves no table without its journal.
    void Remove() const
    {
        if (m_table.empty())
            return;
        ::unlink(m_table.c_str());
        if (m_journal)
            ::unlink((m_table + "-journal").c_str());
    }

private:
    const std::string m_target;
    const bool m_tableWasFree, m_journalWasFree;
    std::string m_table;
    bool m_journal = false;
};

} // namespace

bool CompactDB(char const *source, char const *target)
{
    if (!source || !target)
        return false;
    // Both files by their real paths (every symbolic link resolved), as the tables name them.
    const std::string from = keld::core::RealFilePath(source), to = keld::core::RealFilePath(target);
    Made made(to.c_str());
    try {
        int built = -1;
        {
            CKeld s, t;
            bool ready = false;
            try {
                ready = OpenSourceMakeTarget(from.c_str(), to.c_str(), s, t);
            } catch (...) {
                made.Note(t);
                throw;
            }
            made.Note(t);
            if (!ready) {
                if (s.IsDBOpen())
                    made.NoteRefused();
                made.Remove();
                return false;
            }
            built = KeldCompactBuilder::Build(s, t);
            s.CloseDB();
            t.CloseDB();
        }
        if (built < 0)
            return CopyRecordByRecord(from.c_str(), to.c_str());
        return built > 0;
    } catch (...) {
        // The objects are closed by now: nothing writes to the files any more.
        made.Remove();
        throw;
    }
}
