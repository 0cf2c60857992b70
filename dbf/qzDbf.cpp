#include "dbf/qzDbf.h"

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/FileHandle.h"
#include "platform/Files.h"
#include "platform/MessageHook.h"
#include "platform/Paths.h"
#include "platform/StringList.h"
#include "platform/Text.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

constexpr int kErrFileNotOpen = 103;
constexpr int kErrRead = 100;
constexpr int kErrWrite = 101;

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

int32_t get32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
                                | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

void put32(uint8_t* p, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

std::string upperAscii(std::string s)
{
    for (char& c : s)
        c = upperAscii(c);
    return s;
}

std::string lowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

// Removes characters up to and including the blank (0x00-0x20) at both ends.
std::string trimBytes(const char* p, size_t n)
{
    size_t b = 0;
    while (b < n && static_cast<unsigned char>(p[b]) <= 0x20)
        ++b;
    while (n > b && static_cast<unsigned char>(p[n - 1]) <= 0x20)
        --n;
    return std::string(p + b, n - b);
}

std::string trimBytes(const std::string& s)
{
    return trimBytes(s.data(), s.size());
}

std::string padRight(std::string s, size_t n)
{
    if (s.size() < n)
        s.append(n - s.size(), ' ');
    return s;
}

// A name taken from a file's bytes must stay inside the table's folder.
bool unsafeName(const std::string& name)
{
    return name.find('/') != std::string::npos || name.find('\\') != std::string::npos
        || name.find("..") != std::string::npos;
}

// Raises why f could not be opened.
void require(const TFileHandle& f)
{
    if (!f.IsOpen())
        ioError(f.OpenError() ? f.OpenError() : EIO);
}

// Closes f and raises what the system reports; nothing for a closed handle.
void closeChecked(TFileHandle& f)
{
    if (!f.IsOpen())
        return;
    if (const int err = f.Close())
        ioError(err);
}

// Reads up to n bytes at offset (fewer only at the end of the file).
size_t readAt(const TFileHandle& f, void* buf, size_t n, int64_t offset)
{
    size_t done = 0;
    if (const int err = f.ReadAt(buf, n, offset, done))
        ioError(err);
    return done;
}

size_t readSeq(const TFileHandle& f, void* buf, size_t n)
{
    size_t done = 0;
    if (const int err = f.Read(buf, n, done))
        ioError(err);
    return done;
}

void writeAt(const TFileHandle& f, const void* buf, size_t n, int64_t offset)
{
    size_t done = 0;
    if (const int err = f.WriteAt(buf, n, offset, done))
        ioError(err);
    if (done < n)
        ioError(kErrWrite);
}

void writeSeq(const TFileHandle& f, const void* buf, size_t n)
{
    size_t done = 0;
    if (const int err = f.Write(buf, n, done))
        ioError(err);
    if (done < n)
        ioError(kErrWrite);
}

int64_t sizeOf(const TFileHandle& f)
{
    int64_t size = 0;
    if (const int err = f.Size(size))
        ioError(err);
    return size;
}

// Writes a whole file through a temporary file renamed over it.
void saveBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    try {
        SaveFileSafely(path, [&bytes](TStream& s) {
            s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        });
    } catch (const EStreamError& e) {
        throw EInOutError(e.Message(), EIO);
    }
}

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

// The holder's mark: a shared lock on header byte 15, kept while the lock
// byte is taken. It goes with the process, so a lock byte without it is stale.
constexpr int64_t kHolderByte = 15;

bool setHolderLock(const TFileHandle& f)
{
    return f.TryLockShared(kHolderByte, 1);
}

// True when another handle than f marks a holder (or when that cannot be asked).
bool holderAlive(const TFileHandle& f)
{
    bool locked = true;
    return f.LockedElsewhere(kHolderByte, 1, locked) != 0 || locked;
}

// The handles that mark this process as a lock byte's holder, one per table
// file. The lock belongs to the process, not to an instance: it lasts until
// any instance unlocks the table, or the process ends.
struct THeldLocks {
    std::mutex mutex;
    std::map<TFileId, TFileHandle> handles;
};

THeldLocks& heldLocks()
{
    static THeldLocks held;
    return held;
}

// Keeps a handle on f's open file (whose holder lock is set) as the process's mark.
void keepHolder(const TFileHandle& f)
{
    TFileId id;
    if (f.Id(id) != 0)
        return;
    THeldLocks& held = heldLocks();
    std::lock_guard guard(held.mutex);
    if (held.handles.count(id))
        return;
    TFileHandle kept = f.Duplicate();
    if (kept.IsOpen())
        held.handles.emplace(id, std::move(kept));
}

void dropHolder(const TFileId& id)
{
    THeldLocks& held = heldLocks();
    std::lock_guard guard(held.mutex);
    held.handles.erase(id);
}

bool sameFile(const TFileHandle& f, const std::string& path)
{
    TFileId id;
    TFileStatus st;
    return f.Id(id) == 0 && GetFileStatus(path, st) == 0 && id == st.Id;
}

// Index entries are ordered by their value under the German, case-insensitive
// collation (the bytes read as ISO-8859-1), then by the decimal text of the
// record number: the order of " " + value + #1 + number when #1 sorts first.
QCollator& indexCollator()
{
    thread_local QCollator collator = [] {
        QCollator c(QLocale(QLocale::German, QLocale::Germany));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

int roundPercent(int64_t done, int64_t count)
{
    return static_cast<int>(std::nearbyint(static_cast<double>(done) / (static_cast<double>(count) / 100.0)));
}

} // namespace

struct TqzDBF::IndexEntry {
    std::string value;
    int32_t recNo;
    std::string recText;
    QString key;

    IndexEntry(std::string v, int32_t r)
        : value(std::move(v)), recNo(r), recText(std::to_string(r)),
          key(QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size())))
    {
    }
};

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
    TqzDBF::SetFileName(std::string());
}

