// The journal and the sharing of a table among processes: opening the journal with the table,
// the header written as the bytes that changed, the catch-up with other processes and the
// scope of one public change (see sharing.h and journal.h).

#include "sharing.h"

#include <cstring>
#include <exception>
#include <type_traits>
#include <vector>

#include "changed_runs.h"
#include "fileio.h"
#include "header_check.h"
#include "journal.h"
#include "index_tree.h"
#include "record_memo.h"

using namespace keld;

namespace {

const char kErrLeftLive[] =
    "the table was left in the middle of a change; open it for reading and writing to put it back";
const char kErrChanged[] = "file can't be  opened!";

// Puts back a change another process left live (Journal::Recover); false, with error set to
// why, when the table must not be read.
bool Recovered(Journal &journal, CFile &table, bool writable, CString &error)
{
    switch (journal.Recover(table, writable)) {
    case Journal::Recovery::refused:
        if (writable)   // the journal is what this user may not write
            error = "the table was left in the middle of a change; its journal, " + journal.Path() +
                    ", which puts it back, cannot be written (" + journal.CannotWrite() +
                    "): open the table as a user who may write the journal";
        else
            error = kErrLeftLive;
        return false;
    case Journal::Recovery::damaged:
        error = "the journal beside the table is damaged (" + journal.Damage() +
                "): the change it was saving cannot be put back, so the table is not opened; the table and its "
                "journal are left as they are (keep them, or remove the journal to open the table as it is now)";
        return false;
    case Journal::Recovery::older:
        error = "the table was left in the middle of a change by an earlier version of the engine; open it with "
                "that version to put it back (the table and its journal are left as they are)";
        return false;
    default: return true;
    }
}

// The header bytes that tell what the records are: a table whose other user changed them is
// not one this object can go on with.
bool SameSchema(const DBHEADER &a, const DBHEADER &b)
{
    return a.recordLength == b.recordLength && a.fieldCount == b.fieldCount && a.keyCount == b.keyCount &&
           a.storageMode == b.storageMode && std::memcmp(a.fieldType, b.fieldType, sizeof a.fieldType) == 0 &&
           std::memcmp(a.fieldSize, b.fieldSize, sizeof a.fieldSize) == 0 &&
           std::memcmp(a.keyType, b.keyType, sizeof a.keyType) == 0 &&
           std::memcmp(a.keyField, b.keyField, sizeof a.keyField) == 0 &&
           std::memcmp(a.keyCase, b.keyCase, sizeof a.keyCase) == 0 &&
           std::memcmp(a.keyStart, b.keyStart, sizeof a.keyStart) == 0 &&
           std::memcmp(a.keyLength, b.keyLength, sizeof a.keyLength) == 0 &&
           std::memcmp(a.keyPartCount, b.keyPartCount, sizeof a.keyPartCount) == 0;
}

} // namespace

bool CKeld::OpenJournal(char const *path)
{
    m_file.SetWriteHook(nullptr);   // never left naming a journal that is gone
    m_journal.reset();
    m_cannotChange.clear();
    if (m_testJournal == TestJournal::none)
        return true;
    // No change may begin until the journal is in place, its write hook installed: a throw on
    // the way (a recovery that cannot write the table) leaves this refusal, and the next change
    // outside a batch tries again.
    if (m_bWritable)
        m_cannotChange = NotInPlace(path);
    auto journal = std::make_unique<Journal>();
    const bool opened = journal->Open(path);
    // A journal that holds bytes this user may not read may keep a change left half-made: the
    // table is not read past it.
    if (!journal->CannotRead().empty()) {
        m_strErrMsg = "the journal beside the table, " + journal->Path() + ", cannot be read (" + journal->CannotRead() +
                      "): it may hold a change left half-made, which cannot be put back, so the table is not opened; "
                      "the table and its journal are left as they are (open the table as a user who may read and "
                      "write the journal)";
        return Refused();
    }
    // Without a journal it can write, the table is read as ever and never changed.
    std::string cannot;
    if (m_bWritable && !journal->CannotWrite().empty())
        cannot = "the table cannot be changed while its journal, " + journal->Path() + ", cannot be made or written (" +
                 journal->CannotWrite() + ")";
    if (!opened) {
        m_cannotChange = cannot;
        return true;
    }
    m_journal = std::move(journal);
    if (m_testJournal == TestJournal::savesNothing)
        m_journal->SaveNothing();
    m_journal->SetShared(m_bShared);
    if (!Recovered(*m_journal, m_file, m_bWritable, m_strErrMsg))
        return Refused();
    m_journal->Seen();
    // Taken up by an object that has read the table (a change tried again, a journal another user
    // made since): what it read may be stale, and the counter just seen tells of no change, so
    // its next look at the counter reads the table afresh.
    if (m_bIndexReady)
        m_journal->LookAgain();
    if (m_bWritable && cannot.empty())
        m_file.SetWriteHook(m_journal.get());
    m_cannotChange = cannot;
    return true;
}

