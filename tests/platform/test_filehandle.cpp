/*
 * Tests TFileHandle, which reports system error numbers instead of throwing. A failed open is kept
 * in OpenError, positioned transfers leave the handle's own sequential position alone, and
 * byte-range locks belong to the open file: a second handle in the same process sees them, while a
 * duplicate shares them. ReopenReadOnly reaches the file that is open even after another file
 * takes its name, which the Files status, permission and unlink calls confirm.
 */
#include "platform/FileHandle.h"
#include "platform/Files.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

using testsupport::NewTempDir;
using testsupport::ReadFileText;
using testsupport::WriteFileText;

namespace {

// Read-write, created if missing and emptied if present.
constexpr unsigned kNew = TFileHandle::ofReadWrite | TFileHandle::ofCreate | TFileHandle::ofTruncate;

// err gets ReadAt's error number, 0 on success, and the result is cut to the bytes actually read.
std::string readAt(const TFileHandle& f, size_t count, int64_t offset, int& err)
{
    std::string buf(count, '\0');
    size_t done = 0;
    err = f.ReadAt(buf.data(), count, offset, done);
    buf.resize(done);
    return buf;
}

} // namespace

TEST(FileHandle, OpenFailuresGiveTheSystemErrorNumber)
{
    const std::string dir = NewTempDir();
    struct Case {
        std::string name;
        unsigned flags;
        int error;
    };
    // Opening a folder for reading fails with EISDIR. With missing parent folders the create flag
    // makes none of them and gives ENOENT.
    const Case cases[] = {
        {.name = dir + "missing.dbf", .flags = TFileHandle::ofRead, .error = ENOENT},
        {.name = "", .flags = kNew, .error = ENOENT},
        {.name = dir, .flags = TFileHandle::ofRead, .error = EISDIR},   // a folder opens, and is refused
        {.name = dir + "no/such/folder/x", .flags = kNew, .error = ENOENT},
    };
    for (const auto& c : cases) {
        // The constructor does not throw; failure shows only through IsOpen and OpenError.
        const TFileHandle f(c.name, c.flags);
        EXPECT_FALSE(f.IsOpen()) << c.name;
        EXPECT_EQ(f.OpenError(), c.error) << c.name;
    }
}

TEST(FileHandle, PositionedAndSequentialTransfersSizeAndTruncate)
{
    const std::string path = NewTempDir() + "t.bin";
    TFileHandle f(path, kNew);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.OpenError(), 0);
    size_t done = 0;
    EXPECT_EQ(f.Write("0123456789", 10, done), 0);
    EXPECT_EQ(done, 10u);
    // Writing "AB" at offset 4 turns the file into 0123AB6789.
    EXPECT_EQ(f.WriteAt("AB", 2, 4, done), 0);
    int err = 0;
    EXPECT_EQ(readAt(f, 4, 3, err), "3AB6");
    EXPECT_EQ(readAt(f, 8, 6, err), "6789");   // fewer only at the end
    EXPECT_EQ(err, 0);
    // A negative offset gives EINVAL and reads nothing.
    EXPECT_EQ(readAt(f, 1, -1, err), "");
    EXPECT_EQ(err, EINVAL);

    // The sequential position is the handle's own, apart from the positioned calls.
    EXPECT_EQ(f.Skip(-3), 0);
    char tail[8] = {};
    // After the ten-byte Write the position was 10, and the positioned calls did not move it, so
    // Skip(-3) leaves 7 and the read returns 789.
    EXPECT_EQ(f.Read(tail, sizeof tail, done), 0);
    EXPECT_EQ(std::string(tail, done), "789");

    // Cutting to 6 keeps 0123AB.
    EXPECT_EQ(f.Truncate(6), 0);
    int64_t size = -1;
    EXPECT_EQ(f.Size(size), 0);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_FALSE(f.IsOpen());
    // Closing twice gives EBADF.
    EXPECT_EQ(f.Close(), EBADF);
    EXPECT_EQ(ReadFileText(path), "0123AB");

    TFileHandle log(path, TFileHandle::ofWrite | TFileHandle::ofAppend);
    EXPECT_EQ(log.WriteAt("x", 1, 0, done), 0);   // append mode: to the end whatever the offset
    EXPECT_EQ(log.Close(), 0);
    EXPECT_EQ(ReadFileText(path), "0123ABx");
}

