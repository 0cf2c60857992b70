/*
 * Wraps a POSIX file descriptor in a move-only handle. The constructor opens the name and keeps
 * errno; each operation then acts on the descriptor and returns 0 or errno. Closing happens in
 * Close, on move-assignment or in the destructor. Reads and writes share one loop that repeats
 * interrupted and partial transfers. Byte-range locks are open-file-description locks taken
 * through fcntl, so they follow the descriptor and its duplicates rather than the process.
 */
#include "platform/FileHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only the two low bits choose the access mode, so a value with neither ofRead nor ofWrite, such
// as ofCreate alone, opens read only. O_CLOEXEC keeps the descriptor out of programs started
// later.
int openFlags(unsigned flags)
{
    int f = O_CLOEXEC;
    switch (flags & TFileHandle::ofReadWrite) {
    case TFileHandle::ofWrite: f |= O_WRONLY; break;
    case TFileHandle::ofReadWrite: f |= O_RDWR; break;
    default: f |= O_RDONLY; break;
    }
    if (flags & TFileHandle::ofCreate)
        f |= O_CREAT;
    if (flags & TFileHandle::ofTruncate)
        f |= O_TRUNC;
    if (flags & TFileHandle::ofAppend)
        f |= O_APPEND;
    return f;
}

// One byte-range lock request on the open file (OFD locks: owned by the open
// file, not by the process, so two handles of one process exclude each other).
int rangeLock(int fd, int cmd, short type, int64_t start, int64_t length, short* found = nullptr)
{
    // Zero-initialised so that l_pid is 0, which the OFD lock commands require.
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(length);
    int r;
    // Only the waiting command is retried on EINTR; a one-shot request or a query returns the
    // interruption as its error.
    do {
        r = ::fcntl(fd, cmd, &fl);
    } while (r != 0 && errno == EINTR && cmd == F_OFD_SETLKW);
    if (r != 0)
        return errno;
    // For F_OFD_GETLK the kernel puts F_UNLCK into l_type when nothing would conflict, else the
    // type of a conflicting lock.
    if (found)
        *found = fl.l_type;
    return 0;
}

// Device and inode together name one file, whatever path leads to it.
TFileId idOf(const struct stat& st)
{
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

} // namespace

