/*
 * Tests how TqzDBF reads dBase tables built with the Table and Record helpers and written to temp
 * folders. Each test sets a file name and opens the table. It then walks the table with the
 * program's loop, First then Next until RecNo reaches RecordCount. Along the way it checks raw
 * field values, deleted flags, the events and reports a Recorder captures, and the header's
 * counts. Covered are name lookup, table ends with and without markers, passwords, damaged headers
 * and headers counting more records than the file holds. So are read-ahead blocks, which must
 * match single reads even after a Post.
 */
#include "tests/dbf/DbfTestSupport.h"

#include "platform/Exceptions.h"
#include "platform/MessageHook.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace dbftest;
using testsupport::NewTempDir;
using Lines = std::vector<std::string>;

namespace {

// The widths are 8, 8 and 12, so values come back padded to these lengths.
const std::vector<Field> kDocFields = {{"NAME", 'C', 8}, {"POSTAUSDAT", 'D', 8}, {"BETREFF", 'C', 12}};

// The second record is marked deleted, the third has an empty date and the first has leading
// spaces in BETREFF.
Table docs()
{
    Table t;
    t.fields = kDocFields;
    t.records = {Record(kDocFields, {"D001", "20240105", "  Angebot"}),
                 Record(kDocFields, {"D002", "20240106", "Rechnung"}, '*'),
                 Record(kDocFields, {"D003", "", "Mahnung"})};
    return t;
}

// The read loop the program runs.
Lines readAll(TqzDBF& dbf, const std::string& field)
{
    Lines values;
    dbf.First();
    // RecordCount is read anew on each pass because it can drop below the header's count when the
    // file ends early.
    while (dbf.RecordCount() > dbf.RecNo) {
        // Each line is the record number, then "*" for a deleted record or a space, then the
        // trimmed value.
        values.push_back(std::to_string(dbf.RecNo) + (dbf.CurrentRecDeleted() ? "*" : " ") + dbf.GetFieldTrimmed(field));
        dbf.Next();
    }
    return values;
}

} // namespace

