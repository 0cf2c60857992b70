/*
 * Rounds the start up and the end down to 2 MB boundaries and advises only that range, skipping
 * blocks holding no whole huge page.
 */
#include "platform/Memory.h"

#include <cstdint>
#include <sys/mman.h>

void AdviseHugePages(void* block, size_t size)
{
    constexpr uintptr_t huge = 2 << 20;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + huge - 1) & ~(huge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + size) & ~(huge - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}
