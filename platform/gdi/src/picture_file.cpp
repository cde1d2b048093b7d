// The picture loader: a picture object from a bitmap file (BMP: a file header, a DIB header of
// 40 bytes or more, a colour table or masks, and uncompressed rows). Every size and offset is
// checked against the bytes present before anything is read.
#include "gdi/gdi.h"
#include "gdi/picture.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace gdi {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = sizeof(BITMAPINFOHEADER);
constexpr std::uint64_t kMaxFileBytes = 1ull << 30;

std::uint32_t ReadU32(const BYTE* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// The bitmap of a BMP file's bytes, 0 when they are not a bitmap this loader reads.
HBITMAP BitmapFromBytes(const BYTE* data, std::size_t size)
{
    if (data == nullptr || size < kFileHeaderSize + kInfoHeaderSize || data[0] != 'B' || data[1] != 'M')
        return 0;
    const std::uint32_t pixelOffset = ReadU32(data + 10);
    BITMAPINFOHEADER header;
    std::memcpy(&header, data + kFileHeaderSize, kInfoHeaderSize);
    if (header.biSize < kInfoHeaderSize || header.biSize > size - kFileHeaderSize)
        return 0;
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == std::numeric_limits<LONG>::min() ||
        header.biPlanes != 1)
        return 0;
    const int bpp = header.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return 0;
    // The colour table (indexed bitmaps) or the three masks (bit fields with a 40-byte header).
    std::size_t tableBytes = 0;
    if (header.biCompression == BI_RGB) {
        if (bpp <= 8) {
            const std::uint32_t full = 1u << bpp;
            const std::uint32_t used = header.biClrUsed == 0 ? full : header.biClrUsed;
            if (used > full)
                return 0;
            tableBytes = std::size_t(used) * 4;
        }
    } else if (header.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32)) {
        tableBytes = 12;
    } else {
        return 0; // run-length and embedded compressions are not read
    }
    const std::size_t tableStart = kFileHeaderSize + header.biSize;
    const bool masksInHeader = header.biCompression == BI_BITFIELDS && header.biSize >= kInfoHeaderSize + 12;
    if (!masksInHeader && tableStart + tableBytes > size)
        return 0;

    const SizeLimits& limits = GetSizeLimits();
    const std::uint64_t width = std::uint64_t(header.biWidth);
    const std::uint64_t rows = header.biHeight < 0 ? std::uint64_t(-std::int64_t(header.biHeight))
                                                   : std::uint64_t(header.biHeight);
    if (width > std::uint64_t(limits.maxSide) || rows > std::uint64_t(limits.maxSide))
        return 0;
    const std::uint64_t stride = ((width * std::uint64_t(bpp) + 31) / 32) * 4;
    if (stride * rows > limits.maxBytes || pixelOffset > size || stride * rows > size - pixelOffset)
        return 0;

    // A 40-byte header followed by its table, as the DIB functions take it.
    std::vector<BYTE> info(kInfoHeaderSize + 256 * 4, 0);
    header.biSize = kInfoHeaderSize;
    std::memcpy(info.data(), &header, kInfoHeaderSize);
    const BYTE* table = masksInHeader ? data + kFileHeaderSize + kInfoHeaderSize : data + tableStart;
    std::memcpy(info.data() + kInfoHeaderSize, table, tableBytes);
    const auto* bmi = reinterpret_cast<const BITMAPINFO*>(info.data());

    HDC screen = GetDC(0);
    HBITMAP bitmap = CreateDIBitmap(screen, &bmi->bmiHeader, CBM_INIT, data + pixelOffset, bmi, DIB_RGB_COLORS);
    ReleaseDC(0, screen);
    return bitmap;
}

} // namespace

HRESULT LoadPictureFromBytes(const BYTE* data, std::size_t size, PicturePtr* out)
{
    if (out == nullptr)
        return E_POINTER;
    out->reset();
    HBITMAP bitmap = BitmapFromBytes(data, size);
    if (bitmap == 0)
        return E_INVALIDARG;
    PICTDESC desc;
    desc.picType = PICTYPE_BITMAP;
    desc.bmp.hbitmap = bitmap;
    desc.bmp.hpal = 0;
    HRESULT result = OleCreatePictureIndirect(&desc, true, out);
    if (result != S_OK)
        DeleteObject(bitmap);
    return result;
}

HRESULT LoadPictureFile(const char* path, PicturePtr* out)
{
    if (out == nullptr)
        return E_POINTER;
    out->reset();
    if (path == nullptr)
        return E_INVALIDARG;
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return E_INVALIDARG;
    const std::streamoff length = file.tellg();
    if (length <= 0 || std::uint64_t(length) > kMaxFileBytes)
        return E_INVALIDARG;
    std::vector<BYTE> bytes(static_cast<std::size_t>(length));
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), length))
        return E_INVALIDARG;
    return LoadPictureFromBytes(bytes.data(), bytes.size(), out);
}

} // namespace gdi
