/*
 * Exercises the program's main window through the AppTest fixture. It covers how a start picks its
 * run mode from the first argument and from the read-only attribute and operating-system lock on
 * Scanlist.bin, and how normal, read-only and terminal runs load, lock, save and close. It also
 * covers how failing saves and damaged data files are reported, and how an exception report is
 * logged and halts. Each test prepares a folder, creates the form with CreateMainForm and drives
 * it. It then checks files, log lines and the dialogs that the scripted answerers record. The
 * helpers below supply one sample scan and booking, filter the log, truncate files, and provide
 * answerers that run a step or an event loop before they answer.
 */
#include "tests/app/AppTestSupport.h"

#include "app/InfoU.h"
#include "app/splashu.h"
#include "app/vinfo.h"
#include "core/zetypes.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Streams.h"
#include "platform/gui/Application.h"
#include "platform/gui/Deferred.h"
#include "persistence/qelStreams.h"
#include "tests/common/SaveHook.h"
#include "tests/common/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTabWidget>
#include <QThread>

#include <gtest/gtest.h>

#include <unwind.h>

#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <regex>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using apptest::AppTest;
using Lines = std::vector<std::string>;

namespace {

// The window's lines of a start (the unit's own line comes once per process).
const Lines StartLines = {"TVazerirurezid_Mainform.FormCreate", "config loaded",
                          "Keldodata loaded",  "determined RunMode", "Scanlist loaded",
                          "Personalscannerlist loaded", "Trees initialized",
                          "TVazerirurezid_Mainform.Formcreate done"};

// Builds the one sample scan that most tests write into Scanlist.bin. Its scanner id is the one
// later mapped to Personalnummer 17 in PersScanner.bin.
apptest::ScanSpec OneScanSpec()
{
    apptest::ScanSpec s;
    s.ScannerId = "0000012A0B000000";
    s.Data = "M17";
    s.Time = EncodeDateTime(2014, 11, 20, 9, 20, 45, 0);
    return s;
}

// Builds the sample booking for Personalnummer 17. It starts at 9:21:00, fifteen seconds after the
// sample scan at 9:20:45, and ends at noon the same day.
apptest::BookingSpec OneBookingSpec()
{
    apptest::BookingSpec b;
    b.Personalnummer = 17;
    b.ProjectCode = "P4711/14";
    b.Start = EncodeDateTime(2014, 11, 20, 9, 21, 0, 0);
    b.Ende = EncodeDateTime(2014, 11, 20, 12, 0, 0, 0);
    return b;
}

// Built once at static initialisation, so every test writes and compares exactly the same values.
const apptest::ScanSpec OneScan = OneScanSpec();
const apptest::BookingSpec OneBooking = OneBookingSpec();

// The lines of the log that the start and the close write, in order.
Lines FrameLines(const Lines& all)
{
    // Keeps, in the log's own order, each line equal to one of StartLines and drops every other
    // line. If the log held two starts, each frame line would appear twice and the comparison with
    // StartLines would fail.
    Lines out;
    for (const auto& l : all)
        for (const auto& s : StartLines)
            if (l == s)
                out.push_back(l);
    return out;
}

// Shorthand used to snapshot whole files before a run and compare them afterwards.
std::vector<uint8_t> Bytes(const std::string& path) { return testsupport::ReadFileBytes(path); }

// Cuts a file inside its last entry; returns the bytes left.
std::vector<uint8_t> CutEnd(const std::string& path, size_t count)
{
    // The caller keeps count below the size of the file's last entry, so every earlier entry stays
    // whole. The tests cut 10 bytes from Scanlist.bin and 3 from PersScanner.bin. The returned
    // bytes are what the .defekt copies are compared with.
    auto bytes = Bytes(path);
    bytes.resize(bytes.size() - count);
    testsupport::WriteFileBytes(path, bytes);
    return bytes;
}

// A booking file of the booking terminal with one booking, waiting in folder for the import.
std::string WriteWaitingBookingFile(const std::string& folder)
{
    // The file lies directly in the program folder with the .mbn extension, where the automatic
    // import would pick it up on its next tick.
    const std::string file = folder + "manual__2026_ 3_ 5- 9_ 7_ 2_45_0.mbn";
    TQelWriteReader writer(new TFileStream(file, fmCreate), true);
    // The count of bookings precedes the objects: one booking follows.
    writer.WriteInteger(1);
    // Reuses the sample booking's times for Personalnummer 17. An import would therefore raise
    // BookingList from 0 to 1, which the import tests check does not happen.
    TzeProjektBuchung b(17, "manual", "P4711/14", OneBooking.Start, OneBooking.Start, OneBooking.Ende, "", "");
    writer.WriteObject(&b);
    return file;
}

} // namespace

