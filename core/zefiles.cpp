// The global lists, Scanlist.bin and PersScanner.bin with the archive copy,
// and the registration of the streamable classes.

#include "core/zetypes.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/FileErrors.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Streams.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <typeinfo>

TzeScanList* ScanList = nullptr;
TzeProjektBuchungslist* BookingList = nullptr;
TzePersonalScannerList* PersonalScannerList = nullptr;
TStringList* StaffList = nullptr;
TKstList* CostCentreList = nullptr;
TKstList* CostTypeList = nullptr;

std::string DefaultScanListFileName()
{
    return ProgramFolder() + "Scanlist.bin";
}

std::string DefaultPersonalScannersFileName()
{
    return ProgramFolder() + "PersScanner.bin";
}

namespace {

// Reads one top-level object; the end of the file where an identifier is due
// gives nullptr and sets ended instead of failing the whole load.
TQelPersistent* readTopLevel(TQelWriteReader& reader, bool& ended)
{
    if (ended)
        return nullptr;
    try {
        return reader.ReadObject();
    } catch (const EReadError&) {
        ended = true;
        return nullptr;
    }
}

// The object read as a list of class L whose items are of class T: a missing
// object or one of another class gives a new empty list; items of another
// class become empty entries. Every such case counts as damage.
// itemsClass: the one class of every item as the reader saw it (nullptr when
// it saw several or empty entries); all of class T need no walk.
template <class L, class T>
L* takeList(TQelPersistent* obj, const TQelClassInfo* itemsClass, bool& damaged)
{
    std::unique_ptr<TQelPersistent> owned(obj);
    L* list = dynamic_cast<L*>(obj);
    if (!list) {
        damaged = true;
        return new L;
    }
    owned.release();
    if (itemsClass == &T::StaticClass())
        return list;
    for (int i = 0; i < list->Count(); ++i) {
        TObject* item = list->Items(i);
        if (!item) {
            damaged = true;
        } else if (typeid(*item) != typeid(T) && !dynamic_cast<T*>(item)) {
            list->SetItem(i, nullptr);
            delete item;
            damaged = true;
        }
    }
    return list;
}

template <class L>
void replace(L*& global, L* list)
{
    delete global;
    global = list;
}

std::unique_ptr<TMemoryStream> readWholeFile(const std::string& fileName)
{
    auto stream = std::make_unique<TMemoryStream>();
    stream->LoadFromFile(fileName);
    return stream;
}

// Reads the top-level objects of a data file. A list cut short keeps the
// items read before the damage; anything that did not read as the format
// says, or bytes after the last object, sets damaged.
// The file is read in blocks; a read that fails before the end of the file
// fails the load as a whole, as reading the file in one piece would.
struct TObjectRead {
    TQelPersistent* Object = nullptr;
    const TQelClassInfo* ItemsClass = nullptr; // see TQelWriteReader::ItemsClass
};

std::vector<TObjectRead> readDataFile(const std::string& fileName, int objects, bool& damaged)
{
    auto* stream = new TBufferedReadStream(std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite));
    TQelWriteReader reader(stream, true);
    reader.KeepReadItems = true;
    // Long lists are read on several threads.
    reader.ItemThreads = TQelWriteReader::DataFileItemThreads;
    // The file's texts come through a batch, which remembers those it made last.
    TSharedTextBatch texts;
    reader.Texts = &texts;
    TQelPoolStash blocks; // its objects take their blocks a bundle at a time
    bool ended = false;
    std::vector<std::unique_ptr<TQelPersistent>> read;
    std::vector<const TQelClassInfo*> itemClasses;
    for (int i = 0; i < objects; ++i) {
        reader.ItemsClass = nullptr;
        read.emplace_back(readTopLevel(reader, ended));
        itemClasses.push_back(read.back() ? reader.ItemsClass : nullptr);
    }
    if (stream->Failed())
        throw EReadError("Stream read error", stream->LastError());
    if (reader.Damaged || (!ended && reader.Stream->Position() < reader.Stream->Size()))
        damaged = true;
    std::vector<TObjectRead> objectsRead;
    for (size_t i = 0; i < read.size(); ++i)
        objectsRead.push_back({read[i].release(), itemClasses[i]});
    return objectsRead;
}

