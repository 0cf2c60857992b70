/*
 * Exercises the write side of TqzDBF: posting, updating, appending and deleting records, the
 * shared lock byte at header offset 14, field padding, field descriptors, table creation and
 * clearing the MDX flag. Most tests write a fixture table to a fresh temp directory and open it
 * through Opened. They then drive the API and compare the raw file bytes, the order of handler
 * events, and the messages captured by Recorder. A second TqzDBF on the same path stands in for
 * another writer holding the lock. The case tables pin the status codes: Post returns 0 written, 1
 * locked, 2 cancelled, 3 read-only or closed; Delete uses 1 for unconfirmed, locked or out of
 * range.
 */
#include "tests/dbf/DbfTestSupport.h"

#include "platform/DateTime.h"
#include "platform/Files.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace dbftest;
using testsupport::Hex;
using testsupport::NewTempDir;
using testsupport::ReadFileBytes;
using Lines = std::vector<std::string>;

namespace {

// Records are 10 bytes long: one deletion-flag byte, then NAME (5) and NR (4). recordAt and the
// offsets in the tests depend on this.
const std::vector<Field> kFields = {{"NAME", 'C', 5}, {"NR", 'N', 4}};

// NAME holds "rec0".."rec4" and NR holds the index right-aligned in four columns, so record 3
// reads back as " rec3    3" with a blank (live) flag.
Table fiveRecords()
{
    Table t;
    t.fields = kFields;
    for (int i = 0; i < 5; ++i)
        t.records.push_back(Record(kFields, {"rec" + std::to_string(i), "   " + std::to_string(i)}));
    return t;
}

// The header is 32 bytes, plus 32 per field descriptor, plus one terminator: 97 for two fields.
// Record n then spans [97 + 10n, 97 + 10n + 10), e.g. record 2 is bytes 117..126.
std::string recordAt(const std::vector<uint8_t>& file, int n)
{
    const size_t hdr = 32 + 32 * kFields.size() + 1;
    const size_t len = 10;
    return std::string(file.begin() + static_cast<long>(hdr + n * len), file.begin() + static_cast<long>(hdr + (n + 1) * len));
}

// Writes the table, attaches the Recorder before opening so any open-time messages are captured,
// and keeps the path so tests can reread the bytes on disk.
struct Opened {
    TqzDBF dbf;
    Recorder rec;
    std::string path;
    explicit Opened(const Table& t, const std::string& name = "t.dbf")
    {
        path = t.Write(NewTempDir() + name);
        rec.Attach(dbf, false);
        dbf.SetFileName(path);
        EXPECT_TRUE(dbf.Open());
    }
};

} // namespace

