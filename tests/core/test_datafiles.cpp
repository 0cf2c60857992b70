/*
 * Tests for loading and saving the scan list file and the personal scanner file: byte-exact round
 * trips, a copy of the previous file into a dated archive folder on the first save of a run,
 * removal of leftovers from interrupted saves, German error messages, partial loading of damaged
 * files and a nesting limit. The helpers at the top build file images with Bytes and turn the
 * loaded global lists (ScanList, BookingList, PersonalScannerList) into comma-separated text. Each
 * test works in a fresh temporary folder from the DataFiles fixture. Tests that look at archive
 * folders first fix the clock with SetFixedNow, so that folder names are predictable.
 */
#include "tests/common/SaveHook.h"
#include "tests/common/TestSupport.h"
#include "tests/core/CoreTestSupport.h"

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

using namespace coretest;
using testsupport::Hex;
using testsupport::ReadFileBytes;
using testsupport::ToHex;
using testsupport::WriteFileBytes;

namespace {

namespace fs = std::filesystem;

// The fixed time used for scans, bookings and the clock; with SetFixedNow(t1708) the archive
// folder is named 2014-03-05_17-08-09, and one OneSecond later it is 2014-03-05_17-08-10.
const TDateTime t1708 = EncodeDateTime(2014, 3, 5, 17, 8, 9, 0);
// Hex text, in the form ToHex gives, of an empty list as saved; a saved Scanlist.bin with no scans
// and no bookings is the scan text and the booking text joined by one space.
const std::string emptyScanList = "EC DE B8 B8 14 00 00 00 00 00 00 00 00";
const std::string emptyBookingList = "E9 BE 8B 4A 14 00 00 00 00 00 00 00 00";
const std::string emptyPersScanners = "C8 EE 6F 0D 14 00 00 00 00 00 00 00 00";

// Writes the list header with the item count, then one scan object per text, so {"M1", "P2"} reads
// back through scanData() as "M1,P2"; every scan shares the other fields S1, Code 128 and t1708.
std::vector<uint8_t> scanList(const std::vector<std::string>& data)
{
    Bytes b;
    b.object(idScanList, {}, static_cast<int32_t>(data.size()));
    for (const std::string& d : data)
        b.object3(idScan, 2).str("S1").str("Code 128").f64(t1708).str(d).str("");
    return b.b;
}

// The number is written first and comes back as Personalnummer; the booking runs from t1708 to one
// hour later.
std::vector<uint8_t> booking(int32_t number)
{
    return Bytes()
        .object3(idBooking, 8)
        .i32(number)
        .str("P1")
        .f64(t1708)
        .f64(t1708 + OneHour)
        .f64(0)
        .f64(t1708)
        .u8(0)
        .str("")
        .str("")
        .str("S1")
        .b;
}

// Numbers count up from 17, so bookingList(3) holds 17, 18 and 19, the keys the cut tests expect.
std::vector<uint8_t> bookingList(int count)
{
    Bytes b;
    b.object(idBookingList, {}, count);
    for (int i = 0; i < count; ++i)
        b.raw(booking(17 + i));
    return b.b;
}

// a is taken by value, so the caller's vector is left unchanged and the result is a followed by b.
std::vector<uint8_t> join(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Sorted so that comparisons with expected name lists do not depend on the directory's iteration
// order; both files and folders are listed.
std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Reads the global ScanList, which must be set; an empty slot shows as "null", so a list with an
// empty first entry and then P2 gives "null,P2".
std::string scanData()
{
    std::string out;
    for (int i = 0; i < ScanList->Count(); ++i)
        out += (i ? "," : "") + (ScanList->Scan(i) ? ScanList->Scan(i)->Data.str() : std::string("null"));
    return out;
}

// The entries of a list as text: their keys in list order, "null" for an empty entry.
template <class L, class F>
std::string entryText(const L* list, F key)
{
    std::string out;
    // A null list gives an empty string, because the loop condition stops before the first entry.
    for (int i = 0; list && i < list->Count(); ++i) {
        const auto* item = list->Items(i);
        out += (i ? "," : "") + (item ? key(item) : std::string("null"));
    }
    return out;
}

std::string bookingNumbers()
{
    // The cast assumes every non-empty entry of BookingList is a booking; the key is its
    // Personalnummer as decimal text.
    return entryText(BookingList, [](const TObject* b) {
        return std::to_string(static_cast<const TzeProjektBuchung*>(b)->Personalnummer);
    });
}

std::string scannerNumbers()
{
    // Same as bookingNumbers, for the entries of PersonalScannerList.
    return entryText(PersonalScannerList, [](const TObject* s) {
        return std::to_string(static_cast<const TzePersonalScanner*>(s)->Personalnummer);
    });
}

// A data file built list by list, with the byte range of every entry.
struct Layout {
    Bytes file;
    // Offsets count from the start of file.b, so cutting file.b at begin plus n ends the file n
    // bytes into that entry.
    std::vector<std::vector<std::pair<size_t, size_t>>> entries; // per list: [begin, end)

    // Appends a list header with the item count, then the items, recording each item's range;
    // lists come in the file in the order list() is called.
    void list(uint32_t id, const std::vector<std::vector<uint8_t>>& items)
    {
        file.object(id, {}, static_cast<int32_t>(items.size()));
        entries.emplace_back();
        for (const auto& item : items) {
            // Taken after the header is written, so the range covers the item alone.
            const size_t begin = file.b.size();
            file.raw(item);
            entries.back().emplace_back(begin, file.b.size());
        }
    }
};

std::vector<uint8_t> scan(const std::string& data)
{
    // The same bytes that scanList writes for each of its items.
    return Bytes().object3(idScan, 2).str("S1").str("Code 128").f64(t1708).str(data).str("").b;
}

std::vector<uint8_t> personalScanner(int32_t number)
{
    // The scanner id is CS- followed by the number, for example CS-4711.
    return Bytes().object3(idPersonalScanner, 0).i32(number).str("CS-" + std::to_string(number)).b;
}

// The texts of the entries of a list of three that lie wholly before a cut in
// entry `cut` at `offset` bytes into it: an identifier cut short adds no
// entry, a cut later in the entry leaves an empty one.
std::string keptOfThree(const std::vector<std::string>& keys, int cutList, int list, int cut, size_t offset)
{
    // A list after the one that is cut is never reached, so it loads nothing.
    if (list > cutList)
        return "";
    // Every entry of an earlier list survives; in the cut list only the entries before the cut one
    // do. Example: a cut in the scan list at entry 1 gives "M1" for scans and "" for bookings.
    const int whole = list < cutList ? 3 : cut;
    std::string out;
    for (int i = 0; i < whole; ++i)
        out += (i ? "," : "") + keys[static_cast<size_t>(i)];
    // Offsets below 4 count as a cut inside the identifier, which cutOffset's first choice (offset
    // 1) always is; a later cut adds a trailing empty entry, so the same example becomes
    // "M1,null".
    if (list == cutList && offset >= 4)
        out += whole ? ",null" : "null";
    return out;
}

// Where in an entry a cut falls: inside its identifier, in its middle, at its last byte.
size_t cutOffset(int where, size_t size)
{
    // The offset is never 0 or size, so the file always ends inside the entry; for a 30-byte entry
    // the three choices are 1, 15 and 29.
    return where == 0 ? 1 : (where == 1 ? size / 2 : size - 1);
}

} // namespace

// Every test gets its own temporary folder, and file is the scan list inside it.
class DataFiles : public GlobalsTest {
protected:
    // dir is declared before file, so it is set up when file is built from it; it ends with a path
    // delimiter, as the test of ExcludeTrailingPathDelimiter below relies on.
    std::string dir = testsupport::NewTempDir("data");
    std::string file = dir + "Scanlist.bin";
};

TEST_F(DataFiles, NoFilesGiveEmptyListsAndMinimalFiles)
{
    // The empty name used below stands for the default files in the program folder, which are
    // removed before and after the test so that it neither depends on them nor leaves them behind.
    const std::string folder = ProgramFolder();
    fs::remove(folder + "Scanlist.bin");
    fs::remove(folder + "PersScanner.bin");
    fs::remove_all(folder + "Archiv");
    // With no file to read, the load still succeeds with empty lists.
    EXPECT_EQ(LoadScanList(""), TLoadStatus::Ok);
    EXPECT_EQ(LoadPersonalScanners(""), TLoadStatus::Ok);
    ASSERT_TRUE(ScanList && BookingList && PersonalScannerList);
    EXPECT_EQ(ScanList->Count() + BookingList->Count() + PersonalScannerList->Count(), 0);
    SaveScanList("");
    SavePersonalScanners("");
    // Both empty lists go into one file; the personal scanners have a file of their own.
    EXPECT_EQ(ToHex(ReadFileBytes(folder + "Scanlist.bin")), emptyScanList + " " + emptyBookingList);
    EXPECT_EQ(ToHex(ReadFileBytes(folder + "PersScanner.bin")), emptyPersScanners);
    // No previous file existed, so the first saves have nothing to archive.
    EXPECT_FALSE(fs::exists(folder + "Archiv"));
    // A name of no existing file reads the default file.
    ScanList->Add(new TzeScan("S", "M1", "Code 128", 1, ""));
    SaveScanList("");
    // The saved default file holds M1, so reading it proves that the missing name fell back to it.
    EXPECT_EQ(LoadScanList(dir + "missing.bin"), TLoadStatus::Ok);
    EXPECT_EQ(scanData(), "M1");
    fs::remove(folder + "Scanlist.bin");
    fs::remove(folder + "PersScanner.bin");
    fs::remove_all(folder + "Archiv");
}

TEST_F(DataFiles, ReadsBothListsAndWritesThemBack)
{
    // Two scans followed by two bookings, numbered 17 and 18.
    const auto bytes = join(scanList({"M1", "P2"}), bookingList(2));
    WriteFileBytes(file, bytes);
    EXPECT_EQ(LoadScanList(file), TLoadStatus::Ok);
    EXPECT_EQ(scanData(), "M1,P2");
    ASSERT_EQ(BookingList->Count(), 2);
    EXPECT_EQ(BookingList->Booking(1)->Personalnummer, 18);
    // Fixed so that the archive made by the first save of this run gets a known folder name.
    SetFixedNow(t1708);
    SaveScanList(file);
    // Loading and saving again reproduces the file byte for byte.
    EXPECT_EQ(ToHex(ReadFileBytes(file)), ToHex(bytes));
    // Nothing but the file and the archive: the temporary file is gone.
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"Archiv", "Scanlist.bin"}));
}

