// End to end: the probe's build and export on a scan list written here.

#include "core/zetypes.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "tests/common/TestSupport.h"
#include "tests/core/CoreTestSupport.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace coretest;

namespace {

// ExitCode stays -1 when the process did not end normally.
struct Outcome {
    int ExitCode = -1;
    std::string Stderr;
};

// QProcess starts the probe without a shell, so each argument arrives as given, spaces included.
// The call waits at most 60 seconds, and only stderr is kept.
Outcome RunProbe(const std::vector<std::string>& args)
{
    QStringList list;
    for (const auto& a : args)
        list << QString::fromStdString(a);
    QProcess process;
    process.start(QString::fromUtf8(LUMTREK_PROBE), list);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardError().toStdString()};
}

// Monday, 2 March 2015.
TDateTime At(int day, int hour, int min)
{
    // Day 0 is the base date, and EncodeTime adds the time of day as a fraction. For example,
    // At(1, 8, 5) is the next day at 08:05.
    return EncodeDate(2015, 3, 2) + day + EncodeTime(hour, min, 0, 0);
}

std::vector<uint8_t> ScanBytes(const std::string& scanner, const std::string& data, TDateTime time)
{
    return Bytes().object3(idScan, 2).str(scanner).str("Code 128").f64(time).str(data).str("").b;
}

class ProbeBuildExport : public GlobalsTest {
protected:
    void SetUp() override
    {
        GlobalsTest::SetUp();
        // S1 first scans staff card M100, then project codes, then the end code E. S9 scans no
        // staff card, so its number must come from pers.bin, and its KLager scan sets the cost
        // centre. S1's last project scan on day 1 has no end scan and stays open.
        const std::vector<std::vector<uint8_t>> scans = {
            ScanBytes("S1", "M100", At(0, 8, 0)),     ScanBytes("S1", "P4711/15", At(0, 8, 1)),
            ScanBytes("S1", "P4712/15", At(0, 10, 0)), ScanBytes("S1", "E", At(0, 12, 0)),
            ScanBytes("S9", "P4713/15", At(0, 13, 0)), ScanBytes("S9", "KLager", At(0, 14, 0)),
            ScanBytes("S9", "E", At(0, 15, 0)),        ScanBytes("S1", "M100", At(1, 8, 0)),
            ScanBytes("S1", "P4714/15", At(1, 8, 5)),
        };
        Bytes file;
        file.object(idScanList, {}, static_cast<int32_t>(scans.size()));
        for (const auto& s : scans)
            file.raw(s);
        // The booking list has a count of 0, so build starts from no bookings.
        file.object(idBookingList, {}, 0);
        testsupport::WriteFileBytes(Dir + "in.bin", file.b);
        // The personal scanner file maps S9 to staff number 200.
        const auto scanner = Bytes().object(idPersonalScanner, {}).i32(200).str("S9").b;
        testsupport::WriteFileBytes(Dir + "pers.bin", Bytes().object(idPersonalScannerList, {}, 1).raw(scanner).b);
    }

    // Loads the file into the global lists and formats each booking as
    // number|code|start|end|text|cost centre. An end of 0 is shown as "-".
    static std::vector<std::string> Bookings(const std::string& file)
    {
        LoadScanList(file);
        std::vector<std::string> out;
        for (int i = 0; i < BookingList->Count(); ++i) {
            const TzeProjektBuchung* b = BookingList->Booking(i);
            const std::string end = b->Ende ? FormatDateTime("dd hh:nn", b->Ende) : "-";
            out.push_back(std::to_string(b->Personalnummer) + "|" + b->ProjectCode + "|" +
                          FormatDateTime("dd hh:nn", b->Start) + "|" + end + "|" + b->Text + "|" + b->Kostenstelle);
        }
        return out;
    }

    std::string Dir = testsupport::NewTempDir("probe");
};

TEST_F(ProbeBuildExport, BuildMakesTheBookings)
{
    // Each project scan opens a booking that the next project scan or E closes. The first booking
    // starts at the project scan at 08:01, not at the staff card scan.
    ASSERT_EQ(RunProbe({"build", Dir + "in.bin", Dir + "pers.bin", Dir + "built.bin"}).ExitCode, 0);
    EXPECT_EQ(Bookings(Dir + "built.bin"),
              (std::vector<std::string>{"100|P4711/15|02 08:01|02 10:00||", "100|P4712/15|02 10:00|02 12:00||",
                                        "200|P4713/15|02 13:00|02 15:00||Lager", "100|P4714/15|03 08:05|-||"}));

    // Without personalised scanners the S9 scans belong to nobody.
    ASSERT_EQ(RunProbe({"build", Dir + "in.bin", "-", Dir + "anon.bin"}).ExitCode, 0);
    // Index 2 is the S9 booking. Without the mapping it gets -1 but keeps its times and cost
    // centre.
    EXPECT_EQ(Bookings(Dir + "anon.bin")[2], "-1|P4713/15|02 13:00|02 15:00||Lager");
}

