// The scanner commands of the main window, run end to end against simulated
// scanners: the scanner library stand-in in the program folder, the installed
// scanners in a registry export file, one COM<n>.txt per attached scanner.

#include "tests/app/ScannerTestSupport.h"

#include "core/Csp2Api.h"
#include "core/zetypes.h"
#include "platform/DateTime.h"
#include "platform/Registry.h"
#include "platform/gui/Controls.h"
#include "tests/common/TestSupport.h"
#include "tests/gui/GuiTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <string>
#include <vector>

namespace {

using apptest::ScannerCommandTest;
using Strings = std::vector<std::string>;

// The summary after a command that reached one scanner, and the message shown when no scanner is
// found.
const std::string kReadOne = "Der Scanner wurde erfolgreich ausgelesen";
const std::string kNoScanner = "Es wurde kein Opticon Scanner gefunden!";

TEST_F(ScannerCommandTest, ReadingTwoScannersAddsTheirScansOnceAndBuildsTheBookings)
{
    // The port to open is taken from the "(COMn)" end of each friendly name, so these two entries
    // lead to the files for COM7 and COM12.
    WriteRegistry({{"5&1&0&1", "Opticon USB Code Reader (COM7)"}, {"5&1&0&2", "Barcode Scanner (COM12)"}});
    WriteScanner(7, "DeviceId = 00 00 01 2A 0B 00 00 00\n"
                    "Barcode = 6 2013-11-20 09:20:45 M17\n"
                    "Barcode = 6 2013-11-20 09:21:02 P4711/14\n"
                    "Barcode = 6 2013-11-20 12:00:00 E\n");
    WriteScanner(12, "DeviceId = 00 0C\nBarcode = 9 2013-11-21 07:00:00 M\xc3\xbcller\n");
    auto& form = Start();

    form.btnReadScannerClick(form.btnReadScanner);
    // Both scanners answered, so the summary counts 2 and is an information box with only OK.
    EXPECT_EQ(Dialogs->MessageTexts(), Strings{"Es wurden die Daten aus 2 Scannern ausgelesen"});
    EXPECT_EQ(Dialogs->Shown.back().Type, mtInformation);
    EXPECT_EQ(Dialogs->Shown.back().Buttons, TMsgDlgButtons{mbOK});
    // Each line holds the device id, symbology, time, code and an empty last field; in these files
    // symbology 6 shows as Code 128 and 9 as EAN-13.
    const Strings scans{
        "12A0B000000|Code 128|20.11.2013 09:20:45|M17|",
        "12A0B000000|Code 128|20.11.2013 09:21:02|P4711/14|",
        "12A0B000000|Code 128|20.11.2013 12:00:00|E|",
        // The scanner sends ISO-8859-1; the list holds UTF-8.
        "C000000000000|EAN-13|21.11.2013 07:00:00|M\xc3\xbcller|",
    };
    EXPECT_EQ(ScanLines(), scans);
    // The three scans of employee 17 make one booking: M17 names the employee, P4711/14 starts the
    // project at 09:21:02, and the booking ends at 12:00:00, the time of the E scan.
    EXPECT_EQ(BookingLines(), Strings{"17|P4711/14|20.11.2013 09:21:02|20.11.2013 12:00:00"});
    // The library is released at the end of every command.
    EXPECT_EQ(Csp2Api.Csp2Handle, nullptr);

    // The scanners keep their data: a second read adds nothing.
    form.btnReadScannerClick(form.btnReadScanner);
    // The same four lines, so the merge recognises scans it already holds instead of appending
    // them again.
    EXPECT_EQ(ScanLines(), scans);
    EXPECT_EQ(BookingLines().size(), 1u);
}

// Each case replaces or removes registry.reg and runs the read through ForEachScanner directly;
// every message must be an error box with OK.
TEST_F(ScannerCommandTest, RegistryProblemsEndInTheSummaryOfNoScanner)
{
    struct Case {
        const char* Name;
        std::string Registry; // "" for no file at all
        Strings Messages;
    };
    // The device key the program searches; the case that writes it without device subkeys gets the
    // empty-list message.
    const std::string key = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_065a&Pid_0009]\r\n";
    const Case cases[] = {
        {"no file", "", {"Es wurden keine installierten Opticon Scanner gefunden!", kNoScanner}},
        {"other vendor", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_1234]\r\n",
         {"Es wurden keine installierten Opticon Scanner gefunden!", kNoScanner}},
        {"key without subkeys", "REGEDIT4\r\n\r\n" + key,
         {"Die Liste der installierten Opticon Scanner ist leer!", kNoScanner}},
    };
    auto& form = Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Removed first so the "no file" case really has none, whatever the case before it left.
        DeleteFile(Folder + "registry.reg");
        if (!c.Registry.empty())
            testsupport::WriteFileText(Folder + "registry.reg", c.Registry);
        Dialogs->Shown.clear();
        // ForEachScanner is given the read method, the one-scanner summary and a "%d" pattern; it
        // returns true here even though no scanner was found.
        EXPECT_TRUE(form.ForEachScanner(nullptr, &TVazerirurezid_Mainform::ReadScannerData, kReadOne, "%d"));
        EXPECT_EQ(Dialogs->MessageTexts(), c.Messages);
        for (const auto& shown : Dialogs->Shown) {
            EXPECT_EQ(shown.Type, mtError);
            EXPECT_EQ(shown.Buttons, TMsgDlgButtons{mbOK});
        }
        EXPECT_EQ(Csp2Api.Csp2Handle, nullptr);
    }
}

