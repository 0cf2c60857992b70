/*
 * Collects return addresses with backtrace and, for exception reports, picks out the place a throw
 * came from by asking dladdr which frames belong to the run-time's throw and rethrow routines.
 * TraceCurrentStack builds on CaptureStackFrames, and BackTraceLine formats one address.
 */
#include "platform/BackTrace.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>

namespace {

constexpr int MaxFrames = 128;

// True for the frames of the run-time's raise machinery.
bool isThrowMachinery(void* address)
{
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_sname)
        return false;
    const char* name = info.dli_sname;
    return std::strstr(name, "__cxa_throw") || std::strstr(name, "__cxa_rethrow") ||
           std::strstr(name, "rethrow_exception");
}

} // namespace

std::vector<void*> CaptureStackFrames(int skip)
{
    void* buffer[MaxFrames];
    const int n = ::backtrace(buffer, MaxFrames);
    // buffer[0] is this function.
    const int first = 1 + (skip > 0 ? skip : 0);
    std::vector<void*> frames;
    for (int i = first; i < n; ++i)
        frames.push_back(buffer[i]);
    return frames;
}

TExceptionTrace TraceCurrentStack(int skip)
{
    // One more: this function's own frame.
    std::vector<void*> frames = CaptureStackFrames(skip + 1);
    TExceptionTrace trace;
    size_t raise = 0;
    // The outermost throw-machinery frame wins, and the raise address is the frame just above it;
    // with none found, raise stays 0 and the trace starts at the caller.
    for (size_t i = 0; i < frames.size(); ++i)
        if (isThrowMachinery(frames[i]))
            raise = i + 1;
    // If that frame was the last one captured, the trace falls back to the caller.
    if (raise >= frames.size())
        raise = 0;
    if (raise < frames.size()) {
        trace.Address = frames[raise];
        trace.Frames.assign(frames.begin() + static_cast<long>(raise) + 1, frames.end());
    }
    return trace;
}

std::string BackTraceLine(const void* address)
{
    char text[32];
    std::snprintf(text, sizeof text, "  $%016" PRIX64, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)));
    return text;
}
