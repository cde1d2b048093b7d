// Drawing a text onto a copy of a GDI bitmap: font, colours, alignment, line cutting and the
// stepping of lines along a rotation.
#include "modBitmap_Adv_Text.h"

#include "modBitmap_Adv.h"
#include "modBitmap_Adv_Effects.h"
#include "modFreeImage3_Gdi.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace modBitmap_Adv {

namespace {

// The text the line height is measured with.
const char kLineHeightSample[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890-_/\\";

// Only spaces are removed; tabs and line ends stay. A text of nothing but spaces gives an empty
// one, which is how Bitmap_OverlayText spots blank lines.
std::string trimBlanks(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The lines of a text cut at CR LF pairs: each piece before a pair (empty ones too), then the
// rest after the last pair when it is not empty.
std::vector<std::string> cutLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A lone CR or LF does not cut. "A\r\n\r\nB\r\n" gives "A", "" and "B": nothing is added after
    // the last pair because start then equals the size of the text.
    for (std::size_t pair = text.find("\r\n"); pair != std::string::npos; pair = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, pair - start));
        start = pair + 2;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// Top and left are the DrawText defaults, so their codes add no flag. The vertical flags are set
// just for a single line because DrawText honours them only together with DT_SINGLELINE.
unsigned drawFlags(int32_t HorzAlignment, int32_t VertAlignment, bool blnSingleLine, bool blnWordBreak,
                   bool blnClipText)
{
    // DT_NOPREFIX draws an ampersand as itself instead of underlining the character after it.
    unsigned flags = gdi::DT_NOPREFIX | gdi::DT_EXPANDTABS;
    if (blnSingleLine) {
        flags |= gdi::DT_SINGLELINE;
        if (VertAlignment == 0)
            flags |= gdi::DT_VCENTER;
        else if (VertAlignment == 2)
            flags |= gdi::DT_BOTTOM;
    }
    if (HorzAlignment == 0)
        flags |= gdi::DT_CENTER;
    else if (HorzAlignment == 4)
        flags |= gdi::DT_RIGHT;
    if (blnWordBreak)
        flags |= gdi::DT_WORDBREAK;
    if (!blnClipText)
        flags |= gdi::DT_NOCLIP;
    return flags;
}

// How the rectangle moves from one line to the next.
struct LineStep {
    int32_t left = 0;
    int32_t top = 0;
};

// Quarter turns use exact steps and ignore MultilineAdjustment. Other angles step at right angles
// to the text: with TextRotation 300, lineHeight 20 and an adjustment of 1, the sine of 30 degrees
// adds 10 to left and the cosine adds 17 (17.32 rounded) to top.
LineStep lineStep(int32_t TextRotation, int32_t lineHeight, float MultilineAdjustment)
{
    switch (TextRotation) {
    case 0:
    case 3600: return {0, lineHeight};
    case 900: return {lineHeight, 0};
    case 1800: return {0, -lineHeight};
    case 2700: return {-lineHeight, 0};
    default: break;
    }
    const double angle = double(static_cast<float>(TextRotation / 10.0)) * (3.14159265358979 / 180);
    const double down = std::nearbyint(lineHeight * std::cos(angle) * double(MultilineAdjustment));
    const double across = std::nearbyint(lineHeight * std::sin(angle) * double(MultilineAdjustment));
    return {static_cast<int32_t>(across), static_cast<int32_t>(down)};
}

// A rectangle edge moved by a step, held within the 32-bit range.
int32_t moved(int32_t edge, int32_t step)
{
    // The sum is formed in 64 bits, so it cannot overflow before it is clamped.
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t(edge) + step, INT32_MIN, INT32_MAX));
}

// The screen DC and the two memory DCs of one overlay, with what they had selected; everything
// is put back and released in the order the overlay needs.
class OverlayDCs {
public:
    OverlayDCs()
    {
        screen = gdi::GetDC(0);
        if (screen == 0)
            return;
        source = gdi::CreateCompatibleDC(screen);
        drawing = gdi::CreateCompatibleDC(screen);
    }
    // Objects are deselected before their DCs go, and the font is deleted last, because GDI does
    // not free an object that is still selected. A previous handle of 0 means there is nothing to
    // put back. The result bitmap is not owned here.
    ~OverlayDCs()
    {
        if (drawing != 0 && previousBitmap != 0)
            gdi::SelectObject(drawing, previousBitmap);
        if (drawing != 0 && previousFont != 0)
            gdi::SelectObject(drawing, previousFont);
        if (source != 0 && previousSource != 0)
            gdi::SelectObject(source, previousSource);
        if (screen != 0)
            gdi::ReleaseDC(0, screen);
        if (source != 0)
            gdi::DeleteDC(source);
        if (drawing != 0)
            gdi::DeleteDC(drawing);
        if (font != 0)
            gdi::DeleteObject(font);
    }
    OverlayDCs(const OverlayDCs &) = delete;
    OverlayDCs &operator=(const OverlayDCs &) = delete;

