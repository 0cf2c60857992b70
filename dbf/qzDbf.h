#pragma once
// TqzDBF: a non-visual component over one dBase table file at a time, with
// plain byte-addressed file I/O. It reads records one by one and hands out
// the raw fixed-width bytes of a field by name; it also writes, appends and
// deletes records under an advisory lock byte in the header, defines fields
// and creates tables, keeps one index file per indexed field, an attachment
// store beside the table, and packs tables.
//
// Reports go to OnError / OnWarn, or to the platform's message hook (a modal
// box once the GUI is connected, standard error before). Only I/O errors while
// a record is loaded reach the caller as exceptions (EInOutError).

#include "platform/FileHandle.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TqzDBF;
class TStringList;

enum TPostAct : uint8_t { dbfNew, dbfUpdate };
enum TFieldReq : uint8_t { dbfUnique, dbfDuplicates };
enum TSortByIndex : uint8_t { dbfAscending, dbfDescending, dbfAlternative };
using charay11 = std::array<char, 11>;

// The 32-byte table header, kept as stored (integers little-endian).
struct TDbfHeader {
    std::array<uint8_t, 32> Bytes{};

    uint8_t Version() const { return Bytes[0]; }
    int32_t RecordCount() const;
    void SetRecordCount(int32_t count);
    uint16_t HeaderLength() const;
    void SetHeaderLength(uint16_t length);
    uint16_t RecordLength() const;
    void SetRecordLength(uint16_t length);
    uint8_t LockByte() const { return Bytes[14]; }
    uint8_t MdxFlag() const { return Bytes[28]; }
};

// One 32-byte field descriptor, kept as stored.
struct TDbfFieldDescriptor {
    std::array<uint8_t, 32> Bytes{};

    // Bytes 0..10 up to the first NUL.
    std::string Name() const;
    // Name() without characters up to the blank at both ends.
    std::string TrimmedName() const;
    char FieldType() const { return static_cast<char>(Bytes[11]); }
    uint8_t Length() const { return Bytes[16]; }
    uint8_t Decimals() const { return Bytes[17]; }
    TFieldReq Req() const { return static_cast<TFieldReq>(Bytes[18]); }
    TSortByIndex Sort() const { return static_cast<TSortByIndex>(Bytes[19]); }
    // Bytes 21..31 as stored.
    std::string IndexNameBytes() const;
    // The index file's name ("NAME    .IDX"), "" when the field has none.
    std::string IndexFileName() const;
};

using TDBFError = std::function<void(TqzDBF* Sender, const std::string& ErrorMsg)>;
using TDBFPassword = std::function<void(TqzDBF* Sender, std::string& Pass)>;
using TDBFOpened = std::function<void(TqzDBF* Sender, bool IsOpened)>;
using TDBFAssigned = std::function<void(TqzDBF* Sender, std::string& FName)>;
using TDBFNavigate = std::function<void(TqzDBF* Sender, int32_t Position)>;
using TDBFMakeItems = std::function<void(TqzDBF* Sender, int32_t Posit, charay11& INname, char& IWhat,
                                         uint8_t& ILen, uint8_t& IPlaces, charay11& IDXName, TFieldReq& Req,
                                         TSortByIndex& Sort)>;
using TDBFBeforeConfirm = std::function<void(TqzDBF* Sender, const std::string& FName, bool& Confirm)>;
// The index entries in the engine's order, each " " + value + #1 + record
// number; the handler may reorder them (the list is not flagged Sorted).
using TDBFAltSort = std::function<void(TqzDBF* Sender, TStringList& TblIdx)>;
using TDBFChange = std::function<void(TqzDBF* Sender, bool& Cancel)>;
using TDBFConfirm = std::function<void(TqzDBF* Sender, bool& Confirm)>;
using TDBFProgress = std::function<void(TqzDBF* Sender, const std::string& Operace, int32_t Progress)>;
using TDBFActualize = std::function<void(TqzDBF* Sender, TPostAct Status)>;
using TDBFQuery = std::function<void(TqzDBF* Sender, const std::string& IdxName, const std::string& IdxField,
                                     const std::string& Key, bool& Accept, bool& Cancel)>;

class TqzDBF : public QObject {
public:
    using TNotifyEvent = std::function<void(TqzDBF* Sender)>;
    static constexpr int MaxFields = 128;

    // Freed with its owner, when it has one.
    explicit TqzDBF(QObject* AOwner = nullptr);
    ~TqzDBF() override;

