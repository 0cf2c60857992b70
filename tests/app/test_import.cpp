// The import of the terminals' files into the scan and booking lists, the
// archive folder, the markers and the automatic reading on the timer.

#include "tests/app/ScannerTestSupport.h"

#include "core/zetypes.h"
#include "platform/DateTime.h"
#include "platform/FileErrors.h"
#include "platform/Files.h"
#include "platform/gui/VirtualTrees.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <filesystem>
#include <functional>

#include <memory>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

class ImportTest : public apptest::ScannerCommandTest {
protected:
    bool InFolder(const std::string& name) const { return FileExists(Folder + name); }
    bool InArchive(const std::string& name) const { return FileExists(Folder + "Archiv/" + name); }
    std::vector<uint8_t> Bytes(const std::string& path) const { return testsupport::ReadFileBytes(path); }
    // The bytes of a file without its last count bytes.
    void CutShort(const std::string& name, size_t count)
    {
        auto bytes = Bytes(Folder + name);
        bytes.resize(bytes.size() - count);
        testsupport::WriteFileBytes(Folder + name, bytes);
    }
};

const std::string kBookingFile = "manual__2026_ 3_ 5- 9_ 7_ 2_45_0.mbn";

TEST_F(ImportTest, BookingFilesAreAddedArchivedAndDeletedUnlessTheirMarkerExists)
{
    BookingRec exported{17, "P4711/14", At(7, 0, 0), At(9, 30, 0), "Dach", "0020"};
    exported.ExportedAt = At(18, 0, 0);
    exported.Confirmed = true;
    WriteBookingFile(kBookingFile, {exported, {23, "P1/14", At(8, 0, 0), 0}});
    WriteBookingFile("manual__2026_ 3_ 5- 9_ 7_ 2_45_1.mbn", {});
    WriteBookingFile("busy.mbn", {{31, "P2/14", At(6, 0, 0), At(7, 0, 0)}});
    testsupport::WriteFileText(Folder + "busy.mbn.bsy", "");
    auto& form = Start();

    EXPECT_TRUE(form.ImportManualBookings());
    EXPECT_EQ(BookingLines(), (Strings{"17|P4711/14|05.03.2026 07:00:00|05.03.2026 09:30:00",
                                       "23|P1/14|05.03.2026 08:00:00|open"}));
    const TzeProjektBuchung& first = *BookingList->Booking(0);
    EXPECT_EQ(first.ScannerId, "manual");
    EXPECT_EQ(first.RecordedStart, At(7, 0, 0));
    EXPECT_EQ(first.Text, "Dach");
    EXPECT_EQ(first.Kostenstelle, "0020");
    // The export stamp and the confirmation of the terminal are not taken over.
    EXPECT_EQ(first.ExportedAt, 0.0);
    EXPECT_FALSE(first.Confirmed);
    // Taken, but kept in the folder until the lists are saved.
    const Strings taken{kBookingFile, "manual__2026_ 3_ 5- 9_ 7_ 2_45_1.mbn"};
    EXPECT_EQ(form.FImportedTerminalFiles, taken);
    for (const std::string& name : taken) {
        EXPECT_TRUE(InFolder(name)) << name;
        EXPECT_FALSE(InArchive(name)) << name;
    }
    EXPECT_TRUE(InFolder("busy.mbn"));
    EXPECT_EQ(Dialogs->MessageTexts(), Strings{});

    // Once its writer is done, the next import takes it.
    EXPECT_FALSE(form.ImportManualBookings());
    DeleteFile(Folder + "busy.mbn.bsy");
    EXPECT_TRUE(form.ImportManualBookings());
    EXPECT_EQ(BookingLines().front(), "31|P2/14|05.03.2026 06:00:00|05.03.2026 07:00:00");

    // Once the lists are saved the files move to the archive.
    ASSERT_TRUE(form.close());
    for (const std::string& name : {taken[0], taken[1], std::string("busy.mbn")}) {
        EXPECT_FALSE(InFolder(name)) << name;
        EXPECT_TRUE(InArchive(name)) << name;
    }
    EXPECT_EQ(form.FImportedTerminalFiles, Strings{});
}