TEST(DbfWrite, PostStatuses)
{
    struct Case {
        const char* what;
        uint8_t lockByte;
        bool readOnly;
        bool cancel;
        uint8_t status;
        bool writes;
    };
    const Case cases[] = {
        {"written", 0, false, false, 0, true},
        {"read-only", 0, true, false, 3, false},
        {"locked", 1, false, false, 1, false},
        {"cancelled", 0, false, true, 2, false},
    };
    for (const auto& c : cases) {
        Table t = fiveRecords();
        // Record 2 starts deleted, so a successful post shows that writing clears the flag.
        t.records[2][0] = '*';
        Opened o(t);
        // Locked by another writer, alive: the holder keeps its lock.
        TqzDBF holder;
        // holder only takes the lock in the "locked" case; otherwise it stays idle and the header
        // lock byte stays 0.
        holder.SetFileName(o.path);
        if (c.lockByte) {
            ASSERT_TRUE(holder.Lock()) << c.what;
        }
        const auto before = ReadFileBytes(o.path);
        Lines events;
        o.dbf.SetReadOnly(c.readOnly);
        // OnChange runs before the write and can veto it through cancel.
        o.dbf.OnChange = [&](TqzDBF*, bool& cancel) {
            events.push_back("OnChange");
            cancel = c.cancel;
        };
        o.dbf.OnChanged = [&](TqzDBF*) { events.push_back("OnChanged"); };
        o.dbf.GoToRecord(2);
        o.dbf.SetField("NAME", "neu");
        EXPECT_EQ(o.dbf.Post(2), c.status) << c.what;
        const auto after = ReadFileBytes(o.path);
        if (c.writes) {
            // Posting also undeletes.
            EXPECT_EQ(recordAt(after, 2), " neu     2") << c.what;
            EXPECT_EQ(events, (Lines{"OnChange", "OnChanged"})) << c.what;
            auto expected = before;
            // Only the 10 bytes of record 2 may change (offset 97 + 2 * 10 = 117); the count, lock
            // byte and other records stay identical.
            for (size_t i = 0; i < 10; ++i)
                expected[97 + 20 + i] = static_cast<uint8_t>(" neu     2"[i]);
            EXPECT_EQ(after, expected) << c.what;
        } else {
            EXPECT_EQ(after, before) << c.what;
        }
        // A cancelled post fires OnChange but never OnChanged.
        if (c.cancel) {
            EXPECT_EQ(events, Lines{"OnChange"});
        }
        // A post releases any lock it took itself, while holder's lock survives a refused post.
        EXPECT_EQ(after[14], c.lockByte) << c.what;
        // None of these outcomes reports a message, not even read-only or locked.
        EXPECT_EQ(o.rec.Take(), Lines{}) << c.what;
    }

    TqzDBF closed;
    // An instance that never opened a file reports 3 for both Post and Delete, the same code as
    // read-only.
    EXPECT_EQ(closed.Post(0), 3);
    EXPECT_EQ(closed.Delete(0), 3);
}

TEST(DbfWrite, UpdateCurrentPostsAndReloads)
{
    Opened o(fiveRecords());
    Lines events;
    // UpdateCurrent posts through OnActualize with dbfUpdate, then reloads the same record, so
    // OnLoaded sees RecNo 3.
    o.dbf.OnActualize = [&](TqzDBF*, TPostAct a) { events.push_back(a == dbfUpdate ? "update" : "new"); };
    o.dbf.OnLoaded = [&](TqzDBF* s) { events.push_back("loaded " + std::to_string(s->RecNo)); };
    o.dbf.GoToRecord(3);
    events.clear();
    o.dbf.SetField("NR", "77");
    o.dbf.UpdateCurrent();
    EXPECT_EQ(events, (Lines{"update", "loaded 3"}));
    // "77" lands right-aligned in the 4-wide NR field as "  77".
    EXPECT_EQ(recordAt(ReadFileBytes(o.path), 3), " rec3   77");
}

TEST(DbfWrite, AppendRaisesTheCountAndWritesTheLastRecord)
{
    Table t = fiveRecords();
    // The buffer being appended comes from a deleted record; the new record is still written with
    // a blank flag.
    t.records[1][0] = '*';
    Opened o(t);
    Lines events;
    o.dbf.OnActualize = [&](TqzDBF*, TPostAct a) { events.push_back(a == dbfNew ? "OnActualize new" : "update"); };
    o.dbf.OnChange = [&](TqzDBF*, bool&) {
        // Each handler rereads byte 14 from disk, so the event list records whether the lock was
        // held at that moment.
        events.push_back("OnChange lock=" + std::to_string(ReadFileBytes(o.path)[14]));
    };
    o.dbf.OnLoaded = [&](TqzDBF* s) {
        events.push_back("OnLoaded " + std::to_string(s->RecNo) + " lock=" + std::to_string(ReadFileBytes(o.path)[14]));
    };
    o.dbf.OnAdded = [&](TqzDBF*) { events.push_back("OnAdded lock=" + std::to_string(ReadFileBytes(o.path)[14])); };
    o.dbf.GoToRecord(1);
    events.clear();
    ASSERT_TRUE(o.dbf.CurrentRecDeleted());
    o.dbf.SetField("NAME", "six");
    o.dbf.SetField("NR", "5");
    o.dbf.Append();
    // Locked while the record is written; the new record is loaded and
    // announced with the table free, so OnAdded may post to it.
    EXPECT_EQ(events, (Lines{"OnActualize new", "OnChange lock=1", "OnLoaded 5 lock=0", "OnAdded lock=0"}));
    EXPECT_EQ(o.dbf.RecordCount(), 6);
    // RecNo is zero-based, so the sixth record is number 5.
    EXPECT_EQ(o.dbf.RecNo, 5);
    const auto file = ReadFileBytes(o.path);
    // The record count is the 32-bit value at header offset 4; it goes from 5 to 6.
    EXPECT_EQ(Get32(file, 4), 6u);
    EXPECT_EQ(file[14], 0);
    EXPECT_EQ(recordAt(file, 5), " six     5");
    // 157 bytes: the 97-byte header plus six 10-byte records, with nothing after the last one.
    EXPECT_EQ(file.size(), 32 + 64 + 1 + 6 * 10u);   // no end marker after the new record
    EXPECT_EQ(o.rec.Take(), Lines{});
}

