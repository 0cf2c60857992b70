#pragma once
// Loading a shared library at run time, by the names the Windows program
// used. A bare name is looked for in the program folder first (letter case
// not mattering there), then through the system's usual library search. A
// name ending in ".dll" is also tried under this platform's own convention,
// so "csp2ex.dll" finds libcsp2ex.so.

#include <string>

// Handle of a loaded library; nullptr for none. Each successful
// LoadLibrary call must be matched by one FreeLibrary.
using TLibHandle = void*;

// nullptr when no candidate could be loaded.
TLibHandle LoadLibrary(const std::string& name);
// Address of an exported name, nullptr when the library lacks it.
void* GetProcAddress(TLibHandle lib, const std::string& name);
// Releases one load; False for nullptr or when the system refuses.
bool FreeLibrary(TLibHandle lib);
