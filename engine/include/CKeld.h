#pragma once
// CKeld: the embedded table engine. One object stands for one table file (".tvx"): a
// header block followed by records, B+-tree index nodes, duplicate-key chains and blob
// blocks. This header is the engine's one public entry point; it also brings in the
// query class and the compaction function.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/File.h"
#include "core/Text.h"

#if defined(KELD_BUILDING_ENGINE)
#define KELD_API __attribute__((visibility("default")))
#else
#define KELD_API
#endif

// ---------------------------------------------------------------------------------------
// Limits and codes shared by the file, the engine and its callers.

enum : int {
    KELD_MAX_FIELDS = 128,
    KELD_MAX_KEYS = 10,
    KELD_NAME_SIZE = 32,          // name slot: at most 31 characters and a NUL
    KELD_MAX_STRING_SIZE = 1024,  // size of a string field
    KELD_MAX_KEY_LEN = 128,       // bytes of one key value
    KELD_MAX_KEY_PARTS = 128,
    KELD_NODE_SLOTS = 201,        // entries of an index node (200 at rest, 201 while splitting)
    KELD_DESCRIPTION_SIZE = 60,
    KELD_VERSION_SIZE = 10,
};

enum KeldFieldType : int {
    FIELD_SHORT = 1,
    FIELD_INT = 2,
    FIELD_FLOAT = 3,
    FIELD_DOUBLE = 4,
    FIELD_STRING = 5,
    FIELD_BOOL = 6,
    FIELD_BINARY = 7,
    FIELD_AUTOINC = 8,
};

enum KeldKeyType : int { KEY_DUPLICATE = 1, KEY_UNIQUE = 2 };
enum KeldCaseMode : int { CASE_SENSITIVE = 1, CASE_IGNORE = 2 };

// ---------------------------------------------------------------------------------------
// On-disk structures. The engine never writes these structs as memory images: the file
// layout is encoded field by field (little-endian) by the format code, which checks at
// compile time that these members sit at the file offsets.

struct DBHEADER {
    char signature[32];
    std::int32_t recordLength;
    std::int32_t recordCount;
    char fieldName[KELD_MAX_FIELDS][KELD_NAME_SIZE];
    std::int16_t fieldType[KELD_MAX_FIELDS];
    std::int16_t fieldSize[KELD_MAX_FIELDS];
    std::int16_t fieldCount;
    char keyName[KELD_MAX_KEYS][KELD_NAME_SIZE];
    std::int16_t keyType[KELD_MAX_KEYS];
    std::int16_t keyField[KELD_MAX_KEYS][KELD_MAX_KEY_PARTS];    // field number of each part
    std::int16_t keyCase[KELD_MAX_KEYS][KELD_MAX_KEY_PARTS];     // case mode of each part
    std::int16_t keyStart[KELD_MAX_KEYS][KELD_MAX_KEY_PARTS];    // byte offset inside a string field
    std::int16_t keyLength[KELD_MAX_KEYS][KELD_MAX_KEY_PARTS];   // key bytes of each part
    std::int16_t keyPartCount[KELD_MAX_KEYS];                    // -1 single field, 2..128
    std::int16_t keyCount;
    std::int32_t rootPos[KELD_MAX_KEYS];
    std::int32_t firstLeaf[KELD_MAX_KEYS];
    std::int32_t lastLeaf[KELD_MAX_KEYS];
    std::int32_t deletedHead;     // deleted-record list
    std::int32_t freeDupHead;     // free duplicate-record list
    std::int16_t storageMode;     // 0 trimmed records, -1 fixed-length records
    char description[KELD_DESCRIPTION_SIZE];
    char version[KELD_VERSION_SIZE];
    std::int32_t freeChunkHead;   // free blob-block list
    unsigned char reserved[16];
};

// Common part of an index node (1,628 bytes on disk).
struct DBINDEX {
    std::int32_t count;
    std::int32_t child[KELD_NODE_SLOTS];
    std::int32_t entry[KELD_NODE_SLOTS];
    std::int32_t parent;
    std::int32_t self;
    std::int32_t prev;
    std::int32_t next;
};

