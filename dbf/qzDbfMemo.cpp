/*
 * Keeps whole files as blocks appended end to end in a separate memo store, each block a 20-byte
 * header followed by the file's bytes. The header holds the record number at byte 0, up to three
 * extension characters at 4, a flag at 7 (1 when saved, 0 after erasing), the byte count at 8 and
 * the file's time as a raw double at 12. SaveFileToMemo appends a block, while LoadMemoToFile and
 * EraseMemo find one through findMemoBlock's linear scan from the start of the store. I/O failures
 * arrive as EInOutError and end in the "Error of memo opening" report and a false result.
 */
#include "dbf/qzDbf.h"
#include "dbf/qzDbfInternal.h"

#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cstring>

using namespace qzdbf;

// Walks the store from its start to the first block of recNo. False at the
// end of the store; a block with a negative size is an error.
bool TqzDBF::findMemoBlock(const TFileHandle& store, int32_t recNo, int64_t& offset, uint8_t (&header)[20])
{
    // The flag at byte 7 is not compared, so the first block with the number is returned whether
    // or not it was erased.
    offset = 0;
    for (;;) {
        if (readAt(store, header, 20, offset) < 20)
            return false;
        if (get32(header) == recNo)
            return true;
        const int32_t size = get32(header + 8);
        if (size < 0)
            ioError(EINVAL);
        // The next header follows the data: a block at 0 with size 100 puts the next header at
        // 120.
        offset += 20 + static_cast<int64_t>(size);
    }
}

bool TqzDBF::SaveFileToMemo(int32_t RecNo, const std::string& AFile)
{
    const std::string source = ResolvePath(AFile);
    TFileStatus st;
    if (source.empty() || GetFileStatus(source, st) != 0 || st.IsFolder)
        return false;
    // The age is taken from AFile as given, while the status check and the copy use the resolved
    // path.
    const int32_t age = FileAge(AFile);
    // Larger files are refused because the header keeps the size in four signed bytes.
    if (age == -1 || st.Size > 0x7FFFFFFF)
        return false;
    try {
        // Opened for reading and writing, created when it does not exist.
        TFileHandle f(storePath(), TFileHandle::ofReadWrite | TFileHandle::ofCreate);
        require(f);
        // The new block starts at the current end of the store; saving again for a RecNo already
        // stored adds a second block, and loads still stop at the first one.
        const int64_t start = sizeOf(f);
        try {
            uint8_t header[20] = {};
            put32(header, RecNo);
            std::string ext = ExtractFileExt(AFile);
            if (!ext.empty())
                ext.erase(0, 1);
            if (ext.size() <= 3)
                std::memcpy(header + 4, ext.data(), ext.size());
            header[7] = 1;
            const auto size = static_cast<int32_t>(st.Size);
            put32(header + 8, size);
            const double time = FileDateToDateTime(age);
            std::memcpy(header + 12, &time, 8);
            writeAt(f, header, 20, start);
            TFileHandle in(source, TFileHandle::ofRead);
            require(in);
            // The size in the block header is the one copied.
            char chunk[1024];
            int64_t done = 0;
            while (done < size) {
                // Each pass copies at most 1024 bytes: a size of 2500 takes passes of 1024, 1024
                // and 452.
                const size_t want = static_cast<size_t>(std::min<int64_t>(sizeof chunk, size - done));
                const size_t n = readSeq(in, chunk, want);
                if (n == 0)
                    break;
                writeAt(f, chunk, n, start + 20 + done);
                done += static_cast<int64_t>(n);
            }
            closeChecked(f);
        } catch (const EInOutError&) {
            // A block that could not be written whole is cut off again.
            if (f.IsOpen())
                f.Truncate(start);
            throw;
        }
        return true;
    } catch (const EInOutError&) {
        ReportError("Error of memo opening");
        return false;
    }
}

bool TqzDBF::LoadMemoToFile(int32_t RecNo, std::string& AFile)
{
    int64_t offset = 0;
    uint8_t header[20];
    int32_t size = 0;
    try {
        TFileHandle store(storePath(), TFileHandle::ofRead);
        require(store);
        // Only blocks actually read are compared, so a request for -1 is not
        // answered before a block has been read.
        if (!findMemoBlock(store, RecNo, offset, header))
            return false;
        size = get32(header + 8);
        std::string ext(reinterpret_cast<const char*>(header + 4), 3);
        const size_t nul = ext.find('\0');
        if (nul != std::string::npos)
            ext.resize(nul);
        // The extension is checked before it becomes part of the output path, and a negative size
        // is refused before any copy.
        if (unsafeName(ext) || size < 0)
            ioError(EINVAL);
        // AFile is changed in place, so the caller sees the new name even when a later step fails.
        AFile = ChangeFileExt(AFile, "." + ext);
        {
            // Failures while copying are not reported; the file keeps what was written.
            TFileHandle out(ResolvePath(AFile), TFileHandle::ofWrite | TFileHandle::ofCreate | TFileHandle::ofTruncate);
            if (out.IsOpen()) {
                try {
                    std::vector<char> buf(65536);
                    int64_t done = 0;
                    while (done < size) {
                        const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), size - done));
                        // Reads are positioned from the block's data start, at most 64 KiB at a
                        // time.
                        const size_t n = readAt(store, buf.data(), want, offset + 20 + done);
                        if (n == 0)
                            break;
                        writeSeq(out, buf.data(), n);
                        done += static_cast<int64_t>(n);
                    }
                    closeChecked(out);
                } catch (const EInOutError&) {
                }
            }
        }
        double time = 0;
        std::memcpy(&time, header + 12, 8);
        const int32_t stamp = DateTimeToFileDate(time);
        // A time that DateTimeToFileDate turns into 0 leaves the file's time as it is; failing to
        // set a nonzero one makes the load return false although the file was written.
        if (stamp != 0) {
            const int err = FileSetDate(AFile, stamp);
            if (err != 0)
                ioError(err);
        }
        closeChecked(store);
        return true;
    } catch (const EInOutError&) {
        ReportError("Error of memo opening");
        return false;
    }
}

bool TqzDBF::EraseMemo(int32_t RecNo)
{
    try {
        TFileHandle store(storePath(), TFileHandle::ofReadWrite);
        require(store);
        int64_t offset = 0;
        uint8_t header[20];
        if (!findMemoBlock(store, RecNo, offset, header))
            return false;
        // Only the flag byte changes; the data stays in place and the store does not shrink.
        header[7] = 0;
        writeAt(store, header, 20, offset);
        closeChecked(store);
        return true;
    } catch (const EInOutError&) {
        ReportError("Error of memo opening");
        return false;
    }
}
