// Playing enhanced metafiles into a DC: the frame mapped onto a rectangle, bitmap records, and
// the common state, object and rectangle records. Unknown records are skipped.
#include "gdi/metafile.h"

#include "handle_table.h"
#include "internal.h"
#include "metafile_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace gdi {

using namespace detail;

namespace {

// Plays one metafile into one DC. The constructor works out the mapping from recorded coordinates
// to the target, Run walks the records, and Play draws each one through the public GDI calls.
// Objects the metafile creates live in a table indexed by the recorded numbers and belong to the
// player.
class Player {
public:
    Player(HDC hdc, const EnhMetafile& emf, const RECT& target) : hdc_(hdc), b_(emf.bytes.data(), emf.bytes.size())
    {
        // The frame (0.01 mm) in the reference device's pixels, mapped onto the target.
        double devW = b_.I32(72), devH = b_.I32(76), mmW = b_.I32(80), mmH = b_.I32(84);
        const ScreenMetrics& m = GetScreenMetrics();
        // Without usable reference device sizes in the header, this screen's sizes stand in, which
        // also keeps the divisions below from dividing by zero.
        if (devW <= 0 || devH <= 0 || mmW <= 0 || mmH <= 0) {
            devW = m.widthPixels;
            devH = m.heightPixels;
            mmW = m.widthMillimetres;
            mmH = m.heightMillimetres;
        }
        // Hundredths of a millimetre to pixels: with 1000 pixels over 254 mm, a frame edge at 2540
        // lies at 2540 * 1000 / 25400 = 100.
        double fl = b_.I32(24) * devW / (mmW * 100), ft = b_.I32(28) * devH / (mmH * 100);
        double fr = b_.I32(32) * devW / (mmW * 100), fb = b_.I32(36) * devH / (mmH * 100);
        if (fr - fl < 1e-9 || fb - ft < 1e-9) { // no usable frame: the bounds
            fl = b_.I32(8);
            ft = b_.I32(12);
            // The bounds include their last pixel, hence the 1: bounds from 0 to 99 are 100 pixels
            // wide.
            fr = b_.I32(16) + 1.0;
            fb = b_.I32(20) + 1.0;
        }
        originX_ = fl;
        originY_ = ft;
        // A 200 pixel target for a 100 pixel frame gives a scale of 2. The subtraction is done in
        // double so that extreme rectangles cannot overflow, and a target with swapped edges gives
        // a negative scale, which mirrors.
        scaleX_ = (double(target.right) - target.left) / std::max(fr - fl, 1e-9);
        scaleY_ = (double(target.bottom) - target.top) / std::max(fb - ft, 1e-9);
        left_ = target.left;
        top_ = target.top;
        // The header's handle count sets the table size. At least one slot is kept, as slot 0 is
        // reserved, and 0 marks an empty slot.
        objects_.assign(std::max<std::size_t>(b_.U16(56), 1), 0);
    }

    // Deletes what the metafile did not delete itself. The DC must have let go of these objects by
    // then, which PlayEnhMetaFile ensures by restoring it first.
    ~Player()
    {
        for (HGDIOBJ h : objects_)
            if (h != 0)
                DeleteObject(h);
    }

    void Run()
    {
        std::size_t pos = 0;
        // A record begins with its type and its size, 4 bytes each, so fewer than 8 remaining
        // bytes cannot hold one.
        while (pos + 8 <= b_.size()) {
            DWORD type = b_.U32(pos);
            std::size_t size = b_.U32(pos + 4);
            // A size below 8 could keep the loop from advancing. Comparing with the bytes left,
            // instead of adding to pos, avoids overflow.
            if (size < 8 || size > b_.size() - pos)
                break; // cannot happen for validated bytes
            Bytes rec(b_.At(pos), size);
            Play(type, rec);
            pos += size;
            if (type == EMR_EOF)
                break;
        }
    }

private:
    // X and Y map positions, so they remove the frame's origin and add the target's; W and H only
    // scale lengths. With origin 10, target left 50 and scale 2, x = 15 becomes 60 while a width
    // of 15 becomes 30.
    int X(double x) const { return Clamp(left_ + (x - originX_) * scaleX_); }
    int Y(double y) const { return Clamp(top_ + (y - originY_) * scaleY_); }
    int W(double w) const { return Clamp(w * scaleX_); }
    int H(double h) const { return Clamp(h * scaleY_); }
    // Rounds to the nearest pixel and limits the result to 2^28 either way, so that a position
    // plus an extent still fits an int.
    static int Clamp(double v) { return int(std::clamp(std::lround(v), -(1L << 28), 1L << 28)); }