struct DBINDEX_BOOL : DBINDEX {
    unsigned char key[KELD_NODE_SLOTS];
};
struct DBINDEX_SHORT : DBINDEX {
    std::int16_t key[KELD_NODE_SLOTS];
};
struct DBINDEX_INT : DBINDEX {
    std::int32_t key[KELD_NODE_SLOTS];
};
struct DBINDEX_FLOAT : DBINDEX {
    float key[KELD_NODE_SLOTS];
};
struct DBINDEX_DOUBLE : DBINDEX {
    double key[KELD_NODE_SLOTS];
};
// String and multi-field keys: the fixed part (common part and 4 reserved bytes) is what
// the file holds first; in memory the slots point into one key buffer of 201 x (key
// length + 1) bytes, which the file holds right after the fixed part.
struct DBINDEX_CHAR : DBINDEX {
    std::int32_t reserved;
    char *key[KELD_NODE_SLOTS];
};

// Duplicate-chain record (24 bytes on disk).
struct DBDUPKEY {
    char tag[8];              // "fDUPKEY"
    std::int32_t recPos;
    std::int32_t next;
    std::int32_t prev;
    std::int32_t last;
};

// Blob block head (8 bytes on disk), followed by capacity data bytes.
struct DBCHUNK {
    std::int32_t next;
    std::int32_t capacity;
};

// ---------------------------------------------------------------------------------------
// Definition of one key, filled by GetKeyInfo and accepted by CreateKey.

struct KEY_INFO {
    char name[KELD_NAME_SIZE];
    short fieldNo[KELD_MAX_KEY_PARTS];
    short caseMode[KELD_MAX_KEY_PARTS];
    short start[KELD_MAX_KEY_PARTS];
    short length[KELD_MAX_KEY_PARTS];
    short partCount;
    short keyType;
};

// ---------------------------------------------------------------------------------------
// Free functions of the engine.

KELD_API int CompareDouble(double a, double b);
KELD_API int CompareFloat(float a, float b);
KELD_API int CompareKeyText(char const *a, char const *b, int caseMode);
KELD_API bool MatchLike(char const *text, char const *pattern, bool exactCase);
KELD_API int FindLikeText(char const *text, char const *piece, int start);
// A compaction that fails part way (a full disk: CFileException), or returns false with nothing
// of the source copied (the source could not be read at all, the copy could not begin again),
// removes its target and that target's journal, also when a file of the target's name existed
// before (the compaction replaced its content when it began), so that nothing is left that
// could be taken for the copy; a target another program opened meanwhile is left to it. The
// source is never changed.
KELD_API bool CompactDB(char const *source, char const *target);

// ---------------------------------------------------------------------------------------

namespace keld::idx {
struct NodeMemo;
}
namespace keld::rec {
class RecordMemo;
}
namespace keld {
class Journal;
}

class KELD_API CKeld {
public:
    // Lifecycle and state.
    CKeld();
    CKeld(char const *path, int openFlags);
    ~CKeld();
    CKeld(const CKeld &) = delete;
    CKeld &operator=(const CKeld &) = delete;

