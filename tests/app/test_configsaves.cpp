// Settings changed in the window are written while the program runs, in
// normal mode only: soon after the change (a text field once its editing
// ends), as the close writes them, with the break, core-time and rounding
// sections as their page last accepted them; a failed write is told once per
// cause until a write succeeds.

#include "tests/app/SettingsTestSupport.h"

#include "controls/ZdEdit.h"
#include "core/zeexport.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/gui/Application.h"
#include "platform/gui/Deferred.h"
#include "tests/common/SaveHook.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using apptest::WaitUntil;
using testsupport::ReadFileText;

namespace {

TDateTime At(int h, int m) { return EncodeTime(h, m, 0, 0); }

const std::string kKeptLines = "[Fremd]\r\nx=1\r\n";

class ConfigSaves : public apptest::SettingsTest {
protected:
    // A settings file with keys the program does not know, and the window on it.
    TVazerirurezid_Mainform& Start(const std::vector<std::string>& args = {})
    {
        // Each start writes a fresh settings file made of the basic settings, a SoundRulesSince
        // line and the unknown section, so every case begins from the same text.
        PrepareStandardFolder();
        WriteIni(BasicIni({"SoundRulesSince=46082"}) + kKeptLines);
        auto& form = CreateMainForm(args);
        // The documents are loaded before the test acts, and the shown dialogs are cleared after
        // that, so later checks see only the messages the test itself causes.
        WaitForDocuments();
        Dialogs->Shown.clear();
        return form;
    }


    // Handles events for longer than the save waits after a change.
    static void PassTheSaveDelay()
    {
        QElapsedTimer timer;
        timer.start();
        // Twice the configured delay plus half a second lets a save armed by the last change fire
        // before the caller checks the file; the short sleep keeps the loop from spinning.
        while (timer.elapsed() < 2 * TVazerirurezid_Mainform::ConfigSaveDelay + 500) {
            ProcessMessages();
            QThread::msleep(5);
        }
    }

    // A plain substring search over the whole file, so a run of several lines can be checked
    // wherever it sits.
    bool IniHolds(const std::string& text) const { return ReadFileText(IniPath()).find(text) != std::string::npos; }

