#pragma once
// Test access to the record, free-space and blob internals of CKeld, for checks that
// place and free items without the record-changing members.

#include <cstring>
#include <vector>

#include "CKeld.h"

struct KeldRecordsTestPeer {
    // Makes the record at pos current through key 0 and reads it.
    static bool MakeCurrent(CKeld &db, int pos)
    {
        db.m_nCurKey = 0;
        db.m_recPos[0] = pos;
        db.m_dupRec[0].recPos = db.m_dupRec[0].next = db.m_dupRec[0].prev = -1;
        db.m_file.Seek(pos, CFile::begin);
        return db.SetRecBuff(nullptr, 0, false);
    }
    // Cursor placed on pos without reading the record (a stale cursor).
    static void PointAt(CKeld &db, int pos, bool stale)
    {
        db.m_nCurKey = 0;
        db.m_recPos[0] = pos;
        db.m_bRecStale = stale;
    }
    static bool ReadCurrent(CKeld &db, void *record, int length) { return db.SetRecBuff(record, length, false); }

    // Writes the write buffer as a new record where the free list puts it, as Insert
    // does, and clears the blob append state; no key learns of it and the record count
    // stays. Returns the record position, -1 refused.
    static int Place(CKeld &db)
    {
        std::vector<char> image(static_cast<size_t>(db.m_nRecLen) + 386);
        int length = db.m_nRecLen;
        const char *bytes = db.m_pWriteBuf.get();
        if (db.m_header.storageMode == 0) {
            length = db.TrimRecBuff(image.data());
            if (length < 0)
                return -1;
            bytes = image.data();
        }
        if (!db.SeekDeleteList(false, db.m_header.storageMode == 0 ? length : -1))
            return -1;
        const int pos = static_cast<int>(db.m_file.GetPosition());
        db.m_file.Write(bytes, static_cast<unsigned>(length));
        db.m_nChunkSize = 0;
        db.m_nChunkField = -1;
        std::memset(db.m_bChunkTouched, 0, sizeof db.m_bChunkTouched);
        std::memset(db.m_pWriteBuf.get(), 0, static_cast<size_t>(db.m_nRecLen));
        return pos;
    }
    // Frees the record at pos (its blobs and its space), as Delete does after the index.
    static bool Free(CKeld &db, int pos)
    {
        if (!MakeCurrent(db, pos))
            return false;
        return db.InsertDeleteList(false);
    }
    // Frees the chain record at which key 0's cursor stands: the head of the chain in
    // leaf slot (leafPos, slot), or the record after the chain record at prevPos.
    static bool FreeChainRecord(CKeld &db, int leafPos, int slot, int prevPos)
    {
        db.m_nCurKey = 0;
        db.m_nodePos[0] = leafPos;
        db.m_nodeSlot[0] = slot;
        db.m_dupRec[0].prev = prevPos;
        return db.InsertDeleteList(true);
    }
    static bool InsertDeleteList(CKeld &db, bool chain) { return db.InsertDeleteList(chain); }
    static void SetUpdating(CKeld &db, bool on)
    {
        db.m_bUpdating = on;
        if (on)
            std::memset(db.m_bChunkTouched, 1, sizeof db.m_bChunkTouched);
    }

    static int TrimRecBuff(CKeld &db, char *out) { return db.TrimRecBuff(out); }
    static char *WriteBuf(CKeld &db) { return db.m_pWriteBuf.get(); }
    static char *ReadBuf(CKeld &db) { return db.m_pReadBuf.get(); }
    static int RecPos(const CKeld &db) { return db.m_recPos[0]; }
    static int RecLen(const CKeld &db) { return db.m_nRecLen; }
    static bool KeyVal(CKeld &db, void *out, int fieldNo, char *record, int keyNo, int partNo, bool fromRead)
    {
        return db.GetKeyVal(out, fieldNo, record, keyNo, partNo, fromRead);
    }
    static bool MultiKeyVal(CKeld &db, int keyNo, char *out, char *record, bool fromRead)
    {
        return db.GetMultiKeyVal(keyNo, out, record, fromRead);
    }
    static int CompareKey(CKeld &db, char *a, char *b, int keyNo) { return db.CompareKey(a, b, keyNo); }
    static bool SeekDeleteList(CKeld &db, bool chain, int size) { return db.SeekDeleteList(chain, size); }
    static long long FilePos(CKeld &db) { return static_cast<long long>(db.m_file.GetPosition()); }
    static DBHEADER &Header(CKeld &db) { return db.m_header; }
    static bool Dirty(const CKeld &db) { return db.m_bDirty; }
    static void ClearDirty(CKeld &db) { db.m_bDirty = false; }
};
