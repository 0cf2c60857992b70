#pragma once
// Binding of the Opticon scanner library "csp2ex.dll", loaded at run time.
// The library is loaded at the start of each scanner command and released at
// its end; between commands every entry of Csp2Api is nullptr. GUI thread
// only: the library's calls block until they return.

#include "platform/DynLib.h"

#include <cstdint>
#include <string>

// Entry points that the program calls, with the arguments it passes. Results
// are library result codes (0 = no error, negative = error) unless noted.
using TCsp2InitEx = int32_t (*)(int32_t comPort);
using TCsp2Interrogate = int32_t (*)();
using TCsp2Restore = int32_t (*)();
// Buffer of 9 bytes (zeroed by the caller); the first 8 are the device id.
using TCsp2GetDeviceId = int32_t (*)(uint8_t* buffer, int32_t size);
// Number of packets now held for the open scanner.
using TCsp2ReadData = int32_t (*)();
using TCsp2GetPacket = int32_t (*)(uint8_t* buffer, int32_t index, int32_t size);
// Writes the code type's name as a zero-terminated text.
using TCsp2GetCodeType = int32_t (*)(int32_t codeId, char* buffer, int32_t size);
using TCsp2ClearData = int32_t (*)();
// Seconds, minutes, hours, day, month, year - 2000.
using TCsp2SetTime = int32_t (*)(const uint8_t* clock);
// The entry points only resolved, never called.
using TCsp2Proc = void (*)();

// The 37 entry points in record order: X(number, name, type).
#define CSP2_ENTRY_POINTS(X)                                                         \
    X(1, csp2Init, TCsp2Proc)                                                        \
    X(2, csp2InitEx, TCsp2InitEx)                                                    \
    X(3, csp2Restore, TCsp2Restore)                                                  \
    X(4, csp2WakeUp, TCsp2Proc)                                                      \
    X(5, csp2DataAvailable, TCsp2Proc)                                               \
    X(6, csp2ReadData, TCsp2ReadData)                                                \
    X(7, csp2ClearData, TCsp2ClearData)                                              \
    X(8, csp2PowerDown, TCsp2Proc)                                                   \
    X(9, csp2GetTime, TCsp2Proc)                                                     \
    X(10, csp2SetTime, TCsp2SetTime)                                                 \
    X(11, csp2SetDefaults, TCsp2Proc)                                                \
    X(12, csp2GetPacket, TCsp2GetPacket)                                             \
    X(13, csp2GetDeviceId, TCsp2GetDeviceId)                                         \
    X(14, csp2GetProtocol, TCsp2Proc)                                                \
    X(15, csp2GetSystemStatus, TCsp2Proc)                                            \
    X(16, csp2GetSwVersion, TCsp2Proc)                                               \
    X(17, csp2GetASCIIMode, TCsp2Proc)                                               \
    X(18, csp2GetRTCMode, TCsp2Proc)                                                 \
    X(19, csp2SetRetryCount, TCsp2Proc)                                              \
    X(20, csp2GetRetryCount, TCsp2Proc)                                              \
    X(21, csp2GetDllVersion, TCsp2Proc)                                              \
    X(22, csp2TimeStamp2Str, TCsp2Proc)                                              \
    X(23, csp2TimeStamp2StrEx, TCsp2Proc)                                            \
    X(24, csp2GetCodeType, TCsp2GetCodeType)                                         \
    X(25, csp2ReadRawData, TCsp2Proc)                                                \
    X(26, csp2SetParam, TCsp2Proc)                                                   \
    X(27, csp2GetParam, TCsp2Proc)                                                   \
    X(28, csp2Interrogate, TCsp2Interrogate)                                         \
    X(29, csp2GetCTS, TCsp2Proc)                                                     \
    X(30, csp2SetDTR, TCsp2Proc)                                                     \
    X(31, csp2SetDebugMode, TCsp2Proc)                                               \
    X(32, csp2StartPolling, TCsp2Proc)                                               \
    X(33, csp2StopPolling, TCsp2Proc)                                                \
    X(34, csp2EnablePolling, TCsp2Proc)                                              \
    X(35, csp2DisablePolling, TCsp2Proc)                                             \
    X(36, csp2GetCommInfo, TCsp2Proc)                                                \
    X(37, csp2SetMultiParam, TCsp2Proc)

// Each entry is resolved under its own name as the library exports it;
// nullptr while unresolved. Csp2Handle is nullptr while no library is loaded.
struct TCsp2Api {
#define CSP2_DECLARE_ENTRY(no, name, type) type name = nullptr;
    CSP2_ENTRY_POINTS(CSP2_DECLARE_ENTRY)
#undef CSP2_DECLARE_ENTRY
    TLibHandle Csp2Handle = nullptr;
};

constexpr int Csp2EntryCount = 37;

extern TCsp2Api Csp2Api;

// Loads "csp2ex.dll" (releasing a library loaded before) and resolves all 37
// entries. True only when the library and every entry were found. When some
// name is missing the result is False, but the library stays loaded with the
// entries that were found; the next load or unload releases it. Never raises.
bool LoadCsp2Library();
// Releases the library, if one is loaded, and clears the handle and every entry.
void UnloadCsp2Library();

// German text of a library result code.
std::string Csp2ErrorText(int32_t code);
