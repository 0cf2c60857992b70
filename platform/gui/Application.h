#pragma once
// The application object's exception event. Qt cannot carry an exception
// through its own code, so every place where this layer calls the program's
// handlers from Qt (events, signals, painting, timers, deferred calls) catches
// what they throw and hands it to the handler set here. The program installs
// its reporter; without one the message goes to standard error.

#include <exception>
#include <functional>

class Exception;

// Receives the exception caught.
using TExceptionEvent = std::function<void(const std::exception_ptr& error)>;

TExceptionEvent SetApplicationExceptionHandler(TExceptionEvent handler);
// Hands the exception being handled (inside a catch block) to the handler.
void HandleException();

// Runs f; an exception is handed to HandleException.
template <class F> void GuardedCall(F&& f) noexcept
{
    try {
        f();
    } catch (...) {
        HandleException();
    }
}
