// The object's lifecycle: construction, create, open, flush and close of a table file.

#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>

#include "CKeld.h"
#include "record_memo.h"
#include "fileio.h"
#include "header_check.h"
#include "index_tree.h"
#include "journal.h"
#include "open_check.h"
#include "sharing.h"

using namespace keld;

namespace {

// The identifying text at the start of every file this engine creates (21 characters).
constexpr char kSignature[] = "Keld,the Keld authors";
static_assert(sizeof kSignature == 22);
constexpr char kCredit[] = "the Keld authors";

constexpr unsigned kCreateFlags = CFile::modeCreate | CFile::modeReadWrite;

const char kErrCreate[] = "can't create file ";
const char kErrNoKey[] = "Create Index error,please CreateKey first!";
const char kErrOpen[] = "file can't be  opened!";
const char kErrKeyNotFound[] = "key not found";
const char kErrAlreadyOpen[] = "one file is opened,you must close it before you open another file!";

void CopyText(char *slot, std::size_t size, const char *text)
{
    std::memset(slot, 0, size);
    if (text)
        std::strncpy(slot, text, size - 1);
}

void ResetCursor(DBDUPKEY &d)
{
    std::memset(&d, 0, sizeof d);
    d.recPos = d.next = d.prev = d.last = -1;
}

// A header that failed its checks but is kept for an open-without-keys table: texts are
// cut at their slot ends and an unsound field table is emptied, so no member can read
// past a slot or address a field the header does not really describe. Such a header is
// never written back.
void MakeSafeForDisplay(DBHEADER &h)
{
    for (auto &n : h.fieldName)
        n[KELD_NAME_SIZE - 1] = '\0';
    for (auto &n : h.keyName)
        n[KELD_NAME_SIZE - 1] = '\0';
    h.description[sizeof h.description - 1] = '\0';
    h.version[sizeof h.version - 1] = '\0';
    fmt::Problems fields;
    fmt::CheckFieldTable(h, fields);
    if (!fields.empty()) {
        h.fieldCount = 0;
        h.recordLength = 0;
    }
    h.keyCount = 0;
}

} // namespace

CKeld::CKeld()
{
    std::memset(m_pCharKeys, 0, sizeof m_pCharKeys);
    Init();
}

CKeld::CKeld(char const *path, int openFlags) : CKeld()
{
    OpenDB(path, openFlags);
}

CKeld::~CKeld()
{
    try {
        CloseDB();
    } catch (const CFileException &) {
        // The header could not be written back; a destructor has no one to tell.
    }
}

keld::idx::NodeMemo &CKeld::NodeMemo()
{
    if (!m_nodeMemo)
        m_nodeMemo = std::make_unique<keld::idx::NodeMemo>();
    return *m_nodeMemo;
}

void CKeld::Init()
{
    m_bOpen = m_bIndexReady = m_bDirty = m_bUpdating = m_bRecStale = m_bByPosition = false;
    m_bTrimRecord = true;
    m_strErrMsg.Empty();

    std::memset(&m_header, 0, sizeof m_header);
    for (int k = 0; k < KELD_MAX_KEYS; ++k) {
        m_header.rootPos[k] = m_header.firstLeaf[k] = m_header.lastLeaf[k] = -1;
        m_header.keyPartCount[k] = 0;
    }

    if (m_nodeMemo)
        m_nodeMemo->Clear();
    if (m_recordMemo)
        m_recordMemo->Clear();
    m_journal.reset();
    m_cannotChange.clear();
    m_bShared = m_bWritable = false;
    m_nBatches = m_nChanges = 0;
    m_bRecCheck = false;
    m_headerOnDisk.reset();
    m_headerWritten.reset();
    m_nRecLen = 0;
    m_pReadBuf.reset();
    m_pWriteBuf.reset();
    m_pBoolKeys.reset();
    m_pShortKeys.reset();
    m_pIntKeys.reset();
    m_pFloatKeys.reset();
    m_pDoubleKeys.reset();
    DeleteCharKeyBuff(m_pCharKeys);
    m_szLikePattern[0] = '\0';
    m_nLikeCase = 2;

    m_nChunkSize = 0;
    m_nChunkField = -1;
    m_nChunkOffset = 0;
    std::memset(&m_chunk, 0, sizeof m_chunk);
    std::memset(m_bChunkTouched, 0, sizeof m_bChunkTouched);

    m_nCurKey = -1;
    std::memset(&m_node, 0, sizeof m_node);
    m_node.self = -1;
    for (int k = 0; k < KELD_MAX_KEYS; ++k) {
        m_nodePos[k] = m_nodeSlot[k] = m_recPos[k] = -1;
        m_savedNodePos[k] = m_savedSlot[k] = -1;
        ResetCursor(m_dupRec[k]);
        ResetCursor(m_savedDupRec[k]);
    }
}

