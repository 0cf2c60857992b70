#pragma once
// The plain exception class of the platform and the few derived kinds the
// program names. Every class carries a readable class name for reports
// ("Exception class: ...").

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    void SetMessage(std::string message) { FMessage = std::move(message); }
    virtual const char* ClassName() const noexcept { return "Exception"; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

#define LUMTREK_DECLARE_EXCEPTION(Name, Base)                                        \
    class Name : public Base {                                                       \
    public:                                                                          \
        using Base::Base;                                                            \
        const char* ClassName() const noexcept override { return #Name; }           \
    };

// Silent abort: callers that catch it show nothing.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EAbort"; }
};

// Stream and file errors. ErrorCode is the system's error number behind the
// failure when one is known, else 0.
class EStreamError : public Exception {
public:
    explicit EStreamError(std::string message, int errorCode = 0)
        : Exception(std::move(message)), ErrorCode(errorCode) {}
    const char* ClassName() const noexcept override { return "EStreamError"; }
    int ErrorCode;
};

LUMTREK_DECLARE_EXCEPTION(EFilerError, EStreamError)
LUMTREK_DECLARE_EXCEPTION(EFOpenError, EFilerError)
LUMTREK_DECLARE_EXCEPTION(EFCreateError, EFilerError)

class EReadError : public EFilerError {
public:
    EReadError() : EFilerError("Stream read error") {}
    using EFilerError::EFilerError;
    const char* ClassName() const noexcept override { return "EReadError"; }
};

class EWriteError : public EFilerError {
public:
    EWriteError() : EFilerError("Stream write error") {}
    using EFilerError::EFilerError;
    const char* ClassName() const noexcept override { return "EWriteError"; }
};

// Input/output error of text files and file functions, with the system's error code.
class EInOutError : public Exception {
public:
    EInOutError(std::string message, int errorCode)
        : Exception(std::move(message)), ErrorCode(errorCode) {}
    const char* ClassName() const noexcept override { return "EInOutError"; }
    int ErrorCode;
};

class EListError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EListError"; }
    static EListError IndexOutOfBounds(long long index);
};

LUMTREK_DECLARE_EXCEPTION(EConvertError, Exception)
LUMTREK_DECLARE_EXCEPTION(EOSError, Exception)

// Text of a system error number, as the platform shows it after a failed file call.
std::string SysErrorMessage(int errorCode);