TEST(DbfWrite, AppendThatWritesNothingLeavesTheCount)
{
    struct Case {
        const char* what;
        bool readOnly;
        uint8_t lockByte;
        bool cancel;
    };
    const Case cases[] = {
        {"read-only", true, 0, false},
        {"locked", false, 1, false},
        {"cancelled", false, 0, true},
    };
    for (const auto& c : cases) {
        Table t = fiveRecords();
        Opened o(t);
        // Locked by another writer, alive: the holder keeps its lock.
        TqzDBF holder;
        holder.SetFileName(o.path);
        if (c.lockByte) {
            ASSERT_TRUE(holder.Lock()) << c.what;
        }
        const auto before = ReadFileBytes(o.path);
        bool added = false;
        o.dbf.SetReadOnly(c.readOnly);
        // Capturing only c and added keeps these handlers independent of any loop state that
        // changes.
        o.dbf.OnChange = [&c](TqzDBF*, bool& cancel) { cancel = c.cancel; };
        o.dbf.OnAdded = [&added](TqzDBF*) { added = true; };
        o.dbf.Append();
        EXPECT_EQ(ReadFileBytes(o.path), before) << c.what;
        EXPECT_EQ(o.dbf.RecordCount(), 5) << c.what;
        // A cancelled append still fires OnAdded, while read-only and locked appends do not.
        EXPECT_EQ(added, c.cancel) << c.what;
    }

    // A count at its maximum cannot take another record.
    Table full = fiveRecords();
    // The header count is set to the largest signed 32-bit value, so one more record would
    // overflow it.
    full.count = 0x7FFFFFFF;
    Opened o(full);
    const auto before = ReadFileBytes(o.path);
    o.dbf.Append();
    EXPECT_EQ(ReadFileBytes(o.path), before);
    EXPECT_EQ(o.dbf.RecordCount(), 0x7FFFFFFF);
    // The refusal leaves the file and the count untouched and is reported as an error.
    EXPECT_EQ(o.rec.Take(), Lines{"error Cannot add new item"});
}