// Without any installed scanner, the read command still imports the scan-list files and rebuilds
// the bookings from them.
TEST_F(ScannerCommandTest, WithoutScannersTheReadCommandStillImportsAndRebuilds)
{
    WriteScanListFile("autoscan1.bin", {{"X1", "M17", At(8, 0, 0)}, {"X1", "P4711/14", At(8, 1, 0)}});
    WriteScanFile("MS5.scn", {23, "P1/14", "", At(9, 0, 0)});
    auto& form = Start();

    form.btnReadScannerClick(form.btnReadScanner);
    EXPECT_EQ(Dialogs->MessageTexts(), (Strings{"Es wurden keine installierten Opticon Scanner gefunden!", kNoScanner}));
    EXPECT_EQ(ScanLines(), (Strings{"X1|Code 128|05.03.2026 08:00:00|M17|", "X1|Code 128|05.03.2026 08:01:00|P4711/14|"}));
    // P4711/14 after M17, with no end scan, leaves the booking open.
    EXPECT_EQ(BookingLines(), Strings{"17|P4711/14|05.03.2026 08:01:00|open"});
    // Scan files wait for the automatic reading; scan-list files stay.
    EXPECT_TRUE(FileExists(Folder + "MS5.scn"));
    EXPECT_TRUE(FileExists(Folder + "autoscan1.bin"));
}

// Two cases: no library file at all, and the build named CSP2SIM_MISSING_LIBRARY installed as the
// library.
TEST_F(ScannerCommandTest, ALibraryThatDoesNotLoadStopsTheCommandBeforeTheRebuild)
{
    for (const char* built : {"", CSP2SIM_MISSING_LIBRARY}) {
        SCOPED_TRACE(built);
        DeleteFile(Folder + "libcsp2ex.so");
        // An empty name installs nothing, leaving the folder without a library.
        if (*built)
            InstallLibrary(built);
        // Each case has an installed scanner with data, so only the library load stands between
        // the command and its reading.
        WriteRegistry({{"a", "Opticon USB Code Reader (COM7)"}});
        WriteScanner(7, "DeviceId = 01\nBarcode = 6 2013-11-20 09:20:45 M17\n");
        WriteScanListFile("autoscan1.bin", {{"X1", "M17", At(8, 0, 0)}, {"X1", "P4711/14", At(8, 1, 0)}});
        auto& form = Start();

        form.btnReadScannerClick(form.btnReadScanner);
        // The load error is the only message, with no summary after it.
        EXPECT_EQ(Dialogs->MessageTexts(), Strings{"Die Opticon Scanner Dll csp2.dll kann nicht geladen werden!"});
        EXPECT_EQ(Dialogs->Shown.front().Type, mtError);
        // The terminal files are imported all the same, but nothing is rebuilt.
        EXPECT_EQ(ScanLines().size(), 2u);
        EXPECT_EQ(BookingLines(), Strings{});
        // Each case tears down completely: the library is unloaded, WaitForDocuments returns
        // before the document list is freed, the form is destroyed and the lists are reset, so the
        // next case starts its own form.
        UnloadCsp2Library();
        WaitForDocuments();
        delete form.FDocuments;
        form.FDocuments = nullptr;
        DestroyMainForm();
        ResetLists();
    }
}

