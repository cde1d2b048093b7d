// Drawing text: TextOut and DrawTextEx with FreeType glyphs rendered in one colour.
#include "font_face.h"
#include "handle_table.h"
#include "internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace gdi {

using namespace detail;

namespace {

// Turns byte strings into glyph pixels on the bitmap of a device context. Both entry points check
// their arguments, let Prepare fill a LinePainter, decode the bytes to code points, get pen
// positions from Layout and hand each line to Draw. DrawTextExA adds prefix stripping, line
// splitting, alignment and clipping in between. Layout works on an unrotated line; LinePainter
// turns its positions by the font's escapement on the way to the surface. Pixels are written in
// Plot alone, which also holds the clip test.
constexpr double kPi = 3.14159265358979323846;

// Where and how one line of text is drawn.
struct LinePainter {
    // These four pointers borrow objects that Prepare looked up, so a LinePainter must not outlive
    // the font, bitmap or device context behind it.
    const Surface* surface = nullptr;
    FontFace* face = nullptr;
    const LOGFONTA* font = nullptr;
    const DcState* state = nullptr;
    // Half-open: right and bottom are the first column and row not drawn. There is no default, so
    // Prepare has to set it before Draw runs.
    RECT clip;           // pixels outside are left alone
    // The surface's y grows downwards, so the signs in Map make a positive angle turn
    // counter-clockwise: at 90 degrees (cosA 0, sinA 1) the point (10, 0) lands at (rx, ry - 10),
    // above the reference point.
    double cosA = 1, sinA = 0;

    // A point of the unrotated line, relative to its reference point, on the surface.
    void Map(double dx, double dy, double rx, double ry, double* x, double* y) const
    {
        *x = rx + dx * cosA + dy * sinA;
        *y = ry - dx * sinA + dy * cosA;
    }

    void Plot(int x, int y, Bgrx colour) const
    {
        if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom)
            return;
        surface->layout.WritePixel(surface->Row(y), x, colour);
    }

    // Fills the unrotated rectangle [x0, x1) x [y0, y1) of the line's own coordinates.
    void FillLocal(double rx, double ry, double x0, double y0, double x1, double y1, Bgrx colour) const
    {
        // An empty line has width 0 and ends here, so an opaque background or an underline leaves
        // no mark for it.
        if (x1 <= x0 || y1 <= y0)
            return;
        // The exact compare works because an angle of 0 gives exactly 1 and 0. Other angles, 180
        // degrees included, take the slower path below.
        if (sinA == 0 && cosA == 1) {
            for (int y = int(std::lround(ry + y0)); y < int(std::lround(ry + y1)); ++y)
                for (int x = int(std::lround(rx + x0)); x < int(std::lround(rx + x1)); ++x)
                    Plot(x, y, colour);
            return;
        }
        // Walk the turned rectangle's bounding box and keep the pixels whose centres map back
        // inside it.
        double xs[4], ys[4];
        Map(x0, y0, rx, ry, &xs[0], &ys[0]);
        Map(x1, y0, rx, ry, &xs[1], &ys[1]);
        Map(x0, y1, rx, ry, &xs[2], &ys[2]);
        Map(x1, y1, rx, ry, &xs[3], &ys[3]);
        // Rounding outwards keeps pixels the rectangle merely touches as candidates. Cutting the
        // box to the clip bounds the work: a rectangle far outside leaves an empty range.
        int bx0 = std::max<int>(int(std::floor(*std::min_element(xs, xs + 4))), clip.left);
        int bx1 = std::min<int>(int(std::ceil(*std::max_element(xs, xs + 4))), clip.right);
        int by0 = std::max<int>(int(std::floor(*std::min_element(ys, ys + 4))), clip.top);
        int by1 = std::min<int>(int(std::ceil(*std::max_element(ys, ys + 4))), clip.bottom);
        for (int y = by0; y < by1; ++y)
            for (int x = bx0; x < bx1; ++x) {
                double px = x + 0.5 - rx, py = y + 0.5 - ry;
                // The inverse of Map, which for a rotation is its transpose. At 90 degrees the
                // offset (0, -10) maps back to u = 10, v = 0.
                double u = px * cosA - py * sinA, v = px * sinA + py * cosA;
                if (u >= x0 && u < x1 && v >= y0 && v < y1)
                    Plot(x, y, colour);
            }
    }