TEST(DbfWrite, DeleteFlagsTheRecord)
{
    struct Case {
        const char* what;
        bool readOnly;
        uint8_t lockByte;
        bool confirm;
        uint8_t status;
    };
    const Case cases[] = {
        {"deleted", false, 0, true, 0},
        {"not confirmed", false, 0, false, 1},
        {"locked", false, 1, true, 1},
        {"read-only", true, 0, true, 3},
    };
    for (const auto& c : cases) {
        Table t = fiveRecords();
        Opened o(t);
        // Locked by another writer, alive: the holder keeps its lock.
        TqzDBF holder;
        holder.SetFileName(o.path);
        if (c.lockByte) {
            ASSERT_TRUE(holder.Lock()) << c.what;
        }
        const auto before = ReadFileBytes(o.path);
        Lines events;
        o.dbf.SetReadOnly(c.readOnly);
        // OnDelete must set confirm to true for the delete to go ahead; false yields status 1 and
        // no write.
        o.dbf.OnDelete = [&](TqzDBF*, bool& confirm) {
            events.push_back("OnDelete");
            confirm = c.confirm;
        };
        o.dbf.OnDeleted = [&](TqzDBF*) { events.push_back("OnDeleted"); };
        o.dbf.GoToRecord(4);
        EXPECT_EQ(o.dbf.Delete(4), c.status) << c.what;
        const auto after = ReadFileBytes(o.path);
        if (c.status == 0) {
            // Deleting only sets the flag byte to '*'; the field bytes of the record stay as they
            // were.
            EXPECT_EQ(recordAt(after, 4), "*rec4    4") << c.what;
            EXPECT_TRUE(o.dbf.CurrentRecDeleted());
            EXPECT_EQ(events, (Lines{"OnDelete", "OnDeleted"}));
        } else {
            EXPECT_EQ(after, before) << c.what;
        }
        EXPECT_EQ(after[14], c.lockByte) << c.what;
    }

    // Without a handler; deleting another record than the loaded one keeps its fields.
    Opened o(fiveRecords());
    o.dbf.GoToRecord(0);
    o.dbf.SetField("NAME", "XXXXX");
    // Delete(3) moves to record 3 and loads its fields, so the unsaved "XXXXX" in record 0's
    // buffer is dropped and never reaches the file.
    EXPECT_EQ(o.dbf.Delete(3), 0);
    const auto after = ReadFileBytes(o.path);
    EXPECT_EQ(recordAt(after, 3), "*rec3    3");
    EXPECT_EQ(recordAt(after, 0), " rec0    0");
    EXPECT_EQ(o.dbf.RecNo, 3);
    EXPECT_EQ(o.dbf.GetFieldTrimmed("NAME"), "rec3");
}

TEST(DbfWrite, RecordsOutsideTheTableAreNotWritten)
{
    Opened o(fiveRecords());
    const auto before = ReadFileBytes(o.path);
    // A negative record number is refused by Post with 3 and "Error writing table", without
    // touching the file.
    EXPECT_EQ(o.dbf.Post(-1), 3);
    EXPECT_EQ(o.dbf.Delete(-1), 1);
    // 9 lies past the five records; like -1, it gives status 1 and one "Cannot delete item" per
    // call.
    EXPECT_EQ(o.dbf.Delete(9), 1);
    EXPECT_EQ(ReadFileBytes(o.path), before);
    EXPECT_EQ(o.rec.Take(), (Lines{"error Error writing table", "error Cannot delete item", "error Cannot delete item"}));
}

TEST(DbfWrite, LockByte)
{
    Opened o(fiveRecords());
    TqzDBF other;
    other.SetFileName(o.path);
    EXPECT_FALSE(o.dbf.IsLocked());
    // Lock writes 1 into header byte 14 of the file itself, so every instance on the path sees it.
    EXPECT_TRUE(o.dbf.Lock());
    EXPECT_EQ(ReadFileBytes(o.path)[14], 1);
    // The lock belongs to no instance.
    EXPECT_TRUE(o.dbf.IsLocked());
    // A second Lock fails even from the instance that holds the lock, because only the byte is
    // checked.
    EXPECT_FALSE(o.dbf.Lock());
    EXPECT_TRUE(other.IsLocked());
    // Any instance can clear the lock, not just the one that set it.
    other.Unlock();
    EXPECT_EQ(ReadFileBytes(o.path)[14], 0);
    // A table that cannot be opened counts as locked.
    TqzDBF missing;
    missing.SetFileName(o.path + "x");
    // An unopenable path reports locked, and Lock on it fails.
    EXPECT_TRUE(missing.IsLocked());
    EXPECT_FALSE(missing.Lock());
}

TEST(DbfWrite, OnlyOneWriterTakesTheLock)
{
    Opened o(fiveRecords());
    // Twenty rounds raise the chance of catching a race between the lock check and the write.
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> taken{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] {
                TqzDBF dbf;
                dbf.SetFileName(o.path);
                // All eight threads spin until go is set, so their Lock calls start as close
                // together as possible.
                while (!go)
                    std::this_thread::yield();
                if (dbf.Lock())
                    ++taken;
            });
        go = true;
        for (auto& t : threads)
            t.join();
        // Exactly one of the eight racing Lock calls may succeed in each round.
        EXPECT_EQ(taken.load(), 1);
        // Clearing the byte through o.dbf works because the lock belongs to no instance; the next
        // round starts free.
        o.dbf.Unlock();
    }
}