    // Types text over the field's contents, key by key.
    static void TypeOver(QWidget* field, const char* text)
    {
        // Ctrl+A selects the whole contents first, so the typed keys replace the old text instead
        // of adding to it.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, QString::fromUtf8(text));
    }
};

// One kind of change, run in order against a single window, so each case sees the file as the
// earlier cases left it.
struct ChangeCase {
    const char* Name;
    // Typing that does not yet count as a change; may be empty.
    std::function<void(TVazerirurezid_Mainform&)> Type;
    // What makes the change count.
    std::function<void(TVazerirurezid_Mainform&)> Finish;
    // Every case's text starts or ends with a line break, so a key cannot match the tail of a
    // longer key.
    std::string Written; // a run of lines the file holds afterwards
};

TEST_F(ConfigSaves, EachKindOfChangeIsWrittenSoonAndKeysNotKnownStay)
{
    auto& form = Start();
    // A key written by someone else after the start stays too.
    testsupport::WriteFileText(IniPath(), ReadFileText(IniPath()) + "[Later]\r\ny=2\r\n");
    // With an empty rule list the hook fails no write and only counts the writes to each path.
    testsupport::TSaveHookScope counting({});

    // OldItems=31 after one Up step shows that the field starts at 30; the later typed 45 replaces
    // that value.
    const ChangeCase cases[] = {
        {"a box clicked", {}, [](auto& f) { f.cbDontExportToday->click(); },
         "\r\nDontExportToday=1\r\n"},
        {"a number stepped", {}, [](auto& f) { QTest::keyClick(f.OldItems, Qt::Key_Up); }, "\r\nOldItems=31\r\n"},
        {"a number typed, then Return", [](auto& f) { TypeOver(f.OldItems, "45"); },
         [](auto& f) { QTest::keyClick(f.OldItems, Qt::Key_Return); }, "\r\nOldItems=45\r\n"},
        {"a text typed, then Return", [](auto& f) { TypeOver(f.edPnrFormat, "nnnnn/jj"); },
         [](auto& f) { QTest::keyClick(f.edPnrFormat, Qt::Key_Return); }, "\r\nProjectNumberFormat=nnnnn/jj\r\n"},
        {"a text typed, then the focus moved on", [](auto& f) { TypeOver(f.edKommenScan, "K1"); },
         [](auto& f) {
             // A focus-out event is sent straight to the field, which ends its editing without
             // another widget having to take the focus.
             QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
             QApplication::sendEvent(f.edKommenScan, &out);
         },
         "\r\nKommenScan=K1\r\n"},
        {"the data directory typed, then Return", [](auto& f) { TypeOver(f.edKeldoDataPath, "D:\\Keldo\\"); },
         [](auto& f) { QTest::keyClick(f.edKeldoDataPath, Qt::Key_Return); }, "\r\nKeldoDataPath=D:\\Keldo\\\r\n"},
        {"an export file chosen", {},
         [this](auto& f) {
             Dialogs->PathAnswers = {Folder + "export.csv"};
             f.btnExportClick(f.btnExport);
         },
         "\r\nLastExportName=" + Folder + "export.csv\r\n"},
        {"the break page left",
         [this](auto& f) {
             // The break page is made current before the entries, because only leaving it checks
             // the page and writes its section.
             f.PageControl1->setCurrentWidget(f.TabPausen);
             Box("P21Enable")->setChecked(true);
             Time("P21S")->SetTime(At(9, 0));
             Time("P21E")->SetTime(At(9, 30));
         },
         [](auto& f) { f.PageControl1->setCurrentWidget(f.TabSheet3); },
         "P21S_Time=30.12.1899 09:00:00\r\nP21E_Time=30.12.1899 09:30:00\r\nP21enable=1\r\n"},
        {"the core-time page left",
         [this](auto& f) {
             f.PageControl1->setCurrentWidget(f.TabKernarbeitszeit);
             f.cbKernarbeitszeit->setChecked(true);
             Time("dtpKernarbeitszeitStart1")->SetTime(At(7, 0));
             Time("dtpKernarbeitszeitEnde1")->SetTime(At(16, 0));
             f.cbRoundFirstAndLast->setChecked(true);
             f.cbRundenAufStop->SetItemIndex(4);
         },
         [](auto& f) { f.PageControl1->setCurrentWidget(f.TabSheet3); },
         "[Kernarbeitszeit]\r\nEnabled=1\r\nBeginn1=07:00:00\r\nEnde1=16:00:00\r\n"},
    };
    // The write count from the last case; each case must raise it.
    int saves = 0;
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Typing alone must not arm the deferred save or cause a write; only Finish makes the edit
        // count.
        if (c.Type) {
            c.Type(form);
            ProcessMessages();
            EXPECT_FALSE(form.FDeferredConfigSave.Enabled()) << "not yet a change";
            EXPECT_EQ(counting.Saves(IniPath()), saves);
        }
        c.Finish(form);
        EXPECT_TRUE(WaitUntil([&] { return counting.Saves(IniPath()) > saves; })) << "no write";
        // The new count becomes the baseline even if one case caused more than one write.
        saves = counting.Saves(IniPath());
        EXPECT_TRUE(IniHolds(c.Written)) << ReadFileText(IniPath());
    }
    // RoundToStop=4 comes from the item index set in the core-time case; the other rounding lines
    // are the values the page held.
    EXPECT_TRUE(IniHolds("\r\n[RoundFirstAndLast]\r\nEnabled=1\r\nRoundToStart=2\r\nKarenzzeitStart=5\r\n"
                         "RoundToStop=4\r\n"));
    EXPECT_TRUE(IniHolds("\r\nSoundRulesSince=46082\r\n"));
    // Both the unknown section from the start and the one added after the start survive every
    // write, in that order.
    EXPECT_TRUE(IniHolds(kKeptLines + "[Later]\r\ny=2\r\n"));
    // gtest streams the message only when the check fails, so front() is reached only when the
    // list is not empty.
    EXPECT_TRUE(Dialogs->MessageTexts().empty()) << Dialogs->MessageTexts().front();

    // Leaving a page unchanged, or a field without typing, writes nothing.
    form.PageControl1->setCurrentWidget(form.TabPausen);
    // Leaving the break page without an edit must not count as a change.
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    QTest::keyClick(form.edPnrFormat, Qt::Key_Return);
    // If nothing was armed, this wait passes at once, and the count must then be unchanged.
    EXPECT_TRUE(WaitUntil([&] { return !form.FDeferredConfigSave.Enabled(); }));
    EXPECT_EQ(counting.Saves(IniPath()), saves);
    // Nothing is left beside the file.
    for (const TSearchEntry& e : FindFiles(Folder + "*"))
        EXPECT_EQ(e.Name.find("Lumtrek.ini."), std::string::npos) << e.Name;
}

