#include "Memory.h"

#include <malloc.h>

namespace lumeret {

void keepFreedMemory()
{
    // Large blocks from the heap rather than their own mappings, and up to 512 MiB of freed
    // heap kept for reuse (a few 12-megapixel pictures' worth).
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
}

}  // namespace lumeret