TEST_F(DataFiles, TheFirstSaveOfEachRunArchivesThePreviousFile)
{
    SetFixedNow(t1708);
    // Loading a file that does not exist still begins a run, with empty lists.
    LoadScanList(file);
    SaveScanList(file); // no file yet: no archive
    EXPECT_FALSE(fs::exists(dir + "Archiv"));
    const auto first = ReadFileBytes(file);
    // Later saves of the same run make no copy.
    ScanList->Add(new TzeScan("S1", "M1", "Code 128", t1708, ""));
    SaveScanList(file);
    EXPECT_FALSE(fs::exists(dir + "Archiv"));

    // A new run (the file loaded again): its first save copies the file as it was.
    LoadScanList(file);
    // The file as the second run found it, before that run saves again.
    const auto second = ReadFileBytes(file);
    EXPECT_NE(ToHex(second), ToHex(first));
    ScanList->Add(new TzeScan("S1", "P2", "Code 128", t1708, ""));
    SaveScanList(file);
    // The copy lands in a folder named after the fixed clock time.
    const std::string copy = dir + "Archiv/2014-03-05_17-08-09/Scanlist.bin";
    EXPECT_EQ(ToHex(ReadFileBytes(copy)), ToHex(second));
    // One second later, more saves of the same run must not start a second dated folder.
    SetFixedNow(t1708 + OneSecond);
    for (int i = 0; i < 3; ++i) {
        ScanList->Add(new TzeScan("S1", "E", "Code 128", t1708 + i * OneMinute, ""));
        SaveScanList(file);
    }
    EXPECT_EQ(entries(dir + "Archiv"), std::vector<std::string>{"2014-03-05_17-08-09"});

    // A run that begins within the same second overwrites that copy.
    const auto third = ReadFileBytes(file);
    SetFixedNow(t1708);
    // Makes the next save behave as the first of a new run without reloading the file.
    ResetScanListArchiveCopy();
    SaveScanList(file);
    // A new run within the same second reuses the 17-08-09 folder and overwrites it with the file
    // as it was just before this save.
    EXPECT_EQ(ToHex(ReadFileBytes(copy)), ToHex(third));
    SetFixedNow(t1708 + OneSecond);
    // A new run one second later gets a folder of its own, holding the file as the previous save
    // left it.
    ResetScanListArchiveCopy();
    SaveScanList(file);
    EXPECT_EQ(entries(dir + "Archiv"), (std::vector<std::string>{"2014-03-05_17-08-09", "2014-03-05_17-08-10"}));
    EXPECT_EQ(ToHex(ReadFileBytes(dir + "Archiv/2014-03-05_17-08-10/Scanlist.bin")), ToHex(ReadFileBytes(file)));
}

