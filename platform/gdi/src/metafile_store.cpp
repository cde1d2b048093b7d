// Metafile containers: validation, files, bytes in and out, headers.
#include "gdi/metafile.h"

#include "handle_table.h"
#include "internal.h"
#include "metafile_format.h"

#include <fstream>
#include <iterator>

namespace gdi {
namespace detail {

// Checks the header, then walks the records from offset 0, the header being the first of them. On
// success the vector is cut right after the first end record; on failure it is unchanged.
bool ValidEmf(std::vector<BYTE>& bytes)
{
    Bytes b(bytes.data(), bytes.size());
    // The size test comes first, so the fixed header reads below stay in range and need no check
    // of ok().
    if (bytes.size() < kEmfHeaderMin || b.U32(0) != EMR_HEADER || b.U32(40) != ENHMETA_SIGNATURE)
        return false;
    std::uint32_t headerSize = b.U32(4);
    std::uint32_t total = b.U32(48);
    if (headerSize < kEmfHeaderMin || headerSize % 4 || total < headerSize || total > bytes.size())
        return false;
    // Every record lies inside the declared length, and the last is the end record.
    std::size_t pos = 0;
    DWORD last = 0;
    while (pos < total) {
        if (!b.Has(pos, 8))
            return false;
        std::uint32_t size = b.U32(pos + 4);
        // A minimum of 8 guarantees that pos advances, so a zero size cannot loop forever.
        // Comparing with total - pos avoids the overflow that pos + size could have. With total
        // 108, an 88-byte header leaves exactly 20 for the end record.
        if (size < 8 || size % 4 || size > total - pos)
            return false;
        last = b.U32(pos);
        pos += size;
        if (last == EMR_EOF)
            break;
    }
    // The loop can also stop by reaching total without having met an end record.
    if (last != EMR_EOF)
        return false;
    bytes.resize(pos);
    return true;
}

// Sizes in this format count 16-bit words, hence the doubling here and in the loop.
bool ValidWmf(const std::vector<BYTE>& bytes)
{
    Bytes b(bytes.data(), bytes.size());
    if (bytes.size() < kWmfHeaderSize)
        return false;
    std::uint16_t type = b.U16(0), headerWords = b.U16(2), version = b.U16(4);
    // Widened before doubling: 0x80000009 words would wrap to 18 bytes in 32 bits and pass as a
    // bare header.
    std::uint64_t totalBytes = std::uint64_t(b.U32(6)) * 2;
    // Nine words are the 18 bytes of kWmfHeaderSize, which is where the record walk starts.
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300))
        return false;
    if (totalBytes < kWmfHeaderSize || totalBytes > bytes.size())
        return false;
    std::size_t pos = kWmfHeaderSize;
    while (pos < totalBytes) {
        if (!b.Has(pos, 6))
            return false;
        std::uint64_t size = std::uint64_t(b.U32(pos)) * 2;
        // Six bytes hold the 4-byte size and the 2-byte function code, the smallest possible
        // record; the minimum also keeps pos moving.
        if (size < 6 || size > totalBytes - pos)
            return false;
        if (b.U16(pos + 4) == META_EOF)
            return true;
        pos += std::size_t(size);
    }
    return false; // no end record
}

HENHMETAFILE AddEnhMetafile(std::vector<BYTE> bytes)
{
    // Works on the by-value copy, so what gets stored below is already trimmed.
    if (!ValidEmf(bytes))
        return Fail<HENHMETAFILE>(ERROR_INVALID_DATA, 0);
    EnsureStockObjects();
    auto emf = std::make_unique<EnhMetafile>();
    emf->bytes = std::move(bytes);
    return HandleTable::Instance().Add(Kind::EnhMetafile, std::move(emf));
}

EnhMetafile* FindEnhMetafile(HENHMETAFILE h)
{
    return HandleTable::Instance().Get<EnhMetafile>(h, Kind::EnhMetafile);
}

WinMetafile* FindWinMetafile(HMETAFILE h)
{
    return HandleTable::Instance().Get<WinMetafile>(h, Kind::WinMetafile);
}