    // Draws one character with its baseline origin at (gx, gy). The turn comes from the transform
    // Draw has set on the face, which FT_Load_Char applies before it renders.
    void DrawGlyph(std::uint32_t cp, double gx, double gy, Bgrx colour) const
    {
        FT_Face f = face->face;
        if (FT_Load_Char(f, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
            return;
        const FT_Bitmap& bm = f->glyph->bitmap;
        // A blank glyph such as a space can come without a buffer. The mode check protects the
        // one-bit-per-pixel reads below.
        if (bm.pixel_mode != FT_PIXEL_MODE_MONO || bm.buffer == nullptr)
            return;
        // bitmap_left counts rightwards from the origin and bitmap_top upwards, hence the plus and
        // the minus.
        int ox = int(std::lround(gx)) + f->glyph->bitmap_left;
        int oy = int(std::lround(gy)) - f->glyph->bitmap_top;
        for (unsigned row = 0; row < bm.rows; ++row) {
            const unsigned char* line = bm.buffer + std::ptrdiff_t(row) * bm.pitch;
            // The leftmost pixel is the high bit: column 10 is in byte 1 under mask 0x80 >> 2 =
            // 0x20. Clear bits are skipped, so the background stays.
            for (unsigned col = 0; col < bm.width; ++col)
                if (line[col >> 3] & (0x80 >> (col & 7)))
                    Plot(ox + int(col), oy + int(row), colour);
        }
    }

    // Draws the characters with their pen positions (already laid out, unrotated) at the
    // reference point (rx, ry): the top-left corner of the line's cell.
    void Draw(const std::vector<std::uint32_t>& chars, const std::vector<int>& pens, int width, double rx,
              double ry) const
    {
        Bgrx text = surface->layout.Quantize(BgrxFromColor(state->textColor));
        // The background has to come first, or it would cover the glyphs.
        if (state->bkMode == OPAQUE)
            FillLocal(rx, ry, 0, 0, width, face->Height(), surface->layout.Quantize(BgrxFromColor(state->bkColor)));
        // FreeType takes 16.16 fixed point, where 65536 is 1.0, and its y axis points up. The
        // off-diagonal signs are therefore the opposite of those in Map.
        FT_Matrix m;
        m.xx = FT_Fixed(std::lround(cosA * 65536));
        m.xy = FT_Fixed(std::lround(-sinA * 65536));
        m.yx = FT_Fixed(std::lround(sinA * 65536));
        m.yy = FT_Fixed(std::lround(cosA * 65536));
        FT_Set_Transform(face->face, &m, nullptr);
        for (std::size_t i = 0; i < chars.size(); ++i) {
            // Control characters have an entry in pens but no glyph.
            if (chars[i] < 0x20)
                continue;
            double gx, gy;
            // The origin of a glyph sits on the baseline, ascent below the top of the cell.
            Map(pens[i], face->ascent, rx, ry, &gx, &gy);
            DrawGlyph(chars[i], gx, gy, text);
        }
        // A transform stays on the face until it is replaced, so later users of the same face
        // would get turned glyphs without this reset.
        FT_Set_Transform(face->face, nullptr, nullptr);
        // underlineOffset counts down from the baseline and strikeOffset up from it. With ascent
        // 12, offset 2 and thickness 1 the underline fills local row 14.
        if (font->lfUnderline)
            FillLocal(rx, ry, 0, face->ascent + face->underlineOffset, width,
                      face->ascent + face->underlineOffset + face->underlineThickness, text);
        if (font->lfStrikeOut)
            FillLocal(rx, ry, 0, face->ascent - face->strikeOffset, width,
                      face->ascent - face->strikeOffset + face->strikeThickness, text);
    }
};

std::vector<std::uint32_t> Decode(const char* text, int length)
{
    std::vector<std::uint32_t> out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    // NextCodepoint advances i, which is why the loop has no step of its own. With length 0 the
    // text is not read, so TextOutA can pass null.
    for (int i = 0; i < length;)
        out.push_back(NextCodepoint(s, length, i));
    return out;
}

// Pen positions of a line; tabs jump to the next stop when `tabStop` > 0. Returns the width.
int Layout(FontFace* face, const std::vector<std::uint32_t>& chars, int tabStop, std::vector<int>* pens)
{
    // pens gets one entry for each character, so both vectors share an index. Clearing it lets
    // callers reuse one vector for many lines.
    int pen = 0;
    pens->clear();
    for (std::uint32_t c : chars) {
        pens->push_back(pen);
        // With stops every 40, a tab at pen 25 moves to 40 and one already at 40 moves on to 80.
        // With tabStop 0 a tab has no width.
        if (c == '\t' && tabStop > 0)
            pen = (pen / tabStop + 1) * tabStop;
        else if (c >= 0x20)
            pen += face->Advance(c);
    }
    return pen;
}

// Gathers what Draw needs; on false the painter may be half filled and must not be used.
bool Prepare(HDC hdc, LinePainter* p, Font** font)
{
    Dc* dc = FindDc(hdc);
    if (dc == nullptr)
        return false;
    FontFace* face = DcFace(hdc, font);
    if (face == nullptr)
        return false;
    Bitmap* bmp = DcSurface(*dc);
    if (bmp == nullptr)
        return Fail(ERROR_INVALID_HANDLE, false);
    p->surface = &bmp->surface;
    p->face = face;
    p->font = &(*font)->logFont;
    p->state = &dc->state;
    p->clip = RECT{0, 0, bmp->surface.width, bmp->surface.height};
    // lfEscapement counts tenths of a degree, and the remainder drops full turns: 4500 becomes
    // 900, which is 90 degrees.
    double angle = ((*font)->logFont.lfEscapement % 3600) / 10.0 * kPi / 180.0;
    p->cosA = std::cos(angle);
    p->sinA = std::sin(angle);
    // The cosine of a rounded pi / 2 is about 6e-17, not 0. Clearing such remains keeps
    // right-angle turns exact.
    if (std::fabs(p->cosA) < 1e-12)
        p->cosA = 0;
    if (std::fabs(p->sinA) < 1e-12)
        p->sinA = 0;
    return true;
}

struct TextLine {
    std::vector<std::uint32_t> chars;
};

// Splits at CR LF, CR and LF (unless single-line), then at spaces where words overflow.
std::vector<TextLine> SplitLines(const std::vector<std::uint32_t>& chars, UINT format, FontFace* face, int tabStop,
                                 int maxWidth)
{
    // Starting with one line means that empty text still counts as a line. A trailing line break
    // adds an empty one: "a\n" gives two.
    std::vector<TextLine> lines(1);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        std::uint32_t c = chars[i];
        // In single-line text CR and LF stay in as characters; being below 0x20, they take no
        // width and draw nothing.
        if (!(format & DT_SINGLELINE) && (c == '\r' || c == '\n')) {
            if (c == '\r' && i + 1 < chars.size() && chars[i + 1] == '\n')
                ++i;
            lines.emplace_back();
            continue;
        }
        lines.back().chars.push_back(c);
    }
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE))
        return lines;
    std::vector<TextLine> wrapped;
    std::vector<int> pens;
    for (TextLine& line : lines) {
        std::vector<std::uint32_t> rest = line.chars;
        while (true) {
            // Measured again on each pass, because tab stops count from the start of the new line.
            int width = Layout(face, rest, tabStop, &pens);
            if (width <= maxWidth || rest.empty()) {
                wrapped.push_back(TextLine{rest});
                break;
            }
            // The last space at which the line still fits; else the first space after a word.
            std::size_t cut = std::string::npos;
            // pens[k] is the width before the space, so the space itself may stick out. With
            // maxWidth 50 and spaces at 20, 45 and 70 the cut is at 45; if the first is at 60, it
            // is taken although the word overflows. Starting at 1 avoids an empty line.
            for (std::size_t k = 1; k < rest.size(); ++k) {
                if (rest[k] != ' ')
                    continue;
                bool fits = pens[k] <= maxWidth;
                if (fits || cut == std::string::npos)
                    cut = k;
                if (!fits)
                    break;
            }
            // A single word that is too wide stays whole.
            if (cut == std::string::npos) {
                wrapped.push_back(TextLine{rest});
                break;
            }
            wrapped.push_back(TextLine{std::vector<std::uint32_t>(rest.begin(), rest.begin() + std::ptrdiff_t(cut))});
            // The spaces at the break are dropped; if nothing else is left, no further line is
            // added.
            std::size_t next = cut;
            while (next < rest.size() && rest[next] == ' ')
                ++next;
            rest.erase(rest.begin(), rest.begin() + std::ptrdiff_t(next));
            if (rest.empty())
                break;
        }
    }
    return wrapped;
}

