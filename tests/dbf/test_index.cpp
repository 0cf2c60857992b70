/*
 * Tests how TqzDBF keeps index files next to a table. With StoreByIndex on, Post and Delete
 * rewrite the index; MakeIndex and ReindexAll build indexes; SearchByKey walks one, calling
 * OnQuery and OnFound. An index file here is a flat run of entries, each a 4-byte little-endian
 * record number followed by the key bytes of the field's length; indexFile writes such files and
 * entriesOf reads them. The Indexed fixture makes a table in a Daten folder and records errors and
 * warnings, so most tests end by checking exactly which reports appeared.
 */
#include "tests/dbf/DbfTestSupport.h"

#include "platform/Files.h"
#include "platform/StringList.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace dbftest;
using testsupport::NewTempDir;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
using Lines = std::vector<std::string>;

namespace {

// Index file bytes from (record, value) pairs.
std::vector<uint8_t> indexFile(const std::vector<std::pair<int32_t, std::string>>& entries)
{
    std::vector<uint8_t> b;
    for (const auto& [n, v] : entries) {
        const auto u = static_cast<uint32_t>(n);
        b.insert(b.end(), {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                           static_cast<uint8_t>(u >> 24)});
        b.insert(b.end(), v.begin(), v.end());
    }
    return b;
}

std::vector<std::pair<int32_t, std::string>> entriesOf(const std::string& path, size_t valueLength)
{
    const auto b = ReadFileBytes(path);
    std::vector<std::pair<int32_t, std::string>> out;
    // Trailing bytes too few for a whole entry are ignored, so a malformed file can read as fewer
    // entries.
    for (size_t at = 0; at + 4 + valueLength <= b.size(); at += 4 + valueLength)
        out.emplace_back(static_cast<int32_t>(Get32(b, at)),
                         std::string(b.begin() + static_cast<long>(at + 4), b.begin() + static_cast<long>(at + 4 + valueLength)));
    return out;
}

using Entries = std::vector<std::pair<int32_t, std::string>>;

struct Indexed {
    std::string dir;
    std::string table;
    std::string index;   // the index file's path
    TqzDBF dbf;
    Recorder rec;
    std::vector<Field> fields;

    // A table "Daten/KUNDEN.DBF" with an indexed 5-byte field KEY and a field X.
    Indexed(const std::vector<std::string>& keys, std::string indexBytes = "KEYS    IDX", uint8_t req = 1, uint8_t sort = 0)
    {
        // A fresh folder per fixture, so the files of one case never show up in another.
        dir = NewTempDir();
        ::mkdir((dir + "Daten").c_str(), 0777);
        // KEY carries the index name bytes, the req flag and the sort order; X holds "x0", "x1"
        // and so on, so that OnFound can tell records apart.
        fields = {{"X", 'C', 2}, {"KEY", 'C', 5, 0, indexBytes, req, sort}};
        Table t;
        t.fields = fields;
        for (size_t i = 0; i < keys.size(); ++i)
            t.records.push_back(Record(fields, {"x" + std::to_string(i), keys[i]}));
        table = t.Write(dir + "Daten/KUNDEN.DBF");
        index = dir + "Daten/KEYS    .IDX";
        rec.Attach(dbf, false);
        // The lower-case path differs from the file names in letter case, and Open is still
        // expected to succeed.
        dbf.SetFileName(dir + "daten/kunden.dbf");
        EXPECT_TRUE(dbf.Open());
        // With StoreByIndex on, Post and Delete maintain the index file.
        dbf.SetStoreByIndex(true);
    }

    // Moves to record n, changes KEY and posts it; the result is Post's, 0 on success and 3 when a
    // unique index refuses.
    uint8_t post(int32_t n, const std::string& key)
    {
        dbf.GoToRecord(n);
        dbf.SetField("KEY", key);
        return dbf.Post(n);
    }
};

} // namespace

TEST(DbfIndex, PostCreatesAMissingIndexInTheTablesFolder)
{
    Indexed t({"delta", "Alpha"});
    // The missing index is created holding only the posted record, not the whole table.
    EXPECT_EQ(t.post(1, "bravo"), 0);
    // Named by the descriptor bytes: four letters, four blanks, a dot and IDX.
    EXPECT_EQ(entriesOf(t.index, 5), (Entries{{1, "bravo"}}));
    EXPECT_EQ(t.rec.Take(), Lines{});

    // Without StoreByIndex nothing is touched.
    t.dbf.SetStoreByIndex(false);
    EXPECT_EQ(t.post(0, "zulu "), 0);
    EXPECT_EQ(entriesOf(t.index, 5), (Entries{{1, "bravo"}}));
}

