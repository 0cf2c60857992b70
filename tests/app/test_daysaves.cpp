// The lists are saved when a command changes them: a process killed right
// after the command finds the change in place when it starts again; a save
// that fails is reported once per kind and the program carries on.

#include "tests/app/ScannerTestSupport.h"

#include "tests/app/ChildRun.h"

#include "app/ListSaver.h"
#include "core/zetypes.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/gui/VirtualTrees.h"
#include "tests/common/SaveHook.h"
#include "tests/common/TestSupport.h"
#include "tests/gui/GuiTestSupport.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// The booking file that the timer kill case and the archive tests drop into the folder; the checks
// look for this exact name in the folder and in Archiv.
const std::string kBookingFile = "manual__2026_ 3_ 5- 9_ 7_ 2_45_0.mbn";
// Scanner 7's text: a device line and three barcodes. The read case expects three scan lines from
// it and one booking for 17 and P4711/14, from the second barcode's time to the third's.
const std::string kScanner7 = "DeviceId = 01\nBarcode = 6 2026-03-05 07:00:00 M17\n"
                              "Barcode = 6 2026-03-05 07:00:01 P4711/14\nBarcode = 6 2026-03-05 09:00:00 E\n";

// Declared ahead because KillCase's function members take a DaySaves& before the class is defined.
class DaySaves;

// Answers as TScriptedDialogs does; the first message box whose text holds
// Marker runs While before it is answered, as the event loop runs while a
// real box is open.
class TBoxWithEventLoop : public TScriptedDialogs {
public:
    // Substring looked for in each message box's text; only a box holding it triggers While.
    std::string Marker;
    // Runs at most once: AnswerMessage empties it with std::exchange before calling it, so a box
    // opened from inside While does not start it again.
    std::function<void()> While;

    // After While returns, the box is still answered by the base class, so the scripted answer
    // list is used as usual.
    int AnswerMessage(const TDialogRecord& request) override
    {
        if (While && request.Text.find(Marker) != std::string::npos)
            std::exchange(While, {})();
        return TScriptedDialogs::AnswerMessage(request);
    }
};

// The cause text the tests expect when a save hook fails a write with ENOSPC.
const std::string kDiskFull = "Auf dem Datenträger ist nicht genügend Speicherplatz";

// The closing paragraph shared by the export box and the command box. It tells the user that the
// program goes on and that later saves try again.
const char* const kRetryAdvice =
    "Das Programm arbeitet weiter; die Daten bleiben im Speicher. Beheben Sie die Ursache (zum Beispiel "
    "Speicherplatz freigeben); danach speichert jeder Befehl, der die Listen ändert, und das Beenden des "
    "Programms sie erneut.";

// Builds the one-sentence cause for a file. For example, SaveFailureCause("S") gives "Die Datei S
// konnte nicht gespeichert werden: " followed by the disk-full text and a full stop.
std::string SaveFailureCause(const std::string& file, const std::string& cause = kDiskFull)
{
    return "Die Datei " + file + " konnte nicht gespeichert werden: " + cause + ".";
}

// The box of an export whose stamps could not be saved.
std::string ExportNotMarkedText(const std::string& scanList, const std::string& exportFile)
{
    // The export file name is quoted, then the scan list's cause follows, then the warning about a
    // second export and the retry advice, joined with CRLF pairs exactly as the program must show
    // them.
    return "Die Exportdatei \"" + exportFile +
           "\" wurde geschrieben, aber ihre Buchungen sind auf der Festplatte noch nicht als exportiert markiert:\r\n" +
           SaveFailureCause(scanList) +
           "\r\n\r\nEndet das Programm, bevor das Speichern gelingt (Absturz, Stromausfall), gelten diese Buchungen "
           "wieder als nicht exportiert und würden beim nächsten Export ein zweites Mal übergeben.\r\n\r\n" +
           kRetryAdvice;
}

// The box of a command whose save failed.
std::string CommandNotSavedText(const std::string& file, const std::string& unsaved)
{
    // `unsaved` names what the command left unsaved; it is placed after "Noch nicht gespeichert:"
    // and ends with a full stop.
    return "Die Daten konnten nicht gespeichert werden:\r\n" + SaveFailureCause(file) +
           "\r\n\r\nNoch nicht gespeichert: " + unsaved + ".\r\n\r\n" + kRetryAdvice;
}

// One kill test. Step is sent to the child and is also the test's name suffix. Prepare writes the
// folder before the child starts. Check inspects the form started after the kill.
struct KillCase {
    const char* Step;
    std::function<void(DaySaves&)> Prepare;
    std::function<void(DaySaves&, TVazerirurezid_Mainform&)> Check;
};

// A finished booking of person 17 on project P4711/14, from 8:00 to 12:00 on 4 March 2026.
// Exported() adds an export stamp to a copy of it.
apptest::BookingSpec DoneBooking()
{
    apptest::BookingSpec b;
    b.Personalnummer = 17;
    b.ProjectCode = "P4711/14";
    b.Start = EncodeDateTime(2026, 3, 4, 8, 0, 0, 0);
    b.Ende = EncodeDateTime(2026, 3, 4, 12, 0, 0, 0);
    return b;
}

// Built once; tests copy it and change the copies, so it never changes itself.
const apptest::BookingSpec kDone = DoneBooking();

// Takes the booking by value, so that kDone keeps no stamp.
apptest::BookingSpec Exported(apptest::BookingSpec b)
{
    b.ExportedAt = EncodeDateTime(2026, 3, 4, 18, 0, 0, 0);
    return b;
}

class DaySaves : public apptest::ScannerCommandTest {
public:
    // The steps of the kill tests: what the folder holds, what the next start finds.
    static std::vector<KillCase> KillCases();

protected:
    // Folder ends with a separator, so the name is appended directly.
    bool InFolder(const std::string& name) const { return FileExists(Folder + name); }
    bool InArchive(const std::string& name) const { return FileExists(Folder + "Archiv/" + name); }

    // The dated folders of the archive.
    Strings ArchiveFolders() const
    {
        // Keeps only the directory entries under Archiv and skips "." and "..". Plain files such
        // as archived booking files are not listed.
        Strings names;
        for (const TSearchEntry& entry : FindFiles(Folder + "Archiv/*"))
            if ((entry.Attr & faDirectory) && entry.Name != "." && entry.Name != "..")
                names.push_back(entry.Name);
        // Sorted so that tests can compare with a fixed list. Names of the form
        // 2026-03-05_09-00-00 then come in time order.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Handles events until the saver has written everything and its outcomes are handled.
    static bool WaitForSaves(TVazerirurezid_Mainform& form, int timeoutMs = 20000)
    {
        // Busy-polls the event loop with no sleep for up to timeoutMs (20 s by default). It
        // returns false on timeout and leaves the pending state as it is.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            ProcessMessages();
            // Done only when no deferred save is armed, since an armed timer would start another
            // save, and when the saver is absent (a read-only instance) or idle. Deferred calls
            // are then flushed so that result boxes are shown before returning.
            if (!form.FDeferredListSave.Enabled() && (!form.FListSaver || form.FListSaver->Idle())) {
                FlushDeferredCalls();
                return true;
            }
        }
        return false;
    }

    // A start after the child was killed: its lock attribute stays, and the
    // user takes the data over.
    TVazerirurezid_Mainform& StartAfterKill()
    {
        // The killed child left the read-only lock mark, so the start asks whether to take the
        // data over. mrYes accepts, which must lead to RunMode 1, a full instance.
        Dialogs->MessageAnswers = {mrYes};
        auto& form = CreateMainForm();
        EXPECT_EQ(RunMode, 1);
        WaitForDocuments();
        // The auto-read timer is stopped so that no tick imports anything while Check looks at the
        // lists.
        form.AutoReadTimer.SetEnabled(false);
        // The start's own boxes are cleared so that Check and later expectations see only their
        // own boxes.
        Dialogs->Shown.clear();
        return form;
    }

