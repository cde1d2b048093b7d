// The picture loader: a picture object from a JPEG, GIF or BMP file. The format is told by the
// file's first bytes, never by its name. BMP files hold a file header, a DIB header of 40 bytes
// or more, a colour table or masks, and uncompressed rows or 4- and 8-bit run-length codes;
// every size and offset is checked against the bytes present before anything is read. JPEG and
// GIF are decoded into a 32-bit top-down image (picture_jpeg.cpp, picture_gif.cpp).
#include "gdi/gdi.h"
#include "gdi/picture.h"
#include "gdi/pixel_budget.h"
#include "picture_decode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace gdi {

namespace {

// The words of this thread's last refusal by the size caps or the budget.
thread_local std::string tooLargeText;

bool TooLarge(std::string text)
{
    tooLargeText = std::move(text);
    SetLastError(ERROR_PICTURE_TOO_LARGE);
    return false;
}

} // namespace

namespace picture_decode {

bool FitsSizeCaps(std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        return false;
    const SizeLimits& limits = GetSizeLimits();
    if (width > std::uint64_t(limits.maxSide) || height > std::uint64_t(limits.maxSide))
        return TooLarge(TooLargeOpening(width, height) + "more than " + std::to_string(limits.maxSide) +
                        " pixels wide or high");
    if (!WithinPixelBudget(width, height))
        return TooLarge(PixelBudgetRefusal(width, height));
    if (height > limits.maxBytes / 4 / width)
        return TooLarge(TooLargeOpening(width, height) + "over the " + std::to_string(limits.maxBytes) +
                        " bytes one picture's pixels may take");
    return true;
}

bool Allocate(Image& image, int width, int height)
{
    if (width <= 0 || height <= 0 || !FitsSizeCaps(std::uint64_t(width), std::uint64_t(height)))
        return false;
    image.width = width;
    image.height = height;
    image.bgrx.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    return true;
}

} // namespace picture_decode