// Runs the program on the test's folder until its start is done and the file
// imported has gone to the archive (its entries are saved then), then kills it.
void StartProgramAndKillIt(const std::string& folder, const std::string& imported)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LUMTREK_PROGRAM_FOLDER=", 23) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            env.emplace_back(*e);
    env.push_back("LUMTREK_PROGRAM_FOLDER=" + folder);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = LUMTREK_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    const std::string log = folder + "lumtrek.log";
    std::filesystem::remove(log);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // The start imports at once when the automatic reading is on, before its last log line.
    bool started = false;
    for (int i = 0; i < 1200 && !started; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        started = std::filesystem::exists(log)
                  && testsupport::ReadFileText(log).find("TVazerirurezid_Mainform.Formcreate done") != std::string::npos
                  && !std::filesystem::exists(folder + imported);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(started);
}

TEST_F(ImportTest, ImportedEntriesSurviveAProcessKilledRightAfterTheImport)
{
    WriteIni(BasicIni({"AutoReadManual=1"}));
    // One kind of file per start: a booking file, then a scan file (scan files go first).
    WriteBookingFile(kBookingFile, {{23, "P1/14", At(7, 0, 0), At(8, 0, 0)}});
    StartProgramAndKillIt(Folder, kBookingFile);
    // The killed program's mark stays; the real program would ask to take
    // over, so the mark goes as a take-over would take it.
    EXPECT_TRUE(FileIsReadOnly(ScanListPath()));
    FileSetReadOnly(ScanListPath(), false);
    WriteScanFile("MS17.scn", {17, "P1234/13", "", At(8, 0, 0)});
    StartProgramAndKillIt(Folder, "MS17.scn");

    // Started again (taking over the lock the killed program left): nothing
    // that was imported is lost, and nothing is imported twice.
    Dialogs->MessageAnswers = {mrYes};
    auto& form = CreateMainForm();
    EXPECT_EQ(RunMode, 1);
    ASSERT_TRUE(WaitForDocuments());
    form.AutoReadTimer.SetEnabled(false);
    form.AutoReadTimerTimer(nullptr); // nothing is left to import
    form.AutoReadTimer.SetEnabled(false);
    EXPECT_EQ(ScanLines().size(), 2u);
    EXPECT_EQ(BookingLines(), (Strings{"23|P1/14|05.03.2026 07:00:00|05.03.2026 08:00:00",
                                       "17|P1234/13|05.03.2026 08:00:01|open"}));
    // Saved right after each import, and then archived.
    ASSERT_TRUE(form.close());
    EXPECT_FALSE(InFolder(kBookingFile));
    EXPECT_FALSE(InFolder("MS17.scn"));
    EXPECT_TRUE(InArchive(kBookingFile));
    EXPECT_TRUE(InArchive("MS17.scn"));
    EXPECT_EQ(LoadScanList(ScanListPath()), TLoadStatus::Ok);
    EXPECT_EQ(BookingList->Count(), 2);
}

TEST_F(ImportTest, ABookingFileWithoutBookingsIsArchivedAndCountsAsNothing)
{
    WriteBookingFile(kBookingFile, {});
    auto& form = Start();
    EXPECT_FALSE(form.ImportManualBookings());
    EXPECT_EQ(BookingLines(), Strings{});
    ASSERT_TRUE(form.close());
    EXPECT_FALSE(InFolder(kBookingFile));
    EXPECT_TRUE(InArchive(kBookingFile));
}

TEST_F(ImportTest, AScanFileBecomesTheScansOfABadgeAProjectAndACostCentre)
{
    WriteScanFile("MS17.scn", {17, "P1234/13", "4711", At(8, 0, 0), "manuelle Buchung"});
    WriteScanFile("MS5.scn", {5, "E", "", At(12, 0, 0)});
    WriteScanFile("MS9.scn", {9, "P9/14", "", At(7, 0, 0)});
    testsupport::WriteFileText(Folder + "MS9.scn.bsy", "");
    auto& form = Start();

    EXPECT_TRUE(form.ImportManualScans());
    const Strings scans{
        "manual|Code 128|05.03.2026 08:00:00|M17|",
        "manual|Code 128|05.03.2026 08:00:01|P1234/13|manuelle Buchung",
        "manual|Code 128|05.03.2026 08:00:02|K4711|",
        // Without a cost centre: two scans; the end code gives an end scan.
        "manual|Code 128|05.03.2026 12:00:00|M5|",
        "manual|Code 128|05.03.2026 12:00:01|E|",
    };
    EXPECT_EQ(ScanLines(), scans);
    EXPECT_EQ(form.FImportedTerminalFiles, (Strings{"MS17.scn", "MS5.scn"}));
    EXPECT_TRUE(InFolder("MS9.scn"));

    // The same files read again, as after a start that follows a crash, add nothing.
    form.FImportedTerminalFiles.clear();
    EXPECT_TRUE(form.ImportManualScans());
    EXPECT_EQ(ScanLines(), scans);
    EXPECT_FALSE(form.ImportManualScans());
}