TEST_F(DataFiles, AnImageTakenNowIsWrittenAsSaveScanListWritesIt)
{
    WriteFileBytes(file, join(scanList({"M1", "P2"}), bookingList(2)));
    LoadScanList(file);
    SetFixedNow(t1708);
    // The image holds the lists as they are now and is written later by WriteScanListImage.
    const auto image = TakeScanListImage();
    // Changes after the image are not in it.
    ScanList->Add(new TzeScan("S1", "E", "Code 128", t1708, ""));
    // Writing the image counts as the first save of the run: it archives the old file and writes
    // the bytes of the image, not the lists with E added.
    WriteScanListImage(file, *image);
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"Archiv", "Scanlist.bin"}));
    EXPECT_EQ(ToHex(ReadFileBytes(file)), ToHex(join(scanList({"M1", "P2"}), bookingList(2))));
    EXPECT_EQ(entries(dir + "Archiv"), std::vector<std::string>{"2014-03-05_17-08-09"});
    // The same run: the save at close makes no second copy.
    SetFixedNow(t1708 + OneSecond);
    // SaveScanList writes the current lists, E included, as the reload below shows.
    SaveScanList(file);
    EXPECT_EQ(entries(dir + "Archiv"), std::vector<std::string>{"2014-03-05_17-08-09"});
    LoadScanList(file);
    EXPECT_EQ(scanData(), "M1,P2,E");
}

TEST_F(DataFiles, TheFirstSaveOfARunRemovesWhatKilledArchiveCopiesLeft)
{
    // One scan and an empty booking list, a whole file that loads without damage.
    WriteFileBytes(file, join(scanList({"M1"}), bookingList(0)));
    // A copy killed on its way, alone in its folder and beside a whole copy;
    // other names stay.
    const std::string killed = dir + "Archiv/2014-03-01_08-00-00/";
    const std::string beside = dir + "Archiv/2014-03-02_08-00-00/";
    fs::create_directories(killed);
    fs::create_directories(beside);
    // Leftover names end in .~ and 16 lowercase hex digits; the folder holding only such a
    // leftover is expected to vanish altogether.
    WriteFileBytes(killed + "Scanlist.bin.~0123456789abcdef", std::vector<uint8_t>(20, 0x55));
    WriteFileBytes(beside + "Scanlist.bin", {1});
    WriteFileBytes(beside + "Scanlist.bin.~fedcba9876543210", {2});
    // A suffix that does not have that form is kept.
    WriteFileBytes(beside + "Scanlist.bin.~notours", {3});
    // A file directly in Archiv that does not follow the dated folder pattern is left alone.
    WriteFileBytes(dir + "Archiv/manual__2014_ 3_ 1- 8_ 0_ 0_ 0_0.mbn", {4});
    LoadScanList(file);
    SetFixedNow(t1708);
    SaveScanList(file);
    // The killed folder is gone, the folder with a whole copy stays, and the new copy of this save
    // sits between them.
    EXPECT_EQ(entries(dir + "Archiv"), (std::vector<std::string>{"2014-03-02_08-00-00", "2014-03-05_17-08-09",
                                                                 "manual__2014_ 3_ 1- 8_ 0_ 0_ 0_0.mbn"}));
    EXPECT_EQ(entries(beside), (std::vector<std::string>{"Scanlist.bin", "Scanlist.bin.~notours"}));
}

TEST_F(DataFiles, ArchiveThatIsAFileStopsTheSave)
{
    const auto old = join(scanList({"M1"}), bookingList(0));
    WriteFileBytes(file, old);
    // A file named Archiv where the archive folder must go.
    WriteFileBytes(dir + "Archiv", {1, 2, 3});
    LoadScanList(file);
    ScanList->Add(new TzeScan("S1", "P9", "Code 128", t1708 + OneHour, ""));
    // The archive copy comes before the write, so failing to make the folder stops the save.
    EXPECT_THROW(SaveScanList(file), EInOutError);
    // The old file and no temporary file are left: the folder still holds only Archiv and
    // Scanlist.bin.
    EXPECT_EQ(ToHex(ReadFileBytes(file)), ToHex(old));
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"Archiv", "Scanlist.bin"}));
}

