// An image that a worker of AheadOfTime loaded and scaled for the window, and the image library
// object the workers share.
//
// Use: a job makes `auto image = std::make_shared<PreparedImage>()`, fills image->handle with
// workerLibrary()'s calls and returns it; the window takes it and swaps the handle into its own
// (the handle then belongs to the window, which releases it with its own library object).
//
// Thread contract: workerLibrary() is first called on the user-interface thread (before the
// first job is wanted), so the library is started before any worker uses it; it stays started
// for the program's life. A PreparedImage releases a handle it still holds when it goes.
#pragma once

#include "cVeldora.h"

namespace lumeret {

inline cVeldora& workerLibrary()
{
    static cVeldora* library = new cVeldora;
    return *library;
}

struct PreparedImage {
    ImageHandle handle = 0;
    PreparedImage() = default;
    PreparedImage(const PreparedImage&) = delete;
    PreparedImage& operator=(const PreparedImage&) = delete;
    ~PreparedImage() { workerLibrary().IO_DestroyImage(handle); }
};

}  // namespace lumeret
