#pragma once
// File and folder functions by Windows-style names. Every name goes through
// ResolvePath, so "\" separates and letter case does not matter for names
// that exist. Attributes follow Windows: the read-only attribute is the
// file's write permission (read-only = no write bit for anyone).

#include "platform/FileHandle.h"
#include "platform/Streams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Attribute bits as Windows reports them.
enum : int {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faVolumeID = 0x08,
    faDirectory = 0x10,
    faArchive = 0x20,
    faAnyFile = 0x3F,
};

// True for an existing entry that is not a folder.
bool FileExists(const std::string& name);
bool DirectoryExists(const std::string& name);

// Deletes a file (never a folder); False when nothing was deleted.
bool DeleteFile(const std::string& name);
// Renames a file or folder. As on Windows, fails when newName already exists.
bool RenameFile(const std::string& oldName, const std::string& newName);
// Renames source over target in one step, replacing target when it exists;
// at every moment one of the two names holds a complete file.
bool ReplaceFile(const std::string& source, const std::string& target);
// Copies the contents of src to dst (a new file: neither attributes nor the
// file time come along). With failIfExists an existing dst is left alone and
// the result is False; otherwise it is overwritten.
bool CopyFile(const std::string& src, const std::string& dst, bool failIfExists);

bool CreateDir(const std::string& dir);
bool RemoveDir(const std::string& dir);
// Creates the folder and every missing folder above it; True when it exists afterwards.
bool ForceDirectories(const std::string& dir);

// Size in bytes, -1 when the file does not exist.
int64_t FileSize(const std::string& name);

// The file's modification time as a file-date stamp in local time (the DOS
// layout of DateTimeToFileDate in platform/DateTime.h), -1 when it does not exist.
int32_t FileAge(const std::string& name);
// Sets the modification time from a stamp; 0 on success, else the system error number.
int FileSetDate(const std::string& name, int32_t fileDate);

// One version of a file: equal only for the same file, unchanged since
// (device, inode, size, modification time in nanoseconds).
struct TFileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = 0;
    int64_t ModifiedNs = 0;
    bool operator==(const TFileIdentity&) const = default;
};
// False when the name is no existing file.
bool GetFileIdentity(const std::string& name, TFileIdentity& identity);

// Attributes of a file or folder (faReadOnly, faDirectory, faArchive), -1 when missing.
int FileGetAttr(const std::string& name);
// Only faReadOnly is applied: set, every write bit is removed; cleared, the
// owner's write bit is given back. 0 on success, else the system error number.
int FileSetAttr(const std::string& name, int attr);
bool FileIsReadOnly(const std::string& name);
bool FileSetReadOnly(const std::string& name, bool readOnly);

// One entry of a folder search.
struct TSearchEntry {
    std::string Name;   // name in the folder, without its path
    int64_t Size = 0;
    int Attr = 0;       // fa... bits
    int32_t Time = 0;   // file-date stamp of the modification time
};

// Entries of the pattern's folder whose names match the pattern's last part
// ("*" any run of characters, "?" one character, "*.*" everything) without
// regard to case, folders included, "." and ".." left out. Sorted by name
// without regard to case, as Windows lists a folder.
std::vector<TSearchEntry> FindFiles(const std::string& pattern);
// The name matching FindFiles uses.
bool MatchesMask(const std::string& name, const std::string& mask);

// Writes a file through a temporary file in the same folder, then renames it
// over the target. Until Commit the target is untouched; when the writer is
// dropped without Commit (an exception), the temporary file is removed.
// The temporary file is the target's name followed by ".~" and 16 lower-case
// hexadecimal digits. Errors carry the system's error number (EStreamError).
class TSafeFileWriter {
public:
    // Raises EFCreateError when the temporary file cannot be created.
    explicit TSafeFileWriter(const std::string& target);
    ~TSafeFileWriter();
    TSafeFileWriter(const TSafeFileWriter&) = delete;
    TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