bool CKeld::Refused()
{
    if (m_bWritable)
        m_cannotChange = static_cast<const char *>(m_strErrMsg);
    return false;
}

std::string CKeld::NotInPlace(const std::string &table)
{
    return "the table cannot be changed while its journal, " + jnl::PathOf(table) + ", is not in place";
}

bool CKeld::JournalForChange()
{
    // Only at the start of a call outside a batch: a shared batch began without the lock, and a
    // journal found now may hold another process's change to put back first.
    if (m_nChanges == 1 && m_nBatches == 0) {
        if (!OpenJournal(m_file.GetFilePath().c_str()))
            return false;
        if (m_cannotChange.empty())
            return true;
    }
    m_strErrMsg = m_cannotChange;
    return false;
}

bool CKeld::TakeUpJournal()
{
    if (!Journal::FileAt(m_file.GetFilePath()))
        return true;
    // Another user made it since this object opened the table: a change may be under way or
    // left half-made.
    return OpenJournal(m_file.GetFilePath().c_str());
}

bool CKeld::LockReadRecovered()
{
    // Under this lock no living process is in a change: a live one is a dead process's (it
    // died while this object waited, or after it last looked), and is put back before any of
    // its half-made bytes is read. Putting it back takes the lock for writing: this one is
    // given back first.
    for (;;) {
        m_journal->LockRead();
        if (!m_journal->LeftLive())
            return true;
        m_journal->UnlockRead();
        if (!Recovered(*m_journal, m_file, m_bWritable, m_strErrMsg))
            return false;
    }
}

void CKeld::WriteHeaderOut()
{
    // Nothing changed since this object last wrote it: the file holds these bytes already.
    if (m_bWritable && m_headerOnDisk && m_headerWritten && std::memcmp(m_headerWritten.get(), &m_header, sizeof m_header) == 0)
        return;
    // On the stack (a table may be closed by a static object's destructor, after the thread's
    // own objects are gone); zeroed, as the encoding may leave bytes between fields alone.
    constexpr auto size = static_cast<std::size_t>(fmt::kHeaderSize);
    unsigned char now[size] = {};
    fmt::EncodeHeader(m_header, now);
    // While the writes run the file's header bytes are not known.
    std::unique_ptr<DBHEADER> written = std::move(m_headerWritten);
    std::unique_ptr<unsigned char[]> disk = std::move(m_headerOnDisk);
    if (!disk || !m_bWritable) {
        m_file.Seek(0, CFile::begin);
        m_file.Write(now, static_cast<unsigned>(size));
        disk = std::make_unique<unsigned char[]>(size);
        std::memcpy(disk.get(), now, size);
    } else {
        // Runs of changed bytes, joined across short gaps, one write each.
        constexpr std::size_t kGap = 32;
        ForEachChangedRun(disk.get(), now, size, kGap, [&](std::size_t i, std::size_t run) {
            m_file.Seek(static_cast<std::int64_t>(i), CFile::begin);
            m_file.Write(now + i, static_cast<unsigned>(run));
            std::memcpy(disk.get() + i, now + i, run);
        });
    }
    m_headerOnDisk = std::move(disk);
    if (written)
        *written = m_header;
    else
        written = std::make_unique<DBHEADER>(m_header);
    m_headerWritten = std::move(written);
}

void CKeld::Settle()
{
    if (!m_bOpen || !m_bIndexReady)
        return;
    const auto pos = m_file.GetPosition();
    WriteHeaderOut();
    m_file.Flush();
    m_file.Seek(static_cast<std::int64_t>(pos), CFile::begin);
    if (m_journal && m_nBatches == 0)
        m_journal->Commit();
}

