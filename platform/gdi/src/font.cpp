// Fonts: face matching through fontconfig, metrics and advances through FreeType.
#include "handle_table.h"
#include "internal.h"
#include "font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

namespace gdi {
namespace detail {

// Turns font requests into sized FreeType faces and answers text measurement queries from them.
// CreateFontA and CreateFontIndirectA only store the request; the first query that needs a face
// goes through DcFace and FaceOf to OpenFace, which asks fontconfig for a file and derives pixel
// metrics. The face then stays with its Font, along with the advances measured so far. Matches are
// shared by all fonts through a cache that lasts as long as the process.
Font::~Font() = default;

namespace {

FT_Library Library()
{
    // Kept for the life of the process: faces may be released during static destruction.
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        // The static initialiser runs once, so a failed start is remembered as null and each later
        // OpenFace fails too.
        if (FT_Init_FreeType(&lib) != 0)
            lib = nullptr;
        return lib;
    }();
    return library;
}

// An empty file marks a request for which no font was found.
struct Match {
    std::string file;
    int index = 0;
    std::string family;
};

std::string Trim(const char* text)
{
    // The length is bounded because a name may fill the whole field without a terminating zero. A
    // name of blanks comes back empty, which MatchFace treats as Sans.
    std::string s(text, strnlen(text, LF_FACESIZE));
    std::size_t b = s.find_first_not_of(" \t");
    std::size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Resolves a face name, weight and slant to a font file; results are kept per request.
const Match* MatchFace(const std::string& name, int weight, bool italic)
{
    static std::map<std::tuple<std::string, int, bool>, Match> cache;
    auto key = std::make_tuple(name, weight, italic);
    if (auto it = cache.find(key); it != cache.end())
        return it->second.file.empty() ? nullptr : &it->second;
    // The entry is made before the search, so failures are remembered as well. References into a
    // std::map survive later insertions, which keeps the returned pointers usable.
    Match& result = cache[key];
    if (!FcInit())
        return nullptr;
    FcPattern* pattern = FcPatternCreate();
    std::string family = name.empty() ? std::string("Sans") : name;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Fontconfig has its own weight scale, so the 1 to 1000 value is converted; zero or less means
    // no preference and becomes normal.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight <= 0 ? FW_NORMAL : std::min(weight, 1000)));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must come before FcFontMatch, which expects a pattern with configured
    // aliases and defaults filled in.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult res = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &res);
    if (match != nullptr) {
        FcChar8* file = nullptr;
        FcChar8* fam = nullptr;
        int index = 0;
        // The strings belong to the match pattern, so they are copied into result before it is
        // destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            result.file = reinterpret_cast<const char*>(file);
            if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch)
                result.index = index;
            if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch)
                result.family = reinterpret_cast<const char*>(fam);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return result.file.empty() ? nullptr : &result;
}

// Converts font units to pixels, rounding halves away from zero. unitsPerEm must not be zero. With
// 2048 units per em at 14 ppem, 1900 units give 12.99, so 13.
int Scale(long units, int ppem, int unitsPerEm)
{
    return int(std::lround(double(units) * ppem / unitsPerEm));
}

// Matches, opens and sizes a face, then derives its metrics. Returns null if any of the first
// three steps fails; a face already open is closed by the FontFace destructor.
std::shared_ptr<FontFace> OpenFace(const LOGFONTA& lf)
{
    FT_Library lib = Library();
    if (lib == nullptr)
        return nullptr;
    const Match* match = MatchFace(Trim(lf.lfFaceName), lf.lfWeight, lf.lfItalic != 0);
    if (match == nullptr)
        return nullptr;
    auto ff = std::make_shared<FontFace>();
    if (FT_New_Face(lib, match->file.c_str(), match->index, &ff->face) != 0) {
        ff->face = nullptr;
        return nullptr;
    }
    FT_Face face = ff->face;
    ff->family = match->family;
    // Faces without scalable outlines can report zero here, and the value is used as a divisor
    // below.
    int units = face->units_per_EM > 0 ? face->units_per_EM : 2048;
    long winAscent = face->ascender, winDescent = -face->descender;
    // FreeType descenders are normally negative, so ascender minus descender is the full span and
    // the rest of height is the gap.
    long lineGap = face->height - (face->ascender - face->descender);
    long aveWidth = 0;
    // Version 0xFFFF is FreeType's mark for a missing OS/2 table. When both Windows extents are
    // zero, the ascender and descender taken above stay in use.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 != nullptr && os2->version != 0xFFFF) {
        if (os2->usWinAscent + os2->usWinDescent > 0) {
            winAscent = os2->usWinAscent;
            winDescent = os2->usWinDescent;
        }
        aveWidth = os2->xAvgCharWidth;
    }
    long cell = std::max(winAscent + winDescent, 1L);
    // Negative heights ask for the character (em) height, positive ones for the cell height.
    int ppem;
    if (lf.lfHeight < 0)
        ppem = std::max(-(lf.lfHeight == std::numeric_limits<LONG>::min() ? -4096 : lf.lfHeight), 1);
    else
        ppem = std::max(Scale(lf.lfHeight == 0 ? 16 : lf.lfHeight, units, int(cell)), 1);
    ppem = std::min(ppem, 4096);
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem)) != 0)
        return nullptr;
    ff->ascent = Scale(winAscent, ppem, units);
    ff->descent = Scale(winDescent, ppem, units);
    ff->internalLeading = std::max(ff->ascent + ff->descent - ppem, 0);
    long hheaSpan = face->ascender - face->descender + std::max(lineGap, 0L);
    // Only line spacing beyond what the cell already covers counts as external leading.
    ff->externalLeading = std::max(Scale(hheaSpan - cell, ppem, units), 0);
    // Advance measures at the current pixel size and caches the result, so it must not be called
    // before FT_Set_Pixel_Sizes.
    ff->aveCharWidth = aveWidth > 0 ? Scale(aveWidth, ppem, units) : ff->Advance('x');
    ff->maxCharWidth = Scale(face->max_advance_width, ppem, units);
    ff->ppem = ppem;
    // FreeType gives positions below the baseline as negative, hence the sign change; at least one
    // pixel keeps the line off the baseline.
    ff->underlineOffset = std::max(Scale(-face->underline_position, ppem, units), 1);
    ff->underlineThickness = std::max(Scale(face->underline_thickness, ppem, units), 1);
    // An estimate, three tenths of the cell height measured up from the cell's bottom. For a cell
    // of 2400 at 14 ppem with descent 3, that is 5 - 3 = 2. The font's own strikeout values
    // replace it below when present.
    ff->strikeOffset = std::max(Scale(long(cell) * 3 / 10, ppem, units) - ff->descent, 1);
    ff->strikeThickness = ff->underlineThickness;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 != nullptr && os2->version != 0xFFFF &&
                                                                               os2->yStrikeoutSize > 0) {
        ff->strikeOffset = std::max(Scale(os2->yStrikeoutPosition, ppem, units), 1);
        ff->strikeThickness = std::max(Scale(os2->yStrikeoutSize, ppem, units), 1);
    }
    return ff;
}

} // namespace