    // This test program again, as a child on the test's folder: it starts the
    // main window, runs the step, says so, and is killed (SIGKILL) at once.
    // True when the child said it had done the step.
    bool RunStepAndKill(const std::string& step)
    {
        // Starts this binary as a child running DaySavesChild.Step with the step name. Answer
        // blocks until the child writes one character: '1' when it had no failure, '0' otherwise.
        apptest::TChildRun child(Folder, "DaySavesChild.Step", step);
        const char answer = child.Answer();
        // The child does not exit by itself after answering, so it must be killed. A failed kill
        // is recorded, but the answer is still returned.
        EXPECT_TRUE(child.Kill());
        return answer == '1';
    }

    // Everything on disk since the child began.
    static TzeProjektBuchung* OnlyBooking()
    {
        // Records a failure unless exactly one booking is loaded. It returns the first booking, or
        // nullptr when the list is empty.
        EXPECT_EQ(BookingList->Count(), 1);
        return BookingList->Count() > 0 ? BookingList->Booking(0) : nullptr;
    }
};

std::vector<KillCase> DaySaves::KillCases()
{
    // One entry per kill step. Each entry's Prepare runs in the parent, its Step in the child, and
    // its Check in the start after the kill.
    return {
        KillCase{"export",
                 [](DaySaves& t) { apptest::WriteScanList(t.ScanListPath(), {}, {kDone}); },
                 [](DaySaves& t, TVazerirurezid_Mainform& form) {
                     // The child exported and was then killed. The stamp, the booking's move from
                     // BuchTree to Archivtree, and the written export file must all be on disk.
                     EXPECT_NE(t.OnlyBooking()->ExportedAt, 0);
                     EXPECT_EQ(form.Archivtree->RootNodeCount(), 1u);
                     EXPECT_EQ(form.BuchTree->RootNodeCount(), 0u);
                     EXPECT_NE(testsupport::ReadFileText(t.Folder + "export.csv"), "");
                     // Paid once: a second export hands nothing on.
                     t.Dialogs->PathAnswers = {t.Folder + "again.csv"};
                     form.btnExportClick(form.btnExport);
                     EXPECT_EQ(testsupport::ReadFileText(t.Folder + "again.csv"), "");
                 }},
        KillCase{"undo",
                 [](DaySaves& t) { apptest::WriteScanList(t.ScanListPath(), {}, {Exported(kDone)}); },
                 [](DaySaves& t, TVazerirurezid_Mainform& form) {
                     // The child undid the export of the stamped booking. After the kill, the
                     // stamp is 0 and the booking is back in BuchTree.
                     EXPECT_EQ(t.OnlyBooking()->ExportedAt, 0);
                     EXPECT_EQ(form.BuchTree->RootNodeCount(), 1u);
                     EXPECT_EQ(form.Archivtree->RootNodeCount(), 0u);
                 }},
        KillCase{"read",
                 [](DaySaves& t) {
                     // An empty scan list, a registry entry that puts a reader on COM7, and
                     // scanner 7's simulated data.
                     apptest::WriteScanList(t.ScanListPath(), {}, {});
                     t.WriteRegistry({{"a", "Opticon USB Code Reader (COM7)"}});
                     t.WriteScanner(7, kScanner7);
                 },
                 [](DaySaves& t, TVazerirurezid_Mainform&) {
                     EXPECT_EQ(t.ScanLines().size(), 3u);
                     // The single booking is built from the project barcode at 07:00:01 and the
                     // end barcode at 09:00:00.
                     EXPECT_EQ(t.BookingLines(), Strings{"17|P4711/14|05.03.2026 07:00:01|05.03.2026 09:00:00"});
                     // The scanner keeps its data until it is cleared.
                     EXPECT_EQ(t.ScannerText(7), kScanner7);
                 }},
        KillCase{"timer",
                 [](DaySaves& t) {
                     apptest::WriteScanList(t.ScanListPath(), {}, {});
                     // AutoReadManual=1 lets the start's timer import the booking file that is
                     // written next.
                     t.WriteIni(t.BasicIni({"AutoReadManual=1"}));
                     t.WriteBookingFile(kBookingFile, {{23, "P1/14", t.At(7, 0, 0), t.At(8, 0, 0)}});
                 },
                 [](DaySaves& t, TVazerirurezid_Mainform& form) {
                     // The import's save went through before the kill, so the file is in the
                     // archive and no longer in the folder.
                     EXPECT_FALSE(t.InFolder(kBookingFile));
                     EXPECT_TRUE(t.InArchive(kBookingFile));
                     EXPECT_EQ(t.BookingLines(), Strings{"23|P1/14|05.03.2026 07:00:00|05.03.2026 08:00:00"});
                     // Loaded once: a tick finds nothing more.
                     form.AutoReadTimerTimer(nullptr);
                     form.AutoReadTimer.SetEnabled(false);
                     EXPECT_EQ(t.BookingLines().size(), 1u);
                 }},
        KillCase{"edit",
                 [](DaySaves& t) { apptest::WriteScanList(t.ScanListPath(), {}, {kDone}); },
                 [](DaySaves& t, TVazerirurezid_Mainform&) { EXPECT_EQ(t.OnlyBooking()->Text, "korrigiert"); }},
        KillCase{"newbooking",
                 [](DaySaves& t) { apptest::WriteScanList(t.ScanListPath(), {}, {}); },
                 [](DaySaves& t, TVazerirurezid_Mainform& form) {
                     // A booking added with Ctrl+Add on TabSheet3 starts with person number -1 and
                     // scanner id "manual".
                     EXPECT_EQ(t.OnlyBooking()->Personalnummer, -1);
                     EXPECT_EQ(t.OnlyBooking()->ScannerId, "manual");
                     EXPECT_EQ(form.BuchTree->RootNodeCount(), 1u);
                 }},
        // A good booking file, then a damaged one, whose box is open when a
        // waiting edit's save is written: the good file's booking is saved
        // before the file leaves the folder.
        KillCase{"importbox",
                 [](DaySaves& t) {
                     apptest::WriteScanList(t.ScanListPath(), {}, {kDone});
                     t.WriteBookingFile("a.mbn", {{23, "P1/14", t.At(7, 0, 0), t.At(8, 0, 0)}});
                     // b.mbn holds text that is no booking file, so importing it shows a box
                     // naming b.mbn.
                     testsupport::WriteFileText(t.Folder + "b.mbn", "kaputt");
                 },
                 [](DaySaves& t, TVazerirurezid_Mainform&) {
                     const Strings lines = t.BookingLines();
                     // Counts the good file's booking line. Exactly one copy means it was saved
                     // once and was not doubled by a second import.
                     const bool listed = std::count(lines.begin(), lines.end(),
                                                    "23|P1/14|05.03.2026 07:00:00|05.03.2026 08:00:00") == 1;
                     // The first expectation fails only if the booking was lost entirely; the
                     // second also requires that the save made while the box was open held it.
                     EXPECT_TRUE(listed || t.InFolder("a.mbn")) << "the booking is in no list and no file";
                     EXPECT_TRUE(listed) << "the save in the box held it";
                     // a.mbn must be in exactly one of the two places: either in the folder or in
                     // the archive.
                     EXPECT_TRUE(t.InArchive("a.mbn") != t.InFolder("a.mbn"));
                     // The waiting edit was written by that same save.
                     EXPECT_EQ(BookingList->Booking(0)->Text, "korrigiert");
                 }},
        // The disk is full: the export's file is written, its stamps are not,
        // and the user was told so (the child checks the box).
        KillCase{"exportfull",
                 [](DaySaves& t) { apptest::WriteScanList(t.ScanListPath(), {}, {kDone}); },
                 [](DaySaves& t, TVazerirurezid_Mainform& form) {
                     // With no room, the stamp never reached the disk, so the booking counts as
                     // not exported and is still shown in BuchTree.
                     EXPECT_EQ(t.OnlyBooking()->ExportedAt, 0) << "not exported on disk";
                     EXPECT_EQ(form.BuchTree->RootNodeCount(), 1u);
                     EXPECT_NE(testsupport::ReadFileText(t.Folder + "export.csv"), "");
                 }}};
}