// Calls DetermineRunMode directly for each combination of argument, file, attribute, holder and
// answer. It checks the mode, the question, the file and the attribute afterwards, and whether the
// form keeps the lock.
TEST_F(AppTest, RunModeFollowsTheFirstArgumentAndTheLockOnScanlistBin)
{
    enum Holder { Nobody, Other };
    // One start situation and its expected outcome. Modes as the table shows them: 1 normal, 2
    // read-only, 3 from /i or -I, 4 from /s or -S.
    struct Case {
        Lines args;
        bool scanlist;
        bool locked;         // the read-only attribute at start
        Holder holder;       // who holds the operating-system lock on the file
        int answer;          // to the question whether to take a stale lock over, mrNone: not asked
        uint8_t mode;
        bool lockedAfter;
    };
    // Traces from the table: attribute set with another holder gives 2 and keeps the attribute. No
    // attribute but a holder also gives 2 and leaves it unset. Attribute set with no holder asks:
    // No gives 2, Yes gives 1. An unknown first argument such as /x falls back to 1 even when /I
    // follows.
    const Case cases[] = {
        {{}, false, false, Nobody, mrNone, 1, true},  // no file: normal, made empty with the lock
        {{}, true, false, Nobody, mrNone, 1, true},   // the lock is taken
        {{}, true, true, Other, mrNone, 2, true},     // another instance runs: read-only
        {{}, true, false, Other, mrNone, 2, false},   // another instance, between its attribute and its lock
        {{}, true, true, Nobody, mrNo, 2, true},      // left from a crash, not taken over
        {{}, true, true, Nobody, mrYes, 1, true},     // left from a crash, taken over
        {{"/i"}, true, false, Nobody, mrNone, 3, false}, // terminals never touch the lock
        {{"-I"}, true, true, Nobody, mrNone, 3, true},
        {{"-s"}, true, false, Nobody, mrNone, 4, false},
        {{"/S", "/d"}, false, false, Nobody, mrNone, 4, false},
        {{"/x", "/I"}, false, false, Nobody, mrNone, 1, true}, // only the first argument counts
        {{"/d", "/s"}, true, false, Nobody, mrNone, 1, true},
    };
    PrepareStandardFolder();
    // The window's own start made the file; each case starts without it.
    CreateMainForm();
    // The fixture's start took the lock; releasing it lets each case see only its own holder.
    Form->FInstanceLock.reset();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // Every case starts without Scanlist.bin and creates an empty one only when the case asks
        // for it.
        DeleteFile(ScanListPath());
        if (c.scanlist) {
            testsupport::WriteFileBytes(ScanListPath(), {});
            FileSetReadOnly(ScanListPath(), c.locked);
        }
        // The program name sits in front as the first element, so the case's arguments follow it
        // as they would on a real command line.
        std::vector<std::string> line{"lumtrek"};
        line.insert(line.end(), c.args.begin(), c.args.end());
        SetCommandLine(line);
        // The same form object is reused: only DetermineRunMode runs again, not a whole start.
        TVazerirurezid_Mainform* form = Form;
        std::unique_ptr<TFileLock> other;
        // The other holder's lock lives until the end of the iteration, so it covers the
        // DetermineRunMode call.
        if (c.holder == Other)
            other = std::make_unique<TFileLock>(ScanListPath());
        Dialogs->Shown.clear();
        // Only the crash cases script an answer, and only they expect the takeover question.
        if (c.answer != mrNone)
            Dialogs->MessageAnswers = {c.answer};
        EXPECT_EQ(form->DetermineRunMode(), c.mode);
        EXPECT_EQ(Dialogs->Shown.size(), c.answer != mrNone ? 1u : 0u);
        // The file exists afterwards when the case made it or normal mode created it. Terminal and
        // read-only runs never create it, as the /S /d case without a file shows.
        EXPECT_EQ(FileExists(ScanListPath()), c.scanlist || c.mode == 1);
        if (FileExists(ScanListPath())) {
            EXPECT_EQ(FileIsReadOnly(ScanListPath()), c.lockedAfter);
        }
        // An instance in normal mode holds the file's lock while it runs.
        EXPECT_EQ(form->FInstanceLock != nullptr, c.mode == 1);
        // A file created by normal mode must load like any other: the core globals are reset so
        // the counts come only from the file.
        if (!c.scanlist && c.mode == 1) {
            // Made with empty lists, which another instance loads as it would any file.
            apptest::ResetCoreGlobals();
            EXPECT_EQ(LoadScanList(ScanListPath()), TLoadStatus::Ok);
            EXPECT_EQ(ScanList->Count() + BookingList->Count(), 0);
            // A fresh lock on the file reports Busy because FInstanceLock still holds it at this
            // point.
            EXPECT_EQ(TFileLock(ScanListPath()).State(), TFileLock::Busy);
        }
        // Releasing the lock and clearing the attribute gives the next case a clean start.
        form->FInstanceLock.reset();
        if (FileExists(ScanListPath()))
            FileSetReadOnly(ScanListPath(), false);
    }
    // A folder of that name is no lock.
    DeleteFile(ScanListPath());
    // A directory at the path of Scanlist.bin still yields normal mode.
    ForceDirectories(ScanListPath());
    SetCommandLine({"lumtrek"});
    EXPECT_EQ(Form->DetermineRunMode(), 1);
    RemoveDir(ScanListPath());
}

// Uses a real second process to hold the lock, then kills it. This reproduces the state a crash
// leaves: the attribute set but no holder.
TEST_F(AppTest, AStartAfterAKilledInstanceOffersToTakeTheDataOver)
{
    PrepareStandardFolder();
    apptest::WriteScanList(ScanListPath(), {OneScan}, {OneBooking});
    FileSetReadOnly(ScanListPath(), true);
    // Another process holds the lock as a running instance does, then is killed.
    int ready[2];
    // The pipe makes the parent wait until the child reports whether it got its lock, so the start
    // cannot run before the lock exists.
    ASSERT_EQ(::pipe(ready), 0);
    const std::string path = ScanListPath();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A byte-range lock over the whole file, as a running instance on
        // another PC holds it through the share.
        const int fd = ::open(path.c_str(), O_RDONLY);
        // A zeroed flock with SEEK_SET has start 0 and length 0, which POSIX reads as the whole
        // file up to its end.
        struct flock fl {};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        // F_SETLK does not wait: a lock that cannot be taken fails at once and the child reports
        // '0'.
        const bool held = fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0;
        const char c = held ? '1' : '0';
        if (::write(ready[1], &c, 1) != 1)
            ::_exit(1);
        // The child never returns into the test runner; it sleeps until the parent's SIGKILL.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    // '1' means the child really holds the byte-range lock, which the rest of the test depends on.
    EXPECT_EQ(held, '1');

    // While it runs: read-only, without a question.
    auto& running = CreateMainForm();
    // Attribute and live holder together mean another instance is running: read-only with the
    // information text and no takeover question.
    EXPECT_EQ(RunMode, 2);
    EXPECT_EQ(Dialogs->MessageTexts(), (Lines{"Das Programm wurde bereits früher an einem anderen PC gestartet!\r\n"
                                               "Sie können daher keine Änderungen durchführen!"}));
    ASSERT_TRUE(WaitForDocuments());
    EXPECT_TRUE(running.close());
    DestroyMainForm();

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The kill frees the operating-system lock but leaves the attribute set, which is the crash
    // state the next start must detect.
    EXPECT_TRUE(FileIsReadOnly(ScanListPath()));

    // Killed: the next start says so and the user takes the data over. Return
    // and Escape only show the data; the splash covers nothing.
    Dialogs->Shown.clear();
    // Answering Yes takes the data over and yields normal mode.
    Dialogs->MessageAnswers = {mrYes};
    auto& form = CreateMainForm();
    EXPECT_EQ(RunMode, 1);
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    const TDialogRecord& question = Dialogs->Shown[0];
    EXPECT_EQ(question.Type, mtWarning);
    EXPECT_EQ(question.Buttons, (TMsgDlgButtons{mbYes, mbNo}));
    EXPECT_EQ((Lines{question.Caption(mbYes), question.Caption(mbNo)}), (Lines{"&Übernehmen", "&Nur anzeigen"}));
    // Both Return and Escape land on "Nur anzeigen", so an unthinking key press never takes the
    // data over.
    EXPECT_EQ(question.DefaultButton, mbNo);
    EXPECT_EQ(question.EscapeButton, mbNo);
    // Uncovered records that the question was not hidden behind the splash screen.
    EXPECT_TRUE(question.Uncovered);
    EXPECT_EQ(question.Text, "Das Programm wurde beim letzten Mal nicht ordnungsgemäß beendet: Die Daten sind noch als "
                             "gesperrt markiert, aber kein laufendes Programm hält sie.\r\n"
                             "Wenn Lumtrek an keinem anderen PC läuft, können Sie die Daten übernehmen und normal "
                             "arbeiten. Sonst werden sie nur angezeigt.\r\n\r\nDaten übernehmen?");
    EXPECT_TRUE(form.BuchTree->isEnabled());
    EXPECT_FALSE(form.BuchTree->ReadOnly());
    // It holds the lock now: a further start runs read-only.
    {
        // The probe is scoped so that it releases its own lock before the form closes.
        TFileLock probe(ScanListPath());
        EXPECT_EQ(probe.State(), TFileLock::Busy);
    }
    ASSERT_TRUE(WaitForDocuments());
    EXPECT_TRUE(form.close());
    // After the close the attribute is cleared and the lock is free: a new lock reports Held
    // instead of Busy.
    EXPECT_FALSE(FileIsReadOnly(ScanListPath()));
    TFileLock after(ScanListPath());
    EXPECT_EQ(after.State(), TFileLock::Held);
}