namespace {

using picture_decode::Image;

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = sizeof(BITMAPINFOHEADER);
constexpr std::uint64_t kMaxFileBytes = 1ull << 30;

std::uint32_t ReadU32(const BYTE* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

HBITMAP BitmapFromImage(const Image& image)
{
    return CreateBitmap(image.width, image.height, 1, 32, image.bgrx.data());
}

// Writes one pixel of a run-length bitmap: `x` moves on, pixels past the row's end are dropped.
// A walk that only checks the codes (no image) never calls it.
struct RleCursor {
    Image* image;
    const BYTE* table; // 256 colour-table entries (B, G, R, reserved)
    int x = 0;
    std::uint64_t y = 0; // counted from the bottom row, as the codes count it

    void Put(unsigned index)
    {
        if (x >= image->width)
            return;
        BYTE* pixel = image->Row(int(std::uint64_t(image->height) - 1 - y)) + std::size_t(x) * 4;
        std::memcpy(pixel, table + std::size_t(index) * 4, 3);
        pixel[3] = 0;
        ++x;
    }
};

// Decodes BI_RLE8 (bpp 8) or BI_RLE4 (bpp 4) codes of a picture of `rows` rows into `image`
// (already black, bottom-up rows written from the bottom; null to walk the codes only). Pixels
// the codes skip stay black. False when the codes run out before the end-of-bitmap code or the
// last row.
bool DecodeRle(const BYTE* codes, std::size_t size, int bpp, std::uint64_t rows, const BYTE* table, Image* image)
{
    RleCursor cursor{image, table};
    const int width = image != nullptr ? image->width : 0;
    auto nibbleOrByte = [bpp](const BYTE* bytes, unsigned k) -> unsigned {
        if (bpp == 8)
            return bytes[k];
        const BYTE b = bytes[k / 2];
        return (k % 2 == 0) ? unsigned(b >> 4) : unsigned(b & 0x0F);
    };
    std::size_t i = 0;
    while (cursor.y < rows) {
        if (size - i < 2)
            return false;
        const unsigned count = codes[i];
        const BYTE value = codes[i + 1];
        i += 2;
        if (count > 0) {
            // An encoded run: one index (RLE8) or two alternating ones (RLE4).
            for (unsigned k = 0; image != nullptr && k < count; ++k)
                cursor.Put(nibbleOrByte(&value, bpp == 8 ? 0 : k % 2));
            continue;
        }
        switch (value) {
        case 0: // end of line
            cursor.x = 0;
            ++cursor.y;
            break;
        case 1: // end of bitmap
            return true;
        case 2: // delta: move right and up
            if (size - i < 2)
                return false;
            cursor.x = std::min(width, cursor.x + codes[i]);
            cursor.y += codes[i + 1];
            i += 2;
            break;
        default: { // absolute run of `value` indexes, padded to a 16-bit boundary
            const std::size_t bytes = bpp == 8 ? value : (std::size_t(value) + 1) / 2;
            if (size - i < bytes)
                return false;
            for (unsigned k = 0; image != nullptr && k < value; ++k)
                cursor.Put(nibbleOrByte(codes + i, k));
            i += std::min(size - i, bytes + (bytes & 1));
            break;
        }
        }
    }
    return true;
}

// The bitmap of a BMP file's bytes, 0 when they are not a bitmap this loader reads.
HBITMAP BitmapFromBmp(const BYTE* data, std::size_t size)
{
    if (size < kFileHeaderSize + kInfoHeaderSize || data[0] != 'B' || data[1] != 'M')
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
    // Run-length codes are always stored bottom-up, with the depth their name gives.
    const bool runLength = (header.biCompression == BI_RLE8 && bpp == 8) || (header.biCompression == BI_RLE4 && bpp == 4);
    if (runLength && header.biHeight < 0)
        return 0;
    // The colour table (indexed bitmaps) or the three masks (bit fields with a 40-byte header).
    std::size_t tableBytes = 0;
    if (header.biCompression == BI_RGB || runLength) {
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
        return 0; // embedded JPEG/PNG and other compressions are not read
    }
    const std::size_t tableStart = kFileHeaderSize + header.biSize;
    const bool masksInHeader = header.biCompression == BI_BITFIELDS && header.biSize >= kInfoHeaderSize + 12;
    if (!masksInHeader && tableStart + tableBytes > size)
        return 0;

    const std::uint64_t width = std::uint64_t(header.biWidth);
    const std::uint64_t rows = header.biHeight < 0 ? std::uint64_t(-std::int64_t(header.biHeight))
                                                   : std::uint64_t(header.biHeight);
    if (!picture_decode::FitsSizeCaps(width, rows) || pixelOffset > size)
        return 0;

    // A 40-byte header followed by its table (unused entries black), as the DIB functions take it.
    std::vector<BYTE> info(kInfoHeaderSize + 256 * 4, 0);
    const BYTE* table = masksInHeader ? data + kFileHeaderSize + kInfoHeaderSize : data + tableStart;
    std::memcpy(info.data() + kInfoHeaderSize, table, tableBytes);

    if (runLength) {
        // The codes are walked once before the picture is made, so that a few bytes of codes
        // that stop short cost no picture-sized buffer.
        const BYTE* codes = data + pixelOffset;
        const BYTE* table = info.data() + kInfoHeaderSize;
        Image image;
        if (!RunLengthCodesComplete(codes, size - pixelOffset, bpp, rows) ||
            !picture_decode::Allocate(image, int(width), int(rows)) ||
            !DecodeRle(codes, size - pixelOffset, bpp, rows, table, &image))
            return 0;
        return BitmapFromImage(image);
    }

    const std::uint64_t stride = ((width * std::uint64_t(bpp) + 31) / 32) * 4;
    if (stride * rows > size - pixelOffset)
        return 0;
    header.biSize = kInfoHeaderSize;
    std::memcpy(info.data(), &header, kInfoHeaderSize);
    const auto* bmi = reinterpret_cast<const BITMAPINFO*>(info.data());
    HDC screen = GetDC(0);
    HBITMAP bitmap = CreateDIBitmap(screen, &bmi->bmiHeader, CBM_INIT, data + pixelOffset, bmi, DIB_RGB_COLORS);
    ReleaseDC(0, screen);
    return bitmap;
}

// The first step: JPEG and GIF bytes decoded into pixels (no handle, no shared state); other
// bytes are kept for the second step. False when a JPEG or GIF does not decode.
bool DecodeBytes(std::vector<BYTE>&& bytes, DecodedPicture& out)
{
    out = DecodedPicture{};
    Image image;
    const bool jpeg = picture_decode::LooksLikeJpeg(bytes.data(), bytes.size());
    if (jpeg || picture_decode::LooksLikeGif(bytes.data(), bytes.size())) {
        const bool decoded = jpeg ? picture_decode::DecodeJpeg(bytes.data(), bytes.size(), image)
                                  : picture_decode::DecodeGif(bytes.data(), bytes.size(), image);
        if (!decoded)
            return false;
        out.width = image.width;
        out.height = image.height;
        out.bgrx = std::move(image.bgrx);
        return true;
    }
    out.bytes = std::move(bytes);
    return true;
}

// The second step: the bitmap of decoded pixels, or of a BMP's bytes; 0 when there is none.
HBITMAP BitmapFromDecoded(DecodedPicture& decoded)
{
    if (!decoded.bgrx.empty()) {
        Image image;
        image.width = decoded.width;
        image.height = decoded.height;
        image.bgrx = std::move(decoded.bgrx);
        if (image.width <= 0 || image.height <= 0 ||
            image.bgrx.size() != std::size_t(image.width) * std::size_t(image.height) * 4)
            return 0;
        return BitmapFromImage(image);
    }
    return decoded.bytes.empty() ? 0 : BitmapFromBmp(decoded.bytes.data(), decoded.bytes.size());
}

// The file's bytes: a regular file (or a link to one) of 1 byte to 1 GiB.
bool ReadFileBytes(const char* path, std::vector<BYTE>& bytes)
{
    if (path == nullptr)
        return false;
    // A folder opens as a stream on some systems; only regular files (or links to them) are read.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return false;
    const std::streamoff length = file.tellg();
    if (length <= 0 || std::uint64_t(length) > kMaxFileBytes)
        return false;
    bytes.resize(static_cast<std::size_t>(length));
    file.seekg(0);
    return bool(file.read(reinterpret_cast<char*>(bytes.data()), length));
}

} // namespace

std::string PictureTooLargeText() { return tooLargeText; }

bool RunLengthCodesComplete(const BYTE* codes, std::size_t size, int bitsPerPixel, std::uint64_t rows)
{
    return (bitsPerPixel == 8 || bitsPerPixel == 4) && (codes != nullptr || size == 0) &&
           DecodeRle(codes, size, bitsPerPixel, rows, nullptr, nullptr);
}

HRESULT PictureFromDecoded(DecodedPicture&& decoded, PicturePtr* out)
{
    if (out == nullptr)
        return E_POINTER;
    out->reset();
    DecodedPicture taken = std::move(decoded);
    HBITMAP bitmap = BitmapFromDecoded(taken);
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

bool DecodePictureFile(const char* path, DecodedPicture& out)
{
    std::vector<BYTE> bytes;
    if (!ReadFileBytes(path, bytes)) {
        out = DecodedPicture{};
        return false;
    }
    return DecodeBytes(std::move(bytes), out);
}

HRESULT LoadPictureFromBytes(const BYTE* data, std::size_t size, PicturePtr* out)
{
    if (out == nullptr)
        return E_POINTER;
    out->reset();
    DecodedPicture decoded;
    if (data == nullptr || !DecodeBytes(std::vector<BYTE>(data, data + size), decoded))
        return E_INVALIDARG;
    return PictureFromDecoded(std::move(decoded), out);
}

HRESULT LoadPictureFile(const char* path, PicturePtr* out)
{
    if (out == nullptr)
        return E_POINTER;
    out->reset();
    DecodedPicture decoded;
    if (!DecodePictureFile(path, decoded))
        return E_INVALIDARG;
    return PictureFromDecoded(std::move(decoded), out);
}

} // namespace gdi