FontFace* FaceOf(Font& font)
{
    // Opened on first use and kept. A failure leaves face null, so the next call tries again.
    if (!font.face)
        font.face = OpenFace(font.logFont);
    return font.face.get();
}

FontFace* DcFace(HDC hdc, Font** fontOut)
{
    Dc* dc = FindDc(hdc);
    if (dc == nullptr)
        return nullptr;
    Kind kind;
    Object* obj = HandleTable::Instance().Peek(dc->state.font, &kind);
    // Peek reports the kind it found, and the cast below is valid only for a Font. The returned
    // face belongs to that font and must not be freed by callers.
    if (obj == nullptr || kind != Kind::Font)
        return Fail<FontFace*>(ERROR_INVALID_HANDLE, nullptr);
    Font* font = static_cast<Font*>(obj);
    if (fontOut != nullptr)
        *fontOut = font;
    FontFace* face = FaceOf(*font);
    return face != nullptr ? face : Fail<FontFace*>(ERROR_INVALID_HANDLE, nullptr);
}

std::uint32_t NextCodepoint(const unsigned char* s, int length, int& i)
{
    unsigned char c = s[i];
    // The lead byte gives the number of continuation bytes. C0, C1 and F5 upwards never begin
    // valid UTF-8 and count as single bytes, as does a sequence cut off by length.
    int extra = (c >= 0xC2 && c < 0xE0) ? 1 : (c >= 0xE0 && c < 0xF0) ? 2 : (c >= 0xF0 && c < 0xF5) ? 3 : 0;
    if (extra == 0 || i + extra >= length) {
        ++i;
        return c;
    }
    // The mask keeps the lead byte's payload: 5, 4 or 3 bits. For C3 A9 that is 3, then 3 * 64 +
    // 0x29 = 0xE9.
    std::uint32_t cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char n = s[i + k];
        if ((n & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the byte that broke the sequence is decoded
            // afresh on the next call.
            ++i;
            return c;
        }
        cp = (cp << 6) | (n & 0x3F);
    }
    i += extra + 1;
    return cp;
}

int FontFace::Advance(std::uint32_t codepoint)
{
    if (auto it = advances.find(codepoint); it != advances.end())
        return it->second;
    int adv = 0;
    // Advances are in 1/64 pixel, so adding 32 rounds to nearest: 455 gives 7 and 480 gives 8. A
    // character that fails to load is cached with advance 0.
    if (FT_Load_Char(face, codepoint, FT_LOAD_DEFAULT) == 0)
        adv = int((face->glyph->advance.x + 32) >> 6);
    advances.emplace(codepoint, adv);
    return adv;
}

} // namespace detail

