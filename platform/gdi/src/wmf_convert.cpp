// Windows metafile bytes to an enhanced metafile: the window origin and extent map the WMF's
// logical coordinates onto the picture; objects take the lowest free slot of the WMF's table.
#include "gdi/metafile.h"

#include "handle_table.h"
#include "internal.h"
#include "metafile_format.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace gdi {

using namespace detail;

namespace {

// Walks the records of a Windows metafile once and writes matching enhanced metafile records.
// SetWinMetaFileBits checks the bytes, lets ReadWindow find the window, settles the picture's size
// in pixels and keeps all of it in a Mapping, whose extents must be non-zero before X or Y is
// used. Converter then sends coordinates through the Mapping and gathers the body, record count,
// handle count and drawn bounds, which BuildEmf receives. Coordinates come out already mapped, so
// no window records are written.
struct Mapping {
    double orgX = 0, orgY = 0, extX = 0, extY = 0;
    double pictureW = 1, pictureH = 1; // device pixels of the picture
    LONG X(double x) const { return Clamp((x - orgX) * pictureW / extX); }
    // A negative extent flips the axis: with orgY 100, extY -100 and pictureH 50, y = 100 maps to
    // 0 and y = 0 maps to 50.
    LONG Y(double y) const { return Clamp((y - orgY) * pictureH / extY); }
    // The limit of 2^28 fits LONG and leaves room for the + 1 and - 1 applied to coordinates
    // later.
    static LONG Clamp(double v) { return LONG(std::clamp<double>(std::round(v), -(1 << 28), 1 << 28)); }
};

// Also names creators that Record does not convert. They take a slot of the WMF's table all the
// same, and missing one would shift the numbers that later records use.
bool CreatesObject(WORD fn)
{
    switch (fn) {
    case META_CREATEPALETTE:
    case META_DIBCREATEPATTERNBRUSH:
    case META_CREATEPATTERNBRUSH:
    case META_CREATEPENINDIRECT:
    case META_CREATEFONTINDIRECT:
    case META_CREATEBRUSHINDIRECT:
    case META_CREATEREGION:
        return true;
    default:
        return false;
    }
}

// Meant for one Run, after which the accessors hold the result. It keeps a reference to the Bytes,
// which must outlive it, but copies the Mapping, which must therefore be complete beforehand.
class Converter {
public:
    Converter(const Bytes& wmf, const Mapping& map) : b_(wmf), map_(map) {}

    void Run()
    {
        // WMF sizes count 16-bit words, hence the doubling.
        std::size_t total = std::size_t(b_.U32(6)) * 2;
        for (std::size_t pos = kWmfHeaderSize; pos + 6 <= total;) {
            std::size_t size = std::size_t(b_.U32(pos)) * 2;
            // A record has at least 4 bytes of size and 2 of function number; a size of 0 would
            // keep the loop in place for ever. A bad size ends the walk, and what was converted up
            // to there is kept.
            if (size < 6 || size > total - pos)
                break;
            WORD fn = b_.U16(pos + 4);
            if (fn == META_EOF)
                break;
            // The view starts at the record's size field, so parameters begin at offset 6 in
            // Record.
            Record(fn, Bytes(b_.At(pos), size));
            pos += size;
        }
    }

    std::vector<BYTE> body() const { return out_.bytes; }
    DWORD records() const { return records_; }
    // Slots are reused but not removed, so the vector's size is the peak. One is added because
    // handle 0 of an enhanced metafile is reserved.
    WORD handles() const { return WORD(std::min<std::size_t>(slots_.size() + 1, 0xFFFF)); }
    bool drawn() const { return drawn_; }
    // Has a meaning only when drawn() is true.
    RECT bounds() const { return bounds_; }

private:
    // Output records start here so that records_ agrees with the body. size covers these 8 bytes
    // too and must match what the caller goes on to write: a rectangle is 8 + 4 * 4 = 24.
    void Begin(DWORD type, DWORD size)
    {
        out_.U32(type);
        out_.U32(size);
        ++records_;
    }