    // Offsets count from the start of the record, so the parameters begin at 8, after the type and
    // size.
    void Play(DWORD type, const Bytes& r)
    {
        switch (type) {
        case EMR_SETBKCOLOR:
            SetBkColor(hdc_, r.U32(8) & 0xFFFFFF);
            break;
        case EMR_SETTEXTCOLOR:
            SetTextColor(hdc_, r.U32(8) & 0xFFFFFF);
            break;
        case EMR_SETBKMODE:
            SetBkMode(hdc_, int(r.U32(8)));
            break;
        case EMR_SETSTRETCHBLTMODE:
            SetStretchBltMode(hdc_, int(r.U32(8)));
            break;
        case EMR_SAVEDC:
            if (SaveDC(hdc_) > 0)
                ++depth_;
            break;
        case EMR_RESTOREDC: {
            // Only states the metafile saved itself: the caller's states stay out of reach.
            long long n = r.I32(8);
            // Turns both forms into a number of states to go back. A negative n is relative
            // already; a positive one is a level: with depth 3, level 1 means 3 back. Zero gives
            // depth + 1 and is refused below. The wide type allows negating the smallest int.
            long long back = n < 0 ? -n : depth_ - n + 1;
            if (back >= 1 && back <= depth_ && RestoreDC(hdc_, int(-back)))
                depth_ -= int(back);
            break;
        }
        case EMR_CREATEBRUSHINDIRECT: {
            LOGBRUSH lb;
            lb.lbStyle = r.U32(12) == BS_NULL ? BS_NULL : BS_SOLID; // hatches draw solid
            lb.lbColor = r.U32(16) & 0xFFFFFF;
            Store(r.U32(8), CreateBrushIndirect(&lb));
            break;
        }
        case EMR_CREATEPEN: {
            // A thin pen must not vanish when the picture is scaled down, so the width is at least
            // 1.
            int width = std::max(W(r.I32(16)), 1);
            // The low four bits hold the line style; the rest of the value describes other pen
            // properties. Styles past PS_INSIDEFRAME are drawn solid.
            UINT style = r.U32(12) & 0xF;
            Store(r.U32(8), CreatePen(style <= PS_INSIDEFRAME ? int(style) : int(PS_SOLID), width, r.U32(24) & 0xFFFFFF));
            break;
        }
        case EMR_EXTCREATEFONTINDIRECTW:
            CreateFontRecord(r);
            break;
        case EMR_EXTTEXTOUTW:
            TextRecord(r);
            break;
        case EMR_SELECTOBJECT:
            Select(r.U32(8));
            break;
        case EMR_DELETEOBJECT: {
            DWORD i = r.U32(8);
            // An index out of range or an empty slot is ignored. The slot is cleared after the
            // release so that the destructor does not delete the object a second time.
            if (i < objects_.size() && objects_[i] != 0) {
                Release(objects_[i]);
                objects_[i] = 0;
            }
            break;
        }
        case EMR_RECTANGLE:
        case EMR_ELLIPSE: {
            int l = X(r.I32(8)), t = Y(r.I32(12)), rr = X(r.I32(16)), b = Y(r.I32(20));
            if (type == EMR_RECTANGLE)
                gdi::Rectangle(hdc_, l, t, rr, b);
            else
                gdi::Ellipse(hdc_, l, t, rr, b);
            break;
        }
        case EMR_MOVETOEX:
            MoveToEx(hdc_, X(r.I32(8)), Y(r.I32(12)), nullptr);
            break;
        case EMR_LINETO:
            LineTo(hdc_, X(r.I32(8)), Y(r.I32(12)));
            break;
        case EMR_POLYGON:
        case EMR_POLYLINE:
        case EMR_POLYGON16:
        case EMR_POLYLINE16:
            Poly(type, r);
            break;
        case EMR_BITBLT:
        case EMR_STRETCHBLT:
            Blt(r, type == EMR_STRETCHBLT);
            break;
        case EMR_STRETCHDIBITS:
            StretchDib(r);
            break;
        default:
            break; // not drawn by this player
        }
    }

