// Multi-page file editing: each procedure opens the file, does its work and closes it again.
#include "modFreeImage3_Class.h"

#include "FreeImageApi.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace modFreeImage3_Class {
namespace fi = veldora::fi;

namespace {

// Texts of one procedure, each beginning with the procedure's name in brackets.
class Report {
public:
    explicit Report(const char *procedure) : prefix_(std::string("[") + procedure + "] ") { LastError_Set("", false); }
    bool fail(const std::string &text, bool keep = false) const
    {
        LastError_Set(prefix_ + text, keep);
        return false;
    }
    bool fileNotFound() const { return fail("File Not Found"); }
    bool unknownFormat(bool keep) const { return fail("The image file format was either unknown or unsupported", keep); }
    bool openFailed() const { return fail("FreeImage_OpenMultiBitmap failed to open the multipage file", true); }
    bool pageBeyondEnd() const
    {
        return fail("The page index is greater than the total number of pages in the specified file", true);
    }
    bool closeFailed() const
    {
        return fail("FreeImage_CloseMultiBitmap failed to successfully save the changes made to the multipage bitmap",
                    true);
    }

private:
    std::string prefix_;
};

int detectFormat(const std::string &path)
{
    const int format = fi::GetFileType(path);
    return format != FIF_UNKNOWN ? format : fi::GetFIFFromFilename(path);
}

// An open multi-page file, closed with the given flags when it goes out of scope unless closed
// explicitly first.
class MultiPageFile {
public:
    MultiPageFile(int format, const std::string &path, bool createNew, bool readOnly)
        : multi_(fi::OpenMultiBitmap(format, path, createNew, readOnly))
    {
    }
    ~MultiPageFile() { close(0); }
    MultiPageFile(const MultiPageFile &) = delete;
    MultiPageFile &operator=(const MultiPageFile &) = delete;

    bool isOpen() const { return multi_ != nullptr; }
    FIMULTIBITMAP *get() const { return multi_; }
    int pageCount() const { return fi::GetPageCount(multi_); }
    bool close(int flags)
    {
        if (!multi_)
            return false;
        FIMULTIBITMAP *multi = multi_;
        multi_ = nullptr;
        return fi::CloseMultiBitmap(multi, flags);
    }

private:
    FIMULTIBITMAP *multi_;
};

// Places a page: appended when the position is negative or at or after the last page, otherwise
// inserted before that page. Then checks that it arrived and saves the file.
bool placeAndSave(const Report &report, MultiPageFile &file, FIBITMAP *page, int32_t PageNumber, int flags)
{
    const int count = file.pageCount();
    if (PageNumber < 0 || PageNumber >= count - 1)
        fi::AppendPage(file.get(), page);
    else
        fi::InsertPage(file.get(), PageNumber, page);

    if (!LastError_Get().empty()) { // FreeImage reported a message during the insertion
        file.close(flags);
        return false;
    }
    if (file.pageCount() <= count) {
        file.close(flags);
        return report.fail("Failed to correctly add the specified image", true);
    }
    if (!file.close(flags))
        return report.closeFailed();
    return true;
}

// Opens an existing file for the procedures that address pages by index.
bool openExisting(const Report &report, const std::string &path, bool readOnly, std::unique_ptr<MultiPageFile> &file)
{
    const int format = detectFormat(path);
    if (format == FIF_UNKNOWN)
        return report.unknownFormat(true);
    file = std::make_unique<MultiPageFile>(format, path, false, readOnly);
    if (!file->isOpen())
        return report.openFailed();
    return true;
}

// A fingerprint of a page's size, depth, palette and pixels (the padding at the row ends left
// out), to tell the pages of one file apart.
uint64_t fingerprint(FIBITMAP *page)
{
    uint64_t hash = 14695981039346656037ull; // 64-bit FNV-1a
    auto add = [&hash](const uint8_t *bytes, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
    };
    const unsigned width = fi::GetWidth(page), height = fi::GetHeight(page), bpp = fi::GetBPP(page);
    const unsigned shape[] = {width, height, bpp, static_cast<unsigned>(fi::GetImageType(page))};
    add(reinterpret_cast<const uint8_t *>(shape), sizeof shape);
    if (const RGBQUAD *palette = fi::GetPalette(page))
        add(reinterpret_cast<const uint8_t *>(palette), fi::GetColorsUsed(page) * sizeof(RGBQUAD));
    const uint8_t *bits = fi::GetBits(page);
    if (!bits)
        return hash;
    const uint64_t rowBits = uint64_t(width) * bpp;
    const std::size_t wholeBytes = static_cast<std::size_t>(rowBits / 8);
    const unsigned restBits = static_cast<unsigned>(rowBits % 8);
    const unsigned pitch = fi::GetPitch(page);
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t *row = bits + std::size_t(y) * pitch;
        add(row, wholeBytes);
        if (restBits != 0) {
            const uint8_t last = row[wholeBytes] & static_cast<uint8_t>(0xFF00u >> restBits);
            add(&last, 1);
        }
    }
    return hash;
}