    // Create records carry no slot number; select and delete rely on the lowest-free rule. After
    // creates in 0, 1 and 2 and a delete of 1, the next object gets 1, not 3.
    int Allocate(bool handled)
    {
        auto it = std::find(slots_.begin(), slots_.end(), Slot::Free);
        // Taken before push_back, which invalidates the iterator. At the end it already equals the
        // new element's index.
        std::size_t index = std::size_t(it - slots_.begin());
        if (it == slots_.end())
            slots_.push_back(Slot::Free);
        slots_[index] = handled ? Slot::Handled : Slot::Unhandled;
        return int(index);
    }

    // Takes exclusive far edges and stores inclusive ones: 10 to 20 becomes 10 to 19. The min and
    // max come first because a flipped axis swaps the edges.
    void Include(LONG x0, LONG y0, LONG x1, LONG y1)
    {
        RECT r{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) - 1, std::max(y0, y1) - 1};
        // bounds_ has no starting value, so the first shape replaces it instead of being merged.
        if (!drawn_) {
            bounds_ = r;
            drawn_ = true;
            return;
        }
        bounds_.left = std::min(bounds_.left, r.left);
        bounds_.top = std::min(bounds_.top, r.top);
        bounds_.right = std::max(bounds_.right, r.right);
        bounds_.bottom = std::max(bounds_.bottom, r.bottom);
    }