TEST(DbfIndex, IndexFileNamesKeepTheirDots)
{
    struct Case {
        std::string bytes;   // descriptor bytes 21..31, NUL-padded
        std::string name;
    };
    // The first 8 bytes form the name and the last 3 the extension, joined by a dot; blanks at the
    // start of the name, blanks at the end of the extension and the NUL padding are dropped, and
    // an all-blank field gives no file name.
    const Case cases[] = {
        {"ABC", "ABC."},
        {"ABCDEFGH", "ABCDEFGH."},
        {"ABC     IDX", "ABC     .IDX"},
        {"  AB    X  ", "AB    .X"},
        {"ABC.    ", "ABC.    ."},
        {"           ", ""},
    };
    for (const auto& c : cases) {
        TDbfFieldDescriptor d;
        // Only bytes 21 onwards are set; the rest of the descriptor keeps its default.
        std::copy(c.bytes.begin(), c.bytes.end(), d.Bytes.begin() + 21);
        EXPECT_EQ(d.IndexFileName(), c.name) << c.bytes;
    }

    // The index of "ABC" is the file "ABC.", not "ABC".
    Indexed t({"delta", "Alpha"}, "ABC");
    EXPECT_EQ(t.post(1, "bravo"), 0);
    EXPECT_EQ(entriesOf(t.dir + "Daten/ABC.", 5), (Entries{{1, "bravo"}}));
    EXPECT_FALSE(FileExists(t.dir + "Daten/ABC"));
    EXPECT_EQ(t.rec.Take(), Lines{});
}

TEST(DbfIndex, PostRewritesTheIndexInItsOrder)
{
    struct Case {
        const char* what;
        uint8_t sort;
        Entries expected;
    };
    // Keys compare without letter case, so Alpha and ALPHA are equal and fall back to
    // record-number text, 1 before 3; descending reverses the whole list.
    const Case cases[] = {
        {"ascending", dbfAscending, {{1, "Alpha"}, {3, "ALPHA"}, {2, "charl"}, {0, "delta"}, {4, "Echo "}}},
        {"descending", dbfDescending, {{4, "Echo "}, {0, "delta"}, {2, "charl"}, {3, "ALPHA"}, {1, "Alpha"}}},
        // The handler reverses the engine's order.
        {"alternative", dbfAlternative, {{4, "Echo "}, {0, "delta"}, {2, "charl"}, {3, "ALPHA"}, {1, "Alpha"}}},
    };
    for (const auto& c : cases) {
        // dbfDuplicates goes into KEY's req byte and c.sort into its sort byte.
        Indexed t({"delta", "Alpha", "charl", "bravo", "Echo "}, "KEYS    IDX", dbfDuplicates, c.sort);
        // The old index holds bravo for record 3, so the expected result shows that the post
        // replaced that entry rather than adding one.
        WriteFileBytes(t.index, indexFile({{0, "delta"}, {1, "Alpha"}, {2, "charl"}, {3, "bravo"}, {4, "Echo "}}));
        Lines seen;
        // For the alternative order the engine hands its sorted lines to OnAltSort; this handler
        // logs them and reverses the list in place.
        t.dbf.OnAltSort = [&seen](TqzDBF*, TStringList& list) {
            for (int i = 0; i < list.Count(); ++i)
                seen.push_back(list[i]);
            for (int i = 0, j = list.Count() - 1; i < j; ++i, --j)
                list.Exchange(i, j);
        };
        EXPECT_EQ(t.post(3, "ALPHA"), 0) << c.what;
        EXPECT_EQ(entriesOf(t.index, 5), c.expected) << c.what;
        // Five entries of 4 + 5 bytes each, so no bytes of the old file are left over.
        EXPECT_EQ(ReadFileBytes(t.index).size(), 5 * 9u) << c.what;
        if (c.sort == dbfAlternative) {
            // Each line is a blank, the key, the byte 0x01 and the record number, in the engine's
            // ascending order.
            EXPECT_EQ(seen, (Lines{" Alpha\x01" "1", " ALPHA\x01" "3", " charl\x01" "2", " delta\x01" "0",
                                   " Echo \x01" "4"}));
        } else {
            EXPECT_EQ(seen, Lines{}) << c.what;
        }
        EXPECT_EQ(t.rec.Take(), Lines{}) << c.what;
    }
}