TEST_F(DataFiles, AFailedSaveNamesTheFileAndItsCauseInGerman)
{
    WriteFileBytes(file, join(scanList({"M1"}), bookingList(0)));
    LoadScanList(file);
    // Loads an empty personal scanner list from a file that does not exist, so that
    // SavePersonalScanners has a list to write.
    LoadPersonalScanners(dir + "PersScanner.bin");
    const std::string notAFolder = dir + "Notiz.txt";
    // A plain file, used below as if it were a folder in a path.
    WriteFileBytes(notAFolder, {1});
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> save;
        std::string message;
        int code;
    };
    // The archive case first: the saves after it find the file archived already.
    const Case cases[] = {
        {"a file where the archive folder must go",
         [this] { WriteFileBytes(dir + "Archiv", {1}); },
         [this] { SaveScanList(file); },
         "Der Ordner " + dir + "Archiv für die Archivkopie von Scanlist.bin konnte nicht angelegt werden: Unter diesem "
         "Namen besteht bereits eine Datei.",
         183},
        {"disk full",
         [] {},
         [this] {
             // The hook makes the save of file fail with ENOSPC; the expected message and error
             // code are derived from that code.
             testsupport::TSaveHookScope full({{.Path = file, .FailAfter = 10, .ErrorCode = ENOSPC}});
             SaveScanList(file);
         },
         "Die Datei " + file + " konnte nicht gespeichert werden: Auf dem Datenträger ist nicht genügend Speicherplatz.",
         ENOSPC},
        {"a write that stops without a system error",
         [] {},
         [this] {
             // Error code 0: the write stops without a system error, which gives the message about
             // incomplete data and the error code 0.
             testsupport::TSaveHookScope cut({{.Path = file, .FailAfter = 3, .ErrorCode = 0}});
             SaveScanList(file);
         },
         "Die Datei " + file + " konnte nicht gespeichert werden: Die Daten konnten nicht vollständig geschrieben werden.",
         0},
        {"a path through a file",
         [] {},
         [&notAFolder] { SavePersonalScanners(notAFolder + "/PersScanner.bin"); },
         "Die Datei " + notAFolder + "/PersScanner.bin konnte nicht gespeichert werden: Ein Teil des Pfades ist kein Ordner.",
         ENOTDIR},
    };
    // Every case starts without an archive folder, so the file the first case put in place of
    // Archiv does not stop the later ones.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir + "Archiv");
        c.prepare();
        try {
            c.save();
            ADD_FAILURE() << "no exception";
        } catch (const EStreamError& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(e.ErrorCode, c.code);
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(e.ErrorCode, c.code);
        }
        // No failed save may touch the existing file.
        EXPECT_EQ(ToHex(ReadFileBytes(file)), ToHex(join(scanList({"M1"}), bookingList(0))));
    }
}

TEST_F(DataFiles, ASaveTriedAgainAfterAFailureMakesNoSecondArchiveCopy)
{
    const auto old = join(scanList({"M1"}), bookingList(0));
    WriteFileBytes(file, old);
    LoadScanList(file);
    ScanList->Add(new TzeScan("S1", "P2", "Code 128", t1708, ""));
    {
        // FailAfter 0: every save of file fails while this scope lasts.
        testsupport::TSaveHookScope full({{.Path = file, .FailAfter = 0}});
        for (int attempt = 0; attempt < 3; ++attempt) {
            // Each attempt is a second later, so a copy made per attempt would show up as another
            // dated folder.
            SetFixedNow(t1708 + attempt * OneSecond);
            EXPECT_THROW(SaveScanList(file), EWriteError);
        }
        // All three attempts reached the write.
        EXPECT_EQ(full.Saves(file), 3);
    }
    // Only the first attempt made a copy, and it holds the old file.
    EXPECT_EQ(entries(dir + "Archiv"), (std::vector<std::string>{"2014-03-05_17-08-09"}));
    EXPECT_EQ(ToHex(ReadFileBytes(dir + "Archiv/2014-03-05_17-08-09/Scanlist.bin")), ToHex(old));
    EXPECT_EQ(ToHex(ReadFileBytes(file)), ToHex(old));

    // The file the archive holds is replaced without a further copy, and so
    // are later saves of the run; the next run archives it again.
    SetFixedNow(t1708 + 5 * OneSecond);
    // This save succeeds, replacing the file without another archive copy.
    SaveScanList(file);
    EXPECT_EQ(entries(dir + "Archiv"), (std::vector<std::string>{"2014-03-05_17-08-09"}));
    const auto saved = ReadFileBytes(file);
    EXPECT_NE(ToHex(saved), ToHex(old));
    SetFixedNow(t1708 + 6 * OneSecond);
    SaveScanList(file);
    EXPECT_EQ(entries(dir + "Archiv"), (std::vector<std::string>{"2014-03-05_17-08-09"}));
    // A new run: its first save, at t1708 plus 6 seconds, copies into folder 17-08-15.
    ResetScanListArchiveCopy();
    SaveScanList(file);
    EXPECT_EQ(entries(dir + "Archiv"), (std::vector<std::string>{"2014-03-05_17-08-09", "2014-03-05_17-08-15"}));
    // That copy holds the file as the successful save of the previous run left it.
    EXPECT_EQ(ToHex(ReadFileBytes(dir + "Archiv/2014-03-05_17-08-15/Scanlist.bin")), ToHex(saved));
}

TEST_F(DataFiles, AFailedArchiveCopyLeavesNoFolderOfItsOwn)
{
    // The copy of Scanlist.bin before a save, and the copy of an earlier
    // export file, each cut short in its dated folder.
    const std::string stamped = dir + "Archiv/2014-03-05_17-08-09";
    const std::string exportFile = dir + "lohn.csv";
    struct Copy {
        const char* Name;
        std::string Target;
        std::function<void()> Run;
    };
    // Each copy is cut after its first write with EIO; for Scanlist.bin the save goes on, while
    // archiving an export file throws EWriteError.
    const Copy copies[] = {
        {"Scanlist.bin", stamped + "/Scanlist.bin", [this] { SaveScanList(file); }},
        {"an export file", stamped + "/lohn.csv", [&] { EXPECT_THROW(ArchiveExportFile(exportFile), EWriteError); }},
    };
    const std::string previous = ProgramFolder();
    // Export copies go into the archive of the program folder; pointing it at dir puts both kinds
    // of copy under dir/Archiv.
    SetProgramFolder(dir);
    // What the dated folder held before: nothing (made by this copy), nothing
    // (made earlier), another copy of the same second.
    const std::vector<std::string> before[] = {{}, {}, {"PersScanner.bin"}};
    for (const Copy& copy : copies) {
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(std::string(copy.Name) + ", case " + std::to_string(c));
            fs::remove_all(dir + "Archiv");
            // Archiv exists beforehand in every case, so only what becomes of the dated folder is
            // under test.
            fs::create_directory(dir + "Archiv");
            if (c > 0)
                fs::create_directory(stamped);
            for (const std::string& name : before[c])
                WriteFileBytes(stamped + "/" + name, {7});
            const auto old = join(scanList({"M1"}), bookingList(0));
            WriteFileBytes(file, old);
            WriteFileBytes(exportFile, {'a', '\r', '\n'});
            LoadScanList(file);
            ScanList->Add(new TzeScan("S1", "P2", "Code 128", t1708, ""));
            SetFixedNow(t1708);
            {
                // Cut after the first write to the copy's target path.
                testsupport::TSaveHookScope cut({{.Path = copy.Target, .FailAfter = 1, .ErrorCode = EIO}});
                copy.Run();
                // The hook saw exactly one attempt at the target.
                EXPECT_EQ(cut.Saves(copy.Target), 1);
            }
            // The failed copy never removes Archiv itself.
            EXPECT_TRUE(fs::is_directory(dir + "Archiv"));
            // A folder that the failed copy made itself is removed; one that existed before keeps
            // exactly what it held.
            if (c == 0)
                EXPECT_FALSE(fs::exists(stamped));
            else
                EXPECT_EQ(entries(stamped), before[c]);
            // No temporary file stays in dir.
            EXPECT_EQ(entries(dir), (std::vector<std::string>{"Archiv", "Scanlist.bin", "lohn.csv"}));
            // The save of Scanlist.bin goes on all the same.
            EXPECT_EQ(ReadFileBytes(file) != old, copy.Target == stamped + "/Scanlist.bin");
        }
    }
    SetProgramFolder(previous);
}