// A normal start over the standard folder, followed by a close through the exit button.
TEST_F(AppTest, NormalRunLogsItsStartLocksAndSavesEverythingAtClose)
{
    PrepareStandardFolder();
    apptest::WriteScanList(ScanListPath(), {OneScan}, {OneBooking});
    auto& form = CreateMainForm();
    EXPECT_EQ(RunMode, 1);
    // The splash is gone once the start returns.
    EXPECT_EQ(splash, nullptr);
    // While a normal instance runs, the attribute marks the data as taken.
    EXPECT_TRUE(FileIsReadOnly(ScanListPath()));
    EXPECT_EQ(form.windowTitle(), QString("Lumtrek"));
    // A normal start opens on TabSheet3.
    EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheet3);
    // The standard folder's settings leave the automatic import off.
    EXPECT_FALSE(form.AutoReadTimer.Enabled());
    EXPECT_EQ(FrameLines(LogLines()), StartLines);
    EXPECT_EQ(Dialogs->MessageTexts(), Lines{});
    ASSERT_NE(ScanList, nullptr);
    EXPECT_EQ(ScanList->Count(), 1);
    EXPECT_EQ(BookingList->Count(), 1);

    ASSERT_TRUE(WaitForDocuments());
    // The settings file is deleted so that its existence after the close proves the close wrote
    // it.
    DeleteFile(IniPath());
    form.show();
    form.btnExit->Click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(FileIsReadOnly(ScanListPath()));
    EXPECT_TRUE(FileExists(IniPath()));
    EXPECT_TRUE(FileExists(PersScannerPath()));
    // The close releases FDocuments.
    EXPECT_EQ(form.FDocuments, nullptr);
    // The old Scanlist.bin went to the archive before it was replaced.
    const auto archived = FindFiles(Folder + "Archiv/*");
    // Exactly one archive copy results from one save of Scanlist.bin.
    EXPECT_EQ(archived.size(), 1u);
    // Closing writes no log line; the form state is kept beside the program.
    EXPECT_EQ(FrameLines(LogLines()), StartLines);
    EXPECT_TRUE(FileExists(Folder + "lumtrek.xml"));
}

// With no Scanlist.bin, a normal start creates it, sets the attribute and holds the lock. The
// close keeps the file and clears the attribute.
TEST_F(AppTest, NormalRunWithoutScanlistMakesItLockedAndLeavesNoLockAfterClose)
{
    PrepareStandardFolder();
    auto& form = CreateMainForm();
    EXPECT_EQ(RunMode, 1);
    ASSERT_TRUE(FileExists(ScanListPath()));
    EXPECT_TRUE(FileIsReadOnly(ScanListPath()));
    EXPECT_EQ(TFileLock(ScanListPath()).State(), TFileLock::Busy);
    ASSERT_TRUE(WaitForDocuments());
    EXPECT_TRUE(form.close());
    ASSERT_TRUE(FileExists(ScanListPath()));
    EXPECT_FALSE(FileIsReadOnly(ScanListPath()));
}

// Another instance's lock and attribute make this start read-only. Byte snapshots then prove that
// the close writes none of the three files.
TEST_F(AppTest, ReadOnlyRunDisablesChangesAndSavesNothing)
{
    PrepareStandardFolder();
    apptest::WriteScanList(ScanListPath(), {OneScan}, {OneBooking});
    apptest::WritePersonalScanners(PersScannerPath(), {{"0000012A0B000000", 17}});
    FileSetReadOnly(ScanListPath(), true);
    // Held for the whole test, so the start sees a running instance.
    TFileLock otherInstance(ScanListPath());
    const auto scanlist = Bytes(ScanListPath());
    const auto pers = Bytes(PersScannerPath());
    const auto ini = Bytes(IniPath());

    auto& form = CreateMainForm();
    EXPECT_EQ(RunMode, 2);
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    EXPECT_EQ(Dialogs->Shown[0].Text, "Das Programm wurde bereits früher an einem anderen PC gestartet!\r\n"
                                      "Sie können daher keine Änderungen durchführen!");
    EXPECT_EQ(Dialogs->Shown[0].Type, mtInformation);
    EXPECT_EQ(Dialogs->Shown[0].Buttons, (TMsgDlgButtons{mbOK}));
    ASSERT_NE(form.BuchTree, nullptr);
    EXPECT_TRUE(form.BuchTree->ReadOnly());
    EXPECT_FALSE(form.btnReadScanner->isEnabled());
    EXPECT_FALSE(form.btnExport->isEnabled());
    // Pages that change settings are disabled; the two viewing pages below stay enabled.
    for (QWidget* page : {form.TabConfig, form.TabPausen, form.TabKernarbeitszeit, form.TabSheet1})
        EXPECT_FALSE(page->isEnabled()) << page->objectName().toStdString();
    for (QWidget* page : {form.TabSheet3, form.TabSheet4})
        EXPECT_TRUE(page->isEnabled());
    // Buttons that change no data stay usable in read-only mode.
    for (TSpeedButton* b : {form.btnClearScanner, form.SpeedButton1, form.btnReorganize, form.btnInfo, form.btnExit})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    // Some of these menu actions may be absent from the form; only the ones that exist are
    // checked.
    for (QAction* item : {form.KillBuchTreeItems, form.markierteScanslschen1, form.AlteBuchungenlschen3,
                          form.killArchivTreeItems, form.Exportrckgngig1, form.AlteBuchungenlschen1,
                          form.AlteBuchungenlschen2})
        if (item) {
            EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
        }
    if (form.Scanlistneusortieren1) {
        EXPECT_TRUE(form.Scanlistneusortieren1->isEnabled());
    }

    ASSERT_TRUE(WaitForDocuments());
    EXPECT_TRUE(form.close());
    EXPECT_EQ(Bytes(ScanListPath()), scanlist);
    EXPECT_EQ(Bytes(PersScannerPath()), pers);
    EXPECT_EQ(Bytes(IniPath()), ini);
    // The attribute belongs to the other instance, so this run leaves it set.
    EXPECT_TRUE(FileIsReadOnly(ScanListPath()));
    // No save ran, so no archive folder was created.
    EXPECT_FALSE(DirectoryExists(Folder + "Archiv"));
}

