// The metafile module: error texts, recognising the three kinds of metafile and bringing each
// into an EMF handle.
#include "modMetafile.h"

#include "modMetafile_Support.h"

#include <array>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <vector>

namespace modMetafile {

namespace detail {

// Prefers the system's number and text. If no error is pending or it has no text, the fault
// carries -1 and the caller's own wording. Call it directly after the failing function, before
// another call can change the last error.
Fault apiFault(const char *function, const char *ownText)
{
    int32_t number = 0, ignoredNumber = 0;
    std::string text, ignoredSource, ignoredText;
    if (MF_GetApiError(0, number, text, ignoredNumber, ignoredSource, ignoredText) && !text.empty())
        return Fault{number, function, text};
    return Fault{-1, function, ownText};
}

// Rounds to the nearest whole number, with exact halves going to the even neighbour: 2.5 gives 2,
// 3.5 gives 4 and -2.5 gives -2. Working from the floor makes negative values follow the same
// rule.
int64_t roundHalfEven(double value)
{
    const double floor = std::floor(value);
    const double diff = value - floor;
    double result = floor;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(floor, 2.0) != 0.0))
        result = floor + 1.0;
    return static_cast<int64_t>(result);
}

} // namespace detail

using namespace detail;

namespace {

// A placeable file is an ordinary metafile with this many extra bytes in front; the metafile's own
// header follows directly.
constexpr std::size_t kPlaceableHeaderSize = 22;
constexpr std::size_t kWmfHeaderSize = 18;

// Files store the low byte first. The cast restores the sign, so the bytes FF FF read as -1.
int16_t readI16(const unsigned char *p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
uint32_t readU32(const unsigned char *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// One side of the placeable header's box in 0.01 mm: the 16-bit difference of its coordinates
// over the units per inch.
std::optional<Fault> placeableSide(int16_t low, int16_t high, int16_t unitsPerInch, int32_t &out)
{
    // Taken in 32 bits so that it can be checked: -20000 to 20000 differ by 40000, which exceeds
    // the 16-bit limit of 32767 and is reported as an overflow.
    const int32_t difference = int32_t(high) - int32_t(low);
    if (difference < std::numeric_limits<int16_t>::min() || difference > std::numeric_limits<int16_t>::max())
        return runtimeFault(6, "Overflow");
    if (unitsPerInch == 0)
        return runtimeFault(11, "Division by zero");
    // An inch has 2540 units of 0.01 mm, so a difference of 1440 at 1440 units per inch gives
    // 2540. Even 32767 at 1 unit per inch gives 83228180, which fits 32 bits. Reversed coordinates
    // give a negative size.
    out = static_cast<int32_t>(roundHalfEven(double(difference) * 2540.0 / double(unitsPerInch)));
    return std::nullopt;
}

// Brings Windows metafile bits into an EMF; the two forms differ in the picture's size and texts.
struct WmfForm {
    // The procedure name reported with a fault. The two texts after it are used when the system
    // has no error text for a failed read of the bits or a failed conversion.
    const char *procedure;
    const char *bitsText;
    const char *convertText;
};

// Copies the metafile's bits out of the handle and has Windows rebuild them as an enhanced
// metafile. hWMF is only read and stays with the caller, who also receives ownership of
// Return_EMF.
bool wmfToEmf(const WmfForm &form, gdi::HMETAFILE hWMF, int32_t width, int32_t height,
              gdi::HENHMETAFILE &Return_EMF, Outputs &out)
{
    Return_EMF = 0;
    // With no buffer the call returns the size needed; the second call below fetches the data.
    const gdi::UINT size = gdi::GetMetaFileBitsEx(hWMF, 0, nullptr);
    if (size < 1)
        return out.fail(form.procedure, apiFault("GetMetaFileBitsEx", "Failed to get the size of the WMF information"));
    std::vector<gdi::BYTE> bits(size);
    if (gdi::GetMetaFileBitsEx(hWMF, size, bits.data()) < 1)
        return out.fail(form.procedure, apiFault("GetMetaFileBitsEx", form.bitsText));
    // In the MM_ANISOTROPIC mode width and height are a suggested picture size in 0.01 mm. Zeros
    // mean that no size is suggested.
    gdi::METAFILEPICT picture{gdi::MM_ANISOTROPIC, width, height, hWMF};
    DesktopDc desktop;
    Return_EMF = gdi::SetWinMetaFileBits(size, bits.data(), desktop.get(), &picture);
    if (Return_EMF == 0)
        return out.fail(form.procedure, apiFault("SetWinMetaFileBits", form.convertText));
    return true;
}

} // namespace

// Looks up a given error number, or the last error for 0, and returns false if there is none. An
// error without a message still returns true with its number and an empty text, which is why
// apiFault tests the text as well.
bool MF_GetApiError(int32_t ErrorNumber, int32_t &Return_Number, std::string &Return_Description,
                    int32_t &Return_ErrNum, std::string &Return_ErrSrc, std::string &Return_ErrDesc)
{
    Return_ErrNum = 0;
    Return_ErrSrc.clear();
    Return_ErrDesc.clear();
    Return_Number = 0;
    Return_Description.clear();
    uint32_t number = static_cast<uint32_t>(ErrorNumber);
    if (number == 0)
        number = gdi::GetLastError();
    if (number == 0)
        return false;
    std::array<char, 260> buffer{};
    gdi::FormatMessageA(gdi::FORMAT_MESSAGE_FROM_SYSTEM, nullptr, number, 0, buffer.data(),
                        static_cast<gdi::DWORD>(buffer.size()), nullptr);
    buffer.back() = '\0';
    std::string text(buffer.data());
    // Removes all trailing line breaks, so the description can be placed inside a longer message.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    Return_Description = text;
    Return_Number = static_cast<int32_t>(number);
    // The error counts as handled once read; otherwise a later failure that sets no error of its
    // own would be given this text.
    gdi::SetLastError(0);
    return true;
}

// Reads the file itself, cuts off the placeable header and passes the remaining metafile bits to
// Windows. The box in the header supplies the picture size in 0.01 mm. On success the caller owns
// Return_WMF and has to delete it.
bool MF_ConvertAmpToWmf(const std::string &strFilePath, gdi::HMETAFILE &Return_WMF, int32_t &Return_Width,
                        int32_t &Return_Height, int32_t &Return_ErrNum, std::string &Return_ErrSrc,
                        std::string &Return_ErrDesc)
{
    constexpr const char *kName = "MF_ConvertAmpToWmf";
    Outputs out(Return_ErrNum, Return_ErrSrc, Return_ErrDesc);
    Return_WMF = 0;
    Return_Width = 0;
    Return_Height = 0;
    // Opened at the end, so that tellg gives the file's size.
    std::ifstream file(strFilePath, std::ios::binary | std::ios::ate);
    if (!file)
        return out.fail(kName, runtimeFault(53, "File not found"));
    const std::streamoff fileSize = file.tellg();
    std::array<unsigned char, kPlaceableHeaderSize + kWmfHeaderSize> header{};
    file.seekg(0);
    file.read(reinterpret_cast<char *>(header.data()), std::streamsize(header.size()));
    // Requires at least 40 bytes, both headers together. This also keeps the subtraction in the
    // size check below from going under zero.
    if (!file || fileSize < std::streamoff(header.size()))
        return out.fail(kName, ownFault("The file data is invalid", 13));
    // The metafile's own size in 16-bit words must cover its header and lie inside the file.
    const uint64_t bytes = uint64_t(readU32(header.data() + kPlaceableHeaderSize + 6)) * 2;
    // In a file of 1022 bytes the metafile may claim up to 1000 bytes, or 500 words. The size is
    // held in 64 bits because doubling a large word count would wrap in 32 and could slip past
    // this check. The buffer is allocated only afterwards.
    if (bytes < kWmfHeaderSize || bytes > uint64_t(fileSize) - kPlaceableHeaderSize)
        return out.fail(kName, ownFault("The file data is invalid", 13));
    std::vector<gdi::BYTE> bits(static_cast<std::size_t>(bytes));
    file.seekg(std::streamoff(kPlaceableHeaderSize));
    file.read(reinterpret_cast<char *>(bits.data()), std::streamsize(bits.size()));
    if (!file)
        return out.fail(kName, ownFault("The file data is invalid", 13));
    file.close();

    // Held by an owner so that the faults below free the handle.
    OwnedWmf wmf(gdi::SetMetaFileBitsEx(static_cast<gdi::UINT>(bits.size()), bits.data()));
    if (wmf.get() == 0)
        return out.fail(kName, apiFault("SetMetaFileBitsEx", "Failed to convert the WMF to an EMF"));
    const int16_t left = readI16(header.data() + 6), top = readI16(header.data() + 8);
    const int16_t right = readI16(header.data() + 10), bottom = readI16(header.data() + 12);
    const int16_t unitsPerInch = readI16(header.data() + 14);
    // The size is set back to 0 before failing, so the caller does not see a partial result; the
    // same is done for both sides in the next check.
    if (auto fault = placeableSide(left, right, unitsPerInch, Return_Width))
        return Return_Width = 0, out.fail(kName, *fault);
    if (auto fault = placeableSide(top, bottom, unitsPerInch, Return_Height))
        return Return_Width = Return_Height = 0, out.fail(kName, *fault);
    // Ownership passes to the caller only when the size is known as well.
    Return_WMF = wmf.release();
    return true;
}

// A plain metafile carries no picture size, so 0 by 0 is passed and Windows chooses.
bool MF_ConvertWmfToEmf(gdi::HMETAFILE hWMF, gdi::HENHMETAFILE &Return_EMF, int32_t &Return_ErrNum,
                        std::string &Return_ErrSrc, std::string &Return_ErrDesc)
{
    Outputs out(Return_ErrNum, Return_ErrSrc, Return_ErrDesc);
    static const WmfForm form{"MF_ConvertWmfToEmf", "Failed to get the WMF information",
                              "Failed to successfully convert the WMF bits to an EMF file"};
    return wmfToEmf(form, hWMF, 0, 0, Return_EMF, out);
}

// Width and Height are expected in 0.01 mm, as MF_ConvertAmpToWmf returns them.
bool MF_ConvertApmToEmf(gdi::HMETAFILE hWMF, int32_t Width, int32_t Height, gdi::HENHMETAFILE &Return_EMF,
                        int32_t &Return_ErrNum, std::string &Return_ErrSrc, std::string &Return_ErrDesc)
{
    Outputs out(Return_ErrNum, Return_ErrSrc, Return_ErrDesc);
    static const WmfForm form{"MF_ConvertApmToEmf", "Failed to WMF bits", "Failed to convert the WMF to an EMF"};
    return wmfToEmf(form, hWMF, Width, Height, Return_EMF, out);
}

// Tries the three kinds in turn and closes whatever it opened. The result is true even for an
// unrecognised file, so callers have to look at Return_Format, which is then MF_NONE.
bool MF_GetFileFormat(const std::string &strFilePath, int32_t &Return_Format, int32_t &Return_ErrNum,
                      std::string &Return_ErrSrc, std::string &Return_ErrDesc)
{
    Outputs out(Return_ErrNum, Return_ErrSrc, Return_ErrDesc);
    Return_Format = MF_NONE;
    if (OwnedEmf emf(gdi::GetEnhMetaFileA(strFilePath.c_str())); emf.get() != 0) {
        Return_Format = MF_EMF;
        return true;
    }
    // GetMetaFileA does not accept placeable files, so those fall through to the test below.
    if (OwnedWmf wmf(gdi::GetMetaFileA(strFilePath.c_str())); wmf.get() != 0) {
        Return_Format = MF_WMF;
        return true;
    }
    gdi::HMETAFILE placeable = 0;
    int32_t width = 0, height = 0;
    if (MF_ConvertAmpToWmf(strFilePath, placeable, width, height, out.number(), out.source(), out.description())) {
        // The conversion served only as a test; its handle is not needed.
        gdi::DeleteMetaFile(placeable);
        Return_Format = MF_PLACEABLE;
    }
    return true;
}

// Tests in the same order as MF_GetFileFormat, but converts what it finds, so the caller gets an
// enhanced metafile to delete whichever kind the file was. Return_Format names the original kind
// and stays MF_NONE on failure.
bool MF_OpenMetafile(const std::string &strFilePath, gdi::HENHMETAFILE &Return_EMF, int32_t &Return_Format,
                     int32_t &Return_ErrNum, std::string &Return_ErrSrc, std::string &Return_ErrDesc)
{
    constexpr const char *kName = "MF_OpenMetafile";
    Outputs out(Return_ErrNum, Return_ErrSrc, Return_ErrDesc);
    Return_EMF = 0;
    Return_Format = MF_NONE;
    // A plain handle instead of an owner, because it goes straight to the caller.
    if (gdi::HENHMETAFILE emf = gdi::GetEnhMetaFileA(strFilePath.c_str())) {
        Return_EMF = emf;
        Return_Format = MF_EMF;
        return true;
    }
    if (OwnedWmf wmf(gdi::GetMetaFileA(strFilePath.c_str())); wmf.get() != 0) {
        if (!MF_ConvertWmfToEmf(wmf.get(), Return_EMF, out.number(), out.source(), out.description()))
            return false;
        Return_Format = MF_WMF;
        return true;
    }
    gdi::HMETAFILE placeable = 0;
    int32_t width = 0, height = 0;
    // The detailed reason is replaced by one message with the path, since failing this last test
    // just means that the file is none of the three kinds. Failures while converting keep their
    // own fault.
    if (!MF_ConvertAmpToWmf(strFilePath, placeable, width, height, out.number(), out.source(), out.description()))
        return out.fail(kName, ownFault("[" + strFilePath + "] File is not a valid metafile"));
    // Owned at once, so the intermediate metafile is deleted whether the conversion succeeds or
    // fails.
    OwnedWmf wmf(placeable);
    if (!MF_ConvertApmToEmf(wmf.get(), width, height, Return_EMF, out.number(), out.source(), out.description()))
        return false;
    Return_Format = MF_PLACEABLE;
    return true;
}

// Appends ".emf" unless the path already ends in it, in upper or lower case. Spaces at the ends
// are ignored for the test but kept in the result: "plot" becomes "plot.emf", "a.wmf" becomes
// "a.wmf.emf", and "a.EMF " comes back unchanged.
std::string MF_EmfOutputPath(const std::string &strOutputPath)
{
    std::string trimmed = strOutputPath;
    const auto first = trimmed.find_first_not_of(' ');
    trimmed = first == std::string::npos ? std::string() : trimmed.substr(first, trimmed.find_last_not_of(' ') - first + 1);
    // A shorter text skips the loop, whose index would otherwise fall below zero.
    bool endsInEmf = trimmed.size() >= 4;
    for (std::size_t i = 0; endsInEmf && i < 4; ++i)
        endsInEmf = std::toupper(static_cast<unsigned char>(trimmed[trimmed.size() - 4 + i])) == ".EMF"[i];
    return endsInEmf ? strOutputPath : strOutputPath + ".emf";
}

} // namespace modMetafile