TEST(DbfIndex, OrderOfEqualValuesAndUmlauts)
{
    // Nine records share "same ", so their order shows the rule for equal values; records 0, 1 and
    // 2 get the other keys.
    std::vector<std::string> keys(12, "same ");
    keys[0] = "\xC4pfel";   // ISO-8859-1 "Äpfel"
    keys[1] = "Zebra";
    keys[2] = "apfel";
    Indexed t(keys, "KEYS    IDX", dbfDuplicates);
    t.dbf.First();
    t.dbf.MakeIndex(t.index, "KEY");
    const auto e = entriesOf(t.index, 5);
    ASSERT_EQ(e.size(), 12u);
    // Umlauts next to their letter, letter case ignored; equal values by the
    // decimal text of the record number (10 before 9).
    EXPECT_EQ(e[0], (std::pair<int32_t, std::string>{2, "apfel"}));
    EXPECT_EQ(e[1], (std::pair<int32_t, std::string>{0, "\xC4pfel"}));
    // Records 3..11 hold "same " and are ordered as decimal text, so "10" and "11" come before "3"
    // and "9" comes last.
    EXPECT_EQ(e[2].first, 10);
    EXPECT_EQ(e[3].first, 11);
    EXPECT_EQ(e[4].first, 3);
    EXPECT_EQ(e[10].first, 9);
    EXPECT_EQ(e[11], (std::pair<int32_t, std::string>{1, "Zebra"}));
}

TEST(DbfIndex, UniqueIndexRefusesOnlyTheSameRecordTwice)
{
    Indexed t({"same ", "same ", "other"}, "KEYS    IDX", dbfUnique);
    WriteFileBytes(t.index, indexFile({{0, "same "}, {2, "other"}}));
    EXPECT_EQ(t.post(1, "same "), 0);
    // The new entry is allowed and sorts after record 0 by record-number text.
    EXPECT_EQ(entriesOf(t.index, 5), (Entries{{2, "other"}, {0, "same "}, {1, "same "}}));
    EXPECT_EQ(t.rec.Take(), Lines{});

    // The index holds record 2 twice: refused, nothing written anywhere.
    const auto broken = indexFile({{2, "other"}, {2, "other"}, {0, "same "}});
    WriteFileBytes(t.index, broken);
    const auto table = ReadFileBytes(t.table);
    bool changed = false;
    t.dbf.OnChanged = [&changed](TqzDBF*) { changed = true; };
    // The refusal returns 3 before any table byte is written and without firing OnChanged.
    EXPECT_EQ(t.post(0, "new  "), 3);
    EXPECT_EQ(t.rec.Take(), Lines{"warning Duplicate in Unique"});
    EXPECT_FALSE(changed);
    EXPECT_EQ(ReadFileBytes(t.table), table);
    EXPECT_EQ(ReadFileBytes(t.index), broken);
}

TEST(DbfIndex, DeleteRemovesTheRecordsEntries)
{
    Indexed t({"delta", "Alpha", "charl"});
    // Record 1 appears twice, and the delete removes both of its entries while keeping the rest in
    // order.
    WriteFileBytes(t.index, indexFile({{1, "Alpha"}, {2, "charl"}, {1, "Alpha"}, {0, "delta"}}));
    t.dbf.GoToRecord(1);
    EXPECT_EQ(t.dbf.Delete(1), 0);
    EXPECT_EQ(entriesOf(t.index, 5), (Entries{{2, "charl"}, {0, "delta"}}));
    EXPECT_FALSE(FileExists(t.dir + "Daten/KEYS    .$$$"));
    EXPECT_EQ(t.rec.Take(), Lines{});

    // A missing index is reported by the removal, and the delete goes on.
    DeleteFile(t.index);
    // Delete still returns 0: a missing index is only reported.
    EXPECT_EQ(t.dbf.Delete(2), 0);
    EXPECT_EQ(t.rec.Take(), Lines{"error Cannot open IDX \"KEYS    .IDX\""});
    EXPECT_FALSE(FileExists(t.index));

    // A malformed index is kept as it is.
    const std::vector<uint8_t> odd = {1, 2, 3};
    // Three bytes cannot hold a single 9-byte entry; the engine warns and leaves the file as it
    // is.
    WriteFileBytes(t.index, odd);
    EXPECT_EQ(t.dbf.Delete(0), 0);
    EXPECT_EQ(t.rec.Take(), Lines{"warning Cannot create IDX"});
    EXPECT_EQ(ReadFileBytes(t.index), odd);
    EXPECT_FALSE(FileExists(t.dir + "Daten/KEYS    .$$$"));
}

