/*
 * Checks Pack, which rewrites a table without its deleted records and keeps the file's name and
 * mode. It fires OnErase before and OnErased after, leaves the table closed and rebuilds any index
 * named in a field descriptor. A declined OnErase or a missing table leaves everything as it was.
 */
#include "tests/dbf/DbfTestSupport.h"

#include "platform/DateTime.h"
#include "platform/Files.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace dbftest;
using testsupport::NewTempDir;
using testsupport::ReadFileBytes;
using Lines = std::vector<std::string>;

namespace {

// betrag carries extra descriptor attributes that NothingToDrop expects back after a pack. KEY
// names an index as an 11-character padded entry, which becomes the file "KEYS    .IDX".
const std::vector<Field> kFields = {
    {"NAME", 'C', 6}, {"betrag", 'N', 8, 2, "", 1, 1}, {"DATUM", 'D', 8}, {"KEY", 'C', 3, 0, "KEYS    IDX", 1, 0}};

// Five records, with 1 and 3 marked deleted by '*', followed by an end-of-file marker.
Table fiveWithTwoDeleted()
{
    Table t;
    t.fields = kFields;
    t.records = {Record(kFields, {"null", "    1.50", "20240101", "e"}),
                 Record(kFields, {"eins", "    2.00", "20240102", "d"}, '*'),
                 Record(kFields, {" zwei", "   -3.25", "", "c"}),
                 Record(kFields, {"drei", "    4.00", "20240104", "b"}, '*'),
                 Record(kFields, {"vier", "   12.00", "20240105", "a"})};
    t.eofMarker = true;
    return t;
}

} // namespace

TEST(DbfPack, DropsDeletedRecordsAndKeepsTheTablesName)
{
    const std::string dir = NewTempDir();
    ::mkdir((dir + "Daten").c_str(), 0777);
    const std::string path = fiveWithTwoDeleted().Write(dir + "Daten/DOKUMENT.DBF");
    ::chmod(path.c_str(), 0640);

    TqzDBF dbf;
    Recorder rec;
    rec.Attach(dbf, false);
    Lines events;
    dbf.OnErase = [&events](TqzDBF*, const std::string& name, bool&) { events.push_back("OnErase " + name); };
    dbf.OnErased = [&events](TqzDBF*) { events.push_back("OnErased"); };
    dbf.SetFileName(dir + "DATEN\\DOKUMENT.DBF");
    // Fixes the clock so the update date Pack writes into the header is known.
    SetFixedNow(EncodeDate(2024, 6, 30));
    EXPECT_TRUE(dbf.Pack());
    SetFixedNow(std::nullopt);
    // OnErase receives the table's name in lower case.
    EXPECT_EQ(events, (Lines{"OnErase dokument.dbf", "OnErased"}));
    EXPECT_EQ(rec.Take(), Lines{});
    // Pack leaves the table closed.
    EXPECT_FALSE(dbf.FileIsOpen());

    // Old records 0, 2 and 4; values travel trimmed, so " zwei" arrives left-aligned.
    Table packed;
    packed.fields = kFields;
    packed.records = {Record(kFields, {"null", "    1.50", "20240101", "e"}),
                      Record(kFields, {"zwei", "   -3.25", "", "c"}),
                      Record(kFields, {"vier", "   12.00", "20240105", "a"})};
    auto expected = packed.Bytes();
    // Header bytes 1–3 hold that update date from the fixed clock, as two-digit year, month and
    // day.
    expected[1] = 24;
    expected[2] = 6;
    expected[3] = 30;
    EXPECT_EQ(ReadFileBytes(path), expected);
    EXPECT_EQ(FindFiles(dir + "Daten/*.dbf").size(), 1u);
    EXPECT_TRUE(FindFiles(dir + "Daten/*_temp_pack*").empty());
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The rewritten file keeps the non-default mode set above.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // The index is rebuilt over the new record numbers.
    const auto idx = ReadFileBytes(dir + "Daten/KEYS    .IDX");
    // There are three entries of seven bytes each: a four-byte record number followed by the
    // three-byte key.
    ASSERT_EQ(idx.size(), 3 * 7u);
    // Sorted ascending by key, "a" is new record 2, "c" is record 1 and "e" is record 0.
    EXPECT_EQ(Get32(idx, 0), 2u);
    EXPECT_EQ(Get32(idx, 7), 1u);
    EXPECT_EQ(Get32(idx, 14), 0u);
}

TEST(DbfPack, RefusedOrImpossiblePackLeavesTheTable)
{
    const std::string dir = NewTempDir();
    const std::string path = fiveWithTwoDeleted().Write(dir + "t.dbf");
    const auto before = ReadFileBytes(path);
    TqzDBF dbf;
    // Declining OnErase stops the pack before any file is written.
    dbf.OnErase = [](TqzDBF*, const std::string&, bool& confirm) { confirm = false; };
    dbf.SetFileName(path);
    EXPECT_FALSE(dbf.Pack());
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(FindFiles(dir + "*").size(), 1u);

    TqzDBF missing;
    Recorder rec;
    rec.Attach(missing, false);
    missing.SetFileName(dir + "none.dbf");
    // A missing table fails without a report and leaves no temp file.
    EXPECT_FALSE(missing.Pack());
    EXPECT_EQ(rec.Take(), Lines{});
    EXPECT_EQ(FindFiles(dir + "*").size(), 1u);
}

TEST(DbfPack, NothingToDrop)
{
    Table t = fiveWithTwoDeleted();
    // Only one live record remains, so nothing is dropped.
    t.records = {t.records[0]};
    t.eofMarker = false;
    const std::string path = t.Write(NewTempDir() + "t.dbf");
    TqzDBF dbf;
    dbf.SetFileName(path);
    EXPECT_TRUE(dbf.Pack());
    ASSERT_TRUE(dbf.Open());
    EXPECT_EQ(dbf.RecordCount(), 1);
    // NAME comes back padded to its width of 6.
    EXPECT_EQ(dbf.GetField("NAME"), "null  ");
    TDbfFieldDescriptor d;
    // betrag's decimals, Req and Sort attributes survive the rewrite.
    ASSERT_TRUE(dbf.GetFieldDescriptor(2, d));
    EXPECT_EQ(d.Decimals(), 2);
    EXPECT_EQ(d.Req(), dbfDuplicates);
    EXPECT_EQ(d.Sort(), dbfDescending);
}