// Friendly names with a known prefix give the port. COMx gives an error and port 0. Other prefixes
// and a missing name are passed over, so COM4 is never read even though it has a file.
TEST_F(ScannerCommandTest, FriendlyNamesGiveThePortsTried)
{
    WriteRegistry({
        {"a", "Opticon USB Code Reader(1D) (COM3)"},
        {"b", "Barcode Scanner (COMx)"},     // not a number: port 0 is tried
        {"c", "USB Serial Port (COM4)"},     // no known prefix
        {"d", ""},                           // no FriendlyName at all
        {"e", "Opticon USB Code Reader (COM12)"},
    });
    WriteScanner(0, "DeviceId = 00 00 00 00 00 00 00 10\nBarcode = 6 2014-01-02 10:00:00 A0\n");
    WriteScanner(3, "DeviceId = 00 00 00 00 00 00 00 03\nBarcode = 6 2014-01-02 10:00:03 A3\n");
    WriteScanner(4, "DeviceId = 04\nBarcode = 6 2014-01-02 10:00:04 A4\n");
    WriteScanner(12, "DeviceId = 00 00 00 00 00 00 00 12\nBarcode = 6 2014-01-02 10:00:12 A12\n");
    auto& form = Start();

    form.btnReadScannerClick(form.btnReadScanner);
    // One error for COMx, then a summary that counts the three scanners at ports 0, 3 and 12.
    EXPECT_EQ(Dialogs->MessageTexts(),
              (Strings{"COMPortnummer ist keine Nummer?!?", "Es wurden die Daten aus 3 Scannern ausgelesen"}));
    EXPECT_EQ(ScanLines(), (Strings{"10|Code 128|02.01.2014 10:00:00|A0|", "3|Code 128|02.01.2014 10:00:03|A3|",
                                    "12|Code 128|02.01.2014 10:00:12|A12|"}));
}

// COM1 fails to open and COM2 does not answer; both are passed over without a message. COM3 is
// read, but closing it fails, which shows an error naming its friendly name.
TEST_F(ScannerCommandTest, PortsThatDoNotOpenOrAnswerArePassedOverAndARestoreErrorIsShown)
{
    WriteRegistry({{"a", "Opticon USB Code Reader (COM1)"},
                   {"b", "Opticon USB Code Reader (COM2)"},
                   {"c", "Opticon USB Code Reader (COM3)"},
                   {"d", "Opticon USB Code Reader (COM4)"}});
    // The -1 results make the open of COM1, the answer of COM2 and the close of COM3 fail in turn.
    WriteScanner(1, "InitEx = -1\nBarcode = 6 2014-01-02 10:00:01 A1\n");
    WriteScanner(2, "Interrogate = -1\nBarcode = 6 2014-01-02 10:00:02 A2\n");
    WriteScanner(3, "DeviceId = 00 00 00 00 00 00 00 03\nRestore = -1\nBarcode = 6 2014-01-02 10:00:03 A3\n");
    // COM4 has no file: no scanner there.
    auto& form = Start();

    form.btnReadScannerClick(form.btnReadScanner);
    EXPECT_EQ(Dialogs->MessageTexts(),
              (Strings{"Beim schließen des COM Ports \"Opticon USB Code Reader (COM3)\" ist ein Fehler aufgetreten. "
                       "Fehlermeldung: Kommunikationsfehler",
                       kReadOne}));
    // Only COM3's scan arrives, and the summary takes the one-scanner text.
    EXPECT_EQ(ScanLines(), Strings{"3|Code 128|02.01.2014 10:00:03|A3|"});
}