TEST_F(ImportTest, AScanListFileIsReadOnEveryCallAndStaysWhereItIs)
{
    WriteScanListFile("autoscan1.bin", {{"X1", "M17", At(8, 0, 0)}, {"X1", "P4711/14", At(8, 1, 0)}});
    auto& form = Start();

    EXPECT_FALSE(form.ImportManualScans());
    EXPECT_TRUE(form.ImportAutoScans());
    const Strings scans{"X1|Code 128|05.03.2026 08:00:00|M17|", "X1|Code 128|05.03.2026 08:01:00|P4711/14|"};
    EXPECT_EQ(ScanLines(), scans);
    EXPECT_TRUE(form.ImportAutoScans());
    EXPECT_EQ(ScanLines(), scans);
    EXPECT_TRUE(InFolder("autoscan1.bin"));
    EXPECT_FALSE(InArchive("autoscan1.bin"));

    DeleteFile(Folder + "autoscan1.bin");
    EXPECT_FALSE(form.ImportAutoScans());
}

TEST_F(ImportTest, ATimerTickTakesScanFilesFirstAndBookingFilesOnTheNextTick)
{
    WriteScanFile("MS17.scn", {17, "P1234/13", "", At(8, 0, 0)});
    WriteBookingFile(kBookingFile, {{23, "P1/14", At(7, 0, 0), At(8, 0, 0)}});
    auto& form = Start();

    form.AutoReadTimerTimer(nullptr);
    EXPECT_TRUE(form.AutoReadTimer.Enabled());
    EXPECT_EQ(form.FImportedTerminalFiles, Strings{"MS17.scn"});
    // The tick rebuilds the bookings from the scans.
    EXPECT_EQ(BookingLines(), Strings{"17|P1234/13|05.03.2026 08:00:01|open"});

    form.AutoReadTimer.SetEnabled(false);
    form.AutoReadTimerTimer(nullptr);
    EXPECT_TRUE(form.AutoReadTimer.Enabled());
    EXPECT_EQ(form.FImportedTerminalFiles, (Strings{"MS17.scn", kBookingFile}));
    EXPECT_EQ(BookingLines(), (Strings{"23|P1/14|05.03.2026 07:00:00|05.03.2026 08:00:00",
                                       "17|P1234/13|05.03.2026 08:00:01|open"}));
    form.AutoReadTimer.SetEnabled(false);
}

// An edit link that only says yes.
class TStubEditLink : public IVTEditLink {
public:
    bool BeginEdit() override { return true; }
    bool CancelEdit() override { return true; }
    bool EndEdit() override { return true; }
    bool PrepareEdit(TBaseVirtualTree*, PVirtualNode, TColumnIndex) override { return true; }
    QRect GetBounds() override { return QRect(); }
    void ProcessMessage(QEvent*) override {}
    void SetBounds(const QRect&) override {}
};

