// Metafiles: enhanced metafiles (EMF) and Windows metafiles (WMF) held as validated byte
// vectors, a recording DC that writes the records the image library needs, and a player.
#pragma once

#include "gdi/types.h"

namespace gdi {

constexpr DWORD ENHMETA_SIGNATURE = 0x464D4520; // " EMF"
enum : LONG { MM_TEXT = 1, MM_ANISOTROPIC = 8 };

// The EMF header record as stored (108 bytes with the optional trailing fields).
struct ENHMETAHEADER {
    DWORD iType = 1;
    DWORD nSize = 108;
    RECT rclBounds;   // device units, inclusive
    RECT rclFrame;    // 0.01 mm, inclusive
    DWORD dSignature = ENHMETA_SIGNATURE;
    DWORD nVersion = 0x10000;
    DWORD nBytes = 0;
    DWORD nRecords = 0;
    WORD nHandles = 1;
    WORD sReserved = 0;
    DWORD nDescription = 0;
    DWORD offDescription = 0;
    DWORD nPalEntries = 0;
    SIZE szlDevice;
    SIZE szlMillimeters;
    DWORD cbPixelFormat = 0;
    DWORD offPixelFormat = 0;
    DWORD bOpenGL = 0;
    SIZE szlMicrometers;
};
static_assert(sizeof(ENHMETAHEADER) == 108, "ENHMETAHEADER is 108 bytes");

struct METAFILEPICT {
    LONG mm = MM_ANISOTROPIC;
    LONG xExt = 0;
    LONG yExt = 0;
    HMETAFILE hMF = 0;
};

// Files. Each reads and validates the whole file; 0 when it is not a metafile of that kind.
HENHMETAFILE GetEnhMetaFileA(const char* path);
HMETAFILE GetMetaFileA(const char* path); // plain WMF only; placeable files are not WMF files
BOOL DeleteEnhMetaFile(HENHMETAFILE h);
BOOL DeleteMetaFile(HMETAFILE h);

// Bytes in and out.
HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data);
UINT GetEnhMetaFileBits(HENHMETAFILE h, UINT size, BYTE* out); // size needed when out is null
HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* data);
UINT GetMetaFileBitsEx(HMETAFILE h, UINT size, void* out);
// Bytes of the header record copied into `out` (at most `size`); the header size when out is null.
UINT GetEnhMetaFileHeader(HENHMETAFILE h, UINT size, ENHMETAHEADER* out);
HENHMETAFILE CopyEnhMetaFileA(HENHMETAFILE h, const char* path);

// Converts Windows metafile bytes into an enhanced metafile. With an anisotropic picture of
// positive extents (0.01 mm) the picture gets that size; otherwise the window extent, taken
// as pixels of the reference DC, sizes it. The window origin and extent map the coordinates.
HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE* data, HDC reference, const METAFILEPICT* pict);

// Recording. The frame is in 0.01 mm (null: the bounds of what is drawn); the description is
// "application\0title\0\0". BitBlt and StretchBlt into the DC record the source pixels as a
// 32-bit DIB. CloseEnhMetaFile writes the file when a path was given.
HDC CreateEnhMetaFileA(HDC reference, const char* path, const RECT* frame, const char* description);
HENHMETAFILE CloseEnhMetaFile(HDC hdc);

// Plays the records into a DC, mapping the picture's frame onto `rc`. Unknown records are
// skipped.
BOOL PlayEnhMetaFile(HDC hdc, HENHMETAFILE h, const RECT* rc);

} // namespace gdi
