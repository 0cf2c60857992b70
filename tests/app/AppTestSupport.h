#pragma once
// The fixture of the main-application tests: a fresh program folder per test
// (settings file, data files, a small payroll-package data directory), the
// main window created over it with scripted dialogs, and the tear-down that
// leaves nothing behind for the next test.

#include "app/Vazerirurezid_mainU.h"
#include "platform/DateTime.h"
#include "platform/gui/Application.h"
#include "platform/gui/Dialogs.h"
#include "tests/common/CoreGlobals.h"

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace apptest {

// One scan for Scanlist.bin (texts UTF-8, stored as given).
struct ScanSpec {
    std::string ScannerId;
    std::string Data;
    TDateTime Time = 0;
    std::string CodeType = "Code 128";
    std::string Text;
};

// One project booking for Scanlist.bin.
struct BookingSpec {
    int32_t Personalnummer = 0;
    std::string ProjectCode;
    TDateTime Start = 0;
    TDateTime Ende = 0;
    std::string Text;
    std::string Kostenstelle;
    std::string ScannerId = "manual";
    TDateTime ExportedAt = 0;
    TDateTime RecordedStart = -1; // -1: the same as Start
};

// The payroll package's four files; texts are UTF-8 and stored as the
// package does, in ISO-8859-1.
struct PayrollSpec {
    struct Kst {
        std::string Nr, Bez;
    };
    struct Person {
        std::string Nr, Name; // Nr as it stands in the table ("17", "" ...)
    };
    struct Document {
        std::string Name, Postausdat, Kundesuch, Betreff; // Postausdat "yyyymmdd" or ""
    };
    std::vector<Kst> CostCentres{{"1", "Verwaltung"}, {"20", "Werkstatt"}};
    std::vector<std::string> CostTypes{"Arbeitszeit", "Fahrzeit"};
    std::vector<Person> Staff{{"17", "Müller"}, {"23", "Schmidt"}};
    std::vector<Document> Documents{{"P4711/14", "", "Kunde A", "Dach decken"},
                                    {"U4712/14", "", "Kunde B", "Fenster"}};
    bool WithCostCentres = true;
    bool WithCostTypes = true;
    bool WithStaff = true;
    bool WithDocuments = true;
};

// Writes the package below dir (created when missing): FIBU\KST.DBF,
// DATEN\KostenArten.Itm, ADRESSEN\PERSONAL.DBF, DATEN\DOKUMENT.DBF.
void WritePayrollData(const std::string& dir, const PayrollSpec& spec = {});
// A table of C fields (name, length) with the given rows, through the dBase engine.
void WriteDbf(const std::string& path, const std::vector<std::pair<std::string, uint8_t>>& fields,
              const std::vector<std::vector<std::string>>& rows);

// Writes Scanlist.bin (through the core's SaveScanList) to path from the scans
// and bookings; the global lists are unset again afterwards.
void WriteScanList(const std::string& path, const std::vector<ScanSpec>& scans,
                   const std::vector<BookingSpec>& bookings);
// Handles events until done holds: each round runs step, by default the
// events and a pause of 5 ms. False when the timeout passed first.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000, const std::function<void()>& step = {});

// Writes PersScanner.bin to path: scanner id and personnel number per entry.
void WritePersonalScanners(const std::string& path, const std::vector<std::pair<std::string, int32_t>>& scanners);

using testsupport::ResetCoreGlobals;

// Puts a staff list of the test's own (name, personnel number) in place of the package's.
void SetStaff(const std::vector<std::pair<std::string, int>>& staff);

// The units' start and end, in the program's order (test mains).
void StartUnits();
void EndUnits();

// What a halt of the exception reporter left.
struct HaltRecord {
    int ExitCode = -1;
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The test's program folder (trailing "/"), the executable's path in it and
    // the payroll data directory below it (trailing "/"; written by
    // WritePayrollData on demand).
    std::string Folder;
    std::string DataDir;
    // Makes folder (trailing "/") the program folder with the executable and
    // a new log in it, as the set-up does with a folder of its own; the
    // children of the kill tests take their parent's so.
    void UseFolder(const std::string& folder);
    std::string IniPath() const { return Folder + "Lumtrek.ini"; }
    std::string ScanListPath() const { return Folder + "Scanlist.bin"; }
    std::string PersScannerPath() const { return Folder + "PersScanner.bin"; }
    std::string LogPath() const;

    // A settings file pointing at DataDir, the automatic import off, and the
    // extra lines (each "Key=Value", in the section "config"), which replace
    // a line of the same key.
    std::string BasicIni(const std::vector<std::string>& extraConfigLines = {}) const;
    // Writes the text as it stands (CR LF where the caller puts them).
    void WriteIni(const std::string& text);
    void WritePayroll(const PayrollSpec& spec = {}) { WritePayrollData(DataDir, spec); }
    // BasicIni and the default payroll data, for tests that need a plain start.
    void PrepareStandardFolder();

    // Creates the main window with the command line args (the program name
    // not included), as the program body does; FormCreate runs in it.
    TVazerirurezid_Mainform& CreateMainForm(const std::vector<std::string>& args = {});
    // Waits (handling events) until the document loader has ended; true when
    // it has (or none was started).
    bool WaitForDocuments(int timeoutMs = 10000);
    // Closes the window as the user would; true when it closed.
    bool CloseMainForm();
    // Frees the window without closing it (no FormClose), once the document
    // loader has ended.
    void DestroyMainForm();

    // The log's lines, without their time stamps and levels.
    std::vector<std::string> LogLines() const;

    // Finds a child of the main window by objectName.
    template <class T> T* Find(const char* name) const
    {
        return Form ? Form->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    std::unique_ptr<TScriptedDialogs> Dialogs;
    TVazerirurezid_Mainform* Form = nullptr;
    // Halts of the exception reporter during the test; the tear-down fails
    // the test on one unless ExpectHalt is set.
    std::vector<HaltRecord> Halts;
    bool ExpectHalt = false;

private:
    THaltHandler FPreviousHalt;
    TExceptionEvent FPreviousException;
};

} // namespace apptest