TEST(DbfRead, ReadLoopDeliversEveryRecordWithRawValues)
{
    const std::string dir = NewTempDir();
    ::mkdir((dir + "Daten").c_str(), 0777);
    docs().Write(dir + "Daten/DOKUMENT.DBF");

    TqzDBF dbf;
    Recorder rec;
    rec.Attach(dbf, false);
    dbf.SetFileName(dir + "DATEN\\Dokument.DBF");
    // Kept in lower case; the file is still found.
    EXPECT_EQ(dbf.FileName(), LowerAscii(dir) + "daten\\dokument.dbf");
    EXPECT_TRUE(dbf.FileIsExist());
    ASSERT_TRUE(dbf.Open());
    EXPECT_EQ(dbf.FieldCount, 3);
    EXPECT_EQ(dbf.RecordCount(), 3);

    EXPECT_EQ(readAll(dbf, "BETREFF"), (Lines{"0 Angebot", "1*Rechnung", "2 Mahnung"}));
    // After the loop, RecNo is one past the last record.
    EXPECT_EQ(dbf.RecNo, 3);

    // Returns to record 0 for the lookups below.
    dbf.First();
    struct Case {
        const char* name;
        std::string value;
    };
    // Values come back raw: BETREFF keeps its two leading spaces and is padded to 12, NAME to 8.
    // An unknown or empty name gives an empty string.
    const Case cases[] = {
        {"BETREFF", "  Angebot   "},
        {"betreff", "  Angebot   "},   // the key is upper-cased
        {"BETREFF ", ""},              // not trimmed
        {"NAME", "D001    "},
        {"POSTAUSDAT", "20240105"},
        {"MISSING", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dbf.GetField(c.name), c.value) << c.name;
    EXPECT_EQ(dbf.GetFieldTrimmed("BETREFF"), "Angebot");
    EXPECT_EQ(rec.Take(), Lines{});
    dbf.Close();
    // Once closed, no record is current: nothing reads as deleted, and fields read empty.
    EXPECT_FALSE(dbf.CurrentRecDeleted());
    EXPECT_EQ(dbf.GetField("NAME"), "");
    // Header and descriptors stay readable after closing.
    EXPECT_EQ(dbf.FieldCount, 3);
    EXPECT_EQ(dbf.RecordCount(), 3);
}

TEST(DbfRead, DescriptorNamesAreMatchedAsStored)
{
    const std::vector<Field> fields = {{"name", 'C', 4}, {" KST ", 'C', 3}, {"NR\0X", 'N', 2}, {"KST", 'C', 2}};
    Table t;
    t.fields = fields;
    // The brace initializer converts "NR\0X" through a C string and stops at the NUL, so the
    // four-byte name is set here.
    t.fields[2].name = std::string("NR\0X", 4);
    // " KST " is three wide, so "123" fills it.
    t.records = {Record(fields, {"abcd", "123", "42", "zz"})};
    const std::string path = t.Write(NewTempDir() + "t.dbf");

    TqzDBF dbf;
    dbf.SetFileName(path);
    ASSERT_TRUE(dbf.Open());
    EXPECT_EQ(dbf.GetField("NAME"), "");       // stored in lower case: found by no request
    EXPECT_EQ(dbf.GetField("name"), "");
    EXPECT_EQ(dbf.GetField("kst"), "123");     // trimmed name, first match wins
    EXPECT_EQ(dbf.GetField("NR"), "42");       // up to the first NUL
}

TEST(DbfRead, EndsOfTables)
{
    const std::vector<Field> f = {{"A", 'C', 3}};
    struct Case {
        const char* what;
        Table table;
        Lines values;
        std::string afterEnd;   // field A once Next has gone past the last record
        bool deletedAfterEnd;
    };
    Table empty;
    empty.fields = f;
    // A terminator followed by the 0x1A end-of-file marker, with no records.
    empty.terminator = "\x0D\x1A";
    Table plain;
    plain.fields = f;
    plain.records = {Record(f, {"one"}), Record(f, {"two"}, '*')};
    Table marked = plain;
    marked.eofMarker = true;
    Table lonely;  // terminator alone, no 0x1A
    lonely.fields = f;
    // Going past the last record leaves its field bytes in the buffer, so A still reads "two".
    // Without a marker, that record's deleted flag remains; with the marker, the flag reads false.
    const Case cases[] = {
        {"0x0D 0x1A", empty, {}, "", false},
        {"0x0D only", lonely, {}, "", false},
        {"no 0x1A", plain, {"0 one", "1*two"}, "two", true},
        {"0x1A", marked, {"0 one", "1*two"}, "two", false},
    };
    for (const auto& c : cases) {
        const std::string path = c.table.Write(NewTempDir() + "t.dbf");
        TqzDBF dbf;
        Recorder rec;
        // Without the false argument, the recorder also logs events, as the expected lines below
        // show.
        rec.Attach(dbf);
        dbf.SetFileName(path);
        ASSERT_TRUE(dbf.Open()) << c.what;
        EXPECT_EQ(readAll(dbf, "A"), c.values) << c.what;
        EXPECT_EQ(dbf.RecNo, dbf.RecordCount()) << c.what;
        EXPECT_EQ(dbf.GetFieldTrimmed("A"), c.afterEnd) << c.what;
        EXPECT_EQ(dbf.CurrentRecDeleted(), c.deletedAfterEnd) << c.what;
        if (c.values.empty()) {
            // No record buffer filled, no OnLoaded.
            EXPECT_EQ(rec.Take(), (Lines{"OnOpened 1", "OnNavigate 0"})) << c.what;
        }
    }

    // With the 0x1A marker, the byte lands in the buffer's flag.
    const std::string path = marked.Write(NewTempDir() + "t.dbf");
    TqzDBF dbf;
    dbf.SetFileName(path);
    ASSERT_TRUE(dbf.Open());
    // Stepping from record 1 to record 2, one past the last, puts the marker byte in the flag
    // position while record 1's field bytes remain.
    dbf.GoToRecord(1);
    dbf.GoToRecord(2);
    ASSERT_NE(dbf.RecordBuffer(), nullptr);
    EXPECT_EQ(dbf.RecordBuffer()[0], 0x1A);
    EXPECT_EQ(dbf.GetField("A"), "two");
}

TEST(DbfRead, EventOrder)
{
    const std::vector<Field> f = {{"A", 'C', 3}};
    Table t;
    t.fields = f;
    t.records = {Record(f, {"one"}), Record(f, {"two"})};
    const std::string path = t.Write(NewTempDir() + "t.dbf");

    TqzDBF dbf;
    Recorder rec;
    rec.Attach(dbf);
    // OnPassword is logged too, to place it in the sequence.
    dbf.OnPassword = [&rec](TqzDBF*, std::string&) { rec.lines.push_back("OnPassword"); };
    dbf.SetFileName(path);
    ASSERT_TRUE(dbf.Open());
    dbf.First();
    dbf.Next();
    dbf.Next();   // beyond the last: nothing loaded
    ASSERT_TRUE(dbf.Open());   // closes first
    dbf.SetFileName(path);     // closes again
    // Open gives OnPassword, OnLoaded 0 and OnOpened 1. First gives OnLoaded 0 and OnNavigate 0,
    // and Next gives OnLoaded 1 and OnNavigate 1. The step past the end gives only OnNavigate 2.
    // The second Open closes first, and SetFileName closes again.
    EXPECT_EQ(rec.Take(), (Lines{"OnPassword", "OnLoaded 0", "OnOpened 1", "OnLoaded 0", "OnNavigate 0",
                                 "OnLoaded 1", "OnNavigate 1", "OnNavigate 2", "OnClosed", "OnPassword",
                                 "OnLoaded 0", "OnOpened 1", "OnClosed"}));
    // OnAsSigned replaces any name given to SetFileName.
    dbf.OnAsSigned = [&path](TqzDBF*, std::string& name) { name = path; };
    dbf.SetFileName("ignored");
    EXPECT_EQ(dbf.FileName(), LowerAscii(path));
    // A handler that leaves its string alone yields an empty file name, so nothing is found or
    // opened.
    dbf.OnAsSigned = [](TqzDBF*, std::string&) {};
    dbf.SetFileName(path);
    EXPECT_EQ(dbf.FileName(), "");
    EXPECT_FALSE(dbf.FileIsExist());
    EXPECT_FALSE(dbf.Open());
    EXPECT_EQ(rec.Take(), Lines{});
}

TEST(DbfRead, Passwords)
{
    const std::string path = docs().Write(NewTempDir() + "t.dbf");
    struct Case {
        std::string stored;
        bool handler;
        std::string answer;
        bool opens;
    };
    // Without a stored password, the table opens whatever the handler answers. With one, only the
    // spelling passed to SetPassword opens it, and an empty answer or a missing handler fails with
    // a report.
    const Case cases[] = {
        {"", false, "", true},
        {"", true, "anything", true},
        {"Geheim", true, "Geheim", true},
        {"Geheim", true, "geheim", false},
        {"Geheim", true, "", false},
        {"Geheim", false, "", false},
    };
    for (const auto& c : cases) {
        TqzDBF dbf;
        Recorder rec;
        rec.Attach(dbf, false);
        dbf.SetPassword(c.stored);
        if (c.handler)
            dbf.OnPassword = [&c](TqzDBF*, std::string& p) { p = c.answer; };
        dbf.SetFileName(path);
        EXPECT_EQ(dbf.Open(), c.opens) << c.stored << "/" << c.answer;
        EXPECT_EQ(rec.Take(), c.opens ? Lines{} : Lines{"error No password match"}) << c.stored << "/" << c.answer;
        // A refused password leaves the file closed.
        EXPECT_FALSE(!c.opens && dbf.FileIsOpen());
    }
    TqzDBF dbf;
    dbf.SetPassword("GeHeim");
    // The stored password is kept in lower case.
    EXPECT_EQ(dbf.Password(), "geheim");
}

TEST(DbfRead, DamagedHeadersAreReported)
{
    const std::vector<Field> one = {{"A", 'C', 3}};
    auto fieldsOf = [](int n) {
        std::vector<Field> f;
        for (int i = 0; i < n; ++i)
            f.push_back({"F" + std::to_string(i), 'C', 1});
        return f;
    };
    Table noTerminator;
    noTerminator.fields = one;
    noTerminator.terminator = "";
    Table many;
    // 129 descriptors are refused, while 128 still open.
    many.fields = fieldsOf(129);
    Table most;
    most.fields = fieldsOf(128);
    // A record of 129 bytes is the deletion flag plus 128 one-byte fields.
    most.records = {std::string(129, 'x')};
    Table shortDescriptor = noTerminator;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool opens;
    };
    auto cut = shortDescriptor.Bytes();
    // Fifty bytes end 18 bytes into the first 32-byte descriptor, which follows the 32-byte
    // header.
    cut.resize(50);
    const Case cases[] = {
        {"no terminator", noTerminator.Bytes(), false},
        {"129 descriptors", many.Bytes(), false},
        {"128 descriptors", most.Bytes(), true},
        {"ends inside a descriptor", cut, false},
        {"short header", std::vector<uint8_t>(31, 0), false},
        {"empty file", {}, false},
    };
    for (const auto& c : cases) {
        const std::string path = NewTempDir() + "t.dbf";
        testsupport::WriteFileBytes(path, c.bytes);
        TqzDBF dbf;
        Recorder rec;
        rec.Attach(dbf, false);
        dbf.SetFileName(path);
        EXPECT_EQ(dbf.Open(), c.opens) << c.what;
        EXPECT_EQ(rec.Take(), c.opens ? Lines{} : Lines{"error Cannot open DBF file"}) << c.what;
        // A failure after the file was opened leaves it open until closed.
        EXPECT_TRUE(dbf.FileIsOpen()) << c.what;
        dbf.Close();
    }

    // The file cannot be opened at all (a folder): reported, not left open.
    const std::string dir = NewTempDir();
    ::mkdir((dir + "t.dbf").c_str(), 0777);
    TqzDBF dbf;
    Recorder rec;
    rec.Attach(dbf, false);
    dbf.SetFileName(dir + "t.dbf");
    // A folder does not count as an existing file, and Open fails without a report.
    EXPECT_FALSE(dbf.FileIsExist());
    EXPECT_FALSE(dbf.Open());
    EXPECT_EQ(rec.Take(), Lines{});
}