TEST(DbfWrite, SetFieldPadsByType)
{
    // The widths sum to 55; with the flag byte the record buffer is 56 bytes, the length compared
    // below.
    const std::vector<Field> fields = {{"C", 'C', 10}, {"N", 'N', 10}, {"F", 'F', 6}, {"M", 'M', 10},
                                       {"L", 'L', 1},  {"D", 'D', 8},  {"T", 'T', 6}, {"X", 'X', 4}};
    Table t;
    t.fields = fields;
    t.records = {Record(fields, {"cccccccccc", "nnnnnnnnnn", "ffffff", "mmmmmmmmmm", "l", "dddddddd", "tttttt", "xxxx"})};
    Opened o(t);
    struct Case {
        const char* field;
        std::string value;
        std::string stored;
    };
    // Character, date, time, logical and X fields are left-aligned and space-padded; N, F and M
    // are right-aligned. Text is not checked against the type ("abc" in N), overlong text is cut
    // to the width, and the lower-case name "c" still finds field C.
    const Case cases[] = {
        {"C", "abc", "abc       "},
        {"c", "abcdefghijkl", "abcdefghij"},
        {"N", "abc", "       abc"},
        {"N", "-12.5", "     -12.5"},
        {"F", "1.5", "   1.5"},
        {"M", "7", "         7"},
        {"L", "", " "},
        {"L", "T", "T"},
        {"D", "2024", "2024    "},
        {"D", "", "        "},
        {"T", "12", "12    "},
        {"X", "", "    "},
    };
    for (const auto& c : cases) {
        o.dbf.SetField(c.field, c.value);
        EXPECT_EQ(o.dbf.GetField(c.field), c.stored) << c.field << " " << c.value;
    }
    const std::string before = std::string(reinterpret_cast<const char*>(o.dbf.RecordBuffer()), 56);
    // An unknown field name changes no byte of the record buffer.
    o.dbf.SetField("NONE", "x");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(o.dbf.RecordBuffer()), 56), before);
    TqzDBF empty;
    // Only the absence of a crash is checked here.
    empty.SetField("C", "x");   // no record buffer: nothing happens
}