TFileHandle::TFileHandle(const std::string& name, unsigned flags)
{
    // An empty name fails without a system call, and FFd stays -1.
    if (name.empty()) {
        FError = ENOENT;
        return;
    }
    // When ofCreate makes the file, 0666 is reduced by the umask.
    FFd = ::open(name.c_str(), openFlags(flags), 0666);
    FError = FFd < 0 ? errno : 0;
    if (FFd >= 0) {
        struct stat st {};
        // Opening a folder read only succeeds, so a folder is detected afterwards and closed
        // again.
        if (::fstat(FFd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(FFd);
            FFd = -1;
            FError = EISDIR;
        }
    }
}

TFileHandle::~TFileHandle()
{
    if (FFd >= 0)
        ::close(FFd);
}

TFileHandle::TFileHandle(TFileHandle&& other) noexcept : FFd(other.FFd), FError(other.FError)
{
    // The moved-from handle reads as closed with EBADF, so its destructor closes nothing.
    other.FFd = -1;
    other.FError = EBADF;
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept
{
    // A self-move does nothing; otherwise the old descriptor is closed, with its result ignored,
    // before this handle takes over.
    if (this != &other) {
        if (FFd >= 0)
            ::close(FFd);
        FFd = other.FFd;
        FError = other.FError;
        other.FFd = -1;
        other.FError = EBADF;
    }
    return *this;
}

namespace {

// Repeats a transfer until count bytes are done, the system takes or gives
// nothing more (done stays short, no error), or it fails; an interrupted call
// is tried again. step(done) makes one call for the bytes from done on.
template <class Step> int TransferAll(size_t count, size_t& done, Step step)
{
    // done counts across retries, and step receives it so each call resumes after the bytes
    // already moved.
    done = 0;
    while (done < count) {
        const ssize_t n = step(done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A zero result ends the loop with 0. For a read that is the end of the file: asking for
        // 100 bytes at 40 bytes before the end gives done 40.
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return 0;
}

} // namespace

int TFileHandle::ReadAt(void* buffer, size_t count, int64_t offset, size_t& done) const
{
    done = 0;
    // The position passed to pread is offset plus the bytes already done, so the descriptor's own
    // position never moves.
    if (offset < 0)
        return EINVAL;
    return TransferAll(count, done, [&](size_t at) {
        return ::pread(FFd, static_cast<char*>(buffer) + at, count - at,
                       static_cast<off_t>(offset + static_cast<int64_t>(at)));
    });
}

int TFileHandle::Read(void* buffer, size_t count, size_t& done) const
{
    return TransferAll(count, done,
                       [&](size_t at) { return ::read(FFd, static_cast<char*>(buffer) + at, count - at); });
}

int TFileHandle::WriteAt(const void* buffer, size_t count, int64_t offset, size_t& done) const
{
    done = 0;
    if (offset < 0)
        return EINVAL;
    return TransferAll(count, done, [&](size_t at) {
        return ::pwrite(FFd, static_cast<const char*>(buffer) + at, count - at,
                        static_cast<off_t>(offset + static_cast<int64_t>(at)));
    });
}

int TFileHandle::Write(const void* buffer, size_t count, size_t& done) const
{
    return TransferAll(count, done,
                       [&](size_t at) { return ::write(FFd, static_cast<const char*>(buffer) + at, count - at); });
}

int TFileHandle::Size(int64_t& size) const
{
    struct stat st {};
    if (::fstat(FFd, &st) != 0)
        return errno;
    size = st.st_size;
    return 0;
}

int TFileHandle::Id(TFileId& id) const
{
    struct stat st {};
    if (::fstat(FFd, &st) != 0)
        return errno;
    id = idOf(st);
    return 0;
}

int TFileHandle::Truncate(int64_t size) const
{
    // A size above the current one extends the file with zero bytes.
    return ::ftruncate(FFd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int TFileHandle::Skip(int64_t delta) const
{
    // Moves relative to the current position; the new position itself is not passed back.
    return ::lseek(FFd, static_cast<off_t>(delta), SEEK_CUR) < 0 ? errno : 0;
}

int TFileHandle::Close()
{
    if (FFd < 0)
        return EBADF;
    // FFd is cleared before close, so the handle counts as closed even when close reports an
    // error; close is not retried on EINTR.
    const int fd = FFd;
    FFd = -1;
    FError = EBADF;
    return ::close(fd) == 0 ? 0 : errno;
}

int TFileHandle::LockExclusive(int64_t start, int64_t length) const
{
    return rangeLock(FFd, F_OFD_SETLKW, F_WRLCK, start, length);
}

// Any error, including a file system without lock support, counts as not locked.
bool TFileHandle::TryLockShared(int64_t start, int64_t length) const
{
    return TrySharedLock(start, length) == 0;
}

int TFileHandle::TrySharedLock(int64_t start, int64_t length) const
{
    return rangeLock(FFd, F_OFD_SETLK, F_RDLCK, start, length);
}

void TFileHandle::Unlock(int64_t start, int64_t length) const
{
    // The result is ignored; unlocking a range that holds no lock is not an error for fcntl.
    rangeLock(FFd, F_OFD_SETLK, F_UNLCK, start, length);
}

int TFileHandle::LockedElsewhere(int64_t start, int64_t length, bool& locked) const
{
    short found = F_UNLCK;
    // A write-lock probe is used so that a shared lock of another open file also shows up; the
    // range itself is left untouched.
    const int err = rangeLock(FFd, F_OFD_GETLK, F_WRLCK, start, length, &found);
    if (err == 0)
        locked = found != F_UNLCK;
    return err;
}

TFileHandle TFileHandle::Duplicate() const
{
    // The duplicate shares the open file description, hence its position and OFD locks, and gets
    // its own close-on-exec flag.
    const int fd = FFd < 0 ? -1 : ::fcntl(FFd, F_DUPFD_CLOEXEC, 0);
    // A closed source yields EBADF rather than whatever errno happens to hold.
    return TFileHandle(fd, fd < 0 ? (FFd < 0 ? EBADF : errno) : 0);
}

TFileHandle TFileHandle::ReopenReadOnly() const
{
    if (FFd < 0)
        return TFileHandle(-1, EBADF);
    // Opening the procfs link of the descriptor reaches the file itself rather than its name, so a
    // renamed or unlinked file is still found; this needs /proc to be mounted.
    const int fd = ::open(("/proc/self/fd/" + std::to_string(FFd)).c_str(), O_RDONLY | O_CLOEXEC);
    return TFileHandle(fd, fd < 0 ? errno : 0);
}

// stat follows symbolic links; the mode keeps only the permission, set-id and sticky bits.
int GetFileStatus(const std::string& name, TFileStatus& status)
{
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        return errno;
    status.Id = idOf(st);
    status.Size = st.st_size;
    status.IsFolder = S_ISDIR(st.st_mode);
    status.Permissions = static_cast<unsigned>(st.st_mode & 07777);
    return 0;
}

int SetFilePermissions(const std::string& name, unsigned permissions)
{
    // Bits above 07777 in the argument are dropped.
    return ::chmod(name.c_str(), static_cast<mode_t>(permissions & 07777)) == 0 ? 0 : errno;
}

int UnlinkFile(const std::string& name)
{
    return ::unlink(name.c_str()) == 0 ? 0 : errno;
}
