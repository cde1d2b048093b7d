// A font's FreeType face, sized, with the metrics text layout and drawing need.
#pragma once

#include "objects.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string>
#include <unordered_map>

namespace gdi::detail {

struct FontFace {
    FT_Face face = nullptr;
    std::string family;
    int ppem = 0;
    int ascent = 0;
    int descent = 0;
    int internalLeading = 0;
    int externalLeading = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
    int underlineOffset = 1;    // below the baseline
    int underlineThickness = 1;
    int strikeOffset = 1;       // above the baseline
    int strikeThickness = 1;
    std::unordered_map<std::uint32_t, int> advances;

    FontFace() = default;
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;
    ~FontFace()
    {
        if (face != nullptr)
            FT_Done_Face(face);
    }
    // The whole-pixel advance of a character, unrotated.
    int Advance(std::uint32_t codepoint);
    int Height() const { return ascent + descent; }
};

FontFace* FaceOf(Font& font);
// The face of the font selected in a DC, with the font itself; null when the DC is invalid or
// no face could be opened (last error set).
FontFace* DcFace(HDC hdc, Font** font = nullptr);
// Decodes one character of UTF-8 at s[i] and advances i; a byte that does not start a valid
// sequence stands for itself (Latin-1).
std::uint32_t NextCodepoint(const unsigned char* s, int length, int& i);

} // namespace gdi::detail