void writeObjects(TStream& stream, std::initializer_list<const TQelPersistent*> objects)
{
    TQelWriteReader writer(&stream, false);
    for (const TQelPersistent* obj : objects)
        writer.WriteObject(obj);
}

// The message of a failed save: the file and its cause in German (class and
// error number kept).
void nameSaveFailure(EStreamError& e, const std::string& fileName)
{
    e.SetMessage("Die Datei " + fileName + " konnte nicht gespeichert werden: " + FileErrorCause(e) + ".");
}

// Writes the bytes through a temporary file; a failure names the file and
// its cause in German (class and error number kept). Leftovers of earlier
// interrupted saves of the file go once it is saved.
void saveBytes(const std::string& fileName, const TMemoryStream& stream)
{
    try {
        SaveFileSafely(fileName, [&stream](TStream& out) {
            out.WriteBuffer(stream.Bytes().data(), static_cast<int64_t>(stream.Bytes().size()));
        });
    } catch (EStreamError& e) {
        nameSaveFailure(e, fileName);
        throw;
    }
    RemoveSaveLeftovers(fileName);
}

// Writes the objects through a temporary file as saveBytes does, without
// building the whole file in memory first. Nothing is touched for a missing
// object.
void saveObjects(const std::string& fileName, std::initializer_list<const TQelPersistent*> objects,
                 const std::function<void()>& beforeWriting = {})
{
    for (const TQelPersistent* obj : objects)
        if (!obj)
            throw Exception("Versuch ein NIL Objekt im Stream zu speichern");
    if (beforeWriting)
        beforeWriting();
    try {
        SaveFileSafely(fileName, [objects](TStream& out) {
            TBufferedWriteStream buffered(out);
            writeObjects(buffered, objects);
            buffered.Flush();
        });
    } catch (EStreamError& e) {
        nameSaveFailure(e, fileName);
        throw;
    }
    RemoveSaveLeftovers(fileName);
}

void createFolder(const std::string& dir, const std::string& fileName)
{
    if (CreateDir(dir))
        return;
    const int err = errno;
    // Windows' error codes, as the run-time reports a failed MkDir.
    const int code = err == EACCES || err == EPERM ? 5 : err == EEXIST ? 183 : 3;
    throw EInOutError("Der Ordner " + dir + " für die Archivkopie von " + ExtractFileName(fileName) +
                          " konnte nicht angelegt werden: " + FileErrorCause(err) + ".",
                      code);
}

// The files (resolved) whose archive copy this run has made, or which this
// run has saved: their next saves make none. One save at a time per file, on
// any thread.
std::mutex& archiveMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<std::string>& archivedThisRun()
{
    static std::set<std::string> files;
    return files;
}

// Files this process created with empty lists (resolved name and what they
// were then): while a file is still that one, a save needs no archive copy of it.
std::vector<std::pair<std::string, TFileIdentity>>& createdEmpty()
{
    static std::vector<std::pair<std::string, TFileIdentity>> files;
    return files;
}

bool stillCreatedEmpty(const std::string& path)
{
    TFileIdentity now;
    if (!GetFileIdentity(path, now))
        return false;
    return std::any_of(createdEmpty().begin(), createdEmpty().end(),
                       [&](const auto& made) { return made.first == path && made.second == now; });
}

// Removes the temporary files that an archive copy killed on its way left in
// the dated folders of the archive, and a folder that only held such a file.
void removeArchiveLeftovers(const std::string& fileName)
{
    const std::string archive = ExtractFilePath(fileName) + "Archiv";
    if (!IsDirectory(archive))
        return;
    const std::string name = ExtractFileName(fileName);
    for (const TSearchEntry& entry : FindFiles(JoinPath(archive, "*"))) {
        if (!(entry.Attr & faDirectory) || entry.Name == "." || entry.Name == "..")
            continue;
        const std::string folder = JoinPath(archive, entry.Name);
        if (RemoveSaveLeftovers(JoinPath(folder, name)) > 0)
            RemoveDir(folder); // only when nothing else is in it
    }
}