    void Record(WORD fn, const Bytes& r)
    {
        if (CreatesObject(fn)) {
            bool handled = fn == META_CREATEBRUSHINDIRECT || fn == META_CREATEPENINDIRECT || fn == META_CREATEFONTINDIRECT;
            // The slot is taken even when no record follows, to keep the numbering in step.
            int slot = Allocate(handled);
            if (fn == META_CREATEBRUSHINDIRECT) {
                Begin(EMR_CREATEBRUSHINDIRECT, 24);
                // Handle 0 refers to the metafile itself, so objects count from 1.
                out_.U32(DWORD(slot + 1));
                // Every style other than BS_NULL becomes a solid brush of the record's colour.
                out_.U32(r.U16(6) == BS_NULL ? BS_NULL : BS_SOLID);
                // Clears the top byte, which in a COLORREF can select a palette form instead of
                // plain red, green and blue.
                out_.U32(r.U32(8) & 0xFFFFFF);
                out_.U32(0);
            } else if (fn == META_CREATEFONTINDIRECT) {
                Font(slot, r);
            } else if (fn == META_CREATEPENINDIRECT) {
                Begin(EMR_CREATEPEN, 28);
                out_.U32(DWORD(slot + 1));
                out_.U32(r.U16(6));
                // The width follows the horizontal scale, with absolute values so that flipping
                // cannot make it negative: 4 units of an extent of 1000 on 250 pixels give 1.
                out_.I32(LONG(std::lround(std::abs(r.I16(8)) * map_.pictureW / std::max(std::abs(map_.extX), 1.0))));
                out_.I32(0);
                out_.U32(r.U32(12) & 0xFFFFFF);
            }
            return;
        }
        switch (fn) {
        case META_SELECTOBJECT:
        case META_DELETEOBJECT: {
            std::size_t slot = r.U16(6);
            // A slot number that names no live object is ignored.
            if (slot >= slots_.size() || slots_[slot] == Slot::Free)
                return;
            if (slots_[slot] == Slot::Handled) {
                Begin(fn == META_SELECTOBJECT ? EMR_SELECTOBJECT : EMR_DELETEOBJECT, 12);
                out_.U32(DWORD(slot + 1));
            }
            // Done for unconverted objects as well, or the slot would stay taken and later creates
            // would get wrong numbers.
            if (fn == META_DELETEOBJECT)
                slots_[slot] = Slot::Free;
            return;
        }
        case META_RECTANGLE: {
            // WMF stores parameters last to first, so bottom comes before right, top and left.
            LONG bottom = map_.Y(r.I16(6)), right = map_.X(r.I16(8)), top = map_.Y(r.I16(10)), left = map_.X(r.I16(12));
            Begin(EMR_RECTANGLE, 24);
            for (LONG v : {left, top, right, bottom})
                out_.I32(v);
            Include(left, top, right, bottom);
            return;
        }
        case META_ELLIPSE: {
            LONG bottom = map_.Y(r.I16(6)), right = map_.X(r.I16(8)), top = map_.Y(r.I16(10)), left = map_.X(r.I16(12));
            Begin(EMR_ELLIPSE, 24);
            for (LONG v : {left, top, right, bottom})
                out_.I32(v);
            Include(left, top, right, bottom);
            return;
        }
        case META_MOVETO:
        case META_LINETO: {
            LONG y = map_.Y(r.I16(6)), x = map_.X(r.I16(8));
            Begin(fn == META_MOVETO ? EMR_MOVETOEX : EMR_LINETO, 16);
            out_.I32(x);
            out_.I32(y);
            // A move marks nothing. The + 1 turns the point into a one-pixel box, since Include
            // takes 1 off again.
            if (fn == META_LINETO)
                Include(x, y, x + 1, y + 1);
            return;
        }
        case META_POLYGON:
        case META_POLYLINE: {
            std::size_t count = r.U16(6);
            // The first test keeps the subtraction from wrapping. Each point takes 4 bytes, so a
            // record of 28 bytes holds at most 5.
            if (r.size() < 8 || count < 2 || count > (r.size() - 8) / 4)
                return;
            // 8 bytes of header, 16 of bounds and 4 of count, then 8 for each point.
            Begin(fn == META_POLYGON ? EMR_POLYGON : EMR_POLYLINE, DWORD(28 + 8 * count));
            // The points are mapped before any is written, because the bounds precede them in the
            // record.
            std::vector<LONG> xs(count), ys(count);
            for (std::size_t i = 0; i < count; ++i) {
                xs[i] = map_.X(r.I16(8 + 4 * i));
                ys[i] = map_.Y(r.I16(10 + 4 * i));
            }
            auto [x0, x1] = std::minmax_element(xs.begin(), xs.end());
            auto [y0, y1] = std::minmax_element(ys.begin(), ys.end());
            for (LONG v : {*x0, *y0, *x1, *y1})
                out_.I32(v);
            out_.U32(DWORD(count));
            for (std::size_t i = 0; i < count; ++i) {
                out_.I32(xs[i]);
                out_.I32(ys[i]);
            }
            Include(*x0, *y0, *x1 + 1, *y1 + 1);
            return;
        }
        case META_TEXTOUT: {
            std::size_t count = r.U16(6);
            // The string is padded to an even length and the position follows, y first: 5
            // characters fill 6 bytes, so y is at 14 and x at 16.
            std::size_t after = 8 + ((count + 1) & ~std::size_t(1));
            if (!r.Has(8, count) || !r.Has(after, 4))
                return;
            Text(map_.X(r.I16(after + 2)), map_.Y(r.I16(after)), r.At(8), count);
            return;
        }
        case META_EXTTEXTOUT: {
            std::size_t count = r.U16(10);
            // Either option bit adds four 16-bit edges, which moves the text from 14 to 22. The
            // rectangle itself is not read.
            std::size_t start = (r.U16(12) & 0x0006) ? 22 : 14; // a rectangle precedes the text
            if (!r.Has(start, count))
                return;
            Text(map_.X(r.I16(8)), map_.Y(r.I16(6)), r.At(start), count);
            return;
        }
        case META_SETBKCOLOR:
        case META_SETTEXTCOLOR:
            Begin(fn == META_SETBKCOLOR ? EMR_SETBKCOLOR : EMR_SETTEXTCOLOR, 12);
            out_.U32(r.U32(6) & 0xFFFFFF);
            return;
        case META_SETBKMODE:
            Begin(EMR_SETBKMODE, 12);
            out_.U32(r.U16(6));
            return;
        case META_SAVEDC:
            Begin(EMR_SAVEDC, 8);
            return;
        case META_RESTOREDC:
            Begin(EMR_RESTOREDC, 12);
            // Passed on unchanged, which works because each save is carried over one for one and
            // the levels agree.
            out_.I32(r.I16(6));
            return;
        default:
            return; // records this converter does not carry over
        }
    }