TqzDBF::~TqzDBF()
{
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
    if (OnAsSigned) {
        std::string name;
        OnAsSigned(this, name);
        FFileName = name;
    }
    FFileName = lowerAscii(FFileName);
    FActualPath = FFileName.empty() ? std::string() : ResolvePath(FFileName);
    FFileIsExist = !FFileName.empty() && FileExists(FFileName);
}

bool TqzDBF::Open()
{
    if (FFileIsOpen)
        Close();
    if (!FFileIsExist)
        return false;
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
        FKnownSize = -1;
        FRecordsHeld = -1;
        if (readSeq(FTableFile, FHeader.Bytes.data(), 32) < 32)
            ioError(kErrRead);
        FRecordBuffer.assign(FHeader.RecordLength(), 0);
        FieldCount = 0;
        invalidateSlots();
        for (;;) {
            uint8_t d[32];
            const size_t n = readSeq(FTableFile, d, 32);
            if (n >= 1 && d[0] == 0x0D) {
                if (n == 2) {
                    if (const int err = FTableFile.Skip(-1))
                        ioError(err);
                } else {
                    GoToRecord(0);
                }
                break;
            }
            if (n < 32 || FieldCount >= MaxFields)
                ioError(kErrRead);
            ++FieldCount;
            std::memcpy(FFields[static_cast<size_t>(FieldCount)].Bytes.data(), d, 32);
        }
        invalidateSlots();
    } catch (const EInOutError&) {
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
    if (OnClosed)
        OnClosed(this);
    FRecordBuffer.clear();
    FRecordBuffer.shrink_to_fit();
}

void TqzDBF::GoToRecord(int32_t N)
{
    if (!FFileIsExist || !FFileIsOpen)
        return;
    RecNo = N;
    const int64_t length = FHeader.RecordLength();
    const int64_t pos = static_cast<int64_t>(N) * length + FHeader.HeaderLength();
    // The size is asked again whenever the record reaches beyond the size last
    // seen; below it a read gives what the size query would have allowed.
    if (FKnownSize < 0 || pos + length > FKnownSize)
        FKnownSize = sizeOf(FTableFile);
    if (N >= 0 && N < RecordCount() && (length == 0 || pos + length > FKnownSize)) {
        // The header counts records the file does not hold: the loops stop
        // at the last whole record.
        const int64_t data = FKnownSize - FHeader.HeaderLength();
        FRecordsHeld = length == 0 || data < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(data / length, N));
        ReportError(TableCutShortMessage);
    }
    if (pos > FKnownSize - 1)
        return;
    if (pos < 0)
        ioError(EINVAL);
    const size_t n = readAt(FTableFile, FRecordBuffer.data(), FRecordBuffer.size(), pos);
    if (n == FRecordBuffer.size() && OnLoaded)
        OnLoaded(this);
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
    GoToRecord(RecNo + 1);
    if (OnNavigate)
        OnNavigate(this, RecNo);
}

