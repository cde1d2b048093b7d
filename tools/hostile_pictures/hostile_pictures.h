// Hostile pictures: small files whose headers ask a decoder for far more than they hold (a GIF
// with a 65535 x 65535 screen, JPEGs that claim 65000 x 65000, run-length BMPs whose few codes
// stand for billions of pixels or run past their picture, a BMP whose rows are missing, and
// IFF, XBM, MNG, JNG, JPEG 2000 and PICT files whose sides or data lie alike). The
// picture programs' tests, their memory benchmark and the fuzz corpora are made from them.
//
// Use:
//   std::vector<hostile::HostileFile> files = hostile::writeHostilePictures(folder);
//   for (const auto& f : files) check_refused(folder + "/" + f.name);
//   hostile::writeSpecialEntries(folder);   // a FIFO, a folder and links named like pictures
// The command-line tool `make_hostile_pictures FOLDER [--special]` does the same.
//
// Failures: writeHostilePictures gives an empty list when the folder cannot be made or a file
// cannot be written; writeSpecialEntries gives false when an entry cannot be made. Every file
// is the same, byte for byte, on every run. One thread.
#pragma once

#include <string>
#include <vector>

namespace hostile {

struct HostileFile {
    std::string name; // file name inside the folder
    std::string what; // what the file claims and what it holds, one line
};

// The hostile picture files, written into folder (made when missing).
std::vector<HostileFile> writeHostilePictures(const std::string& folder);

// Entries that are not regular files but carry picture names: "fifo.jpg" (a FIFO),
// "folder.jpg" (a folder), "dangling.jpg" (a link to nothing), "loop.jpg" (a link to itself)
// and "empty.jpg" (zero bytes). Their names.
std::vector<std::string> specialEntryNames();
bool writeSpecialEntries(const std::string& folder);

// The bytes of a real 16 x 16 baseline JPEG whose frame header claims width x height (each at
// most 65535), as "baseline.jpg" claims 65000 x 65000: a picture over a limit without the
// memory of one. Empty when the JPEG cannot be made.
std::string jpegClaiming(unsigned width, unsigned height);

} // namespace hostile