// Writes the header, the padded description, the body and a 20-byte end record. The body is copied
// unchecked, so it must already consist of whole records, with their number in `records`.
std::vector<BYTE> BuildEmf(const std::vector<BYTE>& body, DWORD records, const RECT& bounds, const RECT& frame,
                           const std::u16string& description, WORD handles)
{
    const ScreenMetrics& m = GetScreenMetrics();
    Writer w;
    std::size_t descBytes = description.size() * 2;
    // The description is rounded up to a multiple of four: 5 characters take 10 bytes and count as
    // 12. Pad4 below must add the same padding, or the body would not start at headerSize.
    std::uint32_t headerSize = std::uint32_t(sizeof(ENHMETAHEADER) + ((descBytes + 3) & ~std::size_t(3)));
    w.U32(EMR_HEADER);
    w.U32(headerSize);
    // These eight values fill offsets 8 to 39, which puts the signature at 40, where ValidEmf
    // looks for it.
    for (LONG v : {bounds.left, bounds.top, bounds.right, bounds.bottom, frame.left, frame.top, frame.right, frame.bottom})
        w.I32(v);
    w.U32(ENHMETA_SIGNATURE);
    w.U32(0x10000);
    w.U32(0); // total bytes, set below
    // The caller counts body records only; the header and the end record make the other two.
    w.U32(records + 2);
    w.U16(handles);
    w.U16(0);
    w.U32(std::uint32_t(description.size()));
    w.U32(description.empty() ? 0 : std::uint32_t(sizeof(ENHMETAHEADER)));
    w.U32(0);
    w.I32(m.widthPixels);
    w.I32(m.heightPixels);
    w.I32(m.widthMillimetres);
    w.I32(m.heightMillimetres);
    w.U32(0);
    w.U32(0);
    w.U32(0);
    // The same screen size again, in micrometres.
    w.I32(m.widthMillimetres * 1000);
    w.I32(m.heightMillimetres * 1000);
    for (char16_t c : description)
        w.U16(std::uint16_t(c));
    w.Pad4();
    w.Raw(body.data(), body.size());
    // The end record is five 32-bit fields: type, size 20, no palette entries, their offset 16,
    // and the size repeated last.
    w.U32(EMR_EOF);
    w.U32(20);
    w.U32(0);
    w.U32(16);
    w.U32(20);
    // The total is known only now; offset 48 is the field ValidEmf reads it from.
    w.PutU32(48, std::uint32_t(w.bytes.size()));
    return w.bytes;
}

} // namespace detail

using namespace detail;

namespace {

// Returns false without setting the last error; the callers choose the code.
bool ReadFile(const char* path, std::vector<BYTE>* out)
{
    if (path == nullptr)
        return false;
    // Opening at the end lets tellg report the size, so a file over the limit is refused before
    // any memory is reserved for it.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    std::streamoff size = in.tellg();
    if (size < 0 || std::uint64_t(size) > GetSizeLimits().maxBytes)
        return false;
    in.seekg(0);
    out->resize(std::size_t(size));
    // A short read sets the stream's fail state and so returns false.
    return bool(in.read(reinterpret_cast<char*>(out->data()), size));
}

HMETAFILE AddWinMetafile(std::vector<BYTE> bytes)
{
    if (!ValidWmf(bytes))
        return Fail<HMETAFILE>(ERROR_INVALID_DATA, 0);
    EnsureStockObjects();
    auto wmf = std::make_unique<WinMetafile>();
    // Drops whatever follows the declared length. ValidWmf has shown that length to fit, so this
    // can only shrink the vector.
    bytes.resize(std::size_t(Bytes(bytes.data(), bytes.size()).U32(6)) * 2);
    wmf->bytes = std::move(bytes);
    return HandleTable::Instance().Add(Kind::WinMetafile, std::move(wmf));
}

} // namespace

HENHMETAFILE GetEnhMetaFileA(const char* path)
{
    std::vector<BYTE> bytes;
    // A file that cannot be read gives ERROR_INVALID_PARAMETER, while one with bad contents gives
    // ERROR_INVALID_DATA from AddEnhMetafile.
    if (!ReadFile(path, &bytes))
        return Fail<HENHMETAFILE>(ERROR_INVALID_PARAMETER, 0);
    return AddEnhMetafile(std::move(bytes));
}