TEST(FileHandle, ByteRangeLocksMeetOtherHandlesButNotDuplicates)
{
    const std::string path = NewTempDir() + "t.dbf";
    WriteFileText(path, std::string(32, ' '));
    const TFileHandle a(path, TFileHandle::ofReadWrite);
    // Both handles belong to this process, yet b sees a's lock, so the locks belong to the open
    // file and not to the process.
    const TFileHandle b(path, TFileHandle::ofReadWrite);
    ASSERT_TRUE(a.IsOpen() && b.IsOpen());

    bool locked = true;
    EXPECT_EQ(b.LockedElsewhere(15, 1, locked), 0);
    EXPECT_FALSE(locked);
    ASSERT_TRUE(a.TryLockShared(15, 1));
    EXPECT_EQ(a.LockedElsewhere(15, 1, locked), 0);
    EXPECT_FALSE(locked);   // its own lock
    EXPECT_EQ(b.LockedElsewhere(15, 1, locked), 0);
    EXPECT_TRUE(locked);
    EXPECT_EQ(b.LockedElsewhere(14, 1, locked), 0);
    EXPECT_FALSE(locked);   // only the range locked

    {
        // A duplicate shares the open file and its locks: they last while it lives.
        TFileHandle kept = a.Duplicate();
        ASSERT_TRUE(kept.IsOpen());
        EXPECT_EQ(kept.LockedElsewhere(15, 1, locked), 0);
        EXPECT_FALSE(locked);
        // The exclusive lock of b on byte 14 is seen through the duplicate, as through any other
        // handle.
        EXPECT_EQ(b.LockExclusive(14, 1), 0);
        EXPECT_EQ(kept.LockedElsewhere(14, 1, locked), 0);
        EXPECT_TRUE(locked);
        b.Unlock(14, 1);
        EXPECT_EQ(kept.LockedElsewhere(14, 1, locked), 0);
        EXPECT_FALSE(locked);
    }
    // The duplicate is gone, but byte 15 stays locked while a holds it.
    EXPECT_EQ(b.LockedElsewhere(15, 1, locked), 0);
    EXPECT_TRUE(locked);
    a.Unlock(15, 1);
    EXPECT_EQ(b.LockedElsewhere(15, 1, locked), 0);
    EXPECT_FALSE(locked);
}

TEST(FileHandle, ReopenReadsTheOpenFileAfterItsNameIsTaken)
{
    const std::string dir = NewTempDir();
    WriteFileText(dir + "old", "old table");
    WriteFileText(dir + "new", "new table");
    const TFileHandle f(dir + "old", TFileHandle::ofReadWrite);
    TFileId before;
    ASSERT_EQ(f.Id(before), 0);
    // The name "old" now belongs to the file that held "new table".
    ASSERT_TRUE(ReplaceFile(dir + "new", dir + "old"));

    // ReopenReadOnly reaches the open file and not the name, so it reads the 9 bytes of "old
    // table" although 16 were asked for.
    const TFileHandle reader = f.ReopenReadOnly();
    ASSERT_TRUE(reader.IsOpen());
    int err = 0;
    EXPECT_EQ(readAt(reader, 16, 0, err), "old table");
    size_t done = 0;
    EXPECT_EQ(reader.WriteAt("x", 1, 0, done), EBADF);   // read only
    TFileId id;
    EXPECT_EQ(reader.Id(id), 0);
    EXPECT_EQ(id, before);

    TFileStatus now;
    ASSERT_EQ(GetFileStatus(dir + "old", now), 0);
    // The name now leads to another file with its 9 bytes of "new table".
    EXPECT_NE(now.Id, before);
    EXPECT_EQ(now.Size, 9);
    EXPECT_FALSE(now.IsFolder);
    EXPECT_EQ(SetFilePermissions(dir + "old", 0640), 0);
    ASSERT_EQ(GetFileStatus(dir + "old", now), 0);
    EXPECT_EQ(now.Permissions, 0640u);
    EXPECT_EQ(GetFileStatus(dir + "gone", now), ENOENT);
    EXPECT_EQ(UnlinkFile(dir + "old"), 0);
    EXPECT_EQ(UnlinkFile(dir + "old"), ENOENT);
}