// The dated folder of an archive copy made now in archive, created when
// missing (made tells so). Archive itself is created when missing.
std::string datedArchiveFolder(const std::string& archive, const std::string& fileName, bool& made)
{
    if (!IsDirectory(archive))
        createFolder(archive, fileName);
    const std::string folder = archive + "/" + FormatDateTime("yyyy-mm-dd_hh-nn-ss", Now());
    made = !IsDirectory(folder);
    if (made)
        createFolder(folder, fileName);
    return folder;
}

// A copy that failed leaves no folder it made for itself; one that holds
// anything else by now stays.
void dropDatedFolder(const std::string& folder, bool made)
{
    if (made)
        RemoveDir(folder); // only when empty
}

// Copies fileName into Archiv\YYYY-MM-DD_HH-NN-SS\ beside it. True when the
// copy was made.
bool archiveCopy(const std::string& fileName)
{
    bool made = false;
    const std::string folder = datedArchiveFolder(ExtractFilePath(fileName) + "Archiv", fileName, made);
    // Through a temporary file, so that an interrupted copy leaves no cut
    // backup. A failed copy does not stop the save.
    try {
        TFileStream source(fileName, fmOpenRead | fmShareDenyWrite);
        SaveFileSafely(JoinPath(folder, ExtractFileName(fileName)),
                       [&source](TStream& out) { out.CopyFrom(source, 0); });
    } catch (const Exception&) {
        dropDatedFolder(folder, made);
        return false;
    }
    return true;
}

// The name of the n-th copy of a file in one folder: "name (n).ext" from the second on.
std::string numberedName(const std::string& name, int n)
{
    if (n < 2)
        return name;
    const size_t dot = name.rfind('.');
    const size_t stem = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, stem) + " (" + std::to_string(n) + ")" + name.substr(stem);
}

// The size of the last image of Scanlist.bin taken, or of the file last loaded.
std::atomic<size_t>& scanListImageSize()
{
    static std::atomic<size_t> size{0};
    return size;
}

std::mutex& keptImageMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<TMemoryStream>& keptImage()
{
    static std::unique_ptr<TMemoryStream> image;
    return image;
}

// The archive step of a save: once per run and file, before its first save.
void archiveOncePerRun(const std::string& fileName)
{
    const std::string path = ResolvePath(fileName);
    if (archivedThisRun().count(path))
        return;
    removeArchiveLeftovers(fileName);
    if (stillCreatedEmpty(path))
        archivedThisRun().insert(path);
    else if (FileExists(fileName) && archiveCopy(fileName))
        archivedThisRun().insert(path);
}

} // namespace

TLoadStatus LoadScanList(const std::string& FileName)
{
    ResetScanListArchiveCopy();
    const std::string name =
        FileName.empty() || !FileExists(FileName) ? DefaultScanListFileName() : FileName;
    bool damaged = false;
    TObjectRead scans, bookings;
    if (FileExists(name)) {
        scanListImageSize() = static_cast<size_t>(std::max<int64_t>(0, FileSize(name)));
        const auto read = readDataFile(name, 2, damaged);
        scans = read[0];
        bookings = read[1];
    } else {
        scans.Object = new TzeScanList;
        bookings.Object = new TzeProjektBuchungslist;
    }
    replace(ScanList, takeList<TzeScanList, TzeScan>(scans.Object, scans.ItemsClass, damaged));
    replace(BookingList, takeList<TzeProjektBuchungslist, TzeProjektBuchung>(bookings.Object, bookings.ItemsClass,
                                                                             damaged));
    return damaged ? TLoadStatus::Damaged : TLoadStatus::Ok;
}

