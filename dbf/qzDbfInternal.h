#pragma once
// Internals shared by the engine's source files (qzDbf*.cpp), not for use
// outside dbf/: error codes, byte helpers, short-lived file handles and the
// lock byte's guard.
//
//   qzDbf.cpp       header and descriptors, reports, the read path
//   qzDbfLock.cpp   the lock byte, the holder's mark, a table replaced meanwhile
//   qzDbfWrite.cpp  field values, Post, Append, Delete, defining and creating tables
//   qzDbfIndex.cpp  index files: order, updates, building, search
//   qzDbfMemo.cpp   the attachment store
//   qzDbfPack.cpp   packing

#include "dbf/qzDbf.h"
#include "platform/Exceptions.h"
#include "platform/FileHandle.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qzdbf {

// Run-time error codes of failures that have no system error number.
constexpr int kErrFileNotOpen = 103;
constexpr int kErrRead = 100;
constexpr int kErrWrite = 101;

// Raises EInOutError with the run-time's message for the code.
[[noreturn]] void ioError(int code);

inline int32_t get32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
                                | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

inline void put32(uint8_t* p, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

inline char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

inline std::string upperAscii(std::string s)
{
    for (char& c : s)
        c = upperAscii(c);
    return s;
}

inline std::string lowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

// Removes characters up to and including the blank (0x00-0x20) at both ends.
inline std::string trimBytes(const char* p, size_t n)
{
    size_t b = 0;
    while (b < n && static_cast<unsigned char>(p[b]) <= 0x20)
        ++b;
    while (n > b && static_cast<unsigned char>(p[n - 1]) <= 0x20)
        --n;
    return std::string(p + b, n - b);
}

inline std::string trimBytes(const std::string& s)
{
    return trimBytes(s.data(), s.size());
}

inline std::string padRight(std::string s, size_t n)
{
    if (s.size() < n)
        s.append(n - s.size(), ' ');
    return s;
}

// A name taken from a file's bytes must stay inside the table's folder.
inline bool unsafeName(const std::string& name)
{
    return name.find('/') != std::string::npos || name.find('\\') != std::string::npos
        || name.find("..") != std::string::npos;
}

// Raises why f could not be opened.
inline void require(const TFileHandle& f)
{
    if (!f.IsOpen())
        ioError(f.OpenError() ? f.OpenError() : EIO);
}

// Closes f and raises what the system reports; nothing for a closed handle.
inline void closeChecked(TFileHandle& f)
{
    if (!f.IsOpen())
        return;
    if (const int err = f.Close())
        ioError(err);
}

// Reads up to n bytes at offset (fewer only at the end of the file).
inline size_t readAt(const TFileHandle& f, void* buf, size_t n, int64_t offset)
{
    size_t done = 0;
    if (const int err = f.ReadAt(buf, n, offset, done))
        ioError(err);
    return done;
}

inline size_t readSeq(const TFileHandle& f, void* buf, size_t n)
{
    size_t done = 0;
    if (const int err = f.Read(buf, n, done))
        ioError(err);
    return done;
}

inline void writeAt(const TFileHandle& f, const void* buf, size_t n, int64_t offset)
{
    size_t done = 0;
    if (const int err = f.WriteAt(buf, n, offset, done))
        ioError(err);
    if (done < n)
        ioError(kErrWrite);
}

inline void writeSeq(const TFileHandle& f, const void* buf, size_t n)
{
    size_t done = 0;
    if (const int err = f.Write(buf, n, done))
        ioError(err);
    if (done < n)
        ioError(kErrWrite);
}

inline int64_t sizeOf(const TFileHandle& f)
{
    int64_t size = 0;
    if (const int err = f.Size(size))
        ioError(err);
    return size;
}

// Writes a whole file through a temporary file renamed over it.
void saveBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// An exclusive lock on the header's lock byte makes its test-and-set atomic
// against other writers (threads and processes alike).
class ByteLock {
public:
    explicit ByteLock(const TFileHandle& f) : FFile(f), FLocked(f.LockExclusive(14, 1) == 0) {}
    ~ByteLock()
    {
        if (FLocked)
            FFile.Unlock(14, 1);
    }
    ByteLock(const ByteLock&) = delete;
    ByteLock& operator=(const ByteLock&) = delete;
    bool locked() const { return FLocked; }

private:
    const TFileHandle& FFile;
    bool FLocked;
};

// Sets the holder's mark on f's open file (see qzDbfLock.cpp).
bool setHolderLock(const TFileHandle& f);
// Forgets this process's mark on the file: its lock goes with the last handle.
void dropHolder(const TFileId& id);

// Runs the unlock however the scope ends.
template <typename F>
class Finally {
public:
    explicit Finally(F f) : FFn(std::move(f)) {}
    ~Finally()
    {
        FFn();
    }
    Finally(const Finally&) = delete;
    Finally& operator=(const Finally&) = delete;

private:
    F FFn;
};

} // namespace qzdbf