    // CreateDB and OpenDB open the table's real file (every symbolic link in path resolved;
    // its journal is "<real path>-journal", the same whatever name reached the table) and
    // first put back a change a dead process left half-made in it. When that cannot be done
    // they fail with a text that says why, and leave the table and its journal as they are: the
    // journal fails a check (cut, garbled, not this change's: "the journal beside the table is
    // damaged (...)"), an earlier version of the engine wrote it, the opening cannot write, or
    // the journal holds bytes this user may not read ("the journal beside the table, ..., cannot
    // be read (...)"). A table opened to be written whose journal cannot be made or written (no
    // room, no right, a folder or a link in its place) opens and reads as ever, but every
    // Insert, Update, Delete and AppendChunk fails (false, and the text "the table cannot be
    // changed while its journal, ..., cannot be made or written (...)") without writing; each
    // call outside a write batch tries the journal again. CreateDB then makes nothing. A table
    // opened shared without a journal (none was there, and this user may not make one) looks
    // for one at each read and takes it up once another user's change made it: it then waits
    // for changes, takes them in, and refuses to read a change left half-made that it cannot
    // put back. A journal made anew takes the table's permission bits (whatever the umask), so
    // that whoever may read or write the table may do the same to its journal.
    bool CreateDB(char const *path, char const *description);
    bool OpenDB(char const *path, int openFlags);
    void CloseDB();
    // Writes the change out. On a table opened exclusively a change lasts from the first write
    // after a Flush to the next Flush or CloseDB; a failing write throws CFileException and
    // leaves the change to the journal's rollback. An Insert, Update, Delete or AppendChunk that
    // fails part way (it throws, or returns false after it began writing) is undone alone: the
    // table, in memory and in the file after the next Flush, is as before that call, and the
    // change's earlier calls stay. When the undo fails too (a second I/O error), the whole
    // unflushed change is dropped, as on a table opened shared, its earlier calls with it; the
    // record being built is then emptied and no key has a current record.
    void Flush();
    bool IsDBOpen() const { return m_bOpen; }
    char const *GetVersion() const { return m_strVersion; }
    char const *GetDescription() const;
    char const *GetErrMsg() const { return m_strErrMsg; }
    int GetCurKeyNo() const { return m_nCurKey; }
    void EnableTrimRecord(bool trim) { m_bTrimRecord = trim; }

    // Schema definition (closed object) and access.
    bool CreateField(char const *name, int type, int size);
    bool CreateKey(char const *name, int keyType, int fieldNo, int caseMode, int start, int length);
    bool CreateKey(KEY_INFO &info);
    int GetFieldNum() const;
    int GetRecordNum();
    int GetFieldType(int fieldNo) const;
    int GetFieldType(char const *name) const;
    int GetFieldSize(int fieldNo) const;
    int GetFieldSize(char const *name) const;
    char const *GetFieldName(int fieldNo);
    int GetFieldNo(char const *name) const;
    int GetKeyNum() const;
    int GetKeyType(int keyNo) const;
    int GetKeyType(char const *name) const;
    int GetKeyNo(char const *name) const;
    char const *GetKeyName(int keyNo);
    int GetKeyLen(int keyNo) const;
    int GetKeyFieldNum(int keyNo) const;
    int GetKeyFieldNo(int keyNo, int partNo) const;
    bool GetKeyInfo(int keyNo, KEY_INFO &info);

    // Field values of the record buffers.
    bool SetField(void *value, int fieldNo);
    bool SetField(void *value, char const *fieldName);
    bool GetField(void *value, int fieldNo);
    bool GetField(void *value, char const *fieldName);
    bool SetFieldStr(char const *text, int fieldNo);
    bool SetFieldStr(char const *text, char const *fieldName);
    char const *GetFieldStr(int fieldNo);
    char const *GetFieldStr(char const *fieldName);

    // Record changes. On a table opened shared, Update and Delete (and the blob reads GotoChunkPos
    // and GetChunk) first check, after another process changed the table, that the record read
    // is still at its place as it was read: when not, they fail with "the record was changed or
    // deleted by another program" and change nothing. A GetChunk that goes on with a read begun
    // before another process's change fails with that text too (the blob may have been replaced
    // by one of the same size in the same places): begin the read again with GotoChunkPos.
    bool Insert(void *record, int length);
    bool Update(void *record, int length);
    bool Delete();
    bool CanInsert();

    // Blobs.
    bool AppendChunk(void *data, int size, int fieldNo);
    bool AppendChunk(void *data, int size, char const *fieldName);
    bool GotoChunkPos(int fieldNo);
    bool GotoChunkPos(char const *fieldName);
    bool GetChunk(void *buffer, int size, int fieldNo);
    bool GetChunk(void *buffer, int size, char const *fieldName);
    int GetChunkSize(int fieldNo);
    int GetChunkSize(char const *fieldName);

