/*
 * Reads a dBase table one record at a time. Open reads the 32-byte header and then field
 * descriptors up to the 0x0D terminator into FFields (1-based), and sizes the record buffer from
 * the header's record length. GoToRecord turns a record number into a file offset, reads the
 * record through readRecord (directly or from a read-ahead window) and notes when the file holds
 * fewer records than the header counts. GetField looks a field up by name in a slot list of
 * offsets, rebuilt after each Open, and copies its bytes from the record buffer. Failures go to
 * ReportError, or become EInOutError through ioError.
 */
#include "dbf/qzDbf.h"
#include "dbf/qzDbfInternal.h"

#include "platform/MessageHook.h"
#include "platform/Paths.h"
#include "platform/Files.h"

#include <algorithm>
#include <cstring>

using namespace qzdbf;

namespace qzdbf {

// The three engine codes get fixed texts; any other code is taken as a system error and gets the
// system's message for it.
[[noreturn]] void ioError(int code)
{
    if (code == kErrFileNotOpen)
        throw EInOutError("File not open", code);
    if (code == kErrRead)
        throw EInOutError("Read beyond end of file", code);
    if (code == kErrWrite)
        throw EInOutError("Disk write error", code);
    throw EInOutError(SysErrorMessage(code), code);
}

} // namespace qzdbf

// --- header and descriptors --------------------------------------------------

int32_t TDbfHeader::RecordCount() const
{
    return get32(&Bytes[4]);
}

void TDbfHeader::SetRecordCount(int32_t count)
{
    put32(&Bytes[4], count);
}

uint16_t TDbfHeader::HeaderLength() const
{
    // Little-endian 16-bit at bytes 8..9: bytes 0x62 0x00 give 98.
    return static_cast<uint16_t>(Bytes[8] | (Bytes[9] << 8));
}

void TDbfHeader::SetHeaderLength(uint16_t length)
{
    Bytes[8] = static_cast<uint8_t>(length);
    Bytes[9] = static_cast<uint8_t>(length >> 8);
}

uint16_t TDbfHeader::RecordLength() const
{
    return static_cast<uint16_t>(Bytes[10] | (Bytes[11] << 8));
}

void TDbfHeader::SetRecordLength(uint16_t length)
{
    Bytes[10] = static_cast<uint8_t>(length);
    Bytes[11] = static_cast<uint8_t>(length >> 8);
}

