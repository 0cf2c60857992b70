// End to end: the probe run on files built here, its output compared as text.

#include "tests/common/TestSupport.h"
#include "tests/core/CoreTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

using namespace coretest;
using testsupport::ReadFileBytes;
using testsupport::ToHex;
using testsupport::WriteFileBytes;

namespace {

// rc stays -1 when the probe could not be started or did not exit normally.
struct ProbeRun {
    int rc = -1;
    std::string out;
    std::string err;
};

// The command goes through the shell with args appended as given, so callers must quote paths that
// contain spaces. popen captures only stdout, so stderr is redirected to a file in a fresh
// temporary folder and read back after the run.
ProbeRun probe(const std::string& args)
{
    const std::string errFile = testsupport::NewTempDir("err") + "stderr.txt";
    const std::string cmd = std::string("'") + LUMTREK_PROBE + "' " + args + " 2>'" + errFile + "'";
    ProbeRun r;
    FILE* p = ::popen(cmd.c_str(), "r");
    // If popen fails, the result keeps rc -1 and empty output.
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    // All output is read before pclose, which waits for the probe to exit. A probe writing more
    // than the pipe holds would block if nothing read it.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int status = ::pclose(p);
    // A probe ended by a signal maps to -1, like one that never started.
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = testsupport::ReadFileText(errFile);
    return r;
}

// 0.3125 of a day is 7.5 hours, so this is 07:30 on day 41703.
const TDateTime t0730 = 41703.3125;

std::vector<uint8_t> scanObject(const std::string& data, const std::string& text)
{
    return Bytes().object3(idScan, 2).str("4711").str("Code 128").f64(t0730).str(data).str(text).b;
}

// The stream order is start, end, export time, recorded start, confirmed flag, text, cost centre
// and scanner id. The expected JSON prints RecordedStart first.
std::vector<uint8_t> bookingObject(int32_t number, const std::string& code, double ende, bool confirmed,
                                   const std::string& text)
{
    return Bytes()
        .object3(idBooking, 8)
        .i32(number)
        .str(code)
        .f64(t0730)
        .f64(ende)
        .f64(0)
        .f64(t0730)
        .u8(confirmed ? 1 : 0)
        .str(text)
        .str("Lager")
        .str("manual")
        .b;
}

const std::string scanJson = R"({"ScannerId": "4711", "CodeType": "Code 128", "Time": 41703.3125, "Data": "M123", )"
                             R"("Text": "a \"b\" \\ \u0001"})";
const std::string bookingJson = R"({"Personalnummer": 17, "ProjectCode": "P1234/15", "RecordedStart": 41703.3125, )"
                                R"("Start": 41703.3125, "Ende": 41703.5, "ExportedAt": 0, "Confirmed": true, )"
                                "\"Text\": \"gr\xC3\xBCn\", " R"("Kostenstelle": "Lager", "ScannerId": "manual"})";

} // namespace

class ProbeE2E : public ::testing::Test {
protected:
    std::string dir = testsupport::NewTempDir("probe");
    // Each list header carries its entry count: 1 scan, 2 bookings. The second booking, with
    // number -1, a code that is not UTF-8 and an end of 1/3, checks the hex form and the 17-digit
    // time output.
    std::vector<uint8_t> scans = Bytes().object(idScanList, {}, 1).raw(scanObject("M123", "a \"b\" \\ \x01")).b;
    std::vector<uint8_t> bookings =
        Bytes()
            .object(idBookingList, {}, 2)
            .raw(bookingObject(17, "P1234/15", 41703.5, true, "gr\xC3\xBCn"))
            .raw(bookingObject(-1, "P\xE4", 1.0 / 3, false, ""))
            .b;
};

TEST_F(ProbeE2E, ScanlistDump)
{
    // A scan list file is the scan list followed directly by the booking list.
    WriteFileBytes(dir + "Scanlist.bin", Bytes().raw(scans).raw(bookings).b);
    const ProbeRun r = probe("scanlist-dump " + dir + "Scanlist.bin");
    EXPECT_EQ(r.rc, 0) << r.err;
    // Texts that are not UTF-8 come as hex; times with 17 significant digits.
    EXPECT_EQ(r.out, R"({"scans": [)" + scanJson + R"(], "bookings": [)" + bookingJson +
                         R"(, {"Personalnummer": -1, "ProjectCode": {"hex": "50E4"}, "RecordedStart": 41703.3125, )"
                         R"("Start": 41703.3125, "Ende": 0.33333333333333331, "ExportedAt": 0, "Confirmed": false, )"
                         R"("Text": "", "Kostenstelle": "Lager", "ScannerId": "manual"}]})"
                         "\n");
}

TEST_F(ProbeE2E, ScanlistDumpOfDamagedFiles)
{
    // Cut before the booking list.
    WriteFileBytes(dir + "cut.bin", scans);
    // The file ends after the scans, so the bookings come out empty with "damaged": true, and the
    // exit code is still 0.
    ProbeRun r = probe("scanlist-dump " + dir + "cut.bin");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, R"({"scans": [)" + scanJson + R"(], "bookings": [], "damaged": true})" "\n");

    // An unknown scan: its failure line comes before the JSON line, and it leaves an empty entry.
    const auto unknown = Bytes().object(idScanList, {}, 2).i32(0x01020304).raw(scanObject("M123", "")).b;
    WriteFileBytes(dir + "unknown.bin", Bytes().raw(unknown).i32(0).b);
    r = probe("scanlist-dump " + dir + "unknown.bin");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "Versuch eine nicht beim Streamingsystem registrierte Klasse zu laden!\n"
                     R"({"scans": [null, {"ScannerId": "4711", "CodeType": "Code 128", "Time": 41703.3125, )"
                     R"("Data": "M123", "Text": ""}], "bookings": [], "damaged": true})" "\n");
}