TEST(DbfIndex, MalformedIndexOnPostIsReportedAndTheRecordWritten)
{
    Indexed t({"delta", "Alpha"});
    // One record number followed by one key byte, too short for a 5-byte key.
    const std::vector<uint8_t> odd = {1, 0, 0, 0, 'x'};
    WriteFileBytes(t.index, odd);
    // The post succeeds and the record is written; only an error is reported, and the index stays
    // as it was.
    EXPECT_EQ(t.post(0, "neu  "), 0);
    EXPECT_EQ(t.rec.Take(), Lines{"error Cannot open IDX \"KEYS    .IDX\""});
    EXPECT_EQ(ReadFileBytes(t.index), odd);
    t.dbf.GoToRecord(0);
    EXPECT_EQ(t.dbf.GetField("KEY"), "neu  ");
}

TEST(DbfIndex, IndexNamesThatLeaveTheFolderAreRefused)
{
    // Name and extension parts: "../../ev" "il" names "../../ev.il".
    const std::string names[] = {"../../evil", "..\\x", "a/b"};
    const std::string reported[] = {"../../ev.il", "..\\x.", "a/b."};
    for (size_t i = 0; i < 3; ++i) {
        Indexed t({"delta", "Alpha"}, names[i]);
        EXPECT_EQ(t.post(0, "neu  "), 0) << names[i];
        EXPECT_EQ(t.dbf.Delete(1), 0) << names[i];
        EXPECT_TRUE(t.dbf.ReindexAll()) << names[i];
        const std::string msg = "error Cannot open IDX \"" + reported[i] + "\"";
        // Post and Delete each report the open failure, and ReindexAll reports that it cannot
        // create the index yet still returns true.
        EXPECT_EQ(t.rec.Take(), (Lines{msg, msg, "error Cannot create IDX"})) << names[i];
        EXPECT_FALSE(FileExists(t.dir + "ev.il"));
        EXPECT_FALSE(FileExists(t.dir + "Daten/a/b"));
        // Only the Daten folder is in the test folder and only the table is inside it, so no index
        // file was made anywhere.
        EXPECT_EQ(FindFiles(t.dir + "*").size(), 1u);
        EXPECT_EQ(FindFiles(t.dir + "Daten/*").size(), 1u) << names[i];
    }
}

TEST(DbfIndex, MakeIndexReportsItsProgress)
{
    Indexed t({"delta", "Alpha", "charl"}, "KEYS    IDX", dbfUnique, dbfDescending);
    Lines progress;
    t.dbf.OnProgress = [&progress](TqzDBF*, const std::string& what, int32_t p) {
        progress.push_back(what + " " + std::to_string(p));
    };
    // The backslash and the lower-case folder name still lead to Daten/other.idx, as the next
    // check shows.
    t.dbf.MakeIndex(t.dir + "daten\\other.idx", "KEY");
    // Three records give sorting progress 33, 67 and 100, the thirds rounded, then one report for
    // writing.
    EXPECT_EQ(progress, (Lines{"Make index sort 33", "Make index sort 67", "Make index sort 100", "Write indes sort 100"}));
    EXPECT_EQ(entriesOf(t.dir + "Daten/other.idx", 5), (Entries{{0, "delta"}, {2, "charl"}, {1, "Alpha"}}));
    // The engine is left on the table's last record, 2, not on the first index entry.
    EXPECT_EQ(t.dbf.RecNo, 2);
    EXPECT_EQ(t.dbf.GetFieldTrimmed("KEY"), "charl");
    EXPECT_EQ(t.rec.Take(), Lines{});

    // A folder that does not exist gives an error report and no exception.
    t.dbf.MakeIndex(t.dir + "nofolder\\x.idx", "KEY");
    EXPECT_EQ(t.rec.Take(), Lines{"error Cannot create IDX"});
}

TEST(DbfIndex, ReindexAllRebuildsUnderTheLock)
{
    Indexed t({"delta", "Alpha"});
    // Two bytes are no valid index; ReindexAll replaces the file rather than refusing it.
    WriteFileBytes(t.index, {9, 9});
    bool lockedMeanwhile = false;
    // The handler samples IsLocked during the rebuild: the table is locked while progress is
    // reported, and unlocked afterwards.
    t.dbf.OnProgress = [&](TqzDBF* s, const std::string&, int32_t) { lockedMeanwhile = s->IsLocked(); };
    EXPECT_TRUE(t.dbf.ReindexAll());
    EXPECT_TRUE(lockedMeanwhile);
    EXPECT_FALSE(t.dbf.IsLocked());
    EXPECT_EQ(entriesOf(t.index, 5), (Entries{{1, "Alpha"}, {0, "delta"}}));

    t.dbf.Lock();
    // ReindexAll returns false when the table is already locked.
    EXPECT_FALSE(t.dbf.ReindexAll());
    t.dbf.Unlock();
}