// Each failure shows its message and ends the work on that scanner without adding a scan; the
// one-scanner summary still follows.
TEST_F(ScannerCommandTest, ScannerErrorsAreShownAndEndTheWorkOnThatScanner)
{
    struct Case {
        const char* Scanner;
        Strings Messages;
    };
    const Case cases[] = {
        {"GetDeviceId = -1\nBarcode = 6 2014-01-02 10:00:00 A1\n",
         {"Kann Device ID nicht lesen (Kommunikationsfehler)", kReadOne}},
        {"DeviceId = 01\nReadData = -7\n", {"CRC Fehler", kReadOne}},
        {"DeviceId = 01\n", {"Keine Barcodes im Scanner gespeichert!", kReadOne}},
    };
    WriteRegistry({{"a", "Opticon USB Code Reader (COM7)"}});
    // The form is started once; each case only rewrites the COM7 file.
    auto& form = Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Scanner);
        WriteScanner(7, c.Scanner);
        Dialogs->Shown.clear();
        form.btnReadScannerClick(form.btnReadScanner);
        EXPECT_EQ(Dialogs->MessageTexts(), c.Messages);
        // Nothing is added in any case, not even the A1 barcode that follows a failed device-id
        // read.
        EXPECT_EQ(ScanLines(), Strings{});
    }
}

TEST_F(ScannerCommandTest, PacketsAreDecodedAsTheScannerStoresThem)
{
    // Fixes "now", so the fallback for the month-0 time stamp comes out as 05.03.2026 00:00:00.
    SetFixedNow(EncodeDateTime(2026, 3, 5, 14, 7, 9, 0));
    WriteRegistry({{"a", "Opticon USB Code Reader (COM7)"}});
    WriteScanner(7, "DeviceId = 00 00 01 2A 0B 00 00 00\n"
                    // L 9: a barcode of 4 bytes, time stamp B5 44 D2 CD = 20.11.2013 09:20:45.
                    "Packet = 09 06 50 31 32 33 B5 44 D2 CD\n"
                    // Month 0: the warning, and today at 00:00.
                    "Barcode = 6 2013-00-20 09:20:45 M17\n"
                    // Too short for its parts: passed over.
                    "Packet = 04 06 00 00 00\n"
                    // A barcode of 41 bytes keeps its first 40.
                    "Barcode = 6 2014-01-02 10:00:00 A1234567890123456789012345678901234567890\n");
    auto& form = Start();

    form.btnReadScannerClick(form.btnReadScanner);
    // The month-0 scan gives a warning box, then the one-scanner summary.
    EXPECT_EQ(Dialogs->MessageTexts(),
              (Strings{"Die aus dem Scanner ausgelesene Uhrzeit ist ungültig und kann nicht konvertiert werden\r\n"
                       "Es wird daher das aktuelle Datum 00:00 Uhr eingetragen. Bitte prüfen!",
                       kReadOne}));
    EXPECT_EQ(Dialogs->Shown.front().Type, mtWarning);
    // The lines come in time order here, so the month-0 scan, dated today, comes last; the 41-byte
    // barcode keeps only 40 bytes.
    EXPECT_EQ(ScanLines(), (Strings{"12A0B000000|Code 128|20.11.2013 09:20:45|P123|",
                                    "12A0B000000|Code 128|02.01.2014 10:00:00|A123456789012345678901234567890123456789|",
                                    "12A0B000000|Code 128|05.03.2026 00:00:00|M17|"}));
}

// With the /D switch the summary has a Cancel button, and Cancel stops the command before the
// rebuild.
TEST_F(ScannerCommandTest, TheDebugSwitchLetsTheSummaryCancelTheRebuild)
{
    WriteRegistry({{"a", "Opticon USB Code Reader (COM7)"}});
    WriteScanner(7, "DeviceId = 01\n"
                    "Barcode = 6 2013-11-20 09:20:45 M17\n"
                    "Barcode = 6 2013-11-20 09:21:02 P4711/14\n");
    // A manual booking file, imported by the read command whether or not the rebuild runs.
    WriteBookingFile("manual__2026_ 3_ 5- 9_ 7_ 2_45_0.mbn", {{23, "P1/14", At(7, 0, 0), At(8, 0, 0)}});
    auto& form = Start({"x", "/D"});

    Dialogs->MessageAnswers = {mrCancel};
    form.btnReadScannerClick(form.btnReadScanner);
    ASSERT_EQ(Dialogs->MessageTexts(), Strings{kReadOne});
    EXPECT_EQ(Dialogs->Shown.back().Buttons, (TMsgDlgButtons{mbOK, mbCancel}));
    // Scans read and the booking file imported, but no rebuild.
    EXPECT_EQ(ScanLines().size(), 2u);
    // Only the imported manual booking is there; the scans wait in the list without being built
    // into bookings.
    EXPECT_EQ(BookingLines(), Strings{"23|P1/14|05.03.2026 07:00:00|05.03.2026 08:00:00"});

    // With no Cancel queued, the second read rebuilds, and the open booking of employee 17 joins
    // the manual one.
    Dialogs->Shown.clear();
    form.btnReadScannerClick(form.btnReadScanner);
    EXPECT_EQ(BookingLines(), (Strings{"17|P4711/14|20.11.2013 09:21:02|open",
                                       "23|P1/14|05.03.2026 07:00:00|05.03.2026 08:00:00"}));
}

