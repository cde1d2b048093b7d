// The image library's calls for worker threads: a picture loaded through FreeImage alone, its
// sides, its scaling and its release, for a program that prepares pictures on threads of its own
// while its window thread goes on (the album's AheadOfTime jobs).
//
// Use:
//   veldora::worker::start();                                 // main thread, before any job
//   ...on a worker:
//   ImageHandle image = veldora::worker::load(path, 2, 1);    // JPEG, FreeImage's fast decoding
//   if (image == 0 || !veldora::worker::scale(image, 79, 63, 1))
//       veldora::worker::release(image);                      // the window does it all itself
//   else
//       handOver(image);                                      // the window's from now on
//
// load is the first way cVeldora::IO_LoadImage tries, and only that: FreeImage's own load of the
// file, by `format` (FreeImage's format number, or -1: detected from the file's content, then
// from its name) and FreeImage's load `flags`, after the path has passed the regular-file test
// and the picture's header the pixel budget (gdi/pixel_budget.h). IO_LoadImage's further ways
// (the metafile reader, the picture loader) work on the GDI layer, which is the window thread's:
// a file that only they read gives 0 here, and the window then loads it itself. scale, width,
// height and release are cVeldora's Effect_Resize, Info_Width, Info_Height and IO_DestroyImage,
// with the same arguments and results, so a picture prepared here is byte for byte the one the
// window makes with its own library object.
//
// Failures: load gives 0 and scale false (an image it could not scale stays as it was or is
// replaced by its 32-bit copy, as with Effect_Resize). The reason is the calling thread's
// last-error text, which cVeldora::Error_GetLast gives on that thread; every thread has its own,
// so a worker's failure never changes the window's. (A load of a given format passes over a path
// that is no regular file without a text; detection, format -1, always says why.) Nothing throws
// but std::bad_alloc, when the memory for a header read or a text runs out.
//
// Thread contract: start() runs on the thread that makes the program's cVeldora objects, before
// the first call on any other thread; it starts FreeImage for the rest of the process (later
// calls do nothing), so the window making and dropping its own library objects never stops it
// under a worker. After that every call here may run on any thread, at the same time as the
// others and as cVeldora's methods on the window thread, as long as one image handle is used by
// one thread at a time: a handle handed from a worker to the window is the window's from then on,
// and its cVeldora object may release it. The calls touch no window and no GDI object.
#pragma once

#include "cVeldora.h"

#include <cstdint>
#include <string>

namespace veldora::worker {

// Starts FreeImage for the worker calls, once for the process.
void start();

// A new image of the picture file (the caller's, released with release()), or 0.
ImageHandle load(const std::string &path, int32_t format, int32_t flags);

// cVeldora::Effect_Resize: the image stretched to width x height (resizeOption 1 bilinear,
// 2 B-spline, otherwise Lanczos), made 32-bit; the handle in `image` may be replaced.
bool scale(ImageHandle &image, int32_t width, int32_t height, int32_t resizeOption);

// The image's sides in pixels (0 for no image).
int32_t width(ImageHandle image);
int32_t height(ImageHandle image);

// Unloads the image (when not 0) and sets the variable to 0.
void release(ImageHandle &image);

} // namespace veldora::worker
