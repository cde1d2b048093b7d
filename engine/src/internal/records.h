#pragma once
// Records, key values, key comparison, free space and blobs: what the rest of the engine
// calls. All are CKeld members unless said otherwise; none sets the error text except
// where noted.
//
// Record read
//   SetRecBuff(record, length, byPosition)  reads the current record (m_recPos[m_nCurKey])
//       into the read buffer, copies it to the write buffer unless m_bUpdating, and into
//       record when given (length 0 = the record length; any other length than the
//       record length is refused). Checks the stored record first: false for a record
//       that does not lie inside the file or whose lengths do not fit the table. Leaves
//       the file at the record.
//   TrimRecBuff(out)  encodes the write buffer in trimmed form into out (record length +
//       386 bytes); returns the length, or -1 when the record would be over 32,767 bytes
//       (Insert refuses it then).
//   FieldOffset(fieldNo)  offset of a field in a fixed-layout record, -1 outside.
//
// Key values (into a zeroed buffer of at least 129 bytes)
//   GetKeyVal(out, fieldNo, record, keyNo, partNo, fromReadBuf)  one field's key bytes
//       (a string field: the range of part partNo of key keyNo) from the read buffer,
//       else record when given, else the write buffer.
//   GetMultiKeyVal(keyNo, out, record, fromReadBuf)  a multi-field key's bytes; does
//       nothing (and succeeds) for a single-field key.
//
// Key comparison
//   CompareKey(a, b, keyNo)  string and multi-field keys, <0 / 0 / >0.
//   CompareFloat, CompareDouble (free, public): 0 / -1 / 1, a NaN equal to everything.
//   CompareKeyText(a, b, caseMode) (free, public): texts; -2 for an unknown case mode.
//
// Placing and freeing items
//   SeekDeleteList(false, trimmedLength or -1)  puts the file where a new record goes: a
//       reused deleted record or the end of the file. SeekDeleteList(true, -1) does the
//       same for a 24-byte chain record. False (nothing changed) when the item would
//       end past 2^31-1 bytes: the caller must refuse to write it.
//   InsertDeleteList(false)  frees the current record's blobs and lists its space; the
//       current key's record position becomes -1. InsertDeleteList(true) lists the chain
//       record at which the current key's cursor stands (call before unlinking it).
//   Every change of a free-list head sets m_bDirty.
//
// Blobs
//   Insert and Update keep a binary field's reference when m_bChunkTouched[field] is set
//   and clear the append state afterwards: m_nChunkSize = 0, m_nChunkField = -1, every
//   m_bChunkTouched false.
//   FreeBlob(firstBlock) puts a whole blob chain on the free blob-block list; it refuses
//   (false, nothing changed) a chain that leaves the file, loops, is longer than 1,002
//   blocks or is already on the list.
//   Appends and reads keep their own block position and offset (m_nChunkBlockPos,
//   m_blobRead), so code in between may move the file freely. A read belongs to the
//   field and blob that GotoChunkPos started it on, and a record read ends it.

#include <cstdint>

#include "CKeld.h"

namespace keld::rec {

constexpr int kTrimExtra = 386;          // room of a trimmed image beyond the record length
constexpr int kMaxTrimmed = 32767;       // int16 lengths
constexpr std::int64_t kMaxFileEnd = 2147483647;   // no item may end past this

// The header's field count, within 0 .. KELD_MAX_FIELDS.
inline int FieldCount(const DBHEADER &h)
{
    return h.fieldCount < 0 ? 0 : (h.fieldCount > KELD_MAX_FIELDS ? int{KELD_MAX_FIELDS} : h.fieldCount);
}

// Offset of field fieldNo in a fixed-layout record of the header's fields; -1 when the
// field is not in the table or does not lie inside a record of recLen bytes.
// Inline: every field read asks for it.
inline int FieldOffset(const DBHEADER &h, int fieldNo, int recLen)
{
    if (fieldNo < 0 || fieldNo >= FieldCount(h))
        return -1;
    int offset = 0;
    for (int i = 0; i < fieldNo; ++i) {
        if (h.fieldSize[i] < 0)
            return -1;
        offset += h.fieldSize[i];
    }
    if (h.fieldSize[fieldNo] < 0 || offset + h.fieldSize[fieldNo] > recLen)
        return -1;
    return offset;
}

// Encodes a fixed-layout record in trimmed form: total length, then the fields. Returns
// the total length, or -1 when it would not fit outSize bytes or 32,767.
int EncodeTrimmed(const DBHEADER &h, const unsigned char *fixed, int recLen, unsigned char *out, int outSize);

// Decodes the fields of a trimmed record (in starts after the total length and holds
// inLen bytes) into fixed (recLen bytes, every one written: zeros where no field byte goes).
// Returns the bytes consumed, or -1 (fixed then all zeros) when a length does not fit its
// field or the data runs past inLen.
int DecodeTrimmed(const DBHEADER &h, const unsigned char *in, int inLen, unsigned char *fixed, int recLen);

// The longest trimmed record the table can have: 2 + record length + 2 per string field.
int MaxTrimmedLength(const DBHEADER &h, int recLen);

} // namespace keld::rec