TEST_F(ScannerCommandTest, ClearingAsksFirstAndEmptiesEveryScanner)
{
    WriteRegistry({{"a", "Opticon USB Code Reader (COM7)"}, {"b", "Opticon USB Code Reader (COM8)"}});
    WriteScanner(7, "DeviceId = 01\nBarcode = 6 2013-11-20 09:20:45 M17\n");
    WriteScanner(8, "DeviceId = 02\nPacket = 09 06 50 31 32 33 B5 44 D2 CD\n");
    auto& form = Start();

    // Answering No leaves the scanner file untouched.
    Dialogs->MessageAnswers = {mrNo};
    form.btnClearScannerClick(form.btnClearScanner);
    EXPECT_EQ(Dialogs->MessageTexts(), Strings{"Wirklich die Scandaten aller angeschlossener Barcode Scanner löschen?"});
    EXPECT_EQ(Dialogs->Shown.front().Type, mtConfirmation);
    EXPECT_EQ(Dialogs->Shown.front().Buttons, (TMsgDlgButtons{mbYes, mbNo}));
    EXPECT_EQ(ScannerText(7), "DeviceId = 01\nBarcode = 6 2013-11-20 09:20:45 M17\n");

    Dialogs->Shown.clear();
    Dialogs->MessageAnswers = {mrYes};
    form.btnClearScannerClick(form.btnClearScanner);
    EXPECT_EQ(Dialogs->MessageTexts(), (Strings{"Wirklich die Scandaten aller angeschlossener Barcode Scanner löschen?",
                                                "Es wurden die Daten aus 2 Scannern gelöscht"}));
    // Clearing removes the barcodes and packets and keeps the device id line.
    EXPECT_EQ(ScannerText(7), "DeviceId = 01\n");
    EXPECT_EQ(ScannerText(8), "DeviceId = 02\n");
    // Clearing reads nothing into the scan list.
    EXPECT_EQ(ScanLines(), Strings{});

    // With COM8's file gone, only one scanner answers, so the summary takes its one-scanner form.
    DeleteFile(ScannerFile(8));
    Dialogs->Shown.clear();
    Dialogs->MessageAnswers = {mrYes};
    form.btnClearScannerClick(form.btnClearScanner);
    EXPECT_EQ(Dialogs->MessageTexts().back(), "Die Daten wurden aus dem Scanner gelöscht");
}

TEST_F(ScannerCommandTest, SettingTheClockSendsThePcsTime)
{
    SetFixedNow(EncodeDateTime(2026, 3, 5, 14, 7, 9, 0));
    WriteRegistry({{"a", "Opticon USB Code Reader (COM7)"}, {"b", "Opticon USB Code Reader (COM8)"}});
    // At first only COM7 has a file, so the message speaks of one scanner.
    WriteScanner(7, "DeviceId = 01\nClock = 2020-01-01 00:00:00\n");
    auto& form = Start();

    form.SpeedButton1Click(form.SpeedButton1);
    EXPECT_EQ(Dialogs->MessageTexts(), Strings{"Die aktuelle Uhrzeit wurde an den Scanner übertragen"});
    // The Clock line is replaced by the fixed "now".
    EXPECT_EQ(ScannerText(7), "DeviceId = 01\nClock = 2026-03-05 14:07:09\n");

    WriteScanner(8, "DeviceId = 02\n");
    Dialogs->Shown.clear();
    form.SpeedButton1Click(form.SpeedButton1);
    // With COM8 present, both scanners get the time and the count reads 2.
    EXPECT_EQ(Dialogs->MessageTexts(), Strings{"Die aktuelle Uhrzeit wurde an 2 Scanner übertragen"});
    EXPECT_EQ(ScannerText(8), "DeviceId = 02\nClock = 2026-03-05 14:07:09\n");
}

