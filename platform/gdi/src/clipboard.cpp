// The process-wide clipboard (see gdi/clipboard.h).
#include "gdi/clipboard.h"

#include "gdi/gdi.h"
#include "gdi/metafile.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

namespace gdi {

namespace {

// A bitmap's pixels as 32-bit top-down rows.
struct StoredBitmap {
    int width = 0;
    int height = 0;
    std::vector<BYTE> pixels;
};

// Both metafile formats use this type. ReadEnhMetafile leaves the extents at 0, and
// ClipboardGetPicture passes them on just for CF_METAFILEPICT.
struct StoredMetafile {
    std::vector<BYTE> bytes;
    LONG xExt = 0; // 0.01 mm (Windows metafiles only)
    LONG yExt = 0;
};

// Each slot is filled on its own: setting one format leaves the others as they were, and nothing
// is converted between them. Bitmaps, metafiles and text are held as plain bytes, not as GDI
// handles, so the contents outlive the picture they came from.
struct Contents {
    std::optional<StoredBitmap> bitmap;
    std::optional<StoredMetafile> metafile;
    std::optional<StoredMetafile> enhMetafile;
    std::optional<std::string> text;
};

// The contents are built at the first call, so use during static initialisation elsewhere works
// too.
Contents& Board()
{
    static Contents contents;
    return contents;
}

// The negative height asks for top-down rows. At 32 bits a row is exactly width * 4 bytes with no
// padding, which is what the buffer size in ReadBitmap relies on.
BITMAPINFO TopDown32(int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

std::optional<StoredBitmap> ReadBitmap(HBITMAP bitmap)
{
    BITMAP description{};
    // The type is checked before GetObject fills the description, and sizes below 1 are refused so
    // that the buffer below is never empty.
    if (GetObjectType(bitmap) != OBJ_BITMAP || GetObject(bitmap, sizeof description, &description) == 0 ||
        description.bmWidth < 1 || description.bmHeight < 1)
        return std::nullopt;
    StoredBitmap stored;
    stored.width = description.bmWidth;
    stored.height = description.bmHeight;
    // The casts come before the multiplication, so the product is not computed in int. A 3 x 2
    // bitmap takes 24 bytes.
    stored.pixels.resize(std::size_t(stored.width) * std::size_t(stored.height) * 4);
    BITMAPINFO info = TopDown32(stored.width, stored.height);
    const HDC screen = GetDC(0);
    const int rows = GetDIBits(screen, bitmap, 0, UINT(stored.height), stored.pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(0, screen);
    // A partial read counts as a failure, so a stored bitmap has its full set of rows.
    if (rows != stored.height)
        return std::nullopt;
    return stored;
}

// The caller owns the new bitmap; here that is Own, which also handles a zero handle.
HBITMAP MakeBitmap(const StoredBitmap& stored)
{
    BITMAPINFO info = TopDown32(stored.width, stored.height);
    const HDC screen = GetDC(0);
    const HBITMAP bitmap = CreateDIBitmap(screen, &info.bmiHeader, CBM_INIT, stored.pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(0, screen);
    return bitmap;
}

// The first call, without a buffer, asks for the size; the second copies the bytes and must return
// the same size.
std::optional<StoredMetafile> ReadEnhMetafile(HENHMETAFILE h)
{
    const UINT size = GetEnhMetaFileBits(h, 0, nullptr);
    if (size == 0)
        return std::nullopt;
    StoredMetafile stored;
    stored.bytes.resize(size);
    if (GetEnhMetaFileBits(h, size, stored.bytes.data()) != size)
        return std::nullopt;
    return stored;
}

// Takes the bits in the same two steps as ReadEnhMetafile, and the picture's extents with them,
// because ClipboardGetPicture must fill them into the PICTDESC again.
std::optional<StoredMetafile> ReadMetafile(const Picture& picture)
{
    const UINT size = GetMetaFileBitsEx(picture.Handle(), 0, nullptr);
    if (size == 0)
        return std::nullopt;
    StoredMetafile stored;
    stored.bytes.resize(size);
    if (GetMetaFileBitsEx(picture.Handle(), size, stored.bytes.data()) != size)
        return std::nullopt;
    stored.xExt = picture.Width();
    stored.yExt = picture.Height();
    return stored;
}

// A picture owning the handle; the handle is deleted when no picture can be made.
PicturePtr Own(PICTDESC& desc, HANDLE handle)
{
    if (handle == 0)
        return nullptr;
    PicturePtr picture;
    // Passing true hands the handle over to the picture, so deleting it here is right only on the
    // failure path.
    if (OleCreatePictureIndirect(&desc, true, &picture) != S_OK) {
        if (desc.picType == PICTYPE_BITMAP)
            DeleteObject(handle);
        else if (desc.picType == PICTYPE_METAFILE)
            DeleteMetaFile(handle);
        else
            DeleteEnhMetaFile(handle);
        return nullptr;
    }
    return picture;
}

} // namespace

void ClipboardClear()
{
    // Assigning fresh contents resets the four slots in place, so references from Board() still
    // refer to the live object.
    Board() = Contents{};
}

bool ClipboardHasFormat(UINT format)
{
    const Contents& c = Board();
    switch (format) {
    case CF_TEXT: return c.text.has_value();
    case CF_BITMAP:
    case CF_DIB: return c.bitmap.has_value();
    case CF_METAFILEPICT: return c.metafile.has_value();
    case CF_ENHMETAFILE: return c.enhMetafile.has_value();
    default: return false;
    }
}

// Builds a new GDI object from the stored bytes at each call, so drawing into a returned bitmap
// does not change the clipboard. Null means that the format is absent, unsupported or could not be
// rebuilt.
PicturePtr ClipboardGetPicture(UINT format)
{
    const Contents& c = Board();
    PICTDESC desc;
    switch (format) {
    case CF_BITMAP:
    case CF_DIB: {
        if (!c.bitmap)
            return nullptr;
        desc.picType = PICTYPE_BITMAP;
        desc.bmp.hbitmap = MakeBitmap(*c.bitmap);
        desc.bmp.hpal = 0;
        return Own(desc, desc.bmp.hbitmap);
    }
    case CF_METAFILEPICT: {
        if (!c.metafile)
            return nullptr;
        desc.picType = PICTYPE_METAFILE;
        desc.wmf.hmeta = SetMetaFileBitsEx(UINT(c.metafile->bytes.size()), c.metafile->bytes.data());
        desc.wmf.xExt = c.metafile->xExt;
        desc.wmf.yExt = c.metafile->yExt;
        return Own(desc, desc.wmf.hmeta);
    }
    case CF_ENHMETAFILE: {
        if (!c.enhMetafile)
            return nullptr;
        desc.picType = PICTYPE_ENHMETAFILE;
        desc.emf.hemf = SetEnhMetaFileBits(UINT(c.enhMetafile->bytes.size()), c.enhMetafile->bytes.data());
        return Own(desc, desc.emf.hemf);
    }
    default:
        return nullptr;
    }
}

// The picture's type must match the format. The data is read into a local first and moved into its
// slot only when that worked, so a failed call leaves the earlier contents in place.
bool ClipboardSetPicture(const PicturePtr& picture, UINT format)
{
    if (!picture)
        return false;
    Contents& c = Board();
    switch (format) {
    case CF_BITMAP:
    case CF_DIB: {
        if (picture->Type() != PICTYPE_BITMAP)
            return false;
        std::optional<StoredBitmap> stored = ReadBitmap(picture->Handle());
        if (!stored)
            return false;
        c.bitmap = std::move(stored);
        return true;
    }
    case CF_METAFILEPICT: {
        if (picture->Type() != PICTYPE_METAFILE)
            return false;
        std::optional<StoredMetafile> stored = ReadMetafile(*picture);
        if (!stored)
            return false;
        c.metafile = std::move(stored);
        return true;
    }
    case CF_ENHMETAFILE: {
        if (picture->Type() != PICTYPE_ENHMETAFILE)
            return false;
        std::optional<StoredMetafile> stored = ReadEnhMetafile(picture->Handle());
        if (!stored)
            return false;
        c.enhMetafile = std::move(stored);
        return true;
    }
    default:
        return false;
    }
}

// An empty result can mean no text or an empty text; ClipboardHasFormat(CF_TEXT) tells the two
// apart.
std::string ClipboardGetText()
{
    const Contents& c = Board();
    return c.text ? *c.text : std::string();
}

void ClipboardSetText(const std::string& text)
{
    Board().text = text;
}

} // namespace gdi