TEST_F(DataFiles, AnEarlierExportFileIsCopiedIntoTheArchiveOfTheProgramFolder)
{
    const std::string program = testsupport::NewTempDir("program");
    const std::string previous = ProgramFolder();
    // A separate program folder shows that export copies go to its Archiv, not beside the export
    // file.
    SetProgramFolder(program);
    const std::string exportFile = dir + "lohn.csv";
    const std::string stamped = program + "Archiv/2014-03-05_17-08-09/";
    SetFixedNow(t1708);
    // An export file that does not exist gives no copy, an empty result and no archive folder.
    EXPECT_EQ(ArchiveExportFile(exportFile), "") << "no file, no copy";
    EXPECT_FALSE(fs::exists(program + "Archiv"));

    // A copy of each version under its own name, numbered within one second;
    // a copy of Scanlist.bin of the same second keeps its place.
    WriteFileBytes(program + "Scanlist.bin", join(scanList({}), bookingList(0)));
    LoadScanList(program + "Scanlist.bin");
    // This save creates the dated folder with Scanlist.bin, which the export copies of the same
    // second must leave in place.
    SaveScanList(program + "Scanlist.bin");
    for (uint8_t version = 1; version <= 3; ++version) {
        WriteFileBytes(exportFile, {version});
        // Later copies in the same second are numbered: version 2 becomes lohn (2).csv, version 3
        // lohn (3).csv.
        const std::string name = version == 1 ? "lohn.csv" : "lohn (" + std::to_string(version) + ").csv";
        EXPECT_EQ(ArchiveExportFile(exportFile), stamped + name);
        EXPECT_EQ(ReadFileBytes(stamped + name), std::vector<uint8_t>{version});
    }
    EXPECT_EQ(entries(stamped), (std::vector<std::string>{"Scanlist.bin", "lohn (2).csv", "lohn (3).csv", "lohn.csv"}));
    EXPECT_EQ(ReadFileBytes(exportFile), std::vector<uint8_t>{3}) << "the file itself is left as it is";

    // Failures name the file and the cause in German; the export file stays.
    SetFixedNow(t1708 + OneSecond);
    // A file blocks the folder name of the next second.
    WriteFileBytes(program + "Archiv/2014-03-05_17-08-10", {1});
    try {
        ArchiveExportFile(exportFile);
        ADD_FAILURE() << "no failure";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Der Ordner " + program +
                                   "Archiv/2014-03-05_17-08-10 für die Archivkopie von lohn.csv konnte nicht angelegt "
                                   "werden: Unter diesem Namen besteht bereits eine Datei.");
    }
    // Two seconds on, the folder is 17-08-11; the copy fails before writing with ENOSPC.
    SetFixedNow(t1708 + 2 * OneSecond);
    {
        testsupport::TSaveHookScope full(
            {{.Path = program + "Archiv/2014-03-05_17-08-11/lohn.csv", .FailAfter = 0, .ErrorCode = ENOSPC}});
        try {
            ArchiveExportFile(exportFile);
            ADD_FAILURE() << "no failure";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Die Kopie " + program +
                                       "Archiv/2014-03-05_17-08-11/lohn.csv konnte nicht angelegt werden: Auf dem "
                                       "Datenträger ist nicht genügend Speicherplatz.");
        }
    }
    // The folder made for the failed copy is removed again.
    EXPECT_FALSE(fs::exists(program + "Archiv/2014-03-05_17-08-11"));
    EXPECT_EQ(ReadFileBytes(exportFile), std::vector<uint8_t>{3});
    SetProgramFolder(previous);
}

TEST_F(DataFiles, ASuccessfulSaveRemovesTheLeftoversOfInterruptedSaves)
{
    WriteFileBytes(file, join(scanList({"M1"}), bookingList(0)));
    LoadScanList(file);
    LoadPersonalScanners(dir + "PersScanner.bin");
    // Leftovers of this file: .~ followed by 16 lowercase hex digits.
    const std::vector<std::string> ours{"Scanlist.bin.~0123456789abcdef", "Scanlist.bin.~fedcba9876543210"};
    // Kept by a scan list save: another file's leftover, uppercase hex, 15 digits and a suffix
    // that is not hex.
    const std::vector<std::string> others{"PersScanner.bin.~00000000000000aa", "Scanlist.bin.~0123456789ABCDEF",
                                          "Scanlist.bin.~0123456789abcde", "Scanlist.bin.~notours"};
    for (const auto& name : ours)
        WriteFileBytes(dir + name, std::vector<uint8_t>(20, 0x55));
    for (const auto& name : others)
        WriteFileBytes(dir + name, {1});
    SetFixedNow(t1708);
    {
        // A failed save must leave the leftovers where they are.
        testsupport::TSaveHookScope full({{.Path = file, .FailAfter = 0}});
        EXPECT_THROW(SaveScanList(file), EWriteError);
    }
    EXPECT_TRUE(fs::exists(dir + ours[0])); // only a successful save clears up
    SaveScanList(file);
    std::vector<std::string> expected{"Archiv", "Scanlist.bin"};
    expected.insert(expected.end(), others.begin(), others.end());
    std::sort(expected.begin(), expected.end());
    // After a successful save only the archive, the file and the names that are not leftovers of
    // Scanlist.bin remain.
    EXPECT_EQ(entries(dir), expected);
    SavePersonalScanners(dir + "PersScanner.bin");
    // The personal scanner save removes its own leftover.
    EXPECT_FALSE(fs::exists(dir + others[0]));
}

