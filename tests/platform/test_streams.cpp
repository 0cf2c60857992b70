#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::NewTempDir;

TEST(Streams, ShortReadAndFailedWriteRaise)
{
    TMemoryStream m(testsupport::Hex("01 02 03"));
    uint8_t buf[4];
    EXPECT_THROW(m.ReadBuffer(buf, 4), EReadError);

    TFailingStream f(5);
    f.WriteBuffer("abc", 3);
    try {
        f.WriteBuffer("defg", 4);
        FAIL() << "no exception";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), "Stream write error");
        EXPECT_STREQ(e.ClassName(), "EWriteError");
    }
    EXPECT_EQ(f.Inner().Size(), 5);

    TFailingStream r(100, 2);
    r.Inner().WriteBuffer("abcd", 4);
    r.SetPosition(0);
    EXPECT_THROW(r.ReadBuffer(buf, 3), EReadError);
}

TEST(Streams, FileStreamOpensByCaseInsensitiveNameAndReportsFailures)
{
    const std::string dir = NewTempDir();
    {
        TFileStream w(dir + "Data.BIN", fmCreate);
        w.WriteBuffer("hello", 5);
        EXPECT_EQ(w.Size(), 5);
        w.Close();
    }
    TFileStream r(dir + "data.bin", fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(r.ActualPath(), dir + "Data.BIN");
    char buf[5];
    r.ReadBuffer(buf, 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(r.Read(buf, 1), 0);

    EXPECT_THROW(TFileStream(dir + "missing.bin", fmOpenRead), EFOpenError);
    // A path through a file where a folder is expected cannot be created.
    try {
        TFileStream(dir + "Data.BIN/x", fmCreate);
        FAIL() << "no exception";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message().rfind("Cannot create file \"" + dir + "Data.BIN/x\". ", 0), 0u) << e.Message();
    }
    EXPECT_THROW(TFileStream(dir, fmOpenRead), EFOpenError);

    // Share bits beside fmCreate still create (and empty an existing file).
    {
        TFileStream c(dir + "data.bin", fmCreate | fmShareExclusive);
        EXPECT_EQ(c.Size(), 0);
        c.WriteBuffer("ab", 2);
        c.Close();
    }
    {
        TFileStream n(dir + "New.bin", fmCreate | fmShareDenyWrite);
        n.Close();
    }
    EXPECT_EQ(testsupport::ReadFileText(dir + "Data.BIN"), "ab");
    EXPECT_EQ(testsupport::ReadFileText(dir + "New.bin"), "");
}