// The fingerprints of every page in page order; false when a page cannot be read.
bool pageFingerprints(MultiPageFile &file, std::vector<uint64_t> &prints)
{
    prints.clear();
    const int count = file.pageCount();
    for (int i = 0; i < count; ++i) {
        FIBITMAP *page = fi::LockPage(file.get(), i);
        if (!page)
            return false;
        prints.push_back(fingerprint(page));
        fi::UnlockPage(file.get(), page, false);
    }
    return true;
}

// Puts page `source` at index `destination`, the other pages keeping their order. FreeImage's
// move takes the page at its first index out and puts it in front of the page at its second
// index (both counted before the move), so a page is moved towards the end by putting it in front
// of the page after the destination; the last place, which has no page after it, is reached by
// bringing each page behind the moving one in front of it in turn.
bool movePage(MultiPageFile &file, int source, int destination)
{
    if (source > destination)
        return fi::MovePage(file.get(), source, destination);
    if (destination + 1 < file.pageCount())
        return fi::MovePage(file.get(), source, destination + 1);
    for (int at = source; at < destination; ++at)
        if (!fi::MovePage(file.get(), at + 1, at))
            return false;
    return true;
}

} // namespace

bool FreeImage_MultiPage_Add1(const std::string &FileName_MultiPage, ImageHandle hIMG, int32_t PageNumber,
                              const int32_t &SaveFlags, bool CreateIfFileDoesNotExist)
{
    const Report report("FreeImage_MultiPage_Add1");
    if (hIMG == 0)
        return report.fail("No FreeImage BITMAP specified to add");
    const bool exists = FileExists(FileName_MultiPage);
    if (!exists && !CreateIfFileDoesNotExist)
        return report.fileNotFound();
    const int format = detectFormat(FileName_MultiPage);
    if (format == FIF_UNKNOWN)
        return report.unknownFormat(false);
    MultiPageFile file(format, FileName_MultiPage, !exists, false);
    if (!file.isOpen())
        return report.openFailed();
    return placeAndSave(report, file, fi::bitmap(hIMG), PageNumber, SaveFlags);
}

bool FreeImage_MultiPage_Add2(const std::string &FileName_MultiPage, const std::string &FileName_New,
                              int32_t OpenFlags_New, int32_t PageNumber, const int32_t &SaveFlags,
                              bool CreateIfFileDoesNotExist)
{
    const Report report("FreeImage_MultiPage_Add2");
    if (!fi::isRegularFile(FileName_New))
        return report.fail("Image to insert not found");
    const bool exists = FileExists(FileName_MultiPage);
    if (!exists && !CreateIfFileDoesNotExist)
        return report.fileNotFound();
    const int newFormat = detectFormat(FileName_New);
    if (newFormat == FIF_UNKNOWN)
        return report.unknownFormat(true);
    const int format = detectFormat(FileName_MultiPage);
    if (format == FIF_UNKNOWN)
        return report.unknownFormat(true);
    MultiPageFile file(format, FileName_MultiPage, !exists, false);
    if (!file.isOpen())
        return report.openFailed();

    ImageHandle page = fi::handle(fi::Load(newFormat, FileName_New, OpenFlags_New));
    if (page == 0) {
        file.close(SaveFlags);
        return report.fail("Failed to load the image to insert", true);
    }
    const bool added = placeAndSave(report, file, fi::bitmap(page), PageNumber, SaveFlags);
    FreeImage_UnloadImage(page);
    return added;
}