TEST_F(ImportTest, NoTickImportsWhileABookingCellIsBeingEdited)
{
    WriteScanFile("MS17.scn", {17, "P1234/13", "", At(8, 0, 0)});
    auto& form = Start();
    if (!form.BuchTree)
        form.BuchTree = new TVirtualStringTree(&form);
    TVirtualStringTree& tree = *form.BuchTree;
    AddBooking(BookingList, 23, "manual", "P1/14", At(7, 0, 0), At(7, 0, 0), 0, "", "");
    tree.OnFocusChanged = nullptr;
    tree.OnEditing = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex, bool& allowed) { allowed = true; };
    tree.OnCreateEditor = [](TBaseVirtualTree*, PVirtualNode, TColumnIndex, TEditLinkPtr& link) {
        link = std::make_shared<TStubEditLink>();
    };
    const PVirtualNode node = tree.AddChild(nullptr, BookingList->Booking(0));
    ASSERT_TRUE(tree.EditNode(node, 1));

    form.AutoReadTimerTimer(nullptr);
    EXPECT_TRUE(form.AutoReadTimer.Enabled());
    EXPECT_TRUE(InFolder("MS17.scn"));

    tree.CancelEditNode();
    form.AutoReadTimer.SetEnabled(false);
    form.AutoReadTimerTimer(nullptr);
    form.AutoReadTimer.SetEnabled(false);
    EXPECT_EQ(form.FImportedTerminalFiles, Strings{"MS17.scn"});
}

TEST_F(ImportTest, AnEmptyOrUnknownLastEntryIsNoDamage)
{
    // A booking, then an identifier 0; and a file whose only entry names an
    // unknown class: both are read, count as entries and are archived as they are.
    WriteBookingFile("a.mbn", {{17, "P4711/14", At(7, 0, 0), At(9, 0, 0)}});
    auto a = Bytes(Folder + "a.mbn");
    a[0] = 2;
    a.insert(a.end(), {0x00, 0x00, 0x00, 0x00});
    testsupport::WriteFileBytes(Folder + "a.mbn", a);
    testsupport::WriteFileBytes(Folder + "b.mbn", testsupport::Hex("01 00 00 00 78 56 34 12"));
    auto& form = Start();

    testing::internal::CaptureStdout();
    EXPECT_TRUE(form.ImportManualBookings());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(BookingLines(), (Strings{"17|P4711/14|05.03.2026 07:00:00|05.03.2026 09:00:00"}));
    EXPECT_EQ(Dialogs->MessageTexts(), Strings{});
    ASSERT_TRUE(form.close());
    EXPECT_TRUE(InArchive("a.mbn"));
    EXPECT_TRUE(InArchive("b.mbn"));
    EXPECT_FALSE(InFolder("b.mbn"));
}

TEST_F(ImportTest, ADamagedBookingFileIsReportedOnceAndMovedAsideWhileTheOthersAreImported)
{
    WriteBookingFile("a.mbn", {{17, "P4711/14", At(7, 0, 0), At(9, 0, 0)}});
    // Cut inside its second booking.
    WriteBookingFile("b.mbn", {{23, "P1/14", At(8, 0, 0), 0}, {24, "P2/14", At(8, 0, 0), 0}});
    CutShort("b.mbn", 10);
    const auto damaged = Bytes(Folder + "b.mbn");
    // Announces two bookings, but two bytes follow the first.
    WriteBookingFile("c.mbn", {{31, "P3/14", At(6, 0, 0), 0}});
    auto c = Bytes(Folder + "c.mbn");
    c[0] = 2;
    c.push_back(0x01);
    c.push_back(0x02);
    testsupport::WriteFileBytes(Folder + "c.mbn", c);
    WriteBookingFile("d.mbn", {{40, "P5/14", At(5, 0, 0), 0}});
    auto& form = Start();

    EXPECT_TRUE(form.ImportManualBookings());
    // Nothing of a damaged file is taken; the good files are.
    EXPECT_EQ(BookingLines(), (Strings{"40|P5/14|05.03.2026 05:00:00|open",
                                       "17|P4711/14|05.03.2026 07:00:00|05.03.2026 09:00:00"}));
    const std::string archive = Folder + "Archiv/";
    EXPECT_EQ(Dialogs->MessageTexts(),
              (Strings{"Die Datei \"" + Folder + "b.mbn\" kann nicht eingelesen werden (die Datei endet mitten in "
                       "einem Objekt).\r\nSie wurde nach \"" + Folder + "Archiv/b.mbn.defekt\" verschoben.",
                       "Die Datei \"" + Folder + "c.mbn\" kann nicht eingelesen werden (Stream read error).\r\n"
                       "Sie wurde nach \"" + Folder + "Archiv/c.mbn.defekt\" verschoben."}));
    EXPECT_EQ(Dialogs->Shown.front().Type, mtError);
    EXPECT_FALSE(InFolder("b.mbn"));
    EXPECT_EQ(Bytes(archive + "b.mbn.defekt"), damaged);
    EXPECT_TRUE(FileExists(archive + "c.mbn.defekt"));

    // A damaged file of the same name later finds a free name beside the first.
    WriteBookingFile("b.mbn", {{23, "P1/14", At(8, 0, 0), 0}});
    CutShort("b.mbn", 3);
    Dialogs->Shown.clear();
    EXPECT_FALSE(form.ImportManualBookings());
    EXPECT_TRUE(FileExists(archive + "b.mbn.1.defekt"));
    EXPECT_EQ(Dialogs->MessageTexts().size(), 1u);
    EXPECT_TRUE(Halts.empty());
}