struct RefusedCase {
    const char* Name;
    // A pointer to a member, so each case can name its page before the window it belongs to
    // exists.
    QWidget* TVazerirurezid_Mainform::*Page;
    std::function<void(TVazerirurezid_Mainform&)> Enter; // a wrong entry
    // The text of the one message box that leaving the page must show.
    const char* Box;
    std::function<void()> Correct;
    std::string Before; // what the file holds of the page until it accepts the entry
    std::string After;
};

TEST_F(ConfigSaves, AnEntryItsPageRefusesIsNotWrittenWhileOtherSettingsAre)
{
    // In each case the first pair is wrong and the page also holds good entries; the write must
    // hold all of them back until the page accepts the entry.
    const RefusedCase cases[] = {
        {"a break ending before it begins", &TVazerirurezid_Mainform::TabPausen,
         [this](auto&) {
             Box("P11Enable")->setChecked(true);
             Time("P11S")->SetTime(At(10, 0));
             Time("P11E")->SetTime(At(9, 0));
             Box("P12Enable")->setChecked(true); // a good entry of the page, held back with it
             Time("P12S")->SetTime(At(12, 0));
             Time("P12E")->SetTime(At(12, 30));
         },
         "Das Ende der Pause muß nach dem Beginn sein!", [this]() { Time("P11E")->SetTime(At(10, 15)); },
         "P11enable=0\r\nP12S_Time=30.12.1899\r\nP12E_Time=30.12.1899\r\nP12enable=0\r\n",
         "P11S_Time=30.12.1899 10:00:00\r\nP11E_Time=30.12.1899 10:15:00\r\nP11enable=1\r\n"
         "P12S_Time=30.12.1899 12:00:00\r\nP12E_Time=30.12.1899 12:30:00\r\nP12enable=1\r\n"},
        {"a core time ending before it begins", &TVazerirurezid_Mainform::TabKernarbeitszeit,
         [this](auto& f) {
             f.cbKernarbeitszeit->setChecked(true);
             Time("dtpKernarbeitszeitStart1")->SetTime(At(7, 0));
             Time("dtpKernarbeitszeitEnde1")->SetTime(At(16, 0));
             // The first core-time pair is valid; only the second ends before it begins.
             Time("dtpKernarbeitszeitStart2")->SetTime(At(8, 0));
             Time("dtpKernarbeitszeitEnde2")->SetTime(At(7, 0));
         },
         "Der Beginn der Kernarbeitszeit muß vor dem Ende sein!",
         [this]() { Time("dtpKernarbeitszeitEnde2")->SetTime(At(17, 0)); },
         "[Kernarbeitszeit]\r\nEnabled=0\r\nBeginn1=00:00:00\r\nEnde1=00:00:00\r\n",
         "[Kernarbeitszeit]\r\nEnabled=1\r\nBeginn1=07:00:00\r\nEnde1=16:00:00\r\nBeginn2=08:00:00\r\n"
         "Ende2=17:00:00\r\n"},
    };
    // Each case starts a fresh window and destroys it at the end, so one refusal does not carry
    // into the next case.
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto& form = Start();
        QWidget* page = form.*c.Page;
        form.PageControl1->setCurrentWidget(page);
        c.Enter(form);
        // The refused page keeps the focus and shows exactly its one message.
        form.PageControl1->setCurrentWidget(form.TabSheet3);
        EXPECT_EQ(form.PageControl1->currentWidget(), page);
        EXPECT_EQ(Dialogs->MessageTexts(), std::vector<std::string>{c.Box});
        if (page == form.TabKernarbeitszeit) {
            EXPECT_EQ(CoreTime.Beginn[1], At(7, 0)) << "the export takes what the check copied";
        }

        // The export's file name is a setting too, and the export stays at hand.
        testsupport::TSaveHookScope counting({});
        Dialogs->PathAnswers = {Folder + "export.csv"};
        form.btnExportClick(form.btnExport);
        ASSERT_TRUE(WaitUntil([&] { return counting.Saves(IniPath()) == 1; }));
        EXPECT_TRUE(IniHolds("\r\nLastExportName=" + Folder + "export.csv\r\n"));
        // Other settings were written, yet the refused page's section is still as it was loaded.
        EXPECT_TRUE(IniHolds(c.Before)) << ReadFileText(IniPath());

        // Once the entry is corrected, leaving the page succeeds, and the second write holds both
        // the corrected entry and the good entries held back with it.
        c.Correct();
        form.PageControl1->setCurrentWidget(form.TabSheet3);
        ASSERT_EQ(form.PageControl1->currentWidget(), form.TabSheet3);
        ASSERT_TRUE(WaitUntil([&] { return counting.Saves(IniPath()) == 2; }));
        EXPECT_TRUE(IniHolds(c.After)) << ReadFileText(IniPath());
        DestroyMainForm();
    }
}