    TStream& Stream();
    // Flushes, closes and renames over the target; raises EWriteError or
    // EFCreateError on failure (the temporary file is removed, the target kept).
    void Commit();
    // Commit for a file that must not exist yet: made read-only when asked
    // and given the lock, both before it takes the name, which an existing
    // file keeps (false then, the temporary file removed). lockHandle holds
    // the lock, or is closed where the file system has none. Raises as Commit.
    bool CommitNew(bool readOnly, TFileHandle& lockHandle);
    const std::string& TempPath() const { return FTempPath; }

private:
    void discard();
    // Ends the hook's stream and puts the temporary file's bytes on disk.
    void syncTemp();

    std::string FTarget;
    std::string FTempPath;
    std::unique_ptr<TFileStream> FStream;
    std::unique_ptr<TStream> FHooked;
    bool FDone = false;
};

// An operating-system lock on a file, held while the object lives: a
// byte-range lock of the open file (owned by this object's open file, not by
// the process, so closing another handle of the file keeps it), which
// network file systems hand to their server, so other PCs see it too.
// Another process, or another TFileLock on the same file, finds it taken; the
// system drops it when the process ends, also when it is killed. A safe save
// of the locked file hands the lock on to the new file before the new file
// takes the name, so it is held without a gap.
//
// The lock is shared on a byte far beyond the data (a file open for reading
// can take it, also one without write permission, and a share whose locks
// keep others from the range keeps no one from reading the file); a holder
// also makes sure that no other open file holds it. Two taking it at the same
// moment may therefore both find it busy, never both held.
class TFileLock {
public:
    enum TState {
        Held,       // this object holds the lock
        Busy,       // someone else holds it
        Unavailable // no lock could be tried: no such file, or the file system has no locks
    };
    // The locked byte range.
    static constexpr int64_t LockStart = 0x40000000;
    static constexpr int64_t LockLength = 1;

    // Tries once to take the lock on an existing file.
    explicit TFileLock(const std::string& name);
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    TState State() const { return FState; }
    // Lets the lock go (State becomes Unavailable).
    void Release();
    // The resolved name of the locked file.
    const std::string& Path() const { return FPath; }
    // For the safe file writer: the new file under this name now holds the
    // lock through handle, which the object takes over (the old file's
    // handle is closed).
    void Adopt(TFileHandle handle);
    // Takes the lock on an open file for the new file of a save: 0 or the
    // system error number.
    static int LockNewFile(const TFileHandle& handle);
    // Creates name, which must not exist, with what writer puts in it,
    // through a temporary file that is made read-only (when asked) and locked
    // before it takes the name, so the file is never seen without them. Null
    // when the name exists already (nothing is written then); else a lock
    // that is Held, or Unavailable where the file system has no locks.
    // Raises what the writer raises, EFCreateError and EWriteError.
    static std::unique_ptr<TFileLock> CreateLocked(const std::string& name, const std::function<void(TStream&)>& writer,
                                                   bool readOnly);

private:
    TFileLock() = default;

    std::string FPath;
    TFileHandle FHandle;
    TState FState = Unavailable;
};

// TSafeFileWriter in one call: writer fills the stream; any exception from it
// leaves the old file as it was and is passed on.
void SaveFileSafely(const std::string& target, const std::function<void(TStream&)>& writer);

// Removes the temporary files that interrupted saves of target left beside
// it (target + ".~" + 16 hexadecimal digits); other names are kept. Only for
// files that no other process saves at the same time. Returns how many went.
int RemoveSaveLeftovers(const std::string& target);

// Test seam: a hook between every safe file writer and its temporary file.
// Called with the resolved target and the temporary file's stream; a stream
// it returns is handed to the writer in place of the file (it passes the
// writes on, or delays or fails them on purpose), nullptr keeps the file.
// Returns the previous hook.
using TSaveStreamHook = std::function<std::unique_ptr<TStream>(const std::string& target, TStream& file)>;
TSaveStreamHook SetSaveStreamHook(TSaveStreamHook hook);
// The same hook for a writer that writes its file in place (the terminals'
// files): the stream to write through in place of file, or nullptr for file.
std::unique_ptr<TStream> HookSaveStream(const std::string& target, TStream& file);