// Removes '&' prefixes: "&&" stands for one '&'.
std::vector<std::uint32_t> StripPrefixes(const std::vector<std::uint32_t>& chars)
{
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        // "&File" gives "File" and "A&&B" gives "A&B". A lone '&' at the end vanishes too.
        if (chars[i] == '&') {
            if (i + 1 < chars.size() && chars[i + 1] == '&')
                out.push_back('&'), ++i;
            continue;
        }
        out.push_back(chars[i]);
    }
    return out;
}

} // namespace

BOOL TextOutA(HDC hdc, int x, int y, const char* text, int length)
{
    if (length < 0 || (text == nullptr && length > 0))
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    LinePainter p;
    Font* font = nullptr;
    if (!Prepare(hdc, &p, &font))
        return FALSE;
    // This leaves headroom in int for adding pen positions and glyph offsets.
    constexpr int kFar = 1 << 28;
    if (x < -kFar || x > kFar || y < -kFar || y > kFar)
        return TRUE; // nowhere near any surface
    std::vector<std::uint32_t> chars = Decode(text, length);
    std::vector<int> pens;
    int width = Layout(p.face, chars, 0, &pens);
    p.Draw(chars, pens, width, x, y);
    return TRUE;
}

int DrawTextExA(HDC hdc, const char* text, int length, RECT* rc, UINT format, DRAWTEXTPARAMS* params)
{
    if (rc == nullptr || text == nullptr || length < -1)
        return Fail<int>(ERROR_INVALID_PARAMETER, 0);
    if (length == -1)
        length = int(std::strlen(text));
    LinePainter p;
    Font* font = nullptr;
    if (!Prepare(hdc, &p, &font))
        return 0;
    // A positive iTabLength wins over the count in bits 8 to 15 of format; a count of 0 there
    // means 8.
    int tabChars = 8;
    if (params != nullptr && params->iTabLength > 0)
        tabChars = params->iTabLength;
    else if (format & DT_TABSTOP)
        tabChars = int((format >> 8) & 0xFF) > 0 ? int((format >> 8) & 0xFF) : 8;
    // Both factors are at least 1, so Layout gets a positive stop: 8 characters of average width 7
    // give one every 56 pixels.
    int tabStop = (format & DT_EXPANDTABS) ? std::max(tabChars, 1) * std::max(p.face->aveCharWidth, 1) : 0;
    int leftMargin = params ? params->iLeftMargin : 0;
    int rightMargin = params ? params->iRightMargin : 0;
    // 64 bits, since an edge plus a margin can pass the range of LONG.
    long long left = static_cast<long long>(rc->left) + leftMargin;
    long long right = static_cast<long long>(rc->right) - rightMargin;

    std::vector<std::uint32_t> chars = Decode(text, length);
    if (!(format & DT_NOPREFIX))
        chars = StripPrefixes(chars);
    // Margins wider than the rectangle give 0, and wrapping then breaks after each word.
    int maxWidth = int(std::clamp<long long>(right - left, 0, 1 << 28));
    std::vector<TextLine> lines = SplitLines(chars, format, p.face, tabStop, maxWidth);
    int lineHeight = p.face->Height() + ((format & DT_EXTERNALLEADING) ? p.face->externalLeading : 0);
    long long total = static_cast<long long>(lineHeight) * static_cast<long long>(lines.size());

    long long top = rc->top;
    // Only single lines are aligned vertically. With top 10, bottom 50 and a line height of 20,
    // DT_VCENTER starts at (60 - 20) / 2 = 20.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = (static_cast<long long>(rc->top) + rc->bottom - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            top = static_cast<long long>(rc->bottom) - lineHeight;
    }
    std::vector<int> pens;
    // Measures without drawing: left and top of the rectangle stay, right and bottom move to fit
    // the text and margins.
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const TextLine& line : lines)
            widest = std::max(widest, Layout(p.face, line.chars, tabStop, &pens));
        rc->right = LONG(std::clamp<long long>(left + widest + rightMargin, INT32_MIN, INT32_MAX));
        rc->bottom = LONG(std::clamp<long long>(rc->top + total, INT32_MIN, INT32_MAX));
        return int(std::min<long long>(total, INT32_MAX));
    }
    // Intersecting keeps the clip inside the bitmap; a rectangle beside it leaves an empty clip.
    if (!(format & DT_NOCLIP)) {
        p.clip.left = LONG(std::max<long long>(p.clip.left, rc->left));
        p.clip.top = LONG(std::max<long long>(p.clip.top, rc->top));
        p.clip.right = LONG(std::min<long long>(p.clip.right, rc->right));
        p.clip.bottom = LONG(std::min<long long>(p.clip.bottom, rc->bottom));
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int width = Layout(p.face, lines[i].chars, tabStop, &pens);
        long long x = left;
        if (format & DT_CENTER)
            x = (left + right - width) / 2;
        else if (format & DT_RIGHT)
            x = right - width;
        long long y = top + static_cast<long long>(lineHeight) * static_cast<long long>(i);
        // Skips this line only, as a later one can be back in range.
        if (x < -(1LL << 28) || x > (1LL << 28) || y < -(1LL << 28) || y > (1LL << 28))
            continue; // nowhere near any surface
        p.Draw(lines[i].chars, pens, width, double(x), double(y));
    }
    if (params != nullptr)
        params->uiLengthDrawn = UINT(length);
    // For an aligned single line the height runs from rc->top to the bottom of the text: 20 - 10 +
    // 20 = 30 in the example above. The lower bound of 1 keeps success apart from the 0 of a
    // failure.
    long long result = (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)) ? top - rc->top + lineHeight : total;
    return int(std::clamp<long long>(result, 1, INT32_MAX));
}

} // namespace gdi
