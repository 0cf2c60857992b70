/*
 * Keeps one process-wide exception handler behind a mutex. HandleException copies the handler
 * under the lock and calls it outside it; without a handler it writes the exception's class name
 * and message, or its what() text, to standard error.
 */
#include "platform/gui/Application.h"

#include "platform/Exceptions.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex& handlerMutex()
{
    static std::mutex m;
    return m;
}

TExceptionEvent& handler()
{
    static TExceptionEvent h;
    return h;
}

} // namespace

TExceptionEvent SetApplicationExceptionHandler(TExceptionEvent h)
{
    std::lock_guard lock(handlerMutex());
    TExceptionEvent previous = std::move(handler());
    handler() = std::move(h);
    return previous;
}

void HandleException()
{
    const std::exception_ptr error = std::current_exception();
    TExceptionEvent h;
    {
        std::lock_guard lock(handlerMutex());
        // Copying the handler and releasing the lock before calling it lets the handler call
        // SetApplicationExceptionHandler without deadlocking.
        h = handler();
    }
    if (h) {
        try {
            h(error);
        } catch (...) {
            std::fprintf(stderr, "exception in the exception handler\n");
        }
        return;
    }
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.Message().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exception: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "unknown exception\n");
    }
}
