/*
 * Byte streams, including the methods that TStream builds on its own virtual Read, Write and Seek:
 * Size, ReadBuffer, WriteBuffer and CopyFrom. TMemoryStream works over a vector and a position.
 * TFileStream works over a POSIX descriptor opened by a case-resolved path and records errno in
 * FLastError, which its errors carry. TFailingStream passes calls to an inner memory stream under
 * read and write byte budgets. TBufferedWriteStream holds bytes until they no longer fit or a
 * seek, size call or Flush needs them written. TBufferedReadStream keeps a window of bytes
 * starting at FBufferPos and seeks its inner stream only when FInnerPos has drifted from FPos.
 */
#include "platform/Streams.h"

#include "platform/Exceptions.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int64_t TStream::Size()
{
    // Finds the end by seeking there, then goes back, so the position is unchanged afterwards.
    // This relies on Seek returning the new position.
    const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    const int64_t end = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return end;
}

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    if (count <= 0)
        return;
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        // Read may return fewer bytes than asked, so the loop goes on until count is reached. A
        // return of 0 means the end or a failure, and either raises with the stream's LastError.
        const int64_t n = Read(p + done, count - done);
        if (n <= 0)
            throw EReadError("Stream read error", LastError());
        done += n;
    }
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    if (count <= 0)
        return;
    const auto* p = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        // Loops for the same reason. A write that makes no progress raises with the stream's
        // LastError.
        const int64_t n = Write(p + done, count - done);
        if (n <= 0)
            throw EWriteError("Stream write error", LastError());
        done += n;
    }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    // A count of 0 rewinds the source and copies all of it. The buffer is at most 64 KiB, so
    // 100000 bytes go as 65536 and then 34464.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)));
    int64_t left = count;
    while (left > 0) {
        const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(buf.size()));
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        left -= n;
    }
    return count;
}

// --- TMemoryStream ---------------------------------------------------------

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    // avail is negative after a seek past the end, and n is then 0.
    const int64_t avail = static_cast<int64_t>(FData.size()) - FPos;
    const int64_t n = std::max<int64_t>(0, std::min(count, avail));
    if (n > 0) {
        std::memcpy(buffer, FData.data() + FPos, static_cast<size_t>(n));
        FPos += n;
    }
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    // A write after seeking past the end grows the data and zero-fills the gap. With a size of 10,
    // position 15 and 2 bytes, the size becomes 17 and bytes 10 to 14 are 0.
    const auto end = static_cast<size_t>(FPos + count);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (static_cast<size_t>(FPos) == FData.size()) {
        // Appended without filling the new room first.
        FData.insert(FData.end(), bytes, bytes + count);
        FPos += count;
        return count;
    }
    if (end > FData.size())
        FData.resize(end);
    std::memcpy(FData.data() + FPos, buffer, static_cast<size_t>(count));
    FPos += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: FPos = offset; break;
    case TSeekOrigin::soCurrent: FPos += offset; break;
    case TSeekOrigin::soEnd: FPos = static_cast<int64_t>(FData.size()) + offset; break;
    }
    // The position is clamped at 0 but may stay past the end, where reads give nothing.
    if (FPos < 0)
        FPos = 0;
    return FPos;
}

void TMemoryStream::SetSize(int64_t newSize)
{
    FData.resize(static_cast<size_t>(std::max<int64_t>(0, newSize)));
    // Shrinking below the position moves the position back to the new end.
    if (FPos > newSize)
        FPos = newSize;
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    // The constructor chooses access from the low two bits only, so the share flag has no effect.
    // The size is taken once, and ReadBuffer raises if the file then delivers fewer bytes.
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    FData.resize(static_cast<size_t>(f.Size()));
    f.ReadBuffer(FData.data(), static_cast<int64_t>(FData.size()));
    FPos = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName)
{
    TFileStream f(fileName, fmCreate);
    f.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
    // An explicit Close makes a failure at closing raise here instead of being lost in the
    // destructor.
    f.Close();
}

// --- TFileStream -----------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, uint16_t mode)
    : FFileName(fileName), FPath(ResolvePath(fileName))
{
    // fmCreate may come with share bits, which change nothing here.
    if ((mode & fmCreate) == fmCreate) {
        // With fmExclusive, O_EXCL makes an existing file fail with EEXIST and leaves it
        // untouched. Otherwise an existing file is emptied. The mode 0666 is reduced by the
        // process umask.
        const int create = (mode & fmExclusive) ? O_EXCL : O_TRUNC;
        FFd = ::open(FPath.c_str(), O_RDWR | O_CREAT | create | O_CLOEXEC, 0666);
        if (FFd < 0) {
            const int err = errno;
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + SysErrorMessage(err), err);
        }
        return;
    }
    int flags = O_RDONLY;
    // The low two bits choose access. The value 3 falls to read-only.
    switch (mode & 0x3) {
    case fmOpenWrite: flags = O_WRONLY; break;
    case fmOpenReadWrite: flags = O_RDWR; break;
    default: break;
    }
    FFd = ::open(FPath.c_str(), flags | O_CLOEXEC);
    if (FFd >= 0) {
        struct stat st {};
        // Opening a folder read-only succeeds on Linux, so fstat turns that case into an EISDIR
        // open error.
        if (::fstat(FFd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(FFd);
            FFd = -1;
            errno = EISDIR;
        }
    }
    if (FFd < 0) {
        // errno is saved before building the message, because the calls that build it may change
        // it.
        const int err = errno;
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + SysErrorMessage(err), err);
    }
}

