// Tables exchanged with dBase tools written by others: shapelib's dbfcreate
// and dbfadd make tables the engine reads; Python's dbfread reads tables the
// engine makes.

#include "tests/dbf/DbfTestSupport.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace dbftest;
using testsupport::NewTempDir;
using Lines = std::vector<std::string>;

namespace {

// The fixed interpreter path is used both to detect dbfread and to run the dump script.
const char* const kPython = "/usr/bin/python3";

// Returns the program's exit status, which callers expect to be 0; the program's output is left in
// out.
int run(const std::vector<std::string>& argv, std::string& out)
{
    return testsupport::RunProgram(argv, out);
}

bool haveShapelib()
{
    return ::access("/usr/bin/dbfcreate", X_OK) == 0 && ::access("/usr/bin/dbfadd", X_OK) == 0;
}

// True only when the interpreter is executable and importing dbfread exits with status 0.
bool haveDbfread()
{
    std::string out;
    return ::access(kPython, X_OK) == 0 && run({kPython, "-c", "import dbfread"}, out) == 0;
}

// dbfread's view of a table: one line per field (name type length decimals),
// then per record its deleted flag and the raw bytes of every C, D, L, N and
// F field in hex.
const char* const kDump = R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], raw=True, ignore_missing_memofile=True, load=True)
for f in t.fields:
    print('field', f.name, f.type, f.length, f.decimal_count)
shown = [f.name for f in t.fields if f.type in 'CDLNF']
for deleted, recs in ((0, t.records), (1, t.deleted)):
    for r in recs:
        print('rec', deleted, ' '.join(n + '=' + r[n].hex().upper() for n in shown))
)";

