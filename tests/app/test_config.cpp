/*
 * Tests how the main window reads and writes its settings file: the defaults in a fresh folder,
 * taking over old settings files (one silently, several through a chooser), values as read, the
 * exact key order of a save, and the messages when the file cannot be written or read.
 * ConfigTest's Load creates the window once and then runs LoadConfig again, so each test first
 * writes the files it wants found. Dialogs are scripted through queued answers and checked through
 * the log of what was shown. Further tests cover the settings page's controls, ISO-8859-1 texts
 * that go back byte for byte, and the noting of SoundRulesSince at the first start.
 */
#include "app/splashu.h"
#include "app/whichinitouseu.h"
#include "controls/ZdEdit.h"
#include "core/CoreSettings.h"
#include "core/zebuilder.h"
#include "core/zeexport.h"
#include "core/zetypes.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/IniFiles.h"
#include "platform/StringList.h"
#include "platform/Text.h"
#include "platform/gui/Deferred.h"
#include "platform/gui/MaskEdit.h"
#include "tests/app/SettingsTestSupport.h"
#include "tests/common/SaveHook.h"
#include "tests/common/TestSupport.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <cerrno>
#include <charconv>
#include <optional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using testsupport::ReadFileText;
using testsupport::WriteFileText;

namespace {

// Settings fixture with a reloading window and a filter over the dialog log.
class ConfigTest : public apptest::SettingsTest {
protected:
    // The window, then the settings read again from what the test left in the
    // folder, so each test decides what LoadConfig finds.
    TVazerirurezid_Mainform& Load()
    {
        // Only the first call creates the window; later calls reuse it.
        if (!Form) {
            // The start notes in a new settings file since when the scan rules
            // hold; the test's own files come after it.
            const bool existed = FileExists(IniPath());
            CreateMainForm();
            // Deleted only when the start created it, so a settings file the test wrote before
            // Load stays.
            if (!existed)
                DeleteFile(IniPath());
        }
        // Runs on every call, so files changed since the last Load are read again.
        Form->LoadConfig();
        return *Form;
    }