void SaveScanList(const std::string& FileName)
{
    const std::string name = FileName.empty() ? DefaultScanListFileName() : FileName;
    if (!ScanList && !BookingList)
        return;
    std::lock_guard<std::mutex> guard(archiveMutex());
    saveObjects(name, {ScanList, BookingList}, [&name] { archiveOncePerRun(name); });
    archivedThisRun().insert(ResolvePath(name));
}

std::unique_ptr<TMemoryStream> TakeScanListImage()
{
    for (const TQelPersistent* obj : {static_cast<const TQelPersistent*>(ScanList),
                                      static_cast<const TQelPersistent*>(BookingList)})
        if (!obj)
            throw Exception("Versuch ein NIL Objekt im Stream zu speichern");
    std::unique_ptr<TMemoryStream> image;
    {
        // The memory of an image written already, so that its pages are not
        // handed out by the system again.
        std::lock_guard<std::mutex> guard(keptImageMutex());
        image = std::move(keptImage());
    }
    if (!image)
        image = std::make_unique<TMemoryStream>();
    image->Clear();
    // Room for about the last image (or the file loaded), so that it is not copied while it grows.
    const size_t hint = scanListImageSize().load();
    image->Bytes().reserve(hint + hint / 8);
    TBufferedWriteStream buffered(*image);
    writeObjects(buffered, {ScanList, BookingList});
    buffered.Flush();
    scanListImageSize() = image->Bytes().size();
    return image;
}

void WriteScanListImage(const std::string& FileName, const TMemoryStream& Image)
{
    const std::string name = FileName.empty() ? DefaultScanListFileName() : FileName;
    std::lock_guard<std::mutex> guard(archiveMutex());
    archiveOncePerRun(name);
    saveBytes(name, Image);
    archivedThisRun().insert(ResolvePath(name));
}

std::unique_ptr<TFileLock> CreateScanList(const std::string& FileName)
{
    std::lock_guard<std::mutex> guard(archiveMutex());
    const TzeScanList scans;
    const TzeProjektBuchungslist bookings;
    std::unique_ptr<TFileLock> lock;
    try {
        lock = TFileLock::CreateLocked(
            FileName,
            [&](TStream& out) {
                TBufferedWriteStream buffered(out);
                writeObjects(buffered, {&scans, &bookings});
                buffered.Flush();
            },
            true);
    } catch (EStreamError& e) {
        nameSaveFailure(e, FileName);
        throw;
    }
    TFileIdentity made;
    if (lock && GetFileIdentity(FileName, made))
        createdEmpty().emplace_back(ResolvePath(FileName), made);
    return lock;
}

std::unique_ptr<TFileLock> CreateScanListImage(const std::string& FileName, const TMemoryStream& Image)
{
    const std::string name = FileName.empty() ? DefaultScanListFileName() : FileName;
    std::lock_guard<std::mutex> guard(archiveMutex());
    std::unique_ptr<TFileLock> lock;
    try {
        if (DirectoryExists(name))
            throw EFCreateError("Cannot create file \"" + name + "\". " + SysErrorMessage(EISDIR), EISDIR);
        lock = TFileLock::CreateLocked(
            name,
            [&Image](TStream& out) {
                out.WriteBuffer(Image.Bytes().data(), static_cast<int64_t>(Image.Bytes().size()));
            },
            true);
    } catch (EStreamError& e) {
        nameSaveFailure(e, name);
        throw;
    }
    if (!lock)
        return nullptr;
    // There was no file before it: the run has nothing to archive.
    archivedThisRun().insert(ResolvePath(name));
    RemoveSaveLeftovers(name);
    return lock;
}

