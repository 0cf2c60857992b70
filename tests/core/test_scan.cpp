/*
 * Tests TzeScan and TzeScanList. It covers their stream bytes, how older stream versions convert
 * their texts on reading, and how AddScan finds duplicates and orders scans by key. It also covers
 * the column texts and removal from the list. Streams are built with Bytes, read with ReadAs and
 * written with WriteOne, so each read case can also be compared with what is written again.
 * AddScan sorts by time, then scanner id, then an order of the barcode texts within the same
 * second.
 */
#include "tests/common/TestSupport.h"
#include "tests/core/CoreTestSupport.h"

#include "platform/DateTime.h"

using namespace coretest;
using testsupport::Hex;
using testsupport::ToHex;

namespace {

// The day fraction .3125 is 7.5 hours, which is why column texts of this time show 07:30.
const TDateTime t0730 = 41703.3125; // 05.03.2014 07:30:00

// Writes the fields in the order the reader expects: scanner id, code type, time, data and, only
// from version 1 on, the booking text, so a version 0 stream has no text field at all.
std::vector<uint8_t> scanBytes(uint8_t version, const std::string& id, const std::string& data,
                               const std::string& text)
{
    Bytes b;
    b.object3(idScan, version).str(id).str("Code 128").f64(t0730).str(data);
    if (version >= 1)
        b.str(text);
    return b.b;
}

// Joins the Data of every scan in list order with commas, so a single string comparison checks
// both the contents and the order.
std::string dataOf(const TzeScanList& list)
{
    std::string out;
    for (int i = 0; i < list.Count(); ++i)
        out += (i ? "," : "") + list.Scan(i)->Data;
    return out;
}

} // namespace

TEST(ScanStream, WorkedExampleByteForByte)
{
    TzeScanList list;
    list.Add(new TzeScan("4711", "M123", "Code 128", t0730, ""));
    EXPECT_EQ(ToHex(WriteOne(list)), ToHex(Hex("EC DE B8 B8 14 00 00 00 00 01 00 00 00"
                                               "8B 90 6D 5B 14 04 00 00 00 00 00 00 02 00 00 00 00"
                                               "04 00 00 00 34 37 31 31"
                                               "08 00 00 00 43 6F 64 65 20 31 32 38"
                                               "00 00 00 00 EA 5C E4 40"
                                               "04 00 00 00 4D 31 32 33"
                                               "00 00 00 00")));
    // An empty list writes only 13 bytes, none of them belonging to a scan.
    TzeScanList empty;
    EXPECT_EQ(ToHex(WriteOne(empty)), "EC DE B8 B8 14 00 00 00 00 00 00 00 00");
}

TEST(ScanStream, CurrentScanReadsAndWritesTheSameBytes)
{
    // Version 2 is read without any text conversion, which is why the UTF-8 text comes back
    // unchanged.
    const auto bytes = scanBytes(2, "4711", "P1234/15", "Text \xC3\xA4");
    auto scan = ReadAs<TzeScan>(bytes);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->ScannerId, "4711");
    EXPECT_EQ(scan->CodeType, "Code 128");
    EXPECT_EQ(scan->Time, t0730);
    EXPECT_EQ(scan->Data, "P1234/15");
    EXPECT_EQ(scan->Text, "Text \xC3\xA4");
    // The bytes round-trip only because a version 2 scan is written back as version 2 with its
    // texts untouched.
    EXPECT_EQ(ToHex(WriteOne(*scan)), ToHex(bytes));
}