    bool ok() const { return screen != 0 && source != 0 && drawing != 0; }

    gdi::HDC screen = 0;
    gdi::HDC source = 0;
    gdi::HDC drawing = 0;
    gdi::HFONT font = 0;
    gdi::HGDIOBJ previousFont = 0;
    gdi::HGDIOBJ previousBitmap = 0;
    gdi::HGDIOBJ previousSource = 0;
};

// Background mode and colour, text colour.
bool setColours(gdi::HDC dc, int32_t TextBackColor, int32_t TextForeColor)
{
    // Transparent mode leaves the picture visible behind the letters. A colour that cannot be
    // translated is no error: the DC keeps the background it had.
    if (TextBackColor == -1) {
        if (gdi::SetBkMode(dc, gdi::TRANSPARENT) == 0)
            return false;
    } else {
        const int32_t back = TranslateColor(TextBackColor, 0);
        if (back != -1) {
            if (gdi::SetBkColor(dc, gdi::COLORREF(back)) == gdi::CLR_INVALID ||
                gdi::SetBkMode(dc, gdi::OPAQUE) == 0)
                return false;
        }
    }
    if (TextForeColor != -1) {
        const int32_t fore = TranslateColor(TextForeColor, 0);
        if (fore != -1 && gdi::SetTextColor(dc, gdi::COLORREF(fore)) == gdi::CLR_INVALID)
            return false;
    }
    return true;
}

bool drawLine(gdi::HDC dc, const std::string &line, gdi::RECT rect, unsigned flags, int32_t TabSize)
{
    gdi::DRAWTEXTPARAMS params;
    params.cbSize = 20;
    params.iTabLength = TabSize;
    params.iLeftMargin = 0;
    params.iRightMargin = 0;
    return gdi::DrawTextExA(dc, line.c_str(), int(line.size()), &rect, flags, &params) != 0;
}

} // namespace

gdi::HFONT CreateTextFont(gdi::HDC hScreenDC, const std::string &fontName, int32_t FontSize, bool FontBold,
                          bool FontItalic, bool FontUnderline, bool FontStrikethru, int32_t TextRotation)
{
    // A negative height asks for the character height rather than the cell height: 12 points at 96
    // dots per inch give 12 * 96 / 72 = 16, passed as -16.
    const int height = -gdi::MulDiv(FontSize, gdi::GetDeviceCaps(hScreenDC, gdi::LOGPIXELSY), 72);
    // GDI's face name field holds 32 characters including the terminator, hence 31. Cutting comes
    // before trimming, so blanks left at the cut go too.
    const std::string face = trimBlanks(fontName.substr(0, 31));
    // Escapement and orientation get the same angle, as suits the GM_COMPATIBLE mode that
    // Bitmap_OverlayText sets.
    return gdi::CreateFontA(height, 0, TextRotation, TextRotation, FontBold ? gdi::FW_BOLD : gdi::FW_NORMAL,
                            FontItalic ? 1 : 0, FontUnderline ? 1 : 0, FontStrikethru ? 1 : 0, 0, 0, 0, 0, 0,
                            face.c_str());
}

