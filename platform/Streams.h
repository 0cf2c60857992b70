#pragma once
// Byte streams: the interface the object stream and the file code read and
// write through, with file and memory implementations and a stream that fails
// on purpose (tests cannot make a write fail through permissions as root).

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Reads up to count bytes; returns how many were read (0 at the end).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes up to count bytes; returns how many were written.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();
    virtual void SetSize(int64_t newSize) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }

    // Exactly count bytes or EReadError / EWriteError.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source (all from its start when count is 0).
    int64_t CopyFrom(TStream& source, int64_t count);
    // The system's error number of the last read or write that failed, 0
    // when the stream knows none; the errors above carry it.
    virtual int LastError() const { return 0; }
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : FData(std::move(bytes)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t newSize) override;

    const std::vector<uint8_t>& Bytes() const { return FData; }
    std::vector<uint8_t>& Bytes() { return FData; }
    void Clear() { FData.clear(); FPos = 0; }
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);

private:
    std::vector<uint8_t> FData;
    int64_t FPos = 0;
};

// Open modes of TFileStream (the access bits and the share bits combine).
enum : uint16_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareCompat = 0x0000,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,
    // With fmCreate: the file must not exist yet; an existing name raises
    // EFCreateError with the error code EEXIST and is left as it is.
    fmExclusive = 0x0004,
};

// A file opened by a Windows-style name; the name is resolved without regard
// to letter case. Opening fails with EFOpenError, creating with EFCreateError.
class TFileStream : public TStream {
public:
    TFileStream(const std::string& fileName, uint16_t mode);
    ~TFileStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t newSize) override;

    const std::string& FileName() const { return FFileName; }
    // The resolved name on disk.
    const std::string& ActualPath() const { return FPath; }
    int Handle() const { return FFd; }
    // Reads up to count bytes at position without moving the stream's
    // position, on any thread; the number read (fewer at the end or on a
    // failure, which it does not record).
    int64_t ReadAt(void* buffer, int64_t count, int64_t position) const;
    // Flushes and closes; raises EWriteError when the system reports a failure.
    void Close();
    int LastError() const override { return FLastError; }
    // Starts the system's write-out of what was written each time another
    // `bytes` have been written (0: never), so that a flush to disk at the end
    // finds most of a long file already written. Errors show at that flush.
    void SetWriteBackStep(int64_t bytes) { FWriteBackStep = bytes; }

private:
    std::string FFileName;
    std::string FPath;
    int FFd = -1;
    int FLastError = 0;
    int64_t FWriteBackStep = 0;
    int64_t FSinceWriteBack = 0;
};

// Passes everything to an inner memory stream until `failAfter` bytes have
// been written in total; from then on writes write nothing (so WriteBuffer
// raises EWriteError). Reads fail likewise after `readFailAfter` bytes.
class TFailingStream : public TStream {
public:
    explicit TFailingStream(int64_t failAfter, int64_t readFailAfter = -1)
        : FFailAfter(failAfter), FReadFailAfter(readFailAfter) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FInner.Seek(offset, origin); }
    int64_t Size() override { return FInner.Size(); }
    void SetSize(int64_t newSize) override { FInner.SetSize(newSize); }

    TMemoryStream& Inner() { return FInner; }

private:
    TMemoryStream FInner;
    int64_t FFailAfter;
    int64_t FReadFailAfter;
    int64_t FWritten = 0;
    int64_t FReadTotal = 0;
};

// Collects small writes and passes them to the inner stream in large blocks;
// a write as large as the buffer goes straight through. Flush hands over what
// is buffered; the destructor drops it (a failed save discards its file anyway).
// Errors are the inner stream's, with its error number.
class TBufferedWriteStream : public TStream {
public:
    explicit TBufferedWriteStream(TStream& inner, size_t bufferSize = 1 << 20);

    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t newSize) override;
    int LastError() const override { return FInner.LastError(); }

    void Flush();
    // Takes count bytes into the buffer when they fit; false leaves them to WriteBuffer.
    bool TryPut(const void* buffer, size_t count)
    {
        if (count > FBuffer.size() - FUsed)
            return false;
        std::memcpy(FBuffer.data() + FUsed, buffer, count);
        FUsed += count;
        return true;
    }

private:
    TStream& FInner;
    std::vector<uint8_t> FBuffer;
    size_t FUsed = 0;
};

// Reads the inner stream (owned) in large blocks. Its size is taken once, when
// it is made; positions behave as a memory stream's (a seek past the end is
// kept, reads there give nothing). A read of the inner stream that fails
// before its end is remembered (Failed, LastError) and reads as the end.
class TBufferedReadStream : public TStream {
public:
    explicit TBufferedReadStream(std::unique_ptr<TStream> inner, size_t bufferSize = 1 << 18);
    // A reader of count bytes held elsewhere, which stand at position base
    // of some stream (positions and the size count from that stream's
    // start); reads end where the bytes end. The bytes must outlive it.
    TBufferedReadStream(const uint8_t* bytes, size_t count, int64_t base);

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return FSize; }
    void SetSize(int64_t newSize) override;
    int LastError() const override { return FInner ? FInner->LastError() : 0; }

    bool Failed() const { return FFailed; }
    // The next count bytes when the buffer holds them, passed over; nullptr
    // (nothing passed) leaves them to ReadBuffer. Valid until the next read.
    const uint8_t* TryView(size_t count)
    {
        const int64_t offset = FPos - FBufferPos;
        if (offset < 0 || static_cast<size_t>(offset) + count > FBuffered)
            return nullptr;
        FPos += static_cast<int64_t>(count);
        return FData + offset;
    }
    // The bytes the buffer holds from the position on, their count in
    // available (0 and nullptr when it holds none); Skip passes over count of
    // them. Valid until the next read.
    const uint8_t* Buffered(size_t& available) const
    {
        const int64_t offset = FPos - FBufferPos;
        if (offset < 0 || static_cast<size_t>(offset) >= FBuffered) {
            available = 0;
            return nullptr;
        }
        available = FBuffered - static_cast<size_t>(offset);
        return FData + offset;
    }
    void Skip(size_t count) { FPos += static_cast<int64_t>(count); }
    // The stream read from; nullptr for bytes held elsewhere.
    TStream* Inner() const { return FInner.get(); }
    // Gives count bytes from the buffer when it holds them; false leaves them to ReadBuffer.
    bool TryTake(void* buffer, size_t count)
    {
        const uint8_t* bytes = TryView(count);
        if (!bytes)
            return false;
        std::memcpy(buffer, bytes, count);
        return true;
    }

private:
    // Reads up to count bytes at FPos from the inner stream.
    int64_t readInner(void* buffer, int64_t count);

    std::unique_ptr<TStream> FInner; // nullptr for bytes held elsewhere
    std::vector<uint8_t> FBuffer;
    const uint8_t* FData = nullptr;  // the buffered bytes: FBuffer's, or those held elsewhere
    int64_t FSize = 0;
    int64_t FPos = 0;        // the position reads go on from
    int64_t FBufferPos = 0;  // the position of FData[0]
    size_t FBuffered = 0;    // valid bytes in FBuffer
    int64_t FInnerPos = 0;   // where the inner stream stands
    bool FFailed = false;
};