// Runs both terminal modes. Each one shows its dialog once and, when cancelled, ends the program
// from inside the start without locking or saving anything.
TEST_F(AppTest, TerminalRunsEndTheProgramWithoutSavingOrLocking)
{
    for (const char* arg : {"/i", "-s"}) {
        // A fresh log and folder per argument keep the log check independent of the previous
        // iteration.
        CreateLogFile();
        PrepareStandardFolder();
        apptest::WriteScanList(ScanListPath(), {}, {});
        const auto ini = Bytes(IniPath());
        ResetApplicationTerminated();
        int shown = 0;
        // The terminal cancelled on its first showing.
        Dialogs->FormAnswers.push_back([&shown](QWidget&) {
            ++shown;
            return static_cast<int>(mrCancel);
        });
        auto& form = CreateMainForm({arg});
        // From the argument's second character: 'i' gives 3 and 's' gives 4.
        EXPECT_EQ(RunMode, arg[1] == 'i' ? 3 : 4);
        EXPECT_EQ(shown, 1);
        EXPECT_TRUE(ApplicationTerminated());
        EXPECT_FALSE(form.isVisible());
        // Nothing is logged after the start's last line, so the terminal ran and ended within the
        // start.
        EXPECT_EQ(LogLines().back(), "TVazerirurezid_Mainform.Formcreate done");
        EXPECT_EQ(FrameLines(LogLines()), StartLines);
        EXPECT_FALSE(FileIsReadOnly(ScanListPath()));
        // Its result is not checked here; the call only lets background loading finish before the
        // form is destroyed.
        WaitForDocuments();
        DestroyMainForm();
        EXPECT_EQ(Bytes(IniPath()), ini);
        // A terminal run writes no PersScanner.bin, unlike a normal close.
        EXPECT_FALSE(FileExists(PersScannerPath()));
        EXPECT_FALSE(FileExists(Folder + "lumtrek.xml")); // never shown, nothing kept
    }
}

// The booking terminal shows again after each Ok and stops at the first Cancel: three answers give
// three showings.
TEST_F(AppTest, BookingTerminalRunsUntilCancelled)
{
    PrepareStandardFolder();
    int shown = 0;
    for (int answer : {static_cast<int>(mrOk), static_cast<int>(mrOk), static_cast<int>(mrCancel)})
        Dialogs->FormAnswers.push_back([&shown, answer](QWidget&) {
            ++shown;
            return answer;
        });
    CreateMainForm({"/I"});
    EXPECT_EQ(shown, 3);
    EXPECT_TRUE(ApplicationTerminated());
}

// Whether the automatic import runs is decided once at start from the settings file.
TEST_F(AppTest, AutomaticImportRunsOnlyWhenCheckedAtStart)
{
    WritePayroll();
    WriteIni(BasicIni({"AutoReadManual=1", "AutoReadInterval=7"}));
    auto& form = CreateMainForm();
    ASSERT_NE(form.cbAutoReadManual, nullptr);
    EXPECT_TRUE(form.cbAutoReadManual->isChecked());
    EXPECT_TRUE(form.AutoReadTimer.Enabled());
    // AutoReadInterval is in seconds and the timer in milliseconds: 7 becomes 7000.
    EXPECT_EQ(form.AutoReadTimer.Interval(), 7000u);
    DestroyMainForm();

    // Unchecked at start: checking it later starts nothing in that run.
    WriteIni(BasicIni({"AutoReadManual=0"}));
    auto& second = CreateMainForm();
    EXPECT_FALSE(second.AutoReadTimer.Enabled());
    // Checking the box after the start leaves the timer off.
    second.cbAutoReadManual->setChecked(true);
    EXPECT_FALSE(second.AutoReadTimer.Enabled());
}

TEST_F(AppTest, FailedSaveAtCloseKeepsTheWindowAndTheData)
{
    PrepareStandardFolder();
    apptest::WriteScanList(ScanListPath(), {OneScan}, {OneBooking});
    // A file where the archive folder must go: the save of Scanlist.bin fails.
    testsupport::WriteFileText(Folder + "Archiv", "");
    auto& form = CreateMainForm();
    ASSERT_TRUE(WaitForDocuments());
    form.show();
    // Cancel in the error box keeps the program open.
    Dialogs->MessageAnswers = {mrCancel};
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    ASSERT_FALSE(Dialogs->Shown.empty());
    EXPECT_EQ(Dialogs->Shown.back().Type, mtError);
    // rfind with position 0 returns 0 only when the text starts with the expected prefix; the rest
    // of the message is not compared.
    EXPECT_EQ(Dialogs->Shown.back().Text.rfind("Die Daten konnten nicht gespeichert werden:\r\nDer Ordner " + Folder +
                                                   "Archiv für die Archivkopie von Scanlist.bin konnte nicht angelegt "
                                                   "werden: Unter diesem Namen besteht bereits eine Datei.\r\n",
                                               0),
              0u)
        << Dialogs->Shown.back().Text;
    // A refused close keeps both the lock and the loaded data.
    EXPECT_TRUE(FileIsReadOnly(ScanListPath()));
    EXPECT_EQ(ScanList->Count(), 1);
    // With the folder freed the next close saves.
    DeleteFile(Folder + "Archiv");
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(FileIsReadOnly(ScanListPath()));
}

namespace {

// Scripted answers with a step of the test's own before each message box.
class TSteppedDialogs : public TScriptedDialogs {
public:
    // Called with each message request before the scripted answer is taken, so a test can change
    // time or save rules between tries.
    std::function<void(const TDialogRecord&)> BeforeAnswer;
    int AnswerMessage(const TDialogRecord& request) override
    {
        if (BeforeAnswer)
            BeforeAnswer(request);
        return TScriptedDialogs::AnswerMessage(request);
    }
};

// Counts every entry in the program folder's archive folder.
size_t ArchiveCopies(const std::string& folder) { return FindFiles(folder + "Archiv/*").size(); }

} // namespace

