#include "platform/Exceptions.h"
#include "platform/FileErrors.h"
#include "platform/Files.h"
#include "platform/MessageHook.h"
#include "tests/common/SaveHook.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <tuple>
#include <csignal>

using testsupport::NewTempDir;
using testsupport::ReadFileText;
using testsupport::WriteFileText;

namespace {

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

std::vector<std::string> namesIn(const std::vector<TSearchEntry>& entries)
{
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.Name);
    return names;
}

} // namespace

TEST(Files, MatchesMaskLikeWindows)
{
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    };
    const Case cases[] = {
        {"Lumtrek.ini", "*.ini", true},
        {"LUMTREK.INI", "*.ini", true},
        {"Lumtrek.ini.bak", "*.ini", false},
        {"ini", "*.ini", false},
        {".ini", "*.ini", true},
        {"MS123.scn", "MS*.scn", true},
        {"ms0.SCN", "MS*.scn", true},
        {"MS.scn", "MS*.scn", true},
        {"MS123.scn.bsy", "MS*.scn", false},
        {"XMS1.scn", "MS*.scn", false},
        {"autoscan_1.bin", "autoscan*.bin", true},
        {"AutoScan.BIN", "autoscan*.bin", true},
        {"a.b", "?.b", true},
        {"ab.b", "?.b", false},
        {"abc", "a?c", true},
        {"Scanlist.bin", "scanlist.bin", true},
        {"noext", "*.*", true},
        {"a.b.c", "*.*", true},
        {"Über.txt", "über.TXT", true},
        {"aXbXc", "*X*X*", true},
        {"aXb", "*X*X*", false},
        {"anything", "*", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " / " << c.mask;
}

TEST(Files, FindFilesSortsWithoutCaseAndReportsAttributes)
{
    const std::string dir = NewTempDir();
    ::mkdir((dir + "Sub").c_str(), 0777);
    WriteFileText(dir + "Sub/b.MBN", "bb");
    WriteFileText(dir + "Sub/A.mbn", "a");
    WriteFileText(dir + "Sub/_x.mbn", "");
    WriteFileText(dir + "Sub/c.mbn.bsy", "");
    ::mkdir((dir + "Sub/D.mbn").c_str(), 0777);
    ::chmod((dir + "Sub/A.mbn").c_str(), 0444);

    // The folder part is found without regard to case, with either separator.
    const auto entries = FindFiles(dir + "SUB\\*.mbn");
    // Upper-case order, as Windows lists a folder: "_" comes after the letters.
    EXPECT_EQ(namesIn(entries), (std::vector<std::string>{"A.mbn", "b.MBN", "D.mbn", "_x.mbn"}));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].Attr, faReadOnly | faArchive);
    EXPECT_EQ(entries[0].Size, 1);
    EXPECT_EQ(entries[1].Attr, faArchive);
    EXPECT_EQ(entries[1].Size, 2);
    EXPECT_EQ(entries[2].Attr & faDirectory, faDirectory);
    EXPECT_NE(entries[1].Time, 0);

    // A name without wildcards finds that one entry, and nothing in a missing folder.
    EXPECT_EQ(namesIn(FindFiles(dir + "sub/d.MBN")), (std::vector<std::string>{"D.mbn"}));
    EXPECT_TRUE(FindFiles(dir + "Missing/*").empty());
    EXPECT_TRUE(FindFiles(dir + "Sub/A.mbn/*").empty());
}