TEST_F(DataFiles, DamagedFilesLoadWhatTheyCan)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string scans;
        int bookings;
        bool printed; // a failure line on standard output
    };
    // An object header with a class id that is not registered, and no content.
    const auto unknown = Bytes().i32(0x12345678).u8(20).i32(0).i32(0).b;
    // Two bookings announced, the file ends after the first: the first is kept.
    auto cutInBookings = join(scanList({"M1", "P2"}), bookingList(2));
    // Cut exactly after the first booking, so the second is missing entirely and no failure is
    // printed.
    cutInBookings.resize(cutInBookings.size() - booking(18).size());
    // The file ends inside the last booking: that one entry is lost.
    auto cutInLastBooking = join(scanList({"M1", "P2"}), bookingList(2));
    // Cut three bytes before the end, inside the last booking, which is lost.
    cutInLastBooking.resize(cutInLastBooking.size() - 3);
    auto cutInScans = scanList({"M1", "P2"});
    cutInScans.resize(cutInScans.size() - 1);
    auto shortId = scanList({"M1"});
    // One extra byte, the start of an identifier that the file never finishes.
    shortId.push_back(0xE9);
    // A list item of another class becomes an empty entry.
    const auto wrongItem = join(Bytes()
                                    .object(idScanList, {}, 2)
                                    .raw(booking(5))
                                    .object3(idScan, 2)
                                    .str("S1")
                                    .str("Code 128")
                                    .f64(t1708)
                                    .str("P2")
                                    .str("")
                                    .b,
                                bookingList(1));
    // Each case gives the scan text, the booking count and whether a failure line is printed;
    // every case must load as Damaged.
    const Case cases[] = {
        {"unknown second object", join(scanList({"M1"}), unknown), "M1", 0, true},
        {"cut inside the booking list", cutInBookings, "M1,P2", 1, false},
        {"cut inside the last booking", cutInLastBooking, "M1,P2", 2, true},
        {"cut before the booking list", scanList({"M1", "P2"}), "M1,P2", 0, false},
        {"cut inside an identifier", shortId, "M1", 0, false},
        {"cut inside the last scan", cutInScans, "M1,null", 0, true},
        {"empty file", {}, "", 0, false},
        {"lists swapped", join(bookingList(1), scanList({"M1"})), "", 0, false},
        {"item of another class", wrongItem, "null,P2", 1, false},
        // Read whole, but with bytes the format does not allow: what was read is kept.
        {"bytes after the last object", join(join(scanList({"M1"}), bookingList(1)), {0}), "M1", 1, false},
        {"negative item count", join(Bytes().object(idScanList, {}, -1).b, bookingList(1)), "", 1, false},
        {"negative string length",
         join(Bytes().object(idScanList, {}, 1).object3(idScan, 2).str("S1").str("Code 128").f64(t1708).str("M1").i32(-1).b,
              bookingList(1)),
         "M1", 1, false},
        // Nothing is skipped after an unknown class: the booking list reads garbage.
        {"unknown item", join(Bytes().object(idScanList, {}, 1).raw(unknown).b, bookingList(1)), "null", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(file, c.bytes);
        // Stdout is captured so that the printed flag of each case can be checked.
        testing::internal::CaptureStdout();
        const TLoadStatus status = LoadScanList(file);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, TLoadStatus::Damaged);
        // Even a damaged load leaves both lists set.
        ASSERT_TRUE(ScanList && BookingList);
        EXPECT_EQ(scanData(), c.scans);
        EXPECT_EQ(BookingList->Count(), c.bookings);
        EXPECT_EQ(!out.empty(), c.printed) << out;
    }
}

TEST_F(DataFiles, ACutScanListKeepsEveryEntryBeforeTheCut)
{
    Layout layout;
    layout.list(idScanList, {scan("M1"), scan("P2"), scan("E3")});
    layout.list(idBookingList, {booking(17), booking(18), booking(19)});
    const std::vector<std::string> keys[] = {{"M1", "P2", "E3"}, {"17", "18", "19"}};
    // Two lists, three entries and three cut positions: 18 damaged files.
    for (int list = 0; list < 2; ++list)
        for (int entry = 0; entry < 3; ++entry)
            for (int where = 0; where < 3; ++where) {
                const auto [begin, end] = layout.entries[static_cast<size_t>(list)][static_cast<size_t>(entry)];
                const size_t offset = cutOffset(where, end - begin);
                SCOPED_TRACE("list " + std::to_string(list) + ", entry " + std::to_string(entry) + ", offset "
                             + std::to_string(offset));
                // The file ends offset bytes into the chosen entry.
                const std::vector<uint8_t> cut(layout.file.b.begin(),
                                               layout.file.b.begin() + static_cast<long>(begin + offset));
                WriteFileBytes(file, cut);
                // Removing Archiv each time lets KeepDamagedFile use the plain name rather than a
                // numbered one.
                fs::remove_all(dir + "Archiv");
                testing::internal::CaptureStdout();
                EXPECT_EQ(LoadScanList(file), TLoadStatus::Damaged);
                testing::internal::GetCapturedStdout();
                // Cuts in the scan list leave the booking list empty; cuts in the booking list
                // keep all three scans.
                const std::string scans = keptOfThree(keys[0], list, 0, entry, offset);
                const std::string bookings = keptOfThree(keys[1], list, 1, entry, offset);
                EXPECT_EQ(scanData(), scans);
                EXPECT_EQ(bookingNumbers(), bookings);

                // The damaged file is kept as it was; the save writes what was read.
                EXPECT_EQ(KeepDamagedFile(file), dir + "Archiv/Scanlist.bin.defekt");
                // The kept copy is the cut file as it was.
                EXPECT_EQ(ReadFileBytes(dir + "Archiv/Scanlist.bin.defekt"), cut);
                // The save writes what was read, so the reload below must succeed.
                SaveScanList(file);
                EXPECT_EQ(LoadScanList(file), TLoadStatus::Ok);
                // Cuts the text at the first null: "M1,null" becomes "M1" and "null" becomes "".
                // The empty entry left by the cut is not expected back after the save and reload.
                const auto whole = [](std::string s) {
                    for (const char* null : {",null", "null"})
                        if (const auto at = s.find(null); at != std::string::npos)
                            s.erase(at);
                    return s;
                };
                EXPECT_EQ(scanData(), whole(scans));
                EXPECT_EQ(bookingNumbers(), whole(bookings));
            }
}