    // Takes ownership of h. If the index is not usable the object is deleted at once, and an
    // object already in the slot is released before it is replaced.
    void Store(DWORD index, HGDIOBJ h)
    {
        if (index == 0 || index >= objects_.size()) { // slot 0 is the metafile itself
            DeleteObject(h);
            return;
        }
        if (objects_[index] != 0)
            Release(objects_[index]);
        objects_[index] = h;
    }

    // Deletes a player object, first putting the DC's default back if it is selected.
    void Release(HGDIOBJ h)
    {
        DWORD type = GetObjectType(h);
        // An object should not be deleted while the DC still uses it, so a stock object of the
        // same type takes its place first.
        if (GetCurrentObject(hdc_, type) == h)
            SelectObject(hdc_, GetStockObject(type == OBJ_PEN ? BLACK_PEN : type == OBJ_FONT ? SYSTEM_FONT : WHITE_BRUSH));
        DeleteObject(h);
    }

    void Select(DWORD index)
    {
        // Stock objects are marked by a flag in the index, and the other 31 bits are their number.
        // They are not in the table, so the player does not delete them.
        if (index & kStockIndexFlag) {
            if (HGDIOBJ h = GetStockObject(int(index & 0x7FFFFFFF)))
                SelectObject(hdc_, h);
            return;
        }
        if (index < objects_.size() && objects_[index] != 0)
            SelectObject(hdc_, objects_[index]);
    }