TEST(Files, ExistenceDeleteRenameCopy)
{
    const std::string dir = NewTempDir();
    WriteFileText(dir + "Scanlist.bin", "old");
    ::mkdir((dir + "Archiv").c_str(), 0777);

    EXPECT_TRUE(FileExists(dir + "SCANLIST.BIN"));
    EXPECT_FALSE(FileExists(dir + "Archiv"));
    EXPECT_TRUE(DirectoryExists(dir + "archiv"));
    EXPECT_FALSE(DirectoryExists(dir + "Scanlist.bin"));
    EXPECT_EQ(FileSize(dir + "scanlist.bin"), 3);
    EXPECT_EQ(FileSize(dir + "none"), -1);

    // Copy into the folder, then refuse or overwrite an existing copy.
    EXPECT_TRUE(CopyFile(dir + "scanlist.bin", dir + "ARCHIV\\Scanlist.bin", true));
    EXPECT_EQ(ReadFileText(dir + "Archiv/Scanlist.bin"), "old");
    WriteFileText(dir + "Scanlist.bin", "newer");
    EXPECT_FALSE(CopyFile(dir + "Scanlist.bin", dir + "Archiv\\Scanlist.bin", true));
    EXPECT_EQ(ReadFileText(dir + "Archiv/Scanlist.bin"), "old");
    EXPECT_TRUE(CopyFile(dir + "Scanlist.bin", dir + "Archiv\\Scanlist.bin", false));
    EXPECT_EQ(ReadFileText(dir + "Archiv/Scanlist.bin"), "newer");
    EXPECT_FALSE(CopyFile(dir + "missing", dir + "Archiv\\x", false));
    EXPECT_FALSE(CopyFile(dir + "Scanlist.bin", dir + "Archiv", false));
    EXPECT_FALSE(CopyFile(dir + "Scanlist.bin", dir + "SCANLIST.BIN", false));
    EXPECT_EQ(ReadFileText(dir + "Scanlist.bin"), "newer");

    // Renaming refuses an existing target, as on Windows.
    WriteFileText(dir + "other", "o");
    EXPECT_FALSE(RenameFile(dir + "other", dir + "scanlist.bin"));
    EXPECT_EQ(ReadFileText(dir + "Scanlist.bin"), "newer");
    EXPECT_TRUE(RenameFile(dir + "OTHER", dir + "renamed"));
    EXPECT_EQ(ReadFileText(dir + "renamed"), "o");
    EXPECT_FALSE(RenameFile(dir + "other", dir + "again"));
    EXPECT_TRUE(ReplaceFile(dir + "renamed", dir + "SCANLIST.bin"));
    EXPECT_EQ(ReadFileText(dir + "Scanlist.bin"), "o");

    EXPECT_FALSE(DeleteFile(dir + "Archiv"));
    EXPECT_TRUE(DirectoryExists(dir + "Archiv"));
    EXPECT_TRUE(DeleteFile(dir + "scanlist.BIN"));
    EXPECT_FALSE(FileExists(dir + "Scanlist.bin"));
    EXPECT_FALSE(DeleteFile(dir + "Scanlist.bin"));
}

TEST(Files, CreatesFolders)
{
    const std::string dir = NewTempDir();
    EXPECT_TRUE(CreateDir(dir + "Archiv"));
    EXPECT_FALSE(CreateDir(dir + "Archiv"));
    EXPECT_TRUE(ForceDirectories(dir + "ARCHIV\\2024-01-02_03-04-05\\x"));
    EXPECT_TRUE(DirectoryExists(dir + "Archiv/2024-01-02_03-04-05/x"));
    EXPECT_TRUE(ForceDirectories(dir + "Archiv"));
    // A file where a folder is expected.
    WriteFileText(dir + "file", "");
    EXPECT_FALSE(ForceDirectories(dir + "file\\sub"));
    EXPECT_FALSE(ForceDirectories(dir + "file"));
    EXPECT_FALSE(CreateDir(dir + "file\\sub"));
    EXPECT_TRUE(RemoveDir(dir + "Archiv\\2024-01-02_03-04-05\\X"));
}

TEST(Files, ReadOnlyAttributeIsTheWriteBits)
{
    const std::string dir = NewTempDir();
    const std::string f = dir + "Scanlist.bin";
    WriteFileText(f, "x");
    ::chmod(f.c_str(), 0664);

    EXPECT_EQ(FileGetAttr(dir + "SCANLIST.BIN"), faArchive);
    EXPECT_FALSE(FileIsReadOnly(f));
    // Setting the attribute keeps the others and removes every write bit.
    EXPECT_EQ(FileSetAttr(dir + "ScanList.bin", FileGetAttr(f) | faReadOnly), 0);
    EXPECT_EQ(modeOf(f), 0444u);
    EXPECT_EQ(FileGetAttr(f), faArchive | faReadOnly);
    EXPECT_TRUE(FileIsReadOnly(f));
    // Clearing gives the owner's write bit back.
    EXPECT_TRUE(FileSetReadOnly(f, false));
    EXPECT_EQ(modeOf(f), 0644u);
    EXPECT_FALSE(FileIsReadOnly(f));
    // A file that is already writable is left as it is.
    ::chmod(f.c_str(), 0666);
    EXPECT_EQ(FileSetAttr(f, faArchive), 0);
    EXPECT_EQ(modeOf(f), 0666u);

    EXPECT_EQ(FileGetAttr(dir + "missing"), -1);
    EXPECT_NE(FileSetAttr(dir + "missing", faReadOnly), 0);
    EXPECT_FALSE(FileSetReadOnly(dir + "missing", true));
    EXPECT_EQ(FileGetAttr(dir) & faDirectory, faDirectory);
}

