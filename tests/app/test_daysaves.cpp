// The lists are saved when a command changes them: a process killed right
// after the command finds the change in place when it starts again; a save
// that fails is reported once per kind and the program carries on.

#include "tests/app/ScannerTestSupport.h"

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

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

const std::string kBookingFile = "manual__2026_ 3_ 5- 9_ 7_ 2_45_0.mbn";
const std::string kScanner7 = "DeviceId = 01\nBarcode = 6 2026-03-05 07:00:00 M17\n"
                              "Barcode = 6 2026-03-05 07:00:01 P4711/14\nBarcode = 6 2026-03-05 09:00:00 E\n";

class DaySaves;

struct KillCase {
    const char* Step;
    std::function<void(DaySaves&)> Prepare;
    std::function<void(DaySaves&, TVazerirurezid_Mainform&)> Check;
};

apptest::BookingSpec DoneBooking()
{
    apptest::BookingSpec b;
    b.Personalnummer = 17;
    b.ProjectCode = "P4711/14";
    b.Start = EncodeDateTime(2026, 3, 4, 8, 0, 0, 0);
    b.Ende = EncodeDateTime(2026, 3, 4, 12, 0, 0, 0);
    return b;
}

const apptest::BookingSpec kDone = DoneBooking();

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
    bool InFolder(const std::string& name) const { return FileExists(Folder + name); }
    bool InArchive(const std::string& name) const { return FileExists(Folder + "Archiv/" + name); }

    // The dated folders of the archive.
    Strings ArchiveFolders() const
    {
        Strings names;
        for (const TSearchEntry& entry : FindFiles(Folder + "Archiv/*"))
            if ((entry.Attr & faDirectory) && entry.Name != "." && entry.Name != "..")
                names.push_back(entry.Name);
        std::sort(names.begin(), names.end());
        return names;
    }

    // Handles events until the saver has written everything and its outcomes are handled.
    static bool WaitForSaves(TVazerirurezid_Mainform& form, int timeoutMs = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            ProcessMessages();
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
        Dialogs->MessageAnswers = {mrYes};
        auto& form = CreateMainForm();
        EXPECT_EQ(RunMode, 1);
        WaitForDocuments();
        form.AutoReadTimer.SetEnabled(false);
        Dialogs->Shown.clear();
        return form;
    }

    // This test program again, as a child on the test's folder: it starts the
    // main window, runs the step, says so, and is killed (SIGKILL) at once.
    // True when the child said it had done the step.
    bool RunStepAndKill(const std::string& step)
    {
        const std::string tmp = Folder + "tmp/";
        ForceDirectories(tmp);
        int done[2];
        if (::pipe(done) != 0)
            return false;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "LUMTREK_DAYSAVE_", 16) != 0 && std::strncmp(*e, "TMPDIR=", 7) != 0)
                env.emplace_back(*e);
        env.push_back("LUMTREK_DAYSAVE_FOLDER=" + Folder);
        env.push_back("LUMTREK_DAYSAVE_STEP=" + step);
        env.push_back("LUMTREK_DAYSAVE_FD=" + std::to_string(done[1]));
        env.push_back("TMPDIR=" + tmp); // the child's own folders go with the test's
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=DaySavesChild.Step";
        char* argv[] = {self.data(), filter.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, done[0]);
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(done[1]);
        char answer = 0;
        if (spawned == 0) {
            pollfd p{done[0], POLLIN, 0};
            if (::poll(&p, 1, 60000) == 1 && ::read(done[0], &answer, 1) != 1)
                answer = 0;
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        }
        ::close(done[0]);
        return answer == '1';
    }

    // Everything on disk since the child began.
    static TzeProjektBuchung* OnlyBooking()
    {
        EXPECT_EQ(BookingList->Count(), 1);
        return BookingList->Count() > 0 ? BookingList->Booking(0) : nullptr;
    }
};

