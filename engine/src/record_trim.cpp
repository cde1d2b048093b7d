// Record layouts: field offsets of the fixed layout and the trimmed form, in which every
// string is stored as an int16 length and its bytes before the first NUL.

#include <cstring>

#include "format.h"
#include "internal/records.h"

namespace keld::rec {

namespace {

bool IsString(const DBHEADER &h, int i) { return h.fieldType[i] == FIELD_STRING; }

// Bytes of field i before its first NUL, at most its size.
int TextLength(const unsigned char *field, int size)
{
    const void *nul = std::memchr(field, 0, static_cast<std::size_t>(size));
    return nul ? static_cast<int>(static_cast<const unsigned char *>(nul) - field) : size;
}

} // namespace

int MaxTrimmedLength(const DBHEADER &h, int recLen)
{
    int strings = 0;
    for (int i = 0; i < FieldCount(h); ++i)
        strings += IsString(h, i) ? 1 : 0;
    return 2 + recLen + 2 * strings;
}

int EncodeTrimmed(const DBHEADER &h, const unsigned char *fixed, int recLen, unsigned char *out, int outSize)
{
    int in = 0, at = 2;
    for (int i = 0; i < FieldCount(h); ++i) {
        const int size = h.fieldSize[i];
        if (size < 0 || in + size > recLen)
            return -1;
        const int n = IsString(h, i) ? TextLength(fixed + in, size) : size;
        const int need = n + (IsString(h, i) ? 2 : 0);
        if (at + need > outSize || at + need > kMaxTrimmed)
            return -1;
        if (IsString(h, i)) {
            fmt::PutI16(out + at, static_cast<std::int16_t>(n));
            at += 2;
        }
        std::memcpy(out + at, fixed + in, static_cast<std::size_t>(n));
        at += n;
        in += size;
    }
    fmt::PutI16(out, static_cast<std::int16_t>(at));
    return at;
}

int DecodeTrimmed(const DBHEADER &h, const unsigned char *in, int inLen, unsigned char *fixed, int recLen)
{
    // Each field is written whole (a text's bytes after its length are zeros); a record that
    // does not decode leaves fixed all zeros.
    auto fail = [&] {
        std::memset(fixed, 0, static_cast<std::size_t>(recLen));
        return -1;
    };
    int at = 0, out = 0;
    const int count = FieldCount(h);
    for (int i = 0; i < count; ++i) {
        const int size = h.fieldSize[i];
        if (size < 0 || out + size > recLen)
            return fail();
        int n = size;
        if (IsString(h, i)) {
            if (at + 2 > inLen)
                return fail();
            n = fmt::GetI16(in + at);
            at += 2;
            if (n < 0 || n > size)
                return fail();
        }
        if (at + n > inLen)
            return fail();
        std::memcpy(fixed + out, in + at, static_cast<std::size_t>(n));
        if (n < size)
            std::memset(fixed + out + n, 0, static_cast<std::size_t>(size - n));
        at += n;
        out += size;
    }
    if (out < recLen)
        std::memset(fixed + out, 0, static_cast<std::size_t>(recLen - out));
    return at;
}

} // namespace keld::rec

using namespace keld;

int CKeld::FieldOffset(int fieldNo) const { return rec::FieldOffset(m_header, fieldNo, m_nRecLen); }

int CKeld::TrimRecBuff(char *out)
{
    if (!m_pWriteBuf || !out)
        return -1;
    return rec::EncodeTrimmed(m_header, reinterpret_cast<const unsigned char *>(m_pWriteBuf.get()), m_nRecLen,
                              reinterpret_cast<unsigned char *>(out), m_nRecLen + rec::kTrimExtra);
}

int CKeld::RestoreRecBuff(char *in) { return RestoreRecBuff(in, m_nRecLen + rec::kTrimExtra - 2); }

int CKeld::RestoreRecBuff(const char *in, int length)
{
    if (!m_pReadBuf || !in)
        return -1;
    return rec::DecodeTrimmed(m_header, reinterpret_cast<const unsigned char *>(in), length,
                              reinterpret_cast<unsigned char *>(m_pReadBuf.get()), m_nRecLen);
}