// The child's side of RunStepAndKill: skipped unless a parent runs it.
class DaySavesChild : public DaySaves {};

TEST_F(DaySavesChild, Step)
{
    std::string folder, step;
    // Fills folder and step when a parent started this process. When the test is run directly, it
    // is skipped.
    if (!apptest::ChildStep(folder, step))
        GTEST_SKIP() << "run by the kill tests only";
    // The parent's folder, prepared as for any start.
    UseFolder(folder);
    // The simulated scanner folder of the parent's folder is passed through an environment
    // variable, so the child reads the same scanner data.
    SimDir = Folder + "sim/";
    ::setenv("LUMTREK_CSP2SIM_DIR", SimDir.c_str(), 1);
    // Reports '0' if any expectation has failed so far and '1' otherwise, then waits to be killed.
    const auto done = []() { apptest::AnswerParentAndWait(HasFailure() ? '0' : '1'); };

    if (step == "second") {
        // A second full instance on the folder: its run mode is the answer,
        // and it goes on (importing, when it may) until it is killed.
        CreateMainForm();
        // The run mode is sent as a digit: '0' + 2 gives '2', the read-only answer that the
        // second-instance test expects. The endless loop keeps the instance ticking until it is
        // killed.
        apptest::AnswerParent(static_cast<char>('0' + RunMode));
        for (;;)
            ProcessMessages(), QThread::msleep(5);
    }
    // Only the timer step uses CreateMainForm; its wait below relies on the start's tick having
    // imported.
    auto& form = step == "timer" ? CreateMainForm() : Start();
    ASSERT_EQ(RunMode, 1);
    if (step == "export") {
        Dialogs->PathAnswers = {Folder + "export.csv"};
        form.btnExportClick(form.btnExport);
    } else if (step == "undo") {
        // Selects every archived booking so that the undo takes all of them.
        for (PVirtualNode n = form.Archivtree->GetFirst(); n; n = form.Archivtree->GetNext(n))
            form.Archivtree->SetSelected(n, true);
        form.Exportrckgngig1Click(form.Exportrckgngig1);
    } else if (step == "read") {
        form.btnReadScannerClick(form.btnReadScanner);
    } else if (step == "timer") {
        // The start's tick has imported; its save moves the file to the archive.
        WaitForDocuments();
        QElapsedTimer timer;
        timer.start();
        // Waits up to 20 s for the save to move the file into the archive. A timeout alone fails
        // nothing; the parent's Check then finds the file not archived.
        while (!InArchive(kBookingFile) && timer.elapsed() < 20000)
            ProcessMessages();
    } else if (step == "edit") {
        // Column 6 takes the booking's text; the Check expects "korrigiert".
        form.BuchTreeNewText(form.BuchTree, form.BuchTree->GetFirst(), 6, "korrigiert");
        ASSERT_TRUE(WaitForSaves(form));
    } else if (step == "newbooking") {
        form.PageControl1->setCurrentWidget(form.TabSheet3);
        // FormKeyDown takes the key by reference, so it is passed in a Word variable. Ctrl with
        // VK_ADD on TabSheet3 adds a booking.
        Word key = VK_ADD;
        form.FormKeyDown(&form, key, ssCtrl);
        ASSERT_TRUE(WaitForSaves(form));
    } else if (step == "importbox") {
        // An edit's save waits; the import's box for the damaged second file
        // stays open until that save is written, and the program dies in it.
        form.BuchTreeNewText(form.BuchTree, form.BuchTree->GetFirst(), 6, "korrigiert");
        // The edit must leave the deferred save armed; that is the waiting save which the box
        // below has to write.
        ASSERT_TRUE(form.FDeferredListSave.Enabled());
        TBoxWithEventLoop box;
        box.Marker = "b.mbn";
        // Runs inside the box for b.mbn: it waits for the waiting save, then answers the parent,
        // which kills the child while the box is still open.
        box.While = [&]() {
            EXPECT_TRUE(WaitForSaves(form));
            done();
        };
        // The tick imports a.mbn and then b.mbn. If it returns, no box named b.mbn was shown.
        form.AutoReadTimerTimer(nullptr);
        ADD_FAILURE() << "no box for the damaged file";
    } else if (step == "exportfull") {
        // The disk is full: an edit's save fails (shown once), then the export.
        testsupport::TSaveHookScope full({{.Path = ScanListPath(), .FailAfter = 0, .ErrorCode = ENOSPC}});
        form.BuchTreeNewText(form.BuchTree, form.BuchTree->GetFirst(), 6, "korrigiert");
        // Calls the deferred timer's handler directly instead of waiting for its delay.
        form.FDeferredListSave.OnTimer()();
        ASSERT_TRUE(WaitForSaves(form));
        // Exactly one box, the edit's failure; the export's box must come in addition to it.
        ASSERT_EQ(Dialogs->MessageTexts().size(), 1u);
        Dialogs->PathAnswers = {Folder + "export.csv"};
        form.btnExportClick(form.btnExport);
        const Strings texts = Dialogs->MessageTexts();
        // The export shows its own error box even though the same kind of failure was already
        // reported.
        ASSERT_EQ(texts.size(), 2u) << "the export says that its marks are not saved";
        EXPECT_EQ(texts[1], ExportNotMarkedText(ScanListPath(), Folder + "export.csv"));
        EXPECT_EQ(Dialogs->Shown.back().Type, mtError);
    } else {
        FAIL() << "unknown step " << step;
    }
    done();
}

// Each instance gets one KillCase as its parameter.
class KilledAfterACommand : public DaySaves, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledAfterACommand, FindsTheChangeInPlaceAtTheNextStart)
{
    const KillCase& c = GetParam();
    c.Prepare(*this);
    // The kill happens only after the child answered, so the step ran in full before the process
    // died.
    ASSERT_TRUE(RunStepAndKill(c.Step)) << "the child did not finish its step";
    auto& form = StartAfterKill();
    c.Check(*this, form);
}

// Test names end with the step, for example KilledAfterACommand/export.
INSTANTIATE_TEST_SUITE_P(DaySaves, KilledAfterACommand, ::testing::ValuesIn(DaySaves::KillCases()),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.Step); });

