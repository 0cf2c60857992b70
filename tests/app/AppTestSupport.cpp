/*
 * Builds the folders and files the application tests run against: dBase tables and item files of a
 * payroll package, plus scan, booking and personal-scanner files written through the program's
 * global lists. AppTest gives each test a fresh temporary folder, scripted dialogs, and exception
 * and halt handlers that turn errors into test failures. It creates and destroys the main form,
 * waits on the event loop, and reads back the log. SetUp must run before CreateMainForm. TearDown
 * first waits for the document loader and frees the form, and only then restores the previous
 * handlers.
 */
#include "tests/app/AppTestSupport.h"

#include "app/KeldoData.h"
#include "core/CoreSettings.h"
#include "core/zetypes.h"
#include "dbf/qzDbf.h"
#include "persistence/qelStreams.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/StringList.h"
#include "platform/Text.h"
#include "platform/gui/Application.h"
#include "platform/gui/Deferred.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <stdexcept>

namespace apptest {

namespace {

// Thrown by the test's halt handler, so the reporter does not come back to
// the code that failed; the application layer catches it.
struct THalted {
    // The code the halt handler was called with.
    int code;
};

std::string latin1(const std::string& utf8) { return Utf8ToLatin1(utf8); }

} // namespace

// Unlike the sample maker, engine errors are collected and thrown as std::runtime_error, either
// when opening fails or after the table is closed.
void WriteDbf(const std::string& path, const std::vector<std::pair<std::string, uint8_t>>& fields,
              const std::vector<std::vector<std::string>>& rows)
{
    TqzDBF dbf;
    std::string errors;
    dbf.OnError = [&errors](TqzDBF*, const std::string& m) { errors += m + "\n"; };
    // The record length is the sum of the field widths. For DOKUMENT that is 12 + 8 + 30 + 40 =
    // 90.
    uint16_t recLen = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        dbf.MakeField(static_cast<uint8_t>(i + 1), fields[i].first, 'C', fields[i].second, 0, "", dbfUnique,
                      dbfAscending);
        recLen = static_cast<uint16_t>(recLen + fields[i].second);
    }
    dbf.CreateTable(path, recLen, static_cast<uint16_t>(fields.size()));
    dbf.SetFileName(path);
    if (!dbf.Open())
        throw std::runtime_error("cannot open the new table " + path + ": " + errors);
    for (const auto& row : rows) {
        // Fields past the end of a shorter row get no SetField call before the append.
        for (size_t i = 0; i < fields.size() && i < row.size(); ++i)
            dbf.SetField(fields[i].first, latin1(row[i]));
        dbf.Append();
    }
    dbf.Close();
    if (!errors.empty())
        throw std::runtime_error("dBase engine: " + errors);
}

// The three folders are always created. Each file is written only when its With flag is set, so a
// test can leave any of them out.
void WritePayrollData(const std::string& dir, const PayrollSpec& spec)
{
    ForceDirectories(dir + "FIBU");
    ForceDirectories(dir + "DATEN");
    ForceDirectories(dir + "ADRESSEN");
    if (spec.WithCostCentres) {
        std::vector<std::vector<std::string>> rows;
        for (const auto& k : spec.CostCentres)
            rows.push_back({k.Nr, k.Bez});
        WriteDbf(dir + "FIBU/KST.DBF", {{"NR", 6}, {"BEZ", 30}}, rows);
    }
    if (spec.WithCostTypes) {
        std::string text;
        for (const auto& line : spec.CostTypes)
            text += latin1(line) + "\r\n";
        testsupport::WriteFileText(dir + "DATEN/KostenArten.Itm", text);
    }
    if (spec.WithStaff) {
        std::vector<std::vector<std::string>> rows;
        for (const auto& p : spec.Staff)
            rows.push_back({p.Nr, p.Name});
        WriteDbf(dir + "ADRESSEN/PERSONAL.DBF", {{"NR", 6}, {"NAME", 30}}, rows);
    }
    if (spec.WithDocuments) {
        std::vector<std::vector<std::string>> rows;
        for (const auto& d : spec.Documents)
            rows.push_back({d.Name, d.Postausdat, d.Kundesuch, d.Betreff});
        WriteDbf(dir + "DATEN/DOKUMENT.DBF", {{"NAME", 12}, {"POSTAUSDAT", 8}, {"KUNDESUCH", 30}, {"BETREFF", 40}},
                 rows);
    }
}