TEST(Files, FileDateStampRoundTrip)
{
    const std::string f = NewTempDir() + "att.txt";
    WriteFileText(f, "x");
    // 2024-03-05 10:00:16 in local time.
    const auto stamp = static_cast<int32_t>((44u << 25) | (3u << 21) | (5u << 16) | (10u << 11) | 8u);
    EXPECT_EQ(FileSetDate(f, stamp), 0);
    EXPECT_EQ(FileAge(f), stamp);
    EXPECT_EQ(FindFiles(f)[0].Time, stamp);
    // 30 February is no date.
    EXPECT_NE(FileSetDate(f, static_cast<int32_t>((44u << 25) | (2u << 21) | (30u << 16))), 0);
    EXPECT_EQ(FileAge(f), stamp);
    EXPECT_EQ(FileAge(f + "x"), -1);
    EXPECT_NE(FileSetDate(f + "x", stamp), 0);
}

TEST(Files, SafeSaveReplacesOnlyOnSuccess)
{
    const std::string dir = NewTempDir();
    const std::string f = dir + "Lumtrek.ini";
    WriteFileText(f, "old");
    ::chmod(f.c_str(), 0640);

    // A writer that throws leaves the old file and no temporary file.
    EXPECT_THROW(SaveFileSafely(dir + "LUMTREK.INI",
                     [](TStream& s) {
                         s.WriteBuffer("partial", 7);
                         throw EWriteError();
                     }),
        EWriteError);
    EXPECT_EQ(ReadFileText(f), "old");
    EXPECT_EQ(namesIn(FindFiles(dir + "*")), (std::vector<std::string>{"Lumtrek.ini"}));

    // Dropping the writer without Commit is the same.
    {
        TSafeFileWriter w(f);
        w.Stream().WriteBuffer("abc", 3);
        EXPECT_TRUE(FileExists(w.TempPath()));
    }
    EXPECT_EQ(ReadFileText(f), "old");
    EXPECT_EQ(FindFiles(dir + "*").size(), 1u);

    // Success replaces the file under its own name and keeps its permissions.
    SaveFileSafely(dir + "lumtrek.ini", [](TStream& s) { s.WriteBuffer("new", 3); });
    EXPECT_EQ(ReadFileText(f), "new");
    EXPECT_EQ(modeOf(f), 0640u);
    EXPECT_EQ(namesIn(FindFiles(dir + "*")), (std::vector<std::string>{"Lumtrek.ini"}));

    // A new file is created.
    SaveFileSafely(dir + "PersScanner.bin", [](TStream& s) { s.WriteBuffer("p", 1); });
    EXPECT_EQ(ReadFileText(dir + "PersScanner.bin"), "p");

    // A folder that is a file: nothing can be created, nothing is lost.
    EXPECT_THROW(SaveFileSafely(f + "\\x.bin", [](TStream& s) { s.WriteBuffer("x", 1); }), EFCreateError);
    EXPECT_EQ(ReadFileText(f), "new");

    // A target that is a folder: the rename fails, the temporary file goes.
    ::mkdir((dir + "Busy").c_str(), 0777);
    WriteFileText(dir + "Busy/keep", "k");
    EXPECT_THROW(SaveFileSafely(dir + "Busy", [](TStream& s) { s.WriteBuffer("x", 1); }), EFCreateError);
    EXPECT_TRUE(DirectoryExists(dir + "Busy"));
    EXPECT_EQ(namesIn(FindFiles(dir + "*")), (std::vector<std::string>{"Busy", "Lumtrek.ini", "PersScanner.bin"}));
}

