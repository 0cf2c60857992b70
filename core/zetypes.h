#pragma once
// The data classes of the time-recording core: scans, manual scans,
// personalised scanners, cost centres, project bookings and their lists, the
// global lists with their data files (Scanlist.bin, PersScanner.bin), and the
// splitting of project codes by the project-number format.
//
// Everything here runs on the GUI thread. Every list owns its items; an entry
// may be nullptr after a damaged stream, and every walk passes over it.

#include "persistence/qelStreams.h"

#include <cstdint>
#include <memory>
#include <string>

class QWidget;
class TVSTEditor;
class IVTEditLink;
class TStringList;
class TFileLock;

using TDateTime = double;

// --- bases -------------------------------------------------------------------

// Streams the object's own items after the version header; adds the modified
// flag and the two operations the list views use.
class TzeAbstractBase : public TQelPersistent {
    QEL_CLASS(TzeAbstractBase)
public:
    enum : uint8_t { flModified = 0x01 };

    // Header, item count, then every non-empty item (the count written is the
    // number of objects that follow, so a list with empty entries reads back).
    void Store(TQelWriteReader& writer) override;

    // A cell editor for the column of this object in the list view Parent, its
    // edit link stored into EditLink; nullptr when the cell cannot be edited.
    // The returned editor belongs to the link (it releases it when dropped).
    virtual TVSTEditor* CreateEditor(QWidget* Parent, int Column, std::shared_ptr<IVTEditLink>& EditLink);
    // Text of a column; -1 and 0 both mean the first column.
    virtual std::string GetText(int Column) const;

    // Deletes and frees the item at index; an index outside the list does nothing.
    void DeleteAndFree(int index);
    void RemoveAndFree(TObject* item);
    void SetModified(bool value);
    bool Modified() const { return (Flags & flModified) != 0; }

    uint8_t Flags = 0; // not streamed

protected:
    void ReadFields(TQelWriteReader& reader) override;
};

// Base of every data class: no editor, empty texts.
class TzeBase : public TzeAbstractBase {
    QEL_CLASS(TzeBase)
public:
    TVSTEditor* CreateEditor(QWidget* Parent, int Column, std::shared_ptr<IVTEditLink>& EditLink) override;
    std::string GetText(int Column) const override;
};

// --- scans -------------------------------------------------------------------

// One barcode read. Never changes after it is made; its texts are shared
// with every other holder of the same bytes.
class TzeScan : public TzeBase {
    QEL_CLASS(TzeScan)
public:
    static constexpr uint8_t CurrentVersion = 2;

    TzeScan() = default;
    // Texts stored as given (see AddScan for the conversion of scanner texts).
    TzeScan(TSharedText ScannerId, TSharedText Data, TSharedText CodeType, TDateTime Time, TSharedText Text);

    void Store(TQelWriteReader& writer) override;
    // 0 ScannerId, 1 CodeType, 2 Time "dd.mm.yy hh:nn:ss", 3 Data, 4 Text.
    std::string GetText(int Column) const override;

    TSharedText ScannerId; // "manual" for scans entered on a PC
    TSharedText CodeType;
    TDateTime Time = 0;
    TSharedText Data;      // the barcode text; its first character gives its kind
    TSharedText Text;      // booking text; empty for scans from a scanner

protected:
    void ReadFields(TQelWriteReader& reader) override;
};

// The scans in scan-key order (CompareScanKey), kept so by AddScan.
class TzeScanList : public TzeBase {
    QEL_CLASS(TzeScanList)
public:
    // The item at index as a scan; nullptr for an empty entry.
    TzeScan* Scan(int index) const { return ItemAs<TzeScan>(index); }
};

// Where the texts handed to AddScan come from: a scanner delivers ISO-8859-1
// (converted to UTF-8), the imports of the program's own files UTF-8 (kept).
enum class TScanSource { Scanner, Import };

// Key comparison of a new scan K against a listed scan I: negative when K goes
// before I. Time, then scanner id, then badge ("M") before project (A/P/a/p)
// before others, then the barcode text (ids and texts case-insensitively,
// locale-aware).
int CompareScanKey(const TzeScan& K, const TzeScan& I);