TEST_F(ImportTest, ATerminalFileIsImportedOnlyWhenItReadsWhole)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
        const char* reason;
    };
    const auto findBytes = [](const std::vector<uint8_t>& in, const std::vector<uint8_t>& what) {
        return static_cast<size_t>(std::search(in.begin(), in.end(), what.begin(), what.end()) - in.begin());
    };
    const std::vector<uint8_t> scannerId{0x06, 0x00, 0x00, 0x00, 'm', 'a', 'n', 'u', 'a', 'l'};
    const Case cases[] = {
        // One bit of the second booking's class identifier: the third reads out of step.
        {"flipped.mbn",
         [&](std::vector<uint8_t>& b) {
             const std::vector<uint8_t> id{0x49, 0x1B, 0x7D, 0x25};
             const size_t first = findBytes(b, id);
             const std::vector<uint8_t> rest(b.begin() + static_cast<long>(first) + 4, b.end());
             b[first + 4 + findBytes(rest, id)] ^= 0x01;
         },
         "hinter dem letzten Objekt folgen weitere Daten"},
        // The cost centre's length (empty, just before the scanner id) made negative.
        {"negative.mbn",
         [&](std::vector<uint8_t>& b) {
             const size_t at = findBytes(b, scannerId) - 4;
             std::fill(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4, 0xFF);
         },
         "die Datei enthält ein beschädigtes Objekt"},
        {"trailing.mbn", [](std::vector<uint8_t>& b) { b.push_back(0x00); },
         "hinter dem letzten Objekt folgen weitere Daten"},
        {"MS4.scn", [](std::vector<uint8_t>& b) { b.push_back(0x00); },
         "hinter dem letzten Objekt folgen weitere Daten"},
    };
    const std::vector<BookingRec> three{{17, "P1/14", At(7, 0, 0), At(8, 0, 0)},
                                        {18, "P2/14", At(8, 0, 0), At(9, 0, 0)},
                                        {19, "P3/14", At(9, 0, 0), At(10, 0, 0)}};
    std::vector<std::vector<uint8_t>> damaged;
    for (const Case& c : cases) {
        if (std::string(c.name).find(".scn") != std::string::npos)
            WriteScanFile(c.name, {17, "P1234/13", "", At(8, 0, 0)});
        else
            WriteBookingFile(c.name, three);
        auto bytes = Bytes(Folder + c.name);
        c.spoil(bytes);
        testsupport::WriteFileBytes(Folder + c.name, bytes);
        damaged.push_back(bytes);
    }
    WriteBookingFile("good.mbn", {{40, "P5/14", At(5, 0, 0), At(6, 0, 0)}});
    auto& form = Start();

    testing::internal::CaptureStdout();
    EXPECT_FALSE(form.ImportManualScans());
    EXPECT_TRUE(form.ImportManualBookings());
    testing::internal::GetCapturedStdout();
    // Nothing of a damaged file is taken.
    EXPECT_EQ(BookingLines(), Strings{"40|P5/14|05.03.2026 05:00:00|05.03.2026 06:00:00"});
    EXPECT_EQ(ScanLines(), Strings{});
    Strings expected;
    for (const char* name : {"MS4.scn", "flipped.mbn", "negative.mbn", "trailing.mbn"}) {
        const Case& c = *std::find_if(std::begin(cases), std::end(cases),
                                      [name](const Case& x) { return std::string(x.name) == name; });
        expected.push_back("Die Datei \"" + Folder + c.name + "\" kann nicht eingelesen werden (" + c.reason
                           + ").\r\nSie wurde nach \"" + Folder + "Archiv/" + c.name + ".defekt\" verschoben.");
    }
    EXPECT_EQ(Dialogs->MessageTexts(), expected);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FALSE(InFolder(cases[i].name)) << cases[i].name;
        EXPECT_EQ(Bytes(Folder + "Archiv/" + cases[i].name + ".defekt"), damaged[i]) << cases[i].name;
    }
}