TFileStream::~TFileStream()
{
    if (FFd >= 0)
        ::close(FFd);
}

void TFileStream::Close()
{
    if (FFd < 0)
        return;
    const int fd = FFd;
    // The descriptor is forgotten before closing, so neither a second Close nor the destructor
    // closes it again, even after a throw.
    FFd = -1;
    if (::close(fd) != 0) {
        FLastError = errno;
        throw EWriteError("Stream write error: " + SysErrorMessage(FLastError), FLastError);
    }
}

int64_t TFileStream::ReadAt(void* buffer, int64_t count, int64_t position) const
{
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (FFd >= 0 && done < count) {
        // pread leaves the shared file offset alone, which is what lets this run on any thread.
        // Interrupted calls are retried. The loop stops at the end of the file or on an error, and
        // FLastError is not touched.
        const ssize_t n = ::pread(FFd, p + done, static_cast<size_t>(count - done), static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Read(void* buffer, int64_t count)
{
    if (FFd < 0 || count <= 0)
        return 0;
    ssize_t n;
    do {
        // Interrupted calls are retried. A failure returns 0 with FLastError set, so ReadBuffer
        // raises with that number.
        n = ::read(FFd, buffer, static_cast<size_t>(count));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        FLastError = errno;
    return n < 0 ? 0 : n;
}

int64_t TFileStream::Write(const void* buffer, int64_t count)
{
    if (FFd < 0 || count <= 0)
        return 0;
    ssize_t n;
    do {
        n = ::write(FFd, buffer, static_cast<size_t>(count));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        FLastError = errno;
        return 0;
    }
    // With a step of 8 MiB, write-out starts once at least 8 MiB have been written since the last
    // start, and the counter goes back to 0, dropping the excess. Offset 0 with length 0 covers
    // the whole file to its end.
    if (FWriteBackStep > 0 && (FSinceWriteBack += n) >= FWriteBackStep) {
        FSinceWriteBack = 0;
        // Only starts the write-out of dirty pages not yet under way.
        ::sync_file_range(FFd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    return n;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    if (FFd < 0)
        return 0;
    int whence = SEEK_SET;
    if (origin == TSeekOrigin::soCurrent)
        whence = SEEK_CUR;
    else if (origin == TSeekOrigin::soEnd)
        whence = SEEK_END;
    const off_t r = ::lseek(FFd, offset, whence);
    // A failed seek returns 0, which cannot be told from position 0.
    return r < 0 ? 0 : r;
}

int64_t TFileStream::Size()
{
    struct stat st {};
    if (FFd < 0 || ::fstat(FFd, &st) != 0)
        return 0;
    return st.st_size;
}

void TFileStream::SetSize(int64_t newSize)
{
    // ftruncate may shorten or extend the file; extended bytes read as zeros.
    if (FFd < 0 || ::ftruncate(FFd, newSize) != 0) {
        FLastError = FFd < 0 ? EBADF : errno;
        throw EWriteError("Stream write error: " + SysErrorMessage(FLastError), FLastError);
    }
    // The position is moved back when it now lies past the new end.
    if (Position() > newSize)
        Seek(newSize, TSeekOrigin::soBeginning);
}

// --- TFailingStream --------------------------------------------------------

int64_t TFailingStream::Read(void* buffer, int64_t count)
{
    // A read budget of -1 means no limit. With a budget of 10, 8 bytes already read and 5 asked,
    // only 2 are read, and every read after that gives 0.
    if (FReadFailAfter >= 0)
        count = std::min(count, FReadFailAfter - FReadTotal);
    if (count <= 0)
        return 0;
    const int64_t n = FInner.Read(buffer, count);
    FReadTotal += n;
    return n;
}

int64_t TFailingStream::Write(const void* buffer, int64_t count)
{
    // With a budget of 10, 8 bytes written and 5 asked, 2 are written. Further writes return 0,
    // which makes WriteBuffer raise with LastError 0.
    const int64_t allowed = std::min(count, FFailAfter - FWritten);
    if (allowed <= 0)
        return 0;
    const int64_t n = FInner.Write(buffer, allowed);
    FWritten += n;
    return n;
}

// --- TBufferedWriteStream ----------------------------------------------------

TBufferedWriteStream::TBufferedWriteStream(TStream& inner, size_t bufferSize)
    : FInner(inner), FBuffer(std::max<size_t>(bufferSize, 1))
{
}

int64_t TBufferedWriteStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const auto n = static_cast<size_t>(count);
    // When the bytes do not fit, what is buffered is flushed first so the order is kept. A write
    // at least the buffer's size then goes straight through. With a 1 MiB buffer holding 900 KiB,
    // a 200 KiB write flushes the buffer and then lands in it.
    if (n > FBuffer.size() - FUsed) {
        Flush();
        if (n >= FBuffer.size()) {
            FInner.WriteBuffer(buffer, count);
            return count;
        }
    }
    std::memcpy(FBuffer.data() + FUsed, buffer, n);
    FUsed += n;
    return count;
}

void TBufferedWriteStream::Flush()
{
    if (FUsed == 0)
        return;
    const size_t n = FUsed;
    // FUsed is cleared before writing, so bytes whose write raised are not written again by a
    // later Flush.
    FUsed = 0;
    FInner.WriteBuffer(FBuffer.data(), static_cast<int64_t>(n));
}

int64_t TBufferedWriteStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // A position query is answered without flushing: the inner position plus the bytes waiting.
    // Any other seek flushes first, so those bytes land where they were meant to.
    if (origin == TSeekOrigin::soCurrent && offset == 0)
        return FInner.Seek(0, TSeekOrigin::soCurrent) + static_cast<int64_t>(FUsed);
    Flush();
    return FInner.Seek(offset, origin);
}

int64_t TBufferedWriteStream::Size()
{
    // Flushing first makes the size include what is still buffered.
    Flush();
    return FInner.Size();
}

void TBufferedWriteStream::SetSize(int64_t newSize)
{
    Flush();
    FInner.SetSize(newSize);
}

// --- TBufferedReadStream -----------------------------------------------------

TBufferedReadStream::TBufferedReadStream(std::unique_ptr<TStream> inner, size_t bufferSize)
    : FInner(std::move(inner)), FBuffer(std::max<size_t>(bufferSize, 1))
{
    // The window starts empty at the inner stream's current position.
    FData = FBuffer.data();
    FSize = FInner->Size();
    FInnerPos = FInner->Position();
    FPos = FInnerPos;
    FBufferPos = FInnerPos;
}

// The whole window is the held bytes, placed at base. With no inner stream, reads outside it give
// nothing.
TBufferedReadStream::TBufferedReadStream(const uint8_t* bytes, size_t count, int64_t base)
    : FData(bytes), FSize(base + static_cast<int64_t>(count)), FPos(base), FBufferPos(base), FBuffered(count),
      FInnerPos(base)
{
}

int64_t TBufferedReadStream::readInner(void* buffer, int64_t count)
{
    // The inner stream is sought only when its position differs from FPos, so sequential refills
    // never seek.
    if (FInnerPos != FPos) {
        FInner->Seek(FPos, TSeekOrigin::soBeginning);
        FInnerPos = FPos;
    }
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const int64_t n = FInner->Read(p + done, count - done);
        if (n <= 0) {
            // A short read before the size taken at construction counts as a failure. A short read
            // at that size is the plain end.
            if (FInnerPos < FSize)
                FFailed = true;
            break;
        }
        done += n;
        FInnerPos += n;
    }
    return done;
}

int64_t TBufferedReadStream::Read(void* buffer, int64_t count)
{
    if (count <= 0 || FPos >= FSize)
        return 0;
    // Reads stop at the size taken at construction, even if the inner stream has grown since.
    count = std::min(count, FSize - FPos);
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const int64_t offset = FPos - FBufferPos;
        // The part of the request inside the window is copied from it first.
        if (offset >= 0 && offset < static_cast<int64_t>(FBuffered)) {
            const int64_t n = std::min(count - done, static_cast<int64_t>(FBuffered) - offset);
            std::memcpy(p + done, FData + offset, static_cast<size_t>(n));
            done += n;
            FPos += n;
            continue;
        }
        const int64_t left = count - done;
        if (!FInner)
            break;
        // A request at least the buffer's size is read straight into the caller's memory and
        // leaves the window as it was.
        if (left >= static_cast<int64_t>(FBuffer.size())) {
            const int64_t n = readInner(p + done, left);
            done += n;
            FPos += n;
            break;
        }
        // The window is refilled at FPos, with at most a buffer's worth and no more than remains
        // before the end.
        FBufferPos = FPos;
        FBuffered = static_cast<size_t>(readInner(FBuffer.data(), std::min<int64_t>(
                                                                      static_cast<int64_t>(FBuffer.size()), FSize - FPos)));
        // Nothing read means the end or a recorded failure, so the read returns what it has.
        if (FBuffered == 0)
            break;
    }
    return done;
}

int64_t TBufferedReadStream::Seek(int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: FPos = offset; break;
    case TSeekOrigin::soCurrent: FPos += offset; break;
    case TSeekOrigin::soEnd: FPos = FSize + offset; break;
    }
    // As in the memory stream, the position is clamped at 0 but kept past the end.
    if (FPos < 0)
        FPos = 0;
    return FPos;
}

void TBufferedReadStream::SetSize(int64_t)
{
    // This stream is read-only, so resizing always raises.
    throw EWriteError("Stream write error");
}
