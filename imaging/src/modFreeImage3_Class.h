// The binding module between cVeldora and FreeImage: starting FreeImage and receiving its
// messages, the library-wide last-error text, loading with format detection, resolution fields,
// and the multi-page file procedures. Procedures never throw; they return a result and leave a
// text that begins with their own name in square brackets.
//
// The conversions between FreeImage bitmaps and GDI bitmaps, the colour translation and the
// drawing procedures live with the GDI layer.
#pragma once

#include "cVeldora.h"

#include <string>
#include <vector>

namespace modFreeImage3_Class {

// Initialises FreeImage (flag: local plug-ins only) and installs FreeImage_OnMessage.
void FreeImage_Start(bool loadLocalPluginsOnly);
// Unloads the image (when not 0) and sets the variable to 0.
void FreeImage_UnloadImage(ImageHandle &hIMG);
std::string FreeImage_GetVersionText();
std::string FreeImage_GetCopyrightText();
// FreeImage's short name of a format number; "" when it has none.
std::string FreeImage_GetFormatText(int format);

// The last-error text shared by every cVeldora object. With keep true a non-empty stored text
// stays; otherwise the new text replaces it.
std::string LastError_Get();
void LastError_Set(const std::string &text, bool keep);

// Loads a picture, detecting its format from the content and then from the extension; 0 on failure.
ImageHandle FreeImage_LoadEx(const std::string &strFilePath, int LoadFlags);
// FreeImage's own load of a picture: FreeImage_LoadEx for format -1, otherwise FreeImage's load
// of that format; 0 on failure. The first way of IO_LoadImage, and all of the workers' load.
ImageHandle FreeImage_LoadFormat(const std::string &strFilePath, int format, int LoadFlags);

bool FreeImage_SetDotsPerMeterX(ImageHandle hIMG, int32_t value);
bool FreeImage_SetDotsPerMeterY(ImageHandle hIMG, int32_t value);

// FreeImage's message callback: stores "[" + format name + "] " + message.
void FreeImage_OnMessage(int format, const char *message);
std::string AnsiPtrToString(const char *text);

// The file existence test before writing: a file (not a folder) is at the path.
bool FileExists(const std::string &path);
// The text without the blanks at either end.
std::string TrimBlanks(const std::string &text);

// --- multi-page files ---
bool FreeImage_MultiPage_Add1(const std::string &FileName_MultiPage, ImageHandle hIMG, int32_t PageNumber,
                              const int32_t &SaveFlags, bool CreateIfFileDoesNotExist);
bool FreeImage_MultiPage_Add2(const std::string &FileName_MultiPage, const std::string &FileName_New,
                              int32_t OpenFlags_New, int32_t PageNumber, const int32_t &SaveFlags,
                              bool CreateIfFileDoesNotExist);
bool FreeImage_MultiPage_Load(const std::string &FileName_MultiPage, std::vector<ImageHandle> &Return_hIMG,
                              int32_t &Return_Count);
bool FreeImage_MultiPage_Delete(const std::string &FileName_MultiPage, int32_t PageIndex);
bool FreeImage_MultiPage_Move(const std::string &FileName_MultiPage, int32_t PageIndex_Source,
                              int32_t PageIndex_Destination);
bool FreeImage_MultiPage_PageCount(const std::string &FileName_MultiPage, int32_t &Return_Count);

} // namespace modFreeImage3_Class