std::string TDbfFieldDescriptor::Name() const
{
    // A name filling all 11 bytes has no NUL and stops there, before the type byte.
    size_t n = 0;
    while (n < 11 && Bytes[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(Bytes.data()), n);
}

std::string TDbfFieldDescriptor::TrimmedName() const
{
    return trimBytes(Name());
}

std::string TDbfFieldDescriptor::IndexNameBytes() const
{
    return std::string(reinterpret_cast<const char*>(&Bytes[21]), 11);
}

std::string TDbfFieldDescriptor::IndexFileName() const
{
    // Blanks or NULs in all of bytes 21..31 mean the field has no index file.
    bool empty = true;
    for (int i = 21; i < 32; ++i)
        if (Bytes[i] != ' ' && Bytes[i] != 0)
            empty = false;
    if (empty)
        return std::string();
    std::string s = IndexNameBytes();
    const size_t nul = s.find('\0');
    if (nul != std::string::npos)
        s.resize(nul);
    // Split 8+3: stored "CUST    IDX" gives "CUST    .IDX"; only blanks at both ends are trimmed.
    // Bytes cut by a NUL to "AB" give "AB.".
    std::string name = s.substr(0, std::min<size_t>(8, s.size())) + "." + (s.size() > 8 ? s.substr(8) : "");
    size_t b = 0;
    while (b < name.size() && name[b] == ' ')
        ++b;
    name.erase(0, b);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

// --- construction --------------------------------------------------------------

TqzDBF::TqzDBF(QObject* AOwner) : QObject(AOwner)
{
    // Qualified, so this class's version runs; with no OnAsSigned yet it leaves name and path
    // empty and FFileIsExist false.
    TqzDBF::SetFileName(std::string());
}

TqzDBF::~TqzDBF()
{
    // Close throws when the handle is not open, so it runs only while open, and anything it throws
    // is swallowed.
    if (FFileIsOpen) {
        try {
            TqzDBF::Close();
        } catch (...) {
            // A destructor must not throw; the handle is gone either way.
        }
    }
}

std::string TqzDBF::Password() const
{
    // Open compares the handler's answer with FPassword as stored, not with this.
    return lowerAscii(FPassword);
}

std::string TqzDBF::tablePath() const
{
    return FActualPath.empty() ? ResolvePath(FFileName) : FActualPath;
}

std::string TqzDBF::siblingPath(const std::string& name) const
{
    return ResolvePath(ExtractFilePath(tablePath()) + name);
}

std::string TqzDBF::storePath() const
{
    const std::string table = tablePath();
    if (table.empty())
        return std::string();
    // No table path gives no store path.
    return ResolvePath(ChangeFileExt(table, ".DBT"));
}

// --- reports -------------------------------------------------------------------

void TqzDBF::ReportError(const std::string& Msg)
{
    if (OnError)
        OnError(this, Msg);
    else
        ShowHookedMessage(TMessageKind::Error, Msg);
}

void TqzDBF::ReportWarning(const std::string& Msg)
{
    if (OnWarn)
        OnWarn(this, Msg);
    else
        ShowHookedMessage(TMessageKind::Warning, Msg);
}

// --- read path -----------------------------------------------------------------

void TqzDBF::SetFileName(const std::string& Value)
{
    if (FFileIsOpen)
        Close();
    FFileName = Value;
    // The handler starts from an empty string, not Value; whatever it leaves replaces the name, so
    // leaving it untouched clears the name.
    if (OnAsSigned) {
        std::string name;
        OnAsSigned(this, name);
        FFileName = name;
    }
    // Existence is checked on the lower-cased name.
    FFileName = lowerAscii(FFileName);
    FActualPath = FFileName.empty() ? std::string() : ResolvePath(FFileName);
    FFileIsExist = !FFileName.empty() && FileExists(FFileName);
}

bool TqzDBF::Open()
{
    if (FFileIsOpen)
        Close();
    // FFileIsExist is the result from when the name was set; it is not checked again here.
    if (!FFileIsExist)
        return false;
    // With no handler the answer stays empty, so a table with a password cannot be opened.
    std::string pass;
    if (OnPassword)
        OnPassword(this, pass);
    if (!FPassword.empty() && pass != FPassword) {
        ReportError("No password match");
        return false;
    }
    try {
        FActualPath = ResolvePath(FFileName);
        // Read only; other handles may read and write the file meanwhile.
        TFileHandle file(FActualPath, TFileHandle::ofRead);
        require(file);
        TFileId id;
        if (const int err = file.Id(id))
            ioError(err);
        FTableFile = std::move(file);
        FTableId = id;
        FFileIsOpen = true;
        // Size, damaged-table count and read-ahead bytes of the previous table must not carry
        // over.
        FKnownSize = -1;
        FRecordsHeld = -1;
        dropReadAhead();
        if (readSeq(FTableFile, FHeader.Bytes.data(), 32) < 32)
            ioError(kErrRead);
        FRecordBuffer.assign(FHeader.RecordLength(), 0);
        FieldCount = 0;
        invalidateSlots();
        for (;;) {
            uint8_t d[32];
            const size_t n = readSeq(FTableFile, d, 32);
            if (n >= 1 && d[0] == 0x0D) {
                // Exactly two bytes read: stepping back one leaves the position just past the
                // terminator and loads no record. Otherwise record 0 is loaded.
                if (n == 2) {
                    if (const int err = FTableFile.Skip(-1))
                        ioError(err);
                } else {
                    GoToRecord(0);
                }
                break;
            }
            // A descriptor cut short by the end of file, or one past MaxFields, fails the open as
            // a read error.
            if (n < 32 || FieldCount >= MaxFields)
                ioError(kErrRead);
            ++FieldCount;
            std::memcpy(FFields[static_cast<size_t>(FieldCount)].Bytes.data(), d, 32);
        }
        invalidateSlots();
    } catch (const EInOutError&) {
        // Failures in the header, the descriptors or record 0 end as a reported error and false,
        // not an exception.
        invalidateSlots();
        ReportError("Cannot open DBF file");
        return false;
    }
    if (OnOpened)
        OnOpened(this, FFileIsOpen);
    return true;
}

void TqzDBF::Close()
{
    if (!FTableFile.IsOpen())
        ioError(kErrFileNotOpen);
    FTableFile.Close();
    FFileIsOpen = false;
    dropReadAhead();
    if (OnClosed)
        OnClosed(this);
    // With the buffer gone, GetField returns "" and CurrentRecDeleted false.
    FRecordBuffer.clear();
    FRecordBuffer.shrink_to_fit();
}

void TqzDBF::GoToRecord(int32_t N)
{
    if (!FFileIsExist || !FFileIsOpen)
        return;
    // RecNo moves even when no record is read, so Next keeps counting past the end.
    RecNo = N;
    const int64_t length = FHeader.RecordLength();
    // Header 98 bytes, records 25 bytes: record 3 starts at 3*25+98 = 173.
    const int64_t pos = static_cast<int64_t>(N) * length + FHeader.HeaderLength();
    // The size is asked again whenever the record reaches beyond the size last
    // seen; below it a read gives what the size query would have allowed.
    if (FKnownSize < 0 || pos + length > FKnownSize)
        FKnownSize = sizeOf(FTableFile);
    // A 198-byte file holds (198-98)/25 = 4 whole records. Going to record 4 of a header count of
    // 6 sets FRecordsHeld to min(4, 4) = 4 and reports it, and RecordCount() returns 4 from then
    // on. Each such visit reports again.
    if (N >= 0 && N < RecordCount() && (length == 0 || pos + length > FKnownSize)) {
        // The header counts records the file does not hold: the loops stop
        // at the last whole record.
        const int64_t data = FKnownSize - FHeader.HeaderLength();
        FRecordsHeld = length == 0 || data < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(data / length, N));
        ReportError(TableCutShortMessage);
    }
    // A record starting at or past the end is not read, and the buffer keeps the previous record's
    // bytes.
    if (pos > FKnownSize - 1)
        return;
    if (pos < 0)
        ioError(EINVAL);
    const size_t n = readRecord(pos);
    // A record cut short by the end of file is read in part, without OnLoaded.
    if (n == FRecordBuffer.size() && OnLoaded)
        OnLoaded(this);
}

void TqzDBF::SetReadAhead(int32_t records)
{
    // Values below 1 count as 1; any call drops the bytes held.
    FReadAhead = std::max<int32_t>(records, 1);
    dropReadAhead();
    if (FReadAhead == 1) {
        FAhead.clear();
        FAhead.shrink_to_fit();
    }
}

size_t TqzDBF::readRecord(int64_t pos)
{
    const size_t length = FRecordBuffer.size();
    if (FReadAhead > 1 && length > 0) {
        // Captures by reference, so the second call sees the window just read.
        const auto held = [&] {
            return pos >= FAheadPos &&
                   pos + static_cast<int64_t>(length) <= FAheadPos + static_cast<int64_t>(FAheadBytes);
        };
        if (!held()) {
            // As far as the size last seen reaches; a record cut short there
            // is read on its own below, as before.
            const int64_t reach = std::max<int64_t>(FKnownSize - pos, static_cast<int64_t>(length));
            // With read-ahead 10, records of 25 bytes and 100 bytes seen past pos: min(250,
            // max(100, 25)) = 100 bytes, four records.
            const size_t want = static_cast<size_t>(
                std::min<int64_t>(static_cast<int64_t>(FReadAhead) * static_cast<int64_t>(length), reach));
            if (FAhead.size() < want)
                FAhead.resize(want);
            FAheadPos = pos;
            try {
                FAheadBytes = readAt(FTableFile, FAhead.data(), want, pos);
            } catch (const EInOutError&) {
                // The record's own read below tells whether it fails.
                FAheadBytes = 0;
            }
        }
        // Still not held when the window came back short; the record is then read on its own.
        if (held()) {
            std::memcpy(FRecordBuffer.data(), FAhead.data() + (pos - FAheadPos), length);
            return length;
        }
    }
    return readAt(FTableFile, FRecordBuffer.data(), length, pos);
}

void TqzDBF::First()
{
    if (!FFileIsExist || !FFileIsOpen)
        return;
    GoToRecord(0);
    if (OnNavigate)
        OnNavigate(this, 0);
}

void TqzDBF::Next()
{
    if (!FFileIsExist || !FFileIsOpen)
        return;
    // Steps one past RecNo whether or not the current record was read.
    GoToRecord(RecNo + 1);
    if (OnNavigate)
        OnNavigate(this, RecNo);
}

const std::vector<TqzDBF::FieldSlot>& TqzDBF::fieldSlots()
{
    // Rebuilt when invalidated or when FieldCount no longer matches the list's size.
    if (!FSlotsValid || FSlots.size() != static_cast<size_t>(std::max(0, FieldCount))) {
        FSlots.clear();
        // Offset 1 skips the deletion flag, and fields lie back to back: lengths 10 and 8 give
        // offsets 1 and 11.
        uint32_t offset = 1;
        const int count = std::clamp(FieldCount, 0, MaxFields);
        for (int i = 1; i <= count; ++i) {
            const auto& d = FFields[static_cast<size_t>(i)];
            FSlots.push_back({d.TrimmedName(), offset, d.Length(), upperAscii(d.FieldType())});
            offset += d.Length();
        }
        FSlotsValid = true;
    }
    return FSlots;
}

const TqzDBF::FieldSlot* TqzDBF::findField(const std::string& name)
{
    // The first matching slot wins. The pointer stays valid until the slots are rebuilt.
    for (const auto& s : fieldSlots()) {
        if (s.name.size() != name.size())
            continue;
        size_t i = 0;
        // Only the asked name is upper-cased. The stored name is compared as it is, so it matches
        // only where its letters are upper case.
        while (i < name.size() && upperAscii(name[i]) == s.name[i])
            ++i;
        if (i == name.size())
            return &s;
    }
    return nullptr;
}

std::string TqzDBF::GetField(const std::string& Name)
{
    const FieldSlot* s = findField(Name);
    // "" for an unknown name, no record buffer, or a field starting past the record.
    if (!s || FRecordBuffer.empty() || s->offset >= FRecordBuffer.size())
        return std::string();
    // A field running past the record length is cut at the record's end.
    const size_t n = std::min<size_t>(s->length, FRecordBuffer.size() - s->offset);
    return std::string(reinterpret_cast<const char*>(FRecordBuffer.data()) + s->offset, n);
}

std::string TqzDBF::GetFieldTrimmed(const std::string& Name)
{
    const FieldSlot* s = findField(Name);
    if (!s || FRecordBuffer.empty() || s->offset >= FRecordBuffer.size())
        return std::string();
    const size_t n = std::min<size_t>(s->length, FRecordBuffer.size() - s->offset);
    return trimBytes(reinterpret_cast<const char*>(FRecordBuffer.data()) + s->offset, n);
}

// The bytes of field i (1-based) by its place in the record.
std::string TqzDBF::fieldBytes(int field) const
{
    // Offsets come from the descriptors, not the slot cache. The field must lie in 1..MaxFields,
    // since FFields is indexed directly.
    uint32_t offset = 1;
    for (int i = 1; i < field; ++i)
        offset += FFields[static_cast<size_t>(i)].Length();
    const uint32_t length = FFields[static_cast<size_t>(field)].Length();
    // A field past the record gives all blanks; a field cut short is padded with blanks to its
    // length.
    if (offset >= FRecordBuffer.size())
        return std::string(length, ' ');
    const size_t n = std::min<size_t>(length, FRecordBuffer.size() - offset);
    std::string v(reinterpret_cast<const char*>(FRecordBuffer.data()) + offset, n);
    v.resize(length, ' ');
    return v;
}

bool TqzDBF::GetFieldDescriptor(int32_t N, TDbfFieldDescriptor& Descriptor)
{
    // Also bounded by MaxFields, the most descriptors FFields holds.
    if (N < 1 || N > FieldCount || N > MaxFields) {
        ReportError("Field with number " + std::to_string(N) + " not present");
        return false;
    }
    Descriptor = FFields[static_cast<size_t>(N)];
    return true;
}

bool TqzDBF::GetCurrentRecDeleted() const
{
    // The first record byte is the deletion flag, and '*' marks a deleted record.
    return !FRecordBuffer.empty() && FRecordBuffer[0] == '*';
}