TEST(DbfRead, DescriptorNumbersOutOfRange)
{
    const std::string path = docs().Write(NewTempDir() + "t.dbf");
    TqzDBF dbf;
    Recorder rec;
    rec.Attach(dbf, false);
    dbf.SetFileName(path);
    ASSERT_TRUE(dbf.Open());
    TDbfFieldDescriptor d;
    // A marker byte that shows the rejected lookups leave d untouched.
    d.Bytes[0] = 'Q';
    // Numbers run from 1 to FieldCount, here 3, so 0 and 4 are rejected with a report each.
    EXPECT_FALSE(dbf.GetFieldDescriptor(0, d));
    EXPECT_FALSE(dbf.GetFieldDescriptor(4, d));
    EXPECT_EQ(d.Bytes[0], 'Q');
    EXPECT_EQ(rec.Take(), (Lines{"error Field with number 0 not present", "error Field with number 4 not present"}));
    ASSERT_TRUE(dbf.GetFieldDescriptor(2, d));
    EXPECT_EQ(d.TrimmedName(), "POSTAUSDAT");
    EXPECT_EQ(d.FieldType(), 'D');
    EXPECT_EQ(d.Length(), 8);
}

TEST(DbfRead, ClosingATableThatIsNotOpenRaises)
{
    TqzDBF dbf;
    // Close on a table that is not open throws EInOutError.
    EXPECT_THROW(dbf.Close(), EInOutError);
    dbf.SetFileName(NewTempDir() + "missing.dbf");
    EXPECT_FALSE(dbf.FileIsExist());
    EXPECT_FALSE(dbf.Open());
    dbf.First();   // nothing happens without an open table
    EXPECT_EQ(dbf.RecNo, 0);
}

