// Multi-page files: each method hands its arguments to the binding module's procedure of the
// same name, which opens the file, does the work, closes it and leaves its own texts.
#include "cVeldora.h"

#include "modFreeImage3_Class.h"

// Forwards multi-page file operations without checks, conversions or state of its own, so results
// and outputs are exactly what the called procedures deliver, and a changed parameter there must
// be followed here.
bool cVeldora::MultiPage_Add1(const std::string &FileName_MultiPage, ImageHandle hIMG, int32_t PageNumber,
                              const int32_t &SaveFlags, bool CreateIfFileDoesNotExist)
{
    return modFreeImage3_Class::FreeImage_MultiPage_Add1(FileName_MultiPage, hIMG, PageNumber, SaveFlags,
                                                         CreateIfFileDoesNotExist);
}

// Takes the new page from a second file instead of a loaded image, hence the extra OpenFlags_New
// beside the SaveFlags.
bool cVeldora::MultiPage_Add2(const std::string &FileName_MultiPage, const std::string &FileName_New,
                              int32_t OpenFlags_New, int32_t PageNumber, const int32_t &SaveFlags,
                              bool CreateIfFileDoesNotExist)
{
    return modFreeImage3_Class::FreeImage_MultiPage_Add2(FileName_MultiPage, FileName_New, OpenFlags_New, PageNumber,
                                                         SaveFlags, CreateIfFileDoesNotExist);
}

// PageIndex goes on unchanged; no range test happens at this level.
bool cVeldora::MultiPage_Delete(const std::string &FileName_MultiPage, int32_t PageIndex)
{
    return modFreeImage3_Class::FreeImage_MultiPage_Delete(FileName_MultiPage, PageIndex);
}

// Handles and their number come back through the two references, the return value telling only
// success or failure.
bool cVeldora::MultiPage_Load(const std::string &FileName_MultiPage, std::vector<ImageHandle> &Return_hIMG,
                              int32_t &Return_Count)
{
    return modFreeImage3_Class::FreeImage_MultiPage_Load(FileName_MultiPage, Return_hIMG, Return_Count);
}

bool cVeldora::MultiPage_Move(const std::string &FileName_MultiPage, int32_t PageIndex_Source,
                              int32_t PageIndex_Destination)
{
    return modFreeImage3_Class::FreeImage_MultiPage_Move(FileName_MultiPage, PageIndex_Source, PageIndex_Destination);
}

// The count travels apart from the success flag, so a count of 0 need not be read as failure.
bool cVeldora::MultiPage_PageCount(const std::string &FileName_MultiPage, int32_t &Return_Count)
{
    return modFreeImage3_Class::FreeImage_MultiPage_PageCount(FileName_MultiPage, Return_Count);
}
