/*
 * Keeps one process-wide message hook behind a mutex; ShowHookedMessage copies it under the lock
 * and calls the copy, or prints "Error: text" or "Warning: text" to standard error when none is
 * installed.
 */
#include "platform/MessageHook.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex& hookMutex()
{
    static std::mutex m;
    return m;
}

TMessageHook& currentHook()
{
    static TMessageHook h;
    return h;
}

void writeToStderr(TMessageKind kind, const std::string& text)
{
    // A lock of its own, so messages from several threads print as whole lines.
    static std::mutex out;
    std::lock_guard lock(out);
    std::fprintf(stderr, "%s: %s\n", kind == TMessageKind::Error ? "Error" : "Warning", text.c_str());
    std::fflush(stderr);
}

} // namespace

TMessageHook SetMessageHook(TMessageHook hook)
{
    std::lock_guard lock(hookMutex());
    TMessageHook previous = std::move(currentHook());
    currentHook() = std::move(hook);
    return previous;
}

void ShowHookedMessage(TMessageKind kind, const std::string& text)
{
    TMessageHook hook;
    {
        std::lock_guard lock(hookMutex());
        hook = currentHook();
    }
    // Called outside the lock: the hook may block until the box is closed.
    if (hook)
        hook(kind, text);
    else
        writeToStderr(kind, text);
}