// Keeps the save of Scanlist.bin failing through two retries and a cancel, then ends without
// saving. It checks the box, which files are rewritten and that only one archive copy appears.
TEST_F(AppTest, ASaveThatKeepsFailingOffersTryingAgainAndEndingWithoutSaving)
{
    PrepareStandardFolder();
    apptest::WriteScanList(ScanListPath(), {OneScan}, {OneBooking});
    const auto old = Bytes(ScanListPath());
    auto& form = CreateMainForm();
    ASSERT_TRUE(WaitForDocuments());
    form.show();
    TDateTime now = EncodeDateTime(2026, 3, 5, 9, 0, 0, 0);
    // The fixed clock controls the timestamp that each save attempt sees.
    SetFixedNow(now);
    // Every save of Scanlist.bin in this scope fails with ENOSPC, whose system text appears in the
    // message.
    testsupport::TSaveHookScope full({{.Path = ScanListPath(), .FailAfter = 0, .ErrorCode = ENOSPC}});
    TSteppedDialogs answers;
    // Every try falls into a second of its own, so each could make an archive folder.
    answers.BeforeAnswer = [&now](const TDialogRecord&) {
        now += OneSecond;
        SetFixedNow(now);
    };
    // Two retries and a cancel give three error boxes and a refused close.
    answers.MessageAnswers = {mrRetry, mrRetry, mrCancel};
    EXPECT_FALSE(form.close());
    ASSERT_EQ(answers.Shown.size(), 3u);
    const TDialogRecord& box = answers.Shown[0];
    EXPECT_EQ(box.Type, mtError);
    EXPECT_EQ(box.Buttons, (TMsgDlgButtons{mbRetry, mbAbort, mbCancel}));
    EXPECT_EQ((Lines{box.Caption(mbRetry), box.Caption(mbAbort), box.Caption(mbCancel)}),
              (Lines{"Wiederholen", "Ohne Speichern beenden", "Abbrechen"}));
    // Return tries again, Escape keeps the program open.
    EXPECT_EQ(box.DefaultButton, mbRetry);
    EXPECT_EQ(box.EscapeButton, mbCancel);
    EXPECT_EQ(box.Text, "Die Daten konnten nicht gespeichert werden:\r\n"
                        "Die Datei " + ScanListPath() + " konnte nicht gespeichert werden: Auf dem Datenträger ist "
                        "nicht genügend Speicherplatz.\r\n\r\n"
                        "Nicht gespeichert sind:\r\n"
                        "- die Scans und Projektbuchungen (Scanlist.bin): was seit dem letzten Speichern eingelesen "
                        "oder geändert wurde; importierte Terminaldateien bleiben im Programmordner und werden beim "
                        "nächsten Start wieder eingelesen\r\n\r\n"
                        "\"Wiederholen\" versucht das Speichern noch einmal. \"Ohne Speichern beenden\" beendet das "
                        "Programm; was nicht gespeichert ist, geht verloren. \"Abbrechen\" lässt das Programm geöffnet.");
    // A try again writes only what failed, and the unchanged file gets one archive copy.
    EXPECT_EQ(full.Saves(ScanListPath()), 3);
    EXPECT_EQ(full.Saves(IniPath()), 1);
    EXPECT_EQ(full.Saves(PersScannerPath()), 1);
    // Even with three tries in three seconds there is a single archive copy.
    EXPECT_EQ(ArchiveCopies(Folder), 1u);
    // Kept open: the lock and the data stay.
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(FileIsReadOnly(ScanListPath()));
    // The failed tries leave the old file's bytes untouched.
    EXPECT_EQ(Bytes(ScanListPath()), old);
    EXPECT_EQ(ScanList->Count(), 1);
    EXPECT_NE(form.FDocuments, nullptr);

    // Ending without saving ends the program and clears the lock.
    answers.MessageAnswers = {mrAbort};
    EXPECT_TRUE(form.close());
    EXPECT_EQ(answers.Shown.size(), 4u);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(FileIsReadOnly(ScanListPath()));
    EXPECT_EQ(Bytes(ScanListPath()), old);
    EXPECT_EQ(ArchiveCopies(Folder), 1u);
}

// The save of PersScanner.bin fails once. The retry succeeds after its cause is removed, and the
// close ends normally.
TEST_F(AppTest, ASaveTriedAgainAfterTheCauseIsGoneEndsTheProgramNormally)
{
    PrepareStandardFolder();
    apptest::WriteScanList(ScanListPath(), {OneScan}, {});
    auto& form = CreateMainForm();
    ASSERT_TRUE(WaitForDocuments());
    form.show();
    // A booking added after the load gives Scanlist.bin an unsaved change that must reach the
    // file.
    apptest::BookingSpec b = OneBooking;
    AddBooking(BookingList, b.Personalnummer, b.ScannerId, b.ProjectCode, b.Start, b.Start, b.Ende, b.Text,
               b.Kostenstelle);
    testsupport::TSaveHookScope full({{.Path = PersScannerPath(), .FailAfter = 0, .ErrorCode = EIO}});
    TSteppedDialogs answers;
    // The failure rule is dropped just before the box is answered, so the retry finds nothing
    // failing.
    answers.BeforeAnswer = [&full](const TDialogRecord&) { full.Rules.clear(); };
    answers.MessageAnswers = {mrRetry};
    EXPECT_TRUE(form.close());
    ASSERT_EQ(answers.Shown.size(), 1u);
    EXPECT_NE(answers.Shown[0].Text.find("Nicht gespeichert sind:\r\n- die personalisierten Scanner (PersScanner.bin)\r\n"),
              std::string::npos)
        << answers.Shown[0].Text;
    // Scanlist.bin saved once and PersScanner.bin twice: the retry rewrites only the file that
    // failed.
    EXPECT_EQ(full.Saves(ScanListPath()), 1);
    EXPECT_EQ(full.Saves(PersScannerPath()), 2);
    EXPECT_FALSE(FileIsReadOnly(ScanListPath()));
    EXPECT_TRUE(FileExists(PersScannerPath()));
    EXPECT_EQ(form.FDocuments, nullptr);
    // Reloading shows that the added booking reached the file.
    LoadScanList(ScanListPath());
    EXPECT_EQ(BookingList->Count(), 1);
}

// The import timer stops when a close that succeeds begins, so a tick during a slow save imports
// nothing the save would miss.
TEST_F(AppTest, NoTerminalFileIsImportedOnceTheCloseHasBegun)
{
    WritePayroll();
    // A one-second interval, so a tick falls due well within the 1500 ms save delay.
    WriteIni(BasicIni({"AutoReadManual=1", "AutoReadInterval=1"}));
    apptest::WriteScanList(ScanListPath(), {}, {});
    auto& form = CreateMainForm();
    ASSERT_TRUE(WaitForDocuments());
    ASSERT_TRUE(form.AutoReadTimer.Enabled());
    form.show();
    // A close refused by a failing save: the import goes on.
    {
        // Scoped so that the failing rule is gone before the next close.
        testsupport::TSaveHookScope full({{.Path = ScanListPath(), .FailAfter = 0}});
        Dialogs->MessageAnswers = {mrCancel};
        EXPECT_FALSE(form.close());
    }
    // A refused close leaves the import running.
    EXPECT_TRUE(form.AutoReadTimer.Enabled());

    // A booking file from a terminal waits; the save takes longer than the
    // timer's interval, so a tick falls due while it runs.
    const std::string file = WriteWaitingBookingFile(Folder);
    // Each save of Scanlist.bin is delayed by 1500 ms but succeeds.
    testsupport::TSaveHookScope slow({{.Path = ScanListPath(), .DelayMs = 1500}});
    EXPECT_TRUE(form.close());
    // A close that succeeds has switched the timer off.
    EXPECT_FALSE(form.AutoReadTimer.Enabled());
    QElapsedTimer after;
    after.start();
    // Pumps events for 1.5 s so that any tick still pending would get the chance to run.
    while (after.elapsed() < 1500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    // The file waits for the next run, and the lists hold what was saved.
    EXPECT_TRUE(FileExists(file));
    EXPECT_EQ(BookingList->Count(), 0);
}

// In read-only mode an invalid break or core time on its page must not block leaving the page or
// closing.
TEST_F(AppTest, ReadOnlyRunValidatesNoPageWhenLeavingOrClosing)
{
    struct Case {
        const char* what;
        std::string section;
        // Pointer to the form's page member, so each case names its page without holding a form
        // that does not exist yet.
        QWidget* TVazerirurezid_Mainform::*page;
    };
    const Case cases[] = {
        {"a break that ends before it starts",
         "[Pausen]\r\nP11enable=1\r\nP11S_Time=30.12.1899 10:00:00\r\nP11E_Time=30.12.1899 09:00:00\r\n",
         &TVazerirurezid_Mainform::TabPausen},
        {"a core time that ends before it starts",
         "[Kernarbeitszeit]\r\nEnabled=1\r\nBeginn1=08:00:00\r\nEnde1=07:00:00\r\n",
         &TVazerirurezid_Mainform::TabKernarbeitszeit},
    };
    WritePayroll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteIni(BasicIni() + c.section);
        apptest::WriteScanList(ScanListPath(), {}, {});
        FileSetReadOnly(ScanListPath(), true);
        // Another instance's lock makes each start read-only.
        TFileLock otherInstance(ScanListPath());
        auto& form = CreateMainForm();
        ASSERT_EQ(RunMode, 2);
        ASSERT_TRUE(WaitForDocuments());
        form.show();
        Dialogs->Shown.clear();
        QWidget* page = form.*c.page;
        form.PageControl1->setCurrentWidget(page);
        // The switch away must take effect: the current page ends up as TabSheet4.
        form.PageControl1->setCurrentWidget(form.TabSheet4);
        EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheet4);
        form.PageControl1->setCurrentWidget(page);
        EXPECT_TRUE(form.close());
        // Neither leaving the page nor closing showed any message.
        EXPECT_EQ(Dialogs->MessageTexts(), Lines{});
        DestroyMainForm();
        // The next case starts with the attribute cleared.
        FileSetReadOnly(ScanListPath(), false);
    }
}

