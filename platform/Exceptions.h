#pragma once
// The plain exception class of the platform and the few derived kinds the
// program names. Every class carries a readable class name for reports
// ("Exception class: ...") and the back trace of the place it was created,
// which is where it is raised: by the time a handler reports it, the stack
// that raised it has been unwound.

#include "platform/BackTrace.h"

#include <exception>
#include <string>

// The constructors of the derived classes are always inlined, so that the
// frame that calls the base constructor is the one that creates the exception.
#define LUMTREK_EXCEPTION_CONSTRUCTOR [[gnu::always_inline]] inline

class Exception : public std::exception {
public:
    // Records the trace of its caller (see Trace). Copies keep the trace.
    explicit Exception(std::string message);
    const std::string& Message() const noexcept { return FMessage; }
    void SetMessage(std::string message) { FMessage = std::move(message); }
    virtual const char* ClassName() const noexcept { return "Exception"; }
    const char* what() const noexcept override { return FMessage.c_str(); }
    // Where the exception was created: Address lies in the function that
    // created it, Frames are the callers above that one, innermost first.
    const TExceptionTrace& Trace() const noexcept { return FTrace; }

private:
    std::string FMessage;
    TExceptionTrace FTrace;
};

#define LUMTREK_DECLARE_EXCEPTION(Name, Base)                                        \
    class Name : public Base {                                                       \
    public:                                                                          \
        LUMTREK_EXCEPTION_CONSTRUCTOR explicit Name(std::string message)             \
            : Base(std::move(message)) {}                                            \
        const char* ClassName() const noexcept override { return #Name; }           \
    };

// Silent abort: callers that catch it show nothing.
class EAbort : public Exception {
public:
    LUMTREK_EXCEPTION_CONSTRUCTOR EAbort() : Exception("Operation aborted") {}
    LUMTREK_EXCEPTION_CONSTRUCTOR explicit EAbort(std::string message) : Exception(std::move(message)) {}
    const char* ClassName() const noexcept override { return "EAbort"; }
};

// Stream and file errors. ErrorCode is the system's error number behind the
// failure when one is known, else 0.
class EStreamError : public Exception {
public:
    LUMTREK_EXCEPTION_CONSTRUCTOR explicit EStreamError(std::string message, int errorCode = 0)
        : Exception(std::move(message)), ErrorCode(errorCode) {}
    const char* ClassName() const noexcept override { return "EStreamError"; }
    int ErrorCode;
};

#define LUMTREK_DECLARE_STREAM_EXCEPTION(Name, Base)                                 \
    class Name : public Base {                                                       \
    public:                                                                          \
        LUMTREK_EXCEPTION_CONSTRUCTOR explicit Name(std::string message, int errorCode = 0) \
            : Base(std::move(message), errorCode) {}                                 \
        const char* ClassName() const noexcept override { return #Name; }           \
    };

LUMTREK_DECLARE_STREAM_EXCEPTION(EFilerError, EStreamError)
LUMTREK_DECLARE_STREAM_EXCEPTION(EFOpenError, EFilerError)
LUMTREK_DECLARE_STREAM_EXCEPTION(EFCreateError, EFilerError)

class EReadError : public EFilerError {
public:
    LUMTREK_EXCEPTION_CONSTRUCTOR EReadError() : EFilerError("Stream read error") {}
    LUMTREK_EXCEPTION_CONSTRUCTOR explicit EReadError(std::string message, int errorCode = 0)
        : EFilerError(std::move(message), errorCode) {}
    const char* ClassName() const noexcept override { return "EReadError"; }
};

class EWriteError : public EFilerError {
public:
    LUMTREK_EXCEPTION_CONSTRUCTOR EWriteError() : EFilerError("Stream write error") {}
    LUMTREK_EXCEPTION_CONSTRUCTOR explicit EWriteError(std::string message, int errorCode = 0)
        : EFilerError(std::move(message), errorCode) {}
    const char* ClassName() const noexcept override { return "EWriteError"; }
};

// Input/output error of text files and file functions, with the system's error code.
class EInOutError : public Exception {
public:
    LUMTREK_EXCEPTION_CONSTRUCTOR EInOutError(std::string message, int errorCode)
        : Exception(std::move(message)), ErrorCode(errorCode) {}
    const char* ClassName() const noexcept override { return "EInOutError"; }
    int ErrorCode;
};

class EListError : public Exception {
public:
    LUMTREK_EXCEPTION_CONSTRUCTOR explicit EListError(std::string message) : Exception(std::move(message)) {}
    const char* ClassName() const noexcept override { return "EListError"; }
    // Inlined as well: the trace names the caller.
    LUMTREK_EXCEPTION_CONSTRUCTOR static EListError IndexOutOfBounds(long long index)
    {
        return EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
};

LUMTREK_DECLARE_EXCEPTION(EConvertError, Exception)
LUMTREK_DECLARE_EXCEPTION(EOSError, Exception)

// Text of a system error number, as the platform shows it after a failed file call.
std::string SysErrorMessage(int errorCode);