    // Key cursors.
    bool SeekFirst(int keyNo);
    bool SeekLast(int keyNo);
    bool SeekNext(int keyNo);
    bool SeekPrev(int keyNo);
    bool GetFirst(int keyNo, void *record, int length);
    bool GetLast(int keyNo, void *record, int length);
    bool GetNext(int keyNo, void *record, int length);
    bool GetPrev(int keyNo, void *record, int length);
    bool GetFirst(char const *keyName, void *record, int length);
    bool GetLast(char const *keyName, void *record, int length);
    bool GetNext(char const *keyName, void *record, int length);
    bool GetPrev(char const *keyName, void *record, int length);
    void SetCurRec(int recPos);
    int GetCurRec(int keyNo) const;
    bool SavePosition(int keyNo);
    bool RestorePosition(int keyNo);

    // Key-value stepping.
    bool GetKeyFirst(int keyNo, void *keyValue);
    bool GetKeyLast(int keyNo, void *keyValue);
    bool GetKeyNext(int keyNo, void *keyValue);
    bool GetKeyPrev(int keyNo, void *keyValue);
    bool GetKeyFirst(char const *keyName, void *keyValue);
    bool GetKeyLast(char const *keyName, void *keyValue);
    bool GetKeyNext(char const *keyName, void *keyValue);
    bool GetKeyPrev(char const *keyName, void *keyValue);
    bool CompareKeyNext(int keyNo, void *value, short *difference);
    bool CompareKeyPrev(int keyNo, void *value, short *difference);
    bool CompareKeyNext(char const *keyName, void *value, short *difference);
    bool CompareKeyPrev(char const *keyName, void *value, short *difference);

    // Seek by comparison operator.
    bool GetEqual(int keyNo, void *keyValue, void *record, int length);
    bool GetGreaterEqual(int keyNo, void *keyValue, void *record, int length);
    bool GetGreater(int keyNo, void *keyValue, void *record, int length);
    bool GetLessEqual(int keyNo, void *keyValue, void *record, int length);
    bool GetLess(int keyNo, void *keyValue, void *record, int length);
    bool GetEqual(char const *keyName, void *keyValue, void *record, int length);
    bool GetGreaterEqual(char const *keyName, void *keyValue, void *record, int length);
    bool GetGreater(char const *keyName, void *keyValue, void *record, int length);
    bool GetLessEqual(char const *keyName, void *keyValue, void *record, int length);
    bool GetLess(char const *keyName, void *keyValue, void *record, int length);

    // LIKE walks over a string key.
    bool GetLike(int keyNo, char *pattern, int caseMode);
    bool GetNotLike(int keyNo, char *pattern, int caseMode);
    bool GetLikeNext(int keyNo);
    bool GetNotLikeNext(int keyNo);
    bool GetLike(char const *keyName, char *pattern, int caseMode);
    bool GetNotLike(char const *keyName, char *pattern, int caseMode);
    bool GetLikeNext(char const *keyName);
    bool GetNotLikeNext(char const *keyName);

private:
    // ---- lifecycle (lifecycle.cpp)
    void Init();

    // ---- record buffer and field values
    bool SetRecBuff(void *record, int length, bool byPosition);
    int TrimRecBuff(char *out);
    int RestoreRecBuff(char *in);
    bool GetKeyVal(void *out, int fieldNo, char *record, int keyNo, int partNo, bool fromReadBuf);
    bool GetMultiKeyVal(int keyNo, char *out, char *record, bool fromReadBuf);

    // ---- key comparison
    int CompareKey(char *a, char *b, int keyNo);