TEST_F(DaySaves, ClearingTheScannersSavesFirstAndErasesNothingWhenThatFails)
{
    WriteRegistry({{"a", "Opticon USB Code Reader (COM7)"}});
    WriteScanner(7, kScanner7);
    auto& form = Start();
    // Reads the scanners first, answering their box with OK, so that the scan list holds what will
    // be cleared.
    Dialogs->MessageAnswers = {mrOk};
    form.btnReadScannerClick(form.btnReadScanner);
    Dialogs->Shown.clear();
    {
        testsupport::TSaveHookScope full({{.Path = ScanListPath(), .FailAfter = 0, .ErrorCode = ENOSPC}});
        // Yes confirms the clear; OK answers the error box.
        Dialogs->MessageAnswers = {mrYes, mrOk};
        form.btnClearScannerClick(form.btnClearScanner);
        // The clear tries to save exactly once, and that save fails.
        EXPECT_EQ(full.Saves(ScanListPath()), 1);
    }
    // Because the save failed, the scanner's data is left whole.
    EXPECT_EQ(ScannerText(7), kScanner7);
    ASSERT_EQ(Dialogs->Shown.size(), 2u);
    EXPECT_EQ(Dialogs->Shown[1].Type, mtError);
    EXPECT_EQ(Dialogs->Shown[1].Text, "Die Scandaten konnten nicht gespeichert werden:\r\nDie Datei " + ScanListPath() +
                                          " konnte nicht gespeichert werden: Auf dem Datenträger ist nicht genügend "
                                          "Speicherplatz.\r\n\r\nDie Scanner wurden deshalb nicht gelöscht; es wurde "
                                          "nichts gelöscht.");
    // Memory still holds all three scans that were read.
    EXPECT_EQ(ScanLines().size(), 3u) << "the lists keep what was read";

    // Saved, then cleared.
    Dialogs->Shown.clear();
    // A hook with no rules fails nothing and only counts the saves.
    testsupport::TSaveHookScope counting({});
    Dialogs->MessageAnswers = {mrYes, mrOk};
    form.btnClearScannerClick(form.btnClearScanner);
    EXPECT_EQ(counting.Saves(ScanListPath()), 1);
    EXPECT_EQ(Dialogs->MessageTexts().back(), "Die Daten wurden aus dem Scanner gelöscht");
    // After a clear, only the device line remains in the scanner.
    EXPECT_EQ(ScannerText(7), "DeviceId = 01\n");
    ResetLists();
    // Reloading from disk shows that the scans were saved before the scanner was cleared.
    ASSERT_EQ(LoadScanList(ScanListPath()), TLoadStatus::Ok);
    EXPECT_EQ(ScanLines().size(), 3u);
}

TEST_F(DaySaves, AnEditsFailingSaveIsReportedOncePerKindUntilASaveSucceeds)
{
    apptest::WriteScanList(ScanListPath(), {}, {kDone});
    auto& form = Start();
    // The edit box differs from a command's box: it promises to appear again only after a save has
    // succeeded in between.
    const auto box = [this](const std::string& cause) {
        return "Die Daten konnten nicht gespeichert werden:\r\n" + SaveFailureCause(ScanListPath(), cause) +
               "\r\n\r\nDas Programm arbeitet weiter; die Daten bleiben im Speicher und werden beim nächsten "
               "Speichern wieder geschrieben. Diese Meldung erscheint erst wieder, wenn das Speichern "
               "zwischendurch gelungen ist.";
    };
    PVirtualNode node = form.BuchTree->GetFirst();
    // Edits column 6 of the first booking, fires the deferred save at once, and waits for its
    // outcome.
    const auto editAndSave = [&](const char* text) {
        form.BuchTreeNewText(form.BuchTree, node, 6, text);
        form.FDeferredListSave.OnTimer()();
        EXPECT_TRUE(WaitForSaves(form));
    };
    testsupport::TSaveHookScope hook({{.Path = ScanListPath(), .FailAfter = 0, .ErrorCode = ENOSPC}});
    editAndSave("a");
    editAndSave("b");
    // Two failing edits with the same error show one box between them.
    EXPECT_EQ(Dialogs->MessageTexts(), Strings{box(kDiskFull)});
    EXPECT_EQ(Dialogs->Shown[0].Type, mtError);
    // Another kind of failure has a box of its own.
    hook.Rules[0].ErrorCode = EIO;
    editAndSave("c");
    EXPECT_EQ(Dialogs->MessageTexts().size(), 2u);
    // Saved again: the next failure is reported again.
    hook.Rules.clear();
    // A save that succeeds shows no box and resets what was already reported.
    editAndSave("d");
    EXPECT_EQ(Dialogs->MessageTexts().size(), 2u);
    hook.Rules = {{.Path = ScanListPath(), .FailAfter = 0, .ErrorCode = ENOSPC}};
    editAndSave("e");
    // ENOSPC after that success is reported again; the EIO box in the middle is taken as it
    // stands.
    EXPECT_EQ(Dialogs->MessageTexts(), (Strings{box(kDiskFull), Dialogs->MessageTexts()[1], box(kDiskFull)}));
    // A command says so every time, also what an edit's box said already;
    // the edits' saves after it stay quiet.
    const std::string sorted = CommandNotSavedText(ScanListPath(), "die neue Sortierung der Scanliste");
    // Each command shows its box even for a cause already reported, and two runs in a row give two
    // boxes. The edit that follows adds none, so the total is 5.
    form.Scanlistneusortieren1Click(nullptr);
    form.Scanlistneusortieren1Click(nullptr);
    editAndSave("f");
    EXPECT_EQ(Dialogs->MessageTexts().size(), 5u);
    EXPECT_EQ(Dialogs->MessageTexts()[3], sorted);
    EXPECT_EQ(Dialogs->MessageTexts()[4], sorted);
    EXPECT_EQ(BookingList->Count(), 1) << "nothing in memory is dropped";

    // The close still offers to try again.
    Dialogs->Shown.clear();
    // While saves still fail, the close offers Retry, Abort and Cancel; Cancel keeps the window
    // open, so close returns false.
    Dialogs->MessageAnswers = {mrCancel};
    EXPECT_FALSE(form.close());
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    EXPECT_EQ(Dialogs->Shown[0].Buttons, (TMsgDlgButtons{mbRetry, mbAbort, mbCancel}));
    hook.Rules.clear();
    // With no failing rule left, the close saves and succeeds.
    EXPECT_TRUE(form.close());
}

TEST_F(DaySaves, EveryCommandSaysAtOnceWhenItsSaveFails)
{
    // An exported booking of person 23, a not-exported one, and one scan, so that every command
    // below finds data to act on.
    apptest::BookingSpec archived = Exported(kDone);
    archived.Personalnummer = 23;
    apptest::ScanSpec scan;
    scan.ScannerId = "01";
    scan.Data = "M17";
    scan.Time = At(7, 0, 0);
    apptest::WriteScanList(ScanListPath(), {scan}, {kDone, archived});
    auto& form = Start();
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    const auto selectAll = [](TBaseVirtualTree* tree) {
        for (PVirtualNode n = tree->GetFirst(); n; n = tree->GetNext(n))
            tree->SetSelected(n, true);
    };
    // Scanners selects the personal scanner file as the file named in the expected box.
    struct Case {
        std::string Unsaved;
        std::function<void()> Run;
        bool Scanners = false; // PersScanner.bin, not Scanlist.bin
    };
    const Case cases[] = {
        {"die neue Sortierung der Scanliste", [&] { form.Scanlistneusortieren1Click(nullptr); }},
        {"die ausgelesenen Scans und die daraus gebildeten Buchungen; eingelesene Terminaldateien bleiben bis zum "
         "Speichern im Programmordner",
         [&] { form.btnReadScannerClick(form.btnReadScanner); }},
        {"die neu aufgebauten Projektbuchungen",
         [&] {
             Dialogs->MessageAnswers = {mrYes};
             form.btnReorganizeClick(nullptr);
         }},
        {"die Rücknahme des Exports; auf der Festplatte gelten die Buchungen noch als exportiert",
         [&] {
             selectAll(form.Archivtree);
             form.Exportrckgngig1Click(nullptr);
         }},
        {"die neue Buchung",
         [&] {
             Word key = VK_ADD;
             form.FormKeyDown(&form, key, ssCtrl);
         }},
        {"das Löschen der alten Scans", [&] { form.KillOldScans(nullptr); }},
        {"das Löschen der alten Buchungen", [&] { form.KillOldBuchItems(nullptr); }},
        {"das Löschen der markierten Scans",
         [&] {
             selectAll(form.ScanTree);
             Dialogs->MessageAnswers = {mrYes};
             form.markierteScanslschen1Click(nullptr);
         }},
        {"das Löschen der markierten Buchungen",
         [&] {
             selectAll(form.BuchTree);
             Dialogs->MessageAnswers = {mrYes};
             form.KillBuchTreeItemsClick(form.KillBuchTreeItems);
         }},
        {"der neue personalisierte Scanner", [&] { form.BitBtn1Click(nullptr); }, true},
        {"das Löschen der markierten personalisierten Scanner",
         [&] {
             selectAll(form.PersonalscannerTree);
             Dialogs->MessageAnswers = {mrYes};
             form.BitBtn2Click(nullptr);
         },
         true},
    };
    // Both files fail, so every command's own save fails whichever file it writes.
    testsupport::TSaveHookScope full({{.Path = ScanListPath(), .FailAfter = 0, .ErrorCode = ENOSPC},
                                      {.Path = PersScannerPath(), .FailAfter = 0, .ErrorCode = ENOSPC}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Unsaved);
        // The text each command must show, built from the file it saves and what it leaves
        // unsaved.
        const std::string text = CommandNotSavedText(c.Scanners ? PersScannerPath() : ScanListPath(), c.Unsaved);
        // Also the second time in a row.
        for (int round = 0; round < 2; ++round) {
            // An editor left open on the personal scanner tree is cancelled first, so the next
            // command does not start with it open.
            if (form.PersonalscannerTree->IsEditing())
                form.PersonalscannerTree->CancelEditNode();
            Dialogs->Shown.clear();
            c.Run();
            ASSERT_FALSE(Dialogs->Shown.empty());
            EXPECT_EQ(Dialogs->Shown.back().Text, text);
            EXPECT_EQ(Dialogs->Shown.back().Type, mtError);
        }
    }
    if (form.PersonalscannerTree->IsEditing())
        form.PersonalscannerTree->CancelEditNode();
    // The rules are cleared so that the close can save and return true.
    full.Rules.clear();
    ASSERT_TRUE(form.close());
}