TEST(DbfRead, ReportsWithoutHandlersGoToTheMessageHook)
{
    std::vector<std::string> shown;
    // Reports reach the hook with their kind because this table has no OnError or OnWarning
    // handler; the previous hook is restored afterwards.
    const TMessageHook previous = SetMessageHook([&shown](TMessageKind kind, const std::string& text) {
        shown.push_back((kind == TMessageKind::Error ? "E " : "W ") + text);
    });
    TqzDBF dbf;
    dbf.ReportError("Cannot open DBF file");
    dbf.ReportWarning("Duplicate in Unique");
    SetMessageHook(previous);
    EXPECT_EQ(shown, (Lines{"E Cannot open DBF file", "W Duplicate in Unique"}));
}

TEST(DbfRead, FreedWithItsOwner)
{
    const std::string path = docs().Write(NewTempDir() + "t.dbf");
    bool closed = false;
    {
        // Destroying owner at the end of the block deletes the table with it, which closes the
        // open file and fires OnClosed.
        QObject owner;
        auto* dbf = new TqzDBF(&owner);
        dbf->OnClosed = [&closed](TqzDBF*) { closed = true; };
        dbf->SetFileName(path);
        ASSERT_TRUE(dbf->Open());
    }
    EXPECT_TRUE(closed);
}