void WriteScanList(const std::string& path, const std::vector<ScanSpec>& scans,
                   const std::vector<BookingSpec>& bookings)
{
    // Replaces the global lists with fresh ones and deletes them again after saving. Any lists
    // held there before are freed.
    delete ScanList;
    delete BookingList;
    ScanList = new TzeScanList;
    BookingList = new TzeProjektBuchungslist;
    for (const auto& s : scans)
        AddScan(ScanList, s.ScannerId, s.Data, s.CodeType, s.Time, s.Text, TScanSource::Import);
    for (const auto& b : bookings) {
        // A negative RecordedStart means the booking was recorded at its Start.
        const TDateTime recorded = b.RecordedStart < 0 ? b.Start : b.RecordedStart;
        const int at = AddBooking(BookingList, b.Personalnummer, b.ScannerId, b.ProjectCode, recorded, b.Start,
                                  b.Ende, b.Text, b.Kostenstelle);
        // An ExportedAt of 0 leaves the booking unexported. Any other value is set on the booking
        // at the index AddBooking returned.
        if (b.ExportedAt != 0)
            BookingList->Booking(at)->SetExportedAt(b.ExportedAt);
    }
    SaveScanList(path);
    delete ScanList;
    ScanList = nullptr;
    delete BookingList;
    BookingList = nullptr;
}

void WritePersonalScanners(const std::string& path, const std::vector<std::pair<std::string, int32_t>>& scanners)
{
    delete PersonalScannerList;
    PersonalScannerList = new TzePersonalScannerList;
    for (const auto& [id, nr] : scanners) {
        auto* s = new TzePersonalScanner;
        s->ScannerId = id;
        s->Personalnummer = nr;
        PersonalScannerList->Add(s);
    }
    SavePersonalScanners(path);
    delete PersonalScannerList;
    PersonalScannerList = nullptr;
}

// Unlike the writers above, this leaves the new StaffList in place. Each number is stored as the
// object of its name.
void SetStaff(const std::vector<std::pair<std::string, int>>& staff)
{
    delete StaffList;
    StaffList = new TStringList;
    for (const auto& [name, number] : staff)
        StaffList->AddObject(name, number);
}

void StartUnits()
{
    InitQelStreams();
    InitZetypes();
    InitMainUnit();
    InstallGuiMessageHook();
}

void EndUnits()
{
    FinalizeMainUnit();
    FinalizeQelStreams();
}

std::string AppTest::LogPath() const { return ChangeFileExt(ExecutablePath(), ".log"); }

// With folder F, the data lies in F + "keldo/" and the log is F + "lumtrek.log", because LogPath
// swaps the executable's extension for ".log".
void AppTest::UseFolder(const std::string& folder)
{
    Folder = folder;
    DataDir = Folder + "keldo/";
    SetProgramFolder(Folder);
    SetExecutablePath(Folder + "lumtrek");
    CreateLogFile();
}

void AppTest::SetUp()
{
    UseFolder(testsupport::NewTempDir("app"));
    ResetCoreGlobals();
    RunMode = 0;
    ResetApplicationTerminated();
    SetCommandLine({});
    Dialogs = std::make_unique<TScriptedDialogs>();
    // Until FormCreate installs the reporter, an exception from a handler is a test failure.
    FPreviousException = SetApplicationExceptionHandler([](const std::exception_ptr& error) {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const Exception& e) {
            ADD_FAILURE() << "unexpected exception " << e.ClassName() << ": " << e.Message();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "unexpected exception: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "unexpected exception";
        }
    });
    // The handler records the code and then throws THalted, so the code that asked to halt does
    // not continue.
    FPreviousHalt = SetHaltHandler([this](int code) {
        Halts.push_back({code});
        throw THalted{code};
    });
}

void AppTest::TearDown()
{
    // The form is freed while the test's handlers are still installed, so errors during shutdown
    // still count as failures.
    if (Form) {
        WaitForDocuments();
        DestroyMainForm();
    }
    FlushDeferredCalls();
    SetApplicationExceptionHandler(FPreviousException);
    SetHaltHandler(FPreviousHalt);
    Dialogs.reset();
    ResetCoreGlobals();
    ResetApplicationTerminated();
    SetCommandLine({});
    // Unless the test sets ExpectHalt, any recorded halt fails it.
    if (!ExpectHalt) {
        EXPECT_TRUE(Halts.empty()) << "the exception reporter halted the program";
    }
}