std::vector<KillCase> DaySaves::KillCases()
{
    return {
        KillCase{"export",
                 [](DaySaves& t) { apptest::WriteScanList(t.ScanListPath(), {}, {kDone}); },
                 [](DaySaves& t, TVazerirurezid_Mainform& form) {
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
                     EXPECT_EQ(t.OnlyBooking()->ExportedAt, 0);
                     EXPECT_EQ(form.BuchTree->RootNodeCount(), 1u);
                     EXPECT_EQ(form.Archivtree->RootNodeCount(), 0u);
                 }},
        KillCase{"read",
                 [](DaySaves& t) {
                     apptest::WriteScanList(t.ScanListPath(), {}, {});
                     t.WriteRegistry({{"a", "Opticon USB Code Reader (COM7)"}});
                     t.WriteScanner(7, kScanner7);
                 },
                 [](DaySaves& t, TVazerirurezid_Mainform&) {
                     EXPECT_EQ(t.ScanLines().size(), 3u);
                     EXPECT_EQ(t.BookingLines(), Strings{"17|P4711/14|05.03.2026 07:00:01|05.03.2026 09:00:00"});
                     // The scanner keeps its data until it is cleared.
                     EXPECT_EQ(t.ScannerText(7), kScanner7);
                 }},
        KillCase{"timer",
                 [](DaySaves& t) {
                     apptest::WriteScanList(t.ScanListPath(), {}, {});
                     t.WriteIni(t.BasicIni({"AutoReadManual=1"}));
                     t.WriteBookingFile(kBookingFile, {{23, "P1/14", t.At(7, 0, 0), t.At(8, 0, 0)}});
                 },
                 [](DaySaves& t, TVazerirurezid_Mainform& form) {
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
                     EXPECT_EQ(t.OnlyBooking()->Personalnummer, -1);
                     EXPECT_EQ(t.OnlyBooking()->ScannerId, "manual");
                     EXPECT_EQ(form.BuchTree->RootNodeCount(), 1u);
                 }}};
}

// The child's side of RunStepAndKill: skipped unless a parent runs it.
class DaySavesChild : public DaySaves {};

TEST_F(DaySavesChild, Step)
{
    const char* folder = std::getenv("LUMTREK_DAYSAVE_FOLDER");
    const char* stepText = std::getenv("LUMTREK_DAYSAVE_STEP");
    const char* fdText = std::getenv("LUMTREK_DAYSAVE_FD");
    if (!folder || !stepText || !fdText)
        GTEST_SKIP() << "run by the kill tests only";
    const std::string step = stepText;
    // The parent's folder, prepared as for any start.
    Folder = folder;
    DataDir = Folder + "keldo/";
    SimDir = Folder + "sim/";
    SetProgramFolder(Folder);
    SetExecutablePath(Folder + "lumtrek");
    CreateLogFile();
    ::setenv("LUMTREK_CSP2SIM_DIR", SimDir.c_str(), 1);

    auto& form = step == "timer" ? CreateMainForm() : Start();
    ASSERT_EQ(RunMode, 1);
    if (step == "export") {
        Dialogs->PathAnswers = {Folder + "export.csv"};
        form.btnExportClick(form.btnExport);
    } else if (step == "undo") {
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
        while (!InArchive(kBookingFile) && timer.elapsed() < 20000)
            ProcessMessages();
    } else if (step == "edit") {
        form.BuchTreeNewText(form.BuchTree, form.BuchTree->GetFirst(), 6, "korrigiert");
        ASSERT_TRUE(WaitForSaves(form));
    } else if (step == "newbooking") {
        form.PageControl1->setCurrentWidget(form.TabSheet3);
        Word key = VK_ADD;
        form.FormKeyDown(&form, key, ssCtrl);
        ASSERT_TRUE(WaitForSaves(form));
    } else {
        FAIL() << "unknown step " << step;
    }
    const char ok = HasFailure() ? '0' : '1';
    const int fd = std::atoi(fdText);
    if (::write(fd, &ok, 1) != 1)
        std::_Exit(3);
    for (;;)
        ::pause();
}


class KilledAfterACommand : public DaySaves, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledAfterACommand, FindsTheChangeInPlaceAtTheNextStart)
{
    const KillCase& c = GetParam();
    c.Prepare(*this);
    ASSERT_TRUE(RunStepAndKill(c.Step)) << "the child did not finish its step";
    auto& form = StartAfterKill();
    c.Check(*this, form);
}