    // Current record number, 0-based, and the number of descriptors read by Open.
    int32_t RecNo = 0;
    int32_t FieldCount = 0;

    // Properties.
    bool CurrentRecDeleted() const { return GetCurrentRecDeleted(); }
    bool FileIsOpen() const { return FFileIsOpen; }
    bool StoreByIndex() const { return FStoreByIndex; }
    void SetStoreByIndex(bool value) { FStoreByIndex = value; }
    bool FileIsExist() const { return FFileIsExist; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    bool SaveOnClose() const { return FSaveOnClose; }
    void SetSaveOnClose(bool value) { FSaveOnClose = value; }
    const std::string& ByIndex() const { return FByIndex; }
    void SetByIndex(const std::string& value) { FByIndex = value; }
    // Reads back in ASCII lower case; stored as given.
    std::string Password() const;
    void SetPassword(const std::string& value) { FPassword = value; }
    const std::string& FileName() const { return FFileName; }

    const TDbfHeader& Header() const { return FHeader; }
    // The record buffer (record-length bytes), nullptr when there is none.
    const uint8_t* RecordBuffer() const { return FRecordBuffer.empty() ? nullptr : FRecordBuffer.data(); }

    // Events.
    TDBFError OnError;
    TDBFError OnWarn;
    TDBFMakeItems OnMakeFields;
    TDBFBeforeConfirm OnErase;
    TDBFBeforeConfirm OnOverwrite;   // never raised
    TNotifyEvent OnAdded;
    TDBFAltSort OnAltSort;
    TDBFChange OnChange;
    TNotifyEvent OnChanged;
    TDBFConfirm OnDelete;
    TDBFActualize OnActualize;
    TNotifyEvent OnDeleted;
    TDBFPassword OnPassword;
    TDBFOpened OnOpened;
    TDBFAssigned OnAsSigned;
    TNotifyEvent OnFound;
    TNotifyEvent OnErased;
    TDBFNavigate OnNavigate;
    TDBFProgress OnProgress;
    TNotifyEvent OnUpdate;           // never raised
    TNotifyEvent OnClosed;
    TNotifyEvent OnLoaded;
    TDBFQuery OnQuery;

    // Read path.
    virtual void SetFileName(const std::string& Value);
    virtual void Close();
    virtual bool Open();
    virtual void GoToRecord(int32_t N);
    void First();
    void Next();
    virtual std::string GetField(const std::string& Name);
    std::string GetFieldTrimmed(const std::string& Name);
    // The header's record count; once a record below it was found missing from
    // the file (a damaged table), the whole records the file holds, so loops
    // over RecordCount() end there. Header() keeps the count as read.
    int32_t RecordCount() const
    {
        const int32_t count = FHeader.RecordCount();
        return FRecordsHeld >= 0 && FRecordsHeld < count ? FRecordsHeld : count;
    }
    // Reported (ReportError) when the file ends before a record the header counts.
    static constexpr const char* TableCutShortMessage = "Table holds fewer records than its header counts";
    // Copies Fields[N] (1-based) into Descriptor; out of range: reported,
    // Descriptor unchanged, False.
    bool GetFieldDescriptor(int32_t N, TDbfFieldDescriptor& Descriptor);
    bool GetCurrentRecDeleted() const;
    void ReportError(const std::string& Msg);
    void ReportWarning(const std::string& Msg);

    // Write side. Status bytes: see the operations.
    virtual void SetField(const std::string& Name, const std::string& Value);
    // 0 written, 1 locked, 2 cancelled by OnChange, 3 refused or failed.
    virtual uint8_t Post(int32_t N);
    virtual void UpdateCurrent();
    virtual void Append();
    // 0 flagged deleted, 1 locked / not confirmed / failed, 3 refused.
    virtual uint8_t Delete(int32_t N);
    virtual bool IsLocked();
    virtual bool Lock();
    virtual void Unlock();
    void IncRecordCount();
    virtual bool MakeField(uint8_t Posit, const std::string& Name, char FType, uint8_t Len, uint8_t Places,
                           const std::string& IdxName, TFieldReq Req, TSortByIndex Sort);
    virtual void CreateTable(const std::string& Name, uint16_t RecLen, uint16_t NFields);
    virtual void ClearMdxFlag(const std::string& Name);

    // Index files, attachment store, packing.
    virtual bool UpdateIndexes(int32_t N);
    virtual void RemoveFromIndexes(int32_t N);
    virtual void MakeIndex(const std::string& IdxFile, const std::string& FieldName);
    virtual bool ReindexAll();
    // Not a keyed search: walks the index file IdxName (in the table's folder)
    // entry by entry, in file order from the first to the last, and asks
    // OnQuery about each one. Each entry is the record number (4 bytes,
    // little-endian) and the value of the field whose descriptor name equals
    // IdxField in ASCII upper case, in that field's length. The file keeps the
    // entries sorted (values by the German case-insensitive collation, then
    // the record numbers as text), but the walk does not use that order and
    // the engine compares no key: OnQuery gets each value trimmed of blanks and
    // control characters at both ends, with Accept reset to false, and the
    // handler alone decides, comparing the value as it likes:
    // Accept loads that record (GoToRecord, so OnLoaded) and raises OnFound;
    // Cancel stops the walk after this entry. OnProgress gets "Search by key"
    // with each new percent (100 on Cancel). Does nothing unless the table is
    // open and has records and both OnQuery and OnFound are set; a missing
    // field is a warning, a file whose size is no multiple of the entry size
    // or that cannot be read an error (ReportWarning, ReportError).
    virtual void SearchByKey(const std::string& IdxName, const std::string& IdxField);
    virtual bool SaveFileToMemo(int32_t RecNo, const std::string& AFile);
    virtual bool LoadMemoToFile(int32_t RecNo, std::string& AFile);
    virtual bool EraseMemo(int32_t RecNo);
    virtual bool Pack();
    // Records read at once by GoToRecord from here on, for a reader that walks
    // the table; 1 (the default) reads each record when it is gone to. Records
    // read ahead do not show what another handle writes to them meanwhile;
    // this object's own writes drop them.
    void SetReadAhead(int32_t records);

private:
    struct FieldSlot {
        std::string name;   // trimmed descriptor name
        uint32_t offset;    // in the record, after the flag byte
        uint32_t length;
        char type;
    };
    struct IndexEntry;

    const std::vector<FieldSlot>& fieldSlots();
    const FieldSlot* findField(const std::string& name);
    void invalidateSlots() { FSlotsValid = false; }
    std::string tablePath() const;
    std::string siblingPath(const std::string& name) const;
    std::string storePath() const;
    bool indexPathOf(int field, std::string& name, std::string& path) const;
    std::string fieldBytes(int field) const;
    void putField(const FieldSlot& slot, const std::string& value);
    bool incRecordCount();
    bool reopenReplaced(const TFileHandle& file);
    void rebuildIndexes();
    static size_t sortEntries(std::vector<IndexEntry>& entries, bool unique);
    std::vector<uint8_t> indexBytes(std::vector<IndexEntry>& entries, TSortByIndex order);
    bool findMemoBlock(const TFileHandle& store, int32_t recNo, int64_t& offset, uint8_t (&header)[20]);

    std::string FFileName;
    std::string FActualPath;        // the table's name on disk, found when the name was set
    bool FFileIsOpen = false;
    bool FStoreByIndex = false;
    TFileHandle FTableFile;
    bool FFileIsExist = false;
    bool FReadOnly = false;
    bool FSaveOnClose = false;
    TDbfHeader FHeader;
    std::string FByIndex;
    std::string FPassword;
    std::vector<uint8_t> FRecordBuffer;
    std::array<TDbfFieldDescriptor, MaxFields + 1> FFields{};   // 1-based
    std::vector<FieldSlot> FSlots;
    bool FSlotsValid = false;
    int64_t FKnownSize = -1;       // file size last seen by GoToRecord
    int32_t FRecordsHeld = -1;     // whole records of a damaged table; -1: none missing
    bool FInAppend = false;        // Post runs under Append's lock
    TFileId FTableId;              // the file the table handle reads, to notice a replaced table
    // What the last Lock found: 0 the table as opened, 1 replaced (packed) and
    // reopened with the same fields, 2 replaced by another layout or not reopened.
    uint8_t FReplaced = 0;
    bool FWriteFailed = false;     // the last Post's record write failed
    int32_t FReadAhead = 1;
    std::vector<uint8_t> FAhead;   // records read ahead, from the file position FAheadPos
    size_t FAheadBytes = 0;
    int64_t FAheadPos = 0;
    // The current record's bytes at pos, as one read of the file gives them.
    size_t readRecord(int64_t pos);
    void dropReadAhead() { FAheadBytes = 0; }
};