bool CKeld::CatchUp()
{
    if (!m_journal)
        return true;
    // The file stays where the caller's last read left it (a change may rely on it).
    struct Position {
        CFile &file;
        const std::uint64_t at;
        ~Position()
        {
            if (file.IsOpen())
                file.Seek(static_cast<std::int64_t>(at), CFile::begin);
        }
    } position{m_file, m_file.GetPosition()};
    if (!Recovered(*m_journal, m_file, m_bWritable, m_strErrMsg))
        return false;
    if (!m_journal->ChangedElsewhere())
        return true;
    // Another process changed the table: what this object keeps of the file is stale.
    m_file.DropCachedPages();
    if (m_nodeMemo)
        m_nodeMemo->Clear();
    m_stepKeysPos = m_stepKeysKey = -1;
    auto disk = std::make_unique<unsigned char[]>(static_cast<std::size_t>(fmt::kHeaderSize));
    DBHEADER h{};
    if (fmt::ReadItem(m_file, 0, disk.get(), fmt::kHeaderSize) != static_cast<unsigned>(fmt::kHeaderSize)) {
        m_strErrMsg = kErrChanged;
        return false;
    }
    fmt::DecodeHeader(disk.get(), h);
    if (!fmt::HeaderIsSound(h, static_cast<std::int64_t>(m_file.GetLength())) || !SameSchema(h, m_header)) {
        m_strErrMsg = kErrChanged;
        return false;
    }
    m_header = h;
    m_headerOnDisk = std::move(disk);
    m_headerWritten.reset();
    Index::CursorsAfterCatchUp(*this);
    m_journal->Seen();
    return true;
}

void CKeld::UndoAbandoned() noexcept
{
    if (!m_journal)
        return;
    m_journal->Abandon();
    bool locked = false;
    try {
        m_journal->Lock();
        locked = true;
        CatchUp();
    } catch (...) {
        // Left live: the next catch-up or opening puts it back.
    }
    if (locked)
        m_journal->Unlock();
}

CKeld::Reading::Reading(CKeld &db) : m_db(db)
{
    // A shared table opened without its journal (none was there, and this user may not make
    // one) reads nothing past one another user made since: it is taken up first. Not inside a
    // write batch: that began without the journal's lock, and its changes stay refused to its end.
    if (db.m_bShared && !db.m_journal && db.m_bIndexReady && db.m_nChanges == 0 && db.m_nBatches == 0 &&
        db.m_testJournal == TestJournal::normal && !db.TakeUpJournal()) {
        ok = false;
        return;
    }
    if (!db.m_bShared || !db.m_journal || !db.m_bIndexReady || db.m_journal->Locked() || db.m_journal->ReadLocked())
        return;
    Journal &journal = *db.m_journal;
    for (;;) {
        journal.LockRead();
        if (!journal.ChangedElsewhere())
            break;
        // Catching up may roll back a dead process's change: that takes the lock for writing.
        journal.UnlockRead();
        journal.Lock();
        try {
            ok = db.CatchUp();
        } catch (...) {
            journal.Unlock();
            throw;
        }
        journal.Unlock();
        if (!ok)
            return;
    }
    m_locked = true;
}

CKeld::Reading::Cursor CKeld::Reading::Keep(const CKeld &db, int keyNo)
{
    return Cursor{db.m_nodePos[keyNo], db.m_nodeSlot[keyNo], db.m_recPos[keyNo], db.m_dupPos[keyNo], db.m_nCurKey,
                  db.m_dupRec[keyNo]};
}

void CKeld::Reading::PutBack(CKeld &db, int keyNo, const Cursor &c)
{
    db.m_nodePos[keyNo] = c.nodePos;
    db.m_nodeSlot[keyNo] = c.slot;
    db.m_recPos[keyNo] = c.recPos;
    db.m_dupPos[keyNo] = c.dupPos;
    db.m_nCurKey = c.curKey;
    db.m_dupRec[keyNo] = c.dup;
    // The node buffer the step read may be stale: the next step reads its leaf afresh.
    db.m_node.self = -1;
    db.m_stepKeysPos = -1;
}

CKeld::Reading::~Reading()
{
    if (m_locked && m_db.m_journal)
        m_db.m_journal->UnlockRead();
}

