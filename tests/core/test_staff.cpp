/*
 * Tests TzePersonalScanner's stream round trip, its modified flag and its column texts, the last
 * resolved through the global StaffList. It then tests the number formatting and the look-ups of
 * TKst and TKstList. The scanner tests run under GlobalsTest, since one of them assigns StaffList.
 */
#include "tests/common/TestSupport.h"
#include "tests/core/CoreTestSupport.h"

#include "platform/Exceptions.h"
#include "platform/StringList.h"

using namespace coretest;
using testsupport::ToHex;

class PersonalScanner : public GlobalsTest {};

TEST_F(PersonalScanner, StreamWritesBackTheVersionsItRead)
{
    TzePersonalScanner fresh;
    fresh.SetScannerId("CS-01");
    fresh.SetPersonalnummer(4711);
    const auto freshBytes = WriteOne(fresh);
    // No versions of its own: N = 0, then the item count, the number and the id.
    EXPECT_EQ(ToHex(freshBytes), ToHex(Bytes().object(idPersonalScanner, {}).i32(4711).str("CS-01").b));

    // The versions read from the stream are kept and written back, and the Latin-1 id is not
    // converted, so these bytes round-trip exactly.
    const auto read = Bytes().object(idPersonalScanner, {0, 0, 0, 3}).i32(-5).str("\xE4").b;
    auto scanner = ReadAs<TzePersonalScanner>(read);
    ASSERT_TRUE(scanner);
    EXPECT_EQ(scanner->Personalnummer, -5);
    EXPECT_EQ(scanner->ScannerId, "\xE4");
    EXPECT_EQ(ToHex(WriteOne(*scanner)), ToHex(read));
}

TEST_F(PersonalScanner, SettersMarkOnlyChanges)
{
    TzePersonalScanner scanner;
    // The setters compare with the current value, so the empty id and the number 0 of a fresh
    // scanner count as no change.
    scanner.SetScannerId("");
    scanner.SetPersonalnummer(0);
    EXPECT_FALSE(scanner.Modified());
    scanner.SetScannerId("A");
    EXPECT_TRUE(scanner.Modified());
    scanner.SetModified(false);
    scanner.SetScannerId("A");
    EXPECT_FALSE(scanner.Modified());
    scanner.SetPersonalnummer(7);
    EXPECT_TRUE(scanner.Modified());
    EXPECT_EQ(scanner.Personalnummer, 7);
}

TEST_F(PersonalScanner, ColumnsAndNames)
{
    TzePersonalScanner scanner;
    scanner.SetScannerId("CS-01");
    scanner.SetPersonalnummer(4711);
    EXPECT_EQ(scanner.GetText(1), "4711"); // no staff list
    // From here on StaffList is set, and its objects are the staff numbers that GetText and
    // PersonalnummerToName look up.
    StaffList = new TStringList;
    StaffList->AddObject("Erste", 4711);
    StaffList->AddObject("Zweite", 4711);
    StaffList->AddObject("Ohne Name (12)", 12);
    // With two entries for 4711, the first one, "Erste", is shown; column 2 has no text.
    const std::pair<int, std::string> cases[] = {{-1, "CS-01"}, {0, "CS-01"}, {1, "Erste"}, {2, ""}};
    for (const auto& [column, text] : cases)
        EXPECT_EQ(scanner.GetText(column), text) << column;
    // A number missing from the list falls back to its decimal text, and so does -1 in GetText,
    // while PersonalnummerToName gives -1 a name of its own.
    scanner.SetPersonalnummer(4712);
    EXPECT_EQ(scanner.GetText(1), "4712");
    scanner.SetPersonalnummer(-1);
    EXPECT_EQ(scanner.GetText(1), "-1");

    EXPECT_EQ(PersonalnummerToName(-1), "undefiniert");
    EXPECT_EQ(PersonalnummerToName(4711), "Erste");
    EXPECT_EQ(PersonalnummerToName(12), "Ohne Name (12)");
    // 0 is neither in the list nor special, so it comes back as its digits.
    EXPECT_EQ(PersonalnummerToName(0), "0");
}

TEST(Kst, PaddedAndShortNumbers)
{
    // PaddedNumber fills with zeros on the left to four characters and keeps longer numbers whole;
    // ShortNumber drops the first character of that, e.g. "0007" gives "007" and "12345" gives
    // "2345".
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"7", "0007", "007"}, {"12345", "12345", "2345"}, {"", "0000", "000"}, {"0012", "0012", "012"}};
    for (const auto& [number, padded, shortNumber] : cases) {
        const TKst kst(number, "x");
        EXPECT_EQ(kst.PaddedNumber(), padded) << number;
        EXPECT_EQ(kst.ShortNumber(), shortNumber) << number;
    }
}

TEST(Kst, ListLookUps)
{
    TKstList list;
    EXPECT_EQ(list.NamesAsText(), "");
    list.Add(new TKst("0012", "Büro"));
    list.Add(new TKst("12", "Äußeres Lager"));
    list.Add(new TKst("7", "Werkstatt"));
    // FindByNumber compares the trimmed text as it is, so " 12 " finds "12" but not "0012", and
    // "0007" misses "7".
    EXPECT_EQ(list.FindByNumber(" 12 "), list.GetItem(1));
    EXPECT_EQ(list.FindByNumber("0007"), nullptr);
    // FindByName ignores letter case, umlauts included, but needs the whole name, as the "Lager"
    // miss shows.
    EXPECT_EQ(list.FindByName("äußeres lager"), list.GetItem(1));
    EXPECT_EQ(list.FindByName("BÜRO"), list.GetItem(0));
    EXPECT_EQ(list.FindByName("Lager"), nullptr);
    EXPECT_EQ(list.NamesAsText(), "Büro\r\nÄußeres Lager\r\nWerkstatt");
    // Index 3 is past the three items and throws EListError.
    EXPECT_THROW(list.GetItem(3), EListError);
}