TEST_F(ImportTest, NamesThatLeadOutOfTheProgramFolderAreNotTouched)
{
    // "..\\outside.mbn" in the folder would be read as the parent's outside.mbn.
    const std::string parent = Folder + "../";
    WriteBookingFile("../outside.mbn", {{17, "P1/14", At(7, 0, 0), At(8, 0, 0)}});
    const auto outside = Bytes(parent + "outside.mbn");
    testsupport::WriteFileBytes(Folder + "..\\outside.mbn", outside); // written as named, not resolved
    // Nor does a marker of that kind lead to an old marker outside.
    testsupport::WriteFileText(parent + "lonely.mbn.bsy", "");
    ASSERT_EQ(FileSetDate(parent + "lonely.mbn.bsy", DateTimeToFileDate(Now() - 1.0 / 24)), 0);
    testsupport::WriteFileText(Folder + "..\\lonely.mbn.bsy", "");
    auto& form = Start();

    EXPECT_FALSE(form.ImportManualBookings());
    EXPECT_EQ(BookingLines(), Strings{});
    EXPECT_EQ(Bytes(parent + "outside.mbn"), outside);
    EXPECT_TRUE(std::filesystem::exists(Folder + "..\\outside.mbn"));
    EXPECT_TRUE(std::filesystem::exists(parent + "lonely.mbn.bsy"));
    EXPECT_EQ(Dialogs->MessageTexts(), Strings{});
    std::filesystem::remove(parent + "outside.mbn");
    std::filesystem::remove(parent + "lonely.mbn.bsy");
}

TEST_F(ImportTest, AFileThatCannotBeOpenedNowStaysForTheNextImport)
{
    // A socket can be listed but not opened, even by root.
    const auto socketAt = [](const std::string& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
        return fd;
    };
    const int scanSocket = socketAt(Folder + "MS5.scn");
    const int bookingSocket = socketAt(Folder + kBookingFile);
    auto& form = Start();

    for (int tick = 0; tick < 2; ++tick) {
        EXPECT_FALSE(form.ImportManualScans());
        EXPECT_FALSE(form.ImportManualBookings());
    }
    // The user is told once per file.
    const std::string later = ".\r\nSie bleibt im Programmordner und wird beim nächsten Einlesen wieder versucht.";
    const std::string cause = FileErrorCause(ENXIO);
    EXPECT_EQ(Dialogs->MessageTexts(),
              (Strings{"Die Datei \"" + Folder + "MS5.scn\" kann zurzeit nicht gelesen werden: " + cause + later,
                       "Die Datei \"" + Folder + kBookingFile + "\" kann zurzeit nicht gelesen werden: " + cause + later}));
    EXPECT_EQ(Dialogs->Shown.front().Type, mtWarning);
    Dialogs->Shown.clear();
    EXPECT_TRUE(InFolder("MS5.scn"));
    EXPECT_TRUE(InFolder(kBookingFile));
    EXPECT_FALSE(InArchive("MS5.scn.defekt"));
    EXPECT_FALSE(InArchive(kBookingFile + ".defekt"));
    // The log names each once.
    int logged = 0;
    for (const std::string& line : LogLines())
        logged += line.find("kann zurzeit nicht gelesen werden") != std::string::npos;
    EXPECT_EQ(logged, 2);

    ::close(scanSocket);
    ::close(bookingSocket);
    DeleteFile(Folder + "MS5.scn");
    DeleteFile(Folder + kBookingFile);
    WriteScanFile("MS5.scn", {17, "P1234/13", "", At(8, 0, 0)});
    WriteBookingFile(kBookingFile, {{23, "P1/14", At(7, 0, 0), At(8, 0, 0)}});
    EXPECT_TRUE(form.ImportManualScans());
    EXPECT_TRUE(form.ImportManualBookings());
    EXPECT_EQ(ScanLines().size(), 2u);
    EXPECT_EQ(BookingLines(), Strings{"23|P1/14|05.03.2026 07:00:00|05.03.2026 08:00:00"});
    EXPECT_EQ(Dialogs->MessageTexts(), Strings{});
}