// The buttons are found by object name, so the test also proves the names and the click
// connections the form sets up.
TEST_F(ScannerCommandTest, TheToolBarButtonsRunTheCommands)
{
    SetFixedNow(EncodeDateTime(2026, 3, 5, 14, 7, 9, 0));
    WriteRegistry({{"a", "Opticon USB Code Reader (COM7)"}});
    WriteScanner(7, "DeviceId = 01\nBarcode = 6 2013-11-20 09:20:45 M17\n");
    Start();
    auto* read = Find<TSpeedButton>("btnReadScanner");
    auto* clear = Find<TSpeedButton>("btnClearScanner");
    auto* clock = Find<TSpeedButton>("SpeedButton1");
    ASSERT_TRUE(read && clear && clock);

    read->click();
    EXPECT_EQ(ScanLines(), Strings{"100000000000000|Code 128|20.11.2013 09:20:45|M17|"});
    clock->click();
    // The read left the barcode in the scanner, so setting the clock appends the Clock line after
    // it.
    EXPECT_EQ(ScannerText(7), "DeviceId = 01\nBarcode = 6 2013-11-20 09:20:45 M17\nClock = 2026-03-05 14:07:09\n");
    Dialogs->MessageAnswers = {mrYes};
    clear->click();
    // Clearing drops the barcode and keeps the device id and the clock.
    EXPECT_EQ(ScannerText(7), "DeviceId = 01\nClock = 2026-03-05 14:07:09\n");
    EXPECT_EQ(Dialogs->MessageTexts(),
              (Strings{kReadOne, "Die aktuelle Uhrzeit wurde an den Scanner übertragen",
                       "Wirklich die Scandaten aller angeschlossener Barcode Scanner löschen?",
                       "Die Daten wurden aus dem Scanner gelöscht"}));
}

// With AutoReadManual=1 the scan files are imported while the form starts, and AutoReadInterval=7
// sets a 7000 ms timer for the later reads.
TEST_F(ScannerCommandTest, TheAutomaticReadingImportsAtStartAndThenOnTheTimer)
{
    WriteIni(BasicIni({"AutoReadManual=1", "AutoReadInterval=7"}));
    WriteScanFile("MS17.scn", {17, "P1234/13", "", At(8, 0, 0)});
    auto& form = CreateMainForm();
    WaitForDocuments();
    // Imported, and once the lists are saved the file goes to the archive.
    EXPECT_EQ(BookingLines(), Strings{"17|P1234/13|05.03.2026 08:00:01|open"});
    form.FinishListSaves();
    // After FinishListSaves no imported file is pending, and MS17.scn has moved to Archiv.
    EXPECT_EQ(form.FImportedTerminalFiles, Strings{});
    EXPECT_TRUE(FileExists(Folder + "Archiv/MS17.scn"));
    EXPECT_TRUE(form.AutoReadTimer.Enabled());
    EXPECT_EQ(form.AutoReadTimer.Interval(), 7000u);
    // Stopped so the timer does not fire during teardown.
    form.AutoReadTimer.SetEnabled(false);
}

// A registry error raised while the scanners are served leaves ForEachScanner as an exception, yet
// the no-scanner summary is still shown and the library is still released.
TEST_F(ScannerCommandTest, AFailureWhileServingStillShowsTheSummaryAndReleasesTheLibrary)
{
    // A FriendlyName that is not a string cannot be read.
    testsupport::WriteFileText(Folder + "registry.reg",
                               "REGEDIT4\r\n\r\n"
                               "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_065a&Pid_0009\\a]\r\n"
                               "\"FriendlyName\"=dword:00000007\r\n");
    auto& form = Start();

    EXPECT_THROW(form.ForEachScanner(nullptr, &TVazerirurezid_Mainform::ReadScannerData, kReadOne, "%d"),
                 ERegistryException);
    EXPECT_EQ(Dialogs->MessageTexts(), Strings{kNoScanner});
    EXPECT_EQ(Csp2Api.Csp2Handle, nullptr);
}

} // namespace

