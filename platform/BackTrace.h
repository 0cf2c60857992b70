#pragma once
// Code addresses for the exception reports: the place an exception was
// raised and the frames that called it, one line each.

#include <string>
#include <vector>

// Where an exception came from: its raise address and the frames above it,
// innermost first.
struct TExceptionTrace {
    void* Address = nullptr;
    std::vector<void*> Frames;
};

// Return addresses of the current call stack, innermost first, without the
// helper's own frame and the skip frames below it.
std::vector<void*> CaptureStackFrames(int skip = 0);

// The trace as seen from the current stack. While an exception is still
// propagating (a terminate handler, before any unwinding) the stack holds the
// raise: Address is the frame that called the run-time's throw, Frames the
// ones above it. Otherwise Address is the caller of the one asking (skip
// frames further out) and Frames the rest of the stack.
TExceptionTrace TraceCurrentStack(int skip = 0);

// Two blanks, "$" and the address as 16 upper-case hexadecimal digits.
std::string BackTraceLine(const void* address);