TEST(Files, FileErrorsCarryTheSystemErrorNumberAndItsGermanCause)
{
    const std::string dir = NewTempDir();
    const std::string f = dir + "Notiz.txt";
    WriteFileText(f, "x");
    struct Case {
        const char* what;
        std::function<void()> run;
        int code;
        std::string cause;
    };
    const Case cases[] = {
        {"a folder that is a file",
         [&f] { SaveFileSafely(f + "\\x.bin", [](TStream& s) { s.WriteBuffer("x", 1); }); }, ENOTDIR,
         "Ein Teil des Pfades ist kein Ordner"},
        {"a missing file", [&dir] { TFileStream s(dir + "fehlt.bin", fmOpenRead); }, ENOENT,
         "Der Pfad wurde nicht gefunden"},
        {"a disk that is full",
         [&dir] {
             testsupport::TSaveHookScope full({{.Path = dir + "voll.bin", .FailAfter = 2, .ErrorCode = ENOSPC}});
             SaveFileSafely(dir + "voll.bin", [](TStream& s) { s.WriteBuffer("abc", 3); });
         },
         ENOSPC, "Auf dem Datenträger ist nicht genügend Speicherplatz"},
        {"a stream that takes fewer bytes",
         [] {
             TFailingStream s(1);
             s.WriteBuffer("ab", 2);
         },
         0, "Die Daten konnten nicht vollständig geschrieben werden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.run();
            ADD_FAILURE() << "no exception";
        } catch (const EStreamError& e) {
            EXPECT_EQ(e.ErrorCode, c.code);
            EXPECT_EQ(FileErrorCause(e), c.cause);
        }
    }
    // A failed save leaves neither a temporary file nor the target.
    EXPECT_EQ(namesIn(FindFiles(dir + "*")), (std::vector<std::string>{"Notiz.txt"}));
}

TEST(Files, LeftoversOfInterruptedSavesAreTheWritersOwnNamesOnly)
{
    const std::string dir = NewTempDir();
    for (const char* name : {"Data.bin", "Data.bin.~00112233445566ff", "Data.bin.~00112233445566FF",
                             "Data.bin.~0011223344556677x", "Data.bin.~abc", "Other.bin.~00112233445566ff"})
        WriteFileText(dir + name, "x");
    ::mkdir((dir + "Data.bin.~aaaaaaaaaaaaaaaa").c_str(), 0777);
    EXPECT_EQ(RemoveSaveLeftovers(dir + "DATA.BIN"), 1);
    EXPECT_EQ(namesIn(FindFiles(dir + "*")),
              (std::vector<std::string>{"Data.bin", "Data.bin.~0011223344556677x", "Data.bin.~00112233445566FF",
                                        "Data.bin.~aaaaaaaaaaaaaaaa", "Data.bin.~abc", "Other.bin.~00112233445566ff"}));
}

TEST(Files, AFileLockIsHeldAcrossSafeSavesOfItsFile)
{
    const std::string dir = NewTempDir();
    const std::string f = dir + "Scanlist.bin";
    EXPECT_EQ(TFileLock(f).State(), TFileLock::Unavailable); // no file yet
    WriteFileText(f, "old");
    auto held = std::make_unique<TFileLock>(dir + "SCANLIST.BIN");
    ASSERT_EQ(held->State(), TFileLock::Held);
    EXPECT_EQ(TFileLock(f).State(), TFileLock::Busy);
    // The save puts a new file under the name: the lock moves with it.
    SaveFileSafely(f, [](TStream& s) { s.WriteBuffer("new", 3); });
    EXPECT_EQ(ReadFileText(f), "new");
    EXPECT_EQ(TFileLock(f).State(), TFileLock::Busy);
    // A failed save keeps it where it was.
    EXPECT_THROW(SaveFileSafely(f, [](TStream&) { throw EWriteError(); }), EWriteError);
    EXPECT_EQ(TFileLock(f).State(), TFileLock::Busy);
    held->Release();
    EXPECT_EQ(held->State(), TFileLock::Unavailable);
    TFileLock next(f);
    EXPECT_EQ(next.State(), TFileLock::Held);
    // Other files are saved as ever.
    SaveFileSafely(dir + "PersScanner.bin", [](TStream& s) { s.WriteBuffer("p", 1); });
    EXPECT_EQ(TFileLock(dir + "PersScanner.bin").State(), TFileLock::Held);
}

