// The memory set-up of a conversion. A conversion touches each of its few large pixel buffers
// (a 12-megapixel picture is 36 MB at 24 bits) about once, so mapping them in 4 KB pages, one page
// fault each, costs more than the decoding that fills them. preparePictureHeap makes every
// allocation come from the process heap, asks the kernel to back the heap's first `reserve` bytes
// with huge (2 MB) pages, and keeps freed memory in the heap for the next buffer.
//
// Call it once, on the main thread, before anything large is allocated; it changes the allocator
// for the whole process (for a one-shot conversion, not for a long-running program). Failures
// (no memory for the reservation, no huge pages) leave the process working as before; nothing is
// reported. Does nothing in sanitizer builds, whose allocator is their own.
#pragma once

#include <cstddef>

namespace ketra {

inline constexpr std::size_t kPictureHeapReserve = std::size_t(256) << 20;

void preparePictureHeap(std::size_t reserve = kPictureHeapReserve);

} // namespace ketra
