#pragma once
// Read-only registry access by the names the Windows program used, backed by
// a registry export file: the text that the Windows registry editor writes
// ("REGEDIT4" in Windows-1252, or "Windows Registry Editor Version 5.00" in
// UTF-16 LE with its byte-order mark, or in UTF-8). Key and value names are
// compared without regard to letter case; subkeys are listed in the order in
// which the file first names them. A missing or unreadable file holds no keys.
//
// The file is the one named by the environment variable LUMTREK_REGISTRY_FILE
// when it is set and not empty, else "registry.reg" in the program folder
// (letter case not mattering). A TRegistry reads it when it opens its first key.

#include "platform/Exceptions.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

LUMTREK_DECLARE_EXCEPTION(ERegistryException, Exception)

using HKEY = uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

// The export file in use now (see above).
std::string RegistryFileName();

struct TRegistryData;
struct TRegistryKey;

class TRegistry {
public:
    TRegistry();
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // HKEY_CURRENT_USER until set, as on Windows. Setting it closes the open key.
    HKEY RootKey() const { return FRootKey; }
    void SetRootKey(HKEY root);

    // Opens an existing key: a path beginning with "\" from the root key,
    // otherwise below the open key. False when it does not exist.
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();
    // Path of the open key from the root key, without a leading "\"; "" when none.
    const std::string& CurrentPath() const { return FCurrentPath; }

    bool HasSubKeys() const;
    // Names of the open key's subkeys as the file spells them.
    std::vector<std::string> GetKeyNames() const;
    bool ValueExists(const std::string& name) const;
    // A string value ("" for "@", the default value); "" when the value does
    // not exist; ERegistryException "Invalid data type for '<name>'" when it
    // is not a string.
    std::string ReadString(const std::string& name) const;

private:
    const TRegistryKey* Find(const std::string& key) const;

    HKEY FRootKey = HKEY_CURRENT_USER;
    std::shared_ptr<const TRegistryData> FData;
    const TRegistryKey* FCurrentKey = nullptr;
    std::string FCurrentPath;
};