TEST_F(ConfigSaves, ReadOnlyAndTerminalInstancesNeverWriteTheFile)
{
    // The read-only mode comes from a scan list that is locked and read-only, as another running
    // instance would leave it; the other two modes come from the command line.
    for (const char* mode : {"read-only", "/I", "/S"}) {
        SCOPED_TRACE(mode);
        const bool readOnly = std::string(mode) == "read-only";
        std::unique_ptr<TFileLock> otherInstance;
        if (readOnly) {
            apptest::WriteScanList(ScanListPath(), {}, {});
            FileSetReadOnly(ScanListPath(), true);
            otherInstance = std::make_unique<TFileLock>(ScanListPath());
        }
        ResetApplicationTerminated();
        auto& form = Start(readOnly ? std::vector<std::string>{} : std::vector<std::string>{mode});
        // mode[1] tells /I from /S; the read-only start runs without arguments.
        EXPECT_EQ(RunMode, readOnly ? 2 : mode[1] == 'I' ? 3 : 4);
        const std::string before = ReadFileText(IniPath());
        testsupport::TSaveHookScope counting({});

        // Every kind of change from the first test, plus a break entry, is made, and then a full
        // save delay is allowed to pass.
        form.cbDontExportToday->setChecked(true);
        QTest::keyClick(form.OldItems, Qt::Key_Up);
        TypeOver(form.edPnrFormat, "nnnnn/jj");
        QTest::keyClick(form.edPnrFormat, Qt::Key_Return);
        form.PageControl1->setCurrentWidget(form.TabPausen);
        Box("P11Enable")->setChecked(true);
        Time("P11E")->SetTime(At(9, 0));
        form.PageControl1->setCurrentWidget(form.TabSheet3);
        PassTheSaveDelay();

        EXPECT_EQ(counting.Saves(IniPath()), 0);
        // Neither a counted write nor any change to the text is allowed.
        EXPECT_EQ(ReadFileText(IniPath()), before);
        DestroyMainForm();
        // The lock is released before the read-only flag is cleared and the scan list is deleted.
        if (readOnly) {
            otherInstance.reset();
            FileSetReadOnly(ScanListPath(), false);
            DeleteFile(ScanListPath());
        }
    }
}

TEST_F(ConfigSaves, AFailedWriteIsToldOncePerCauseUntilAWriteSucceeds)
{
    auto& form = Start();
    const std::string before = ReadFileText(IniPath());
    const std::string intro = "Die Daten konnten nicht gespeichert werden:\r\nDie Einstellungen konnten nicht in \"" +
                              IniPath() + "\" gespeichert werden: ";
    const std::string diskFull = intro + "Auf dem Datenträger ist nicht genügend Speicherplatz.\r\n";
    const std::string folder = intro + "Unter diesem Namen besteht ein Ordner.\r\n";
    // Each message is cut after its first line break that is followed by an empty line. For
    // example "A:\r\nB\r\n\r\nC" keeps "A:\r\nB\r\n", which is why the expected texts end in one
    // line break.
    const auto boxes = [this]() {
        std::vector<std::string> starts;
        for (const std::string& text : Dialogs->MessageTexts())
            starts.push_back(text.substr(0, text.find("\r\n\r\n") + 2));
        return starts;
    };
    // Each change raises the value by one, so every setValue differs from the last and counts as a
    // change.
    int value = 40;
    // A change, and the write it makes.
    const auto change = [&](testsupport::TSaveHookScope& hook) {
        const int saves = hook.Saves(IniPath());
        form.OldItems->setValue(++value);
        // The wait also requires the deferred save to be disarmed, so any message from that write
        // has already been shown.
        return WaitUntil([&] { return hook.Saves(IniPath()) > saves && !form.FDeferredConfigSave.Enabled(); });
    };

    {
        // Under this rule, writes to the settings file fail with ENOSPC.
        testsupport::TSaveHookScope full({{.Path = IniPath(), .FailAfter = 10, .ErrorCode = ENOSPC}});
        ASSERT_TRUE(change(full));
        EXPECT_EQ(boxes(), std::vector<std::string>{diskFull});
        EXPECT_EQ(Dialogs->Shown.at(0).Type, mtError);
        ASSERT_TRUE(change(full));
        // A second failure with the same cause adds no box.
        EXPECT_EQ(boxes().size(), 1u) << "the same cause again";
        EXPECT_EQ(ReadFileText(IniPath()), before) << "the old file stays whole";
    }

    // Another cause is told, once.
    ASSERT_EQ(::unlink(IniPath().c_str()), 0);
    ASSERT_EQ(::mkdir(IniPath().c_str(), 0777), 0);
    // Here no hook is active, so the loop waits only for the deferred save to run; the two changes
    // show that the folder cause is told once.
    for (int i = 0; i < 2; ++i) {
        form.OldItems->setValue(++value);
        ASSERT_TRUE(WaitUntil([&] { return !form.FDeferredConfigSave.Enabled(); }));
    }
    EXPECT_EQ(boxes(), (std::vector<std::string>{diskFull, folder}));

    // Once a write succeeds, the first cause is told again.
    ASSERT_EQ(::rmdir(IniPath().c_str()), 0);
    testsupport::TSaveHookScope counting({});
    // The successful write adds no box, but it clears the causes already told.
    ASSERT_TRUE(change(counting));
    EXPECT_TRUE(IniHolds("\r\nOldItems=" + std::to_string(value) + "\r\n"));
    EXPECT_EQ(boxes().size(), 2u);
    // The rules are swapped on the live hook, so the next write fails again with the first cause.
    counting.Rules = {{.Path = IniPath(), .FailAfter = 10, .ErrorCode = ENOSPC}};
    ASSERT_TRUE(change(counting));
    EXPECT_EQ(boxes(), (std::vector<std::string>{diskFull, folder, diskFull}));
}

