// The metafile module: recognising enhanced metafiles (EMF), Windows metafiles (WMF) and
// placeable Windows metafiles, turning any of them into a GDI bitmap, and writing a bitmap out
// as an EMF file. Every path goes through an EMF handle.
//
// Every procedure returns a bool and ends with three outputs: error number, error source and
// error description. They are cleared at the start; a failing step fills them with its number,
// "[" + the procedure's name + "] " + the failing function's name (empty for a check of the
// module's own) and its text, and the procedure returns false. A procedure that gets false
// from another one it calls hands that one's outputs on unchanged. Nothing here throws.
//
// Handles handed out belong to the caller: bitmaps go with DeleteObject, EMF handles with
// DeleteEnhMetaFile, WMF handles with DeleteMetaFile. Handles passed in stay the caller's.
#pragma once

#include "gdi/types.h"

#include <cstdint>
#include <string>

namespace modMetafile {

// Metafile kinds (the "format" outputs).
enum : int32_t { MF_NONE = 0, MF_WMF = 2, MF_EMF = 4, MF_PLACEABLE = 6 };

// The kind of the file; true unless a run-time failure occurs (kind 0 for any other file, with
// the outputs holding what the placeable test reported).
bool MF_GetFileFormat(const std::string &strFilePath, int32_t &Return_Format, int32_t &Return_ErrNum,
                      std::string &Return_ErrSrc, std::string &Return_ErrDesc);

// An EMF handle for a metafile of any of the three kinds.
bool MF_OpenMetafile(const std::string &strFilePath, gdi::HENHMETAFILE &Return_EMF, int32_t &Return_Format,
                     int32_t &Return_ErrNum, std::string &Return_ErrSrc, std::string &Return_ErrDesc);

// The Windows metafile inside a placeable file, with the placeable header's size (0.01 mm).
bool MF_ConvertAmpToWmf(const std::string &strFilePath, gdi::HMETAFILE &Return_WMF, int32_t &Return_Width,
                        int32_t &Return_Height, int32_t &Return_ErrNum, std::string &Return_ErrSrc,
                        std::string &Return_ErrDesc);

// A plain Windows metafile as an EMF (sized by its window extent).
bool MF_ConvertWmfToEmf(gdi::HMETAFILE hWMF, gdi::HENHMETAFILE &Return_EMF, int32_t &Return_ErrNum,
                        std::string &Return_ErrSrc, std::string &Return_ErrDesc);

// The Windows metafile of a placeable file as an EMF of the given size (0.01 mm).
bool MF_ConvertApmToEmf(gdi::HMETAFILE hWMF, int32_t Width, int32_t Height, gdi::HENHMETAFILE &Return_EMF,
                        int32_t &Return_ErrNum, std::string &Return_ErrSrc, std::string &Return_ErrDesc);

// The EMF's frame in pixels of the device context (0: the desktop's).
bool MF_GetEmfDimentions(gdi::HENHMETAFILE hEMF, gdi::HDC hDC, int32_t &Return_Width, int32_t &Return_Height,
                         int32_t &Return_ErrNum, std::string &Return_ErrSrc, std::string &Return_ErrDesc);

// The EMF played into a new bitmap of width x height pixels (values below 1: the EMF's own
// size), first filled with the back colour unless that is -1.
bool MF_ConvertEmfToBmp(gdi::HENHMETAFILE hEMF, gdi::HBITMAP &Return_BMP, int32_t BackColor, int32_t Width,
                        int32_t Height, int32_t &Return_ErrNum, std::string &Return_ErrSrc,
                        std::string &Return_ErrDesc);

// A metafile file as a bitmap. EMF and placeable files take their own size unless a width or
// height is given; plain WMF files take the default size when none is given.
bool MF_ConvertMetafileToBmp(const std::string &strFilePath, gdi::HBITMAP &Return_BMP, int32_t BackColor,
                             int32_t Width, int32_t Height, int32_t DefaultWidth, int32_t DefaultHeight,
                             int32_t &Return_Format, int32_t &Return_ErrNum, std::string &Return_ErrSrc,
                             std::string &Return_ErrDesc);

// Writes the bitmap as an EMF file. A path not ending in ".emf" (any letter case) gets ".emf"
// appended, and strOutputPath tells the path written. An existing file there is replaced only
// with blnOverwrite, and only once the new file has been written in full.
bool MF_ConvertBmpToMetafile(gdi::HBITMAP hBITMAP, std::string &strOutputPath, const std::string &strDescription,
                             bool blnOverwrite, int32_t &Return_ErrNum, std::string &Return_ErrSrc,
                             std::string &Return_ErrDesc);

// The system's text for an error number (0: the layer's last error).
bool MF_GetApiError(int32_t ErrorNumber, int32_t &Return_Number, std::string &Return_Description,
                    int32_t &Return_ErrNum, std::string &Return_ErrSrc, std::string &Return_ErrDesc);

// The path MF_ConvertBmpToMetafile writes for a given output path.
std::string MF_EmfOutputPath(const std::string &strOutputPath);

} // namespace modMetafile