    // Names of form dialogs only, taken from the log's Text; message boxes and folder dialogs are
    // left out.
    std::vector<std::string> FormsShown() const
    {
        std::vector<std::string> names;
        for (const auto& r : Dialogs->Shown)
            if (r.kind == TDialogRecord::Form)
                names.push_back(r.Text);
        return names;
    }
};

// A time of day with date part 0, as break and core-time records hold it.
TDateTime At(int h, int m, int s = 0) { return EncodeTime(h, m, s, 0); }

// Puts a socket in the place of a file: it exists and is no folder, yet it
// cannot be opened for reading, like a file that another program holds or a
// share that does not answer (file permissions do not stop root).
void PutUnreadableEntry(const std::string& path)
{
    // Zero-filled, so the path copied below, shorter than sun_path by the check, keeps a
    // terminating zero.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path) << path;
    path.copy(addr.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Binding creates the socket's entry in the file system, which remains after the descriptor is
    // closed.
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::close(fd);
    // Checked after the close, so the descriptor is released even when binding fails.
    ASSERT_EQ(bound, 0) << path;
}

bool IsSocket(const std::string& path)
{
    struct stat st {};
    // False also when stat fails, as for a path that does not exist.
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace

TEST_F(ConfigTest, AFreshFolderGivesTheDefaults)
{
    auto& f = Load();
    EXPECT_EQ(FormsShown(), std::vector<std::string>{});
    // Loading alone writes no settings file.
    EXPECT_FALSE(FileExists(IniPath()));
    EXPECT_EQ(f.edKeldoDataPath->Text(), "..\\");
    EXPECT_EQ(f.edPnrFormat->text().toStdString(), "nnnn/jj");
    EXPECT_TRUE(f.cbAutoReadManual->isChecked());
    EXPECT_TRUE(f.edAutoReadInterval->isEnabled());
    EXPECT_EQ(f.edAutoReadInterval->value(), 10);
    for (QCheckBox* box : {f.cbLohnarterfassen, f.cbKostenstelleErfassen, f.cbBuchungstexterfassen,
                           f.cbKostenarterfassen, f.cbTreeDropdown})
        EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
    EXPECT_FALSE(f.cbTimeScanStart->isChecked());
    EXPECT_FALSE(f.cbDontExportToday->isChecked());
    EXPECT_EQ(f.edKommenScan->text().toStdString(), "");
    EXPECT_EQ(f.OldItems->value(), 30);
    EXPECT_EQ(f.sd.FileName, "");

    EXPECT_FALSE(f.cbKernarbeitszeit->isChecked());
    EXPECT_FALSE(f.gbKernarbeitszeit->isEnabled());
    EXPECT_EQ(f.edKarenzzeit->text().toStdString(), "5");
    EXPECT_FALSE(f.cbRoundFirstAndLast->isChecked());
    EXPECT_EQ(f.cbRundenaufStart->Text(), "Viertel Stunde");
    EXPECT_EQ(f.cbRundenAufStop->Text(), "Viertel Stunde");
    EXPECT_EQ(f.edRundenkarenzStart->text().toStdString(), "5");
    EXPECT_EQ(f.edRundenKarenzStop->text().toStdString(), "5");
    EXPECT_EQ(CoreTime.Karenz, 5);
    // The records hold 2 while both boxes show "Viertel Stunde".
    EXPECT_EQ(RoundFirstAndLast.RoundToStart, 2);
    EXPECT_EQ(RoundFirstAndLast.RoundToStop, 2);
    // Day 3, break 2 is off; the indices run as in the P<day><break> keys.
    EXPECT_FALSE(BreakTable[3][2].Enabled);
}

TEST_F(ConfigTest, OneOldIniFileIsTakenOverWithoutAQuestion)
{
    CreateMainForm();
    DeleteFile(IniPath()); // what the start noted in a new file
    // A name other than IniPath's: the takeover moves it, so the old name disappears and its
    // content arrives unchanged.
    WriteFileText(Folder + "Zeiterfassung.INI", "[config]\r\nOldItems=12\r\n");
    ::mkdir((Folder + "folder.ini").c_str(), 0777); // a folder does not count
    // The folder named like an ini file is no second candidate, so no chooser appears.
    auto& f = Load();
    EXPECT_EQ(FormsShown(), std::vector<std::string>{});
    EXPECT_FALSE(FileExists(Folder + "Zeiterfassung.INI"));
    EXPECT_EQ(ReadFileText(IniPath()), "[config]\r\nOldItems=12\r\n");
    EXPECT_EQ(f.OldItems->value(), 12);
}

TEST_F(ConfigTest, SeveralOldIniFilesLetTheUserChoose)
{
    struct Case {
        const char* name;
        int row;     // the line selected, -1 for none
        int result;  // how the dialog ends
        const char* takenOver;
    };
    // The result decides, not the selection: row 0 selected with Cancel takes nothing, and OK
    // without a row takes nothing either.
    const Case cases[] = {
        {.name = "OK on the second", .row = 1, .result = mrOk, .takenOver = "b.ini"},
        {.name = "closed by the frame", .row = 0, .result = mrCancel, .takenOver = nullptr},
        {.name = "OK without a line", .row = -1, .result = mrOk, .takenOver = nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DestroyMainForm();
        DeleteFile(IniPath());
        WriteFileText(Folder + "a.ini", "[config]\r\nOldItems=1\r\n");
        WriteFileText(Folder + "b.ini", "[config]\r\nOldItems=2\r\n");
        CreateMainForm();
        DeleteFile(IniPath()); // what the start noted in a new file
        // Forgets what the start showed, so only the dialogs of Load are compared.
        Dialogs->Shown.clear();
        std::vector<std::string> listed;
        // Runs when the chooser opens: checks its title and that nothing is selected, records the
        // listed names, selects the case's row and ends with its result.
        Dialogs->FormAnswers.push_back([&](QWidget& w) {
            auto& dialog = dynamic_cast<TwhichIniToUseForm&>(w);
            EXPECT_EQ(dialog.windowTitle().toStdString(), "Bitte Konfigurationsdatei wählen");
            EXPECT_EQ(dialog.ListBox1->selectedItems().size(), 0);
            for (int i = 0; i < dialog.ListBox1->count(); ++i)
                listed.push_back(dialog.ListBox1->item(i)->text().toStdString());
            if (c.row >= 0)
                dialog.ListBox1->setCurrentRow(c.row);
            return c.result;
        });
        auto& f = Load();
        EXPECT_EQ(FormsShown(), std::vector<std::string>{"whichIniToUseForm"});
        EXPECT_EQ(listed, (std::vector<std::string>{"a.ini", "b.ini"}));
        if (c.takenOver) {
            EXPECT_FALSE(FileExists(Folder + c.takenOver));
            // OldItems 2 comes from b.ini, which is now moved away.
            EXPECT_EQ(f.OldItems->value(), 2);
        } else {
            EXPECT_FALSE(FileExists(IniPath()));
            EXPECT_TRUE(FileExists(Folder + "a.ini"));
            EXPECT_TRUE(FileExists(Folder + "b.ini"));
            // Without a takeover the default of 30 holds and both candidates stay.
            EXPECT_EQ(f.OldItems->value(), 30);
        }
        DeleteFile(Folder + "a.ini");
        DeleteFile(Folder + "b.ini");
    }
}

TEST_F(ConfigTest, AtTheFirstStartTheSplashGivesWayToTheChoice)
{
    WriteFileText(Folder + "a.ini", "[config]\r\nOldItems=1\r\n");
    WriteFileText(Folder + "b.ini", "[config]\r\nOldItems=2\r\n");
    // Stays empty if the chooser never opens, so the check below also proves it was shown.
    std::optional<bool> splashShown;
    Dialogs->FormAnswers.push_back([&](QWidget& w) {
        if (splash)
            splashShown = splash->isVisible();
        dynamic_cast<TwhichIniToUseForm&>(w).ListBox1->setCurrentRow(0);
        return static_cast<int>(mrOk);
    });
    auto& f = CreateMainForm();
    // The splash is hidden while the chooser is up.
    EXPECT_EQ(splashShown, std::optional<bool>(false));
    EXPECT_EQ(f.OldItems->value(), 1);
    EXPECT_FALSE(FileExists(Folder + "a.ini"));
}

TEST_F(ConfigTest, ValuesAsReadFromTheFile)
{
    // An existing export file in a subfolder; that folder becomes the save dialog's starting
    // folder.
    const std::string exportFile = Folder + "export/last.csv";
    ::mkdir((Folder + "export").c_str(), 0777);
    WriteFileText(exportFile, "");
    // Section and key names in other case, words where numbers belong and an out-of-range number,
    // to see how each is taken.
    WriteIni("[Config]\r\n"
             "KeldoDataPath=D:\\Keldo\\\r\n"
             "projectnumberformat=nnnnn-jj\r\n"
             "LastExportName=" + exportFile + "\r\n"
             "AutoReadManual=ja\r\n"
             "AutoReadInterval=zehn\r\n"
             "LohnartErfassen=0\r\n"
             "TimeScanStart=1\r\n"
             "DontExportToday=1\r\n"
             "KommenScan=K\xC3\xBC\r\n"
             "OldItems=0\r\n"
             "[Pausen]\r\n"
             "P11S_Time=30.12.1899 09:00:00\r\n"
             "P11E_Time=30.12.1899 09:15:00\r\n"
             "P11enable=1\r\n"
             "P52enable=1\r\n"
             "P73S_Time=unlesbar\r\n"
             "[RoundFirstAndLast]\r\n"
             "Enabled=1\r\nRoundToStart=7\r\nKarenzzeitStart=3\r\nRoundToStop=4\r\nKarenzzeitStop=x\r\n");
    auto& f = Load();
    EXPECT_EQ(f.edKeldoDataPath->Text(), "D:\\Keldo\\");
    // "[Config]" and "projectnumberformat" are found despite their case.
    EXPECT_EQ(f.edPnrFormat->text().toStdString(), "nnnnn-jj");
    EXPECT_EQ(CoreSettings().PnrFormat(), "nnnnn-jj");
    EXPECT_TRUE(CoreSettings().DontExportToday());
    EXPECT_EQ(f.sd.FileName, exportFile);
    EXPECT_EQ(f.sd.InitialDir, Folder + "export/");
    // "ja" is not read as true, and "zehn" leaves the interval at its default of 10.
    EXPECT_FALSE(f.cbAutoReadManual->isChecked());
    EXPECT_FALSE(f.edAutoReadInterval->isEnabled());
    EXPECT_EQ(f.edAutoReadInterval->value(), 10);
    EXPECT_FALSE(f.cbLohnarterfassen->isChecked());
    EXPECT_TRUE(f.cbTimeScanStart->isChecked());
    EXPECT_EQ(f.edKommenScan->text().toStdString(), "K\xC3\xBC");
    // OldItems=0 lies below the box's minimum of 1 and shows as 1.
    EXPECT_EQ(f.OldItems->value(), 1);

    // P11S, stored with date and time, shows as the time alone.
    EXPECT_EQ(Time("P11S")->Text(), "09:00:00");
    EXPECT_TRUE(Time("P11S")->isEnabled());
    EXPECT_EQ(BreakTable[1][1].Start, At(9, 0));
    EXPECT_EQ(BreakTable[1][1].Ende, At(9, 15));
    EXPECT_TRUE(BreakTable[1][1].Enabled);
    // Enabled with no times: the edits' times as they are.
    EXPECT_TRUE(BreakTable[5][2].Enabled);
    EXPECT_TRUE(Time("P52S")->isEnabled());
    EXPECT_EQ(BreakTable[5][2].Start, 0.0);
    // The unreadable start time reads as 0, and the P73 edit, with no enable key in the file, is
    // disabled.
    EXPECT_EQ(Time("P73S")->Time(), 0.0);
    EXPECT_FALSE(Time("P73S")->isEnabled());

    EXPECT_TRUE(f.gbRoundFirstAndLast->isEnabled());
    EXPECT_EQ(RoundFirstAndLast.RoundToStart, 7);
    // RoundToStart 7 selects item 2 while RoundToStop 4 selects item 4, so the stored value is not
    // the item index.
    EXPECT_EQ(f.cbRundenaufStart->ItemIndex(), 2);
    EXPECT_EQ(RoundFirstAndLast.RoundToStop, 4);
    EXPECT_EQ(f.cbRundenAufStop->ItemIndex(), 4);
    EXPECT_EQ(f.edRundenkarenzStart->text().toStdString(), "3");
    // KarenzzeitStop=x keeps the default of 5.
    EXPECT_EQ(f.edRundenKarenzStop->text().toStdString(), "5");
}

TEST_F(ConfigTest, OldFilesPersonaldateiAndCoreTimeWithoutDayNumbers)
{
    WriteIni("[config]\r\n"
             "Personaldatei=C:\\Keldo\\ADRESSEN\\PERSONAL.DBF\r\n"
             "Unknown=a;b\r\n"
             "[Kernarbeitszeit]\r\n"
             "Enabled=1\r\nBeginn=07:00:00\r\nEnde=16:00:00\r\nEnde3=15:30:00\r\nRunden=1\r\nKarenz=10\r\n"
             "[Fremd]\r\nx=1\r\n");
    auto& f = Load();
    // The data path is the folder of the Personaldatei file with "..\" appended.
    EXPECT_EQ(f.edKeldoDataPath->Text(), "C:\\Keldo\\ADRESSEN\\..\\");
    EXPECT_TRUE(CoreTime.Enabled);
    EXPECT_TRUE(f.cbKernarbeitszeit->isChecked());
    EXPECT_TRUE(f.gbKernarbeitszeit->isEnabled());
    // Beginn and Ende without day number hold for days 1 to 5, Ende3 overrides day 3, and days 6
    // and 7 stay 0.
    for (int d = 1; d <= 7; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(CoreTime.Beginn[d], d <= 5 ? At(7, 0) : 0.0);
        EXPECT_EQ(CoreTime.Ende[d], d == 3 ? At(15, 30) : d <= 5 ? At(16, 0) : 0.0);
        EXPECT_EQ(Time("dtpKernarbeitszeitStart" + IntToStr(d))->Time(), CoreTime.Beginn[d]);
    }
    EXPECT_EQ(CoreTime.Karenz, 10);
    EXPECT_EQ(f.edKarenzzeit->text().toStdString(), "10");
    EXPECT_TRUE(CoreTime.Runden);
    EXPECT_TRUE(f.cbRunde->isChecked());

    // Keys found keep their place and unknown keys and sections survive, Personaldatei is emptied,
    // and new keys follow the ones found.
    f.SaveConfig();
    const std::string text = ReadFileText(IniPath());
    // The start noted since when the scan rules hold, after the keys it found.
    EXPECT_NE(text.find("[config]\r\nPersonaldatei=\r\nUnknown=a;b\r\nSoundRulesSince=0\r\n"
                        "KeldoDataPath=C:\\Keldo\\ADRESSEN\\..\\\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[Kernarbeitszeit]\r\nEnabled=1\r\nBeginn=07:00:00\r\nEnde=16:00:00\r\nEnde3=15:30:00\r\n"
                        "Runden=1\r\nKarenz=10\r\nBeginn1=07:00:00\r\nEnde1=16:00:00\r\n"),
              std::string::npos)
        << text;
    // Days 6 and 7 are written as 00:00:00, and the foreign section stays ahead of the sections
    // written anew.
    EXPECT_NE(text.find("Beginn7=00:00:00\r\nEnde7=00:00:00\r\n[Fremd]\r\nx=1\r\n\r\n[Pausen]\r\n"), std::string::npos)
        << text;
}

TEST_F(ConfigTest, SaveWritesEveryKeyInItsOrder)
{
    auto& f = Load();
    f.edKeldoDataPath->SetText("D:\\Keldo\\");
    f.edPnrFormat->setText("nnnn/jj");
    f.sd.FileName = "C:\\export.csv";
    f.OldItems->setValue(45);
    f.edKommenScan->setText(QString::fromUtf8("Kommen \xC3\xA4"));
    f.cbTreeDropdown->setChecked(false);
    Box("P11Enable")->setChecked(true);
    Time("P11S")->SetTime(At(9, 0));
    Time("P11E")->SetTime(At(9, 15, 30));
    // Break times come from the edits, the core and rounding values from the records.
    Time("dtpKernarbeitszeitStart1")->SetTime(At(6, 0));
    CoreTime.Beginn[2] = At(7, 30);
    RoundFirstAndLast.KarenzzeitStop = 8;
    f.SaveConfig();

    // The whole file in write order, with a blank line before each further section.
    std::string expected = "[config]\r\n"
                           "Personaldatei=\r\n"
                           "KeldoDataPath=D:\\Keldo\\\r\n"
                           "LastExportName=C:\\export.csv\r\n"
                           "ProjectNumberFormat=nnnn/jj\r\n"
                           "OldItems=45\r\n"
                           "KommenScan=Kommen \xC3\xA4\r\n"
                           "AutoReadManual=1\r\n"
                           "AutoReadInterval=10\r\n"
                           "LohnartErfassen=1\r\n"
                           "KostenstelleErfassen=1\r\n"
                           "BuchungstextErfassen=1\r\n"
                           "KostenartErfassen=1\r\n"
                           "TreeDropDown=0\r\n"
                           "TimeScanStart=0\r\n"
                           "DontExportToday=0\r\n"
                           "\r\n[Pausen]\r\n";
    // Every break from P11 to P73 is written, 21 in all, each with start, end and enable.
    for (int d = 1; d <= 7; ++d)
        for (int n = 1; n <= 3; ++n) {
            const std::string p = "P" + IntToStr(d) + IntToStr(n);
            const bool monBreakfast = d == 1 && n == 1;
            // A zero time is written as the date alone, a set one in full: 09:00 becomes
            // "30.12.1899 09:00:00".
            expected += p + "S_Time=30.12.1899" + (monBreakfast ? " 09:00:00" : "") + "\r\n";
            expected += p + "E_Time=30.12.1899" + (monBreakfast ? " 09:15:30" : "") + "\r\n";
            expected += p + "enable=" + (monBreakfast ? "1" : "0") + "\r\n";
        }
    expected += "\r\n[Kernarbeitszeit]\r\nEnabled=0\r\n";
    // Day 1 stays 00:00:00 although its edit shows 06:00, and day 2 gets 07:30:00 from the record.
    for (int d = 1; d <= 7; ++d)
        expected += "Beginn" + IntToStr(d) + "=" + (d == 2 ? "07:30:00" : "00:00:00") + "\r\nEnde" + IntToStr(d) +
                    "=00:00:00\r\n";
    expected += "Karenz=5\r\nRunden=0\r\n"
                "\r\n[RoundFirstAndLast]\r\n"
                "Enabled=0\r\nRoundToStart=2\r\nKarenzzeitStart=5\r\nRoundToStop=2\r\nKarenzzeitStop=8\r\n";
    // Exact comparison: any key added, dropped or moved fails it.
    EXPECT_EQ(ReadFileText(IniPath()), expected);

    // And it reads back.
    Form->OldItems->setValue(1);
    // Changes after the save, which the reload below must overwrite.
    Time("P11E")->SetTime(0);
    Load();
    EXPECT_EQ(Form->OldItems->value(), 45);
    // The seconds survive the round trip.
    EXPECT_EQ(Time("P11E")->Text(), "09:15:30");
    EXPECT_EQ(BreakTable[1][1].Ende, At(9, 15, 30));
}

TEST_F(ConfigTest, ASettingsFileThatCannotBeWrittenRaisesAFileErrorNamingIt)
{
    // A folder under the settings file's name: reading finds no file, writing fails.
    ASSERT_EQ(::mkdir(IniPath().c_str(), 0777), 0);
    WriteFileText(IniPath() + "/keep", "x");
    auto& f = Load();
    f.OldItems->setValue(77);
    try {
        f.SaveConfig();
        ADD_FAILURE() << "no exception";
    } catch (const EFilerError& e) {
        // The message names the path in quotes and then the cause.
        EXPECT_EQ(e.Message(), "Die Einstellungen konnten nicht in \"" + IniPath() +
                                   "\" gespeichert werden: Unter diesem Namen besteht ein Ordner.");
    }
    // The failed save leaves the control's value and the directory's content as they were.
    EXPECT_EQ(f.OldItems->value(), 77);
    EXPECT_EQ(ReadFileText(IniPath() + "/keep"), "x");

    // A full disk.
    ASSERT_EQ(::unlink((IniPath() + "/keep").c_str()), 0);
    ASSERT_EQ(::rmdir(IniPath().c_str()), 0);
    // The hook makes the write fail after 10 bytes with ENOSPC.
    testsupport::TSaveHookScope full({{.Path = IniPath(), .FailAfter = 10, .ErrorCode = ENOSPC}});
    try {
        f.SaveConfig();
        ADD_FAILURE() << "no exception";
    } catch (const EFilerError& e) {
        EXPECT_EQ(e.Message(), "Die Einstellungen konnten nicht in \"" + IniPath() +
                                   "\" gespeichert werden: Auf dem Datenträger ist nicht genügend Speicherplatz.");
    }
    // No partly written file remains after the failure.
    EXPECT_FALSE(FileExists(IniPath()));
}

TEST_F(ConfigTest, SettingsPageControls)
{
    auto& f = Load();
    struct Caption {
        const char* name;
        const char* text;
    };
    const Caption labels[] = {
        {"Label1", "Datenverzeichnis"}, {"Label32", "Buchungen löschen die älter als"}, {"Label33", "Tage sind"},
        {"Label34", "Intervall"},       {"Label35", "Sekunden"},                        {"Label36", "Scan für kommen"},
    };
    for (const Caption& c : labels)
        EXPECT_EQ(Find<QLabel>(c.name)->text().toStdString(), c.text);
    const Caption boxes[] = {
        {"cbDontExportToday", "Aktuellen Tag nicht exportieren"},
        {"cbAutoReadManual", "manuelle Buchungen automatisch einlesen"},
        {"cbLohnarterfassen", "Lohnart erfassen"},
        {"cbKostenstelleErfassen", "Kostenstelle erfassen"},
        {"cbBuchungstexterfassen", "Buchungstext erfassen"},
        {"cbKostenarterfassen", "Kostenart erfassen"},
        {"cbTreeDropdown", "Dropdownboxen zeigen"},
        {"cbTimeScanStart", "Scanbeginn über Zeit erkennen"},
    };
    for (const Caption& c : boxes)
        EXPECT_EQ(Box(c.name)->text().toStdString(), c.text);
    // The title keeps its surrounding spaces.
    EXPECT_EQ(f.PersonalScannerGroup->title().toStdString(), " personalisierte Scanner ");
    EXPECT_EQ(f.PersonalScannerGroup->parentWidget(), f.TabConfig);
    // The ranges of the two spin boxes.
    EXPECT_EQ(f.OldItems->minimum(), 1);
    EXPECT_EQ(f.OldItems->maximum(), 99999999);
    EXPECT_EQ(f.edAutoReadInterval->minimum(), 1);
    EXPECT_EQ(f.edAutoReadInterval->maximum(), 999999);

    // The interval follows its check box.
    f.cbAutoReadManual->setChecked(false);
    // Unchecking disables the interval; checking enables it again.
    EXPECT_FALSE(f.edAutoReadInterval->isEnabled());
    f.cbAutoReadManual->setChecked(true);
    EXPECT_TRUE(f.edAutoReadInterval->isEnabled());

    // The core reads the two settings from their controls at the moment of use.
    f.edPnrFormat->setText("jj-nnnn");
    f.cbDontExportToday->setChecked(false);
    // No save in between: the core sees control changes at once.
    EXPECT_EQ(CoreSettings().PnrFormat(), "jj-nnnn");
    EXPECT_FALSE(CoreSettings().DontExportToday());
}

TEST(WhichIniToUseForm, ExecuteGivesTheSelectedLine)
{
    TScriptedDialogs dialogs;
    // The dialog used alone, without a main window.
    TwhichIniToUseForm form;
    EXPECT_EQ(form.objectName().toStdString(), "whichIniToUseForm");
    EXPECT_EQ(form.size(), QSize(608, 399));
    EXPECT_EQ(form.Label2->text().toStdString(), "vorhandene INI Dateien");
    EXPECT_TRUE(form.BitBtn1->isDefault());

    // On cancel Execute returns false and leaves index unchanged.
    int index = 5;
    dialogs.FormAnswers.push_back([](QWidget&) { return static_cast<int>(mrCancel); });
    EXPECT_FALSE(form.Execute({"a.ini", "b.ini"}, index));
    EXPECT_EQ(index, 5);

    // The OK button closes with OK.
    dialogs.FormAnswers.push_back([](QWidget& w) {
        // Selecting row 0 and clicking the default button sets the dialog's result, which the
        // answer passes through.
        auto& d = dynamic_cast<TwhichIniToUseForm&>(w);
        d.ListBox1->setCurrentRow(0);
        d.BitBtn1->click();
        return d.result();
    });
    EXPECT_TRUE(form.Execute({"x.ini"}, index));
    EXPECT_EQ(index, 0);
    // The list holds only the lines of the last Execute.
    EXPECT_EQ(form.ListBox1->count(), 1);
}

TEST_F(ConfigTest, ARegularCloseWritesTheSettingsAndAFailedWriteKeepsTheWindowOpen)
{
    PrepareStandardFolder();
    auto& f = CreateMainForm();
    ASSERT_TRUE(WaitForDocuments());
    f.OldItems->setValue(44);
    // A regular close writes the settings, here OldItems=44.
    EXPECT_TRUE(CloseMainForm());
    EXPECT_NE(ReadFileText(IniPath()).find("\r\nOldItems=44\r\n"), std::string::npos);
    DestroyMainForm();

    // A folder in place of the file: told, and the window stays.
    DeleteFile(IniPath());
    ASSERT_EQ(::mkdir(IniPath().c_str(), 0777), 0);
    WriteFileText(IniPath() + "/keep", "x");
    CreateMainForm();
    ASSERT_TRUE(WaitForDocuments());
    Dialogs->Shown.clear();
    // The directory at the settings path makes the close fail, so the window stays open.
    EXPECT_FALSE(CloseMainForm());
    const auto texts = Dialogs->MessageTexts();
    ASSERT_EQ(texts.size(), 1u);
    // The save error stands on a line of its own inside the message, bounded by CRLF.
    EXPECT_NE(texts[0].find("\r\nDie Einstellungen konnten nicht in \"" + IniPath() +
                            "\" gespeichert werden: Unter diesem Namen besteht ein Ordner.\r\n"),
              std::string::npos)
        << texts[0];
    EXPECT_EQ(ReadFileText(IniPath() + "/keep"), "x");
}

TEST_F(ConfigTest, TheFolderButtonOfTheDataDirectory)
{
    PrepareStandardFolder();
    auto& f = CreateMainForm();
    ASSERT_TRUE(WaitForDocuments());
    Dialogs->Shown.clear();
    // The folder dialog's queued answer.
    Dialogs->PathAnswers.push_back(Folder + "keldo");
    TKeldoDocList* before = f.FDocuments;
    f.edKeldoDataPath->Button()->Click();
    ASSERT_EQ(Dialogs->Shown.size(), 1u);
    EXPECT_EQ(Dialogs->Shown[0].kind, TDialogRecord::Folder);
    // The dialog starts at DataDir.
    EXPECT_EQ(Dialogs->Shown[0].FileName, DataDir);
    // The choice is taken as if typed: the package is found there.
    EXPECT_EQ(f.edKeldoDataPath->Text(), Folder + "keldo\\");
    // The new loader hands over its list.
    for (int i = 0; i < 10000 && f.FDocuments == before; ++i) {
        ProcessMessages();
        QThread::msleep(1);
    }
    EXPECT_NE(f.FDocuments, before);

    // A cancelled dialog changes nothing.
    f.edKeldoDataPath->Button()->Click();
    // The second click, with no answer queued, leaves the path as it was.
    EXPECT_EQ(f.edKeldoDataPath->Text(), Folder + "keldo\\");
    EXPECT_TRUE(CloseMainForm());
}

TEST_F(ConfigTest, ASettingsFileThatCannotBeReadIsToldAndLeftAsItIs)
{
    PrepareStandardFolder();
    DeleteFile(IniPath());
    // A socket at the settings path exists but cannot be read.
    PutUnreadableEntry(IniPath());
    WriteFileText(Folder + "old.ini", "[config]\r\nOldItems=12\r\n"); // no migration: the file exists

    auto& f = CreateMainForm();
    ASSERT_TRUE(WaitForDocuments());
    const auto texts = Dialogs->MessageTexts();
    ASSERT_GE(texts.size(), 1u);
    // rfind from position 0 finds the text only at the start, so this checks a prefix.
    EXPECT_EQ(texts[0].rfind("Die Einstellungsdatei \"" + IniPath() +
                                 "\" konnte nicht gelesen werden. Es gelten die Voreinstellungen. Die Einstellungen "
                                 "werden in diesem Programmlauf nicht gespeichert; die Datei bleibt, wie sie ist.\r\n",
                             0),
              0u)
        << texts[0];
    EXPECT_EQ(Dialogs->Shown[0].Type, mtError);
    // The defaults apply: OldItems 30 and format "nnnn/jj".
    EXPECT_EQ(f.OldItems->value(), 30);
    EXPECT_EQ(f.edPnrFormat->text().toStdString(), "nnnn/jj");
    EXPECT_TRUE(FileExists(Folder + "old.ini"));

    // A regular close saves the lists and ends, and writes no settings.
    f.OldItems->setValue(77);
    Dialogs->Shown.clear();
    // Closing shows no message, leaves the socket and saves the scan list.
    EXPECT_TRUE(CloseMainForm());
    EXPECT_TRUE(Dialogs->Shown.empty()) << Dialogs->MessageTexts().at(0);
    EXPECT_TRUE(IsSocket(IniPath()));
    EXPECT_TRUE(FileExists(ScanListPath()));
    DestroyMainForm();

    // Once the file reads again, it is read and written as usual.
    DeleteFile(IniPath());
    // With a readable file again, reading and writing work as before.
    WriteIni(BasicIni({"OldItems=12"}));
    auto& g = CreateMainForm();
    ASSERT_TRUE(WaitForDocuments());
    EXPECT_EQ(g.OldItems->value(), 12);
    g.OldItems->setValue(13);
    EXPECT_TRUE(CloseMainForm());
    EXPECT_NE(ReadFileText(IniPath()).find("\r\nOldItems=13\r\n"), std::string::npos);
}

// Older files hold ISO-8859-1: such a text shows its umlauts, a data path
// finds its folder, and what the user leaves alone goes back as it stood.
TEST_F(ConfigTest, TextsThatAreNotUtf8ShowTheirUmlautsAndGoBackByteForByte)
{
    // The same names appear as two-byte UTF-8 sequences on disk and in the controls, and as single
    // bytes in the stored values.
    const std::string dataDir = Folder + "keld\xC3\xB6/"; // the folder's name on disk, UTF-8
    apptest::WritePayrollData(dataDir);
    ::mkdir((Folder + "Lohn M\xC3\xA4rz").c_str(), 0777);
    WriteFileText(Folder + "Lohn M\xC3\xA4rz/export.csv", "");
    // Pairs of key and value as stored in the file.
    const std::string stored[][2] = {
        {"KeldoDataPath", Folder + "keld\xF6\\"},
        {"ProjectNumberFormat", "nnnn/jj \xB0"},
        {"LastExportName", Folder + "Lohn M\xE4rz\\export.csv"},
        {"KommenScan", "M\xE4rz"},
    };
    std::string ini = "[config]\r\nAutoReadManual=0\r\n";
    for (const auto& [key, value] : stored)
        ini += key + "=" + value + "\r\n";
    WriteIni(ini);

    auto& f = CreateMainForm();
    ASSERT_TRUE(WaitForDocuments());
    // Each value shows converted to UTF-8.
    EXPECT_EQ(f.edKeldoDataPath->Text(), Folder + "keld\xC3\xB6\\");
    EXPECT_EQ(f.edPnrFormat->text().toStdString(), "nnnn/jj \xC2\xB0");
    EXPECT_EQ(f.sd.FileName, Folder + "Lohn M\xC3\xA4rz\\export.csv");
    EXPECT_EQ(f.sd.InitialDir, Folder + "Lohn M\xC3\xA4rz\\");
    EXPECT_EQ(f.edKommenScan->text().toStdString(), "M\xC3\xA4rz");
    ASSERT_NE(StaffList, nullptr);
    // The converted path finds the payroll data written there.
    EXPECT_EQ(StaffList->Count(), 2) << "the package is found in its folder";
    EXPECT_NE(f.FDocuments, nullptr);

    // Unchanged: each value goes back byte for byte.
    f.SaveConfig();
    const std::string written = ReadFileText(IniPath());
    for (const auto& [key, value] : stored)
        EXPECT_NE(written.find("\r\n" + key + "=" + value + "\r\n"), std::string::npos) << key;

    // Changed: the new text is written, in UTF-8; the others stay as they were.
    f.edKommenScan->setText(QString::fromUtf8("M\xC3\xA4rz 2"));
    // KommenScan is written in UTF-8, while the untouched data path keeps its single byte.
    f.SaveConfig();
    const std::string again = ReadFileText(IniPath());
    EXPECT_NE(again.find("\r\nKommenScan=M\xC3\xA4rz 2\r\n"), std::string::npos);
    EXPECT_NE(again.find("\r\nKeldoDataPath=" + stored[0][1] + "\r\n"), std::string::npos);

    // An old file with only "Personaldatei": the derived data path keeps its bytes too.
    WriteIni("[config]\r\nPersonaldatei=" + Folder + "keld\xF6\\ADRESSEN\\PERSONAL.DBF\r\n");
    // Only Personaldatei: the derived path shows converted and is written back with the original
    // byte.
    Load();
    EXPECT_EQ(f.edKeldoDataPath->Text(), Folder + "keld\xC3\xB6\\ADRESSEN\\..\\");
    f.SaveConfig();
    EXPECT_NE(ReadFileText(IniPath()).find("\r\nKeldoDataPath=" + Folder + "keld\xF6\\ADRESSEN\\..\\\r\n"),
              std::string::npos);
    EXPECT_TRUE(CloseMainForm());
}

// A folder carried over from an earlier version: the first start notes its
// latest scan in the settings file at once, and from then on the rebuild
// replays the scans up to it as they were built. Later starts keep the note;
// read-only and terminal instances write none.
TEST_F(ConfigTest, TheFirstStartNotesTheLatestScanForTheScanRules)
{
    PrepareStandardFolder();
    // The latest of the three scans; the others lie 0.25 days (6 hours) and 0.2 days (4.8 hours)
    // earlier.
    const TDateTime latest = EncodeDateTime(2026, 12, 16, 17, 0, 5, 123);
    const std::vector<apptest::ScanSpec> scans = {{"COM7", "M17", latest - 0.25, "Code 128", ""}, {"COM9", "E", latest, "Code 128", ""},
                                                  {"COM7", "P4711/24", latest - 0.2, "Code 128", ""}};
    apptest::WriteScanList(ScanListPath(), scans, {});
    // nullopt when the key is missing, -1 when its value cannot be parsed.
    auto noted = [this]() -> std::optional<TDateTime> {
        TIniFile ini(IniPath());
        if (!ini.ValueExists("config", "SoundRulesSince"))
            return std::nullopt;
        const std::string text = ini.ReadString("config", "SoundRulesSince", "");
        TDateTime t = -1;
        std::from_chars(text.data(), text.data() + text.size(), t);
        return t;
    };

    // A read-only instance (another one holds the file) writes nothing.
    {
        // With the list read-only and locked by another holder, the start runs as a read-only
        // instance.
        FileSetReadOnly(ScanListPath(), true);
        auto other = std::make_unique<TFileLock>(ScanListPath());
        SoundRulesSince = 0;
        CreateMainForm();
        ASSERT_EQ(RunMode, RunModeReadOnly);
        // Even read-only, the start takes the latest scan into memory, but writes no key.
        EXPECT_EQ(SoundRulesSince, latest);
        EXPECT_EQ(noted(), std::nullopt);
        ASSERT_TRUE(WaitForDocuments());
        DestroyMainForm();
        other.reset();
        FileSetReadOnly(ScanListPath(), false);
    }

    SoundRulesSince = 0;
    CreateMainForm();
    // A writing start notes the latest scan in the file at once.
    EXPECT_EQ(noted(), latest) << ReadFileText(IniPath());
    EXPECT_EQ(SoundRulesSince, latest);
    ASSERT_TRUE(WaitForDocuments());
    ASSERT_TRUE(CloseMainForm());
    EXPECT_EQ(noted(), latest) << "the close keeps it";
    DestroyMainForm();

    // The next start reads it, whatever scans the list holds by then.
    apptest::WriteScanList(ScanListPath(), {{"COM7", "M17", latest + 1, "Code 128", ""}}, {});
    SoundRulesSince = 0;
    CreateMainForm();
    // The later scan in the new list does not move the note; the stored value is read.
    EXPECT_EQ(SoundRulesSince, latest);
    EXPECT_EQ(noted(), latest);
}
