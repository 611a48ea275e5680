#include "FreedMemory.h"

#include <QPixmapCache>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace FreedMemory {

void giveBack()
{
    // Whatever is drawn next is drawn afresh: the next window builds its pictures anyway.
    QPixmapCache::clear();
#if defined(__GLIBC__)
    // Keeps no pad at the top of the heap, for the same reason.
    malloc_trim(0);
#endif
}

} // namespace FreedMemory