// Adds the scan at its key position unless an equal scan is listed; returns
// the position of the new or the listed scan.
int AddScan(TzeScanList* List, const std::string& ScannerId, const std::string& Data, const std::string& CodeType,
            TDateTime Time, const std::string& Text, TScanSource Source);

// Puts List back into scan-key order, the order AddScan searches by: a stable
// sort by CompareScanKey, so a list in that order stays exactly as it is and
// scans of one moment keep the order the booking builder needs. Empty entries
// (left by a damaged file) go first.
void SortScansByKey(TzeScanList* List);

// --- manual scans --------------------------------------------------------------

// One entry of the scan terminal; written alone as a scan file.
class TzeManualScan : public TzeBase {
    QEL_CLASS(TzeManualScan)
public:
    static constexpr uint8_t CurrentVersion = 2;

    TzeManualScan() = default;
    // CodeType becomes "Code 128"; a text is converted from ISO-8859-1 only when
    // the platform's encoding guess names that code page for it.
    TzeManualScan(int32_t Personalnummer, const std::string& ProjectCode, const std::string& Kostenstelle,
                  TDateTime Time, const std::string& Text);

    void Store(TQelWriteReader& writer) override;
    // 0 employee name, 1 ProjectCode, 2 Kostenstelle, 3 Time "ddd, dd.mm.yyyy hh:nn", 4 Text.
    std::string GetText(int Column) const override;

    int32_t Personalnummer = 0;
    std::string ProjectCode;
    std::string Kostenstelle;
    TDateTime Time = 0;
    std::string CodeType;
    std::string Text;

protected:
    void ReadFields(TQelWriteReader& reader) override;
};

// --- personalised scanners, cost centres, staff ---------------------------------

// A scanner that belongs to one employee. Sets no version of its own: it writes
// back the version bytes it read (none for a new one).
class TzePersonalScanner : public TzeBase {
    QEL_CLASS(TzePersonalScanner)
public:
    void Store(TQelWriteReader& writer) override;
    // 0 ScannerId, 1 the staff-list name of Personalnummer, else the number.
    std::string GetText(int Column) const override;
    // 0 a text editor, 1 a drop-down list of the staff (zetypes_editors.cpp).
    TVSTEditor* CreateEditor(QWidget* Parent, int Column, std::shared_ptr<IVTEditLink>& EditLink) override;

    // Mark the object modified only when the value changes.
    void SetPersonalnummer(int32_t value);
    void SetScannerId(const std::string& value);

    std::string ScannerId;
    int32_t Personalnummer = 0;

protected:
    void ReadFields(TQelWriteReader& reader) override;
};

// The personalised scanners in the order the user added them.
class TzePersonalScannerList : public TzeBase {
    QEL_CLASS(TzePersonalScannerList)
public:
    TzePersonalScanner* Scanner(int index) const { return ItemAs<TzePersonalScanner>(index); }
};

// A cost centre or cost type: number text and name. Never streamed.
class TKst : public TQelPersistent {
    QEL_CLASS(TKst)
public:
    TKst() = default;
    TKst(std::string Number, std::string Name) : Number(std::move(Number)), Name(std::move(Name)) {}

    // "0" put in front until at least 4 characters: "7" -> "0007".
    std::string PaddedNumber() const;
    // PaddedNumber without its first character: "7" -> "007", "12345" -> "2345".
    std::string ShortNumber() const;

    std::string Number;
    std::string Name;
};

// Cost centres or cost types in source order; owns them.
class TKstList : public TQelPersistent {
    QEL_CLASS(TKstList)
public:
    // Raises EListError for an index outside the list.
    TKst* GetItem(int index) const;
    // First entry whose name equals Text, case-insensitively (locale-aware).
    TKst* FindByName(const std::string& Text) const;
    // First entry whose number equals the trimmed Text exactly.
    TKst* FindByNumber(const std::string& Text) const;
    // The names joined by CR LF, no break after the last.
    std::string NamesAsText() const;
};

