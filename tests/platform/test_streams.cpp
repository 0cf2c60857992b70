/*
 * Tests the stream classes. Short reads and refused writes raise typed errors, file streams find
 * names without regard to case and report open and create failures, and exclusive creation accepts
 * only a name that no entry holds. The block reader and block writer are checked against a plain
 * TMemoryStream under random operations and several buffer sizes, and the tests check how a
 * failure of the wrapped stream comes through. TFailingStream's first argument limits the bytes
 * that can be written and its second the bytes that can be read.
 */
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>

using testsupport::NewTempDir;

TEST(Streams, ShortReadAndFailedWriteRaise)
{
    // Asks for 4 bytes from a 3-byte stream; ReadBuffer demands the full count, unlike Read.
    TMemoryStream m(testsupport::Hex("01 02 03"));
    uint8_t buf[4];
    EXPECT_THROW(m.ReadBuffer(buf, 4), EReadError);

    TFailingStream f(5);
    // With a limit of 5, 'abc' fits; the next write stores the 2 bytes that still fit and then
    // throws, leaving the inner stream at 5 bytes.
    f.WriteBuffer("abc", 3);
    try {
        f.WriteBuffer("defg", 4);
        FAIL() << "no exception";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), "Stream write error");
        EXPECT_STREQ(e.ClassName(), "EWriteError");
    }
    EXPECT_EQ(f.Inner().Size(), 5);

    // Four bytes go to the inner stream directly and the position is set back to 0, so the data is
    // there, but the read limit of 2 makes the 3-byte ReadBuffer fail.
    TFailingStream r(100, 2);
    r.Inner().WriteBuffer("abcd", 4);
    r.SetPosition(0);
    EXPECT_THROW(r.ReadBuffer(buf, 3), EReadError);
}