TEST(DbfWrite, MakeFieldDefinitions)
{
    struct Case {
        const char* what;
        uint8_t posit;
        std::string name;
        char type;
        uint8_t len, places;
        std::string idx;
        TFieldReq req;
        TSortByIndex sort;
        // The expected hex is compared whole, exactly as written into a created table.
        std::string descriptor;   // hex of the 32 bytes; "" for a bad definition
    };
    const Case cases[] = {
        {"date from d", 1, " datum ", 'd', 1, 0, "", dbfUnique, dbfAscending,
         "44 41 54 55 4D 00 00 00 00 00 00 44 00 00 00 00 08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"numeric keeps no decimals", 2, "betrag", 'N', 10, 2, "", dbfUnique, dbfAscending,
         "42 45 54 52 41 47 00 00 00 00 00 4E 00 00 00 00 0A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"float keeps them", 3, "F", 'F', 8, 3, "", dbfUnique, dbfAscending,
         "46 00 00 00 00 00 00 00 00 00 00 46 00 00 00 00 08 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"memo and time", 4, "M", 'm', 3, 0, "", dbfUnique, dbfAscending,
         "4D 00 00 00 00 00 00 00 00 00 00 4D 00 00 00 00 0A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"long name cut, index with dot", 128, "averyverylongname", 'C', 20, 0, "kund.ndx", dbfDuplicates, dbfDescending,
         "41 56 45 52 59 56 45 52 59 4C 4F 43 00 00 00 00 14 00 01 01 00 4B 55 4E 44 20 20 20 20 4E 44 58"},
        {"nine letters without dot", 5, "T", 't', 1, 0, "abcdefghi", dbfUnique, dbfAlternative,
         "54 00 00 00 00 00 00 00 00 00 00 54 00 00 00 00 06 00 00 02 00 41 42 43 44 45 46 47 48 49 44 58"},
        {"short extension", 6, "K", 'C', 2, 0, " ab . x ", dbfUnique, dbfAscending,
         "4B 00 00 00 00 00 00 00 00 00 00 43 00 00 00 00 02 00 00 00 00 41 42 20 20 20 20 20 20 58 20 20"},
        {"bad type", 1, "A", 'B', 1, 0, "", dbfUnique, dbfAscending, ""},
        {"length 0", 1, "A", 'D', 0, 0, "", dbfUnique, dbfAscending, ""},
        {"blank name", 1, "   ", 'C', 1, 0, "", dbfUnique, dbfAscending, ""},
        {"position 0", 0, "A", 'C', 1, 0, "", dbfUnique, dbfAscending, ""},
        {"position 129", 129, "A", 'C', 1, 0, "", dbfUnique, dbfAscending, ""},
    };
    for (const auto& c : cases) {
        TqzDBF dbf;
        Recorder rec;
        rec.Attach(dbf, false);
        const bool ok = dbf.MakeField(c.posit, c.name, c.type, c.len, c.places, c.idx, c.req, c.sort);
        // MakeField succeeds exactly when a descriptor is expected. Type 'B', length 0, a blank
        // name and positions 0 or 129 are rejected, so valid positions run 1..128.
        EXPECT_EQ(ok, !c.descriptor.empty()) << c.what;
        EXPECT_EQ(rec.Take(), ok ? Lines{} : Lines{"error Bad field definition"}) << c.what;
        if (!ok)
            continue;
        // Read back through a table created from it.
        dbf.FieldCount = 0;
        const std::string path = NewTempDir() + "t.dbf";
        for (uint8_t p = 1; p < c.posit; ++p)
            dbf.MakeField(p, "P" + std::to_string(p), 'C', 1, 0, "", dbfUnique, dbfAscending);
        dbf.CreateTable(path, 1, c.posit);
        const auto file = ReadFileBytes(path);
        // The tested descriptor starts at 32 + 32 * (posit - 1); for position 128 that is offset
        // 4096.
        const size_t at = 32 + 32 * (c.posit - 1u);
        EXPECT_EQ(testsupport::ToHex(std::vector<uint8_t>(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + 32))),
                  c.descriptor) << c.what;
    }
}

TEST(DbfWrite, CreateTableWritesTheEmptyTable)
{
    // The clock is pinned so the date bytes the header takes from it match the expected hex.
    SetFixedNow(EncodeDate(2024, 3, 5) + 0.5);
    const std::string path = NewTempDir() + "Neu.DBF";
    TqzDBF dbf;
    Recorder rec;
    rec.Attach(dbf, false);
    EXPECT_TRUE(dbf.MakeField(1, "NAME", 'C', 10, 0, "", dbfUnique, dbfAscending));
    EXPECT_TRUE(dbf.MakeField(2, "DATUM", 'D', 8, 0, "", dbfUnique, dbfAscending));
    EXPECT_TRUE(dbf.MakeField(3, "NR", 'N', 5, 0, "", dbfUnique, dbfAscending));
    dbf.CreateTable(path, 23, 3);
    // Clearing the fixed time keeps later tests on the real clock.
    SetFixedNow(std::nullopt);
    EXPECT_EQ(dbf.FileName(), path);   // not lower-cased
    // CreateTable leaves the new file closed, so it must be opened before use.
    EXPECT_FALSE(dbf.FileIsOpen());
    EXPECT_EQ(rec.Take(), Lines{});
    const auto expected = Hex(
        "03 18 03 05 00 00 00 00 81 00 18 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
        "4E 41 4D 45 00 00 00 00 00 00 00 43 00 00 00 00 0A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
        "44 41 54 55 4D 00 00 00 00 00 00 44 00 00 00 00 08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
        "4E 52 00 00 00 00 00 00 00 00 00 4E 00 00 00 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
        "0D 1A");
    EXPECT_EQ(ReadFileBytes(path), expected);
    // 130 bytes: the 32-byte header, three 32-byte descriptors, and two trailing bytes.
    EXPECT_EQ(expected.size(), 130u);

    dbf.SetFileName(path);
    ASSERT_TRUE(dbf.Open());
    EXPECT_EQ(dbf.FieldCount, 3);
    EXPECT_EQ(dbf.RecordCount(), 0);
    dbf.SetField("NAME", "erster");
    dbf.Append();
    EXPECT_EQ(dbf.RecordCount(), 1);
    EXPECT_EQ(dbf.GetFieldTrimmed("NAME"), "erster");
    // The first record takes the place of the end marker.
    EXPECT_EQ(ReadFileBytes(path).size(), 129 + 24u);
}

