#pragma once
// An operating-system file handle for code that addresses a file by byte
// offset (the dBase engine, the log file): positioned and sequential reads and
// writes, size, truncation, byte-range locks. Names are used as given (no
// ResolvePath), and every failure comes back as the system's error number,
// never as an exception, so each caller keeps its own messages and codes.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

// The file an open handle or a name stands for.
struct TFileId {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    auto operator<=>(const TFileId&) const = default;
};

class TFileHandle {
public:
    enum TOpenFlags : unsigned {
        ofRead = 0x01,
        ofWrite = 0x02,
        ofReadWrite = ofRead | ofWrite,
        ofCreate = 0x04,     // a missing file is made (0666 less the umask)
        ofTruncate = 0x08,
        ofAppend = 0x10,     // every write goes to the end of the file
    };

    TFileHandle() = default;
    // Opens the name with ofRead/ofWrite/ofReadWrite plus other flags. A folder
    // is refused (EISDIR), an empty name counts as missing (ENOENT).
    TFileHandle(const std::string& name, unsigned flags);
    // Closes; what the system says about it is ignored (see Close).
    ~TFileHandle();
    TFileHandle(TFileHandle&& other) noexcept;
    TFileHandle& operator=(TFileHandle&& other) noexcept;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    bool IsOpen() const { return FFd >= 0; }
    // Why opening failed, 0 when the handle is open.
    int OpenError() const { return FFd >= 0 ? 0 : FError; }

    // The operations return 0 or the system error number (EBADF on a closed
    // handle); done counts the bytes moved either way.

    // Up to count bytes from offset, going on after interrupted and partial
    // reads: fewer only at the end of the file. A negative offset is EINVAL.
    int ReadAt(void* buffer, size_t count, int64_t offset, size_t& done) const;
    // The same from the current position, which moves on.
    int Read(void* buffer, size_t count, size_t& done) const;
    // All count bytes; a write the system takes nothing of ends with 0 and
    // done < count.
    int WriteAt(const void* buffer, size_t count, int64_t offset, size_t& done) const;
    int Write(const void* buffer, size_t count, size_t& done) const;
    int Size(int64_t& size) const;
    int Id(TFileId& id) const;
    int Truncate(int64_t size) const;
    // Moves the current position by delta bytes.
    int Skip(int64_t delta) const;
    // Closes and gives what the system reports (a failed write-back to a
    // network share shows only here); the handle is closed either way.
    int Close();

    // Byte-range locks belong to the open file: this handle and its
    // duplicates. They meet the locks of every other open file, also of the
    // same process, and go when the last duplicate closes or the process ends.
    // Waits for an exclusive lock (interruptions retried).
    int LockExclusive(int64_t start, int64_t length) const;
    // Tries once for a shared lock.
    bool TryLockShared(int64_t start, int64_t length) const;
    // The same with the system's answer: 0, EAGAIN (or EACCES) when another
    // open file holds an exclusive lock there, another error number when the
    // file system takes no locks.
    int TrySharedLock(int64_t start, int64_t length) const;
    void Unlock(int64_t start, int64_t length) const;
    // locked: another open file holds a lock that an exclusive one here would meet.
    int LockedElsewhere(int64_t start, int64_t length, bool& locked) const;

    // A second handle on this open file, sharing its position and locks;
    // closed when the duplicate cannot be made.
    TFileHandle Duplicate() const;
    // A new open file, read only, on the file this handle has open, also when
    // its name is gone or names another file by now.
    TFileHandle ReopenReadOnly() const;

private:
    explicit TFileHandle(int fd, int error) : FFd(fd), FError(error) {}

    int FFd = -1;
    int FError = 0;
};

// About a name as the system gives it (links followed), for names that are
// already resolved. 0 or the system error number.
struct TFileStatus {
    TFileId Id;
    int64_t Size = 0;
    bool IsFolder = false;
    unsigned Permissions = 0;   // the permission bits (rwx for owner, group, others; set-id, sticky)
};
int GetFileStatus(const std::string& name, TFileStatus& status);
int SetFilePermissions(const std::string& name, unsigned permissions);
// Removes the name (a folder is refused); 0 or the system error number.
int UnlinkFile(const std::string& name);
