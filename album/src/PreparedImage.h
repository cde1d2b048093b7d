// An image that a worker of AheadOfTime loaded and scaled for the album's window with the image
// library's worker calls (VeldoraWorker.h).
//
// Use: a job makes `auto image = std::make_shared<PreparedImage>()`, fills image->handle with
// veldora::worker's calls and returns it; the window takes it and swaps the handle into its own
// (the handle then belongs to the window, which releases it with its own library object).
//
// Thread contract: the window calls veldora::worker::start() before it wants the first job, so
// the library is started before any worker uses it. A PreparedImage releases a handle it still
// holds when it goes, on whichever thread that is.
#pragma once

#include "VeldoraWorker.h"

namespace lumeret {

struct PreparedImage {
    ImageHandle handle = 0;
    PreparedImage() = default;
    PreparedImage(const PreparedImage&) = delete;
    PreparedImage& operator=(const PreparedImage&) = delete;
    ~PreparedImage() { veldora::worker::release(handle); }
};

}  // namespace lumeret