TEST(DbfWrite, CreateTableWithAFieldHandlerAndItsFailures)
{
    TqzDBF dbf;
    Recorder rec;
    rec.Attach(dbf, false);
    Lines calls;
    // OnMakeFields supplies each field definition in place of MakeField and is called once per
    // position, starting at 1.
    dbf.OnMakeFields = [&calls](TqzDBF*, int32_t posit, charay11& name, char& type, uint8_t& len, uint8_t&,
                                charay11&, TFieldReq&, TSortByIndex&) {
        calls.push_back(std::to_string(posit));
        const std::string n = "f" + std::to_string(posit);
        std::copy(n.begin(), n.end(), name.begin());
        type = 'c';
        len = 4;
    };
    const std::string path = NewTempDir() + "h.dbf";
    dbf.CreateTable(path, 8, 2);
    EXPECT_EQ(calls, (Lines{"1", "2"}));
    dbf.SetFileName(path);
    ASSERT_TRUE(dbf.Open());
    TDbfFieldDescriptor d;
    ASSERT_TRUE(dbf.GetFieldDescriptor(2, d));
    // The lower-case name "f2" and type 'c' read back upper-cased as "F2" and 'C'.
    EXPECT_EQ(d.Name(), "F2");
    EXPECT_EQ(d.FieldType(), 'C');

    // More than 128 fields: nothing is created. A folder that is a file: reported.
    dbf.OnMakeFields = nullptr;
    const std::string dir = NewTempDir();
    // 129 fields exceed the 128-field limit, so no file is created and an error is reported.
    dbf.CreateTable(dir + "big.dbf", 10, 129);
    EXPECT_FALSE(FileExists(dir + "big.dbf"));
    // path is an existing file, so using it as a folder fails with the same error.
    dbf.CreateTable(path + "\\x.dbf", 10, 1);
    EXPECT_FALSE(dbf.FileIsOpen());
    EXPECT_EQ(rec.Take(), (Lines{"error Cannot create new DBF file", "error Cannot create new DBF file"}));
}

TEST(DbfWrite, ClearMdxFlag)
{
    Table t = fiveRecords();
    const std::string dir = NewTempDir();
    auto bytes = t.Bytes();
    // Byte 28 of the header is the flag that ClearMdxFlag resets.
    bytes[28] = 1;
    testsupport::WriteFileBytes(dir + "t.dbf", bytes);
    // The .MDX file differs in case from t.dbf; ClearMdxFlag still removes it.
    testsupport::WriteFileText(dir + "T.MDX", "mdx");
    TqzDBF dbf;
    Recorder rec;
    rec.Attach(dbf, false);
    dbf.SetFileName(dir + "t.dbf");
    dbf.ClearMdxFlag(dir + "t.dbf");
    EXPECT_EQ(ReadFileBytes(dir + "t.dbf")[28], 0);
    EXPECT_FALSE(FileExists(dir + "T.MDX"));
    // Running it again finds the flag clear and no .mdx file, and reports nothing.
    dbf.ClearMdxFlag(dir + "t.dbf");   // no .mdx: nothing reported
    EXPECT_EQ(rec.Take(), Lines{});
    dbf.SetFileName(dir + "none.dbf");
    dbf.ClearMdxFlag(dir + "none.dbf");
    // A missing table yields a warning, not an error.
    EXPECT_EQ(rec.Take(), Lines{"warning Cannot open table"});
}
