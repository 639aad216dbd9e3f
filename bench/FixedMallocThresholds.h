// glibc moves its mmap and trim thresholds after large blocks are freed, so
// passes of a benchmark would differ by page faults on the image-sized
// buffers. Benchmarks fix them before they run.
#pragma once

#include <malloc.h>

namespace ovbench {

inline void fixMallocThresholds() {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

} // namespace ovbench
