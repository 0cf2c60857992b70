#pragma once
// The fixture of the scanner-command and import tests: the main window over a
// program folder that holds the simulated scanner library, a registry export
// file naming the installed scanners, one COM<n>.txt per attached scanner, and
// terminal files written through the object stream as the terminals write them.

#include "tests/app/AppTestSupport.h"

#include "app/KeldoData.h"

#include "core/Csp2Api.h"
#include "core/zetypes.h"
#include "persistence/qelStreams.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Streams.h"
#include "tests/common/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace apptest {

class ScannerCommandTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        PrepareStandardFolder();
        SimDir = Folder + "sim/";
        ForceDirectories(SimDir);
        ::setenv("LUMTREK_CSP2SIM_DIR", SimDir.c_str(), 1);
        ::unsetenv("LUMTREK_REGISTRY_FILE");
        InstallLibrary(CSP2SIM_LIBRARY);
    }

    void TearDown() override
    {
        UnloadCsp2Library();
        ::unsetenv("LUMTREK_CSP2SIM_DIR");
        AppTest::TearDown();
    }

    // Puts a built scanner library into the program folder, where the binding looks first.
    void InstallLibrary(const char* built)
    {
        std::filesystem::copy_file(built, Folder + "libcsp2ex.so", std::filesystem::copy_options::overwrite_existing);
    }

    // The installed scanners: subkey name and FriendlyName ("" for none).
    void WriteRegistry(const std::vector<std::pair<std::string, std::string>>& scanners)
    {
        const std::string key = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_065a&Pid_0009";
        std::string text = "REGEDIT4\r\n\r\n[" + key + "]\r\n\r\n";
        for (const auto& [name, friendly] : scanners) {
            text += "[" + key + "\\" + name + "]\r\n";
            if (!friendly.empty())
                text += "\"FriendlyName\"=\"" + friendly + "\"\r\n";
            text += "\"Service\"=\"usbser\"\r\n\r\n";
        }
        testsupport::WriteFileText(Folder + "registry.reg", text);
    }

    std::string ScannerFile(int port) const { return SimDir + "COM" + std::to_string(port) + ".txt"; }
    void WriteScanner(int port, const std::string& text) { testsupport::WriteFileText(ScannerFile(port), text); }
    std::string ScannerText(int port) const { return testsupport::ReadFileText(ScannerFile(port)); }

    // The main window of a normal start with the automatic reading off, the
    // dialogs of the start forgotten.
    TVazerirurezid_Mainform& Start(const std::vector<std::string>& args = {})
    {
        auto& form = CreateMainForm(args);
        WaitForDocuments();
        if (!ScanList)
            LoadScanList(std::string());
        form.AutoReadTimer.SetEnabled(false);
        Dialogs->Shown.clear();
        return form;
    }

    // Frees the lists, so a later Start loads them anew.
    void ResetLists() { ResetCoreGlobals(); }

    // 05.03.2026 at the given time.
    static TDateTime At(int hour, int min, int sec) { return EncodeDateTime(2026, 3, 5, hour, min, sec, 0); }

    static std::string Stamp(TDateTime t) { return FormatDateTime("dd.mm.yyyy hh:nn:ss", t); }

    // "ScannerId|CodeType|time|Data|Text" per scan in list order.
    static std::vector<std::string> ScanLines()
    {
        std::vector<std::string> lines;
        for (int i = 0; ScanList && i < ScanList->Count(); ++i)
            if (const TzeScan* s = ScanList->Scan(i))
                lines.push_back(s->ScannerId + "|" + s->CodeType + "|" + Stamp(s->Time) + "|" + s->Data + "|"
                                + s->Text);
        return lines;
    }

    // "Personalnummer|ProjectCode|Start|Ende or open" per booking in list order.
    static std::vector<std::string> BookingLines()
    {
        std::vector<std::string> lines;
        for (int i = 0; BookingList && i < BookingList->Count(); ++i)
            if (const TzeProjektBuchung* b = BookingList->Booking(i))
                lines.push_back(std::to_string(b->Personalnummer) + "|" + b->ProjectCode + "|" + Stamp(b->Start) + "|"
                                + (b->Ende == 0 ? std::string("open") : Stamp(b->Ende)));
        return lines;
    }

    // One booking of a booking file; the export stamp and the confirmation
    // are written too (the import must not take them over).
    struct BookingRec {
        BookingRec(int32_t nr, std::string code, TDateTime start, TDateTime ende, std::string text = "",
                   std::string kst = "")
            : Nr(nr), Code(std::move(code)), Start(start), Ende(ende), Text(std::move(text)), Kst(std::move(kst))
        {
        }
        int32_t Nr;
        std::string Code;
        TDateTime Start;
        TDateTime Ende;
        std::string Text;
        std::string Kst;
        TDateTime ExportedAt = 0;
        bool Confirmed = false;
    };

    // The entry of a scan file.
    struct ManualRec {
        ManualRec(int32_t nr, std::string code, std::string kst, TDateTime time, std::string text = "")
            : Nr(nr), Code(std::move(code)), Kst(std::move(kst)), Time(time), Text(std::move(text))
        {
        }
        int32_t Nr;
        std::string Code;
        std::string Kst;
        TDateTime Time;
        std::string Text;
    };

    struct ScanSpec3 {
        std::string ScannerId;
        std::string Data;
        TDateTime Time = 0;
    };

    // A booking file as the booking terminal writes it: a count, then the bookings.
    void WriteBookingFile(const std::string& name, const std::vector<BookingRec>& bookings)
    {
        TQelWriteReader writer(new TFileStream(Folder + name, fmCreate), true);
        writer.WriteInteger(static_cast<int32_t>(bookings.size()));
        for (const BookingRec& r : bookings) {
            TzeProjektBuchung b(r.Nr, "manual", r.Code, r.Start, r.Start, r.Ende, r.Text, r.Kst);
            b.ExportedAt = r.ExportedAt;
            b.Confirmed = r.Confirmed;
            writer.WriteObject(&b);
        }
    }

    // A scan file as the scan terminal writes it: one manual scan.
    void WriteScanFile(const std::string& name, const ManualRec& r)
    {
        TzeManualScan scan(r.Nr, r.Code, r.Kst, r.Time, r.Text);
        TQelWriteReader writer(new TFileStream(Folder + name, fmCreate), true);
        writer.WriteObject(&scan);
    }

    // A scan-list file: one scan list of scans with the code type "Code 128".
    void WriteScanListFile(const std::string& name, const std::vector<ScanSpec3>& scans)
    {
        TzeScanList list;
        for (const auto& s : scans)
            AddScan(&list, s.ScannerId, s.Data, "Code 128", s.Time, std::string(), TScanSource::Import);
        TQelWriteReader writer(new TFileStream(Folder + name, fmCreate), true);
        writer.WriteObject(&list);
    }

    std::string SimDir;
};

} // namespace apptest