TEST_F(DaySaves, TheNextCommandSavesTheMarksOfAnExportWhoseSaveFailed)
{
    apptest::WriteScanList(ScanListPath(), {}, {kDone});
    auto& form = Start();
    {
        testsupport::TSaveHookScope full({{.Path = ScanListPath(), .FailAfter = 0, .ErrorCode = ENOSPC}});
        Dialogs->PathAnswers = {Folder + "export.csv"};
        // The hook's scope ends right after the export, so the disk has room again for the next
        // command.
        form.btnExportClick(form.btnExport);
    }
    EXPECT_EQ(Dialogs->MessageTexts(), Strings{ExportNotMarkedText(ScanListPath(), Folder + "export.csv")});
    EXPECT_NE(testsupport::ReadFileText(Folder + "export.csv"), "");
    EXPECT_EQ(form.Archivtree->RootNodeCount(), 1u) << "marked in memory";
    // Room again: the next command's save holds the marks.
    form.Scanlistneusortieren1Click(nullptr);
    EXPECT_EQ(Dialogs->MessageTexts().size(), 1u);
    ResetLists();
    ASSERT_EQ(LoadScanList(ScanListPath()), TLoadStatus::Ok);
    // The stamp is now on disk.
    EXPECT_NE(OnlyBooking()->ExportedAt, 0);
}

TEST_F(DaySaves, ASecondFullInstanceIsReadOnlyAlsoOnTheFirstDay)
{
    // Booking files are imported on the timer. The 1200 ms pauses below let the second instance's
    // import interval pass between imports.
    WriteIni(BasicIni({"AutoReadManual=1", "AutoReadInterval=1"}));
    ASSERT_FALSE(FileExists(ScanListPath()));
    auto& first = Start();
    ASSERT_EQ(RunMode, 1);
    // The start creates the missing scan list at once, so that its read-only attribute can mark
    // the folder as taken.
    EXPECT_TRUE(FileExists(ScanListPath())) << "made at the start, to carry the mark";
    EXPECT_TRUE(FileIsReadOnly(ScanListPath()));
    // Each import adds person 30 + i at 07:0i to 08:0i, then checks that the file went to the
    // archive.
    const auto import = [&](int i) {
        const std::string name = "m" + std::to_string(i) + ".mbn";
        WriteBookingFile(name, {{30 + i, "P1/14", At(7, i, 0), At(8, i, 0)}});
        first.AutoReadTimerTimer(nullptr);
        first.AutoReadTimer.SetEnabled(false);
        ASSERT_TRUE(WaitForSaves(first));
        EXPECT_TRUE(InArchive(name));
    };
    import(0);
    // The first save archives no copy of the empty file that the start made.
    EXPECT_EQ(ArchiveFolders(), Strings{}) << "no archive copy of the empty file";

    // The child starts a second full instance on the same folder, answers with its run mode, and
    // keeps running.
    apptest::TChildRun second(Folder, "DaySavesChild.Step", "second");
    EXPECT_EQ(second.Answer(), '2') << "the second instance is read-only";
    // During each pause the read-only second instance gets ticks but must not import the new files
    // or overwrite the list.
    for (int i = 1; i <= 4; ++i) {
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 1200) // the second's import interval passes
            ProcessMessages();
        import(i);
    }
    EXPECT_TRUE(second.Kill());
    ASSERT_TRUE(first.close());
    ResetLists();
    ASSERT_EQ(LoadScanList(ScanListPath()), TLoadStatus::Ok);
    Strings expected;
    // For example, i = 3 gives "33|P1/14|05.03.2026 07:03:00|05.03.2026 08:03:00". The single
    // minute digit holds for i up to 9.
    for (int i = 0; i <= 4; ++i)
        expected.push_back(std::to_string(30 + i) + "|P1/14|05.03.2026 07:0" + std::to_string(i) +
                           ":00|05.03.2026 08:0" + std::to_string(i) + ":00");
    EXPECT_EQ(BookingLines(), expected);
}

TEST_F(DaySaves, OneArchiveFolderPerRunHoweverManySaves)
{
    apptest::WriteScanList(ScanListPath(), {}, {kDone});
    // With a fixed clock, the archive folder's name is known in advance.
    SetFixedNow(At(9, 0, 0));
    auto& form = Start();
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    // Three re-sorts and three new bookings at 09:00:00, :01 and :02 still share one archive
    // folder for the run.
    for (int i = 0; i < 3; ++i) {
        SetFixedNow(At(9, 0, i));
        form.Scanlistneusortieren1Click(nullptr);
        Word key = VK_ADD;
        form.FormKeyDown(&form, key, ssCtrl);
    }
    ASSERT_TRUE(WaitForSaves(form));
    EXPECT_EQ(ArchiveFolders(), Strings{"2026-03-05_09-00-00"});
    ASSERT_TRUE(form.close());
    // The close's save adds no folder either.
    EXPECT_EQ(ArchiveFolders(), Strings{"2026-03-05_09-00-00"});
    DestroyMainForm();

    // The next run archives the file as the first run left it.
    const auto left = testsupport::ReadFileBytes(ScanListPath());
    ResetLists();
    SetFixedNow(At(10, 0, 0));
    auto& again = Start();
    again.Scanlistneusortieren1Click(nullptr);
    // A new run at 10:00 gets a second folder named after its own time.
    EXPECT_EQ(ArchiveFolders(), (Strings{"2026-03-05_09-00-00", "2026-03-05_10-00-00"}));
    EXPECT_EQ(testsupport::ReadFileBytes(Folder + "Archiv/2026-03-05_10-00-00/Scanlist.bin"), left);
}