INSTANTIATE_TEST_SUITE_P(DaySaves, KilledAfterACommand, ::testing::ValuesIn(DaySaves::KillCases()),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.Step); });

TEST_F(DaySaves, ClearingTheScannersSavesFirstAndErasesNothingWhenThatFails)
{
    WriteRegistry({{"a", "Opticon USB Code Reader (COM7)"}});
    WriteScanner(7, kScanner7);
    auto& form = Start();
    Dialogs->MessageAnswers = {mrOk};
    form.btnReadScannerClick(form.btnReadScanner);
    Dialogs->Shown.clear();
    {
        testsupport::TSaveHookScope full({{.Path = ScanListPath(), .FailAfter = 0, .ErrorCode = ENOSPC}});
        Dialogs->MessageAnswers = {mrYes, mrOk};
        form.btnClearScannerClick(form.btnClearScanner);
        EXPECT_EQ(full.Saves(ScanListPath()), 1);
    }
    EXPECT_EQ(ScannerText(7), kScanner7);
    ASSERT_EQ(Dialogs->Shown.size(), 2u);
    EXPECT_EQ(Dialogs->Shown[1].Type, mtError);
    EXPECT_EQ(Dialogs->Shown[1].Text, "Die Scandaten konnten nicht gespeichert werden:\r\nDie Datei " + ScanListPath() +
                                          " konnte nicht gespeichert werden: Auf dem Datenträger ist nicht genügend "
                                          "Speicherplatz.\r\n\r\nDie Scanner wurden deshalb nicht gelöscht; es wurde "
                                          "nichts gelöscht.");
    EXPECT_EQ(ScanLines().size(), 3u) << "the lists keep what was read";

    // Saved, then cleared.
    Dialogs->Shown.clear();
    testsupport::TSaveHookScope counting({});
    Dialogs->MessageAnswers = {mrYes, mrOk};
    form.btnClearScannerClick(form.btnClearScanner);
    EXPECT_EQ(counting.Saves(ScanListPath()), 1);
    EXPECT_EQ(Dialogs->MessageTexts().back(), "Die Daten wurden aus dem Scanner gelöscht");
    EXPECT_EQ(ScannerText(7), "DeviceId = 01\n");
    ResetLists();
    ASSERT_EQ(LoadScanList(ScanListPath()), TLoadStatus::Ok);
    EXPECT_EQ(ScanLines().size(), 3u);
}

TEST_F(DaySaves, AFailingSaveIsReportedOncePerKindUntilASaveSucceeds)
{
    apptest::WriteScanList(ScanListPath(), {}, {kDone});
    auto& form = Start();
    const auto box = [this](const std::string& cause) {
        return "Die Daten konnten nicht gespeichert werden:\r\nDie Datei " + ScanListPath() +
               " konnte nicht gespeichert werden: " + cause +
               ".\r\n\r\nDas Programm arbeitet weiter; die Daten bleiben im Speicher und werden beim nächsten "
               "Speichern wieder geschrieben. Diese Meldung erscheint erst wieder, wenn das Speichern "
               "zwischendurch gelungen ist.";
    };
    const std::string full = "Auf dem Datenträger ist nicht genügend Speicherplatz";
    testsupport::TSaveHookScope hook({{.Path = ScanListPath(), .FailAfter = 0, .ErrorCode = ENOSPC}});
    form.Scanlistneusortieren1Click(nullptr);
    form.Scanlistneusortieren1Click(nullptr);
    EXPECT_EQ(Dialogs->MessageTexts(), Strings{box(full)});
    EXPECT_EQ(Dialogs->Shown[0].Type, mtError);
    // Another kind of failure has a box of its own.
    hook.Rules[0].ErrorCode = EIO;
    form.Scanlistneusortieren1Click(nullptr);
    EXPECT_EQ(Dialogs->MessageTexts().size(), 2u);
    // Saved again: the next failure is reported again.
    hook.Rules.clear();
    form.Scanlistneusortieren1Click(nullptr);
    EXPECT_EQ(Dialogs->MessageTexts().size(), 2u);
    hook.Rules = {{.Path = ScanListPath(), .FailAfter = 0, .ErrorCode = ENOSPC}};
    form.Scanlistneusortieren1Click(nullptr);
    EXPECT_EQ(Dialogs->MessageTexts(), (Strings{box(full), Dialogs->MessageTexts()[1], box(full)}));
    EXPECT_EQ(BookingList->Count(), 1) << "nothing in memory is dropped";

    // The close still offers to try again.
    Dialogs->Shown.clear();
    Dialogs->MessageAnswers = {mrCancel};
    EXPECT_FALSE(form.close());
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    EXPECT_EQ(Dialogs->Shown[0].Buttons, (TMsgDlgButtons{mbRetry, mbAbort, mbCancel}));
    hook.Rules.clear();
    EXPECT_TRUE(form.close());
}

