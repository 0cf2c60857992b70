// The import of the terminals' files: booking files ("*.mbn") of the
// booking-entry terminal, scan files ("MS*.scn") of the scan terminal, and
// scan-list files ("autoscan*.bin") left by other tools. A data file whose
// marker (its name + ".bsy") exists is still being written and is left alone.

#include "app/Vazerirurezid_mainU.h"

#include "core/zebuilder.h"
#include "core/zetypes.h"
#include "persistence/qelStreams.h"
#include "platform/DateTime.h"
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

bool MarkerExists(const std::string& name)
{
    return FileExists(ProgramFolder() + name + ".bsy");
}

// Copies an imported file into the archive (over a copy of that name, not
// checked) and removes it from the program folder.
void ArchiveAndDelete(const std::string& name)
{
    CopyFile(ProgramFolder() + name, JoinPath(ArchiveFolder(), name), false);
    DeleteFile(ProgramFolder() + name);
}

std::unique_ptr<TQelWriteReader> OpenTerminalFile(const std::string& name)
{
    auto stream = std::make_unique<TFileStream>(ProgramFolder() + name, fmOpenRead | fmShareDenyWrite);
    return std::make_unique<TQelWriteReader>(stream.release(), true);
}

// ReadObject yields nullptr also for an object cut short by the end of the
// file, and a list read leaves an empty entry for an item cut short: both are
// damage, not entries of an unknown class.
TQelPersistent* ReadTerminalObject(TQelWriteReader& reader)
{
    // An identifier 0 or one of an unknown class is an empty entry, not damage;
    // only a registered class whose object could not be read at the end of the
    // file was cut short.
    const int64_t start = reader.Stream->Position();
    const auto id = static_cast<uint32_t>(reader.ReadInteger());
    reader.Stream->SetPosition(start);
    const bool known = id != 0 && (FindClassByUpperID(id) || FindClassByID(id));
    std::unique_ptr<TQelPersistent> obj(reader.ReadObject());
    if (known && reader.Stream->Position() >= reader.Stream->Size()
        && (!obj || (obj->Count() > 0 && !obj->Items(obj->Count() - 1))))
        throw Exception("die Datei endet mitten in einem Objekt");
    return obj.release();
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
// now: files whose marker is gone and which are not remembered as unreadable.
std::vector<std::string> WaitingFiles(const char* pattern, const std::vector<std::string>& unreadable)
{
    std::vector<std::string> names;
    for (const TSearchEntry& entry : FindFiles(ProgramFolder() + pattern))
        if ((entry.Attr & faDirectory) == 0 && !MarkerExists(entry.Name) && !Listed(unreadable, entry.Name))
            names.push_back(entry.Name);
    return names;
}

} // namespace

bool TVazerirurezid_Mainform::ImportManualBookings()
{
    PrepareArchive();
    TQelPersistent read;
    for (const std::string& name : WaitingFiles("*.mbn", FUnreadableTerminalFiles)) {
        // Another importer may have taken it while a message box was open.
        if (!FileExists(ProgramFolder() + name))
            continue;
        TQelPersistent entries;
        try {
            auto reader = OpenTerminalFile(name);
            const int32_t count = reader->ReadInteger();
            if (count < 0)
                throw Exception("die Anzahl der Buchungen ist negativ");
            for (int32_t i = 0; i < count; ++i)
                entries.Add(ReadTerminalObject(*reader));
        } catch (const Exception& e) {
            SetAsideTerminalFile(FUnreadableTerminalFiles, name, e.Message());
            continue;
        }
        for (TObject* entry : entries.List())
            read.Add(entry);
        entries.Clear();
        ArchiveAndDelete(name);
    }
    const bool result = read.Count() > 0;
    for (TObject* entry : read.List())
        if (const auto* booking = dynamic_cast<const TzeProjektBuchung*>(entry))
            AddImportedBooking(*booking);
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
    for (const std::string& name : WaitingFiles("MS*.scn", FUnreadableTerminalFiles)) {
        if (!FileExists(ProgramFolder() + name))
            continue;
        std::unique_ptr<TQelPersistent> obj;
        try {
            auto reader = OpenTerminalFile(name);
            obj.reset(ReadTerminalObject(*reader));
            if (!dynamic_cast<TzeManualScan*>(obj.get()))
                throw Exception("die Datei enthält keinen manuellen Scan");
        } catch (const Exception& e) {
            SetAsideTerminalFile(FUnreadableTerminalFiles, name, e.Message());
            continue;
        }
        const auto& scan = static_cast<const TzeManualScan&>(*obj);
        // What a badge scan, a project scan and a cost-centre scan would give.
        AddScan(ScanList, "manual", "M" + IntToStr(scan.Personalnummer), scan.CodeType, scan.Time, std::string(),
                TScanSource::Import);
        AddScan(ScanList, "manual", scan.ProjectCode, scan.CodeType, scan.Time + OneSecond, scan.Text,
                TScanSource::Import);
        if (!scan.Kostenstelle.empty())
            AddScan(ScanList, "manual", "K" + scan.Kostenstelle, scan.CodeType, scan.Time + 2 * OneSecond,
                    std::string(), TScanSource::Import);
        result = true;
        ArchiveAndDelete(name);
    }
    return result;
}

bool TVazerirurezid_Mainform::ImportAutoScans()
{
    bool result = false;
    for (const TSearchEntry& entry : FindFiles(ProgramFolder() + "autoscan*.bin")) {
        if (entry.Attr & faDirectory)
            continue;
        result = true;
        std::unique_ptr<TQelPersistent> obj;
        try {
            auto reader = OpenTerminalFile(entry.Name);
            obj.reset(ReadTerminalObject(*reader));
            if (!dynamic_cast<TzeScanList*>(obj.get()))
                throw Exception("die Datei enthält keine Scanliste");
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

    if (BuchTree && (BuchTree->IsEditing() || BuchTree->IsPainting()))
        return;
    bool imported = ImportManualScans();
    if (!imported)
        imported = ImportManualBookings();
    if (imported) {
        RefreshScanTree();
        BuildBookings(BookingList);
        RefreshScanTree();
        RefreshBookingTrees();
    }
}
