// The metafile module: writing a bitmap out as an EMF file.
#include "modMetafile.h"

#include "ReplacingSave.h"
#include "modFreeImage3_Class.h"
#include "modMetafile_Support.h"

#include <optional>

namespace modMetafile {

using namespace detail;

namespace {

// Records a bitmap into an EMF file and puts that file in place of the target only when it is
// complete. MF_ConvertBmpToMetafile checks its input, settles the final path and selects the
// bitmap into a memory DC; recordBitmap then copies from that DC into a recording DC on a
// temporary path chosen by veldora::saveReplacing. A recording fault travels back through a
// captured variable, because the callback itself can only answer true or false.
constexpr const char *kName = "MF_ConvertBmpToMetafile";

// The metafile's description: the writer's name and the caller's text, each ending in a zero
// character, and one more zero at the end.
std::string descriptionText(const std::string &description)
{
    std::string text = "modMetafile";
    text.push_back('\0');
    // An empty text would put two zeros right after the first name and end the list there, so a
    // single blank stands in.
    text += description.empty() ? std::string(" ") : description;
    text.push_back('\0');
    text.push_back('\0');
    return text;
}

// Records the bitmap (selected into `source`, width x height pixels) into an EMF file at path.
std::optional<Fault> recordBitmap(gdi::HDC source, int32_t width, int32_t height, const std::string &path,
                                  const std::string &description)
{
    const double pixelsX = gdi::GetDeviceCaps(source, gdi::HORZRES), millimetresX = gdi::GetDeviceCaps(source, gdi::HORZSIZE);
    const double pixelsY = gdi::GetDeviceCaps(source, gdi::VERTRES), millimetresY = gdi::GetDeviceCaps(source, gdi::VERTSIZE);
    // Pixels are the divisor here, while measuring an EMF divides by millimetres, so the zero
    // check is on the other pair.
    if (pixelsX == 0 || pixelsY == 0)
        return runtimeFault(11, "Division by zero");
    // The frame is in 0.01 mm, the reverse of MF_GetEmfDimentions: 400 pixels on a device of 1920
    // pixels over 480 mm give 400 * 480 * 100 / 1920 = 10000, which is 100 mm.
    const gdi::RECT frame{0, 0, static_cast<gdi::LONG>(roundHalfEven(width * millimetresX * 100 / pixelsX)),
                          static_cast<gdi::LONG>(roundHalfEven(height * millimetresY * 100 / pixelsY))};
    const std::string text = descriptionText(description);
    const gdi::HDC recorder = gdi::CreateEnhMetaFileA(source, path.c_str(), &frame, text.c_str());
    if (recorder == 0)
        return apiFault("CreateEnhMetaFile", "Failed to create the EMF");
    if (!gdi::BitBlt(recorder, 0, 0, width, height, source, 0, 0, gdi::SRCCOPY)) {
        // Read the error first, since the two clean-up calls below may change it. Closing ends the
        // recording DC and yields a handle that must be deleted as well.
        const Fault fault = apiFault("BitBlt", "Failed to render the BITMAP to the EMF's DC");
        gdi::DeleteEnhMetaFile(gdi::CloseEnhMetaFile(recorder));
        return fault;
    }
    // Deleting the handle leaves the file on disk. It goes when this function returns, so before
    // saveReplacing moves on to the rename.
    OwnedEmf written(gdi::CloseEnhMetaFile(recorder));
    if (written.get() == 0)
        return apiFault("CloseEnhMetaFile", "Failed to close the EMF DC and return the handle");
    return std::nullopt;
}

} // namespace

bool MF_ConvertBmpToMetafile(gdi::HBITMAP hBITMAP, std::string &strOutputPath, const std::string &strDescription,
                             bool blnOverwrite, int32_t &Return_ErrNum, std::string &Return_ErrSrc,
                             std::string &Return_ErrDesc)
{
    Outputs out(Return_ErrNum, Return_ErrSrc, Return_ErrDesc);
    if (hBITMAP == 0)
        return out.fail(kName, ownFault("No BITMAP handle specified to convert"));
    if (gdi::GetObjectType(hBITMAP) != gdi::OBJ_BITMAP)
        return out.fail(kName, ownFault("Invalid BITMAP handle specified to convert"));
    // Trimming serves only this test; the path goes on with its blanks.
    if (modFreeImage3_Class::TrimBlanks(strOutputPath).empty())
        return out.fail(kName, ownFault("No output file path specified"));
    // The existence check below must see the final name: with "pic" given and "pic.emf" present,
    // the call fails with 58 unless overwriting is allowed. The caller's path is already changed
    // by then.
    strOutputPath = MF_EmfOutputPath(strOutputPath);
    // An existing file is replaced only by a complete new one (see below), never deleted first.
    if (modFreeImage3_Class::FileExists(strOutputPath) && !blnOverwrite)
        return out.fail(kName, ownFault("File already exists", 58));

    gdi::BITMAP info{};
    if (gdi::GetObjectA(hBITMAP, sizeof info, &info) == 0)
        return out.fail(kName, apiFault("GetObjectAPI", "Failed to get the BITMAP's information"));
    DesktopDc desktop;
    if (desktop.get() == 0)
        return out.fail(kName, apiFault("GetDC", "Failed to get a handle to the desktop's Device Context (DC)"));
    MemoryDc memory(desktop.get());
    if (memory.get() == 0)
        return out.fail(kName, apiFault("CreateCompatibleDC", "Failed to create a Device Context (DC) to work with"));
    // GDI allows a bitmap in one DC at a time, so this fails while the caller has it selected
    // elsewhere. The memory DC's destructor puts the former object back, which frees the caller's
    // bitmap again.
    if (!memory.select(hBITMAP))
        return out.fail(kName, apiFault("SelectObject", "Failed to select the BITMAP into the Device Context (DC)"));

    // The file is written beside the target and renamed over it once complete.
    std::optional<Fault> fault;
    // Returning false tells saveReplacing that the writing failed.
    const veldora::SaveOutcome outcome = veldora::saveReplacing(strOutputPath, [&](const std::string &temporary) {
        fault = recordBitmap(memory.get(), info.bmWidth, info.bmHeight, temporary, strDescription);
        return !fault;
    });
    // The recorded fault comes first because it names the GDI function that failed; the outcome
    // only tells the step.
    if (fault)
        return out.fail(kName, *fault);
    if (!outcome.ok && outcome.failedStep == veldora::SaveStep::Replace)
        return out.fail(kName, Fault{-1, "rename", "Failed to replace the existing file: " + outcome.detail});
    if (!outcome.ok)
        return out.fail(kName, Fault{-1, "CreateEnhMetaFile", "Failed to create the EMF"});
    return true;
}

} // namespace modMetafile