TEST_F(DaySaves, OneArchiveFolderPerRunHoweverManySaves)
{
    apptest::WriteScanList(ScanListPath(), {}, {kDone});
    SetFixedNow(At(9, 0, 0));
    auto& form = Start();
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    for (int i = 0; i < 3; ++i) {
        SetFixedNow(At(9, 0, i));
        form.Scanlistneusortieren1Click(nullptr);
        Word key = VK_ADD;
        form.FormKeyDown(&form, key, ssCtrl);
    }
    ASSERT_TRUE(WaitForSaves(form));
    EXPECT_EQ(ArchiveFolders(), Strings{"2026-03-05_09-00-00"});
    ASSERT_TRUE(form.close());
    EXPECT_EQ(ArchiveFolders(), Strings{"2026-03-05_09-00-00"});
    DestroyMainForm();

    // The next run archives the file as the first run left it.
    const auto left = testsupport::ReadFileBytes(ScanListPath());
    ResetLists();
    SetFixedNow(At(10, 0, 0));
    auto& again = Start();
    again.Scanlistneusortieren1Click(nullptr);
    EXPECT_EQ(ArchiveFolders(), (Strings{"2026-03-05_09-00-00", "2026-03-05_10-00-00"}));
    EXPECT_EQ(testsupport::ReadFileBytes(Folder + "Archiv/2026-03-05_10-00-00/Scanlist.bin"), left);
}

TEST_F(DaySaves, ImportedFilesGoToTheArchiveOnceTheirSaveSucceeded)
{
    WriteBookingFile(kBookingFile, {{23, "P1/14", At(7, 0, 0), At(8, 0, 0)}});
    auto& form = Start();
    {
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
    EXPECT_EQ(counting.Saves(ScanListPath()), 0) << "deferred";
    EXPECT_TRUE(form.FDeferredListSave.Enabled());
    EXPECT_EQ(form.FDeferredListSave.Interval(), TVazerirurezid_Mainform::DeferredSaveDelay);
    // The pause is over: one save for both edits.
    form.FDeferredListSave.OnTimer()();
    ASSERT_TRUE(WaitForSaves(form));
    EXPECT_EQ(counting.Saves(ScanListPath()), 1);
    EXPECT_FALSE(form.FDeferredListSave.Enabled());
    // A command's save takes a waiting edit with it.
    form.BuchTreeNewText(form.BuchTree, node, 6, "zuletzt");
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
    guitest::ShowActive(form);
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    form.BuchTree->SetFocus();
    form.BuchTree->SetFocusedColumn(6);
    form.BuchTree->SetFocusedNode(form.BuchTree->GetFirst());
    ASSERT_TRUE(form.BuchTree->IsEditing());
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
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
    FileSetReadOnly(ScanListPath(), true);
    const auto before = testsupport::ReadFileBytes(ScanListPath());
    Dialogs->MessageAnswers = {mrNo}; // not taken over
    auto& form = CreateMainForm();
    WaitForDocuments();
    ASSERT_EQ(RunMode, 2);
    form.Scanlistneusortieren1Click(nullptr);
    form.BuchTreeNewText(form.BuchTree, form.BuchTree->GetFirst(), 6, "nie");
    EXPECT_FALSE(form.FDeferredListSave.Enabled());
    EXPECT_FALSE(form.FListSaver);
    EXPECT_TRUE(form.close());
    EXPECT_EQ(testsupport::ReadFileBytes(ScanListPath()), before);
    EXPECT_FALSE(FileExists(Folder + "Archiv"));
    FileSetReadOnly(ScanListPath(), false);
}

} // namespace
