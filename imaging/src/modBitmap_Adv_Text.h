// Text on GDI bitmaps: drawing a text onto a copy of a bitmap (modBitmap_Adv) and making a new
// bitmap of a text (modFreeImage3_Class). Results only; no error text is set here.
#pragma once

#include "gdi/gdi.h"

#include <cstdint>
#include <string>

namespace modBitmap_Adv {

// Draws the text onto a copy of the source, which goes to the out-argument (cleared first).
// The rectangle is left, top, right, bottom in the bitmap's pixels; the procedure works on its
// own copy of it. Alignment codes: 0 centre, 1 top, 2 bottom, 3 left, 4 right (HorzAlignment
// refuses 1 and 2, VertAlignment 3 and 4). TextRotation: tenths of a degree, 0 to 3600,
// counter-clockwise. Colours may be OLE colours; -1 is none (transparent background, the DC's
// text colour). Without blnSingleLine the text is cut into lines at CR LF pairs.
bool Bitmap_OverlayText(gdi::HBITMAP hBitmap, gdi::HBITMAP &Return_hBitmap, const std::string &strText,
                        gdi::RECT &TextRect, int32_t HorzAlignment, int32_t VertAlignment, bool blnSingleLine,
                        bool blnWordBreak, bool blnClipText, const std::string &fontName, int32_t FontSize,
                        bool FontBold, bool FontItalic, bool FontUnderline, bool FontStrikethru,
                        int32_t TextBackColor, int32_t TextForeColor, int32_t TextRotation, int32_t TabSize,
                        float MultilineAdjustment);

// The font the text procedures draw with: FontSize points at the screen's vertical resolution,
// escapement and orientation TextRotation, the face name cut to 31 characters and trimmed.
gdi::HFONT CreateTextFont(gdi::HDC hScreenDC, const std::string &fontName, int32_t FontSize, bool FontBold,
                          bool FontItalic, bool FontUnderline, bool FontStrikethru, int32_t TextRotation);

} // namespace modBitmap_Adv

namespace modFreeImage3_Class {

// A new width x height bitmap (sizes below 1 become 1) filled with TextBackColor (white when
// -1 or not a colour) with the text drawn on it in a rectangle at (OffsetX, OffsetY) the size
// of the text in the requested font.
bool TextToBitmap(const std::string &strText, int32_t lngBitmapWidth, int32_t lngBitmapHeight,
                  gdi::HBITMAP &Return_hBitmap, int32_t HorzAlignment, int32_t VertAlignment, bool blnSingleLine,
                  bool blnWordBreak, bool blnClipText, const std::string &fontName, int32_t FontSize, bool FontBold,
                  bool FontItalic, bool FontUnderline, bool FontStrikethru, int32_t TextBackColor,
                  int32_t TextForeColor, int32_t TextRotation, int32_t TabSize, int32_t OffsetX, int32_t OffsetY,
                  float MultilineAdjustment);

} // namespace modFreeImage3_Class