// "undefiniert" for a negative number; else the name of the first staff-list
// entry with that number, or the number as text.
std::string PersonalnummerToName(int32_t Personalnummer);

// --- project bookings ---------------------------------------------------------------

// One employee's work on one project from Start to Ende.
class TzeProjektBuchung : public TzeBase {
    QEL_CLASS(TzeProjektBuchung)
public:
    static constexpr uint8_t CurrentVersion = 8;

    TzeProjektBuchung() = default;
    // Texts stored unchanged (callers pass UTF-8); ExportedAt 0, flags false.
    TzeProjektBuchung(int32_t Personalnummer, TSharedText ScannerId, TSharedText ProjectCode, TDateTime RecordedStart,
                      TDateTime Start, TDateTime Ende, TSharedText Text, TSharedText Kostenstelle);

    void Store(TQelWriteReader& writer) override;
    // 0 employee, 1 ProjectCode, 2 Start date, 3 Start time, 4 Ende time,
    // 5 ExportedAt or "noch nie", 6 Text, 7 Kostenstelle, 10 extra part 3 (or the
    // name of the cost centre of that number), 11 wage type. 10 and 11 split the
    // code by the current project-number format and raise its format exception.
    std::string GetText(int Column) const override;
    // The editor of a column of the bookings view; nullptr for column 5
    // (zetypes_editors.cpp).
    TVSTEditor* CreateEditor(QWidget* Parent, int Column, std::shared_ptr<IVTEditLink>& EditLink) override;

    // Personalnummer <= 0, no project code, no start or no end.
    bool IsFaulty() const;
    // True for every booking.
    bool IsAccepted() const;

    // Each marks the booking modified only when the value changes.
    void SetPersonalnummer(int32_t value);
    void SetProjectCode(const std::string& value);
    void SetStart(TDateTime value);
    void SetEnde(TDateTime value);
    void SetExportedAt(TDateTime value);
    void SetKostenstelle(const std::string& value);
    // Never marks.
    void SetConfirmed(bool value) { Confirmed = value; }

    // The pieces of ProjectCode by the project-number format Format. False (and
    // nothing set) for a code of blanks and control characters only. Raises
    // Exception "ungültiges Projektnummernformat (weder nnn, noch nnnn, noch
    // nnnnn enthalten" when the format has no running-number run.
    bool ParseProjectCode(const std::string& Format, std::string& ProjectNumber, std::string& OrderNumber,
                          std::string& Extra1, std::string& Extra2, std::string& Extra3, std::string& WageType,
                          std::string& RunningNumber) const;
    // Running number of an A/P code padded with "0" to five characters; empty
    // otherwise. Raises the same format exception.
    std::string GetRunningNumberText(const std::string& Format) const;
    // Character code of the year letter (65 + year), 32 when there is no usable
    // year. Raises "ungültigs Projektnummernformat (kein jj enthalten)" for an
    // A/P code when the format has no "jj".
    uint8_t GetProjectYearIndex(const std::string& Format) const;

    bool IsFirstOfDay = false; // run time only, set by the export
    bool IsLastOfDay = false;  // run time only, set by the export
    bool Confirmed = false;
    int32_t Personalnummer = -1;
    TSharedText ProjectCode;      // the texts are shared as a scan's are
    TDateTime RecordedStart = 0; // part of the list key; nothing changes it
    TDateTime Start = 0;         // 0 = none
    TDateTime Ende = 0;          // 0 = open
    TDateTime ExportedAt = 0;    // 0 = not exported
    TSharedText Text;
    TSharedText Kostenstelle;
    TSharedText ScannerId;

protected:
    void ReadFields(TQelWriteReader& reader) override;
};

// The bookings in key order (file-date stamp of RecordedStart, then
// Personalnummer), kept so by AddBooking.
class TzeProjektBuchungslist : public TzeBase {
    QEL_CLASS(TzeProjektBuchungslist)
public:
    TzeProjektBuchung* Booking(int index) const { return ItemAs<TzeProjektBuchung>(index); }
};

// The key comparison of AddBooking: file-date stamps of the recorded starts
// (key minus item), then personnel numbers (key minus item).
int CompareBookingKey(TDateTime RecordedStart, int32_t Personalnummer, const TzeProjektBuchung& Item);