HMETAFILE GetMetaFileA(const char* path)
{
    std::vector<BYTE> bytes;
    if (!ReadFile(path, &bytes))
        return Fail<HMETAFILE>(ERROR_INVALID_PARAMETER, 0);
    return AddWinMetafile(std::move(bytes));
}

BOOL DeleteEnhMetaFile(HENHMETAFILE h)
{
    // Confirms the kind first, because Remove would delete any non-stock object.
    if (FindEnhMetafile(h) == nullptr)
        return FALSE;
    return HandleTable::Instance().Remove(h) ? TRUE : FALSE;
}

BOOL DeleteMetaFile(HMETAFILE h)
{
    if (FindWinMetafile(h) == nullptr)
        return FALSE;
    return HandleTable::Instance().Remove(h) ? TRUE : FALSE;
}

HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data)
{
    if (data == nullptr || size == 0)
        return Fail<HENHMETAFILE>(ERROR_INVALID_PARAMETER, 0);
    // The bytes are copied, so the caller may free its buffer after the call.
    return AddEnhMetafile(std::vector<BYTE>(data, data + size));
}

UINT GetEnhMetaFileBits(HENHMETAFILE h, UINT size, BYTE* out)
{
    EnhMetafile* emf = FindEnhMetafile(h);
    if (emf == nullptr)
        return 0;
    // A null buffer asks for the size needed, so callers can query, allocate and call again. A
    // buffer that is too small gets nothing, not a partial copy.
    if (out == nullptr)
        return UINT(emf->bytes.size());
    if (size < emf->bytes.size())
        return Fail<UINT>(ERROR_INSUFFICIENT_BUFFER, 0);
    std::memcpy(out, emf->bytes.data(), emf->bytes.size());
    return UINT(emf->bytes.size());
}

HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* data)
{
    if (data == nullptr || size == 0)
        return Fail<HMETAFILE>(ERROR_INVALID_PARAMETER, 0);
    return AddWinMetafile(std::vector<BYTE>(data, data + size));
}

UINT GetMetaFileBitsEx(HMETAFILE h, UINT size, void* out)
{
    WinMetafile* wmf = FindWinMetafile(h);
    if (wmf == nullptr)
        return 0;
    // Same size query as in GetEnhMetaFileBits; the size is that of the trimmed bytes.
    if (out == nullptr)
        return UINT(wmf->bytes.size());
    if (size < wmf->bytes.size())
        return Fail<UINT>(ERROR_INSUFFICIENT_BUFFER, 0);
    std::memcpy(out, wmf->bytes.data(), wmf->bytes.size());
    return UINT(wmf->bytes.size());
}

UINT GetEnhMetaFileHeader(HENHMETAFILE h, UINT size, ENHMETAHEADER* out)
{
    EnhMetafile* emf = FindEnhMetafile(h);
    if (emf == nullptr)
        return 0;
    Bytes b(emf->bytes.data(), emf->bytes.size());
    // The stored header may be shorter than the structure or, with a description, longer. An
    // 88-byte header reports 88, and a longer one is capped at the structure's size.
    UINT headerSize = std::min<UINT>(b.U32(4), UINT(sizeof(ENHMETAHEADER)));
    if (out == nullptr)
        return headerSize;
    UINT n = std::min(size, headerSize);
    *out = ENHMETAHEADER{};
    std::memcpy(out, emf->bytes.data(), n);
    return n;
}

// Returns a new, independent metafile whether or not a path is given; the path only adds a file
// with the same bytes. If writing fails, no handle is created.
HENHMETAFILE CopyEnhMetaFileA(HENHMETAFILE h, const char* path)
{
    EnhMetafile* emf = FindEnhMetafile(h);
    if (emf == nullptr)
        return 0;
    std::vector<BYTE> bytes = emf->bytes;
    if (path != nullptr) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())))
            return Fail<HENHMETAFILE>(ERROR_INVALID_PARAMETER, 0);
    }
    return AddEnhMetafile(std::move(bytes));
}

} // namespace gdi