TEST(DbfRead, AHeaderCountingMoreRecordsThanTheFileHoldsEndsTheLoopsAtTheLastWholeRecord)
{
    struct Case {
        const char* what;
        int32_t count;
        size_t cut;        // bytes taken off the end of the file
        uint16_t recLen;   // 0: as the fields give it
        Lines values;
    };
    // "last record cut" takes 5 bytes off D003, leaving two whole records. The 0xFFFF value zeroes
    // the record length in header bytes 10 and 11.
    const Case cases[] = {
        {"count far too high", 100000000, 0, 0, {"0 D001", "1*D002", "2 D003"}},
        {"last record cut", 3, 5, 0, {"0 D001", "1*D002"}},
        {"one too many, end marker", 4, 0, 0, {"0 D001", "1*D002", "2 D003"}},
        {"record length 0", 1000, 0, 0xFFFF, {}},
    };
    for (const auto& c : cases) {
        Table t = docs();
        t.count = c.count;
        // Only the case whose count is one too many gets the end-of-file marker.
        t.eofMarker = c.count == 4;
        auto bytes = t.Bytes();
        bytes.resize(bytes.size() - c.cut);
        if (c.recLen == 0xFFFF)
            bytes[10] = bytes[11] = 0;
        const std::string path = NewTempDir() + "t.dbf";
        testsupport::WriteFileBytes(path, bytes);
        // Records read one by one and in blocks of two or of many.
        for (const int32_t ahead : {1, 2, 1000}) {
            TqzDBF dbf;
            Recorder rec;
            rec.Attach(dbf, false);
            dbf.SetFileName(path);
            ASSERT_TRUE(dbf.Open()) << c.what;
            dbf.SetReadAhead(ahead);
            // Open loads record 0: without a record length the damage shows at once.
            EXPECT_EQ(dbf.RecordCount(), c.recLen ? 0 : c.count) << c.what;
            EXPECT_EQ(readAll(dbf, "NAME"), c.values) << c.what << ahead;
            // After the loop, RecordCount has dropped to the records actually read, while the
            // header keeps the stored count.
            EXPECT_EQ(dbf.RecordCount(), static_cast<int32_t>(c.values.size())) << c.what;
            EXPECT_EQ(dbf.Header().RecordCount(), c.count) << c.what;
            // The shortfall is reported once per walk.
            EXPECT_EQ(rec.Take(), Lines{"error Table holds fewer records than its header counts"}) << c.what;
            // Opened again, the header's count holds until the loop finds the end.
            ASSERT_TRUE(dbf.Open()) << c.what;
            EXPECT_EQ(dbf.RecordCount(), c.recLen ? 0 : c.count) << c.what;
            rec.Take();
        }
    }

    // An index over such a table holds its whole records.
    Table t = docs();
    t.fields[0].index = "NAMES   IDX";
    t.count = 100000000;
    const std::string dir = NewTempDir();
    t.Write(dir + "t.dbf");
    TqzDBF dbf;
    Recorder rec;
    rec.Attach(dbf, false);
    dbf.SetFileName(dir + "t.dbf");
    ASSERT_TRUE(dbf.Open());
    dbf.MakeIndex(dir + "NAMES.IDX", "NAME");
    // There are three entries of 12 bytes, each an 8-byte NAME key plus a 4-byte record number,
    // one per whole record rather than one per counted record.
    EXPECT_EQ(testsupport::ReadFileBytes(dir + "NAMES.IDX").size(), 3 * 12u);
    EXPECT_EQ(rec.Take(), Lines{"error Table holds fewer records than its header counts"});
}