bool CKeld::CreateDB(char const *path, char const *description)
{
    const bool uncommitted = std::exchange(m_bCreateUncommitted, false);
    if (m_bOpen) {
        m_strErrMsg = kErrAlreadyOpen;
        return false;
    }
    if (m_header.keyCount < 1) {
        m_strErrMsg = kErrNoKey;   // before the file is touched
        return false;
    }

    // Build the header to write and check it as OpenDB will, before the file is opened.
    DBHEADER h = m_header;
    h.storageMode = m_bTrimRecord ? fmt::kStorageTrimmed : fmt::kStorageFixed;
    CopyText(h.signature, sizeof h.signature, kSignature);
    CopyText(h.description, sizeof h.description, description);
    int recordLength = 0;
    for (int i = 0; i < h.fieldCount && i < KELD_MAX_FIELDS; ++i) {
        h.fieldSize[i] = static_cast<std::int16_t>(fmt::FieldSizeOf(h.fieldType[i], h.fieldSize[i]));
        recordLength += h.fieldSize[i];
    }
    h.recordLength = recordLength;
    h.recordCount = 0;
    h.deletedHead = h.freeDupHead = h.freeChunkHead = -1;
    CopyText(h.version, sizeof h.version, fmt::kVersionText);
    if (!fmt::HeaderIsSound(h, fmt::kHeaderSize)) {
        m_strErrMsg = kErrCreate;
        return false;
    }

    // The file is emptied only once it is held: a change a dead process left live in it is
    // put back first, so a death before the emptying leaves the old table whole. The real file
    // is opened (every symbolic link resolved), so that its journal is the one every name of
    // the table finds.
    const std::string real = core::RealFilePath(path ? path : "");
    // A call that gives up removes the file when it made it (never one another process made
    // meanwhile), so that nothing is left to be taken for a table.
    bool made = false;
    auto giveUp = [&](const CString &text) {
        m_file.SetWriteHook(nullptr);
        m_journal.reset();
        m_cannotChange.clear();
        // Removed while this call still holds it, so that no other program can have taken it
        // up in between.
        if (made)
            ::unlink(real.c_str());
        m_file.Close();
        m_bWritable = false;
        m_strErrMsg = text;
        return false;
    };
    if (!m_file.Open(real.c_str(), kCreateFlags | CFile::modeNoTruncate, nullptr, &made))
        return giveUp(kErrCreate);
    m_bWritable = true;
    try {
        // A change left live that cannot be put back keeps the old table and its journal as
        // they are: emptying the table would leave them to a later recovery of the new one.
        // Without a journal it can write, nothing is made.
        if (!OpenJournal(real.c_str()) || !m_cannotChange.empty())
            return giveUp(m_cannotChange.empty() ? m_strErrMsg : CString(m_cannotChange));
        m_file.SetWriteHook(nullptr);
        m_file.SetLength(0);
        if (m_journal) {   // none only under the test setting that goes without
            m_journal->Discard();
            if (uncommitted)
                m_journal->BeginFromEmpty();
            m_file.SetWriteHook(m_journal.get());
        }
    } catch (const CFileException &) {
        return giveUp(kErrCreate);
    }
    m_header = h;
    m_bOpen = true;
    m_bIndexReady = true;
    m_nRecLen = recordLength;
    WriteHeaderOut();
    if (m_journal && !uncommitted) {
        m_file.Flush();
        m_journal->Commit();
    }
    m_pReadBuf = std::make_unique<char[]>(static_cast<std::size_t>(m_nRecLen));
    m_pWriteBuf = std::make_unique<char[]>(static_cast<std::size_t>(m_nRecLen));
    m_strVersion.Format("%s ,Keld Engine,%s", m_header.version, kCredit);
    return true;
}