// A terminal that ended between making its marker and deleting it: once
// marker and file have not changed for some minutes, the marker no longer hides
// the file. A whole file is imported, a damaged one moved aside and told, a
// marker without a file removed; a marker of a writer at work is left alone.
TEST_F(ImportTest, AMarkerLeftByATerminalThatEndedNoLongerHidesItsFile)
{
    const auto age = [this](const std::string& name, int minutes) {
        ASSERT_EQ(FileSetDate(Folder + name, DateTimeToFileDate(Now() - minutes / (24.0 * 60))), 0) << name;
    };
    const auto marked = [&](const std::string& name, int markerMinutes, int fileMinutes) {
        testsupport::WriteFileText(Folder + name + ".bsy", "");
        age(name + ".bsy", markerMinutes);
        if (fileMinutes >= 0)
            age(name, fileMinutes);
    };
    WriteBookingFile("whole.mbn", {{17, "P4711/14", At(7, 0, 0), At(9, 0, 0)}});
    marked("whole.mbn", 10, 10);
    WriteBookingFile("cut.mbn", {{23, "P1/14", At(8, 0, 0), 0}});
    CutShort("cut.mbn", 3);
    marked("cut.mbn", 10, 10);
    marked("lonely.mbn", 10, -1);
    // A writer at work: a fresh marker, or an old one beside a file just written.
    WriteBookingFile("fresh.mbn", {{31, "P2/14", At(6, 0, 0), 0}});
    marked("fresh.mbn", 1, 1);
    WriteBookingFile("writing.mbn", {{32, "P3/14", At(6, 0, 0), 0}});
    marked("writing.mbn", 10, 0);
    marked("starting.mbn", 1, -1);
    WriteScanFile("MS1.scn", {17, "P1234/13", "", At(8, 0, 0)});
    marked("MS1.scn", 10, 10);
    marked("MS2.scn", 10, -1);
    WriteScanFile("MS3.scn", {18, "P1234/13", "", At(8, 0, 0)});
    marked("MS3.scn", 2, 2);
    auto& form = Start();

    EXPECT_TRUE(form.ImportManualBookings());
    EXPECT_EQ(BookingLines(), Strings{"17|P4711/14|05.03.2026 07:00:00|05.03.2026 09:00:00"});
    EXPECT_EQ(Dialogs->MessageTexts(),
              Strings{"Die Datei \"" + Folder + "cut.mbn\" kann nicht eingelesen werden (die Datei endet mitten in "
                      "einem Objekt).\r\nSie wurde nach \"" + Folder + "Archiv/cut.mbn.defekt\" verschoben."});
    EXPECT_TRUE(form.ImportManualScans());
    EXPECT_EQ(ScanLines(), (Strings{"manual|Code 128|05.03.2026 08:00:00|M17|",
                                    "manual|Code 128|05.03.2026 08:00:01|P1234/13|"}));

    for (const char* gone : {"whole.mbn.bsy", "cut.mbn.bsy", "lonely.mbn.bsy", "MS1.scn.bsy", "MS2.scn.bsy", "cut.mbn"})
        EXPECT_FALSE(InFolder(gone)) << gone;
    for (const char* kept : {"fresh.mbn", "fresh.mbn.bsy", "writing.mbn", "writing.mbn.bsy", "starting.mbn.bsy",
                             "MS3.scn", "MS3.scn.bsy"})
        EXPECT_TRUE(InFolder(kept)) << kept;
    EXPECT_EQ(form.FImportedTerminalFiles, (Strings{"whole.mbn", "MS1.scn"}));
    int logged = 0;
    for (const std::string& line : LogLines())
        logged += line.find("Verwaiste Sperrdatei") != std::string::npos;
    EXPECT_EQ(logged, 5);
    EXPECT_TRUE(Halts.empty());
}

