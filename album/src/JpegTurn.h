// A quarter turn of a JPEG file, bytes in, bytes out, that keeps what the file holds.
//
// Use:
//   JpegTurnResult turned = turnJpeg(fileBytes, QuarterTurn::Clockwise);
//   if (turned.way != JpegTurnResult::Way::Failed) write(turned.bytes);   // else leave the file
//
// The turn is lossless when the picture's size allows it: the DCT coefficients are turned, not
// decoded and encoded again (TurboJPEG's transform, with TJXOPT_PERFECT), so four turns give
// back the same pixels. A JPEG is stored in MCUs (8 x 8 pixels, or 16 wide and/or high with
// subsampled colour) and only its right and bottom edges may hold part of one: a clockwise
// turn is lossless when the height is a whole number of MCUs, an anticlockwise one when the
// width is. The new file keeps the old one's metadata segments (EXIF, ICC profile, comments,
// every other APPn; the transform copies them) and its progressive or sequential coding.
// One value changes in both ways: an EXIF orientation other than upright becomes upright (1),
// since the turned pixels are stored the way the user now sees them and viewers that honour
// the orientation would otherwise turn them once more.
//
// Any other size is decoded, turned and encoded once: at the quality the file's quantisation
// tables stand for (estimateJpegQuality, never lower), with the turned form of its own chroma
// subsampling (4:2:2 turns into 4:4:0 and back, as the lossless turn does; 4:1:1, which has no
// turned form here, into 4:4:0, which is finer), grey as grey, colour as YCbCr, CMYK as CMYK
// (stored as YCCK), and progressive when it was; the old file's APPn and COM segments are
// copied into the new one, its JFIF segment in place of the encoder's and the encoder's Adobe
// segment in place of an old one.
//
// Failures (way Failed, bytes empty, error says why): bytes that are not a JPEG picture this
// reader follows (JpegHeader.h) or TurboJPEG cannot read; a picture above the shared pixel
// budget (gdi/pixel_budget.h, checked from the header before anything is decoded); damaged
// data (a warning of the decoder, such as data that ends early), so that a damaged file is
// never written over with what could be read of it; junk bytes between segments alone are
// not damage. No exceptions but std::bad_alloc.
//
// Thread contract: a pure function of its arguments; call it from any thread.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace lumeret {

enum class QuarterTurn { Clockwise, Anticlockwise };

struct JpegTurnResult {
    enum class Way { Failed, Lossless, Reencoded };
    Way way = Way::Failed;
    std::vector<unsigned char> bytes;  // the turned file
    std::string error;                 // why it failed
};

JpegTurnResult turnJpeg(std::span<const unsigned char> file, QuarterTurn turn);

}  // namespace lumeret
