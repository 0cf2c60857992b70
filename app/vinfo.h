#pragma once
// The program's version data: the reader of a module's version resource and
// the file version as numbers and as text.

#include "platform/Exceptions.h"

#include <cstdint>
#include <memory>
#include <string>

class TStream;

// A module: the root of its embedded resources.
using HMODULE = std::string;
// The program's own module.
HMODULE HInstance();

// The module has no resource of that identifier and type.
LUMTREK_DECLARE_EXCEPTION(EResNotFound, Exception)

// The fixed part of the version information: each version as two 32-bit
// words, the most significant one holding major (high half) and minor.
struct TVSFixedFileInfo {
    uint32_t FileVersionMS = 0;
    uint32_t FileVersionLS = 0;
    uint32_t ProductVersionMS = 0;
    uint32_t ProductVersionLS = 0;

    uint16_t FileMajor() const { return static_cast<uint16_t>(FileVersionMS >> 16); }
    uint16_t FileMinor() const { return static_cast<uint16_t>(FileVersionMS & 0xFFFF); }
    uint16_t FileRelease() const { return static_cast<uint16_t>(FileVersionLS >> 16); }
    uint16_t FileBuild() const { return static_cast<uint16_t>(FileVersionLS & 0xFFFF); }
};

// The parser of a version resource: "FILEVERSION=a.b.c.d" and
// "PRODUCTVERSION=a.b.c.d" lines; it reads its stream when first asked.
class TVersionResource {
public:
    void SetStream(TStream* stream) { FStream = stream; }
    const TVSFixedFileInfo& FixedInfo();

private:
    TStream* FStream = nullptr;
    bool FRead = false;
    TVSFixedFileInfo FFixed;
};

class TVersionInfo {
public:
    TVersionInfo();
    ~TVersionInfo();
    // Reads the version resource 1 of the module; EResNotFound without one.
    void Load(const HMODULE& module);
    const TVSFixedFileInfo& FixedInfo();

private:
    std::unique_ptr<TVersionResource> FVersResource;
};

// The program's own file version; the module argument is not used.
void GetFileVersionNumbers(const HMODULE& module, std::string& major, std::string& minor, std::string& release,
                           std::string& build);
// "major.minor.release.build" of the program's own file version.
std::string GetVersionString(const HMODULE& module);
