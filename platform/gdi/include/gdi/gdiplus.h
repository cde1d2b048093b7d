// The GDI+ stand-in: the six flat calls a program needs to shrink or enlarge a GDI bitmap to an
// exact size and get a GDI bitmap back, with GDI+'s status numbers.
//
// How to use it:
//
//     ULONG_PTR token = 0;
//     GdiplusStartupInput input;                          // version 1
//     if (GdiplusStartup(&token, &input, nullptr) != Ok) ...
//     GpBitmap* source = nullptr;
//     GpImage* thumb = nullptr;
//     HBITMAP result = 0;
//     GpStatus s = GdipCreateBitmapFromHBITMAP(bitmap, 0, &source);
//     if (s == Ok) s = GdipGetImageThumbnail(source, 90, 75, &thumb, nullptr, nullptr);
//     if (s == Ok) s = GdipCreateHBITMAPFromBitmap(static_cast<GpBitmap*>(thumb), &result, 0);
//     GdipDisposeImage(thumb); GdipDisposeImage(source); GdiplusShutdown(token);
//
// Images are copies: a GpBitmap made from an HBITMAP does not follow later changes to it, and
// an HBITMAP made from an image is a new 32-bit top-down bitmap the caller deletes. Images are
// opaque (32 bits, no alpha), so the background colour of GdipCreateHBITMAPFromBitmap never
// shows. A thumbnail is exactly the size asked, whatever the proportions: each axis is shrunk
// by area averaging (every output pixel is the exactly weighted mean of the source area it
// covers) and enlarged bilinearly.
//
// Failures: every call reports a status and leaves its out-value null/0 on failure. A null,
// unknown or already disposed image, a null out-pointer or a zero size is InvalidParameter;
// a result beyond the GDI layer's size caps (gdi::GetSizeLimits) or an allocation failure is
// OutOfMemory; image calls while no startup token is live are GdiplusNotInitialized.
// Image pointers are handles that are never reused: they are not dereferenceable, and a stale
// one is refused, never followed. Startup tokens are counted: the library is started while at
// least one token from GdiplusStartup has not been shut down.
//
// Thread contract: the user-interface thread, as the GDI layer these calls read and make
// bitmaps with (the image table and the tokens have a lock of their own).
#pragma once

#include "gdi/types.h"

#include <cstddef>
#include <cstdint>

namespace gdi {

using ULONG_PTR = std::uintptr_t;
using ARGB = std::uint32_t;

// GDI+'s status values, numbered as GDI+ numbers them.
enum GpStatus : int {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
    ProfileNotFound = 21,
};

struct GdiplusStartupInput {
    UINT GdiplusVersion = 1;             // only 1 is known; others give UnsupportedGdiplusVersion
    void* DebugEventCallback = nullptr;  // never called
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};

// Filled (when the output pointer is given) with hooks that do nothing and succeed: there is
// no background thread to replace.
struct GdiplusStartupOutput {
    GpStatus (*NotificationHook)(ULONG_PTR* token) = nullptr;
    void (*NotificationUnhook)(ULONG_PTR token) = nullptr;
};

// Opaque image handles; a GpBitmap is a GpImage. Never constructed or dereferenced by callers.
class GpImage {
public:
    GpImage() = delete;
};
class GpBitmap : public GpImage {
public:
    GpBitmap() = delete;
};

// A new non-zero token in *token. Null token or input: InvalidParameter. With
// SuppressBackgroundThread set, `output` (a GdiplusStartupOutput*) is required.
GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void* output);
// Ends one token; an unknown or already ended token is ignored.
void GdiplusShutdown(ULONG_PTR token);

// A 32-bit copy of the bitmap's pixels (any depth; `hpal` is not used). An invalid HBITMAP
// is InvalidParameter.
GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP hbm, HPALETTE hpal, GpBitmap** bitmap);
// A new image of exactly width x height made from `image`. `callback` and `data` (an abort
// callback in GDI+) are not used.
GpStatus GdipGetImageThumbnail(GpImage* image, UINT width, UINT height, GpImage** thumb, void* callback,
                               void* data);
// A new 32-bit top-down GDI bitmap of the image's pixels, owned by the caller.
GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* hbm, ARGB background);
// Frees an image; allowed before or after shutdown. Null or not live: InvalidParameter.
GpStatus GdipDisposeImage(GpImage* image);

// Number of live images, for leak checks in tests.
std::size_t GdipLiveImageCount();

} // namespace gdi