TEST(ScanStream, OlderVersionsConvertTheirTexts)
{
    struct Case {
        uint8_t version;
        std::string id, data, text;
        std::string wantId, wantData, wantText;
    };
    const Case cases[] = {
        // Version 0: Latin-1 texts, no booking text.
        {.version = 0, .id = "\xE4", .data = "M\xFC", .text = "", .wantId = "\xC3\xA4", .wantData = "M\xC3\xBC",
         .wantText = ""},
        // Version 1: the booking text is kept byte for byte.
        {.version = 1, .id = "\xE4", .data = "P1", .text = "\xFC\xC3\xA4", .wantId = "\xC3\xA4", .wantData = "P1",
         .wantText = "\xFC\xC3\xA4"},
        // Version 2: everything as stored.
        {.version = 2, .id = "\xE4", .data = "P1", .text = "\xFC", .wantId = "\xE4", .wantData = "P1",
         .wantText = "\xFC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.version));
        // Each case is read from a stream of its own version, and CodeType is plain ASCII, so it
        // must come out the same in all three.
        auto scan = ReadAs<TzeScan>(scanBytes(c.version, c.id, c.data, c.text));
        ASSERT_TRUE(scan);
        // Compared as hex, so a missing Latin-1 conversion shows the exact bytes, e.g. E4 against
        // the expected C3 A4.
        EXPECT_EQ(ToHex({scan->ScannerId.begin(), scan->ScannerId.end()}),
                  ToHex({c.wantId.begin(), c.wantId.end()}));
        EXPECT_EQ(scan->Data, c.wantData);
        EXPECT_EQ(scan->Text, c.wantText);
        EXPECT_EQ(scan->CodeType, "Code 128");
    }
}

TEST(ScanStream, OldSingleByteHeaderIsTheScansOwnVersion)
{
    // Identifier, then the one version byte 1 in place of marker, N and versions.
    const auto bytes = Bytes().i32(idScan).u8(1).i32(0).str("\xE4").str("Code 128").f64(t0730).str("M1").str("x").b;
    // The id is converted as in version 1, which shows that the lone header byte is taken as the
    // scan's version.
    auto scan = ReadAs<TzeScan>(bytes);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->ScannerId, "\xC3\xA4");
    EXPECT_EQ(scan->Text, "x");
    // The single version byte is kept as a four-byte version set with the 1 last.
    EXPECT_EQ(ToHex(scan->Versions), "00 00 00 01");
    // Written again: the current header of a version 2 scan.
    EXPECT_EQ(ToHex(WriteOne(*scan)), ToHex(scanBytes(2, "\xC3\xA4", "M1", "x")));
}

TEST(ScanStream, ListWithEmptyEntriesWritesOnlyItsObjects)
{
    TzeScanList list;
    // The null entry counts in the list but is not written, so the list read back holds the real
    // scan at index 0.
    list.Add(nullptr);
    list.Add(new TzeScan("1", "M1", "Code 128", t0730, ""));
    auto again = ReadAs<TzeScanList>(WriteOne(list));
    ASSERT_TRUE(again);
    ASSERT_EQ(again->Count(), 1);
    EXPECT_EQ(again->Scan(0)->Data, "M1");
}

TEST(ScanKey, SameScanIsAddedOnce)
{
    TzeScanList list;
    // AddScan returns the scan's index in the list, whether it was newly inserted or already
    // present.
    EXPECT_EQ(AddScan(&list, "S1", "P12", "Code 128", t0730, "", TScanSource::Scanner), 0);
    EXPECT_EQ(AddScan(&list, "S2", "P12", "Code 128", t0730, "", TScanSource::Scanner), 1);
    // Same time, scanner id (in other letter case) and barcode text: the same scan.
    EXPECT_EQ(AddScan(&list, "S1", "P12", "Code 39", t0730, "other", TScanSource::Scanner), 0);
    // The lower-case "p12" still matches "P12", unlike "m7" below, and the source of the scan
    // makes no difference.
    EXPECT_EQ(AddScan(&list, "s1", "p12", "Code 128", t0730, "", TScanSource::Import), 0);
    EXPECT_EQ(list.Count(), 2);
    // "m7" is no badge, so it is not the scan "M7".
    AddScan(&list, "S1", "M7", "Code 128", t0730, "", TScanSource::Scanner);
    EXPECT_EQ(AddScan(&list, "S1", "m7", "Code 128", t0730, "", TScanSource::Scanner), 2);
    // Within S1 the order is M7, P12, m7, and the S2 scan comes after all S1 scans because the
    // scanner id ranks before the data.
    EXPECT_EQ(dataOf(list), "M7,P12,m7,P12");
    EXPECT_EQ(list.Scan(3)->ScannerId, "S2");
}