const std::vector<TqzDBF::FieldSlot>& TqzDBF::fieldSlots()
{
    if (!FSlotsValid || FSlots.size() != static_cast<size_t>(std::max(0, FieldCount))) {
        FSlots.clear();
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
    for (const auto& s : fieldSlots()) {
        if (s.name.size() != name.size())
            continue;
        size_t i = 0;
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
    if (!s || FRecordBuffer.empty() || s->offset >= FRecordBuffer.size())
        return std::string();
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
    uint32_t offset = 1;
    for (int i = 1; i < field; ++i)
        offset += FFields[static_cast<size_t>(i)].Length();
    const uint32_t length = FFields[static_cast<size_t>(field)].Length();
    if (offset >= FRecordBuffer.size())
        return std::string(length, ' ');
    const size_t n = std::min<size_t>(length, FRecordBuffer.size() - offset);
    std::string v(reinterpret_cast<const char*>(FRecordBuffer.data()) + offset, n);
    v.resize(length, ' ');
    return v;
}

bool TqzDBF::GetFieldDescriptor(int32_t N, TDbfFieldDescriptor& Descriptor)
{
    if (N < 1 || N > FieldCount || N > MaxFields) {
        ReportError("Field with number " + std::to_string(N) + " not present");
        return false;
    }
    Descriptor = FFields[static_cast<size_t>(N)];
    return true;
}

bool TqzDBF::GetCurrentRecDeleted() const
{
    return !FRecordBuffer.empty() && FRecordBuffer[0] == '*';
}

// --- write side ----------------------------------------------------------------

void TqzDBF::putField(const FieldSlot& slot, const std::string& value)
{
    if (FRecordBuffer.empty() || slot.offset >= FRecordBuffer.size())
        return;
    std::string v = value;
    if (v.size() < slot.length) {
        const size_t pad = slot.length - v.size();
        switch (slot.type) {
        case 'F':
        case 'M':
        case 'N':
            v.insert(0, pad, ' ');
            break;
        default:
            // C and L as the format has it; D, T and others blank the rest too,
            // so an empty value leaves the field blank.
            v.append(pad, ' ');
            break;
        }
    }
    const size_t n = std::min<size_t>(slot.length, FRecordBuffer.size() - slot.offset);
    std::memcpy(FRecordBuffer.data() + slot.offset, v.data(), n);
}

void TqzDBF::SetField(const std::string& Name, const std::string& Value)
{
    const FieldSlot* s = findField(Name);
    if (!s || FRecordBuffer.empty())
        return;
    putField(*s, Value);
}

// A lock byte at 1 whose holder is gone (a writer killed while it held the
// lock) counts as free, and the next Lock takes it over.
bool TqzDBF::IsLocked()
{
    TFileHandle h(tablePath(), TFileHandle::ofReadWrite);
    if (!h.IsOpen())
        return true;
    try {
        uint8_t b = 0;
        if (readAt(h, &b, 1, 14) != 1)
            return true;
        return b == 1 && holderAlive(h);
    } catch (const EInOutError&) {
        return true;
    }
}

bool TqzDBF::Lock()
{
    FReplaced = false;
    if (IsLocked())
        return false;
    bool stale = false;
    try {
        // The lock is taken on the file that is the table when it is taken;
        // one replaced meanwhile (packed) is asked again.
        for (int attempt = 0;; ++attempt) {
            TFileHandle h(tablePath(), TFileHandle::ofReadWrite);
            require(h);
            ByteLock guard(h);
            if (!guard.locked())
                return false;
            if (!sameFile(h, tablePath())) {
                if (attempt >= 20)
                    return false;
                continue;
            }
            uint8_t b = 0;
            if (readAt(h, &b, 1, 14) != 1)
                return false;
            if (b == 1 && holderAlive(h))
                return false;
            stale = b == 1;
            if (!setHolderLock(h))
                return false;
            keepHolder(h);
            b = 1;
            writeAt(h, &b, 1, 14);
            if (FFileIsOpen) {
                TFileId id;
                if (h.Id(id) == 0 && id != FTableId)
                    FReplaced = reopenReplaced(h) ? 1 : 2;
            }
            break;
        }
    } catch (const EInOutError&) {
        return false;
    }
    // A writer that died holding the lock may have left index files half
    // updated, or a pack its indexes not yet in place: they are built anew.
    if (stale)
        rebuildIndexes();
    return true;
}

// The table at the path is another file than the one this instance reads
// (another writer packed it): its header and descriptors are read from the
// locked handle and the table is read from it from now on. True when the
// layout is the one read before, so the record buffer still fits.
bool TqzDBF::reopenReplaced(const TFileHandle& file)
{
    try {
        TDbfHeader header;
        if (readAt(file, header.Bytes.data(), 32, 0) < 32)
            return false;
        std::vector<TDbfFieldDescriptor> fields;
        for (int64_t at = 32;; at += 32) {
            TDbfFieldDescriptor d;
            const size_t n = readAt(file, d.Bytes.data(), 32, at);
            if (n >= 1 && d.Bytes[0] == 0x0D)
                break;
            if (n < 32 || fields.size() >= MaxFields)
                return false;
            fields.push_back(d);
        }
        TFileHandle reader = file.ReopenReadOnly();
        if (!reader.IsOpen())
            return false;
        bool same = header.HeaderLength() == FHeader.HeaderLength() && header.RecordLength() == FHeader.RecordLength()
            && static_cast<int>(fields.size()) == FieldCount;
        for (size_t i = 0; same && i < fields.size(); ++i)
            same = fields[i].Bytes == FFields[i + 1].Bytes;
        TFileId id;
        reader.Id(id);
        FTableFile = std::move(reader);
        FTableId = id;
        FHeader = header;
        FieldCount = static_cast<int32_t>(fields.size());
        for (size_t i = 0; i < fields.size(); ++i)
            FFields[i + 1] = fields[i];
        invalidateSlots();
        FKnownSize = -1;
        FRecordsHeld = -1;
        if (!same)
            FRecordBuffer.assign(header.RecordLength(), 0);
        return same;
    } catch (const EInOutError&) {
        return false;
    }
}

// Every index file of the open table built again from its records, by a
// helper instance, so this one's record buffer and position stay.
void TqzDBF::rebuildIndexes()
{
    if (!FFileIsOpen)
        return;
    std::vector<std::pair<std::string, std::string>> indexes;   // path, field
    for (int i = 1; i <= FieldCount && i <= MaxFields; ++i) {
        std::string name, path;
        if (indexPathOf(i, name, path) && !path.empty())
            indexes.emplace_back(path, FFields[static_cast<size_t>(i)].TrimmedName());
    }
    if (indexes.empty())
        return;
    TqzDBF fixer;
    fixer.OnError = [this](TqzDBF*, const std::string& m) { ReportError(m); };
    fixer.OnWarn = [this](TqzDBF*, const std::string& m) { ReportWarning(m); };
    fixer.OnAltSort = [this](TqzDBF*, TStringList& list) {
        if (OnAltSort)
            OnAltSort(this, list);
    };
    fixer.FFileName = FFileName;
    fixer.FActualPath = tablePath();
    fixer.FFileIsExist = true;
    if (!fixer.Open())
        return;
    for (const auto& [path, field] : indexes) {
        if (fixer.RecordCount() > 0) {
            fixer.MakeIndex(path, field);
        } else {
            try {
                saveBytes(path, {});
            } catch (const EInOutError&) {
                ReportError("Cannot create IDX");
            }
        }
    }
    fixer.Close();
}

void TqzDBF::Unlock()
{
    const bool locked = IsLocked();
    try {
        TFileHandle h(tablePath(), TFileHandle::ofReadWrite);
        require(h);
        ByteLock guard(h);
        if (locked) {
            const uint8_t b = 0;
            writeAt(h, &b, 1, 14);
        }
        TFileId id;
        if (h.Id(id) == 0)
            dropHolder(id);
    } catch (const EInOutError&) {
        // Ignored, as every failure of the lock operations.
    }
}

bool TqzDBF::incRecordCount()
{
    try {
        TFileHandle h(tablePath(), TFileHandle::ofReadWrite);
        require(h);
        uint8_t b[4];
        // A count at its maximum cannot be raised: the new record would have no number.
        if (readAt(h, b, 4, 4) != 4 || get32(b) == INT32_MAX)
            return false;
        const int32_t count = get32(b) + 1;
        put32(b, count);
        writeAt(h, b, 4, 4);
        closeChecked(h);
        FHeader.SetRecordCount(count);
        FRecordsHeld = -1;
        return true;
    } catch (const EInOutError&) {
        return false;
    }
}

void TqzDBF::IncRecordCount()
{
    incRecordCount();
}

namespace {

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

} // namespace

uint8_t TqzDBF::Post(int32_t N)
{
    uint8_t status = 3;
    if (FReadOnly || !FFileIsExist || !FFileIsOpen)
        return status;
    const bool underAppend = FInAppend;
    FInAppend = false;
    status = 1;
    if (!underAppend) {
        if (IsLocked())
            return status;
        // Taking the lock is atomic; losing it to another writer counts as locked.
        if (!Lock())
            return status;
    }
    Finally unlock([this, underAppend] {
        if (!underAppend)
            Unlock();
    });
    // Record N of a table packed meanwhile is another record.
    if (!underAppend && FReplaced != 0) {
        ReportError("Table was replaced meanwhile: record not written");
        return 3;
    }

    status = 2;
    bool cancel = false;
    RecNo = N;
    if (OnChange)
        OnChange(this, cancel);
    if (cancel)
        return status;

    FWriteFailed = false;
    try {
        status = 3;
        if (!UpdateIndexes(N))
            return status;
        try {
            if (N < 0)
                ioError(EINVAL);
            TFileHandle h(tablePath(), TFileHandle::ofReadWrite);
            require(h);
            const int64_t pos = FHeader.HeaderLength() + static_cast<int64_t>(N) * FHeader.RecordLength();
            if (!FRecordBuffer.empty()) {
                FRecordBuffer[0] = ' ';
                writeAt(h, FRecordBuffer.data(), FRecordBuffer.size(), pos);
            }
            closeChecked(h);
            status = 0;
            if (FKnownSize >= 0 && pos + static_cast<int64_t>(FRecordBuffer.size()) > FKnownSize)
                FKnownSize = -1;
        } catch (const EInOutError&) {
            FWriteFailed = true;
            ReportError("Error writing table");
            status = 3;
        }
        if (OnChanged)
            OnChanged(this);
    } catch (...) {
        RemoveFromIndexes(N);
    }
    return status;
}

void TqzDBF::UpdateCurrent()
{
    if (OnActualize)
        OnActualize(this, dbfUpdate);
    Post(RecNo);
    GoToRecord(RecNo);
}

void TqzDBF::Append()
{
    if (FReadOnly || !FFileIsExist || !FFileIsOpen || IsLocked())
        return;
    if (!Lock())
        return;
    bool unlocked = false;
    Finally unlock([this, &unlocked] {
        if (!unlocked)
            Unlock();
    });
    // A table packed meanwhile takes the record at its own end, as long as its fields are the same.
    if (FReplaced == 2) {
        ReportError("Table was replaced meanwhile: record not added");
        return;
    }

    if (OnActualize)
        OnActualize(this, dbfNew);

    bool raised = false;
    bool written = false;
    int64_t sizeBefore = -1;
    // A count raised for a record that was not written is put back, and the
    // bytes a failed write left of the record are cut off again, so no reader
    // finds a partial record after the last one.
    auto restoreCount = [this, &raised, &written, &sizeBefore] {
        if (!raised || written)
            return;
        raised = false;
        FHeader.SetRecordCount(FHeader.RecordCount() - 1);
        try {
            TFileHandle h(tablePath(), TFileHandle::ofReadWrite);
            require(h);
            writeAt(h, &FHeader.Bytes[4], 4, 4);
            const int64_t records = FHeader.HeaderLength()
                + static_cast<int64_t>(FHeader.RecordCount()) * FHeader.RecordLength();
            // Only the end marker, if anything, lay after the records; other
            // bytes there are not ours to cut.
            const int64_t keep = sizeBefore > records + 1 ? sizeBefore : records;
            if (FWriteFailed && sizeBefore >= 0 && sizeOf(h) > keep)
                if (const int err = h.Truncate(keep))
                    ioError(err);
            closeChecked(h);
            FKnownSize = -1;
        } catch (const EInOutError&) {
        }
    };
    try {
        {
            TFileHandle h(tablePath(), TFileHandle::ofRead);
            if (h.IsOpen())
                sizeBefore = sizeOf(h);
        }
        FWriteFailed = false;
        if (!incRecordCount())
            ioError(EIO);
        raised = true;
        {
            // The header as held, with the lock byte still taken.
            TDbfHeader h = FHeader;
            h.Bytes[14] = 1;
            TFileHandle f(tablePath(), TFileHandle::ofReadWrite);
            require(f);
            writeAt(f, h.Bytes.data(), 32, 0);
            closeChecked(f);
        }
        FInAppend = true;
        uint8_t status;
        try {
            status = Post(RecordCount() - 1);
        } catch (...) {
            FInAppend = false;
            throw;
        }
        FInAppend = false;
        written = status == 0;
        restoreCount();
        // The record write is over: the new record is loaded and announced
        // with the table free again, as after a Post of its own.
        unlocked = true;
        Unlock();
        GoToRecord(RecordCount() - 1);
    } catch (const EInOutError&) {
        restoreCount();
        ReportError("Cannot add new item");
    } catch (...) {
        restoreCount();
        throw;
    }
    if (OnAdded)
        OnAdded(this);
}

uint8_t TqzDBF::Delete(int32_t N)
{
    uint8_t status = 3;
    if (FReadOnly || !FFileIsExist || !FFileIsOpen)
        return status;
    status = 1;
    if (IsLocked() || !Lock())
        return status;
    Finally unlock([this] { Unlock(); });
    if (FReplaced != 0) {
        ReportError("Table was replaced meanwhile: record not deleted");
        return status;
    }

    bool confirm = true;
    if (OnDelete)
        OnDelete(this, confirm);
    if (!confirm)
        return status;

    try {
        const bool loaded = RecNo == N;
        RecNo = N;
        if (N < 0)
            ioError(EINVAL);
        TFileHandle h(tablePath(), TFileHandle::ofReadWrite);
        require(h);
        const int64_t pos = FHeader.HeaderLength() + static_cast<int64_t>(N) * FHeader.RecordLength();
        if (!FRecordBuffer.empty()) {
            // Another record than the loaded one is read first, so only its
            // flag changes.
            if (!loaded && readAt(h, FRecordBuffer.data(), FRecordBuffer.size(), pos) != FRecordBuffer.size())
                ioError(kErrRead);
            FRecordBuffer[0] = '*';
            writeAt(h, FRecordBuffer.data(), FRecordBuffer.size(), pos);
        }
        closeChecked(h);
        RemoveFromIndexes(N);
        status = 0;
    } catch (const EInOutError&) {
        ReportError("Cannot delete item");
    }
    if (OnDeleted)
        OnDeleted(this);
    return status;
}

bool TqzDBF::MakeField(uint8_t Posit, const std::string& Name, char FType, uint8_t Len, uint8_t Places,
                       const std::string& IdxName, TFieldReq Req, TSortByIndex Sort)
{
    const std::string name = trimBytes(Name);
    const char type = upperAscii(FType);
    if (name.empty() || std::strchr("CDFLMNT", type) == nullptr || type == '\0' || Len == 0 || Posit < 1
        || Posit > MaxFields) {
        ReportError("Bad field definition");
        return false;
    }
    TDbfFieldDescriptor d;
    const std::string stored = upperAscii(name.substr(0, 11));
    std::memcpy(d.Bytes.data(), stored.data(), stored.size());
    d.Bytes[11] = static_cast<uint8_t>(type);
    switch (type) {
    case 'D': d.Bytes[16] = 8; break;
    case 'M': d.Bytes[16] = 10; break;
    case 'T': d.Bytes[16] = 6; break;
    default: d.Bytes[16] = Len; break;
    }
    d.Bytes[17] = type == 'F' ? Places : 0;
    if (!IdxName.empty()) {
        std::string base, ext;
        const size_t dot = IdxName.find('.');
        if (dot != std::string::npos) {
            ext = padRight(trimBytes(IdxName.substr(dot + 1, 3)), 3);
            base = trimBytes(IdxName.substr(0, dot));
        } else {
            base = trimBytes(IdxName);
            ext = "IDX";
        }
        const std::string idx = upperAscii(padRight(base.substr(0, 8), 8) + ext.substr(0, 3));
        std::memcpy(&d.Bytes[21], idx.data(), std::min<size_t>(11, idx.size()));
        d.Bytes[18] = static_cast<uint8_t>(Req);
        d.Bytes[19] = static_cast<uint8_t>(Sort);
    }
    FFields[Posit] = d;
    invalidateSlots();
    return true;
}

void TqzDBF::CreateTable(const std::string& Name, uint16_t RecLen, uint16_t NFields)
{
    if (FFileIsOpen)
        Close();
    FHeader = TDbfHeader();
    FHeader.Bytes[0] = 3;
    int y, m, d;
    DecodeDate(Date(), y, m, d);
    FHeader.Bytes[1] = static_cast<uint8_t>(y % 100);
    FHeader.Bytes[2] = static_cast<uint8_t>(m);
    FHeader.Bytes[3] = static_cast<uint8_t>(d);
    FHeader.SetRecordCount(0);
    FHeader.SetHeaderLength(static_cast<uint16_t>(NFields * 32 + 33));
    FHeader.SetRecordLength(static_cast<uint16_t>(RecLen + 1));
    FFileName = Name;
    FActualPath = ResolvePath(Name);
    if (NFields > MaxFields) {
        ReportError("Cannot create new DBF file");
        return;
    }
    try {
        TFileHandle h(FActualPath, TFileHandle::ofReadWrite | TFileHandle::ofCreate | TFileHandle::ofTruncate);
        require(h);
        FFileIsOpen = true;
        Finally closed([this] { FFileIsOpen = false; });
        writeSeq(h, FHeader.Bytes.data(), 32);
        for (int i = 1; i <= NFields; ++i) {
            auto& f = FFields[static_cast<size_t>(i)];
            if (OnMakeFields) {
                f = TDbfFieldDescriptor();
                charay11 name{}, idx{};
                std::memcpy(name.data(), &f.Bytes[0], 11);
                std::memcpy(idx.data(), &f.Bytes[21], 11);
                char type = static_cast<char>(f.Bytes[11]);
                uint8_t len = f.Bytes[16], places = f.Bytes[17];
                auto req = static_cast<TFieldReq>(f.Bytes[18]);
                auto sort = static_cast<TSortByIndex>(f.Bytes[19]);
                OnMakeFields(this, i, name, type, len, places, idx, req, sort);
                for (int k = 0; k < 11; ++k)
                    f.Bytes[static_cast<size_t>(k)] = static_cast<uint8_t>(upperAscii(name[static_cast<size_t>(k)]));
                f.Bytes[11] = static_cast<uint8_t>(upperAscii(type));
                f.Bytes[16] = len;
                f.Bytes[17] = places;
                std::memcpy(&f.Bytes[21], idx.data(), 11);
                f.Bytes[18] = static_cast<uint8_t>(req);
                f.Bytes[19] = static_cast<uint8_t>(sort);
                invalidateSlots();
            }
            writeSeq(h, f.Bytes.data(), 32);
        }
        const uint8_t end[2] = {0x0D, 0x1A};
        writeSeq(h, end, 2);
        closeChecked(h);
    } catch (const EInOutError&) {
        ReportError("Cannot create new DBF file");
    }
    FFileIsOpen = false;
}

void TqzDBF::ClearMdxFlag(const std::string& Name)
{
    try {
        TFileHandle h(tablePath(), TFileHandle::ofReadWrite);
        require(h);
        const uint8_t zero = 0;
        writeAt(h, &zero, 1, 28);
        DeleteFile(ChangeFileExt(Name, ".mdx"));
        closeChecked(h);
    } catch (const EInOutError&) {
        ReportWarning("Cannot open table");
    }
}

// --- index files -----------------------------------------------------------------

// False when the field has no index file. A name that would leave the
// table's folder is given back with an empty path.
bool TqzDBF::indexPathOf(int field, std::string& name, std::string& path) const
{
    const auto& d = FFields[static_cast<size_t>(field)];
    bool empty = true;
    for (int i = 21; i < 32; ++i)
        if (d.Bytes[static_cast<size_t>(i)] != ' ' && d.Bytes[static_cast<size_t>(i)] != 0)
            empty = false;
    if (empty)
        return false;
    name = d.IndexFileName();
    if (name.empty() || unsafeName(name))
        path.clear();
    else
        path = siblingPath(name);
    return true;
}

namespace {

std::string entryText(const std::string& value, const std::string& recText)
{
    return " " + value + "\x01" + recText;
}

} // namespace

// Sorts the entries into the engine's order. With unique entries the later of
// two equal ones (same value by the collation, same record) is dropped;
// returns how many were dropped.
size_t TqzDBF::sortEntries(std::vector<IndexEntry>& entries, bool unique)
{
    QCollator& collator = indexCollator();
    auto cmp = [&collator](const IndexEntry& a, const IndexEntry& b) {
        const int c = collator.compare(a.key, b.key);
        if (c != 0)
            return c;
        return a.recText.compare(b.recText);
    };
    std::stable_sort(entries.begin(), entries.end(),
        [&cmp](const IndexEntry& a, const IndexEntry& b) { return cmp(a, b) < 0; });
    if (!unique || entries.size() < 2)
        return 0;
    size_t kept = 1;
    for (size_t i = 1; i < entries.size(); ++i) {
        if (cmp(entries[kept - 1], entries[i]) == 0)
            continue;
        if (kept != i)
            entries[kept] = std::move(entries[i]);
        ++kept;
    }
    const size_t dropped = entries.size() - kept;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
    return dropped;
}

// The bytes of an index file: the entries in the field's order, each the
// record number and the value.
std::vector<uint8_t> TqzDBF::indexBytes(std::vector<IndexEntry>& entries, TSortByIndex order)
{
    std::vector<uint8_t> bytes;
    auto put = [&bytes](int32_t n, const std::string& v) {
        uint8_t b[4];
        put32(b, n);
        bytes.insert(bytes.end(), b, b + 4);
        bytes.insert(bytes.end(), v.begin(), v.end());
    };
    if (order == dbfAlternative) {
        TStringList list;
        for (const auto& e : entries)
            list.Add(entryText(e.value, e.recText));
        if (OnAltSort)
            OnAltSort(this, list);
        for (int i = 0; i < list.Count(); ++i) {
            const std::string& s = list[i];
            // The number follows the last #1, so a value holding #1 stays whole.
            const size_t p = s.rfind('\x01');
            int32_t n = 0;
            if (p == std::string::npos || p < 1 || !TryStrToInt(s.substr(p + 1), n))
                ioError(kErrWrite);
            put(n, s.substr(1, p - 1));
        }
    } else if (order == dbfDescending) {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            put(it->recNo, it->value);
    } else {
        for (const auto& e : entries)
            put(e.recNo, e.value);
    }
    return bytes;
}

bool TqzDBF::UpdateIndexes(int32_t N)
{
    if (!FStoreByIndex)
        return true;
    for (int i = 1; i <= FieldCount && i <= MaxFields; ++i) {
        std::string name, path;
        if (!indexPathOf(i, name, path))
            continue;
        const std::string report = "Cannot open IDX \"" + name + "\"";
        if (path.empty()) {
            ReportError(report);
            continue;
        }
        const auto& d = FFields[static_cast<size_t>(i)];
        // The record's own bytes by the field's place, so a descriptor whose
        // name the look-up by name cannot find still gets entries of its size.
        const std::string value = fieldBytes(i);
        const size_t entrySize = d.Length() + 4u;
        if (!FileExists(path)) {
            // Not caught: the caller removes the record from the indexes.
            std::vector<uint8_t> bytes(4);
            put32(bytes.data(), N);
            bytes.insert(bytes.end(), value.begin(), value.end());
            TFileHandle h(path, TFileHandle::ofWrite | TFileHandle::ofCreate | TFileHandle::ofTruncate);
            require(h);
            writeAt(h, bytes.data(), bytes.size(), 0);
            closeChecked(h);
            continue;
        }
        try {
            std::vector<IndexEntry> entries;
            bool found = false;
            bool malformed = false;
            {
                TFileHandle h(path, TFileHandle::ofRead);
                require(h);
                std::vector<uint8_t> buf(entrySize);
                for (;;) {
                    const size_t n = readSeq(h, buf.data(), entrySize);
                    if (n == 0)
                        break;
                    if (n < entrySize) {
                        malformed = true;
                        break;
                    }
                    const int32_t rec = get32(buf.data());
                    if (rec == N) {
                        entries.emplace_back(value, rec);
                        found = true;
                    } else {
                        entries.emplace_back(std::string(reinterpret_cast<const char*>(buf.data()) + 4, d.Length()), rec);
                    }
                }
            }
            if (!found && !malformed)
                entries.emplace_back(value, N);
            if (sortEntries(entries, d.Req() == dbfUnique) > 0) {
                ReportWarning("Duplicate in Unique");
                return false;
            }
            if (malformed)
                ioError(kErrRead);
            saveBytes(path, indexBytes(entries, d.Sort()));
        } catch (const EInOutError&) {
            ReportError(report);
        }
    }
    return true;
}

void TqzDBF::RemoveFromIndexes(int32_t N)
{
    for (int i = 1; i <= FieldCount && i <= MaxFields; ++i) {
        std::string name, path;
        if (!indexPathOf(i, name, path))
            continue;
        if (path.empty()) {
            ReportError("Cannot open IDX \"" + name + "\"");
            continue;
        }
        TFileHandle in(path, TFileHandle::ofRead);
        if (!in.IsOpen()) {
            ReportError("Cannot open IDX \"" + name + "\"");
            continue;
        }
        const size_t entrySize = FFields[static_cast<size_t>(i)].Length() + 4u;
        const std::string temp = ChangeFileExt(path, ".$$$");
        bool complete = false;
        try {
            TFileHandle out(temp, TFileHandle::ofWrite | TFileHandle::ofCreate | TFileHandle::ofTruncate);
            require(out);
            std::vector<uint8_t> buf(entrySize);
            for (;;) {
                const size_t n = readSeq(in, buf.data(), entrySize);
                if (n == 0)
                    break;
                if (n < entrySize)
                    ioError(kErrRead);
                if (get32(buf.data()) != N)
                    writeSeq(out, buf.data(), entrySize);
            }
            closeChecked(out);
            complete = true;
        } catch (const EInOutError&) {
            ReportWarning("Cannot create IDX");
        }
        closeChecked(in);
        // One rename puts the copy in place: the index is never lost.
        if (complete && !ReplaceFile(temp, path)) {
            ReportWarning("Cannot create IDX");
            complete = false;
        }
        if (!complete)
            UnlinkFile(temp);
    }
}

void TqzDBF::MakeIndex(const std::string& IdxFile, const std::string& FieldName)
{
    if (!FFileIsExist || !FFileIsOpen || RecordCount() <= 0)
        return;
    try {
        std::unique_ptr<TSafeFileWriter> writer;
        try {
            writer = std::make_unique<TSafeFileWriter>(IdxFile);
        } catch (const EStreamError& e) {
            throw EInOutError(e.Message(), EIO);
        }
        const int32_t count = RecordCount();
        if (count >= 2147483647) {
            ReportWarning("File is too large");
            writer->Commit();
            return;
        }
        int field = 0;
        for (int i = 1; i <= FieldCount && i <= MaxFields; ++i)
            if (FFields[static_cast<size_t>(i)].TrimmedName() == FieldName) {
                field = i;
                break;
            }
        const TDbfFieldDescriptor settings = FFields[static_cast<size_t>(field ? field : std::clamp(FieldCount, 0, MaxFields))];
        std::vector<IndexEntry> entries;
        int last = -1;
        // RecordCount() is asked each time: a damaged table ends at its last whole record.
        for (int32_t r = 0; r < RecordCount(); ++r) {
            GoToRecord(r);
            if (r >= RecordCount())
                break;
            entries.emplace_back(field ? fieldBytes(field) : GetField(FieldName), r);
            const int percent = roundPercent(r + 1, count);
            if (percent != last) {
                last = percent;
                if (OnProgress)
                    OnProgress(this, "Make index sort", percent);
            }
        }
        // Every record comes once, so nothing is dropped in practice.
        for (size_t k = sortEntries(entries, settings.Req() == dbfUnique); k > 0; --k)
            ReportError("Duplicate in Unique");
        if (OnProgress)
            OnProgress(this, "Write indes sort", last);
        // Written through the writer made at the start, so a failure keeps the old file.
        const std::vector<uint8_t> bytes = indexBytes(entries, settings.Sort());
        try {
            writer->Stream().WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
            writer->Commit();
        } catch (const EStreamError& e) {
            throw EInOutError(e.Message(), EIO);
        }
    } catch (const EInOutError&) {
        ReportError("Cannot create IDX");
    }
}

bool TqzDBF::ReindexAll()
{
    if (IsLocked() || !Lock())
        return false;
    Finally unlock([this] { Unlock(); });
    for (int i = 1; i <= FieldCount && i <= MaxFields; ++i) {
        std::string name, path;
        if (!indexPathOf(i, name, path))
            continue;
        if (path.empty()) {
            ReportError("Cannot create IDX");
            continue;
        }
        MakeIndex(path, FFields[static_cast<size_t>(i)].TrimmedName());
    }
    return true;
}

void TqzDBF::SearchByKey(const std::string& IdxName, const std::string& IdxField)
{
    if (!FFileIsExist || !FFileIsOpen || RecordCount() <= 0 || !OnQuery || !OnFound)
        return;
    const std::string shown = ExtractFilePath(FFileName) + IdxName;
    try {
        TFileHandle h(ResolvePath(ExtractFilePath(tablePath()) + IdxName), TFileHandle::ofRead);
        require(h);
        const std::string key = upperAscii(IdxField);
        const FieldSlot* field = nullptr;
        for (const auto& s : fieldSlots())
            if (s.name == key) {
                field = &s;
                break;
            }
        if (!field) {
            ReportWarning("Index field \"" + IdxField + "\" not found");
            return;
        }
        // Handlers may reopen or redefine the table: keep the key length, not the slot.
        const uint32_t keyLength = field->length;
        const int32_t entrySize = static_cast<int32_t>(keyLength) + 4;
        const auto size = static_cast<int32_t>(sizeOf(h));
        if (size % entrySize != 0) {
            ReportError("Error of reading IDX \"" + IdxName + "\"");
            return;
        }
        const int32_t count = size / entrySize;
        bool accept = false;
        bool cancel = false;
        int last = -1;
        std::vector<uint8_t> buf(static_cast<size_t>(entrySize));
        for (int32_t e = 0; e < count; ++e) {
            if (readSeq(h, buf.data(), buf.size()) != buf.size())
                ioError(kErrRead);
            accept = false;
            const std::string value = trimBytes(reinterpret_cast<const char*>(buf.data()) + 4, keyLength);
            OnQuery(this, IdxName, IdxField, value, accept, cancel);
            if (accept) {
                GoToRecord(get32(buf.data()));
                OnFound(this);
            }
            const int percent = cancel ? 100 : roundPercent(e + 1, count);
            if (percent != last) {
                last = percent;
                if (OnProgress)
                    OnProgress(this, "Search by key", percent);
            }
            if (cancel)
                break;
        }
        closeChecked(h);
    } catch (const EInOutError&) {
        ReportError("Cannot open IDX \"" + shown + "\"");
    }
}

// --- attachment store ------------------------------------------------------------

// Walks the store from its start to the first block of recNo. False at the
// end of the store; a block with a negative size is an error.
bool TqzDBF::findMemoBlock(const TFileHandle& store, int32_t recNo, int64_t& offset, uint8_t (&header)[20])
{
    offset = 0;
    for (;;) {
        if (readAt(store, header, 20, offset) < 20)
            return false;
        if (get32(header) == recNo)
            return true;
        const int32_t size = get32(header + 8);
        if (size < 0)
            ioError(EINVAL);
        offset += 20 + static_cast<int64_t>(size);
    }
}

bool TqzDBF::SaveFileToMemo(int32_t RecNo, const std::string& AFile)
{
    const std::string source = ResolvePath(AFile);
    TFileStatus st;
    if (source.empty() || GetFileStatus(source, st) != 0 || st.IsFolder)
        return false;
    const int32_t age = FileAge(AFile);
    if (age == -1 || st.Size > 0x7FFFFFFF)
        return false;
    try {
        // Opened for reading and writing, created when it does not exist.
        TFileHandle f(storePath(), TFileHandle::ofReadWrite | TFileHandle::ofCreate);
        require(f);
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
        if (unsafeName(ext) || size < 0)
            ioError(EINVAL);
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
        header[7] = 0;
        writeAt(store, header, 20, offset);
        closeChecked(store);
        return true;
    } catch (const EInOutError&) {
        ReportError("Error of memo opening");
        return false;
    }
}

// --- packing -------------------------------------------------------------------

bool TqzDBF::Pack()
{
    bool result = false;
    auto* second = new TqzDBF(this);
    bool confirm = true;
    if (OnErase)
        OnErase(this, ExtractFileName(FFileName), confirm);
    if (!confirm) {
        delete second;
        return false;
    }
    SetFileName(FFileName);
    const std::string temp = ChangeFileExt(FFileName, "") + "_temp_pack.dbf";
    DeleteFile(temp);
    if (!FFileIsExist) {
        delete second;
        return false;
    }
    // The table's lock is held for the whole pack, so no other writer changes
    // the table between the copy and the replacement.
    if (!Lock()) {
        ReportWarning("Table is locked");
        delete second;
        return false;
    }

    // The new index files are built beside the old ones before the packed
    // copy replaces the table, and take their places right after it, while
    // the new table is still locked: a pack that ends early leaves the old
    // table with its old indexes, one killed in between a locked table whose
    // stale lock makes the next writer rebuild them (see Lock).
    struct PendingIndex {
        std::string path, temp, field;
    };
    std::vector<PendingIndex> pending;
    TFileHandle holder;   // the packed copy's handle, holding its lock across the replacement
    auto cleanUp = [&] {
        if (FFileIsOpen)
            Close();
        if (second->FFileIsOpen)
            second->Close();
        if (!result) {
            DeleteFile(temp);
            for (const auto& p : pending)
                UnlinkFile(p.temp);
            Unlock();
        }
        holder.Close();
        delete second;
    };
    try {
        if (Open()) {
            First();
            int recLen = 0;
            for (int i = 1; i <= FieldCount; ++i) {
                TDbfFieldDescriptor d;
                GetFieldDescriptor(i, d);
                recLen += d.Length();
                // The whole descriptor: name, type, length, decimals,
                // uniqueness, order and index file name as they are.
                second->FFields[static_cast<size_t>(i)] = d;
            }
            second->invalidateSlots();
            second->CreateTable(temp, static_cast<uint16_t>(recLen), static_cast<uint16_t>(FieldCount));
            second->SetFileName(temp);
            int32_t copied = 0;
            if (second->Open()) {
                const auto& from = fieldSlots();
                while (RecordCount() > RecNo) {
                    if (!CurrentRecDeleted()) {
                        const auto& to = second->fieldSlots();
                        for (size_t i = 0; i < from.size() && i < to.size(); ++i)
                            second->putField(to[i], trimBytes(fieldBytes(static_cast<int>(i) + 1)));
                        second->Append();
                        ++copied;
                    }
                    Next();
                }
            }
            // An incomplete copy never replaces the table.
            bool complete = second->FFileIsOpen && second->RecordCount() == copied;
            if (complete) {
                bool failed = false;
                second->OnError = [this, &failed](TqzDBF*, const std::string& m) {
                    failed = true;
                    ReportError(m);
                };
                second->OnWarn = [this](TqzDBF*, const std::string& m) { ReportWarning(m); };
                second->OnAltSort = [this](TqzDBF*, TStringList& list) {
                    if (OnAltSort)
                        OnAltSort(this, list);
                };
                second->OnProgress = [this](TqzDBF*, const std::string& what, int32_t percent) {
                    if (OnProgress)
                        OnProgress(this, what, percent);
                };
                for (int i = 1; i <= FieldCount && i <= MaxFields; ++i) {
                    std::string name, path;
                    if (!indexPathOf(i, name, path) || path.empty())
                        continue;
                    PendingIndex p{path, ChangeFileExt(path, "") + "_temp_pack" + ExtractFileExt(path),
                                   FFields[static_cast<size_t>(i)].TrimmedName()};
                    // Also what a pack killed while it wrote this index left.
                    UnlinkFile(p.temp);
                    for (const auto& e : FindFiles(p.temp + ".~*"))
                        UnlinkFile(ExtractFilePath(p.temp) + e.Name);
                    pending.push_back(p);
                    if (second->RecordCount() > 0) {
                        second->MakeIndex(p.temp, p.field);
                    } else {
                        try {
                            saveBytes(p.temp, {});
                        } catch (const EInOutError&) {
                            ReportError("Cannot create IDX");
                        }
                    }
                    if (!FileExists(p.temp))
                        failed = true;
                }
                second->OnError = nullptr;
                second->OnWarn = nullptr;
                second->OnAltSort = nullptr;
                second->OnProgress = nullptr;
                complete = !failed;
            }
            if (FFileIsOpen)
                Close();
            if (second->FFileIsOpen)
                second->Close();
            if (complete && FileExists(temp)) {
                // The packed copy takes the table's place in one rename, under
                // the table's own name and permissions, already locked.
                const std::string target = tablePath();
                const std::string packed = ResolvePath(temp);
                TFileStatus st;
                if (GetFileStatus(target, st) == 0)
                    SetFilePermissions(packed, st.Permissions);
                holder = TFileHandle(packed, TFileHandle::ofReadWrite);
                TFileStatus old;
                const bool known = GetFileStatus(target, old) == 0;
                if (holder.IsOpen() && known && setHolderLock(holder)) {
                    const uint8_t one = 1;
                    writeAt(holder, &one, 1, 14);
                    if (ReplaceFile(packed, target)) {
                        result = true;
                        // The old table's lock goes with the old table.
                        dropHolder(old.Id);
                        for (const auto& p : pending)
                            if (!ReplaceFile(p.temp, p.path))
                                ReportError("Cannot create IDX");
                        pending.clear();
                        {
                            ByteLock guard(holder);
                            const uint8_t zero = 0;
                            writeAt(holder, &zero, 1, 14);
                        }
                        if (OnErased)
                            OnErased(this);
                    }
                }
            }
        }
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
    return result;
}