// Copies the source into a new bitmap selected into the drawing DC, then draws over it in one call
// or line by line. The new bitmap is a plain handle, so each failure after its creation must
// deselect and delete it; OverlayDCs cleans up the DCs and the font.
bool Bitmap_OverlayText(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, const std::string &strText,
                        gdi::RECT &TextRect, int32_t HorzAlignment, int32_t VertAlignment, bool blnSingleLine,
                        bool blnWordBreak, bool blnClipText, const std::string &fontName, int32_t FontSize,
                        bool FontBold, bool FontItalic, bool FontUnderline, bool FontStrikethru,
                        int32_t TextBackColor, int32_t TextForeColor, int32_t TextRotation, int32_t TabSize,
                        float MultilineAdjustment)
{
    modFreeImage3_Class::Bitmap_Delete(Return_hBitmap);
    gdi::RECT rect = TextRect;
    int32_t height = 0, width = 0;
    int16_t bpp = 0;
    double bytes = 0;
    void *bits = nullptr;
    // A rectangle counts as missing when all four edges are 0; other rectangles are not checked
    // for size.
    if (strText.empty() || hBitmap == 0 || gdi::GetObjectType(hBitmap) != gdi::OBJ_BITMAP ||
        !Bitmap_GetInfo(hBitmap, height, width, bpp, bytes, bits) || TextRotation < 0 || TextRotation > 3600 ||
        (rect.left == 0 && rect.top == 0 && rect.right == 0 && rect.bottom == 0) || HorzAlignment == 1 ||
        HorzAlignment == 2 || VertAlignment == 3 || VertAlignment == 4)
        return false;
    Bitmap_ProgressReset(hBitmap);

    // A single line goes to DrawText whole, and DT_SINGLELINE keeps its CR LF pairs from starting
    // new lines. As the text is not empty, there is at least one line.
    const std::vector<std::string> lines = blnSingleLine ? std::vector<std::string>{strText} : cutLines(strText);
    OverlayDCs dcs;
    if (!dcs.ok() || !setColours(dcs.drawing, TextBackColor, TextForeColor))
        return false;
    dcs.font = CreateTextFont(dcs.screen, fontName, FontSize, FontBold, FontItalic, FontUnderline, FontStrikethru,
                              TextRotation);
    if (dcs.font == 0)
        return false;
    dcs.previousFont = gdi::SelectObject(dcs.drawing, dcs.font);

    gdi::HBITMAP result = gdi::CreateCompatibleBitmap(dcs.screen, width, height);
    if (result == 0)
        return false;
    dcs.previousBitmap = gdi::SelectObject(dcs.drawing, result);
    dcs.previousSource = gdi::SelectObject(dcs.source, hBitmap);
    if (dcs.previousBitmap == 0 || dcs.previousSource == 0 ||
        !gdi::BitBlt(dcs.drawing, 0, 0, width, height, dcs.source, 0, 0, gdi::SRCCOPY) ||
        gdi::SetGraphicsMode(dcs.drawing, gdi::GM_COMPATIBLE) == 0) {
        // The bitmap must leave the DC before it is deleted, and the zero keeps the destructor
        // from restoring a second time.
        if (dcs.previousBitmap != 0)
            gdi::SelectObject(dcs.drawing, dcs.previousBitmap);
        dcs.previousBitmap = 0;
        gdi::DeleteObject(result);
        return false;
    }

    const unsigned flags = drawFlags(HorzAlignment, VertAlignment, blnSingleLine, blnWordBreak, blnClipText);
    bool drawn = true;
    if (lines.size() == 1) {
        drawn = drawLine(dcs.drawing, lines.front(), rect, flags, TabSize);
        Bitmap_ProgressStep(hBitmap, 1, 0, 1);
    } else {
        // Needs the font already selected into the drawing DC, since the height is measured there.
        const int32_t lineHeight = modFreeImage3_Class::Text_GetHeight(dcs.drawing, kLineHeightSample);
        const LineStep step = lineStep(TextRotation, lineHeight, MultilineAdjustment);
        for (std::size_t i = 0; drawn && i < lines.size(); ++i) {
            if (i > 0) {
                // Steps add up, so the third line starts two steps from the first; the right and
                // bottom edges stay.
                rect.left = moved(rect.left, step.left);
                rect.top = moved(rect.top, step.top);
            }
            // A blank line has already moved the rectangle, so skipping the drawing still leaves
            // its gap.
            if (!trimBlanks(lines[i]).empty())
                drawn = drawLine(dcs.drawing, lines[i], rect, flags, TabSize);
            Bitmap_ProgressStep(hBitmap, int32_t(i), 0, int32_t(lines.size()) - 1);
        }
    }

    // Deselected before it is handed out, so that the caller can select it into another DC.
    gdi::SelectObject(dcs.drawing, dcs.previousBitmap);
    dcs.previousBitmap = 0;
    if (!drawn) {
        gdi::DeleteObject(result);
        return false;
    }
    Return_hBitmap = result;
    return true;
}

} // namespace modBitmap_Adv