bool CKeld::OpenDB(char const *path, int openFlags)
{
    CloseDB();
    // The real file, every symbolic link resolved: one journal and one lock whatever name
    // reaches the table.
    const std::string real = core::RealFilePath(path ? path : "");
    if (!m_file.Open(real.c_str(), static_cast<unsigned>(openFlags))) {
        m_strErrMsg = kErrOpen;
        return false;
    }
    m_bOpen = true;
    const unsigned share = static_cast<unsigned>(openFlags) & 0x70;
    m_bShared = share == CFile::shareDenyNone || share == CFile::shareDenyWrite;
    m_bWritable = (static_cast<unsigned>(openFlags) & 3) != CFile::modeRead;
    bool whole = false;
    try {
        // A change left live is put back; then no change of another process runs while the
        // header is read and looked at, and none is left half-made by one that died since (a
        // process dying in its change while this object waits for the lock leaves one).
        if (!OpenJournal(real.c_str()) || (m_journal && !LockReadRecovered())) {
            const CString text = m_strErrMsg;
            m_file.Close();
            Init();
            m_strErrMsg = text;
            return false;
        }
        // Another object of this process may hold the file's pages from before another
        // process's change: this object reads from the file's bytes as they are now.
        if (m_bShared)
            m_file.DropCachedPages();
        fmt::ReadHeader(m_file, m_header);
        if (m_file.GetLength() >= static_cast<std::uint64_t>(fmt::kHeaderSize)) {
            m_headerWritten.reset();
            m_headerOnDisk = std::make_unique<unsigned char[]>(static_cast<std::size_t>(fmt::kHeaderSize));
            if (fmt::ReadItem(m_file, 0, m_headerOnDisk.get(), fmt::kHeaderSize) != static_cast<unsigned>(fmt::kHeaderSize))
                m_headerOnDisk.reset();
        }
        if (m_header.keyCount > 0) {
            const auto length = static_cast<std::int64_t>(m_file.GetLength());
            whole = fmt::HeaderIsSound(m_header, length) && TableLooksWhole(m_file, m_header, length);
        }
        if (m_journal) {
            m_journal->Seen();
            m_journal->UnlockRead();
        }
    } catch (const CFileException &) {
        m_file.Close();
        Init();
        m_strErrMsg = kErrOpen;
        return false;
    }

    if (m_header.keyCount <= 0) {
        MakeSafeForDisplay(m_header);
        m_nRecLen = m_header.recordLength;
        m_pReadBuf = std::make_unique<char[]>(static_cast<std::size_t>(m_nRecLen));
        m_pWriteBuf = std::make_unique<char[]>(static_cast<std::size_t>(m_nRecLen));
        m_strErrMsg = kErrKeyNotFound;
        return false;
    }
    if (!whole) {
        m_file.Close();
        Init();
        m_strErrMsg = kErrOpen;
        return false;
    }

    m_nRecLen = m_header.recordLength;
    m_pReadBuf = std::make_unique<char[]>(static_cast<std::size_t>(m_nRecLen));
    m_pWriteBuf = std::make_unique<char[]>(static_cast<std::size_t>(m_nRecLen));
    m_bIndexReady = true;
    m_strVersion.Format("%s ,Keld Engine,%s", m_header.version, kCredit);
    return true;
}

void CKeld::CloseDB()
{
    m_pReadBuf.reset();
    m_pWriteBuf.reset();
    m_pBoolKeys.reset();
    m_pShortKeys.reset();
    m_pIntKeys.reset();
    m_pFloatKeys.reset();
    m_pDoubleKeys.reset();
    DeleteCharKeyBuff(m_pCharKeys);
    if (m_bOpen) {
        try {
            // Batches still open end with the table.
            m_nBatches = 0;
            Sharing change(*this);
            if (change.ok) {
                if (m_bDirty && m_bIndexReady)
                    WriteHeaderOut();
                m_file.Flush();
                if (m_journal)
                    m_journal->Commit();
            }
        } catch (...) {
            m_journal.reset();   // a change left live stays for the rollback
            m_file.Close();
            Init();
            throw;
        }
        m_journal.reset();
        m_file.Close();
    }
    Init();
}

void CKeld::Flush()
{
    // A header the engine could not use (open without keys) is never written back.
    if (!m_bOpen || !m_bIndexReady)
        return;
    Sharing change(*this);
    if (change.ok)
        Settle();
}

CKeldWriteBatch::CKeldWriteBatch(CKeld &db) : m_db(db), m_open(db.m_bOpen)
{
    if (!m_open)
        return;
    // On a shared table the batch holds the journal's lock throughout: one change as a whole.
    if (m_db.m_bShared && m_db.m_journal && m_db.m_bIndexReady) {
        m_db.m_journal->Lock();
        try {
            m_db.CatchUp();
        } catch (...) {
            m_db.m_journal->Unlock();
            throw;
        }
    }
    ++m_db.m_nBatches;
    m_db.m_file.HoldWrites();
}

CKeldWriteBatch::~CKeldWriteBatch()
{
    if (!m_open)
        return;
    try {
        Finish();
    } catch (const CFileException &) {
        // The caller that must know calls Finish.
    }
}

void CKeldWriteBatch::Finish()
{
    if (!m_open)
        return;
    m_open = false;
    // A table closed meanwhile wrote everything and ended the hold with its file.
    if (!m_db.m_file.IsOpen())
        return;
    if (m_db.m_nBatches > 0)
        --m_db.m_nBatches;
    const bool locked = m_db.m_bShared && m_db.m_journal && m_db.m_bIndexReady;
    try {
        m_db.Flush();
    } catch (...) {
        try {
            m_db.m_file.ReleaseWrites();
        } catch (const CFileException &) {
        }
        // The batch is one change: what it could not write is undone as a whole.
        m_db.UndoAbandoned();
        if (locked)
            m_db.m_journal->Unlock();
        throw;
    }
    try {
        m_db.m_file.ReleaseWrites();
    } catch (...) {
        if (locked)
            m_db.m_journal->Unlock();
        throw;
    }
    if (locked)
        m_db.m_journal->Unlock();
}

char const *CKeld::GetDescription() const { return m_header.description; }