TEST_F(ImportTest, AScanFileWithoutAManualScanIsMovedAsideAndTheTimerGoesOn)
{
    // A booking file's content under a scan file's name, and a file too short for any object.
    WriteBookingFile("MS1.scn", {{23, "P1/14", At(8, 0, 0), 0}});
    testsupport::WriteFileBytes(Folder + "MS2.scn", testsupport::Hex("01 00"));
    WriteScanFile("MS3.scn", {17, "P1234/13", "", At(8, 0, 0)});
    auto& form = Start();

    form.AutoReadTimerTimer(nullptr);
    EXPECT_TRUE(form.AutoReadTimer.Enabled());
    form.AutoReadTimer.SetEnabled(false);
    EXPECT_EQ(Dialogs->MessageTexts(),
              (Strings{"Die Datei \"" + Folder + "MS1.scn\" kann nicht eingelesen werden (die Datei enthält keinen "
                       "manuellen Scan).\r\nSie wurde nach \"" + Folder + "Archiv/MS1.scn.defekt\" verschoben.",
                       "Die Datei \"" + Folder + "MS2.scn\" kann nicht eingelesen werden (Stream read error).\r\n"
                       "Sie wurde nach \"" + Folder + "Archiv/MS2.scn.defekt\" verschoben."}));
    EXPECT_EQ(ScanLines().size(), 2u);
    EXPECT_FALSE(InFolder("MS1.scn"));
    EXPECT_FALSE(InFolder("MS2.scn"));

    Dialogs->Shown.clear();
    form.AutoReadTimerTimer(nullptr);
    form.AutoReadTimer.SetEnabled(false);
    EXPECT_EQ(Dialogs->MessageTexts(), Strings{});
}

TEST_F(ImportTest, ADamagedFileThatCannotBeMovedIsReportedOnlyOnce)
{
    // A file where the archive folder should be: nothing can be archived or moved there.
    testsupport::WriteFileText(Folder + "Archiv", "");
    testsupport::WriteFileBytes(Folder + "MS2.scn", testsupport::Hex("01 00"));
    WriteBookingFile(kBookingFile, {{23, "P1/14", At(8, 0, 0), 0}});
    auto& form = Start();

    EXPECT_FALSE(form.ImportManualScans());
    EXPECT_EQ(Dialogs->MessageTexts(),
              Strings{"Die Datei \"" + Folder + "MS2.scn\" kann nicht eingelesen werden (Stream read error).\r\n"
                      "Sie bleibt liegen und wird bis zum Programmende nicht mehr eingelesen."});
    EXPECT_TRUE(InFolder("MS2.scn"));
    Dialogs->Shown.clear();
    EXPECT_FALSE(form.ImportManualScans());
    EXPECT_EQ(Dialogs->MessageTexts(), Strings{});

    // A good file is imported, and deleted after the save although its archive copy fails.
    EXPECT_TRUE(form.ImportManualBookings());
    EXPECT_EQ(BookingLines(), Strings{"23|P1/14|05.03.2026 08:00:00|open"});
    ASSERT_TRUE(form.close());
    EXPECT_FALSE(InFolder(kBookingFile));
}

TEST_F(ImportTest, ADamagedScanListFileIsReportedOnEveryReadAndStays)
{
    WriteScanListFile("autoscan1.bin", {{"X1", "M17", At(8, 0, 0)}});
    CutShort("autoscan1.bin", 4);
    WriteScanFile("autoscan2.bin", {17, "P1234/13", "", At(8, 0, 0)});
    auto& form = Start();

    for (int round = 0; round < 2; ++round) {
        Dialogs->Shown.clear();
        EXPECT_TRUE(form.ImportAutoScans());
        EXPECT_EQ(Dialogs->MessageTexts(),
                  (Strings{"Die Datei \"" + Folder + "autoscan1.bin\" kann nicht eingelesen werden (die Datei endet "
                           "mitten in einem Objekt).",
                           "Die Datei \"" + Folder + "autoscan2.bin\" kann nicht eingelesen werden (die Datei "
                           "enthält keine Scanliste)."}));
    }
    EXPECT_TRUE(InFolder("autoscan1.bin"));
    EXPECT_TRUE(InFolder("autoscan2.bin"));
    EXPECT_EQ(ScanLines(), Strings{});
}

} // namespace