TEST_F(DataFiles, ACutPersonalScannerFileKeepsEveryEntryBeforeTheCut)
{
    const std::string name = dir + "PersScanner.bin";
    Layout layout;
    // Numbers of different digit counts give entries of different sizes.
    layout.list(idPersonalScannerList, {personalScanner(4711), personalScanner(12), personalScanner(5)});
    const std::vector<std::string> keys{"4711", "12", "5"};
    for (int entry = 0; entry < 3; ++entry)
        for (int where = 0; where < 3; ++where) {
            // Only one list, so its entries are at index 0.
            const auto [begin, end] = layout.entries[0][static_cast<size_t>(entry)];
            const size_t offset = cutOffset(where, end - begin);
            SCOPED_TRACE("entry " + std::to_string(entry) + ", offset " + std::to_string(offset));
            const std::vector<uint8_t> cut(layout.file.b.begin(),
                                           layout.file.b.begin() + static_cast<long>(begin + offset));
            WriteFileBytes(name, cut);
            // Removing Archiv each time keeps the name of the kept copy unnumbered.
            fs::remove_all(dir + "Archiv");
            testing::internal::CaptureStdout();
            EXPECT_EQ(LoadPersonalScanners(name), TLoadStatus::Damaged);
            testing::internal::GetCapturedStdout();
            // The single list is list 0, and it is the one cut.
            EXPECT_EQ(scannerNumbers(), keptOfThree(keys, 0, 0, entry, offset));
            EXPECT_EQ(KeepDamagedFile(name), dir + "Archiv/PersScanner.bin.defekt");
            EXPECT_EQ(ReadFileBytes(dir + "Archiv/PersScanner.bin.defekt"), cut);
        }
    // A second damaged copy takes the next free name.
    EXPECT_EQ(KeepDamagedFile(name), dir + "Archiv/PersScanner.bin.1.defekt");
    // No copy where the archive folder cannot be made.
    fs::remove_all(dir + "Archiv");
    // With a file in place of the archive folder, KeepDamagedFile gives an empty name.
    WriteFileBytes(dir + "Archiv", {1});
    EXPECT_EQ(KeepDamagedFile(name), "");
}

TEST_F(DataFiles, DeeplyNestedListsDoNotExhaustTheStack)
{
    // 300000 scan lists, each the one item of the one before: no writer makes
    // this, and reading it level by level would overflow the stack.
    Bytes b;
    // Each level announces one item, the next list.
    for (int i = 0; i < 300000; ++i)
        b.object(idScanList, {}, 1);
    // The innermost list is empty, followed by an empty booking list.
    b.object(idScanList, {}, 0).raw(bookingList(0));
    WriteFileBytes(file, b.b);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadScanList(file), TLoadStatus::Damaged);
    // The scan list stops at the limit; the booking list, read on from there, stops there too.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stream read error\nStream read error\n");
    ASSERT_TRUE(ScanList && BookingList);
    // The outer list ends with its one entry empty, and the booking list read from there holds
    // nothing.
    EXPECT_EQ(scanData(), "null");
    EXPECT_EQ(BookingList->Count(), 0);
}

TEST_F(DataFiles, DamagedFileIsArchivedAndReplaced)
{
    // A scan list with no booking list after it.
    const auto damaged = scanList({"M1"});
    WriteFileBytes(file, damaged);
    // The missing booking list makes the load Damaged.
    EXPECT_EQ(LoadScanList(file), TLoadStatus::Damaged);
    SetFixedNow(t1708);
    SaveScanList(file);
    // The first save of the run archives the damaged file unchanged.
    EXPECT_EQ(ToHex(ReadFileBytes(dir + "Archiv/2014-03-05_17-08-09/Scanlist.bin")), ToHex(damaged));
    // The new file adds an empty booking list; Hex turns the hex text back into bytes.
    EXPECT_EQ(ToHex(ReadFileBytes(file)), ToHex(join(damaged, Hex(emptyBookingList))));
    EXPECT_EQ(LoadScanList(file), TLoadStatus::Ok);
}

TEST_F(DataFiles, PersonalScanners)
{
    const std::string name = dir + "PersScanner.bin";
    // The second scanner has number 0 and an empty id.
    const auto bytes = Bytes()
                           .object(idPersonalScannerList, {}, 2)
                           .object(idPersonalScanner, {0, 0, 0, 1})
                           .i32(4711)
                           .str("CS-01")
                           .object(idPersonalScanner, {})
                           .i32(0)
                           .str("")
                           .b;
    WriteFileBytes(name, bytes);
    EXPECT_EQ(LoadPersonalScanners(name), TLoadStatus::Ok);
    ASSERT_EQ(PersonalScannerList->Count(), 2);
    EXPECT_EQ(PersonalScannerList->Scanner(0)->ScannerId, "CS-01");
    SavePersonalScanners(name);
    // Saving writes the same bytes back; with no archive, as this run had no previous save.
    EXPECT_EQ(ToHex(ReadFileBytes(name)), ToHex(bytes));
    EXPECT_FALSE(fs::exists(dir + "Archiv"));

    // Each file and the count of entries expected after loading it; cutting two bytes off still
    // leaves two entries, the last one empty.
    const std::pair<std::vector<uint8_t>, int> damaged[] = {
        {{}, 0},                                                    // empty file
        {std::vector<uint8_t>(bytes.begin(), bytes.end() - 2), 2}, // the last entry is lost
        {std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30), 1}, // ends after the first entry
        {std::vector<uint8_t>(bytes.begin(), bytes.begin() + 29), 1}, // the first entry cut: an empty entry
    };
    for (const auto& [content, count] : damaged) {
        WriteFileBytes(name, content);
        testing::internal::CaptureStdout();
        EXPECT_EQ(LoadPersonalScanners(name), TLoadStatus::Damaged);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(PersonalScannerList);
        EXPECT_EQ(PersonalScannerList->Count(), count);
    }
    // A file that does not exist loads as Ok with an empty list.
    EXPECT_EQ(LoadPersonalScanners(dir + "none.bin"), TLoadStatus::Ok);
    EXPECT_EQ(PersonalScannerList->Count(), 0);
}