// A line's key is the upper-cased text before its first '=' (the whole line if it has none). Each
// extra line replaces every line with the same key, or is appended. For example,
// {"autoreadmanual=1", "OldItems=5"} replaces AutoReadManual=0 and appends OldItems=5. A later
// extra also replaces an earlier extra with the same key.
std::string AppTest::BasicIni(const std::vector<std::string>& extraConfigLines) const
{
    std::vector<std::string> lines{"KeldoDataPath=" + DataDir, "AutoReadManual=0"};
    const auto key = [](const std::string& line) { return UpperCase(line.substr(0, line.find('='))); };
    for (const auto& extra : extraConfigLines) {
        bool replaced = false;
        for (auto& line : lines)
            if (key(line) == key(extra)) {
                line = extra;
                replaced = true;
            }
        if (!replaced)
            lines.push_back(extra);
    }
    std::string text = "[config]\r\n";
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

void AppTest::WriteIni(const std::string& text) { testsupport::WriteFileText(IniPath(), text); }

void AppTest::PrepareStandardFolder()
{
    WriteIni(BasicIni());
    WritePayroll();
}

TVazerirurezid_Mainform& AppTest::CreateMainForm(const std::vector<std::string>& args)
{
    // The command line is the executable path followed by args. The form is also stored in the
    // global main-form pointer and stays owned by the fixture.
    std::vector<std::string> line{ExecutablePath()};
    line.insert(line.end(), args.begin(), args.end());
    SetCommandLine(line);
    Form = new TVazerirurezid_Mainform;
    Vazerirurezid_Mainform = Form;
    return *Form;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs, const std::function<void()>& step)
{
    QElapsedTimer timer;
    timer.start();
    // done is checked before the clock, so a condition that became true just at the timeout still
    // counts. A given step replaces the default of processing messages and sleeping 5 ms.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        if (step) {
            step();
        } else {
            ProcessMessages();
            QThread::msleep(5);
        }
    }
    return true;
}

bool AppTest::WaitForDocuments(int timeoutMs)
{
    if (!Form)
        return false;
    // The result is false without a form and true without a loader. Otherwise messages are
    // processed without pausing until the loaded flag is set or the time runs out.
    if (!Form->FLoader)
        return true; // no loader was started: nothing to wait for
    QElapsedTimer timer;
    timer.start();
    while (!Form->FDocumentsLoaded && timer.elapsed() < timeoutMs)
        ProcessMessages();
    return Form->FDocumentsLoaded;
}

bool AppTest::CloseMainForm()
{
    if (!Form)
        return true;
    return Form->close();
}

void AppTest::DestroyMainForm()
{
    // The loader calls into the window until it ends. Closing frees the
    // package's documents; freeing the window does not.
    if (WaitForDocuments() && Form) {
        // The documents are freed only once loading has finished.
        delete Form->FDocuments;
        Form->FDocuments = nullptr;
    }
    delete Form;
    Form = nullptr;
    Vazerirurezid_Mainform = nullptr;
    FlushDeferredCalls();
}

std::vector<std::string> AppTest::LogLines() const
{
    std::vector<std::string> out;
    const std::string text = FileExists(LogPath()) ? testsupport::ReadFileText(LogPath()) : std::string();
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        // "dd.mm.yyyy hh:nn:ss - LEVEL - text"
        const size_t first = line.find(" - ");
        const size_t second = first == std::string::npos ? first : line.find(" - ", first + 3);
        // The prefix is stripped only when the first " - " sits at offset 19, the length of
        // "dd.mm.yyyy hh:nn:ss", and a second one follows. For example, "dd.mm.yyyy hh:nn:ss -
        // INFO - started" becomes "started". Other lines are kept whole.
        if (first == 19 && second != std::string::npos)
            line = line.substr(second + 3);
        out.push_back(line);
        // After the last line end + 2 passes the text size, so a final \r\n adds no empty line.
        at = end + 2;
    }
    return out;
}

} // namespace apptest
