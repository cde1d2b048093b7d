// The library object: FreeImage start and stop, error reporting, version texts and the private
// helpers shared by the method families.
#include "cVeldora.h"

#include "FreeImageApi.h"
#include "modFreeImage3_Class.h"

#include <cctype>

using namespace modFreeImage3_Class;
namespace fi = veldora::fi;

cVeldora::cVeldora() { FreeImage_Start(false); }

cVeldora::~cVeldora() { fi::DeInitialise(); }

// Callers see "Image" wherever the stored message says "FreeImage", in whatever case.
std::string cVeldora::Error_GetLast() { return ReplaceText(LastError_Get(), "FreeImage", "Image", 1, true); }

void cVeldora::Error_SetLast(const std::string &strErrorString) { LastError_Set(strErrorString, false); }

std::string cVeldora::DLL_Version() { return "1.4.0"; }

std::string cVeldora::DLL_Copyright() { return "cVeldora image library. Copyright (c) the Veldora developers."; }

// Counts start from 1 and keeps the text before it unchanged: replacing "b" by "x" in "abcabc"
// from 3 gives "abcaxc".
std::string cVeldora::ReplaceText(const std::string &text, const std::string &find, const std::string &replacement,
                                  std::size_t start, bool ignoreCase)
{
    // An empty find would match everywhere without moving i forward, so the loop would never end.
    if (find.empty() || start < 1 || start > text.size())
        return text;
    auto same = [ignoreCase](char a, char b) {
        if (!ignoreCase)
            return a == b;
        // tolower is undefined for negative values other than EOF, which a plain char above 127
        // can be.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    std::string out = text.substr(0, start - 1);
    std::size_t i = start - 1;
    while (i < text.size()) {
        // The length test comes first so that the comparison never reads past the end of text.
        bool match = i + find.size() <= text.size();
        for (std::size_t k = 0; match && k < find.size(); ++k)
            match = same(text[i + k], find[k]);
        if (match) {
            out += replacement;
            // Skips the whole match, so matches never overlap: "aa" in "aaa" is replaced once and
            // the last "a" is copied.
            i += find.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

bool cVeldora::IsValidImage(ImageHandle hIMG) { return hIMG != 0; }

bool cVeldora::MakeImage32bit(ImageHandle &hIMG)
{
    LastError_Set("", false);
    if (hIMG != 0 && fi::GetBPP(fi::bitmap(hIMG)) == 32)
        return true;
    FIBITMAP *converted = fi::ConvertTo32Bits(fi::bitmap(hIMG));
    if (!converted) {
        LastError_Set("Failed to successully convert the image to 32-bit", true);
        return false;
    }
    // The old image is given up only once the new one exists, so a failed conversion leaves the
    // caller's handle as it was.
    FreeImage_UnloadImage(hIMG);
    hIMG = fi::handle(converted);
    return true;
}