TEST(DbfIndex, SearchByKey)
{
    Indexed t({"delta", "Alpha", "charl", "Anton"});
    WriteFileBytes(t.index, indexFile({{1, "Alpha"}, {3, "Anton"}, {2, "charl"}, {0, "delta"}}));
    Lines calls;
    bool cancelFirst = false;
    t.dbf.OnQuery = [&](TqzDBF*, const std::string& idx, const std::string& field, const std::string& key,
                        bool& accept, bool& cancel) {
        calls.push_back("query " + idx + " " + field + " " + key);
        // Keys starting with A are accepted, and setting cancel ends the walk.
        accept = key[0] == 'A';
        cancel = cancelFirst;
    };
    t.dbf.OnFound = [&](TqzDBF* s) { calls.push_back("found " + std::to_string(s->RecNo) + " " + s->GetFieldTrimmed("X")); };
    t.dbf.OnProgress = [&](TqzDBF*, const std::string& what, int32_t p) { calls.push_back(what + " " + std::to_string(p)); };

    // The field name "key" matches KEY despite its letter case, and it is passed to OnQuery as
    // given.
    t.dbf.SearchByKey("KEYS    .IDX", "key");
    // For each entry: the query, then found only when accepted (moved to that record, so X is x1
    // or x3), then progress in quarters of the four entries.
    EXPECT_EQ(calls, (Lines{"query KEYS    .IDX key Alpha", "found 1 x1", "Search by key 25",
                            "query KEYS    .IDX key Anton", "found 3 x3", "Search by key 50",
                            "query KEYS    .IDX key charl", "Search by key 75",
                            "query KEYS    .IDX key delta", "Search by key 100"}));
    calls.clear();

    cancelFirst = true;
    t.dbf.SearchByKey("KEYS    .IDX", "KEY");
    // With cancel set, the walk ends after the first entry and its OnFound, with progress at 100.
    EXPECT_EQ(calls, (Lines{"query KEYS    .IDX KEY Alpha", "found 1 x1", "Search by key 100"}));
    calls.clear();
    EXPECT_EQ(t.rec.Take(), Lines{});

    WriteFileBytes(t.dir + "Daten/ODD.IDX", {1, 2, 3, 4, 5, 6, 7});
    t.dbf.SearchByKey("ODD.IDX", "KEY");
    t.dbf.SearchByKey("KEYS    .IDX", "NOPE");
    t.dbf.SearchByKey("MISSING.IDX", "KEY");
    EXPECT_EQ(calls, Lines{});
    // A missing field gives a warning, and a missing file is reported with its full path,
    // lower-case up to the index name.
    EXPECT_EQ(t.rec.Take(), (Lines{"error Error of reading IDX \"ODD.IDX\"", "warning Index field \"NOPE\" not found",
                                   "error Cannot open IDX \"" + LowerAscii(t.dir) + "daten/MISSING.IDX\""}));

    // Both handlers are needed.
    t.dbf.OnFound = nullptr;
    t.dbf.SearchByKey("KEYS    .IDX", "KEY");
    EXPECT_EQ(calls, Lines{});
}

TEST(DbfIndex, SearchByKeyGoesOnWhenAHandlerOpensAnotherTable)
{
    Indexed t({"delta", "Alpha"});
    WriteFileBytes(t.index, indexFile({{1, "Alpha"}, {0, "delta"}}));
    // A wider table, so its fields no longer fit where the search found its key.
    Table wide;
    for (int i = 0; i < 40; ++i)
        wide.fields.push_back({"F" + std::to_string(i), 'C', 1});
    // 41 bytes: the flag byte plus forty one-byte fields.
    wide.records = {std::string(41, 'w')};
    const std::string other = wide.Write(t.dir + "wide.dbf");
    Lines keys;
    t.dbf.OnQuery = [&keys](TqzDBF*, const std::string&, const std::string&, const std::string& key, bool& accept,
                            bool&) {
        keys.push_back(key);
        accept = true;
    };
    // On the first find the handler reopens the engine on the wide table, and the FieldCount check
    // keeps later finds from reopening it.
    t.dbf.OnFound = [&other](TqzDBF* s) {
        if (s->FieldCount == 40)
            return;
        s->SetFileName(other);
        ASSERT_TRUE(s->Open());
        EXPECT_EQ(s->GetField("F39"), "w");
    };
    t.dbf.SearchByKey("KEYS    .IDX", "KEY");
    // The second key is still taken from the index after the switch, with no report.
    EXPECT_EQ(keys, (Lines{"Alpha", "delta"}));
    EXPECT_EQ(t.rec.Take(), Lines{});
}