    // ---- B+-tree index maintenance
    int SearchIndex(int keyNo, bool value, int &slot, bool &found, int &entry, DBINDEX_BOOL *node,
                    bool raiseMax, bool *beyondLast);
    int SearchIndex(int keyNo, short value, int &slot, bool &found, int &entry, DBINDEX_SHORT *node,
                    bool raiseMax, bool *beyondLast);
    int SearchIndex(int keyNo, int value, int &slot, bool &found, int &entry, DBINDEX_INT *node,
                    bool raiseMax, bool *beyondLast);
    int SearchIndex(int keyNo, float value, int &slot, bool &found, int &entry, DBINDEX_FLOAT *node,
                    bool raiseMax, bool *beyondLast);
    int SearchIndex(int keyNo, double value, int &slot, bool &found, int &entry, DBINDEX_DOUBLE *node,
                    bool raiseMax, bool *beyondLast);
    int SearchIndex(int keyNo, char *value, int &slot, bool &found, int &entry, DBINDEX_CHAR *node,
                    bool raiseMax, bool *beyondLast);
    void InsertIndex(int keyNo, bool value, int recPos, int nodePos, int slot);
    void InsertIndex(int keyNo, short value, int recPos, int nodePos, int slot);
    void InsertIndex(int keyNo, int value, int recPos, int nodePos, int slot);
    void InsertIndex(int keyNo, float value, int recPos, int nodePos, int slot);
    void InsertIndex(int keyNo, double value, int recPos, int nodePos, int slot);
    void InsertIndex(int keyNo, char *value, int recPos, int nodePos, int slot);
    bool DeleteIndex(int keyNo, bool value);
    bool DeleteIndex(int keyNo, short value);
    bool DeleteIndex(int keyNo, int value);
    bool DeleteIndex(int keyNo, float value);
    bool DeleteIndex(int keyNo, double value);
    bool DeleteIndex(int keyNo, char *value);
    // String-key slots: slots[0] owns one buffer of 201 x (keyLength + 1) bytes, slot i
    // points at i x (keyLength + 1). Implemented in charkeys.cpp (CloseDB frees them).
    bool CreateCharKeyBuff(char **const slots, int keyLength);
    bool DeleteCharKeyBuff(char **const slots);

    // ---- duplicate-key chains
    void InsertDupIndex(int nodePos, int slot, int recPos);
    bool DeleteDupIndex(int keyNo, DBINDEX *node, int slot);

    // ---- free space lists
    bool InsertDeleteList(bool chainRecord);
    bool SeekDeleteList(bool chainRecord, int size);

    // ---- blob storage
    void WriteChunk(unsigned char *data, int size);
    void ReadChunk(unsigned char *data, int size);
    bool InsertChunkDeleteList();
    bool SeekChunkDeleteList();

    // ---- key-value stepping
    bool SeekKeyFirst(int keyNo, void *keyArray, int keyArraySize, int &slot);
    bool SeekKeyLast(int keyNo, void *keyArray, int keyArraySize, int &slot);
    bool SeekKeyNext(int keyNo, void *keyArray, int keyArraySize, int &slot);
    bool SeekKeyPrev(int keyNo, void *keyArray, int keyArraySize, int &slot);

    // ---- seek by comparison operator
    bool SeekEqual(int keyNo, bool value, DBINDEX_BOOL *node);
    bool SeekEqual(int keyNo, short value, DBINDEX_SHORT *node);
    bool SeekEqual(int keyNo, int value, DBINDEX_INT *node);
    bool SeekEqual(int keyNo, float value, DBINDEX_FLOAT *node);
    bool SeekEqual(int keyNo, double value, DBINDEX_DOUBLE *node);
    bool SeekEqual(int keyNo, char *value, DBINDEX_CHAR *node);
    bool SeekGreaterEqual(int keyNo, bool value, DBINDEX_BOOL *node);
    bool SeekGreaterEqual(int keyNo, short value, DBINDEX_SHORT *node);
    bool SeekGreaterEqual(int keyNo, int value, DBINDEX_INT *node);
    bool SeekGreaterEqual(int keyNo, float value, DBINDEX_FLOAT *node);
    bool SeekGreaterEqual(int keyNo, double value, DBINDEX_DOUBLE *node);
    bool SeekGreaterEqual(int keyNo, char *value, DBINDEX_CHAR *node);
    bool SeekGreater(int keyNo, bool value, DBINDEX_BOOL *node);
    bool SeekGreater(int keyNo, short value, DBINDEX_SHORT *node);
    bool SeekGreater(int keyNo, int value, DBINDEX_INT *node);
    bool SeekGreater(int keyNo, float value, DBINDEX_FLOAT *node);
    bool SeekGreater(int keyNo, double value, DBINDEX_DOUBLE *node);
    bool SeekGreater(int keyNo, char *value, DBINDEX_CHAR *node);
    bool SeekLessEqual(int keyNo, bool value, DBINDEX_BOOL *node);
    bool SeekLessEqual(int keyNo, short value, DBINDEX_SHORT *node);
    bool SeekLessEqual(int keyNo, int value, DBINDEX_INT *node);
    bool SeekLessEqual(int keyNo, float value, DBINDEX_FLOAT *node);
    bool SeekLessEqual(int keyNo, double value, DBINDEX_DOUBLE *node);
    bool SeekLessEqual(int keyNo, char *value, DBINDEX_CHAR *node);
    bool SeekLess(int keyNo, bool value, DBINDEX_BOOL *node);
    bool SeekLess(int keyNo, short value, DBINDEX_SHORT *node);
    bool SeekLess(int keyNo, int value, DBINDEX_INT *node);
    bool SeekLess(int keyNo, float value, DBINDEX_FLOAT *node);
    bool SeekLess(int keyNo, double value, DBINDEX_DOUBLE *node);
    bool SeekLess(int keyNo, char *value, DBINDEX_CHAR *node);