TEST_F(DaySaves, ImportedFilesGoToTheArchiveOnceTheirSaveSucceeded)
{
    WriteBookingFile(kBookingFile, {{23, "P1/14", At(7, 0, 0), At(8, 0, 0)}});
    auto& form = Start();
    {
        // The import's save fails, so the imported file must stay in the folder.
        testsupport::TSaveHookScope full({{.Path = ScanListPath(), .FailAfter = 0, .ErrorCode = ENOSPC}});
        form.AutoReadTimerTimer(nullptr);
        form.AutoReadTimer.SetEnabled(false);
        ASSERT_TRUE(WaitForSaves(form));
    }
    EXPECT_EQ(Dialogs->MessageTexts().size(), 1u);
    EXPECT_TRUE(InFolder(kBookingFile)) << "kept while its entries are not saved";
    // Not taken twice; the next save that succeeds lets it go.
    form.AutoReadTimerTimer(nullptr);
    form.AutoReadTimer.SetEnabled(false);
    EXPECT_EQ(BookingLines().size(), 1u);
    // The re-sort's successful save moves the file to the archive and empties the list of imported
    // files waiting for a save.
    form.Scanlistneusortieren1Click(nullptr);
    EXPECT_FALSE(InFolder(kBookingFile));
    EXPECT_TRUE(InArchive(kBookingFile));
    EXPECT_EQ(form.FImportedTerminalFiles, Strings{});
}

TEST_F(DaySaves, EditsAreSavedOnceTheUserPauses)
{
    apptest::WriteScanList(ScanListPath(), {}, {kDone});
    auto& form = Start();
    testsupport::TSaveHookScope counting({});
    // Typing alone starts no save.
    QTest::keyClick(&form, Qt::Key_A);
    EXPECT_FALSE(form.FDeferredListSave.Enabled());
    PVirtualNode node = form.BuchTree->GetFirst();
    form.BuchTreeNewText(form.BuchTree, node, 6, "erst");
    form.BuchTreeNewText(form.BuchTree, node, 6, "dann");
    // Two edits, no save yet; the timer is armed with the normal delay.
    EXPECT_EQ(counting.Saves(ScanListPath()), 0) << "deferred";
    EXPECT_TRUE(form.FDeferredListSave.Enabled());
    EXPECT_EQ(form.FDeferredListSave.Interval(), TVazerirurezid_Mainform::DeferredSaveDelay);
    // The pause is over: one save for both edits.
    form.FDeferredListSave.OnTimer()();
    ASSERT_TRUE(WaitForSaves(form));
    EXPECT_EQ(counting.Saves(ScanListPath()), 1);
    EXPECT_FALSE(form.FDeferredListSave.Enabled());
    // Typing holds a waiting save up, never past the limit after the edit.
    form.BuchTreeNewText(form.BuchTree, node, 6, "später");
    // Moves the first edit's time back by the limit minus 1000 ms, so at most 1000 ms of the limit
    // remain. SaveListsSoon shortens the interval to fit.
    form.FDeferredSince -= TVazerirurezid_Mainform::DeferredSaveLimit - 1000;
    form.SaveListsSoon();
    EXPECT_LE(form.FDeferredListSave.Interval(), 1000u);
    // Another 1000 ms back uses the whole limit, so the next call asks for an interval of 0.
    form.FDeferredSince -= 1000;
    form.SaveListsSoon();
    EXPECT_EQ(form.FDeferredListSave.Interval(), 0u);
    // A command's save takes a waiting edit with it.
    form.BuchTreeNewText(form.BuchTree, node, 6, "zuletzt");
    // The command's save includes the waiting edit and disarms the timer; the save count goes to
    // 2.
    form.Scanlistneusortieren1Click(nullptr);
    EXPECT_FALSE(form.FDeferredListSave.Enabled());
    EXPECT_EQ(counting.Saves(ScanListPath()), 2);
    ResetLists();
    LoadScanList(ScanListPath());
    EXPECT_EQ(BookingList->Booking(0)->Text, "zuletzt");
}

TEST_F(DaySaves, CloseCommitsTheValueOfAnOpenCellEditor)
{
    apptest::WriteScanList(ScanListPath(), {}, {kDone});
    auto& form = Start();
    // The form is shown and active, so that focusing column 6 of the first node opens a real line
    // editor.
    guitest::ShowActive(form);
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    form.BuchTree->SetFocus();
    form.BuchTree->SetFocusedColumn(6);
    form.BuchTree->SetFocusedNode(form.BuchTree->GetFirst());
    ASSERT_TRUE(form.BuchTree->IsEditing());
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    // The text is typed into the editor and never confirmed with Return.
    guitest::TypeText(form.BuchTree, "ungesichert");
    // Closed without Return.
    ASSERT_TRUE(form.close());
    ResetLists();
    LoadScanList(ScanListPath());
    EXPECT_EQ(BookingList->Booking(0)->Text, "ungesichert");
}

TEST_F(DaySaves, ReadOnlyInstancesSaveNothing)
{
    apptest::WriteScanList(ScanListPath(), {}, {kDone});
    // The read-only attribute marks the list as held by another instance; mrNo declines the
    // takeover, so this start runs read-only (RunMode 2).
    FileSetReadOnly(ScanListPath(), true);
    const auto before = testsupport::ReadFileBytes(ScanListPath());
    Dialogs->MessageAnswers = {mrNo}; // not taken over
    auto& form = CreateMainForm();
    WaitForDocuments();
    ASSERT_EQ(RunMode, 2);
    form.Scanlistneusortieren1Click(nullptr);
    form.BuchTreeNewText(form.BuchTree, form.BuchTree->GetFirst(), 6, "nie");
    // In read-only mode, neither the command nor the edit arms a save, and no saver exists.
    EXPECT_FALSE(form.FDeferredListSave.Enabled());
    EXPECT_FALSE(form.FListSaver);
    EXPECT_TRUE(form.close());
    EXPECT_EQ(testsupport::ReadFileBytes(ScanListPath()), before);
    // No archive folder is made either.
    EXPECT_FALSE(FileExists(Folder + "Archiv"));
    FileSetReadOnly(ScanListPath(), false);
}

// The personalised scanners on disk, the list in memory untouched.
int ScannersOnDisk(const std::string& path)
{
    // Swaps the global list out, loads the file into a fresh list, counts it, deletes that list
    // and puts the original back.
    TzePersonalScannerList* inMemory = std::exchange(PersonalScannerList, nullptr);
    LoadPersonalScanners(path);
    const int count = PersonalScannerList->Count();
    delete std::exchange(PersonalScannerList, inMemory);
    return count;
}

TEST_F(DaySaves, APersonalScannerSaveThatFailedIsWrittenByEveryLaterSaveOfTheListsUntilItWorks)
{
    apptest::WriteScanList(ScanListPath(), {}, {kDone});
    auto& form = Start();
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    // Gives each import its own file name and person number 41, 42 and so on.
    int imported = 0;
    struct Case {
        const char* Save;
        std::function<void()> Run;
    };
    const Case cases[] = {
        {"a command", [&] { form.Scanlistneusortieren1Click(nullptr); }},
        {"an edit",
         [&] {
             form.BuchTreeNewText(form.BuchTree, form.BuchTree->GetFirst(), 6, "bearbeitet");
             form.FDeferredListSave.OnTimer()();
             EXPECT_TRUE(WaitForSaves(form));
         }},
        {"an import",
         [&] {
             ++imported;
             WriteBookingFile("i" + std::to_string(imported) + ".mbn",
                              {{40 + imported, "P1/14", At(7, imported, 0), At(8, 0, 0)}});
             form.AutoReadTimerTimer(nullptr);
             form.AutoReadTimer.SetEnabled(false);
             EXPECT_TRUE(WaitForSaves(form));
         }},
    };
    const std::string box = CommandNotSavedText(PersScannerPath(), "der neue personalisierte Scanner");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Save);
        // A fresh hook for each case, so the personal scanner file's save count starts from zero.
        testsupport::TSaveHookScope hook({{.Path = PersScannerPath(), .FailAfter = 0, .ErrorCode = ENOSPC}});
        Dialogs->Shown.clear();
        // Adding a personal scanner saves the file at once; that first attempt fails and shows the
        // box.
        form.BitBtn1Click(nullptr);
        if (form.PersonalscannerTree->IsEditing())
            form.PersonalscannerTree->CancelEditNode();
        EXPECT_EQ(Dialogs->MessageTexts(), Strings{box});
        // The number of scanners on disk before a save with room writes the new one.
        const int before = ScannersOnDisk(PersScannerPath());
        // Still no room: tried again, and not shown again.
        c.Run();
        // The case's save of the lists also tries the scanner file again (attempt 2) without
        // showing the box again.
        EXPECT_EQ(hook.Saves(PersScannerPath()), 2);
        EXPECT_EQ(Dialogs->MessageTexts(), Strings{box});
        // Room again: this save writes it, the next leaves it alone.
        hook.Rules.clear();
        c.Run();
        // With room, attempt 3 writes the file, and disk and memory now agree.
        EXPECT_EQ(hook.Saves(PersScannerPath()), 3);
        EXPECT_EQ(ScannersOnDisk(PersScannerPath()), before + 1);
        EXPECT_EQ(ScannersOnDisk(PersScannerPath()), PersonalScannerList->Count());
        c.Run();
        // After that success, a further save of the lists leaves the scanner file alone, so the
        // count stays at 3.
        EXPECT_EQ(hook.Saves(PersScannerPath()), 3);
        EXPECT_EQ(Dialogs->MessageTexts(), Strings{box});
    }
    ASSERT_TRUE(form.close());
}