// Every command that rebuilds the bookings ends a cell edit first and lets go
// of the bookings the views show before any of them is freed: a booking
// without end is freed and derived again by every rebuild.
TEST_F(ScannerCommandTest, RebuildingCommandsEndTheCellEditBeforeTheBookingsAreFreed)
{
    WriteScanListFile("autoscan1.bin", {{"X1", "M17", At(8, 0, 0)}, {"X1", "P4711/14", At(8, 1, 0)}});
    auto& form = Start();
    // Shown and active so the tree can take the focus and open its cell editor.
    guitest::ShowActive(form);
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    form.btnReadScannerClick(form.btnReadScanner);
    // The one open booking derived from the scan list.
    ASSERT_EQ(BookingLines(), Strings{"17|P4711/14|05.03.2026 08:01:00|open"});
    // A finished booking in the archive, for the undo.
    const int archived = AddBooking(BookingList, 23, "S2", "P1/14", At(7, 0, 0), At(7, 0, 0), At(7, 30, 0), "", "");
    BookingList->Booking(archived)->SetExportedAt(At(9, 0, 0));
    // Refreshed so both trees show the added booking.
    form.RefreshBookingTrees();

    struct Case {
        const char* Name;
        std::function<void()> Run;
        bool BookingKept; // the edited booking outlives the command and holds the typed text
    };
    const Case cases[] = {
        {"read", [&]() { form.btnReadScannerClick(form.btnReadScanner); }, false},
        {"reorganize",
         [&]() {
             Dialogs->MessageAnswers = {mrYes};
             // Reorganize asks first, and Yes lets it run.
             form.btnReorganizeClick(form.btnReorganize);
         },
         false},
        {"undo export",
         [&]() {
             // The archived booking is selected so the undo has a booking to act on.
             form.Archivtree->SetSelected(form.Archivtree->GetFirst(), true);
             form.Exportrckgngig1Click(form.Exportrckgngig1);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PVirtualNode open = nullptr;
        // Looked up again in every case, since a rebuild frees the open booking and derives a new
        // one; the last open row is kept.
        for (PVirtualNode n = form.BuchTree->GetFirst(); n; n = form.BuchTree->GetNextSibling(n))
            if (static_cast<TzeProjektBuchung*>(n->Data)->Ende == 0)
                open = n;
        ASSERT_NE(open, nullptr);
        auto* edited = static_cast<TzeProjektBuchung*>(open->Data);
        form.BuchTree->SetFocus();
        // With column 6 focused first, focusing the row opens its editor in that column, as the
        // assert checks.
        form.BuchTree->SetFocusedColumn(6);
        form.BuchTree->SetFocusedNode(open);
        ASSERT_TRUE(form.BuchTree->IsEditing());
        // The text is typed but not committed, so the command itself must end the edit.
        guitest::TypeText(form.BuchTree, "Notiz");

        c.Run();
        // The command has ended the edit before the test flushes anything.
        EXPECT_FALSE(form.BuchTree->IsEditing());
        // Runs deferred calls and pending events, so work queued by the command finishes before
        // the checks.
        FlushDeferredCalls();
        QCoreApplication::processEvents();
        // Only the undo keeps the edited booking alive; after read and reorganize the pointer
        // refers to a freed booking and is not read.
        if (c.BookingKept) {
            EXPECT_EQ(edited->Text, "Notiz") << "the edit is committed, not dropped";
        }
        const Strings bookings = BookingLines();
        // Exactly one open booking of employee 17 remains after each command: the rebuild replaces
        // it and does not double it.
        EXPECT_EQ(std::count(bookings.begin(), bookings.end(), "17|P4711/14|05.03.2026 08:01:00|open"), 1);
        // The two trees together hold as many rows as the list has bookings.
        EXPECT_EQ(form.BuchTree->RootNodeCount() + form.Archivtree->RootNodeCount(),
                  static_cast<uint32_t>(BookingList->Count()));
    }
}