    // ---------------------------------------------------------------------------------
    // Records, key comparison, free space and blobs (record*.cpp, keycompare.cpp,
    // freelist.cpp, blob*.cpp; the calls other parts of the engine make are listed in
    // src/internal/records.h).
    friend struct KeldRecordsTestPeer;   // engine tests reach these internals through it
    friend struct KeldFaultTestPeer;     // and the table's file, to make its writes fail
    friend struct KeldJournalTestPeer;   // tests' tables without a journal (m_testJournal)
    friend struct KeldCompactBuilder;    // CompactDB's bulk build of the new table (compact_build.cpp)
    friend class CKeldWriteBatch;
    friend class CKeldQuery;             // a query's reads are one read of the table (Reading)

    bool HasCurrentRecord() const                     // m_recPos[m_nCurKey] is 0 or more
    {
        return m_nCurKey >= 0 && m_nCurKey < KELD_MAX_KEYS && m_recPos[m_nCurKey] >= 0;
    }
    int FieldOffset(int fieldNo) const;               // -1 when the field is not in the record
    int RestoreRecBuff(const char *in, int length);   // bounded decode; -1 for a bad record
    bool ReadRecordAt(int pos, char *out);            // the record at pos, fixed layout, checked (out undefined on false)
    bool ItemInFile(std::int64_t pos, std::int64_t size) const;   // past the header, inside the file
    bool SeekEndFor(std::int64_t size);               // file to its end; false past 2^31-1
    bool FreeBlob(int firstBlock);                    // the blob free routine
    int BlobChainBlocks(int firstBlock, std::int64_t size);   // blocks holding size bytes; -1 bad chain
    bool AppendBlobBytes(const unsigned char *data, int size);
    bool LinkNextBlock(int bytesLeft);
    void ResetBlobRead();

    // Block being appended to: its position (-1 before the first block of a blob); its
    // head is m_chunk and m_nChunkOffset the bytes used in it.
    int m_nChunkBlockPos = -1;
    int m_nChunkFirstBlock = -1;   // first block of the blob being appended
    // Blob being read: which field of which blob, the block at hand and the bytes left.
    struct BlobRead {
        int field = -1;
        int firstBlock = -1;
        int blockPos = -1;
        DBCHUNK head{};
        int offset = 0;
        int left = 0;
        int hopsLeft = 0;   // links the read may still follow
        bool caughtUp = false;   // another process's change was taken in since the read began
    } m_blobRead;