// A start whose program folder cannot take files fails in InitProgramUnits. It shows an error box
// and writes the same text to standard error.
TEST_F(AppTest, AProgramFolderThatTakesNoFileEndsTheStartWithAMessage)
{
    // A path through a file stands for a folder that takes no file (tests run as root).
    const std::string blocked = Folder + "Programm";
    // The regular file makes any path below it unusable as a folder, so creating files there fails
    // even with root rights.
    testsupport::WriteFileText(blocked, "");
    // The real folder and executable path are kept and restored after the call, before any check
    // can stop the test.
    const std::string folder = ProgramFolder();
    const std::string exe = ExecutablePath();
    SetProgramFolder(blocked + "/");
    SetExecutablePath(blocked + "/lumtrek");
    char arg0[] = "lumtrek";
    char* argv[] = {arg0, nullptr};
    testing::internal::CaptureStderr();
    const bool started = InitProgramUnits(1, argv);
    const std::string err = testing::internal::GetCapturedStderr();
    SetProgramFolder(folder);
    SetExecutablePath(exe);
    EXPECT_FALSE(started);
    const std::string text = "Im Programmordner " + blocked +
        "/ kann Lumtrek nicht schreiben: Ein Teil des Pfades ist kein Ordner.\r\nDas Programm braucht diesen Ordner "
        "für sein Protokoll, seine Einstellungen und seine Daten und wird beendet.";
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    EXPECT_EQ(Dialogs->Shown[0].Text, text);
    EXPECT_EQ(Dialogs->Shown[0].Type, mtError);
    EXPECT_EQ(Dialogs->Shown[0].Buttons, (TMsgDlgButtons{mbOK}));
    // Standard error gets the box's text followed by a newline.
    EXPECT_EQ(err, text + "\n");
}

// Both data files are cut inside their last entry. The start warns about each, keeps a
// byte-identical .defekt copy in the archive, loads what it could read, and the close writes back
// only that.
TEST_F(AppTest, DamagedDataFilesAreReportedKeptAndWhatWasReadIsLoaded)
{
    PrepareStandardFolder();
    // A second booking and scanner for Personalnummer 18 sit last, so the cut damages them and
    // leaves the entries for 17 whole.
    apptest::BookingSpec second = OneBooking;
    second.Personalnummer = 18;
    apptest::WriteScanList(ScanListPath(), {OneScan}, {OneBooking, second});
    apptest::WritePersonalScanners(PersScannerPath(), {{"0000012A0B000000", 17}, {"0000012A0B000001", 18}});
    // Both cut inside their last entry.
    const auto scanlist = CutEnd(ScanListPath(), 10);
    const auto pers = CutEnd(PersScannerPath(), 3);

    // Output written while the damaged files load is captured and discarded.
    testing::internal::CaptureStdout();
    auto& form = CreateMainForm();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(FrameLines(LogLines()), StartLines);
    EXPECT_EQ(RunMode, 1);
    ASSERT_EQ(Dialogs->Shown.size(), 2u);
    for (const auto& shown : Dialogs->Shown)
        EXPECT_EQ(shown.Type, mtWarning);
    const auto text = [this](const std::string& name) {
        return "Die Datei " + Folder + name + " ist beschädigt. Es wurde geladen, was lesbar war. Die beschädigte "
               "Datei wurde unverändert nach \"" + Folder + "Archiv/" + name + ".defekt\" kopiert.";
    };
    EXPECT_EQ(Dialogs->MessageTexts(), (Lines{text("Scanlist.bin"), text("PersScanner.bin")}));
    // The .defekt copies match the truncated files byte for byte.
    EXPECT_EQ(Bytes(Folder + "Archiv/Scanlist.bin.defekt"), scanlist);
    EXPECT_EQ(Bytes(Folder + "Archiv/PersScanner.bin.defekt"), pers);
    // Every entry before the cut is loaded.
    EXPECT_EQ(ScanList->Count(), 1);
    // At least the whole entry for 17 must be loaded.
    ASSERT_GE(BookingList->Count(), 1);
    EXPECT_EQ(BookingList->Booking(0)->Personalnummer, 17);
    ASSERT_GE(PersonalScannerList->Count(), 1);
    EXPECT_EQ(PersonalScannerList->Scanner(0)->Personalnummer, 17);

    // The close writes what was read; the damaged files stay where they were kept.
    ASSERT_TRUE(WaitForDocuments());
    EXPECT_TRUE(form.close());
    EXPECT_EQ(Bytes(Folder + "Archiv/Scanlist.bin.defekt"), scanlist);
    EXPECT_EQ(Bytes(Folder + "Archiv/PersScanner.bin.defekt"), pers);
    // After the close both files load without complaint and hold exactly one entry each.
    EXPECT_EQ(LoadScanList(ScanListPath()), TLoadStatus::Ok);
    EXPECT_EQ(ScanList->Count(), 1);
    EXPECT_EQ(BookingList->Count(), 1);
    EXPECT_EQ(LoadPersonalScanners(PersScannerPath()), TLoadStatus::Ok);
    EXPECT_EQ(PersonalScannerList->Count(), 1);
}