TEST_F(ProbeE2E, ScanlistResaveArchivesBesideTheOutput)
{
    const auto in = Bytes().raw(scans).raw(bookings).b;
    WriteFileBytes(dir + "in.bin", in);
    // The earlier out.bin must end up in an archive folder named from the --now time. The new
    // out.bin must hold the input bytes unchanged.
    WriteFileBytes(dir + "out.bin", {1, 2, 3});
    const ProbeRun r = probe("--now 41703.71399305556 scanlist-resave " + dir + "in.bin " + dir + "out.bin");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ToHex(ReadFileBytes(dir + "out.bin")), ToHex(in));
    EXPECT_EQ(ToHex(ReadFileBytes(dir + "Archiv/2014-03-05_17-08-09/out.bin")), "01 02 03");
}

TEST_F(ProbeE2E, PersscannerDump)
{
    // The list holds two scanners. The second has number 0 and an empty id, and both still appear
    // in the output.
    WriteFileBytes(dir + "PersScanner.bin", Bytes()
                                                .object(idPersonalScannerList, {}, 2)
                                                .object(idPersonalScanner, {})
                                                .i32(4711)
                                                .str("CS-01")
                                                .object(idPersonalScanner, {0, 0, 0, 1})
                                                .i32(0)
                                                .str("")
                                                .b);
    const ProbeRun r = probe("persscanner-dump " + dir + "PersScanner.bin");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, R"({"scanners": [{"ScannerId": "CS-01", "Personalnummer": 4711}, )"
                     R"({"ScannerId": "", "Personalnummer": 0}]})" "\n");
}

TEST_F(ProbeE2E, TerminalDump)
{
    // A leading count of 3 is followed by a booking, a scan and a zero word. Only the booking
    // prints in full. The scan and the empty entry both come out as null.
    const auto mbn = Bytes()
                         .i32(3)
                         .raw(bookingObject(17, "P1234/15", 41703.5, true, "gr\xC3\xBCn"))
                         .raw(scanObject("M1", ""))
                         .i32(0)
                         .b;
    WriteFileBytes(dir + "manual__2026_ 3_ 5- 9_ 7_ 2_45_0.MBN", mbn);
    // The name contains spaces, and probe hands its arguments to the shell, so the path is quoted
    // here.
    ProbeRun r = probe("terminal-dump '" + dir + "manual__2026_ 3_ 5- 9_ 7_ 2_45_0.MBN'");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, R"({"bookings": [)" + bookingJson + ", null, null]}\n");

    auto cut = mbn;
    // Dropping the last two bytes cuts the final entry short, so the dump fails with exit code 1
    // and a message on stderr.
    cut.resize(cut.size() - 2);
    WriteFileBytes(dir + "cut.mbn", cut);
    r = probe("terminal-dump " + dir + "cut.mbn");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err, "");

    WriteFileBytes(dir + "MS42.scn", Bytes()
                                         .object3(idManualScan, 2)
                                         .i32(17)
                                         .str("P1234/13")
                                         .str("4711")
                                         .f64(t0730)
                                         .str("Code 128")
                                         .str("manuelle Buchung")
                                         .b);
    r = probe("terminal-dump " + dir + "MS42.scn");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, R"({"manualscan": {"Personalnummer": 17, "ProjectCode": "P1234/13", "Kostenstelle": "4711", )"
                     R"("Time": 41703.3125, "CodeType": "Code 128", "Text": "manuelle Buchung"}})" "\n");

    // A .scn file that holds an ordinary scan instead of a manual scan gives null.
    WriteFileBytes(dir + "MS43.scn", scanObject("M1", ""));
    r = probe("terminal-dump " + dir + "MS43.scn");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "{\"manualscan\": null}\n");
}

TEST_F(ProbeE2E, WrongArgumentsAndFailures)
{
    WriteFileBytes(dir + "x.txt", {0, 0, 0, 0});
    // Exit code 2 covers a missing, extra or unknown command or argument, a --now value that is
    // not a number, and terminal-dump on x.txt. Exit code 1 covers inputs that cannot be read.
    // Every case must write to stderr and nothing to stdout.
    const std::pair<std::string, int> cases[] = {
        {"", 2},
        {"no-such-command", 2},
        {"scanlist-dump", 2},
        {"scanlist-dump a b", 2},
        {"--now x scanlist-dump " + dir + "x.txt", 2},
        {"terminal-dump " + dir + "x.txt", 2},
        {"scanlist-dump " + dir + "missing.bin", 1},
        {"persscanner-dump " + dir + "missing.bin", 1},
        {"terminal-dump " + dir + "missing.scn", 1},
        {"scanlist-resave " + dir + "missing.bin " + dir + "o.bin", 1},
    };
    for (const auto& [args, rc] : cases) {
        const ProbeRun r = probe(args);
        EXPECT_EQ(r.rc, rc) << args;
        EXPECT_NE(r.err, "") << args;
        EXPECT_EQ(r.out, "") << args;
    }
}