    void Font(int slot, const Bytes& r)
    {
        // 8 bytes of header, 4 of handle and 92 of font: five 32-bit values, eight single bytes
        // and 32 UTF-16 units.
        Begin(EMR_EXTCREATEFONTINDIRECTW, 104);
        out_.U32(DWORD(slot + 1));
        double height = r.I16(6);
        double scaled = std::abs(height) * map_.pictureH / std::max(std::abs(map_.extY), 1.0);
        // The sign is kept apart from the scaling because it has a meaning: positive asks for a
        // cell height, negative for a character height.
        out_.I32(LONG(std::lround(height < 0 ? -scaled : scaled)));
        out_.I32(LONG(std::lround(std::abs(r.I16(8)) * map_.pictureW / std::max(std::abs(map_.extX), 1.0))));
        out_.I32(r.I16(10));
        out_.I32(r.I16(12));
        out_.I32(r.I16(14));
        // The single-byte fields, from italic to pitch and family, need no conversion; those a
        // short record lacks become 0.
        for (std::size_t i = 16; i < 24; ++i)
            out_.bytes.push_back(r.Has(i, 1) ? *r.At(i) : 0);
        // Writes exactly 32 units: at the first zero the inner loop pads the rest and ends the
        // outer one as well. "Arial" gives 5 letters, a zero and 26 more. Unit 31 is forced to 0,
        // so the name is terminated.
        for (std::size_t i = 0; i < 32; ++i) {
            BYTE c = r.Has(24 + i, 1) ? *r.At(24 + i) : 0;
            out_.U16(i == 31 ? 0 : c); // the face name's 8-bit characters, widened
            if (c == 0)
                for (++i; i < 32; ++i)
                    out_.U16(0);
        }
    }

    // An EMR_EXTTEXTOUTW of 8-bit characters widened to UTF-16, reference point (x, y).
    void Text(LONG x, LONG y, const BYTE* chars, std::size_t count)
    {
        // Rounded up to whole 32-bit units: 3 characters take 6 bytes, stored as 8, for a record
        // of 84. Pad4 below has to fill up to the same size.
        std::size_t textBytes = (count * 2 + 3) & ~std::size_t(3);
        Begin(EMR_EXTTEXTOUTW, DWORD(76 + textBytes));
        for (LONG v : {x, y, x, y})
            out_.I32(v);
        out_.U32(GM_COMPATIBLE);
        const float scale[2] = {1, 1};
        out_.Raw(scale, sizeof scale);
        out_.I32(x);
        out_.I32(y);
        out_.U32(DWORD(count));
        // The text's offset from the record's start: the fixed fields, including the ones still to
        // come, fill 76 bytes.
        out_.U32(76);
        out_.U32(0);
        for (int i = 0; i < 4; ++i)
            out_.I32(0);
        out_.U32(0); // no spacing array
        for (std::size_t i = 0; i < count; ++i)
            out_.U16(chars[i]);
        out_.Pad4();
        Include(x, y, x + 1, y + 1);
    }

    // Handled objects exist in the output. Unhandled ones only occupy a slot, and selecting or
    // deleting them writes nothing.
    enum class Slot { Free, Handled, Unhandled };
    const Bytes& b_;
    Mapping map_;
    Writer out_;
    DWORD records_ = 0;
    std::vector<Slot> slots_;
    bool drawn_ = false;
    RECT bounds_;
};

