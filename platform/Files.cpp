/*
 * Provides name-based file operations on resolved paths: existence, rename, copy, folders,
 * DOS-style dates and attributes, and wildcard search. Two cooperating pieces handle saving.
 * TFileLock holds a shared OFD lock on a file's lock range, and TSafeFileWriter writes to a
 * randomly named temporary file beside the target and renames it over the target on commit. A
 * registry of held locks, guarded by one mutex, lets a commit hand a lock on the old file over to
 * the new one. An optional hook can wrap the stream that a save writes to.
 */
#include "platform/Files.h"

#include "platform/Exceptions.h"
#include "platform/Paths.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A safe save starts the write-out of each of these as it goes.
constexpr int64_t WriteBackStep = 4 << 20;

// An empty path never reaches stat and counts as missing.
bool statPath(const std::string& path, struct stat& st)
{
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// The DOS layout uses 7 bits for years since 1980, then 4 for the month, 5 for the day, 5 for the
// hour, 6 for the minute and 5 for the seconds halved. For example, 2024-03-05 10:20:31 stores
// year 44 in the top bits and 15 in the seconds field. Years outside 1980 to 2099 give 0.
int32_t packFileDate(int year, int month, int day, int hour, int minute, int second)
{
    if (year < 1980 || year > 2099)
        return 0;
    const uint32_t v = (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21)
        | (static_cast<uint32_t>(day) << 16) | (static_cast<uint32_t>(hour) << 11)
        | (static_cast<uint32_t>(minute) << 5) | static_cast<uint32_t>(second / 2);
    return static_cast<int32_t>(v);
}

struct DosFields {
    int year, month, day, hour, minute, second;
};

// The reverse of packFileDate. It refuses impossible dates, such as month 0, which includes the
// value 0, or February 29 in a year that is not a leap year.
bool unpackFileDate(int32_t fileDate, DosFields& f)
{
    const auto v = static_cast<uint32_t>(fileDate);
    f.year = static_cast<int>(v >> 25) + 1980;
    f.month = static_cast<int>((v >> 21) & 0x0F);
    f.day = static_cast<int>((v >> 16) & 0x1F);
    f.hour = static_cast<int>((v >> 11) & 0x1F);
    f.minute = static_cast<int>((v >> 5) & 0x3F);
    f.second = static_cast<int>(v & 0x1F) * 2;
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.hour > 23 || f.minute > 59 || f.second > 59)
        return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 is a leap year, 2100 is not, and 2100 lies within the 7-bit year range.
    const bool leap = f.year % 4 == 0 && (f.year % 100 != 0 || f.year % 400 == 0);
    return f.day <= days[f.month - 1] + (f.month == 2 && leap ? 1 : 0);
}

