/*
 * Loads a library through dlopen by trying candidate names in order. A name with a folder is tried
 * only there; a bare name is tried in the program folder, then through the system search.
 * GetProcAddress and FreeLibrary wrap dlsym and dlclose.
 */
#include "platform/DynLib.h"

#include "platform/Paths.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <vector>

namespace {

bool endsWithDll(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string ext = name.substr(name.size() - 4);
    // Only the last four characters are lowercased, so "Foo.DLL" matches too.
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return ext == ".dll";
}

bool isFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The name as given, then "lib<stem>.so" for a ".dll" name, each in the
// folder part of the name (if any).
std::vector<std::string> candidates(const std::string& name)
{
    std::vector<std::string> names{name};
    const std::string file = ExtractFileName(name);
    // Example: "lib/csp2ex.dll" adds "lib/libcsp2ex.so".
    if (endsWithDll(file))
        names.push_back(ExtractFilePath(name) + "lib" + file.substr(0, file.size() - 4) + ".so");
    return names;
}

TLibHandle open(const std::string& path)
{
    // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than at a later
    // call.
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

} // namespace

TLibHandle LoadLibrary(const std::string& name)
{
    if (name.empty())
        return nullptr;
    const std::vector<std::string> names = candidates(name);
    const bool hasFolder = name.find_first_of("\\/") != std::string::npos;

    if (hasFolder) {
        for (const std::string& n : names) {
            const std::string path = ResolvePath(n);
            if (isFile(path))
                if (TLibHandle h = open(path))
                    return h;
        }
        return nullptr;
    }
    for (const std::string& n : names) {
        const std::string path = ResolvePath(ProgramFolder() + n);
        if (isFile(path))
            if (TLibHandle h = open(path))
                return h;
    }
    // Names without a slash make dlopen use the system's library search.
    for (const std::string& n : names)
        if (TLibHandle h = open(n))
            return h;
    return nullptr;
}

void* GetProcAddress(TLibHandle lib, const std::string& name)
{
    if (!lib)
        return nullptr;
    return ::dlsym(lib, name.c_str());
}

bool FreeLibrary(TLibHandle lib)
{
    // dlclose returns 0 on success; a null handle is refused without calling it.
    return lib && ::dlclose(lib) == 0;
}
