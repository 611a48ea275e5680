#include "FreedMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace FreedMemory {

void giveBack()
{
#if defined(__GLIBC__)
    // Keeps no pad at the top of the heap: the next window allocates afresh anyway.
    malloc_trim(0);
#endif
}

} // namespace FreedMemory