// Produces upper-case hex with two digits per byte, high nibble first, the same form Python's
// hex().upper() prints; for example, "ab" gives "6162".
std::string hex(const std::string& s)
{
    static const char d[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// The engine's view in the same form: live records first, then deleted ones.
std::string engineView(const std::string& path)
{
    TqzDBF dbf;
    dbf.SetFileName(path);
    EXPECT_TRUE(dbf.Open());
    std::string out;
    std::vector<std::string> shown;
    // Descriptor numbers start at 1 and run to FieldCount.
    for (int i = 1; i <= dbf.FieldCount; ++i) {
        TDbfFieldDescriptor d;
        dbf.GetFieldDescriptor(i, d);
        out += "field " + d.TrimmedName() + " " + d.FieldType() + " " + std::to_string(d.Length()) + " "
            + std::to_string(d.Decimals()) + "\n";
        // Only C, D, L, N and F fields are listed, matching kDump's filter.
        if (std::string("CDLNF").find(d.FieldType()) != std::string::npos)
            shown.push_back(d.TrimmedName());
    }
    std::string live, deleted;
    dbf.First();
    // RecordCount is read on each pass, as in the program's read loop.
    while (dbf.RecordCount() > dbf.RecNo) {
        std::string line;
        for (const auto& n : shown)
            line += (line.empty() ? "" : " ") + n + "=" + hex(dbf.GetField(n));
        (dbf.CurrentRecDeleted() ? deleted : live) += std::string("rec ") + (dbf.CurrentRecDeleted() ? "1 " : "0 ") + line + "\n";
        dbf.Next();
    }
    dbf.Close();
    return out + live + deleted;
}

} // namespace

TEST(DbfPeers, ReadsTablesMadeByShapelib)
{
    if (!haveShapelib())
        GTEST_SKIP() << "shapelib's dbfcreate/dbfadd are not installed";
    const std::string path = NewTempDir() + "Kosten.dbf";
    std::string out;
    // Creates a 20-wide string field and two numeric fields, one of width 6 with no decimals and
    // one of width 10 with two.
    ASSERT_EQ(run({"/usr/bin/dbfcreate", path, "-s", "BEZ", "20", "-n", "NR", "6", "0", "-n", "BETRAG", "10", "2"}, out), 0);
    const std::vector<std::vector<std::string>> rows = {
        {"Werkstatt", "7", "12.5"}, {"M\xFCller & S\xF6hne", "-12", "-0.25"}, {"  Lager", "123456", "99999.99"}};
    for (const auto& r : rows)
        ASSERT_EQ(run({"/usr/bin/dbfadd", path, r[0], r[1], r[2]}, out), 0);

    TqzDBF dbf;
    Recorder rec;
    rec.Attach(dbf, false);
    dbf.SetFileName(path);
    ASSERT_TRUE(dbf.Open());
    EXPECT_EQ(dbf.FieldCount, 3);
    EXPECT_EQ(dbf.RecordCount(), 3);
    Lines got;
    dbf.First();
    while (dbf.RecordCount() > dbf.RecNo) {
        // The lower-case "bez" still finds BEZ because the lookup key is upper-cased. BETRAG is
        // read untrimmed so its padding shows.
        got.push_back(dbf.GetFieldTrimmed("bez") + "|" + dbf.GetFieldTrimmed("NR") + "|" + dbf.GetField("BETRAG"));
        dbf.Next();
    }
    // BETRAG arrives right-aligned in ten places with two decimals, so 12.5 reads as "     12.50".
    EXPECT_EQ(got, (Lines{"Werkstatt|7|     12.50", "M\xFCller & S\xF6hne|-12|     -0.25", "Lager|123456|  99999.99"}));
    EXPECT_EQ(rec.Take(), Lines{});
}

TEST(DbfPeers, DbfreadReadsTablesMadeByTheEngine)
{
    if (!haveDbfread())
        GTEST_SKIP() << "python3-dbfread is not installed for " << kPython;
    const std::string path = NewTempDir() + "neu.dbf";
    TqzDBF dbf;
    Recorder rec;
    rec.Attach(dbf, false);
    struct Def {
        const char* name;
        char type;
        uint8_t len, places;
    };
    const Def defs[] = {{"NAME", 'C', 12, 0}, {"DATUM", 'D', 8, 0}, {"OK", 'L', 1, 0}, {"NR", 'N', 6, 0},
                        {"BETRAG", 'F', 10, 2}, {"MEMO", 'M', 10, 0}, {"ZEIT", 'T', 6, 0}, {"REST", 'C', 3, 0}};
    uint16_t recLen = 0;
    uint8_t i = 0;
    for (const auto& d : defs) {
        ASSERT_TRUE(dbf.MakeField(++i, d.name, d.type, d.len, d.places, "", dbfUnique, dbfAscending));
        // The sum counts memo, time and date fields as 10, 6 and 8 bytes and other fields by their
        // length: 12+8+1+6+10+10+6+3 = 56.
        recLen = static_cast<uint16_t>(recLen + (d.type == 'M' ? 10 : d.type == 'T' ? 6 : d.type == 'D' ? 8 : d.len));
    }
    dbf.CreateTable(path, recLen, i);
    dbf.SetFileName(path);
    ASSERT_TRUE(dbf.Open());
    const std::vector<std::vector<std::string>> rows = {
        {"Angebot", "20240105", "T", "42", "1234.50", "1", "083000", "a"},
        {"M\xFCller", "", "F", "-7", "-0.25", "", "", ""},
        {"gel\xF6scht", "19991231", "?", "0", "0.00", "", "235959", "x"},
        {"zuletzt", "20991231", "Y", "999999", "9999999.99", "", "", "zzz"},
    };
    const char* names[] = {"NAME", "DATUM", "OK", "NR", "BETRAG", "MEMO", "ZEIT", "REST"};
    for (const auto& r : rows) {
        for (size_t k = 0; k < r.size(); ++k)
            dbf.SetField(names[k], r[k]);
        dbf.Append();
    }
    dbf.GoToRecord(2);
    // Marks the third row deleted; 0 is expected back.
    EXPECT_EQ(dbf.Delete(2), 0);
    dbf.Close();
    EXPECT_EQ(rec.Take(), Lines{});

    std::string out;
    ASSERT_EQ(run({kPython, "-c", kDump, path}, out), 0);
    // Both readers must agree on every descriptor and on each record's raw bytes and deleted flag.
    EXPECT_EQ(out, engineView(path));
    // The deleted row must appear among dbfread's deleted records.
    EXPECT_NE(out.find("rec 1 NAME=67656CF67363687420202020"), std::string::npos) << out;

    // Packed: the deleted record is gone, the others read alike.
    ASSERT_TRUE(dbf.Pack());
    ASSERT_EQ(run({kPython, "-c", kDump, path}, out), 0);
    EXPECT_EQ(out, engineView(path));
    EXPECT_EQ(out.find("rec 1"), std::string::npos) << out;
    // The last row must read the same after the pack.
    EXPECT_NE(out.find("NAME=7A756C65747A742020202020 DATUM=3230393931323331 OK=59 NR=393939393939 "
                       "BETRAG=393939393939392E3939"),
              std::string::npos) << out;
    EXPECT_EQ(rec.Take(), Lines{});
}

// An append on a disk that fills up: the child process may write files only
// up to a size limit, so the record write stops part-way, as on a full disk.
TEST(DbfPeers, AFailedAppendLeavesNoPartialRecordForDbfread)
{
    if (!haveDbfread())
        GTEST_SKIP() << "python3-dbfread is not installed for " << kPython;
    // The record length of 15 is the deletion flag plus NAME's 10 bytes and NR's 4.
    const std::vector<Field> fields = {{"NAME", 'C', 10}, {"NR", 'N', 4}};
    Table t;
    t.fields = fields;
    t.records = {Record(fields, {"eins", "   1"}), Record(fields, {"zwei", "   2"})};
    const size_t recLen = 15;
    struct Case {
        const char* what;
        bool eofMarker;
        size_t room;   // bytes the child may write beyond the table's end
    };
    // room ranges from nothing to one byte short of a whole record. The last case lets the write
    // pass the end-of-file marker but not finish the record.
    const Case cases[] = {
        {"no room", false, 0},
        {"cut in the record", false, 4},
        {"all but its last byte", false, recLen - 1},
        {"over the end marker", true, 4},
    };
    for (const auto& c : cases) {
        t.eofMarker = c.eofMarker;
        const std::string path = t.Write(NewTempDir() + "t.dbf");
        // This is the file's size without its end marker, the header plus the two whole records,
        // which the file must return to.
        const size_t records = t.Bytes().size() - (c.eofMarker ? 1 : 0);
        std::string before;
        // Captures dbfread's view before the append, which must be unchanged afterwards.
        ASSERT_EQ(run({kPython, "-c", kDump, path}, before), 0);

        // The child sends its reports back through this pipe.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit {};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            // The soft limit lets the file grow by only room bytes beyond its current size.
            // SIGXFSZ is ignored just before this, so a write past the limit fails with an error
            // instead of killing the child.
            limit.rlim_cur = t.Bytes().size() + c.room;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            TqzDBF dbf;
            std::string reports;
            dbf.OnError = [&reports](TqzDBF*, const std::string& m) { reports += m + "\n"; };
            dbf.SetFileName(path);
            if (dbf.Open()) {
                dbf.SetField("NAME", "drei");
                dbf.SetField("NR", "3");
                dbf.Append();
                reports += "count " + std::to_string(dbf.RecordCount()) + "\n";
            }
            // Exit status 2 flags a failed pipe write. _exit leaves without running exit handlers
            // or flushing stdio buffers inherited from the test runner.
            if (::write(fds[1], reports.data(), reports.size()) < 0)
                ::_exit(2);
            ::_exit(0);
        }
        ::close(fds[1]);
        std::string reports;
        char buf[256];
        ssize_t n;
        // The write end was closed above, so read sees end of file once the child exits.
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
            reports.append(buf, static_cast<size_t>(n));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The child must exit normally with status 0; a crash or a failed report write fails the
        // case.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;

        // Exactly one write error is reported, and the record count stays at 2.
        EXPECT_EQ(reports, "Error writing table\ncount 2\n") << c.what;
        const auto bytes = testsupport::ReadFileBytes(path);
        // The file ends with its last record (an end marker goes with the failed record).
        EXPECT_EQ(bytes.size(), records) << c.what;
        // The header's record count at offset 4 is still 2.
        EXPECT_EQ(Get32(bytes, 4), 2u) << c.what;
        EXPECT_EQ(bytes[14], 0) << c.what;
        std::string after;
        ASSERT_EQ(run({kPython, "-c", kDump, path}, after), 0) << c.what;
        EXPECT_EQ(after, before) << c.what;
        EXPECT_EQ(engineView(path), before) << c.what;
    }
}
