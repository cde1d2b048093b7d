// A picture file's sides, read from its header by the library itself, for the formats whose
// FreeImage decoder cannot tell its size without making the picture first: GIF (no header-only
// load; counts its logical screen and every frame), JPEG (FreeImage's header-only load of a
// progressive file makes its whole coefficient buffer), BMP (its header-only load is cheap, but
// its run-length decoders make the picture before they find the codes cut short), JNG and MNG
// (the JPEG inside a JNG is such a JPEG; every picture inside an MNG counts), and SGI, DDS,
// WBMP, IFF, XBM, JPEG 2000 (J2K, JP2) and Koala (no header-only load). The reads touch
// headers and, for GIF, run-length BMP and XBM, walk the file's blocks, codes or values
// (gdi::RunLengthCodesComplete) without decoding a pixel.
//
// Use: FreeImageApi's Load asks readPictureHeader before FreeImage opens the file and refuses a
// picture whose sides exceed the pixel budget (gdi/pixel_budget.h):
//   PictureSides sides;
//   switch (readPictureHeader(FIF_GIF, path, sides)) { case HeaderRead::Sides: ... }
//
// Failure contract: NotRead for formats not read here, and for headers these reads do not make
// out (FreeImage's decoders fail on those too; the library refuses them without asking FreeImage,
// whose header-only load may cost what the read saves); Cut for a run-length BMP whose codes end inside its picture
// before the end-of-bitmap code, which FreeImage's decoders refuse too, but only after making
// the picture; Short for an XBM or IFF whose values or body end before its picture does, on which FreeImage's
// readers would read on past the end (for ever, on some files). Thread contract: no shared state; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace veldora {

struct PictureSides {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

enum class HeaderRead { Sides, Cut, Short, NotRead };

// True for the formats read here.
bool readsOwnHeader(int fif);
HeaderRead readPictureHeader(int fif, const std::string &path, PictureSides &sides);

} // namespace veldora