// The start found no Scanlist.bin and could not create it (the disk was full).
class FirstDayWithoutFile : public DaySaves {
protected:
    // The hook fails the file's creation at the start. The instance still runs in full, but the
    // file is missing.
    TVazerirurezid_Mainform& StartWithoutFile()
    {
        EXPECT_FALSE(FileExists(ScanListPath())) << "the folder starts without the file";
        testsupport::TSaveHookScope full({{.Path = ScanListPath(), .FailAfter = 0, .ErrorCode = ENOSPC}});
        auto& form = Start();
        EXPECT_EQ(RunMode, 1);
        EXPECT_FALSE(FileExists(ScanListPath()));
        return form;
    }

    // Whether a full instance started now would find the file locked.
    bool LockedByAnInstance() const
    {
        TFileLock probe(ScanListPath());
        // Locked means the read-only mark is set and a probe lock finds the file busy.
        return FileIsReadOnly(ScanListPath()) && probe.State() == TFileLock::Busy;
    }
};

TEST_F(FirstDayWithoutFile, TheFirstSaveThatWorksCreatesTheFileLockedAndTheCloseReleasesIt)
{
    struct Case {
        const char* Save;
        std::function<void(TVazerirurezid_Mainform&)> Run;
    };
    const Case cases[] = {
        {"a command",
         [](TVazerirurezid_Mainform& form) {
             Word key = VK_ADD;
             form.PageControl1->setCurrentWidget(form.TabSheet3);
             form.FormKeyDown(&form, key, ssCtrl);
         }},
        {"an import",
         [this](TVazerirurezid_Mainform& form) {
             WriteBookingFile(kBookingFile, {{23, "P1/14", At(7, 0, 0), At(8, 0, 0)}});
             form.AutoReadTimerTimer(nullptr);
             form.AutoReadTimer.SetEnabled(false);
             EXPECT_TRUE(WaitForSaves(form));
         }},
        {"the close", [](TVazerirurezid_Mainform&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Save);
        // Each round removes the file, so every round starts without it.
        DeleteFile(ScanListPath());
        auto& form = StartWithoutFile();
        c.Run(form);
        // In "the close" case nothing runs, so the close's save is the first one that creates the
        // file.
        const bool closing = std::string(c.Save) == "the close";
        if (!closing) {
            EXPECT_TRUE(FileExists(ScanListPath()));
            EXPECT_TRUE(LockedByAnInstance()) << "made as the start makes it";
            // A save of the day after it replaces it, lock and mark kept.
            form.Scanlistneusortieren1Click(nullptr);
            EXPECT_TRUE(LockedByAnInstance());
        }
        EXPECT_EQ(Dialogs->MessageTexts(), Strings{});
        // The bookings in memory before the close; the file reloaded from disk must hold the same
        // number.
        const size_t bookings = static_cast<size_t>(BookingList->Count());
        ASSERT_TRUE(form.close());
        DestroyMainForm();
        EXPECT_FALSE(FileIsReadOnly(ScanListPath()));
        TFileLock free(ScanListPath());
        // After the close, a probe takes the lock itself (Held) and releases it at once.
        EXPECT_EQ(free.State(), TFileLock::Held) << "the close let it go";
        free.Release();
        ResetLists();
        ASSERT_EQ(LoadScanList(ScanListPath()), TLoadStatus::Ok);
        EXPECT_EQ(BookingLines().size(), bookings);
        // The file created that day has no earlier copy, so nothing is archived.
        EXPECT_FALSE(FileExists(Folder + "Archiv/" + "Scanlist.bin"));
        ResetLists();
    }
}

TEST_F(FirstDayWithoutFile, AFileThatAnotherInstanceCreatedMeanwhileIsLeftAloneAndThisOneTurnsReadOnly)
{
    for (const bool atClose : {false, true}) {
        SCOPED_TRACE(atClose ? "found by the close" : "found by a command");
        DeleteFile(ScanListPath());
        apptest::WriteScanList(Folder + "other.bin", {}, {kDone});
        const auto theirs = testsupport::ReadFileBytes(Folder + "other.bin");
        auto& form = StartWithoutFile();
        form.PageControl1->setCurrentWidget(form.TabSheet3);
        // The other instance's file, with its mark.
        testsupport::WriteFileBytes(ScanListPath(), theirs);
        FileSetReadOnly(ScanListPath(), true);
        // The settings file must not be rewritten either.
        const auto settings = testsupport::ReadFileBytes(IniPath());
        // The expected start of the warning text.
        const std::string taken = "Die Datei " + ScanListPath() +
                                  " wurde inzwischen von einem anderen Lumtrek angelegt, das die Daten jetzt "
                                  "bearbeitet; dieses Programm schreibt nichts darüber.";
        if (!atClose) {
            Word key = VK_ADD;
            form.FormKeyDown(&form, key, ssCtrl);
            // The new booking's save finds the file taken. It shows only that warning, with no
            // command failure box, and the instance turns read-only.
            ASSERT_EQ(Dialogs->Shown.size(), 1u) << "one box, no second one of the command: "
                                                 << ::testing::PrintToString(Dialogs->MessageTexts());
            EXPECT_EQ(Dialogs->Shown[0].Text.rfind(taken, 0), 0u) << Dialogs->Shown[0].Text;
            EXPECT_EQ(Dialogs->Shown[0].Type, mtWarning);
            EXPECT_EQ(RunMode, 2);
            EXPECT_FALSE(form.btnExport->isEnabled());
            EXPECT_TRUE(form.BuchTree->ReadOnly());
            // Nothing is saved any more; the scanners are not cleared.
            Dialogs->Shown.clear();
            // Yes confirms the clear; the second box, which refuses it, mentions the taken file.
            Dialogs->MessageAnswers = {mrYes, mrOk};
            form.btnClearScannerClick(form.btnClearScanner);
            ASSERT_EQ(Dialogs->Shown.size(), 2u);
            EXPECT_NE(Dialogs->Shown[1].Text.find(taken), std::string::npos);
            Dialogs->Shown.clear();
        }
        ASSERT_TRUE(form.close());
        if (atClose) {
            // In the close round, the close is what finds the file; it shows the warning once.
            ASSERT_EQ(Dialogs->Shown.size(), 1u);
            EXPECT_EQ(Dialogs->Shown[0].Text.rfind(taken, 0), 0u);
        }
        DestroyMainForm();
        // The other instance's bytes and mark are left as they were.
        EXPECT_EQ(testsupport::ReadFileBytes(ScanListPath()), theirs);
        EXPECT_TRUE(FileIsReadOnly(ScanListPath())) << "their mark stays";
        EXPECT_EQ(testsupport::ReadFileBytes(IniPath()), settings);
        FileSetReadOnly(ScanListPath(), false);
        ResetLists();
    }
}

// Found by a save in the background while a command's box is open: nothing
// is written over the file at once, and the box waits for the command.
TEST_F(FirstDayWithoutFile, ABackgroundSaveThatFindsTheFileTakenTellsItAfterTheCommand)
{
    apptest::WriteScanList(Folder + "other.bin", {}, {kDone});
    const auto theirs = testsupport::ReadFileBytes(Folder + "other.bin");
    auto& form = StartWithoutFile();
    testsupport::WriteFileBytes(ScanListPath(), theirs);
    FileSetReadOnly(ScanListPath(), true);
    {
        // While the command scope is open, the background save turns the instance read-only but
        // holds back its box and the view changes.
        TCommandScope command(form);
        ASSERT_TRUE(form.SaveListsNow(false));
        ASSERT_TRUE(apptest::WaitUntil([] { return RunMode == RunModeReadOnly; }));
        ProcessMessages();
        EXPECT_TRUE(Dialogs->Shown.empty()) << "not over the command's box";
        EXPECT_FALSE(form.BuchTree->ReadOnly()) << "the views change with the box";
    }
    // Once the command ends, the warning is shown and the views become read-only.
    ASSERT_TRUE(apptest::WaitUntil([this] { return !Dialogs->Shown.empty(); }));
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    EXPECT_EQ(Dialogs->Shown[0].Type, mtWarning);
    EXPECT_NE(Dialogs->Shown[0].Text.find("wurde inzwischen von einem anderen Lumtrek angelegt"), std::string::npos);
    EXPECT_TRUE(form.BuchTree->ReadOnly());
    EXPECT_FALSE(form.btnExport->isEnabled());
    ASSERT_TRUE(form.close());
    // The close does not show the warning a second time.
    EXPECT_EQ(Dialogs->Shown.size(), 1u) << "told once";
    DestroyMainForm();
    EXPECT_EQ(testsupport::ReadFileBytes(ScanListPath()), theirs);
    FileSetReadOnly(ScanListPath(), false);
}

TEST_F(DaySaves, AnExportOntoAnExistingFileKeepsTheEarlierFileInTheArchive)
{
    apptest::BookingSpec second = kDone;
    second.Personalnummer = 23;
    apptest::WriteScanList(ScanListPath(), {}, {kDone, second});
    SetFixedNow(At(9, 0, 0));
    auto& form = Start();
    const std::string file = Folder + "lohn.csv";
    const auto exportTo = [&]() {
        Dialogs->PathAnswers = {file};
        form.btnExportClick(form.btnExport);
    };
    exportTo();
    const std::string first = testsupport::ReadFileText(file);
    // Two bookings give two lines in the first export.
    ASSERT_EQ(std::count(first.begin(), first.end(), '\n'), 2);
    // One booking's export undone and exported again onto the same file.
    SetFixedNow(At(9, 0, 5));
    form.Archivtree->SetSelected(form.Archivtree->GetFirst(), true);
    form.Exportrckgngig1Click(form.Exportrckgngig1);
    exportTo();
    const std::string again = testsupport::ReadFileText(file);
    // Only the undone booking is exported again. The earlier file is copied to the archive first,
    // and the copy is logged.
    EXPECT_EQ(std::count(again.begin(), again.end(), '\n'), 1);
    const std::string copy = Folder + "Archiv/2026-03-05_09-00-05/lohn.csv";
    EXPECT_EQ(testsupport::ReadFileText(copy), first);
    const Strings log = LogLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "Exportdatei " + file + " vor dem Export nach " + copy + " kopiert"),
              log.end());
    // Within the same second: a copy of its own beside the first.
    exportTo();
    EXPECT_EQ(testsupport::ReadFileText(copy), first);
    EXPECT_EQ(testsupport::ReadFileText(Folder + "Archiv/2026-03-05_09-00-05/lohn (2).csv"), again);
    EXPECT_EQ(Dialogs->MessageTexts(), Strings{});
    ASSERT_TRUE(form.close());
}