std::string ArchiveExportFile(const std::string& FileName)
{
    if (!FileExists(FileName))
        return std::string();
    // The dated folders are shared with the copies of Scanlist.bin.
    std::lock_guard<std::mutex> guard(archiveMutex());
    bool made = false;
    const std::string folder = datedArchiveFolder(ProgramFolder() + "Archiv", FileName, made);
    const std::string name = ExtractFileName(FileName);
    std::string target;
    try {
        TFileStream source(FileName, fmOpenRead | fmShareDenyWrite);
        for (int n = 1; n <= 999; ++n) {
            target = folder + "/" + numberedName(name, n);
            if (FileExists(target) || DirectoryExists(target))
                continue;
            // Named only once it is written whole, synced and closed; a name
            // taken meanwhile keeps its file.
            if (TFileLock::CreateLocked(target, [&source](TStream& out) { out.CopyFrom(source, 0); }, false))
                return target;
        }
        throw EFCreateError("Cannot create file \"" + target + "\". " + SysErrorMessage(EEXIST), EEXIST);
    } catch (EStreamError& e) {
        dropDatedFolder(folder, made);
        if (target.empty())
            e.SetMessage("Die Datei " + FileName + " konnte nicht gelesen werden: " + FileErrorCause(e) + ".");
        else
            e.SetMessage("Die Kopie " + target + " konnte nicht angelegt werden: " + FileErrorCause(e) + ".");
        throw;
    } catch (...) {
        dropDatedFolder(folder, made);
        throw;
    }
}

void KeepScanListImage(std::unique_ptr<TMemoryStream> Image)
{
    std::lock_guard<std::mutex> guard(keptImageMutex());
    keptImage() = std::move(Image);
}

void ResetScanListArchiveCopy()
{
    std::lock_guard<std::mutex> guard(archiveMutex());
    archivedThisRun().clear();
}

TLoadStatus LoadPersonalScanners(const std::string& FileName)
{
    const std::string name = FileName.empty() ? DefaultPersonalScannersFileName() : FileName;
    bool damaged = false;
    TObjectRead scanners;
    if (FileExists(name)) {
        scanners = readDataFile(name, 1, damaged)[0];
    } else {
        scanners.Object = new TzePersonalScannerList;
    }
    replace(PersonalScannerList,
            takeList<TzePersonalScannerList, TzePersonalScanner>(scanners.Object, scanners.ItemsClass, damaged));
    return damaged ? TLoadStatus::Damaged : TLoadStatus::Ok;
}

void SavePersonalScanners(const std::string& FileName)
{
    const std::string name = FileName.empty() ? DefaultPersonalScannersFileName() : FileName;
    saveObjects(name, {PersonalScannerList});
}

std::string KeepDamagedFile(const std::string& FileName)
{
    try {
        const std::string archive = ExtractFilePath(FileName) + "Archiv";
        if (!DirectoryExists(archive) && !ForceDirectories(archive))
            return std::string();
        const std::string name = ExtractFileName(FileName);
        for (int n = 0; n < 1000; ++n) {
            const std::string target =
                archive + "/" + (n == 0 ? name + ".defekt" : name + "." + std::to_string(n) + ".defekt");
            if (FileExists(target) || DirectoryExists(target))
                continue;
            const auto bytes = readWholeFile(FileName);
            saveBytes(target, *bytes);
            return target;
        }
    } catch (const Exception&) {
    }
    return std::string();
}

bool IsDirectory(const std::string& Path)
{
    if (Path.find_first_of("?*") != std::string::npos)
        return false;
    for (const TSearchEntry& entry : FindFiles(Path))
        if (entry.Attr & faDirectory)
            return true;
    return false;
}

void RegisterZetypesClasses()
{
    RegisterStreamClass(TzeBase::StaticClass());
    RegisterStreamClass(TzeScan::StaticClass());
    RegisterStreamClass(TzeManualScan::StaticClass());
    RegisterStreamClass(TzeScanList::StaticClass());
    RegisterStreamClass(TzePersonalScanner::StaticClass());
    RegisterStreamClass(TzePersonalScannerList::StaticClass());
    RegisterStreamClass(TzeProjektBuchung::StaticClass());
    RegisterStreamClass(TzeProjektBuchungslist::StaticClass());
}

void InitZetypes()
{
    RegisterZetypesClasses();
}