TEST(Streams, FileStreamOpensByCaseInsensitiveNameAndReportsFailures)
{
    const std::string dir = NewTempDir();
    {
        // Created as 'Data.BIN'; the reader below opens it as 'data.bin', and ActualPath reports
        // the spelling on disk.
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
    // At the end, Read returns 0 instead of throwing.
    EXPECT_EQ(r.Read(buf, 1), 0);

    EXPECT_THROW(TFileStream(dir + "missing.bin", fmOpenRead), EFOpenError);
    // A path through a file where a folder is expected cannot be created.
    try {
        TFileStream(dir + "Data.BIN/x", fmCreate);
        FAIL() << "no exception";
    } catch (const EFCreateError& e) {
        // Only the start of the message is fixed: the quoted path followed by '. ', after which a
        // system text follows that can vary.
        EXPECT_EQ(e.Message().rfind("Cannot create file \"" + dir + "Data.BIN/x\". ", 0), 0u) << e.Message();
    }
    EXPECT_THROW(TFileStream(dir, fmOpenRead), EFOpenError);

    // Share bits beside fmCreate still create (and empty an existing file).
    {
        // fmCreate empties the existing file even when it is reached as 'data.bin' and share bits
        // are set, and the file keeps its spelling 'Data.BIN'.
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

// Random reads and seeks through the block reader give what the same reads of
// a memory stream give, with a buffer small enough to be refilled often.
TEST(Streams, TheBlockReaderReadsAsAMemoryStream)
{
    // Byte i holds i*7+3 modulo 256, so a read at a wrong offset returns visibly different data.
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    // Buffer sizes run from one byte to more than the whole stream, and each size seeds its own
    // generator so that a failure can be replayed.
    for (const size_t bufferSize : {1, 7, 64, 4096}) {
        TMemoryStream plain(bytes);
        TBufferedReadStream buffered(std::make_unique<TMemoryStream>(bytes), bufferSize);
        EXPECT_EQ(buffered.Size(), 1000);
        std::mt19937 rng(static_cast<unsigned>(bufferSize));
        for (int step = 0; step < 400; ++step) {
            const int op = static_cast<int>(rng() % 6);
            if (op == 0) {
                // Targets run from -50 to 1049, beyond both ends of the 1000 bytes, and are turned
                // into an offset for the chosen origin; for example, soEnd with to=10 gives -990.
                // Both streams must agree even on out-of-range seeks.
                const int64_t to = static_cast<int64_t>(rng() % 1100) - 50;
                const auto origin = static_cast<TSeekOrigin>(rng() % 3);
                const int64_t offset = origin == TSeekOrigin::soEnd ? to - 1000 : origin == TSeekOrigin::soCurrent ? to - plain.Position() : to;
                ASSERT_EQ(buffered.Seek(offset, origin), plain.Seek(offset, origin)) << bufferSize << " " << step;
                continue;
            }
            // One op in six reads up to 299 bytes, crossing many refills when the buffer is small,
            // and four in six read up to 19. Each buffer is one byte longer, so a zero count still
            // has valid storage.
            const int64_t count = static_cast<int64_t>(rng() % (op == 1 ? 300 : 20));
            std::vector<uint8_t> a(static_cast<size_t>(count) + 1, 0), b(a.size(), 0);
            ASSERT_EQ(buffered.Read(a.data(), count), plain.Read(b.data(), count)) << bufferSize << " " << step;
            ASSERT_EQ(a, b) << bufferSize << " " << step;
            ASSERT_EQ(buffered.Position(), plain.Position());
        }
        EXPECT_FALSE(buffered.Failed());
        uint8_t byte;
        // Reading at the end throws EReadError, but as an ordinary short read it does not set
        // Failed.
        buffered.Seek(0, TSeekOrigin::soEnd);
        EXPECT_THROW(buffered.ReadBuffer(&byte, 1), EReadError);
        EXPECT_FALSE(buffered.Failed());
    }
    // An inner stream that fails before its end reads as the end, remembered.
    auto failing = std::make_unique<TFailingStream>(100, 10);
    failing->Inner().WriteBuffer(bytes.data(), 100);
    failing->SetPosition(0);
    // A 4-byte buffer over an inner stream whose reads stop after 10 bytes: the 20-byte read runs
    // into the failure, throws, and Failed stays set.
    TBufferedReadStream cut(std::move(failing), 4);
    uint8_t buf[20];
    EXPECT_THROW(cut.ReadBuffer(buf, 20), EReadError);
    EXPECT_TRUE(cut.Failed());
}

// Writes of every size through the block writer leave the bytes of the same
// writes made directly; a failure of the inner stream passes on when the
// block is handed over.
TEST(Streams, TheBlockWriterLeavesTheBytesOfDirectWrites)
{
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 13 + 1);
    // Sizes run from one byte to more than all 5000 bytes of data.
    for (const size_t bufferSize : {1, 16, 100, 1 << 20}) {
        TMemoryStream plain, inner;
        std::mt19937 rng(static_cast<unsigned>(bufferSize));
        {
            TBufferedWriteStream buffered(inner, bufferSize);
            size_t at = 0;
            while (at < data.size()) {
                // Chunks are mostly 0 to 8 bytes, with about one in three up to 399, so writes
                // both fill the buffer piecemeal and overrun it at once; the last chunk is clipped
                // to what is left.
                const size_t n = std::min(data.size() - at, static_cast<size_t>(rng() % 3 == 0 ? rng() % 400 : rng() % 9));
                plain.WriteBuffer(data.data() + at, static_cast<int64_t>(n));
                buffered.WriteBuffer(data.data() + at, static_cast<int64_t>(n));
                ASSERT_EQ(buffered.Position(), plain.Position());
                at += n;
            }
            // Flush hands the remaining buffered bytes to inner before the comparison.
            buffered.Flush();
        }
        EXPECT_EQ(inner.Bytes(), plain.Bytes()) << bufferSize;
    }
    TFailingStream full(10);
    // A write limit of 10 under an 8-byte buffer. The first 6 bytes stay buffered, and the next 6
    // would overflow the buffer, so the first 6 reach the inner stream; Flush then delivers only 4
    // more before the limit and throws.
    TBufferedWriteStream buffered(full, 8);
    buffered.WriteBuffer("abcdef", 6);
    EXPECT_EQ(full.Inner().Size(), 0);
    buffered.WriteBuffer("ghijkl", 6);
    EXPECT_EQ(full.Inner().Size(), 6);
    EXPECT_THROW(buffered.Flush(), EWriteError);
    EXPECT_EQ(full.Inner().Size(), 10);
}

TEST(Streams, ExclusiveCreationTakesOnlyANewName)
{
    const std::string dir = NewTempDir();
    testsupport::WriteFileBytes(dir + "Data.BIN", {'a', 'b'});
    ::mkdir((dir + "Folder").c_str(), 0777);
    // Taken names, also by another letter case or by a folder, stay as they are.
    for (const std::string name : {"Data.BIN", "data.bin", "folder"}) {
        try {
            TFileStream(dir + name, fmCreate | fmExclusive);
            FAIL() << name << ": no exception";
        } catch (const EFCreateError& e) {
            // EEXIST is reported for the name in another case and for the folder as well, not only
            // for the exact name.
            EXPECT_EQ(e.ErrorCode, EEXIST) << name;
        }
    }
    EXPECT_EQ(testsupport::ReadFileText(dir + "Data.BIN"), "ab");

    // A name that no entry holds is created and written normally.
    TFileStream n(dir + "New.bin", fmCreate | fmExclusive);
    n.WriteBuffer("xyz", 3);
    n.Close();
    EXPECT_EQ(testsupport::ReadFileText(dir + "New.bin"), "xyz");
}