namespace {

// What another process finds on the file: true when some process holds a
// byte-range lock that keeps out a write lock of the whole file.
bool LockedForAnotherProcess(const std::string& path)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_GETLK, &fl) != 0)
            ::_exit(2);
        ::_exit(fl.l_type == F_UNLCK ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(Files, AFileLockIsAByteRangeLockOfItsOpenFileThatOtherProcessesSee)
{
    const std::string dir = NewTempDir();
    const std::string f = dir + "Scanlist.bin";
    WriteFileText(f, "data");
    // A file without write permission is locked as well.
    ASSERT_EQ(::chmod(f.c_str(), 0444), 0);
    TFileLock held(f);
    ASSERT_EQ(held.State(), TFileLock::Held);
    EXPECT_TRUE(LockedForAnotherProcess(f));
    // Reading the file and closing other handles of it keep the lock (a lock
    // of the process would go with the first close), and the lock keeps no
    // one from reading.
    EXPECT_EQ(ReadFileText(f), "data");
    {
        TFileHandle other(f, TFileHandle::ofRead);
        ASSERT_TRUE(other.IsOpen());
        EXPECT_EQ(other.Close(), 0);
    }
    EXPECT_TRUE(LockedForAnotherProcess(f));
    EXPECT_EQ(TFileLock(f).State(), TFileLock::Busy);
    // Handed on by a safe save: the new file under the name is locked, also
    // for other processes, and the old one is let go.
    ASSERT_EQ(::chmod(f.c_str(), 0644), 0);
    SaveFileSafely(f, [](TStream& s) { s.WriteBuffer("new", 3); });
    EXPECT_TRUE(LockedForAnotherProcess(f));
    SaveFileSafely(f, [](TStream& s) { s.WriteBuffer("newer", 5); });
    EXPECT_TRUE(LockedForAnotherProcess(f));
    EXPECT_EQ(TFileLock(f).State(), TFileLock::Busy);
    held.Release();
    EXPECT_FALSE(LockedForAnotherProcess(f));
}

TEST(Files, AFileLockIsBusyWhileAnotherProcessLocksTheFile)
{
    const std::string dir = NewTempDir();
    const std::string f = dir + "Scanlist.bin";
    WriteFileText(f, "data");
    // Shared or exclusive, any byte-range lock of another process over the
    // locked byte keeps the lock out; one beside it does not.
    for (const auto& [type, start, busy] : {std::tuple{F_RDLCK, off_t(0), true}, std::tuple{F_WRLCK, off_t(0), true},
                                            std::tuple{F_WRLCK, off_t(TFileLock::LockStart + 1), false}}) {
        SCOPED_TRACE(testing::Message() << "type " << type << " from " << start);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = ::open(f.c_str(), O_RDWR);
            struct flock fl {};
            fl.l_type = static_cast<short>(type);
            fl.l_whence = SEEK_SET;
            fl.l_start = start;
            const char c = fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 ? '1' : '0';
            if (::write(ready[1], &c, 1) != 1)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(c, '1');
        EXPECT_EQ(TFileLock(f).State(), busy ? TFileLock::Busy : TFileLock::Held);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // The system let the killed process's lock go.
        EXPECT_EQ(TFileLock(f).State(), TFileLock::Held);
    }
}

TEST(MessageHook, SwappableAndCalledFromAnyThread)
{
    std::vector<std::pair<TMessageKind, std::string>> seen;
    TMessageHook previous = SetMessageHook([&seen](TMessageKind k, const std::string& t) { seen.emplace_back(k, t); });
    std::thread worker([] { ShowHookedMessage(TMessageKind::Error, "Cannot open DBF file"); });
    worker.join();
    ShowHookedMessage(TMessageKind::Warning, "Duplicate in Unique");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, TMessageKind::Error);
    EXPECT_EQ(seen[0].second, "Cannot open DBF file");
    EXPECT_EQ(seen[1].first, TMessageKind::Warning);

    // Restoring the default: the message goes to standard error.
    const TMessageHook mine = SetMessageHook(previous);
    EXPECT_TRUE(static_cast<bool>(mine));
    ::testing::internal::CaptureStderr();
    ShowHookedMessage(TMessageKind::Error, "No password match");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: No password match\n");
    EXPECT_EQ(seen.size(), 2u);
}
