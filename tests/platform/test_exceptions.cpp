// Exceptions record where they are created, so a report made after the stack
// has been unwound still names the raise site.

#include "platform/BackTrace.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <unwind.h>

#include <functional>
#include <string>

namespace {

// The start of the function holding a code address.
const void* FunctionOf(const void* address)
{
    return _Unwind_FindEnclosingFunction(const_cast<void*>(address));
}

// One raise site per way an exception class is constructed.
[[gnu::noinline]] void RaisePlain() { throw Exception("plain"); }
[[gnu::noinline]] void RaiseDeclared() { throw EFOpenError("three levels below Exception"); }
[[gnu::noinline]] void RaiseDefault() { throw EReadError(); }
[[gnu::noinline]] void RaiseWithCode() { throw EInOutError("Disk full", 112); }
[[gnu::noinline]] void RaiseFromHelper() { throw EListError::IndexOutOfBounds(7); }

// The empty statement after the call keeps it from becoming a jump, so the
// caller's frame stays on the stack.
[[gnu::noinline]] void CallRaiser(void (*raise)())
{
    raise();
    asm volatile("" ::: "memory");
}

} // namespace

TEST(ExceptionTrace, NamesTheFunctionThatRaisedAndItsCallers)
{
    struct Case {
        const char* Name;
        void (*Raise)();
        const char* Message;
    };
    const Case cases[] = {
        {"Exception", RaisePlain, "plain"},
        {"EFOpenError", RaiseDeclared, "three levels below Exception"},
        {"EReadError", RaiseDefault, "Stream read error"},
        {"EInOutError", RaiseWithCode, "Disk full"},
        {"EListError", RaiseFromHelper, "List index out of bounds (7)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            CallRaiser(c.Raise);
            ADD_FAILURE() << "nothing raised";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Message);
            EXPECT_EQ(std::string(e.ClassName()), c.Name);
            ASSERT_NE(e.Trace().Address, nullptr);
            EXPECT_EQ(FunctionOf(e.Trace().Address), reinterpret_cast<const void*>(c.Raise))
                << BackTraceLine(e.Trace().Address);
            ASSERT_FALSE(e.Trace().Frames.empty());
            EXPECT_EQ(FunctionOf(e.Trace().Frames.front()), reinterpret_cast<const void*>(&CallRaiser));
        }
    }
}

TEST(ExceptionTrace, ACopyAndARaiseAgainKeepTheTraceOfTheCreation)
{
    try {
        try {
            RaiseDeclared();
        } catch (EFilerError& e) {
            e.SetMessage("Die Datei fehlt. " + e.Message());
            throw;
        }
    } catch (const EFilerError& e) {
        const EFilerError copy = e;
        EXPECT_EQ(FunctionOf(copy.Trace().Address), reinterpret_cast<const void*>(&RaiseDeclared));
        EXPECT_EQ(copy.Message(), "Die Datei fehlt. three levels below Exception");
    }
}
