#include "PictureHeap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define KETRA_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KETRA_SANITIZED_ALLOCATOR 1
#endif
#endif

namespace ketra {

void preparePictureHeap(std::size_t reserve)
{
#if defined(KETRA_SANITIZED_ALLOCATOR)
    (void)reserve;
#else
    constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
    // No separate mappings for large blocks (glibc maps anything from 32 MB up on its own
    // otherwise), and no giving back of the heap's top while the conversion runs.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    // Grow the heap by the reservation, untouched, mark its whole huge pages, and hand it back to
    // the allocator: the picture buffers are then carved out of it.
    void *block = std::malloc(reserve);
    if (!block)
        return;
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + reserve) & ~(kHugePage - 1);
    if (end > start)
        madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
    std::free(block);
#endif
}

} // namespace ketra