bool FreeImage_MultiPage_Load(const std::string &FileName_MultiPage, std::vector<ImageHandle> &Return_hIMG,
                              int32_t &Return_Count)
{
    const Report report("FreeImage_MultiPage_Load");
    Return_hIMG.clear();
    Return_Count = 0;
    if (!fi::isRegularFile(FileName_MultiPage))
        return report.fileNotFound();
    std::unique_ptr<MultiPageFile> file;
    if (!openExisting(report, FileName_MultiPage, true, file))
        return false;
    Return_Count = file->pageCount();
    if (Return_Count > 0)
        Return_hIMG.assign(static_cast<std::size_t>(Return_Count), 0);
    for (int32_t i = 0; i < Return_Count; ++i) {
        if (FIBITMAP *page = fi::LockPage(file->get(), i)) {
            Return_hIMG[static_cast<std::size_t>(i)] = fi::handle(fi::Clone(page));
            fi::UnlockPage(file->get(), page, false);
        }
    }
    return true;
}

bool FreeImage_MultiPage_Delete(const std::string &FileName_MultiPage, int32_t PageIndex)
{
    const Report report("FreeImage_MultiPage_Delete");
    if (!fi::isRegularFile(FileName_MultiPage))
        return report.fileNotFound();
    if (PageIndex < 0)
        return report.fail("Invalid page index specified");
    std::unique_ptr<MultiPageFile> file;
    if (!openExisting(report, FileName_MultiPage, false, file))
        return false;
    const int count = file->pageCount();
    if (count <= PageIndex)
        return report.pageBeyondEnd();
    if (count == 1)
        return report.fail("The only page of the specified file cannot be deleted", true);
    fi::DeletePage(file->get(), PageIndex);
    if (!LastError_Get().empty())
        return false;
    if (file->pageCount() != count - 1)
        return report.fail("Failed to delete the specified page", true);
    if (!file->close(0))
        return report.closeFailed();
    return true;
}

bool FreeImage_MultiPage_Move(const std::string &FileName_MultiPage, int32_t PageIndex_Source,
                              int32_t PageIndex_Destination)
{
    const Report report("FreeImage_MultiPage_Move");
    if (!fi::isRegularFile(FileName_MultiPage))
        return report.fileNotFound();
    if (PageIndex_Source < 0)
        return report.fail("Invalid source page index specified");
    if (PageIndex_Destination < 0)
        return report.fail("Invalid destination page index specified");
    std::unique_ptr<MultiPageFile> file;
    if (!openExisting(report, FileName_MultiPage, false, file))
        return false;
    const int count = file->pageCount();
    if (count <= PageIndex_Source || count <= PageIndex_Destination)
        return report.pageBeyondEnd();
    if (PageIndex_Source == PageIndex_Destination)
        return false; // nothing to move; FreeImage refuses it too

    // What each page holds now, and the order the file must hold afterwards.
    std::vector<uint64_t> expected;
    if (!pageFingerprints(*file, expected))
        return report.fail("Failed to read the pages of the specified file", true);
    const uint64_t moving = expected[static_cast<std::size_t>(PageIndex_Source)];
    expected.erase(expected.begin() + PageIndex_Source);
    expected.insert(expected.begin() + PageIndex_Destination, moving);

    if (!movePage(*file, PageIndex_Source, PageIndex_Destination))
        return false;
    if (!file->close(0))
        return report.closeFailed();

    std::unique_ptr<MultiPageFile> written;
    std::vector<uint64_t> found;
    if (!openExisting(report, FileName_MultiPage, true, written) || !pageFingerprints(*written, found) ||
        found != expected)
        return report.fail("Failed to move the specified page", true);
    return true;
}

bool FreeImage_MultiPage_PageCount(const std::string &FileName_MultiPage, int32_t &Return_Count)
{
    const Report report("FreeImage_MultiPage_PageCount");
    Return_Count = 0;
    if (!fi::isRegularFile(FileName_MultiPage))
        return report.fileNotFound();
    std::unique_ptr<MultiPageFile> file;
    if (!openExisting(report, FileName_MultiPage, true, file))
        return false;
    Return_Count = file->pageCount();
    return true;
}

} // namespace modFreeImage3_Class
