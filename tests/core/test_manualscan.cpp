/*
 * Checks that a manual scan record reads the same from its stored versions 0 to 2, writes itself
 * as version 2, and renders its table columns. The helper below builds the stream bytes for any
 * version. The read test decodes those bytes, and the write test compares its output byte for byte
 * against them. The column test first fills the shared staff list, because GetText looks names up
 * there.
 */
#include "tests/common/TestSupport.h"
#include "tests/core/CoreTestSupport.h"

#include "platform/StringList.h"

using namespace coretest;
using testsupport::ToHex;

namespace {

const TDateTime t0800 = 41703 + 8.0 / 24; // Mi, 05.03.2014 08:00

// Fields go in stream order: staff number 17, code, cost centre, time and code type. The free text
// follows only from version 1 on, so a version 0 stream ends after the code type.
std::vector<uint8_t> manualBytes(uint8_t version, const std::string& code, const std::string& kst,
                                 const std::string& text)
{
    Bytes b;
    b.object3(idManualScan, version).i32(17).str(code).str(kst).f64(t0800).str("Code 128");
    if (version >= 1)
        b.str(text);
    return b.b;
}

} // namespace

TEST(ManualScanStream, Versions)
{
    struct Case {
        uint8_t version;
        std::string code, kst, text;
        std::string wantCode, wantKst, wantText;
    };
    // Version 0 converts single-byte strings to UTF-8 and supplies a fixed default text. Version 1
    // converts its text the same way. Version 2 keeps every byte as stored, even bytes that are
    // not valid UTF-8.
    const Case cases[] = {
        {.version = 0, .code = "P\xE4", .kst = "K\xFC", .text = "", .wantCode = "P\xC3\xA4",
         .wantKst = "K\xC3\xBC", .wantText = "manuelle Buchung"},
        {.version = 1, .code = "P1", .kst = "", .text = "Gr\xFC\xDF", .wantCode = "P1", .wantKst = "",
         .wantText = "Gr\xC3\xBC\xC3\x9F"},
        {.version = 2, .code = "P\xE4", .kst = "\xFC", .text = "\xFC\xC3\xBC", .wantCode = "P\xE4",
         .wantKst = "\xFC", .wantText = "\xFC\xC3\xBC"},
    };
    for (const Case& c : cases) {
        // Tags each failure with its version, so the three cases can be told apart in the output.
        SCOPED_TRACE(int(c.version));
        auto scan = ReadAs<TzeManualScan>(manualBytes(c.version, c.code, c.kst, c.text));
        ASSERT_TRUE(scan);
        EXPECT_EQ(scan->Personalnummer, 17);
        EXPECT_EQ(scan->ProjectCode, c.wantCode);
        EXPECT_EQ(scan->Kostenstelle, c.wantKst);
        EXPECT_EQ(scan->Time, t0800);
        EXPECT_EQ(scan->CodeType, "Code 128");
        EXPECT_EQ(scan->Text, c.wantText);
    }
}

TEST(ManualScanStream, CreateKeepsUtf8AndWritesVersion2)
{
    // The constructor fills CodeType itself, so the stream written below must match a version 2
    // stream built by the helper.
    const TzeManualScan scan(17, "P1234/13", "4711", t0800, "gr\xC3\xBCn");
    EXPECT_EQ(scan.CodeType, "Code 128");
    EXPECT_EQ(scan.Text, "gr\xC3\xBCn");
    // Not valid UTF-8: the system's encoding counts as a single-byte code page, so it is kept too.
    EXPECT_EQ(TzeManualScan(1, "P\xFC", "", 0, "").ProjectCode, "P\xFC");

    const auto bytes = WriteOne(scan);
    EXPECT_EQ(ToHex(bytes), ToHex(manualBytes(2, "P1234/13", "4711", "gr\xC3\xBCn")));
    auto again = ReadAs<TzeManualScan>(bytes);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Personalnummer, 17);
    EXPECT_EQ(again->ProjectCode, "P1234/13");
    EXPECT_EQ(again->Kostenstelle, "4711");
    EXPECT_EQ(again->Time, t0800);
    EXPECT_EQ(again->Text, "gr\xC3\xBCn");
}

class ManualScanText : public GlobalsTest {};

TEST_F(ManualScanText, Columns)
{
    StaffList = new TStringList;
    StaffList->AddObject("Meier, Hans", 17);
    // 30 * OneMinute moves the time half an hour past t0800, which column 3 shows.
    const TzeManualScan scan(17, "P1", "Lager", t0800 + 30 * OneMinute, "Text");
    const std::pair<int, std::string> cases[] = {
        {-1, "Meier, Hans"}, {0, "Meier, Hans"}, {1, "P1"}, {2, "Lager"}, {3, "Mi, 05.03.2014 08:30"},
        {4, "Text"},         {5, ""},
    };
    for (const auto& [column, text] : cases)
        EXPECT_EQ(scan.GetText(column), text) << column;
    // Staff number -1 gives a fixed text. A number missing from StaffList gives the number itself.
    EXPECT_EQ(TzeManualScan(-1, "", "", 0, "").GetText(0), "undefiniert");
    EXPECT_EQ(TzeManualScan(18, "", "", 0, "").GetText(0), "18");
}