// Terminal and read-only starts load the readable part of damaged files silently. They keep no
// .defekt copy and leave both files unchanged.
TEST_F(AppTest, OnlyTheFullInstanceInNormalModeReportsDamagedDataFiles)
{
    PrepareStandardFolder();
    apptest::WriteScanList(ScanListPath(), {OneScan}, {OneBooking});
    apptest::WritePersonalScanners(PersScannerPath(), {{"0000012A0B000000", 17}});
    const auto scanlist = CutEnd(ScanListPath(), 10);
    const auto pers = CutEnd(PersScannerPath(), 3);
    const Lines readOnly{"Das Programm wurde bereits früher an einem anderen PC gestartet!\r\n"
                         "Sie können daher keine Änderungen durchführen!"};
    struct Case {
        Lines args;
        bool locked;
        Lines texts;
    };
    // The terminals never save and a read-only instance never replaces the
    // files: they load what is readable and say nothing about it.
    for (const Case& c : {Case{{"/I"}, false, {}}, Case{{"/S"}, false, {}}, Case{{}, true, readOnly}}) {
        SCOPED_TRACE(c.args.empty() ? "read-only" : c.args[0]);
        // Only the read-only case sets the attribute and the other lock.
        FileSetReadOnly(ScanListPath(), c.locked);
        // Read-only: another instance runs and holds the lock.
        std::unique_ptr<TFileLock> other;
        if (c.locked)
            other = std::make_unique<TFileLock>(ScanListPath());
        ResetApplicationTerminated();
        Dialogs->Shown.clear();
        testing::internal::CaptureStdout();
        CreateMainForm(c.args);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(Dialogs->MessageTexts(), c.texts);
        EXPECT_EQ(ScanList->Count(), 1);
        EXPECT_FALSE(FileExists(Folder + "Archiv/Scanlist.bin.defekt"));
        EXPECT_FALSE(FileExists(Folder + "Archiv/PersScanner.bin.defekt"));
        ASSERT_TRUE(WaitForDocuments());
        DestroyMainForm();
    }
    FileSetReadOnly(ScanListPath(), false);
    // No run rewrote the damaged files.
    EXPECT_EQ(Bytes(ScanListPath()), scanlist);
    EXPECT_EQ(Bytes(PersScannerPath()), pers);
}

namespace {

// Kept out of line so the raise has its own frame; the report's first address must fall inside
// this function.
[[gnu::noinline]] void RaiseCreateError()
{
    throw EFCreateError("Cannot create file \"x.csv\"");
}

} // namespace

// An exception in a guarded handler yields one plain message with class, text and stack addresses.
// The same report is written to the log, and the program halts with exit code 0 while the lock
// stays.
TEST_F(AppTest, ExceptionInAHandlerIsReportedLoggedAndHalts)
{
    PrepareStandardFolder();
    apptest::WriteScanList(ScanListPath(), {}, {});
    CreateMainForm();
    ASSERT_TRUE(WaitForDocuments());
    // With ExpectHalt set, the fixture records halts in Halts.
    ExpectHalt = true;
    GuardedCall([]() { RaiseCreateError(); });
    ASSERT_EQ(Halts.size(), 1u);
    EXPECT_EQ(Halts[0].ExitCode, 0);
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    EXPECT_EQ(Dialogs->Shown[0].kind, TDialogRecord::PlainMessage);
    const std::string report = Dialogs->Shown[0].Text;
    // After the class and message lines come one or more addresses, each as CR LF, two spaces, '$'
    // and 16 upper-case hex digits.
    const std::regex layout("Program exception! \r\nStacktrace:\r\n\r\nException class: EFCreateError\r\n"
                            "Message: Cannot create file \"x.csv\"\r\n  \\$[0-9A-F]{16}(\r\n  \\$[0-9A-F]{16})*");
    EXPECT_TRUE(std::regex_match(report, layout)) << report;
    // The first address is the raise site, not the reporter.
    const size_t first = report.find("\r\n  $");
    ASSERT_NE(first, std::string::npos);
    // Skipping the five characters CR, LF, two spaces and '$' leaves the first address's 16 hex
    // digits.
    const auto raisedAt = reinterpret_cast<void*>(std::stoull(report.substr(first + 5, 16), nullptr, 16));
    // _Unwind_FindEnclosingFunction maps the address to the start of its function, which must be
    // RaiseCreateError.
    EXPECT_EQ(_Unwind_FindEnclosingFunction(raisedAt), reinterpret_cast<void*>(&RaiseCreateError)) << report;
    // One log entry holding the whole report; the lock stays.
    const std::string log = testsupport::ReadFileText(LogPath());
    // The whole report, with its line breaks, is one log entry after " - ".
    EXPECT_NE(log.find(" - " + report + "\r\n"), std::string::npos);
    // The halt skips the close, so the attribute stays set.
    EXPECT_TRUE(FileIsReadOnly(ScanListPath()));
}

namespace {

// Answers the report as a real message box does: events keep running while it is open.
class TModalLoopAnswerer : public TDialogAnswerer {
public:
    // Installs itself as the dialog answerer on construction and restores the previous answerer on
    // destruction, so it applies only within its scope.
    explicit TModalLoopAnswerer(int openMs) : FOpenMs(openMs), FPrevious(SetDialogAnswerer(this)) {}
    ~TModalLoopAnswerer() override { SetDialogAnswerer(FPrevious); }
    int AnswerMessage(const TDialogRecord& request) override
    {
        // Only plain messages, as the exception report is, keep events flowing for FOpenMs; every
        // other request goes to the previous answerer.
        if (request.kind == TDialogRecord::PlainMessage) {
            QElapsedTimer open;
            open.start();
            while (open.elapsed() < FOpenMs) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                QThread::msleep(5);
            }
            return mrOk;
        }
        return FPrevious->AnswerMessage(request);
    }
    std::optional<std::string> AnswerPath(const TDialogRecord& request) override
    {
        return FPrevious->AnswerPath(request);
    }
    int AnswerForm(const TDialogRecord& request, QWidget& form) override
    {
        return FPrevious->AnswerForm(request, form);
    }

private:
    int FOpenMs;
    TDialogAnswerer* FPrevious;
};

} // namespace

// While the exception report is open, events keep running, yet the import timer must take no
// waiting terminal file.
TEST_F(AppTest, NoTerminalFileIsImportedWhileTheReportIsOpen)
{
    WritePayroll();
    WriteIni(BasicIni({"AutoReadManual=1", "AutoReadInterval=1"}));
    apptest::WriteScanList(ScanListPath(), {}, {});
    auto& form = CreateMainForm();
    ASSERT_TRUE(WaitForDocuments());
    ASSERT_TRUE(form.AutoReadTimer.Enabled());
    // A booking file from a terminal, waiting for the next tick.
    const std::string file = WriteWaitingBookingFile(Folder);
    ExpectHalt = true;
    {
        // 1600 ms with a one-second interval lets at least one tick fall due while the report is
        // open.
        TModalLoopAnswerer answerer(1600);
        GuardedCall([]() { throw EFCreateError("Cannot create file \"x.csv\""); });
    }
    ASSERT_EQ(Halts.size(), 1u);
    // The program ends without saving: a file taken in meanwhile would be lost.
    EXPECT_TRUE(FileExists(file));
    EXPECT_EQ(BookingList->Count(), 0);
}