// The first window origin and extent of the metafile.
void ReadWindow(const Bytes& b, Mapping* map)
{
    // Walks like Converter::Run but stops once both are found. A missing origin stays (0, 0); a
    // missing extent stays 0, which the caller rejects.
    bool origin = false, extent = false;
    std::size_t total = std::size_t(b.U32(6)) * 2;
    for (std::size_t pos = kWmfHeaderSize; pos + 6 <= total && !(origin && extent);) {
        std::size_t size = std::size_t(b.U32(pos)) * 2;
        if (size < 6 || size > total - pos)
            break;
        WORD fn = b.U16(pos + 4);
        if (fn == META_EOF)
            break;
        // Two 16-bit parameters after the 6-byte start need 10 bytes; y comes first.
        if (fn == META_SETWINDOWORG && !origin && size >= 10) {
            map->orgY = b.I16(pos + 6);
            map->orgX = b.I16(pos + 8);
            origin = true;
        } else if (fn == META_SETWINDOWEXT && !extent && size >= 10) {
            map->extY = b.I16(pos + 6);
            map->extX = b.I16(pos + 8);
            extent = true;
        }
        pos += size;
    }
}

} // namespace

HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE* data, HDC reference, const METAFILEPICT* pict)
{
    if (data == nullptr || size == 0)
        return Fail<HENHMETAFILE>(ERROR_INVALID_PARAMETER, 0);
    // The reference is only checked. Sizes come from the screen metrics.
    if (reference != 0 && FindDc(reference) == nullptr)
        return 0;
    // b and the Converter view this copy, so it has to live until the result is built.
    std::vector<BYTE> bytes(data, data + size);
    if (!ValidWmf(bytes))
        return Fail<HENHMETAFILE>(ERROR_INVALID_DATA, 0);
    Bytes b(bytes.data(), bytes.size());
    const ScreenMetrics& m = GetScreenMetrics();
    Mapping map;
    ReadWindow(b, &map);
    if (map.extX == 0 || map.extY == 0)
        return Fail<HENHMETAFILE>(ERROR_INVALID_DATA, 0); // nothing to map the picture with
    // The picture's size: the suggested one (0.01 mm) or the window extent as pixels.
    RECT frame;
    // A suggestion in another mapping mode, or with an extent of 0 or less, falls back to the
    // window extent.
    if (pict != nullptr && pict->mm == MM_ANISOTROPIC && pict->xExt > 0 && pict->yExt > 0) {
        frame = RECT{0, 0, pict->xExt, pict->yExt};
        // widthMillimetres * 100 is the screen width in the unit of xExt: 2540 on a screen of 1000
        // pixels and 254 mm gives 100 pixels.
        map.pictureW = double(pict->xExt) * m.widthPixels / (m.widthMillimetres * 100.0);
        map.pictureH = double(pict->yExt) * m.heightPixels / (m.heightMillimetres * 100.0);
    } else {
        // One logical unit per pixel. The sign is dropped because it gives a direction, which
        // Mapping handles, not a size.
        map.pictureW = std::abs(map.extX);
        map.pictureH = std::abs(map.extY);
        frame = RECT{0, 0, LONG(std::lround(map.pictureW * m.widthMillimetres * 100.0 / m.widthPixels)),
                     LONG(std::lround(map.pictureH * m.heightMillimetres * 100.0 / m.heightPixels))};
    }
    Converter conv(b, map);
    conv.Run();
    // With inclusive edges, a right and bottom of -1 describe an empty rectangle.
    RECT bounds = conv.drawn() ? conv.bounds() : RECT{0, 0, -1, -1};
    return AddEnhMetafile(BuildEmf(conv.body(), conv.records(), bounds, frame, std::u16string(), conv.handles()));
}

} // namespace gdi