template <class Kept, class Db, class Move> void CKeld::Savepoint::Pairs(Kept &kept, Db &db, Move move)
{
    auto &h = db.m_header;
    move(kept.recordCount, h.recordCount);
    move(kept.deletedHead, h.deletedHead);
    move(kept.freeDupHead, h.freeDupHead);
    move(kept.freeChunkHead, h.freeChunkHead);
    move(kept.rootPos, h.rootPos);
    move(kept.firstLeaf, h.firstLeaf);
    move(kept.lastLeaf, h.lastLeaf);
    move(kept.dirty, db.m_bDirty);
    move(kept.updating, db.m_bUpdating);
    move(kept.recStale, db.m_bRecStale);
    move(kept.byPosition, db.m_bByPosition);
    move(kept.curKey, db.m_nCurKey);
    move(kept.nodePos, db.m_nodePos);
    move(kept.nodeSlot, db.m_nodeSlot);
    move(kept.recPos, db.m_recPos);
    move(kept.dupPos, db.m_dupPos);
    move(kept.dupRec, db.m_dupRec);
    move(kept.chunkBlockPos, db.m_nChunkBlockPos);
    move(kept.chunkFirstBlock, db.m_nChunkFirstBlock);
    move(kept.chunkSize, db.m_nChunkSize);
    move(kept.chunkOffset, db.m_nChunkOffset);
    move(kept.chunkField, db.m_nChunkField);
    move(kept.chunk, db.m_chunk);
    move(kept.blobRead, db.m_blobRead);
    move(kept.chunkTouched, db.m_bChunkTouched);
    move(kept.freeDupPending, db.m_freeDupPending);
    move(kept.freeDupPendingLink, db.m_freeDupPendingLink);
}

namespace {

// A member or array of members copied whole, either way.
template <class T> void CopyTo(T &to, const T &from)
{
    if constexpr (std::is_array_v<T>)
        std::memcpy(to, from, sizeof to);
    else
        to = from;
}

} // namespace

void CKeld::Savepoint::Keep(const CKeld &db)
{
    Pairs(*this, db, [](auto &kept, const auto &now) { CopyTo(kept, now); });
    const char *buf = db.m_pWriteBuf.get();
    if (buf)
        writeBuf.assign(buf, buf + db.m_nRecLen);
    else
        writeBuf.clear();
}

void CKeld::Savepoint::PutBack(CKeld &db, bool whole) const
{
    // What the object decoded from the file may come from the bytes just put back or dropped.
    if (db.m_nodeMemo)
        db.m_nodeMemo->Clear();
    if (db.m_recordMemo)
        db.m_recordMemo->Clear();
    db.m_node.self = -1;
    db.m_stepKeysPos = db.m_stepKeysKey = -1;
    char *buf = db.m_pWriteBuf.get();
    if (whole) {
        Pairs(*this, db, [](const auto &kept, auto &now) { CopyTo(now, kept); });
        if (buf && writeBuf.size() == static_cast<std::size_t>(db.m_nRecLen))
            std::memcpy(buf, writeBuf.data(), writeBuf.size());
        return;
    }
    // The earlier calls of the dropped change are gone (the header was read afresh): nothing
    // kept may name their items.
    db.m_bUpdating = db.m_bRecStale = db.m_bByPosition = false;
    db.m_freeDupPending = db.m_freeDupPendingLink = -1;
    for (int k = 0; k < KELD_MAX_KEYS; ++k) {
        db.m_nodePos[k] = db.m_nodeSlot[k] = db.m_recPos[k] = db.m_dupPos[k] = -1;
        db.m_dupRec[k].recPos = db.m_dupRec[k].next = db.m_dupRec[k].prev = db.m_dupRec[k].last = -1;
    }
    db.m_nChunkSize = 0;
    db.m_nChunkField = -1;
    db.m_nChunkBlockPos = db.m_nChunkFirstBlock = -1;
    std::memset(db.m_bChunkTouched, 0, sizeof db.m_bChunkTouched);
    db.m_blobRead = BlobRead{};
    if (buf)
        std::memset(buf, 0, static_cast<std::size_t>(db.m_nRecLen));
}