// Inserts a new booking at its key position, or, when the key is listed, only
// gives an open listed booking the end Ende (when that is not 0). Returns the
// position of the new or the listed booking.
int AddBooking(TzeProjektBuchungslist* List, int32_t Personalnummer, const std::string& ScannerId,
               const std::string& ProjectCode, TDateTime RecordedStart, TDateTime Start, TDateTime Ende,
               const std::string& Text, const std::string& Kostenstelle);

// Turns year digits into the year letter of the payroll package: 2000 + year - 1935.
constexpr int32_t ProjectYearBase = 1935;

// --- globals and data files ------------------------------------------------------------

// Unset until their loader runs; never freed by the program (a loader that runs
// again frees the lists it replaces).
extern TzeScanList* ScanList;
extern TzeProjektBuchungslist* BookingList;
extern TzePersonalScannerList* PersonalScannerList;
extern TStringList* StaffList;
extern TKstList* CostCentreList;
extern TKstList* CostTypeList;

std::string DefaultScanListFileName();        // program folder + "Scanlist.bin"
std::string DefaultPersonalScannersFileName(); // program folder + "PersScanner.bin"

// What a loader found. Damaged: the file ended where an object was due, an
// object could not be read or was of another class, a list holds entries that
// could not be read, a count or string length is negative, or bytes follow the
// last object. What could be read is loaded all the same, a list cut short
// with the items read before the damage; the next save replaces the file
// (after the archive copy for Scanlist.bin).
enum class TLoadStatus { Ok, Damaged };

// Reads ScanList and BookingList from FileName (the default file when the
// name is empty or names no file). No file: both lists empty. A file that
// cannot be opened raises the platform's file error.
TLoadStatus LoadScanList(const std::string& FileName);
// Writes both lists through a temporary file renamed over the old one. The
// first save of a file in a run (since the last LoadScanList) copies the
// existing file into "Archiv\YYYY-MM-DD_HH-NN-SS\" beside it first and
// removes what killed archive copies left in those folders. Nothing happens
// when both lists are unset. An archive folder that cannot be created raises
// EInOutError before the file is touched.
void SaveScanList(const std::string& FileName);
// Scanlist.bin as SaveScanList would write it now, in memory: taken on the
// thread that owns the lists, written later with WriteScanListImage.
std::unique_ptr<TMemoryStream> TakeScanListImage();
// SaveScanList with the bytes of TakeScanListImage; may run on another thread
// (one save of the file at a time).
void WriteScanListImage(const std::string& FileName, const TMemoryStream& Image);
// Creates FileName, which does not exist yet, holding empty lists, read-only
// and locked by the lock returned from the moment it has its name: the mark
// of a running full instance. Null when the file exists already. The first
// save of the run makes no archive copy of the file so made. Raises the
// platform's file errors, named in German.
std::unique_ptr<TFileLock> CreateScanList(const std::string& FileName);
// Hands a written image back: the next TakeScanListImage reuses its memory.
void KeepScanListImage(std::unique_ptr<TMemoryStream> Image);
// A new run begins: the next save of Scanlist.bin makes its archive copy
// again. LoadScanList calls it.
void ResetScanListArchiveCopy();
// Reads PersonalScannerList (an empty list when there is no file or nothing readable).
TLoadStatus LoadPersonalScanners(const std::string& FileName);
// Writes PersonalScannerList through a temporary file; no archive copy.
void SavePersonalScanners(const std::string& FileName);

// Keeps a copy of a damaged data file as "Archiv\<name>.defekt" beside it
// (".1.defekt" and so on when that name is taken), written through a
// temporary file. Returns the copy's name, or an empty text when it could not
// be made; raises nothing.
std::string KeepDamagedFile(const std::string& FileName);

// True when Path holds no "?" or "*" and names an existing folder.
bool IsDirectory(const std::string& Path);

void RegisterZetypesClasses();
// Unit start-up: registers the streamable classes. Runs after InitQelStreams.
void InitZetypes();
