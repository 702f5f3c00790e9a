#include "base/Memory.h"

// First: a C library header defines __GLIBC__, which the lines below test.
#include <sys/resource.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quillmere::base {

void releaseFreeMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

void keepThreadHeapsTrimmed()
{
#if defined(__GLIBC__)
    constexpr int kTrimThreshold = 128 * 1024; // glibc's own starting value, kept fixed
    ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

void turnOffCoreDumps()
{
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none); // lowering a limit cannot fail
}

} // namespace quillmere::base