TEST_F(DaySaves, AnExportWhoseArchiveCopyFailsStopsBeforeWritingOrMarkingAnything)
{
    apptest::WriteScanList(ScanListPath(), {}, {kDone});
    const std::string file = Folder + "lohn.csv";
    // An existing export file that must stay unchanged when its archive copy fails.
    testsupport::WriteFileText(file, "frühere Zeilen\r\n");
    SetFixedNow(At(9, 0, 0));
    auto& form = Start();
    const std::string folder = Folder + "Archiv/2026-03-05_09-00-00";
    struct Case {
        const char* Failure;
        std::function<void()> Prepare;
        std::string Cause;
    };
    // Two ways to fail: the hook refuses the copy, or a plain file blocks the folder's name.
    const Case cases[] = {
        {"the copy finds no room", [] {},
         "Die Kopie " + folder + "/lohn.csv konnte nicht angelegt werden: " + kDiskFull + "."},
        {"its folder cannot be made", [&] { testsupport::WriteFileText(folder, "im Weg"); },
         "Der Ordner " + folder + " für die Archivkopie von lohn.csv konnte nicht angelegt werden: Unter diesem "
                                  "Namen besteht bereits eine Datei."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Failure);
        // Archiv must exist in every round, so that only the dated folder can fail.
        ForceDirectories(Folder + "Archiv");
        c.Prepare();
        Dialogs->Shown.clear();
        {
            testsupport::TSaveHookScope full({{.Path = folder + "/lohn.csv", .FailAfter = 0, .ErrorCode = ENOSPC}});
            Dialogs->PathAnswers = {file};
            form.btnExportClick(form.btnExport);
        }
        ASSERT_EQ(Dialogs->MessageTexts().size(), 1u) << ::testing::PrintToString(Dialogs->MessageTexts());
        EXPECT_EQ(Dialogs->Shown.back().Type, mtError);
        EXPECT_EQ(Dialogs->MessageTexts()[0],
                  "Die Exportdatei \"" + file +
                      "\" gibt es schon. Bevor sie ersetzt wird, kommt eine Kopie davon ins Archiv; diese Kopie "
                      "konnte nicht angelegt werden:\r\n" +
                      c.Cause +
                      "\r\n\r\nEs wurde nichts exportiert und keine Buchung als exportiert markiert; die Datei ist "
                      "unverändert. Wählen Sie einen anderen Dateinamen für den Export, oder beheben Sie die "
                      "Ursache und exportieren Sie erneut.");
        EXPECT_EQ(testsupport::ReadFileText(file), "frühere Zeilen\r\n");
        EXPECT_EQ(BookingList->Booking(0)->ExportedAt, 0);
        EXPECT_EQ(form.BuchTree->RootNodeCount(), 1u);
        // A folder made for a failed copy is removed again.
        EXPECT_FALSE(DirectoryExists(folder)) << "no empty folder is left";
        EXPECT_TRUE(DirectoryExists(Folder + "Archiv"));
        // Removes the file that blocked the folder; in the first case there is nothing to remove.
        DeleteFile(folder);
    }
    // Another name exports as usual.
    Dialogs->PathAnswers = {Folder + "neu.csv"};
    form.btnExportClick(form.btnExport);
    EXPECT_NE(testsupport::ReadFileText(Folder + "neu.csv"), "");
    EXPECT_NE(BookingList->Booking(0)->ExportedAt, 0);
    ASSERT_TRUE(form.close());
}

} // namespace
