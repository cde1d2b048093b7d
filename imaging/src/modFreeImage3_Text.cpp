// A new bitmap of a text: a background of one colour with the text drawn on it.
#include "modBitmap_Adv.h"
#include "modBitmap_Adv_Text.h"
#include "modFreeImage3_Gdi.h"

#include <algorithm>
#include <cstdint>

namespace modFreeImage3_Class {

namespace {

// The text rectangle at the offsets, the size of the text in the requested font (measured in a
// memory DC of the screen); the rotation does not change the measured size.
bool measureText(gdi::HDC dc, const std::string &strText, const std::string &fontName, int32_t FontSize,
                 bool FontBold, bool FontItalic, bool FontUnderline, bool FontStrikethru, int32_t OffsetX,
                 int32_t OffsetY, gdi::RECT &rect)
{
    const gdi::HDC screen = gdi::GetDC(0);
    if (screen == 0)
        return false;
    const gdi::HFONT font = modBitmap_Adv::CreateTextFont(screen, fontName, FontSize, FontBold, FontItalic,
                                                          FontUnderline, FontStrikethru, 0);
    gdi::ReleaseDC(0, screen);
    if (font == 0)
        return false;
    // The text functions measure in whatever font the DC holds, so the font is selected just for
    // the two calls and taken out again before it is deleted.
    const gdi::HGDIOBJ previous = gdi::SelectObject(dc, font);
    const int64_t width = Text_GetWidth(dc, strText), height = Text_GetHeight(dc, strText);
    gdi::SelectObject(dc, previous);
    gdi::DeleteObject(font);
    rect.left = OffsetX;
    rect.top = OffsetY;
    // The measured sizes are 64-bit, so adding the offset cannot overflow, and the sum is capped
    // at the largest 32-bit value. Offset 10 and width 120 give a right edge of 130; an empty text
    // gives an empty rectangle.
    rect.right = static_cast<int32_t>(std::min<int64_t>(OffsetX + width, INT32_MAX));
    rect.bottom = static_cast<int32_t>(std::min<int64_t>(OffsetY + height, INT32_MAX));
    return true;
}

} // namespace

// Fills a background bitmap with the back colour, measures the text to get its rectangle and lets
// Bitmap_OverlayText produce the result from both. The steps are chained through ok, so after a
// failure the rest is skipped but the cleanup still runs.
bool TextToBitmap(const std::string &strText, int32_t lngBitmapWidth, int32_t lngBitmapHeight,
                  gdi::HBITMAP &Return_hBitmap, int32_t HorzAlignment, int32_t VertAlignment, bool blnSingleLine,
                  bool blnWordBreak, bool blnClipText, const std::string &fontName, int32_t FontSize, bool FontBold,
                  bool FontItalic, bool FontUnderline, bool FontStrikethru, int32_t TextBackColor,
                  int32_t TextForeColor, int32_t TextRotation, int32_t TabSize, int32_t OffsetX, int32_t OffsetY,
                  float MultilineAdjustment)
{
    // The variable is an input too: a bitmap it holds is deleted first, so it must be 0 or a valid
    // handle the caller can give up.
    Bitmap_Delete(Return_hBitmap);
    // Sizes below 1 become 1, because GDI has no bitmaps with an empty side.
    const int32_t width = std::max(lngBitmapWidth, 1), height = std::max(lngBitmapHeight, 1);

    const gdi::HDC screen = gdi::GetDC(0);
    if (screen == 0)
        return false;
    gdi::HDC dc = gdi::CreateCompatibleDC(screen);
    gdi::HBITMAP background = dc != 0 ? gdi::CreateCompatibleBitmap(screen, width, height) : 0;
    gdi::ReleaseDC(0, screen);
    // Covers both failures: without a DC the bitmap was not attempted and is 0 as well.
    if (background == 0) {
        if (dc != 0)
            gdi::DeleteDC(dc);
        return false;
    }
    const gdi::HGDIOBJ previous = gdi::SelectObject(dc, background);

    int32_t fill = modBitmap_Adv::TranslateColor(TextBackColor, 0);
    // A back colour that cannot be translated falls back to white.
    if (fill == -1)
        fill = 0xFFFFFF;
    const gdi::HBRUSH brush = gdi::CreateSolidBrush(gdi::COLORREF(fill));
    const gdi::RECT all{0, 0, width, height};
    bool ok = previous != 0 && brush != 0 && gdi::FillRect(dc, &all, brush) != 0;
    if (brush != 0)
        gdi::DeleteObject(brush);

    gdi::RECT rect{};
    ok = ok && measureText(dc, strText, fontName, FontSize, FontBold, FontItalic, FontUnderline, FontStrikethru,
                           OffsetX, OffsetY, rect);
    // The background must leave this DC before it is passed on, since a bitmap can be selected
    // into one DC at a time and cannot be deleted while selected.
    if (previous != 0)
        gdi::SelectObject(dc, previous);
    gdi::DeleteDC(dc);

    ok = ok && modBitmap_Adv::Bitmap_OverlayText(background, Return_hBitmap, strText, rect, HorzAlignment,
                                                 VertAlignment, blnSingleLine, blnWordBreak, blnClipText, fontName,
                                                 FontSize, FontBold, FontItalic, FontUnderline, FontStrikethru, -1,
                                                 TextForeColor, TextRotation, TabSize, MultilineAdjustment);
    // The background is an intermediate and is deleted whether or not the overlay succeeded; the
    // caller receives Return_hBitmap.
    gdi::DeleteObject(background);
    return ok;
}

} // namespace modFreeImage3_Class
