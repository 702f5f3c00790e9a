#include "base/Memory.h"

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

} // namespace quillmere::base
