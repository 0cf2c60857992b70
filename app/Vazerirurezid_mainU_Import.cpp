// The import of the terminals' files: booking files ("*.mbn") of the
// booking-entry terminal, scan files ("MS*.scn") of the scan terminal, and
// scan-list files ("autoscan*.bin") left by other tools. A data file whose
// marker (its name + ".bsy") exists is still being written and is left alone,
// unless marker and file have not changed for minutes: then the terminal
// ended before it removed the marker, and the file is taken all the same.
// An imported booking or scan file stays in the folder until the lists are
// saved, so that a crash before the save loses none of its entries.

#include "app/Vazerirurezid_mainU.h"

#include "app/TerminalCommon.h"

#include "core/zebuilder.h"
#include "core/zetypes.h"
#include "persistence/qelStreams.h"
#include "platform/DateTime.h"
#include "platform/FileErrors.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Streams.h"
#include "platform/Text.h"

#include <algorithm>
#include <memory>

namespace {

std::string ArchiveFolder()
{
    return ProgramFolder() + "Archiv";
}

// Creates the archive folder when it is missing; a failure is ignored.
void PrepareArchive()
{
    try {
        if (!DirectoryExists(ArchiveFolder()))
            ForceDirectories(ArchiveFolder());
    } catch (...) {
    }
}

// A writer needs milliseconds for a terminal file: a marker this old, beside
// a file as old, was left by a terminal that ended while it wrote.
constexpr TDateTime LeftMarkerAge = 5.0 / (24 * 60);

std::string MarkerOf(const std::string& name)
{
    return terminal::MarkerName(ProgramFolder() + name);
}

// Last changed longer than LeftMarkerAge ago (a time ahead of the clock is not).
bool UnchangedForLong(const std::string& path)
{
    const int32_t stamp = FileAge(path);
    return stamp != -1 && Now() - FileDateToDateTime(stamp) > LeftMarkerAge;
}

// The data file's marker exists and belongs to a writer still at work.
bool MarkerBusy(const std::string& name)
{
    const std::string marker = MarkerOf(name);
    return FileExists(marker) && !(UnchangedForLong(marker) && UnchangedForLong(ProgramFolder() + name));
}

void DeleteLeftMarker(const std::string& marker)
{
    if (DeleteFile(marker))
        Log("Verwaiste Sperrdatei " + marker + " entfernt", 2);
}

// Removes a marker left beside a file that has now been taken.
void RemoveLeftMarker(const std::string& name)
{
    if (FileExists(MarkerOf(name)))
        DeleteLeftMarker(MarkerOf(name));
}

bool LeavesFolder(const std::string& name);

// Removes the markers of the pattern's data files that were left without
// their file (the terminal ended before it created it).
void RemoveLonelyMarkers(const char* pattern)
{
    for (const TSearchEntry& entry : FindFiles(terminal::MarkerName(ProgramFolder() + pattern))) {
        const std::string marker = ProgramFolder() + entry.Name;
        const std::string dataFile = marker.substr(0, marker.size() - terminal::MarkerSuffixLength);
        if ((entry.Attr & faDirectory) == 0 && !LeavesFolder(entry.Name) && !FileExists(dataFile) &&
            UnchangedForLong(marker))
            DeleteLeftMarker(marker);
    }
}

// Copies an imported file into the archive (over a copy of that name, not
// checked) and removes it from the program folder.
void ArchiveAndDelete(const std::string& name)
{
    CopyFile(ProgramFolder() + name, JoinPath(ArchiveFolder(), name), false);
    DeleteFile(ProgramFolder() + name);
}

// The content of a terminal file did not read as its kind.
class ETerminalFileDamaged : public Exception {
public:
    using Exception::Exception;
};

// A reader over the file's bytes, taken whole first, so that a file that
// merely cannot be read now (a share error, another process holding it) is
// told apart from content that does not read: it raises EFilerError, not
// ETerminalFileDamaged.
std::unique_ptr<TQelWriteReader> OpenTerminalFile(const std::string& name)
{
    auto stream = std::make_unique<TMemoryStream>();
    stream->LoadFromFile(ProgramFolder() + name);
    return std::make_unique<TQelWriteReader>(stream.release(), true);
}

// The last object of a damaged file that ends where it was read: cut short
// when it could not be read, or its last item could not.
bool EndsCutShort(const TQelPersistent* last)
{
    return !last || (last->Count() > 0 && !last->Items(last->Count() - 1));
}

// The booking file's entries: a count, then that many objects. The file must
// read whole: nothing damaged on the way, nothing after the last object. An
// identifier 0, or an unknown class with nothing after it, is an empty entry
// and no damage.
std::vector<std::unique_ptr<TQelPersistent>> ReadBookingEntries(TQelWriteReader& reader)
{
    std::vector<std::unique_ptr<TQelPersistent>> objects;
    try {
        const int32_t count = reader.ReadInteger();
        if (count < 0)
            throw ETerminalFileDamaged("die Anzahl der Buchungen ist negativ");
        for (int32_t i = 0; i < count; ++i)
            objects.emplace_back(reader.ReadObject());
    } catch (const EReadError& e) {
        // The file ended where the count or an identifier was due.
        throw ETerminalFileDamaged(e.Message());
    }
    const bool atEnd = reader.Stream->Position() >= reader.Stream->Size();
    if (reader.Damaged)
        throw ETerminalFileDamaged(atEnd && !objects.empty() && EndsCutShort(objects.back().get())
                                       ? "die Datei endet mitten in einem Objekt"
                                       : "die Datei enthält ein beschädigtes Objekt");
    if (!atEnd)
        throw ETerminalFileDamaged("hinter dem letzten Objekt folgen weitere Daten");
    return objects;
}

// The one object of a scan or scan-list file, which must be a T and read whole.
template <class T>
std::unique_ptr<T> ReadSingleObject(TQelWriteReader& reader, const char* notOfItsKind)
{
    std::unique_ptr<TQelPersistent> obj;
    try {
        obj.reset(reader.ReadObject());
    } catch (const EReadError& e) {
        throw ETerminalFileDamaged(e.Message());
    }
    const bool atEnd = reader.Stream->Position() >= reader.Stream->Size();
    if (reader.Damaged && atEnd && EndsCutShort(obj.get()))
        throw ETerminalFileDamaged("die Datei endet mitten in einem Objekt");
    if (!dynamic_cast<T*>(obj.get()))
        throw ETerminalFileDamaged(notOfItsKind);
    if (reader.Damaged)
        throw ETerminalFileDamaged("die Datei enthält ein beschädigtes Objekt");
    if (!atEnd)
        throw ETerminalFileDamaged("hinter dem letzten Objekt folgen weitere Daten");
    return std::unique_ptr<T>(static_cast<T*>(obj.release()));
}

// A listed name that would lead out of the program folder: path resolution
// takes "\" as a separator too.
bool LeavesFolder(const std::string& name)
{
    return name.find_first_of("\\/") != std::string::npos;
}

std::string CannotReadText(const std::string& name, const std::string& reason)
{
    return "Die Datei \"" + ProgramFolder() + name + "\" kann nicht eingelesen werden (" + reason + ").";
}

// A free name in the archive folder for a damaged file; one that no import
// looks for.
std::string SetAsideName(const std::string& name)
{
    for (int n = 0; n < 1000; ++n) {
        const std::string candidate =
            ArchiveFolder() + "/" + (n == 0 ? name + ".defekt" : name + "." + IntToStr(n) + ".defekt");
        if (!FileExists(candidate) && !DirectoryExists(candidate))
            return candidate;
    }
    return std::string();
}

bool Listed(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Reports a booking or scan file that cannot be read and moves it aside, so
// the next import does not fail on it again. When it cannot be moved it is
// remembered and passed over until the program ends.
void SetAsideTerminalFile(std::vector<std::string>& unreadable, const std::string& name, const std::string& reason)
{
    PrepareArchive();
    const std::string target = SetAsideName(name);
    if (!target.empty() && RenameFile(ProgramFolder() + name, target)) {
        MessageDlg(CannotReadText(name, reason) + "\r\nSie wurde nach \"" + target + "\" verschoben.", mtError,
                   {mbOK}, 0);
        return;
    }
    unreadable.push_back(name);
    MessageDlg(CannotReadText(name, reason)
                   + "\r\nSie bleibt liegen und wird bis zum Programmende nicht mehr eingelesen.",
               mtError, {mbOK}, 0);
}

// Entries of the program folder matching the pattern that an import may take
// now: files without a busy marker which are neither remembered as
// unreadable nor imported already (waiting for the next save). Markers left
// without their file go first.
std::vector<std::string> WaitingFiles(const char* pattern, const std::vector<std::string>& unreadable,
                                      const std::vector<std::string>& imported)
{
    RemoveLonelyMarkers(pattern);
    std::vector<std::string> names;
    for (const TSearchEntry& entry : FindFiles(ProgramFolder() + pattern))
        if ((entry.Attr & faDirectory) == 0 && !LeavesFolder(entry.Name) && !MarkerBusy(entry.Name)
            && !Listed(unreadable, entry.Name) && !Listed(imported, entry.Name))
            names.push_back(entry.Name);
    return names;
}

// A file that cannot be read at the moment stays where it is for the next
// import; the user and the log are told once per file, and again only after
// it was read once.
void NoteNotReadableNow(std::vector<std::string>& noted, const std::string& name, const Exception& e)
{
    if (Listed(noted, name))
        return;
    noted.push_back(name);
    Log("Datei " + ProgramFolder() + name + " kann zurzeit nicht gelesen werden, sie bleibt liegen: " + e.Message(),
        2);
    MessageDlg("Die Datei \"" + ProgramFolder() + name + "\" kann zurzeit nicht gelesen werden: " + FileErrorCause(e)
                   + ".\r\nSie bleibt im Programmordner und wird beim nächsten Einlesen wieder versucht.",
               mtWarning, {mbOK}, 0);
}

void ForgetNotReadableNow(std::vector<std::string>& noted, const std::string& name)
{
    noted.erase(std::remove(noted.begin(), noted.end(), name), noted.end());
}

} // namespace

bool TVazerirurezid_Mainform::ImportManualBookings()
{
    PrepareArchive();
    bool result = false;
    for (const std::string& name :
         WaitingFiles(terminal::BookingFilePattern, FUnreadableTerminalFiles, FImportedTerminalFiles)) {
        // The folder was searched before this import's boxes: a file may have gone since.
        if (!FileExists(ProgramFolder() + name) || Listed(FImportedTerminalFiles, name)
            || Listed(FUnreadableTerminalFiles, name))
            continue;
        std::vector<std::unique_ptr<TQelPersistent>> entries;
        try {
            auto reader = OpenTerminalFile(name);
            entries = ReadBookingEntries(*reader);
        } catch (const ETerminalFileDamaged& e) {
            SetAsideTerminalFile(FUnreadableTerminalFiles, name, e.Message());
            RemoveLeftMarker(name);
            continue;
        } catch (const Exception& e) {
            NoteNotReadableNow(FTerminalFilesNotReadableNow, name, e);
            continue;
        }
        ForgetNotReadableNow(FTerminalFilesNotReadableNow, name);
        RemoveLeftMarker(name);
        // Into the list before the name goes to the saver: a save that falls
        // due while a later file's message box is open holds these entries.
        for (const auto& entry : entries)
            if (const auto* booking = dynamic_cast<const TzeProjektBuchung*>(entry.get()))
                AddImportedBooking(*booking);
        result = result || !entries.empty();
        // Its entries live in memory only until the lists are saved: the file
        // stays until then, so a crash before the save loses nothing (the next
        // start reads it again, and the lists take nothing twice).
        FImportedTerminalFiles.push_back(name);
    }
    return result;
}

void TVazerirurezid_Mainform::AddImportedBooking(const TzeProjektBuchung& Booking)
{
    AddBooking(BookingList, Booking.Personalnummer, Booking.ScannerId, Booking.ProjectCode, Booking.RecordedStart,
               Booking.Start, Booking.Ende, Booking.Text, Booking.Kostenstelle);
}

bool TVazerirurezid_Mainform::ImportManualScans()
{
    PrepareArchive();
    bool result = false;
    for (const std::string& name :
         WaitingFiles(terminal::ScanFilePattern, FUnreadableTerminalFiles, FImportedTerminalFiles)) {
        if (!FileExists(ProgramFolder() + name) || Listed(FImportedTerminalFiles, name)
            || Listed(FUnreadableTerminalFiles, name))
            continue;
        std::unique_ptr<TzeManualScan> obj;
        try {
            auto reader = OpenTerminalFile(name);
            obj = ReadSingleObject<TzeManualScan>(*reader, "die Datei enthält keinen manuellen Scan");
        } catch (const ETerminalFileDamaged& e) {
            SetAsideTerminalFile(FUnreadableTerminalFiles, name, e.Message());
            RemoveLeftMarker(name);
            continue;
        } catch (const Exception& e) {
            NoteNotReadableNow(FTerminalFilesNotReadableNow, name, e);
            continue;
        }
        ForgetNotReadableNow(FTerminalFilesNotReadableNow, name);
        RemoveLeftMarker(name);
        const TzeManualScan& scan = *obj;
        // What a badge scan, a project scan and a cost-centre scan would give.
        AddScan(ScanList, "manual", "M" + IntToStr(scan.Personalnummer), scan.CodeType, scan.Time, std::string(),
                TScanSource::Import);
        AddScan(ScanList, "manual", scan.ProjectCode, scan.CodeType, scan.Time + OneSecond, scan.Text,
                TScanSource::Import);
        if (!scan.Kostenstelle.empty())
            AddScan(ScanList, "manual", "K" + scan.Kostenstelle, scan.CodeType, scan.Time + 2 * OneSecond,
                    std::string(), TScanSource::Import);
        result = true;
        FImportedTerminalFiles.push_back(name);
    }
    return result;
}

void TVazerirurezid_Mainform::ReleaseImportedTerminalFiles()
{
    ReleaseImportedTerminalFiles(std::vector<std::string>(FImportedTerminalFiles));
}

void TVazerirurezid_Mainform::ReleaseImportedTerminalFiles(const std::vector<std::string>& Names)
{
    if (Names.empty())
        return;
    PrepareArchive();
    for (const std::string& name : Names) {
        const auto it = std::find(FImportedTerminalFiles.begin(), FImportedTerminalFiles.end(), name);
        if (it == FImportedTerminalFiles.end())
            continue;
        ArchiveAndDelete(name);
        FImportedTerminalFiles.erase(it);
    }
}

bool TVazerirurezid_Mainform::ImportAutoScans()
{
    bool result = false;
    for (const TSearchEntry& entry : FindFiles(ProgramFolder() + "autoscan*.bin")) {
        if ((entry.Attr & faDirectory) || LeavesFolder(entry.Name))
            continue;
        result = true;
        std::unique_ptr<TzeScanList> obj;
        try {
            auto reader = OpenTerminalFile(entry.Name);
            obj = ReadSingleObject<TzeScanList>(*reader, "die Datei enthält keine Scanliste");
        } catch (const Exception& e) {
            // Not ours to move: it is reported on every read and stays where it is.
            MessageDlg(CannotReadText(entry.Name, e.Message()), mtError, {mbOK}, 0);
            continue;
        }
        for (TObject* item : obj->List())
            if (const auto* scan = dynamic_cast<const TzeScan*>(item))
                AddImportedScan(*scan);
    }
    return result;
}

void TVazerirurezid_Mainform::AddImportedScan(const TzeScan& Scan)
{
    AddScan(ScanList, Scan.ScannerId, Scan.Data, Scan.CodeType, Scan.Time, Scan.Text, TScanSource::Import);
}

void TVazerirurezid_Mainform::AutoReadTimerTimer(QObject*)
{
    AutoReadTimer.SetEnabled(false);
    // The timer runs again after this tick, also when the import failed.
    struct TRestart {
        TTimer& Timer;
        ~TRestart() { Timer.SetEnabled(true); }
    } restart{AutoReadTimer};

    FImportRoundDue = true;
    RunDueImportRound();
}

void TVazerirurezid_Mainform::RunDueImportRound()
{
    // A command holds rows of the views, or the pointers behind them, and an
    // open editor its row: the rebuild would free them. The round waits.
    if (!FImportRoundDue || FCommandDepth > 0 || (BuchTree && (BuchTree->IsEditing() || BuchTree->IsPainting())))
        return;
    FImportRoundDue = false;
    ++FImportRounds;
    // The round's own boxes hold the lists as a command's do.
    TCommandScope round(*this);
    bool imported = ImportManualScans();
    if (!imported)
        imported = ImportManualBookings();
    if (imported) {
        RefreshScanTree();
        DetachBookingTrees();
        BuildBookings(BookingList);
        RefreshScanTree();
        RefreshBookingTrees();
        SaveListsNow(false);
    }
}

void TVazerirurezid_Mainform::CommandEnded()
{
    if (!FImportRoundDue)
        return;
    // Once the command has returned to the event loop; a close or a halt
    // stops the timer, and then the round does not come.
    QueueAsyncCall([this, alive = std::weak_ptr<int>(FAlive)]() {
        if (!alive.expired() && AutoReadTimer.Enabled())
            RunDueImportRound();
    });
}

TCommandScope::TCommandScope(TVazerirurezid_Mainform& Form) : FForm(Form), FAlive(Form.FAlive)
{
    ++FForm.FCommandDepth;
}

TCommandScope::~TCommandScope()
{
    if (FAlive.expired())
        return;
    if (--FForm.FCommandDepth == 0)
        FForm.CommandEnded();
}
