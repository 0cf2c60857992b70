#pragma once
// Hints to the operating system about memory the program manages itself.

#include <cstddef>

// Asks for the whole huge pages (2 MB) inside the block to be backed by huge
// pages where the system can; only a hint, nothing changes where it cannot.
void AdviseHugePages(void* block, size_t size);