CKeld::Sharing::Sharing(CKeld &db, bool savepoint) : m_db(db), m_exceptions(std::uncaught_exceptions())
{
    ++m_db.m_nChanges;
    try {
        Begin(savepoint);
    } catch (...) {
        // No destructor runs for a scope whose start threw (a failed catch-up, no memory for
        // the savepoint): nothing of it stays.
        --m_db.m_nChanges;
        if (m_locked)
            m_db.m_journal->Unlock();
        throw;
    }
}

void CKeld::Sharing::Begin(bool savepoint)
{
    // No change begins without its journal in place (on a table opened to be written, with
    // keys; not under the test setting that goes without one): m_cannotChange tells why not,
    // and a record or blob change outside a batch tries again. Flush and CloseDB have nothing
    // to write then: no change could begin. Nor does one begin where no write hook would save
    // what the change overwrites, whatever left the table so.
    if (m_db.m_bWritable && m_db.m_bIndexReady && m_db.m_testJournal != TestJournal::none) {
        if (!m_db.m_cannotChange.empty() && !(savepoint && m_db.JournalForChange())) {
            ok = false;
            return;
        }
        if (!m_db.m_file.GetWriteHook()) {
            m_db.m_strErrMsg = NotInPlace(m_db.m_file.GetFilePath());
            ok = false;
            return;
        }
    }
    // The outermost scope of a record or blob change keeps what a failure puts back: on a
    // shared table as the catch-up leaves the object (another process may have changed what
    // it had).
    const bool keep = savepoint && m_db.m_nChanges == 1 && m_db.m_journal && m_db.m_bWritable && m_db.m_bIndexReady;
    if (!m_db.m_bShared || !m_db.m_bWritable || !m_db.m_journal || !m_db.m_bIndexReady || m_db.m_journal->Locked()) {
        // The journal's live change may hold earlier calls: this one's writes are kept apart.
        if (keep) {
            Keep();
            m_db.m_journal->Mark(static_cast<std::int64_t>(m_db.m_file.GetKnownLength()));
            m_marked = true;
        }
        return;
    }
    m_db.m_journal->Lock();
    m_locked = true;
    ok = m_db.CatchUp();
    if (keep)
        Keep();
}

void CKeld::Sharing::Keep()
{
    if (!m_db.m_savepoint)
        m_db.m_savepoint = std::make_unique<Savepoint>();
    m_db.m_savepoint->Keep(m_db);
    m_kept = true;
}

void CKeld::Sharing::Undo()
{
    Journal &journal = *m_db.m_journal;
    const Savepoint &kept = *m_db.m_savepoint;
    if (m_locked) {
        // The live change is this call alone.
        m_db.UndoAbandoned();
        kept.PutBack(m_db, true);
        return;
    }
    try {
        const auto pos = m_db.m_file.GetPosition();
        journal.Undo(m_db.m_file);
        m_db.m_file.Seek(static_cast<std::int64_t>(pos), CFile::begin);
        kept.PutBack(m_db, true);
    } catch (...) {
        // The bytes could not be put back: the whole live change goes.
        m_db.UndoAbandoned();
        kept.PutBack(m_db, false);
    }
}

CKeld::Sharing::~Sharing() noexcept(false)
{
    --m_db.m_nChanges;
    if (!m_db.m_journal)
        return;
    Journal &journal = *m_db.m_journal;
    const bool thrown = std::uncaught_exceptions() > m_exceptions;
    if (m_marked) {
        // A refusal that wrote nothing leaves the object as it made it; a throw never does.
        if ((thrown || m_failed) && journal.Marked())
            Undo();
        else if (thrown)
            m_db.m_savepoint->PutBack(m_db, true);
        journal.Unmark();
        return;
    }
    if (!m_locked)
        return;
    if (thrown) {
        m_db.UndoAbandoned();
        if (m_kept)
            m_db.m_savepoint->PutBack(m_db, true);
        journal.Unlock();
        return;
    }
    try {
        if (m_failed && m_kept && journal.Active()) {
            Undo();
        } else if (ok && m_db.m_nChanges == 0 && m_db.m_nBatches == 0)
            m_db.Settle();
    } catch (...) {
        // The change's end failed (its header or pages could not be written): the rollback
        // takes its bytes away, so nothing the object keeps may name them.
        m_db.UndoAbandoned();
        if (m_kept)
            m_db.m_savepoint->PutBack(m_db, true);
        journal.Unlock();
        throw;
    }
    journal.Unlock();
}