    void CreateFontRecord(const Bytes& r)
    {
        // The face name starts at 40 and takes 32 characters of 2 bytes, so it ends at 104.
        if (r.size() < 104)
            return;
        LOGFONTA lf;
        LONG height = r.I32(12);
        // The sign carries meaning: negative is the character height, positive the cell height. It
        // is kept while the size is scaled. The minimum of 1 matters because a height of 0 asks
        // for the default size: -12 at scale 0.01 rounds to 0 and becomes -1.
        lf.lfHeight = height < 0 ? -std::max(H(-double(height)), 1) : H(height);
        lf.lfWidth = W(r.I32(16));
        lf.lfEscapement = r.I32(20);
        lf.lfOrientation = r.I32(24);
        lf.lfWeight = r.I32(28);
        lf.lfItalic = *r.At(32);
        lf.lfUnderline = *r.At(33);
        lf.lfStrikeOut = *r.At(34);
        lf.lfCharSet = *r.At(35);
        std::string face = Utf8(r, 40, 32);
        std::memcpy(lf.lfFaceName, face.data(), std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
        Store(r.U32(8), CreateFontIndirectA(&lf));
    }

    void TextRecord(const Bytes& r)
    {
        std::size_t count = r.U32(44), offset = r.U32(48);
        // The offset is checked first, as the subtraction would otherwise wrap. Dividing the
        // remaining bytes by 2 avoids an overflow that doubling count could cause.
        if (!r.Has(offset, 0) || count > (r.size() - offset) / 2)
            return;
        std::string text = Utf8(r, offset, count);
        // The length passed is in UTF-8 bytes, which can exceed the number of recorded characters.
        TextOutA(hdc_, X(r.I32(36)), Y(r.I32(40)), text.data(), int(text.size()));
    }

    // UTF-16 characters of a record (up to the first zero) as UTF-8.
    static std::string Utf8(const Bytes& r, std::size_t offset, std::size_t count)
    {
        std::string out;
        for (std::size_t i = 0; i < count && r.Has(offset + 2 * i, 2); ++i) {
            std::uint32_t c = r.U16(offset + 2 * i);
            if (c == 0)
                break;
            // One, two or three bytes, depending on the value: 0xE9 becomes C3 A9, and 0x20AC
            // becomes E2 82 AC.
            if (c < 0x80) {
                out.push_back(char(c));
            } else if (c < 0x800) {
                out.push_back(char(0xC0 | (c >> 6)));
                out.push_back(char(0x80 | (c & 0x3F)));
            } else {
                out.push_back(char(0xE0 | (c >> 12)));
                out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(char(0x80 | (c & 0x3F)));
            }
        }
        return out;
    }

    void Poly(DWORD type, const Bytes& r)
    {
        bool small = type == EMR_POLYGON16 || type == EMR_POLYLINE16;
        // Bytes per point: two 16-bit or two 32-bit coordinates.
        std::size_t each = small ? 4 : 8;
        std::size_t count = r.U32(24);
        // The points start at 28. The size test comes first so that the subtraction cannot wrap,
        // and the division bounds count before it is used to allocate.
        if (r.size() < 28 || count < 2 || count > (r.size() - 28) / each)
            return;
        std::vector<POINT> pts(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t off = 28 + i * each;
            double x = small ? r.I16(off) : r.I32(off), y = small ? r.I16(off + 2) : r.I32(off + 4);
            pts[i] = POINT{X(x), Y(y)};
        }
        if (type == EMR_POLYGON || type == EMR_POLYGON16)
            gdi::Polygon(hdc_, pts.data(), int(count));
        else
            gdi::Polyline(hdc_, pts.data(), int(count));
    }

    // A DIB inside the record: header and bits within the record and large enough.
    bool Dib(const Bytes& r, std::size_t offBmi, std::size_t cbBmi, std::size_t offBits, std::size_t cbBits,
             const BITMAPINFO** info, const void** bits, int* height)
    {
        // Both blocks have to lie inside the record before anything is read from them.
        if (cbBmi < sizeof(BITMAPINFOHEADER) || !r.Has(offBmi, cbBmi) || !r.Has(offBits, cbBits))
            return false;
        const auto* bi = reinterpret_cast<const BITMAPINFOHEADER*>(r.At(offBmi));
        // The header may lie at an unaligned offset in the record, so its fields are read from a
        // copy.
        BITMAPINFOHEADER h;
        std::memcpy(&h, bi, sizeof h);
        // The smallest int is refused because its absolute value does not fit the int height
        // returned below.
        if (h.biSize > cbBmi || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biBitCount == 0)
            return false;
        // Up to 8 bits the header is followed by a colour table of 4-byte entries: 8 bits with
        // biClrUsed 0 means 256 entries, or 1024 bytes. With BI_BITFIELDS three 4-byte masks
        // follow instead.
        std::size_t table = h.biBitCount <= 8 ? (std::size_t(h.biClrUsed ? h.biClrUsed : 1u << h.biBitCount) * 4)
                            : h.biCompression == BI_BITFIELDS ? 12 : 0;
        if (h.biSize + table > cbBmi)
            return false;
        // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which round up to 16
        // bytes. The 64-bit type keeps large widths from overflowing.
        std::uint64_t stride = (std::uint64_t(h.biWidth) * h.biBitCount + 31) / 32 * 4;
        if (stride * std::uint64_t(std::llabs(h.biHeight)) > cbBits)
            return false;
        // Copies keep the header aligned for the drawing code.
        dib_.assign(r.At(offBmi), r.At(offBmi) + cbBmi);
        *info = reinterpret_cast<const BITMAPINFO*>(dib_.data());
        *bits = r.At(offBits);
        *height = int(std::llabs(h.biHeight));
        // The header result points into dib_ and is good until the next call; the bits still point
        // into the record and are not copied.
        return true;
    }

    // A plain EMR_BITBLT has no source extents of its own, so the destination's recorded extents
    // serve for both.
    void Blt(const Bytes& r, bool stretch)
    {
        int x = r.I32(24), y = r.I32(28), cx = r.I32(32), cy = r.I32(36);
        DWORD rop = r.U32(40);
        int sx = r.I32(44), sy = r.I32(48);
        int scx = stretch ? r.I32(100) : cx, scy = stretch ? r.I32(104) : cy;
        std::size_t cbBmi = r.U32(88);
        // No bitmap in the record means an operation that uses at most the brush and the
        // destination.
        if (cbBmi == 0) {
            PatBlt(hdc_, X(x), Y(y), W(cx), H(cy), rop);
            return;
        }
        const BITMAPINFO* info;
        const void* bits;
        int height;
        if (!Dib(r, r.U32(84), cbBmi, r.U32(92), r.U32(96), &info, &bits, &height))
            return;
        // Recorded source positions count from the top; bottom-up DIBs count rows from the bottom.
        long long dibY = info->bmiHeader.biHeight > 0 ? static_cast<long long>(height) - sy - scy : sy;
        // For a bottom-up DIB of 100 rows, sy = 10 and scy = 20 give 100 - 10 - 20 = 70. The sum
        // was made in 64 bits, and values too large are dropped here before the cast to int.
        if (dibY < -(1 << 28) || dibY > (1 << 28))
            return;
        StretchDIBits(hdc_, X(x), Y(y), W(cx), H(cy), sx, int(dibY), scx, scy, bits, info, r.U32(80), rop);
    }

    // Unlike in Blt, the recorded source position is passed on unchanged, without turning rows
    // around. The destination extents come after the source fields, at 72 and 76.
    void StretchDib(const Bytes& r)
    {
        const BITMAPINFO* info;
        const void* bits;
        int height;
        if (!Dib(r, r.U32(48), r.U32(52), r.U32(56), r.U32(60), &info, &bits, &height))
            return;
        StretchDIBits(hdc_, X(r.I32(24)), Y(r.I32(28)), W(r.I32(72)), H(r.I32(76)), r.I32(32), r.I32(36), r.I32(40),
                      r.I32(44), bits, info, r.U32(64), r.U32(68));
    }

    HDC hdc_;
    Bytes b_;
    double originX_ = 0, originY_ = 0, scaleX_ = 1, scaleY_ = 1;
    int left_ = 0, top_ = 0;
    // The player owns these handles; the index is the number the metafile uses for the object.
    std::vector<HGDIOBJ> objects_;
    // Holds the header copy that Dib hands out.
    std::vector<BYTE> dib_;
    int depth_ = 0; // states the metafile saved and has not restored
};

} // namespace

BOOL PlayEnhMetaFile(HDC hdc, HENHMETAFILE h, const RECT* rc)
{
    Dc* dc = FindDc(hdc);
    if (dc == nullptr)
        return FALSE;
    EnhMetafile* emf = FindEnhMetafile(h);
    if (emf == nullptr)
        return FALSE;
    // The DC must have a surface to draw on, and the rectangle is required because the scale is
    // derived from it.
    if (rc == nullptr || DcSurface(*dc) == nullptr)
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    // This level lies below anything the metafile saves, so restoring it also drops states the
    // metafile left unrestored, along with its colours, modes and selections.
    int saved = SaveDC(hdc);
    {
        Player player(hdc, *emf, *rc);
        player.Run();
        RestoreDC(hdc, saved); // lets go of the player's objects before it deletes them
    }
    return TRUE;
}

} // namespace gdi
