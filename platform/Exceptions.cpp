#include "platform/Exceptions.h"

#include <algorithm>
#include <cstring>

// Not inlined: its own frame is the one the trace leaves out, and the frame
// above it belongs to whoever creates the exception.
[[gnu::noinline]] Exception::Exception(std::string message) : FMessage(std::move(message))
{
    // The derived constructors are inlined, so the return address lies in
    // the function that creates the exception. The frames above it are found
    // by that address, since a sanitizer run adds frames of its own below.
    void* creator = __builtin_extract_return_addr(__builtin_return_address(0));
    FTrace.Address = creator;
    const std::vector<void*> frames = CaptureStackFrames();
    const auto at = std::find(frames.begin(), frames.end(), creator);
    if (at != frames.end())
        FTrace.Frames.assign(at + 1, frames.end());
    else if (frames.size() > 2)
        FTrace.Frames.assign(frames.begin() + 2, frames.end());
}

std::string SysErrorMessage(int errorCode)
{
    return std::strerror(errorCode);
}