TEST(ScanKey, OrderWithinOneSecondAndScanner)
{
    struct Case {
        std::vector<std::string> added;
        std::string order;
    };
    // Every text is added at one time and by one scanner, so only the ordering of the barcode
    // texts decides the result; for example, M10 sorts before M9, and an empty text falls between
    // p2 and E.
    const Case cases[] = {
        {.added = {"P123", "M7"}, .order = "M7,P123"},
        {.added = {"K1", "a55", "M1"}, .order = "M1,a55,K1"},
        {.added = {"E", "p2", "A1", "K9", "m1", ""}, .order = "A1,p2,,E,K9,m1"},
        {.added = {"M9", "M10"}, .order = "M10,M9"},
    };
    for (const Case& c : cases) {
        TzeScanList list;
        for (const std::string& data : c.added)
            AddScan(&list, "S1", data, "Code 128", t0730, "", TScanSource::Import);
        EXPECT_EQ(dataOf(list), c.order);
    }
}

TEST(ScanKey, TimeThenScannerIdComeFirst)
{
    TzeScanList list;
    AddScan(&list, "B", "M1", "Code 128", t0730 + OneSecond, "", TScanSource::Import);
    AddScan(&list, "b", "P1", "Code 128", t0730, "", TScanSource::Import);
    AddScan(&list, "a", "P2", "Code 128", t0730, "", TScanSource::Import);
    AddScan(&list, "A", "X1", "Code 128", t0730 + OneSecond, "", TScanSource::Import);
    // Time decides first, so both t0730 scans come before both later ones; at equal times the
    // scanner ids decide, a before b and A before B.
    EXPECT_EQ(dataOf(list), "P2,P1,X1,M1");
}

TEST(ScanKey, ScannerTextsAreConvertedImportTextsKept)
{
    TzeScanList list;
    AddScan(&list, "S", "P\xC3\xBC", "Code 128", t0730, "", TScanSource::Import);
    AddScan(&list, "S", "P\xC3\xBC", "Code 128", t0730 + OneSecond, "", TScanSource::Scanner);
    EXPECT_EQ(list.Scan(0)->Data, "P\xC3\xBC");
    // A scanner text is taken as Latin-1 and converted byte by byte, so the UTF-8 pair C3 BC
    // becomes C3 83 C2 BC, while an imported text is stored as given.
    EXPECT_EQ(list.Scan(1)->Data, "P\xC3\x83\xC2\xBC");
    // The key is compared as stored: the scanner's Latin-1 "ü" finds the imported one.
    EXPECT_EQ(AddScan(&list, "S", "P\xFC", "Code 128", t0730, "", TScanSource::Scanner), 0);
    EXPECT_EQ(list.Count(), 2);
}

TEST(ScanText, Columns)
{
    const TzeScan scan("4711", "M123", "Code 128", t0730 + 5 * OneSecond, "Text");
    // Column -1 falls back to the scanner id like column 0, column 2 formats the time with
    // two-digit year and seconds, and columns past 4 give empty text.
    const std::pair<int, std::string> cases[] = {
        {-1, "4711"}, {0, "4711"}, {1, "Code 128"}, {2, "05.03.14 07:30:05"},
        {3, "M123"},  {4, "Text"}, {5, ""},         {7, ""},
    };
    for (const auto& [column, text] : cases)
        EXPECT_EQ(scan.GetText(column), text) << column;
}

TEST(ScanList, DeleteAndFreeOutsideTheListDoesNothing)
{
    TzeScanList list;
    auto* a = new TzeScan("1", "M1", "Code 128", 1, "");
    list.Add(a);
    list.Add(new TzeScan("1", "M2", "Code 128", 2, ""));
    // Indices outside 0..Count-1 are ignored rather than reported, so the count stays 2.
    list.DeleteAndFree(-1);
    list.DeleteAndFree(2);
    EXPECT_EQ(list.Count(), 2);
    // RemoveAndFree deletes a, so a must not be used after this line.
    list.RemoveAndFree(a);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Scan(0)->Data, "M2");
    TzeScan stranger("1", "M3", "Code 128", 3, "");
    // A pointer that is not in the list is neither removed nor freed; that is why stranger can
    // live on the stack.
    list.RemoveAndFree(&stranger);
    EXPECT_EQ(list.Count(), 1);
}
