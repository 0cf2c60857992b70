#include "platform/Exceptions.h"

#include <cstring>

// Not inlined: its own frame is the one the trace leaves out, and the frame
// above it belongs to whoever creates the exception.
[[gnu::noinline]] Exception::Exception(std::string message) : FMessage(std::move(message))
{
    std::vector<void*> frames = CaptureStackFrames(1);
    if (frames.empty())
        return;
    FTrace.Address = frames.front();
    FTrace.Frames.assign(frames.begin() + 1, frames.end());
}

std::string SysErrorMessage(int errorCode)
{
    return std::strerror(errorCode);
}