    // =================================================================================
    // Trees, duplicate chains, cursors, key-value stepping and Insert: internal helpers.
    // Defined in engine/src/index_internal.h and index_tree.h; used by index*.cpp,
    // dupchain.cpp, cursor.cpp, stepping.cpp and insert.cpp (and the seeks).
    struct Index;                        // checked node and chain I/O, landing, cursor upkeep
    template <class Node> class Tree;    // one key's B+-tree over its typed node family
    int m_stepKeysPos = -1;              // leaf whose key array the stepping buffer holds with m_node
    int m_stepKeysKey = -1;              // key of that leaf
    int m_charKeysKey = -1;              // key whose length m_pCharKeys was made for
    std::unique_ptr<keld::idx::NodeMemo> m_nodeMemo;   // nodes kept decoded (node_memo.h)
    keld::idx::NodeMemo &NodeMemo();
    std::unique_ptr<keld::rec::RecordMemo> m_recordMemo;   // records kept decoded (record_memo.h)
    keld::rec::RecordMemo &RecordMemo();
    // Position of the chain record each cursor's m_dupRec copies (-1 unknown): a step
    // along a chain must reach a record that links back to it, so a cyclic chain ends.
    int m_dupPos[KELD_MAX_KEYS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // A chain record an Update put on the free list without writing its link yet (the
    // re-insertion usually takes it straight back and overwrites it): its place and the
    // link; -1 when none. See engine/src/freelist.cpp.
    std::int32_t m_freeDupPending = -1;
    std::int32_t m_freeDupPendingLink = -1;
    // =================================================================================

    // =================================================================================
    // Update, Delete and the seeks by operator: internal helpers, defined in
    // engine/src/delete_internal.h and engine/src/seek_internal.h.
    struct Change;    // locating the current record in every key, checks of a new record
    struct Seeking;   // the typed seeks, written once over the node families
    // =================================================================================

    // =================================================================================
    // The rollback journal and the sharing of a table among processes (sharing.cpp, with
    // engine/src/journal.h). On a table opened exclusively a change lasts from the first
    // write after a Flush to the next Flush (or CloseDB); on a table opened shared every
    // public change is one, holding the journal's lock and writing the header at its end,
    // and every public call first catches up with what other processes changed.
    struct Sharing;                            // scope of one public change (sharing.h)
    struct Reading;                            // scope of one public read (sharing.h)
    struct Savepoint;                          // object state a failed change puts back (sharing.h)
    std::unique_ptr<Savepoint> m_savepoint;
    std::unique_ptr<keld::Journal> m_journal;  // none on a table without one
    bool m_bShared = false;                    // others may have the table open too
    bool m_bWritable = false;
    bool m_bCreateUncommitted = false;         // CreateDB leaves its change live (a compaction's target)
    bool m_bRecCheck = false;                  // another process changed the table since the current record was read
    int m_nBatches = 0;                        // write batches open on the table
    int m_nChanges = 0;                        // public changes under way (nested calls)
    std::unique_ptr<unsigned char[]> m_headerOnDisk;   // header bytes the file holds, when known
    std::unique_ptr<DBHEADER> m_headerWritten;          // the header whose bytes those are, when written here
    // Why no change may begin: the journal cannot be made or written (no room, no right, a
    // folder or link in its place); empty when changes may. Only on a table opened to write.
    std::string m_cannotChange;
    // Opens the journal of the table at the real path path: false when the table must not be
    // read (text set); m_cannotChange says when it may be read but not changed.
    bool OpenJournal(char const *path);
    bool JournalForChange();                   // m_cannotChange tried again at a call's start (false: text set)
    bool Refused();                            // OpenJournal's false: a writable table's refusal is the text
    // The refusal of a change while the journal of the table at the real path table is not in place.
    static std::string NotInPlace(const std::string &table);
    // On a shared table without a journal: takes up one that another user made since (false
    // when the table must not be read: text set); one failing lstat when there is none.
    bool TakeUpJournal();
    // For tests only, set through their peer (engine/tests/journal_test_peer.h), never by a
    // program: the table goes without a journal from its next CreateDB or OpenDB on (nothing
    // saved, no lock, no change counter: a death or a second writer may damage it; for the
    // fuzz targets' nameless in-memory files, and to measure what the journal costs), or with
    // one that saves nothing (the damage a death does without one). No environment variable
    // sets it. CompactDB's own two objects, which no caller holds, take it from an internal
    // form of the compaction the fuzz targets call (engine/src/compact_internal.h).
    enum class TestJournal : unsigned char { normal, none, savesNothing };
    TestJournal m_testJournal = TestJournal::normal;
    bool CatchUp();                            // under the lock: rollback, then header afresh
    bool LockReadRecovered();                  // the lock for reading, no change left live (false: text set)
    void WriteHeaderOut();                     // the header bytes that differ from the file's
    void Settle();                             // header and pages out; commit unless batched
    void UndoAbandoned() noexcept;             // rolls back this object's change that failed
    // =================================================================================

    // ---------------------------------------------------------------------------------
    // Data members, in the order of the object's layout.

    bool m_bOpen;
    bool m_bIndexReady;
    bool m_bDirty;
    bool m_bTrimRecord;
    CString m_strVersion;
    CString m_strErrMsg;
    CString m_strText;
    CFile m_file;
    DBHEADER m_header;
    int m_nRecLen;
    std::unique_ptr<char[]> m_pReadBuf;
    std::unique_ptr<char[]> m_pWriteBuf;

    // Cursors: current key, stepping node buffer and one cursor per key.
    int m_nCurKey;
    DBINDEX m_node;
    int m_nodePos[KELD_MAX_KEYS];
    int m_nodeSlot[KELD_MAX_KEYS];
    int m_recPos[KELD_MAX_KEYS];
    DBDUPKEY m_dupRec[KELD_MAX_KEYS];

    // Blob append and read state.
    bool m_bChunkTouched[KELD_MAX_FIELDS];
    int m_nChunkSize;
    DBCHUNK m_chunk;
    int m_nChunkOffset;
    int m_nChunkField;

    bool m_bUpdating;

    // Key arrays of the key-value stepping, allocated on first use, freed by CloseDB.
    std::unique_ptr<unsigned char[]> m_pBoolKeys;
    std::unique_ptr<short[]> m_pShortKeys;
    std::unique_ptr<int[]> m_pIntKeys;
    std::unique_ptr<float[]> m_pFloatKeys;
    std::unique_ptr<double[]> m_pDoubleKeys;
    char *m_pCharKeys[KELD_NODE_SLOTS];   // see CreateCharKeyBuff

    // LIKE walk.
    char m_szLikePattern[130];
    short m_nLikeCase;

    bool m_bRecStale;
    bool m_bByPosition;

    // Cursors kept by SavePosition.
    int m_savedNodePos[KELD_MAX_KEYS];
    int m_savedSlot[KELD_MAX_KEYS];
    DBDUPKEY m_savedDupRec[KELD_MAX_KEYS];

    // ---------------------------------------------------------------------------------
    // LIKE walks (like_walk.cpp). A walk's pattern may be of any length, so it is kept
    // in m_likePattern; m_szLikePattern[0] only marks a walk in progress (Init clears it).
    bool LikeWalkFirst(int keyNo, char const *pattern, int caseMode, bool wantMatch);
    bool LikeWalkNext(int keyNo, bool wantMatch);
    std::string m_likePattern;
    bool m_bLikeFromStart = false;   // the next step of the walk is its first
};

// Holds back what a long run of changes to an open table writes (an import of many
// records), where every Insert, Update and Delete otherwise reaches the file before it
// returns. While the batch lives, the changes go to the pages this process keeps of the file
// (every object of the process on the file sees them); the file receives them at Finish, at
// the table's Flush or CloseDB, or when the kept pages need the room. Other processes see
// the table as it was at the last Flush, as they see its header already. Finish writes the
// changes and the header and reports a failing write as CFileException (as a write-through
// change would have); the destructor of an unfinished batch writes what it can, silently.
// Batches on one table may nest: writes are held until the outermost one ends (each Finish
// writes what is held so far, as Flush does). A batch ends before its table object does.
// On a table opened shared the batch holds the table's change lock until it ends: another
// object on the table, in this process or another, waits at its next call until then (so a
// thread must not use a second object on the table while its own batch is open).
// A call inside the batch that fails part way is undone alone, as on a table opened exclusively
// (see Flush): the batch's earlier calls stay. When the undo fails too, what the batch changed
// so far is dropped as a whole and the batch goes on from the table as before it began. However
// large the batch, the journal keeps at most about 1 MiB of its saved bytes in memory.
class KELD_API CKeldWriteBatch {
public:
    explicit CKeldWriteBatch(CKeld &db);
    ~CKeldWriteBatch();
    CKeldWriteBatch(const CKeldWriteBatch &) = delete;
    CKeldWriteBatch &operator=(const CKeldWriteBatch &) = delete;
    void Finish();

private:
    CKeld &m_db;
    bool m_open;
};

#include "CKeldQuery.h"