// Without an exception object, the report has no class or message lines and one zero address.
TEST_F(AppTest, ReportWithoutAnExceptionNamesAddressZero)
{
    ExpectHalt = true;
    // The halt in tests throws instead of returning, so the call ends in an exception.
    EXPECT_ANY_THROW(ShowExceptionAndHalt(nullptr)); // the test's halt does not come back
    ASSERT_EQ(Halts.size(), 1u);
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    EXPECT_EQ(Dialogs->Shown[0].Text, "Program exception! \r\nStacktrace:\r\n\r\n  $0000000000000000");
}

// Redirects descriptor 1 to a file and dumps two exceptions. It checks the exact text, with the
// fault address first and each frame after it.
TEST(UnhandledException, DumpWritesTheLinesToStandardOutput)
{
    const std::string file = testsupport::NewTempDir() + "stdout.txt";
    // Flushing first keeps earlier buffered output out of the file.
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::close(fd);
    void* frames[] = {reinterpret_cast<void*>(0x401000), reinterpret_cast<void*>(0xABCDEF)};
    // The fault address is printed in the header and again as the first line, then the two frames,
    // each padded to 16 upper-case hex digits.
    DumpUnhandledException(std::make_exception_ptr(EInOutError("Disk full", 112)),
                           reinterpret_cast<void*>(0x7F00DEADBEEF), 2, frames);
    // An object not derived from Exception gives its own text line. A null address with no frames
    // prints only the zero address, and each dump ends with a blank line.
    DumpUnhandledException(std::make_exception_ptr(42), nullptr, 0, nullptr);
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    EXPECT_EQ(testsupport::ReadFileText(file),
              "An unhandled exception occurred at $00007F00DEADBEEF :\r\n"
              "EInOutError : Disk full\r\n"
              "  $00007F00DEADBEEF\r\n"
              "  $0000000000401000\r\n"
              "  $0000000000ABCDEF\r\n"
              "\r\n"
              "An unhandled exception occurred at $0000000000000000 :\r\n"
              "Exception object int is not of class Exception.\r\n"
              "  $0000000000000000\r\n"
              "\r\n");
}

// The info button keeps its right edge 5 pixels inside Panel1 at three widths, while the other
// buttons keep fixed places.
TEST_F(AppTest, InfoButtonStaysFivePixelsFromTheToolBarsEnd)
{
    PrepareStandardFolder();
    auto& form = CreateMainForm();
    form.show();
    for (int width : {1109, 800, 1400}) {
        form.resize(width, 480);
        ProcessMessages();
        EXPECT_EQ(form.btnInfo->x() + form.btnInfo->width(), form.Panel1->width() - 5) << width;
    }
    EXPECT_EQ(form.btnExit->geometry(), QRect(3, 3, 25, 25));
    EXPECT_EQ(form.btnReorganize->geometry(), QRect(128, 3, 25, 25));
    EXPECT_EQ(form.Panel1->height(), 35);
    EXPECT_EQ(form.btnExport->toolTip().toStdString(),
              "fehlerfreie, noch nicht exportierte Projektbuchungen zu Keldo ausgeben...");
}

// The about box is created for each click and freed afterwards: AboutBox is the box while shown
// and null after it closes.
TEST_F(AppTest, AboutBoxShowsVersionAndBuildDateAndIsBuiltAfresh)
{
    PrepareStandardFolder();
    auto& form = CreateMainForm();
    EXPECT_EQ(BuildDateText, "12.12.2014");
    std::vector<std::string> seen;
    // One scripted answer per click; each records the version and date labels.
    for (int i = 0; i < 2; ++i)
        Dialogs->FormAnswers.push_back([&seen](QWidget& box) {
            EXPECT_EQ(&box, AboutBox);
            auto* about = dynamic_cast<TAboutBox*>(&box);
            EXPECT_NE(about, nullptr);
            if (about) {
                seen.push_back(about->lbVersion->text().toStdString() + " " + about->lbDate->text().toStdString());
                EXPECT_EQ(about->windowTitle(), QString("Info"));
                EXPECT_EQ(about->ProductName->text(), QString::fromUtf8("Vazerirurezid für Keldo"));
            }
            return static_cast<int>(mrOk);
        });
    form.btnInfo->Click();
    EXPECT_EQ(AboutBox, nullptr);
    form.btnInfo->Click();
    EXPECT_EQ(seen, (Lines{"3.1.0.4 12.12.2014", "3.1.0.4 12.12.2014"}));
}

// The version numbers come from the module's fixed version info, each split into its high and low
// 16 bits.
TEST(VersionInfo, ReadsTheFileVersionAndRefusesAModuleWithoutOne)
{
    std::string major, minor, release, build;
    GetFileVersionNumbers(HInstance(), major, minor, release, build);
    EXPECT_EQ((Lines{major, minor, release, build}), (Lines{"3", "1", "0", "4"}));
    TVersionInfo info;
    info.Load(HInstance());
    // 0x00030001 gives "3" and "1", and 0x00000004 gives "0" and "4", matching the strings above.
    EXPECT_EQ(info.FixedInfo().FileVersionMS, 0x00030001u);
    EXPECT_EQ(info.FixedInfo().FileVersionLS, 0x00000004u);
    EXPECT_EQ(info.FixedInfo().ProductVersionMS, 0x00030000u);
    EXPECT_EQ(info.FixedInfo().ProductVersionLS, 0x0001001Au);
    TVersionInfo none;
    // A path with no version info fails with EResNotFound.
    EXPECT_THROW(none.Load(":/nowhere"), EResNotFound);
}

TEST(UnhandledException, EndsTheProcessWithExitCode217AfterTheLines)
{
    // The threadsafe style runs the death test in a fresh run of this binary, which is why the
    // file name travels through the environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child (a new run of this binary) writes standard output into the
    // file the parent names through the environment, and the parent reads it.
    const std::string file = testsupport::NewTempDir() + "stdout.txt";
    ::setenv("LUMTREK_TEST_DUMP_FILE", file.c_str(), 0); // the child keeps the parent's
    // Nothing may catch the exception on its way, gtest's runner neither.
    const auto thrower = []() { throw EInOutError("Disk full", 112); };
    // The exception leaves a noexcept lambda, so std::terminate runs. The installed writer must
    // print the lines and end the process with exit code 217; the empty pattern accepts any
    // standard error.
    EXPECT_EXIT(
        {
            const int fd = ::open(std::getenv("LUMTREK_TEST_DUMP_FILE"), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            InstallUnhandledExceptionWriter();
            [&thrower]() noexcept { thrower(); }();
        },
        ::testing::ExitedWithCode(217), "");
    ::unsetenv("LUMTREK_TEST_DUMP_FILE");
    const std::string text = testsupport::ReadFileText(file);
    // At least one address line follows the class line, and a blank line ends the output.
    const std::regex layout("An unhandled exception occurred at \\$[0-9A-F]{16} :\r\n"
                            "EInOutError : Disk full\r\n"
                            "(  \\$[0-9A-F]{16}\r\n)+\r\n");
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
}
