#pragma once
// Hints to the operating system about memory the program manages itself.

#include <cstddef>

// Asks for the whole huge pages (2 MB) inside the block to be backed by huge
// pages where the system can; only a hint, nothing changes where it cannot.
void AdviseHugePages(void* block, size_t size);

// Asks the processor for the cache lines of the size bytes at block, which
// are about to be read; a walk over items that are blocks of their own asks
// a few items ahead. Only a hint: an address outside the program is fine.
inline void PrefetchBlock(const void* block, size_t size)
{
    const char* const bytes = static_cast<const char*>(block);
    for (size_t at = 0; at < size; at += 64)
        __builtin_prefetch(bytes + at);
    if (size > 0)
        __builtin_prefetch(bytes + size - 1);
}