TEST_F(ProbeBuildExport, ExportWritesTheLinesAndStampsTheBookings)
{
    ASSERT_EQ(RunProbe({"build", Dir + "in.bin", Dir + "pers.bin", Dir + "built.bin"}).ExitCode, 0);
    // The break of 0.375 to 0.3854166… of a day is 09:00 to 09:15, and the core time of 1/3 to 0.5
    // is 08:00 to 12:00. Only the first day's entries are set, and they apply to the day of these
    // bookings.
    testsupport::WriteFileText(Dir + "settings.json", R"({
        "format": "nnnn/jj",
        "costCentres": [["7", "Werkstatt"], ["12", "Lager"]],
        "breakTable": [[[true, 0.375, 0.3854166666666667], [false, 0, 0], [false, 0, 0]],
                       [[false, 0, 0], [false, 0, 0], [false, 0, 0]], [[false, 0, 0], [false, 0, 0], [false, 0, 0]],
                       [[false, 0, 0], [false, 0, 0], [false, 0, 0]], [[false, 0, 0], [false, 0, 0], [false, 0, 0]],
                       [[false, 0, 0], [false, 0, 0], [false, 0, 0]], [[false, 0, 0], [false, 0, 0], [false, 0, 0]]],
        "coreTime": {"Enabled": true, "Beginn": [0.3333333333333333, 0, 0, 0, 0, 0, 0],
                     "Ende": [0.5, 0, 0, 0, 0, 0, 0], "Karenz": 5, "Runden": true}
    })");
    const TDateTime now = At(1, 9, 0);
    char nowText[40];
    // %.17g writes the double so it reads back exactly, which the ExportedAt == now checks below
    // depend on.
    std::snprintf(nowText, sizeof nowText, "%.17g", now);

    const Outcome r = RunProbe({"--now", nowText, "export", Dir + "built.bin", Dir + "settings.json", Dir + "out.csv",
                                Dir + "exported.bin"});
    // In the lines checked next, the first booking carries the 15-minute break. The cost centre
    // Lager appears as the number 12 from costCentres, written 0012.
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;

    // 08:01 snaps to the core start 08:00, 12:00 is the core end; the break
    // 09:00 to 09:15 lies in the first booking.
    EXPECT_EQ(testsupport::ReadFileText(Dir + "out.csv"),
              "02032015;100;471115;;08:00;10:00;;;15;;001;Scannerzeit;;;;;\r\n"
              "02032015;100;471215;;10:00;12:00;;;0;;001;Scannerzeit;;;;;\r\n"
              "02032015;200;471315;;13:00;15:00;;;0;;001;Scannerzeit;;;;;0012\r\n");
    // The open booking has no end, so it is not exported. It keeps ExportedAt 0 and its empty
    // text.
    LoadScanList(Dir + "exported.bin");
    ASSERT_EQ(BookingList->Count(), 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(BookingList->Booking(i)->ExportedAt, now);
        EXPECT_EQ(BookingList->Booking(i)->Text, "Scannerzeit");
    }
    EXPECT_EQ(BookingList->Booking(3)->ExportedAt, 0); // open

    // Exported again, nothing is left to write.
    ASSERT_EQ(RunProbe({"export", Dir + "exported.bin", Dir + "settings.json", Dir + "again.csv", Dir + "again.bin"})
                  .ExitCode,
              0);
    // Every closed booking already carries an export time, so the new CSV exists but is empty.
    EXPECT_EQ(testsupport::ReadFileText(Dir + "again.csv"), "");
}

TEST_F(ProbeBuildExport, FailedExportWritesNothing)
{
    ASSERT_EQ(RunProbe({"build", Dir + "in.bin", Dir + "pers.bin", Dir + "built.bin"}).ExitCode, 0);
    // A format without jj makes the export fail with the message checked below.
    testsupport::WriteFileText(Dir + "settings.json", R"({"format": "nnnn"})");

    const Outcome r =
        RunProbe({"export", Dir + "built.bin", Dir + "settings.json", Dir + "out.csv", Dir + "exported.bin"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Stderr.find("ungültigs Projektnummernformat (kein jj enthalten)"), std::string::npos) << r.Stderr;
    // After the failure neither output file may exist.
    EXPECT_FALSE(FileExists(Dir + "out.csv"));
    EXPECT_FALSE(FileExists(Dir + "exported.bin"));

    // Also an export file left by an earlier run is gone, kept in the archive
    // of the probe's program folder as the program's export keeps it.
    testsupport::WriteFileText(Dir + "out.csv", "alt");
    // The --now value fixes the name of the archive folder that receives the old out.csv.
    EXPECT_EQ(RunProbe({"--now", "42070.375", "export", Dir + "built.bin", Dir + "settings.json", Dir + "out.csv",
                        Dir + "exported.bin"})
                  .ExitCode,
              1);
    EXPECT_FALSE(FileExists(Dir + "out.csv"));
    EXPECT_EQ(testsupport::ReadFileText(Dir + "Archiv/2015-03-07_09-00-00/out.csv"), "alt");
}

TEST_F(ProbeBuildExport, WrongArgumentsAndMissingFiles)
{
    // Too few arguments give exit code 2. A missing input file or a settings file whose format is
    // not a string gives exit code 1, and no CSV is written.
    EXPECT_EQ(RunProbe({"build", Dir + "in.bin", "-"}).ExitCode, 2);
    EXPECT_EQ(RunProbe({"export", Dir + "in.bin"}).ExitCode, 2);
    EXPECT_EQ(RunProbe({"build", Dir + "missing.bin", "-", Dir + "out.bin"}).ExitCode, 1);
    testsupport::WriteFileText(Dir + "bad.json", "{\"format\": 5}");
    EXPECT_EQ(RunProbe({"export", Dir + "in.bin", Dir + "bad.json", Dir + "out.csv", Dir + "out.bin"}).ExitCode, 1);
    EXPECT_FALSE(FileExists(Dir + "out.csv"));
}

} // namespace