// Uses local time, since DOS stamps carry no zone; gives 0 when the conversion fails or the year
// is out of range.
int32_t stampOf(const struct stat& st)
{
    const time_t t = st.st_mtime;
    struct tm lt {};
    if (!::localtime_r(&t, &lt))
        return 0;
    return packFileDate(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
}

// Anything that is not a folder gets faArchive; read only means that no write bit is set for
// anyone.
int attrOf(const struct stat& st)
{
    int a = 0;
    if (S_ISDIR(st.st_mode))
        a |= faDirectory;
    else
        a |= faArchive;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        a |= faReadOnly;
    return a;
}

// Upper-casing through Qt lets non-ASCII letters match and sort regardless of case.
QString folded(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toUpper();
}

// Backtracking glob: after a mismatch following a "*", the star takes one more name character and
// matching restarts after it. For example, mask A*C on ABBC retries at the first B, then the
// second B, and then matches the C.
bool matchFrom(const QString& name, qsizetype ni, const QString& mask, qsizetype mi)
{
    // Iterative glob with one backtrack point per "*".
    qsizetype starMask = -1, starName = 0;
    while (ni < name.size()) {
        if (mi < mask.size() && (mask[mi] == u'?' || mask[mi] == name[ni])) {
            ++mi;
            ++ni;
        } else if (mi < mask.size() && mask[mi] == u'*') {
            starMask = mi++;
            starName = ni;
        } else if (starMask >= 0) {
            mi = starMask + 1;
            ni = ++starName;
        } else {
            return false;
        }
    }
    // Stars left at the end of the mask match an empty rest of the name.
    while (mi < mask.size() && mask[mi] == u'*')
        ++mi;
    return mi == mask.size();
}

TSaveStreamHook& saveStreamHook()
{
    static TSaveStreamHook hook;
    return hook;
}

// The locks this process holds, so that a safe save can hand one on.
std::mutex& locksMutex()
{
    static std::mutex m;
    return m;
}

std::vector<TFileLock*>& heldLocks()
{
    static std::vector<TFileLock*> locks;
    return locks;
}

// The caller holds locksMutex. Only locks in the Held state count, and they are compared by
// resolved path.
TFileLock* heldLockOf(const std::string& path)
{
    for (TFileLock* lock : heldLocks())
        if (lock->State() == TFileLock::Held && lock->Path() == path)
            return lock;
    return nullptr;
}

// Accepts exactly the 16 lowercase hex digits that randomSuffix writes.
bool isLeftoverSuffix(const std::string& suffix)
{
    return suffix.size() == 16 &&
        std::all_of(suffix.begin(), suffix.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string randomSuffix()
{
    // One generator per thread, seeded per process, so no locking is needed and parallel saves
    // draw different names.
    static thread_local std::mt19937_64 gen(std::random_device{}() ^ static_cast<uint64_t>(::getpid()));
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
    return buf;
}

} // namespace

bool FileExists(const std::string& name)
{
    struct stat st {};
    return statPath(ResolvePath(name), st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& name)
{
    struct stat st {};
    return statPath(ResolvePath(name), st) && S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& name)
{
    const std::string p = ResolvePath(name);
    struct stat st {};
    // Folders are refused before unlink is tried.
    if (!statPath(p, st) || S_ISDIR(st.st_mode))
        return false;
    return ::unlink(p.c_str()) == 0;
}

// Renames a file (resolved names) unless the new name exists: 0, or the
// system error number (EEXIST when the name is taken).
static int renameFileNoReplace(const std::string& from, const std::string& to)
{
    // renameat2 with RENAME_NOREPLACE refuses an existing target atomically.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS mean the call or its flag is unsupported; any other error is final.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without it: a link refuses an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

bool RenameFile(const std::string& oldName, const std::string& newName)
{
    const std::string from = ResolvePath(oldName);
    const std::string to = ResolvePath(newName);
    struct stat st {};
    if (!statPath(from, st))
        return false;
    // The same resolved name needs no rename and counts as success.
    if (from == to)
        return true;
    if (!S_ISDIR(st.st_mode))
        return renameFileNoReplace(from, to) == 0;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // Folders cannot be linked: the name is looked at first.
    struct stat tt {};
    // lstat is used so that even a dangling symbolic link counts as a taken name.
    if (::lstat(to.c_str(), &tt) == 0)
        return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool ReplaceFile(const std::string& source, const std::string& target)
{
    const std::string from = ResolvePath(source);
    const std::string to = ResolvePath(target);
    // Unlike RenameFile, this replaces an existing target through rename.
    return !from.empty() && !to.empty() && ::rename(from.c_str(), to.c_str()) == 0;
}

bool CopyFile(const std::string& src, const std::string& dst, bool failIfExists)
{
    const std::string from = ResolvePath(src);
    const std::string to = ResolvePath(dst);
    struct stat st {};
    if (!statPath(from, st) || S_ISDIR(st.st_mode))
        return false;
    struct stat dt {};
    const bool existed = statPath(to, dt);
    if (existed && (S_ISDIR(dt.st_mode) || failIfExists))
        return false;
    // Device and inode are compared, so the same file under a second name, such as a hard link, is
    // refused.
    if (existed && dt.st_dev == st.st_dev && dt.st_ino == st.st_ino)
        return false;   // the same file: truncating it would lose it
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // With failIfExists, O_EXCL also refuses a name that was created after the check above.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0), 0666);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    // A 64 KiB buffer on the stack. The inner loop writes until each chunk is out and treats a
    // zero-byte write as failure.
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        ssize_t off = 0;
        while (off < n) {
            const ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            off += w;
        }
        if (!ok)
            break;
    }
    ::close(in);
    // The target's close is checked, because a delayed write error can surface there.
    if (::close(out) != 0)
        ok = false;
    // Only a file that did not exist before is removed on failure.
    if (!ok && !existed)
        ::unlink(to.c_str());
    return ok;
}

bool CreateDir(const std::string& dir)
{
    // A trailing delimiter is stripped first; mkdir fails when the parent is missing or the name
    // exists.
    const std::string p = ResolvePath(ExcludeTrailingPathDelimiter(dir));
    return !p.empty() && ::mkdir(p.c_str(), 0777) == 0;
}

bool RemoveDir(const std::string& dir)
{
    const std::string p = ResolvePath(ExcludeTrailingPathDelimiter(dir));
    return !p.empty() && ::rmdir(p.c_str()) == 0;
}

bool ForceDirectories(const std::string& dir)
{
    std::string p = ResolvePath(ExcludeTrailingPathDelimiter(dir));
    if (p.empty())
        return false;
    // Trailing slashes are removed, but a lone "/" is kept.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    struct stat st {};
    if (statPath(p, st))
        return S_ISDIR(st.st_mode);
    // Creates each prefix that ends at a slash or at the end, for example /a, then /a/b, then
    // /a/b/c. Existing ones pass through EEXIST, and the final stat confirms that a folder
    // resulted.
    for (size_t pos = 1; pos <= p.size(); ++pos) {
        if (pos != p.size() && p[pos] != '/')
            continue;
        const std::string part = p.substr(0, pos);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return statPath(p, st) && S_ISDIR(st.st_mode);
}

// -1 for missing names and for folders.
int64_t FileSize(const std::string& name)
{
    struct stat st {};
    if (!statPath(ResolvePath(name), st) || S_ISDIR(st.st_mode))
        return -1;
    return st.st_size;
}

// -1 for missing names and for folders; 0 when the stamp cannot be packed.
int32_t FileAge(const std::string& name)
{
    struct stat st {};
    if (!statPath(ResolvePath(name), st) || S_ISDIR(st.st_mode))
        return -1;
    return stampOf(st);
}

// Sets only the modification time; UTIME_OMIT leaves the access time as it is.
int FileSetDate(const std::string& name, int32_t fileDate)
{
    DosFields f {};
    if (!unpackFileDate(fileDate, f))
        return EINVAL;
    struct tm lt {};
    lt.tm_year = f.year - 1900;
    lt.tm_mon = f.month - 1;
    lt.tm_mday = f.day;
    lt.tm_hour = f.hour;
    lt.tm_min = f.minute;
    lt.tm_sec = f.second;
    // -1 lets mktime decide on daylight saving for the local date.
    lt.tm_isdst = -1;
    const time_t t = ::mktime(&lt);
    if (t == static_cast<time_t>(-1))
        return EINVAL;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = t;
    times[1].tv_nsec = 0;
    const std::string p = ResolvePath(name);
    if (::utimensat(AT_FDCWD, p.c_str(), times, 0) != 0)
        return errno;
    return 0;
}

bool GetFileIdentity(const std::string& name, TFileIdentity& identity)
{
    struct stat st {};
    if (!statPath(ResolvePath(name), st) || S_ISDIR(st.st_mode))
        return false;
    identity.Device = static_cast<uint64_t>(st.st_dev);
    identity.Inode = static_cast<uint64_t>(st.st_ino);
    identity.Size = st.st_size;
    // Nanoseconds since the epoch; int64_t holds this until about the year 2262.
    identity.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

int FileGetAttr(const std::string& name)
{
    struct stat st {};
    if (!statPath(ResolvePath(name), st))
        return -1;
    return attrOf(st);
}

int FileSetAttr(const std::string& name, int attr)
{
    const std::string p = ResolvePath(name);
    struct stat st {};
    // Gives errno from stat, or ENOENT when the path was empty and stat never ran.
    if (!statPath(p, st))
        return errno ? errno : ENOENT;
    mode_t mode = st.st_mode & 07777;
    // Setting read only clears every write bit. Clearing it adds only the owner's write bit, and
    // only when no write bit was set.
    if (attr & faReadOnly)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        mode |= S_IWUSR;
    // chmod is skipped when the mode is unchanged.
    if (mode == (st.st_mode & 07777))
        return 0;
    return ::chmod(p.c_str(), mode) == 0 ? 0 : errno;
}

bool FileIsReadOnly(const std::string& name)
{
    const int a = FileGetAttr(name);
    return a >= 0 && (a & faReadOnly) != 0;
}

bool FileSetReadOnly(const std::string& name, bool readOnly)
{
    const int a = FileGetAttr(name);
    if (a < 0)
        return false;
    return FileSetAttr(name, readOnly ? (a | faReadOnly) : (a & ~faReadOnly)) == 0;
}

// Both sides are upper-cased first, so matching ignores case.
bool MatchesMask(const std::string& name, const std::string& mask)
{
    const QString n = folded(name);
    const QString m = folded(mask);
    if (matchFrom(n, 0, m, 0))
        return true;
    // As on Windows, a trailing ".*" also matches names without an extension.
    return m.endsWith(u".*") && matchFrom(n, 0, m.left(m.size() - 2), 0);
}

std::vector<TSearchEntry> FindFiles(const std::string& pattern)
{
    std::vector<TSearchEntry> result;
    // An empty folder part means the current folder; an empty mask gives no entries.
    std::string dir = ExtractFilePath(pattern);
    const std::string mask = ExtractFileName(pattern);
    if (mask.empty())
        return result;
    const std::string folder = dir.empty() ? std::string(".") : ResolvePath(dir);
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return result;
    std::string base = folder;
    if (base.back() != '/')
        base += '/';
    std::vector<std::pair<QString, TSearchEntry>> found;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || !MatchesMask(name, mask))
            continue;
        struct stat st {};
        // stat follows links, so a link is listed with its target's size and kind; entries whose
        // stat fails are skipped.
        if (::stat((base + name).c_str(), &st) != 0)
            continue;
        TSearchEntry entry;
        entry.Name = name;
        entry.Size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
        entry.Attr = attrOf(st);
        entry.Time = stampOf(st);
        found.emplace_back(folded(name), std::move(entry));
    }
    ::closedir(d);
    // Sorted by folded name, with ties broken by the exact bytes, so the result does not depend on
    // the order readdir returns.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        const int c = QString::compare(a.first, b.first, Qt::CaseSensitive);
        return c != 0 ? c < 0 : a.second.Name < b.second.Name;
    });
    result.reserve(found.size());
    for (auto& f : found)
        result.push_back(std::move(f.second));
    return result;
}

// --- TFileLock ---------------------------------------------------------------

TFileLock::TFileLock(const std::string& name) : FPath(ResolvePath(name))
{
    // A save of another process may replace the file between the open and
    // the lock: the lock counts only while the name still leads to the file
    // locked.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Each attempt opens the name afresh. When the name leads to another file after the check,
        // the loop tries again, up to 10 times; after that the lock is not held.
        TFileHandle handle(FPath, TFileHandle::ofRead);
        TFileId id;
        if (!handle.IsOpen() || handle.Id(id) != 0)
            return;
        // EAGAIN or EACCES mean an exclusive lock elsewhere. Any other error leaves the lock
        // untaken and the state as it was.
        const int err = handle.TrySharedLock(LockStart, LockLength);
        if (err == EAGAIN || err == EACCES) {
            FState = Busy;
            return;
        }
        if (err != 0)
            return;
        // A shared lock of another open file does not keep ours out.
        bool elsewhere = false;
        if (handle.LockedElsewhere(LockStart, LockLength, elsewhere) != 0)
            return;
        if (elsewhere) {
            FState = Busy;
            return;
        }
        TFileStatus now;
        // The name must still have the device and inode of the opened file. Only then does the
        // handle move in, and the lock joins the registry under the mutex.
        if (GetFileStatus(FPath, now) == 0 && now.Id == id) {
            FHandle = std::move(handle);
            FState = Held;
            std::lock_guard<std::mutex> guard(locksMutex());
            heldLocks().push_back(this);
            return;
        }
    }
}

TFileLock::~TFileLock()
{
    Release();
}

// Can be called repeatedly, since removing an absent pointer and closing a closed handle both do
// nothing.
void TFileLock::Release()
{
    {
        std::lock_guard<std::mutex> guard(locksMutex());
        auto& locks = heldLocks();
        locks.erase(std::remove(locks.begin(), locks.end(), this), locks.end());
    }
    // Closing the last descriptor of the open file drops its OFD lock.
    FHandle.Close();
    FState = Unavailable;
}

void TFileLock::Adopt(TFileHandle handle)
{
    // The move assignment closes the earlier handle, which releases the lock on the replaced file.
    FHandle = std::move(handle);
}

int TFileLock::LockNewFile(const TFileHandle& handle)
{
    // Uses the same range as the constructor, so a lock handed over to a new file covers the same
    // bytes.
    return handle.TrySharedLock(LockStart, LockLength);
}

// --- TSafeFileWriter ---------------------------------------------------------

TSafeFileWriter::TSafeFileWriter(const std::string& target)
    : FTarget(ResolvePath(target))
{
    // The temporary name is the target plus ".~" and 16 hex digits, the form that
    // RemoveSaveLeftovers looks for.
    const std::string stem = FTarget + ".~";
    int fd = -1;
    // O_EXCL ensures the name is new. Up to 100 names are tried, and only EEXIST leads to another
    // try.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        FTempPath = stem + randomSuffix();
        fd = ::open(FTempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int err = errno;
        FTempPath.clear();
        throw EFCreateError("Cannot create file \"" + target + "\". " + SysErrorMessage(err), err);
    }
    ::close(fd);
    try {
        // The first descriptor only reserved the name; the stream reopens the file.
        FStream = std::make_unique<TFileStream>(FTempPath, fmOpenReadWrite);
        // The commit flushes to disk; a long file is on its way by then.
        FStream->SetWriteBackStep(WriteBackStep);
        // A hook may return a wrapping stream, which Stream then hands out instead of the file
        // stream.
        if (saveStreamHook())
            FHooked = saveStreamHook()(FTarget, *FStream);
    } catch (...) {
        // On any failure the temporary file is removed and the exception passed on.
        FStream.reset();
        ::unlink(FTempPath.c_str());
        FTempPath.clear();
        throw;
    }
}

TSafeFileWriter::~TSafeFileWriter()
{
    // A writer that was not committed removes its temporary file.
    if (!FDone)
        discard();
}

TStream& TSafeFileWriter::Stream()
{
    if (FHooked)
        return *FHooked;
    return *FStream;
}

void TSafeFileWriter::discard()
{
    FDone = true;
    // The wrapper is released before the file stream it was given.
    FHooked.reset();
    FStream.reset();
    if (!FTempPath.empty())
        ::unlink(FTempPath.c_str());
}

void TSafeFileWriter::syncTemp()
{
    // The wrapper is destroyed before fsync, so nothing goes through it afterwards.
    FHooked.reset();
    if (::fsync(FStream->Handle()) != 0) {
        const int err = errno;
        throw EWriteError("Stream write error: " + SysErrorMessage(err), err);
    }
}

void TSafeFileWriter::Commit()
{
    if (FDone)
        return;
    try {
        syncTemp();
        // The replaced file's permissions (a read-only attribute among them)
        // come at the end: a file without write permission could not be
        // opened for writing by a user other than root.
        struct stat old {};
        // Only an existing target that is not a folder passes its mode on; a new target keeps 0666
        // less the umask.
        if (statPath(FTarget, old) && !S_ISDIR(old.st_mode))
            ::fchmod(FStream->Handle(), old.st_mode & 07777);
        FStream->Close();
        // A lock this process holds on the target moves to the new file
        // before it takes the name.
        std::unique_lock<std::mutex> guard(locksMutex());
        // The mutex stays held through the rename, so no held lock changes between the lookup and
        // the handover.
        TFileLock* lock = heldLockOf(FTarget);
        TFileHandle lockHandle;
        if (lock) {
            // A separate read-only descriptor on the temporary file takes the shared lock; if that
            // fails, the lock stays with the old file.
            lockHandle = TFileHandle(FTempPath, TFileHandle::ofRead);
            if (lockHandle.IsOpen() && TFileLock::LockNewFile(lockHandle) != 0)
                lockHandle.Close();
        }
        if (::rename(FTempPath.c_str(), FTarget.c_str()) != 0) {
            const int err = errno;
            throw EFCreateError("Cannot create file \"" + FTarget + "\". " + SysErrorMessage(err), err);
        }
        // Adopt closes the old handle only after the rename, so the new file is already locked
        // when it takes the name.
        if (lockHandle.IsOpen())
            lock->Adopt(std::move(lockHandle));
    } catch (...) {
        discard();
        throw;
    }
    FDone = true;
    FStream.reset();
}

bool TSafeFileWriter::CommitNew(bool readOnly, TFileHandle& lockHandle)
{
    // A handle passed in is closed first, so on false it always comes back closed.
    lockHandle.Close();
    if (FDone)
        return false;
    try {
        syncTemp();
        struct stat st {};
        // A read-only new file loses every write bit.
        if (readOnly && ::fstat(FStream->Handle(), &st) == 0)
            ::fchmod(FStream->Handle(), st.st_mode & 07777 & ~0222);
        FStream->Close();
        lockHandle = TFileHandle(FTempPath, TFileHandle::ofRead);
        if (lockHandle.IsOpen() && TFileLock::LockNewFile(lockHandle) != 0)
            lockHandle.Close();
        // The no-replace rename leaves a name alone that another process created meanwhile, and
        // false is returned.
        const int err = renameFileNoReplace(FTempPath, FTarget);
        if (err == EEXIST) {
            lockHandle.Close();
            discard();
            return false;
        }
        if (err != 0)
            throw EFCreateError("Cannot create file \"" + FTarget + "\". " + SysErrorMessage(err), err);
    } catch (...) {
        lockHandle.Close();
        discard();
        throw;
    }
    FDone = true;
    FStream.reset();
    return true;
}

std::unique_ptr<TFileLock> TFileLock::CreateLocked(const std::string& name,
                                                   const std::function<void(TStream&)>& writer, bool readOnly)
{
    // An existing file or folder of that name gives null early; CommitNew still refuses one
    // created later.
    if (FileExists(name) || DirectoryExists(name))
        return nullptr;
    TSafeFileWriter w(name);
    writer(w.Stream());
    TFileHandle handle;
    if (!w.CommitNew(readOnly, handle))
        return nullptr;
    // The lock joins the registry only when the lock on the new file was taken; otherwise it is
    // returned without a handle.
    std::unique_ptr<TFileLock> lock(new TFileLock());
    lock->FPath = ResolvePath(name);
    if (handle.IsOpen()) {
        lock->FHandle = std::move(handle);
        lock->FState = Held;
        std::lock_guard<std::mutex> guard(locksMutex());
        heldLocks().push_back(lock.get());
    }
    return lock;
}

void SaveFileSafely(const std::string& target, const std::function<void(TStream&)>& writer)
{
    TSafeFileWriter w(target);
    writer(w.Stream());
    w.Commit();
}

// Lists the entries matching the target name plus ".~*" beside the target and counts the unlink
// calls that succeed.
int RemoveSaveLeftovers(const std::string& target)
{
    const std::string path = ResolvePath(target);
    const std::string folder = ExtractFilePath(path);
    const std::string stem = ExtractFileName(path) + ".~";
    int removed = 0;
    for (const TSearchEntry& entry : FindFiles(folder + stem + "*")) {
        // Only the writer's own names, exactly as it makes them.
        if (entry.Name.compare(0, stem.size(), stem) != 0 || !isLeftoverSuffix(entry.Name.substr(stem.size())) ||
            (entry.Attr & faDirectory))
            continue;
        if (::unlink((folder + entry.Name).c_str()) == 0)
            ++removed;
    }
    return removed;
}

std::unique_ptr<TStream> HookSaveStream(const std::string& target, TStream& file)
{
    // Passes the resolved name, as the writer's constructor does.
    return saveStreamHook() ? saveStreamHook()(ResolvePath(target), file) : nullptr;
}

TSaveStreamHook SetSaveStreamHook(TSaveStreamHook hook)
{
    // Returns the previous hook, so a caller can put it back.
    TSaveStreamHook previous = std::move(saveStreamHook());
    saveStreamHook() = std::move(hook);
    return previous;
}