// A failure of the settings file that waits for a command to end is still
// told when the lists are saved meanwhile: that save mends only the lists.
TEST_F(ConfigSaves, AFailureWaitingForACommandOutlivesASaveOfTheLists)
{
    auto& form = Start();
    testsupport::TSaveHookScope full({{.Path = IniPath(), .FailAfter = 10, .ErrorCode = ENOSPC}});
    {
        // While the command scope is open, a failure is held back instead of being shown over the
        // command.
        TCommandScope command(form);
        const int saves = full.Saves(IniPath());
        form.OldItems->setValue(41);
        ASSERT_TRUE(WaitUntil([&] { return full.Saves(IniPath()) > saves && !form.FDeferredConfigSave.Enabled(); }));
        EXPECT_TRUE(Dialogs->MessageTexts().empty()) << "not over the command";
        // Saving the lists succeeds but must not clear the settings failure that is waiting.
        ASSERT_TRUE(form.SaveListsNow(true));
    }
    // After the command ends, the waiting failure is shown as a single box.
    ASSERT_TRUE(WaitUntil([&] { return !Dialogs->MessageTexts().empty(); }));
    EXPECT_EQ(Dialogs->MessageTexts().size(), 1u);
    EXPECT_NE(Dialogs->MessageTexts().at(0).find("Die Einstellungen konnten nicht in"), std::string::npos);
}

} // namespace

namespace {

// The start's note of since when the scan rules hold, when the settings file
// cannot be written then: tried again soon, told once, and written with the
// next change once the file can be written.
TEST_F(ConfigSaves, ANoteTheStartCouldNotWriteIsToldAndWrittenLater)
{
    PrepareStandardFolder();
    // This basic file has no SoundRulesSince line, so the start tries to write one.
    WriteIni(BasicIni());
    TVazerirurezid_Mainform* form = nullptr;
    {
        // FailAfter 0 makes every write to the settings file fail from the first one.
        testsupport::TSaveHookScope full({{.Path = IniPath(), .FailAfter = 0, .ErrorCode = ENOSPC}});
        form = &CreateMainForm();
        WaitForDocuments();
        ASSERT_TRUE(WaitUntil([this] { return !Dialogs->MessageTexts().empty(); }));
        // The write is tried again after the delay, but the same cause must not produce a second
        // box.
        PassTheSaveDelay();
        ASSERT_EQ(Dialogs->MessageTexts().size(), 1u);
        EXPECT_NE(Dialogs->MessageTexts()[0].find("Die Einstellungen konnten nicht in"), std::string::npos);
        EXPECT_FALSE(IniHolds("SoundRulesSince="));
    }
    // With the hook gone, the next change writes both the changed value and the note the start
    // could not write.
    form->OldItems->setValue(41);
    ASSERT_TRUE(WaitUntil([this] { return IniHolds("\r\nSoundRulesSince=0\r\n"); }));
    EXPECT_TRUE(IniHolds("\r\nOldItems=41\r\n"));
}

} // namespace
