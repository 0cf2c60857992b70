// The probe's dbf-dump prints a table as the engine reads it.

#include "tests/dbf/DbfTestSupport.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace dbftest;
using testsupport::NewTempDir;

namespace {

// The probe binary sits under the build folder given by LUMTREK_BINARY_DIR.
const std::string kProbe = std::string(LUMTREK_BINARY_DIR) + "/tests/probe/lumtrek-probe";

// Runs the probe with args placed after its own path and returns its exit status, leaving its
// output in out.
int probe(const std::vector<std::string>& args, std::string& out)
{
    std::vector<std::string> argv{kProbe};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::RunProgram(argv, out);
}

} // namespace

TEST(DbfProbe, DumpsFieldsAndRecords)
{
    ASSERT_EQ(::access(kProbe.c_str(), X_OK), 0) << "build lumtrek-probe first: " << kProbe;
    const std::vector<Field> fields = {{"NAME", 'C', 3}, {"BETRAG", 'N', 5, 2}, {"kst", 'C', 1}};
    Table t;
    t.fields = fields;
    t.records = {Record(fields, {"ab", "1.50", "x"}), Record(fields, {"\xE4", "", "y"}, '*')};
    const std::string dir = NewTempDir();
    t.Write(dir + "KST.DBF");

    std::string out;
    // The table was written as KST.DBF but is requested as kst.dbf, and still opens.
    EXPECT_EQ(probe({"dbf-dump", dir + "kst.dbf"}, out), 0);
    // Each record line gives its number, its deleted flag and each field's raw bytes in hex. kst
    // is stored in lower case and, as with GetField, its value prints empty.
    EXPECT_EQ(out,
              "open true\n"
              "fields 3\n"
              "field NAME C 3 0\n"
              "field BETRAG N 5 2\n"
              "field kst C 1 0\n"
              "records 2\n"
              "rec 0 0 NAME=616220 BETRAG=312E353020 kst=\n"
              "rec 1 1 NAME=E42020 BETRAG=2020202020 kst=\n");

    Table broken = t;
    broken.terminator = "";
    broken.records.clear();
    // Writes a header with no terminator and no records.
    broken.Write(dir + "broken.dbf");
    EXPECT_EQ(probe({"dbf-dump", dir + "broken.dbf"}, out), 0);
    EXPECT_EQ(out, "error Cannot open DBF file\nopen false\n");
    EXPECT_EQ(probe({"dbf-dump", dir + "missing.dbf"}, out), 0);
    // A missing file prints no error.
    EXPECT_EQ(out, "open false\n");
    // Any argument count other than one exits with 2.
    EXPECT_EQ(probe({"dbf-dump"}, out), 2);
    EXPECT_EQ(probe({"dbf-dump", "a", "b"}, out), 2);
}

TEST(DbfProbe, ADumpOfATableCutShortEndsAtItsLastWholeRecord)
{
    ASSERT_EQ(::access(kProbe.c_str(), X_OK), 0) << "build lumtrek-probe first: " << kProbe;
    const std::vector<Field> fields = {{"NR", 'C', 2}};
    Table t;
    t.fields = fields;
    t.records = {Record(fields, {"1"}), Record(fields, {"2"})};
    // The header counts far more records than the two written, so the dump stops after the last
    // whole one and reports the shortfall.
    t.count = 100000000;
    const std::string path = t.Write(NewTempDir() + "kst.dbf");
    std::string out;
    EXPECT_EQ(probe({"dbf-dump", path}, out), 0);
    EXPECT_EQ(out,
              "open true\n"
              "fields 1\n"
              "field NR C 2 0\n"
              "records 100000000\n"
              "rec 0 0 NR=3120\n"
              "rec 1 0 NR=3220\n"
              "error Table holds fewer records than its header counts\n");
}