TEST_F(DataFiles, SaveWithAnUnsetListChangesNothing)
{
    const auto old = join(scanList({"M1"}), bookingList(0));
    WriteFileBytes(file, old);
    // Neither list is set, so the save does nothing.
    SaveScanList(file); // both unset: nothing happens
    // Only ScanList is set, so the save fails with a message about storing a nil object.
    ScanList = new TzeScanList;
    try {
        SaveScanList(file);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Versuch ein NIL Objekt im Stream zu speichern");
    }
    // The failed save leaves the file as it was and makes no archive copy.
    EXPECT_EQ(ToHex(ReadFileBytes(file)), ToHex(old));
    EXPECT_FALSE(fs::exists(dir + "Archiv"));
}

TEST_F(DataFiles, IsDirectory)
{
    WriteFileBytes(dir + "afile", {1});
    fs::create_directory(dir + "Sub");
    EXPECT_TRUE(IsDirectory(dir + "Sub"));
    // A name differing only in case is expected to be found.
    EXPECT_TRUE(IsDirectory(dir + "sub"));
    // The folder without its trailing delimiter also counts.
    EXPECT_TRUE(IsDirectory(ExcludeTrailingPathDelimiter(dir)));
    EXPECT_FALSE(IsDirectory(dir + "afile"));
    EXPECT_FALSE(IsDirectory(dir + "missing"));
    // Wildcards are not expanded, so these names match nothing.
    EXPECT_FALSE(IsDirectory(dir + "S*"));
    EXPECT_FALSE(IsDirectory(dir + "Su?"));
}

// The saved files hold exactly the bytes of their lists written into memory in
// one piece, with texts longer than the write buffer, empty entries and files
// many buffers long; loading them and saving again gives the same bytes.
TEST_F(DataFiles, SavedFilesHoldTheBytesOfTheListsWrittenInOnePiece)
{
    // Writes the objects one after another into memory, the reference the saved files must equal.
    auto inOnePiece = [](std::initializer_list<const TQelPersistent*> objects) {
        TMemoryStream m;
        TQelWriteReader w(&m, false);
        for (const TQelPersistent* obj : objects)
            w.WriteObject(obj);
        return m.Bytes();
    };
    // A 3 MiB text (3 << 20 bytes), longer than the write buffer.
    const std::string huge(3 << 20, 'x');
    struct Case {
        int scans;
        int bookings;
        std::string longText;
        bool emptyEntries;
    };
    const std::vector<Case> cases = {
        {0, 0, "", false}, {3, 2, "", true}, {1, 1, huge, false}, {60000, 20000, std::string(1000, 'y'), true}};
    const std::string scanners = dir + "PersScanner.bin";
    for (const Case& c : cases) {
        // Each case starts from fresh globals and new lists.
        ResetGlobals();
        ScanList = new TzeScanList;
        BookingList = new TzeProjektBuchungslist;
        PersonalScannerList = new TzePersonalScannerList;
        for (int i = 0; i < c.scans; ++i) {
            // Scan 1, 1001, and so on get the long text; otherwise every third scan gets a short
            // text: scan 3 gets "Text 3", scan 2 gets nothing.
            const std::string text = i % 1000 == 1 ? c.longText : (i % 3 ? "" : "Text " + std::to_string(i));
            // The time of scan i is t1708 plus i/86400.
            ScanList->Add(new TzeScan("S" + std::to_string(i % 24), "P" + std::to_string(i) + "/15", "Code 128",
                                      t1708 + i / 86400.0, text));
            // An empty entry after scan 2, 502, 1002 and so on.
            if (c.emptyEntries && i % 500 == 2)
                ScanList->Add(nullptr);
        }
        for (int i = 0; i < c.bookings; ++i) {
            BookingList->Add(new TzeProjektBuchung(i, "S1", "P" + std::to_string(i), t1708 + i, t1708 + i,
                                                   t1708 + i + OneHour, i == 0 ? c.longText : "", "K1"));
            auto* scanner = new TzePersonalScanner;
            scanner->Personalnummer = i;
            scanner->ScannerId = "CS-" + std::to_string(i);
            PersonalScannerList->Add(scanner);
            // After entry 1, an empty entry in both the booking and the scanner list.
            if (c.emptyEntries && i == 1) {
                BookingList->Add(nullptr);
                PersonalScannerList->Add(nullptr);
            }
        }
        SaveScanList(file);
        SavePersonalScanners(scanners);
        // Compared byte for byte with the two lists written in one piece.
        const auto bytes = inOnePiece({ScanList, BookingList});
        ASSERT_EQ(ReadFileBytes(file), bytes) << c.scans;
        ASSERT_EQ(ReadFileBytes(scanners), inOnePiece({PersonalScannerList})) << c.scans;
        EXPECT_EQ(LoadScanList(file), TLoadStatus::Ok);
        EXPECT_EQ(LoadPersonalScanners(scanners), TLoadStatus::Ok);
        // Loading and saving again must give the same bytes.
        SaveScanList(file);
        EXPECT_EQ(ReadFileBytes(file), bytes) << c.scans;
    }
    // Removes the archive copies made by the saves of the cases.
    fs::remove_all(dir + "Archiv");
}