using namespace detail;

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const char* faceName)
{
    LOGFONTA lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    // Compared with zero rather than cast, since a cast to BYTE would turn a flag such as 256 into
    // 0.
    lf.lfItalic = BYTE(italic != 0);
    lf.lfUnderline = BYTE(underline != 0);
    lf.lfStrikeOut = BYTE(strikeOut != 0);
    lf.lfCharSet = BYTE(charSet);
    lf.lfOutPrecision = BYTE(outPrecision);
    lf.lfClipPrecision = BYTE(clipPrecision);
    lf.lfQuality = BYTE(quality);
    lf.lfPitchAndFamily = BYTE(pitchAndFamily);
    if (faceName != nullptr) {
        // Longer names are cut to leave room for the terminating zero.
        std::size_t n = strnlen(faceName, LF_FACESIZE - 1);
        std::memcpy(lf.lfFaceName, faceName, n);
        lf.lfFaceName[n] = '\0';
    }
    return CreateFontIndirectA(&lf);
}

HFONT CreateFontIndirectA(const LOGFONTA* lf)
{
    if (lf == nullptr)
        return Fail<HFONT>(ERROR_INVALID_PARAMETER, 0);
    EnsureStockObjects();
    auto font = std::make_unique<Font>();
    font->logFont = *lf;
    // The caller's array may lack a terminator, so the copy is given one.
    font->logFont.lfFaceName[LF_FACESIZE - 1] = '\0';
    return HandleTable::Instance().Add(Kind::Font, std::move(font));
}

BOOL GetTextExtentPoint32A(HDC hdc, const char* text, int length, SIZE* size)
{
    if (size == nullptr || length < 0 || (text == nullptr && length > 0))
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    FontFace* face = DcFace(hdc);
    if (face == nullptr)
        return FALSE;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    long long width = 0;
    // NextCodepoint moves i forward by at least one byte, so the loop ends. An empty text has
    // width 0 but still gets the full line height.
    for (int i = 0; i < length;)
        width += face->Advance(NextCodepoint(s, length, i));
    size->cx = LONG(std::min<long long>(width, std::numeric_limits<LONG>::max()));
    size->cy = face->ascent + face->descent;
    return TRUE;
}

BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* tm)
{
    if (tm == nullptr)
        return Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    Font* font = nullptr;
    FontFace* face = DcFace(hdc, &font);
    if (face == nullptr)
        return FALSE;
    *tm = TEXTMETRICA{};
    tm->tmAscent = face->ascent;
    tm->tmDescent = face->descent;
    tm->tmHeight = face->ascent + face->descent;
    tm->tmInternalLeading = face->internalLeading;
    tm->tmExternalLeading = face->externalLeading;
    tm->tmAveCharWidth = face->aveCharWidth;
    tm->tmMaxCharWidth = face->maxCharWidth;
    // Weight, like the style flags below, reports what was requested, not what the matched face
    // provides.
    tm->tmWeight = font->logFont.lfWeight <= 0 ? FW_NORMAL : font->logFont.lfWeight;
    tm->tmItalic = font->logFont.lfItalic;
    tm->tmUnderlined = font->logFont.lfUnderline;
    tm->tmStruckOut = font->logFont.lfStrikeOut;
    tm->tmCharSet = font->logFont.lfCharSet;
    return TRUE;
}

int GetTextFaceA(HDC hdc, int count, char* name)
{
    FontFace* face = DcFace(hdc);
    if (face == nullptr)
        return 0;
    // Includes the terminating zero, unlike the count returned after copying. For Arial a null
    // name returns 6, while a count of 4 stores Ari and returns 3.
    int needed = int(face->family.size()) + 1;
    if (name == nullptr)
        return needed;
    if (count <= 0)
        return Fail<int>(ERROR_INVALID_PARAMETER, 0);
    int n = std::min(count - 1, needed - 1);
    std::memcpy(name, face->family.data(), std::size_t(n));
    name[n] = '\0';
    return n;
}

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    // Two ints always multiply within 64 bits, so only the final quotient needs a range check.
    long long product = static_cast<long long>(number) * numerator;
    long long d = denominator;
    // Round half away from zero.
    bool negative = (product < 0) != (d < 0);
    long long a = product < 0 ? -product : product, b = d < 0 ? -d : d;
    // Adding half the divisor to the absolute values rounds to nearest: 7 * 1 / 2 gives (7 + 1) /
    // 2 = 4, and -7 gives -4.
    long long q = (a + b / 2) / b;
    long long result = negative ? -q : q;
    // An overflow returns -1, as a zero denominator does, so callers cannot tell either from a
    // true result of -1.
    if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min())
        return -1;
    return int(result);
}

} // namespace gdi