// Records read ahead in blocks are the records read one by one, also where a
// block ends inside the table, after this object's own write and when the
// walk goes back.
TEST(DbfRead, RecordsReadAheadAreTheRecordsReadOneByOne)
{
    Table t;
    t.fields = kDocFields;
    for (int i = 0; i < 23; ++i)
        t.records.push_back(Record(kDocFields, {"D" + std::to_string(100 + i), "", "B" + std::to_string(i)},
                                   i % 5 == 3 ? '*' : ' '));
    const std::string path = NewTempDir() + "t.dbf";
    t.Write(path);
    TqzDBF plain;
    plain.SetFileName(path);
    ASSERT_TRUE(plain.Open());
    // Reference lines from reading with the default settings.
    const Lines expected = readAll(plain, "NAME");
    ASSERT_EQ(expected.size(), 23u);
    // 2, 5 and 7 do not divide 23, so the last block ends early; 64 is larger than the whole
    // table.
    for (const int32_t ahead : {2, 5, 7, 64}) {
        TqzDBF dbf;
        dbf.SetFileName(path);
        ASSERT_TRUE(dbf.Open());
        dbf.SetReadAhead(ahead);
        EXPECT_EQ(readAll(dbf, "NAME"), expected) << ahead;
        // Going back after the walk reads a record behind the current position.
        dbf.GoToRecord(4);
        EXPECT_EQ(dbf.GetFieldTrimmed("BETREFF"), "B4") << ahead;
        dbf.GoToRecord(5);
        dbf.SetField("BETREFF", "neu");
        // Post writes record 5; reading it back must show the new value, not a block read before
        // the write.
        EXPECT_EQ(dbf.Post(5), 0) << ahead;
        dbf.GoToRecord(5);
        EXPECT_EQ(dbf.GetFieldTrimmed("BETREFF"), "neu") << ahead;
        // Leaving record 5 and coming back re-reads it after the write.
        dbf.GoToRecord(4);
        dbf.GoToRecord(5);
        // Restores the old value so the final walk matches the reference lines.
        dbf.SetField("BETREFF", "B5");
        EXPECT_EQ(dbf.Post(5), 0) << ahead;
        dbf.GoToRecord(5);
        EXPECT_EQ(dbf.GetFieldTrimmed("BETREFF"), "B5") << ahead;
        EXPECT_EQ(readAll(dbf, "NAME"), expected) << ahead;
    }
}
