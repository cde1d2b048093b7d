// Memory set-up of a picture program's process. Every picture shown costs a few buffers of the
// picture's full size (the decoded file, its bitmap, the GDI+ copy), freed again at once; left
// to the defaults, each such buffer is fresh memory from the system, and touching fresh pages
// costs more than decoding the picture. keepFreedMemory() makes the allocator serve large blocks
// from its heap and keep freed memory for the next picture instead.
//
// Use: call once at the start of main(), before any window exists. Not thread-safe (call it
// while the process has one thread). Failure: a setting the allocator refuses is left as it was.
#pragma once

namespace lumeret {

void keepFreedMemory();

}  // namespace lumeret
